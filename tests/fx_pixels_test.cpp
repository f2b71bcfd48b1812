// Blend tables, single pixels, glow shapes and sprites.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/simd.h"
#include "fx/blend.h"
#include "fx/fx.h"
#include "fx_view.h"

namespace vyr {
namespace {

using vyr::testing::ViewTest;

TEST(BlendTables, EntriesFollowTheirFormulas) {
    InitBlendTables();
    struct Case {
        std::uint32_t i;
        Pixel565 add, burn;
    } cases[] = {
        {0x0000, 0x0000, 0x0000},
        {0x0821, 0x1042, 0x0000},                // 1,1,1 doubles, burns to nothing
        {0x7BEF, 0xF7DE, 0x0000},                // 15,31,15: just below full
        {0x8410, 0xFFFF, 2 * 2048 + 2 * 32 + 2}, // 16,32,16: add saturates, burn leaves 2,2,2
        {0xFFFF, 0xFFFF, static_cast<Pixel565>(32 * 2048 + 64 * 32 + 32)},  // fields overflow, kept to 16 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddTable[c.i], c.add) << std::hex << c.i;
        EXPECT_EQ(BurnTable[c.i], c.burn) << std::hex << c.i;
    }
    // AddBlend of two pixels with only the lowest channel bits drops them.
    EXPECT_EQ(AddBlend(0x0821, 0x0000), 0x0000);
    EXPECT_EQ(HalfBlend(0xFFFF, 0xFFFF), 0xF7DE);
}

// AddBlendComputed and BurnBlendComputed compute what the tables hold. Checked once for all
// 2^32 pairs; here every first pixel against a sample of second pixels that
// holds each channel's extremes, every single-channel value, and scattered
// mixtures.
TEST(BlendTables, ComputedBlendsEqualTheTables) {
    InitBlendTables();
    std::vector<std::uint32_t> second = {0x0000, 0xFFFF, 0xF7DE, 0x0821, 0x8410, 0x7BEF, 0xF800, 0x07E0, 0x001F};
    for (std::uint32_t v = 0; v < 32; ++v) {
        second.push_back(v << 11);
        second.push_back(v);
    }
    for (std::uint32_t v = 0; v < 64; ++v) second.push_back(v << 5);
    for (std::uint32_t x = 12345; second.size() < 400;) {
        x = x * 1103515245u + 12345u;
        second.push_back((x >> 12) & 0xFFFF);
    }
    std::size_t wrong = 0;
    for (std::uint32_t p = 0; p < 65536; ++p)
        for (std::uint32_t q : second) {
            const Pixel565 add = AddTable[HalvedSum(p, q)], burn = BurnTable[HalvedSum(p, q)];
            if ((AddBlendComputed(p, q) != add || AddBlendComputed(q, p) != add || BurnBlendComputed(p, q) != burn ||
                 BurnBlendComputed(q, p) != burn) &&
                ++wrong <= 5)
                ADD_FAILURE() << std::hex << p << " " << q;
        }
    EXPECT_EQ(wrong, 0u);
}

#if VYR_SIMD_HAS_AVX2
// AddBlend16x8(p, q) for eight first pixels p, one second pixel q in every lane.
VYR_TARGET_AVX2 void AddBlend16x8Of(const std::uint16_t* p, std::uint16_t q, std::uint16_t* out) {
    const __m128i r = AddBlend16x8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                   _mm_set1_epi16(static_cast<short>(q)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), r);
}
#endif

// The eight-lane 16-bit add, whose red saturation is found without the carry
// bit the 32-bit formula reads, on the same pairs as the test above.
TEST(BlendTables, SixteenBitLanesAddAsTheTable) {
#if VYR_SIMD_HAS_AVX2
    if (!simd::CanRun(simd::Path::Avx2)) GTEST_SKIP() << "no AVX2 on this processor";
    InitBlendTables();
    std::vector<std::uint16_t> second = {0x0000, 0xFFFF, 0xF7DE, 0x0821, 0x8410, 0x7BEF, 0xF800, 0x07E0, 0x001F};
    for (std::uint32_t v = 0; v < 32; ++v) {
        second.push_back(static_cast<std::uint16_t>(v << 11));
        second.push_back(static_cast<std::uint16_t>(v));
    }
    for (std::uint32_t v = 0; v < 64; ++v) second.push_back(static_cast<std::uint16_t>(v << 5));
    for (std::uint32_t x = 12345; second.size() < 400;) {
        x = x * 1103515245u + 12345u;
        second.push_back(static_cast<std::uint16_t>((x >> 12) & 0xFFFF));
    }
    std::vector<std::uint16_t> first(65536);
    for (std::uint32_t p = 0; p < 65536; ++p) first[p] = static_cast<std::uint16_t>(p);
    std::size_t wrong = 0;
    std::uint16_t got[8];
    for (std::uint32_t p = 0; p < 65536; p += 8)
        for (std::uint16_t q : second) {
            AddBlend16x8Of(&first[p], q, got);
            for (std::uint32_t k = 0; k < 8; ++k)
                if (got[k] != AddTable[HalvedSum(p + k, q)] && ++wrong <= 5)
                    ADD_FAILURE() << std::hex << p + k << " " << q << ": " << got[k];
        }
    EXPECT_EQ(wrong, 0u);
#else
    GTEST_SKIP() << "no AVX2 path in this build";
#endif
}

class PixelTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        UseView(640, 360);
        Fill(0);
    }
};

TEST_F(PixelTest, SinglePixelRules) {
    At(5, 5) = 0xFFFF;
    BlendPixel(FrameBuffer, 5, 5, 0x0000);
    EXPECT_EQ(At(5, 5), 0x7BEF);
    BlendPixel(FrameBuffer, 6, 5, 0xFFFF);
    EXPECT_EQ(At(6, 5), 0x7BEF);
    At(7, 5) = 0x07E0;
    AddPixel(FrameBuffer, 7, 5, 0x07E0);
    EXPECT_EQ(At(7, 5), 0x07E0);
    AddPixel(FrameBuffer, 8, 5, 0x0020);
    EXPECT_EQ(At(8, 5), 0x0000);
    PutPixel(FrameBuffer, 9, 5, 0x12345);  // only the low 16 bits count
    EXPECT_EQ(At(9, 5), 0x2345);
}

TEST_F(PixelTest, PixelsOutsideTheViewChangeNothing) {
    Fill(0xFFFF);
    const std::int32_t outside[][2] = {{-1, 0}, {0, -1}, {640, 0}, {0, 360}, {-100000, 5}};
    for (auto& p : outside) {
        PutPixel(FrameBuffer, p[0], p[1], 0);
        BlendPixel(FrameBuffer, p[0], p[1], 0);
        AddPixel(FrameBuffer, p[0], p[1], 0);
    }
    for (Pixel565 v : block_) ASSERT_EQ(v, 0xFFFF);
}

TEST_F(PixelTest, GlowCircleBlendsRepeatedPointsRepeatedly) {
    // Radius 1: the four axis points are each blended twice, then the loop stops.
    DrawGlowCircle(FrameBuffer, 100, 100, 1, 0xFFFF);
    const Pixel565 twice = HalfBlend(0xFFFF, HalfBlend(0xFFFF, 0));
    EXPECT_EQ(At(100, 99), twice);
    EXPECT_EQ(At(100, 101), twice);
    EXPECT_EQ(At(99, 100), twice);
    EXPECT_EQ(At(101, 100), twice);
    EXPECT_EQ(At(100, 100), 0);
    EXPECT_EQ(CountNot(0), 4);
    // Radius 0: the centre eight times; negative: nothing.
    Pixel565 eight = 0;
    for (int i = 0; i < 8; ++i) eight = HalfBlend(0xFFFF, eight);
    DrawGlowCircle(FrameBuffer, 10, 10, 0, 0xFFFF);
    EXPECT_EQ(At(10, 10), eight);
    DrawGlowCircle(FrameBuffer, 50, 50, -3, 0xFFFF);
    EXPECT_EQ(CountNot(0), 5);
    // A circle around a corner of the view draws only its visible part.
    DrawGlowCircle(FrameBuffer, 0, 0, 20, 0xFFFF);
    EXPECT_NE(At(20, 0), 0);
    EXPECT_NE(At(0, 20), 0);
}

// The green a glow step adds to a black pixel: the halved-sum table drops
// the lowest bit of the level (63 -> 62, 31 -> 30).
Pixel565 GreenOnBlack(int level) { return AddBlend(static_cast<std::uint32_t>(level) << 5, 0); }

TEST_F(PixelTest, GlowLineShares63GreenLevelsByPosition) {
    ASSERT_EQ(GreenOnBlack(63), 62 << 5);
    DrawGlowLine(FrameBuffer, 0, 0, 4, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(x, 0), GreenOnBlack(63)) << x;
    EXPECT_EQ(At(4, 0), 0);
    EXPECT_EQ(CountNot(0), 0 + 4);

    Fill(0x0821);  // row 1 receives an add of 0: only the lowest bits go
    DrawGlowLine(FrameBuffer, 0, 0, 4, 0);
    EXPECT_EQ(At(0, 1), 0x0000);
    EXPECT_EQ(At(4, 1), 0x0821);
    Fill(0x07E0);
    DrawGlowLine(FrameBuffer, 0, 0, 4, 0);
    EXPECT_EQ(At(0, 0), 0x07E0);  // green saturates

    Fill(0);
    DrawGlowLine(FrameBuffer, 0, 0, 4, 2);  // slope 1024
    const struct {
        int x, y, g;
    } expect[] = {{0, 0, 63}, {1, 0, 31}, {1, 1, 31}, {2, 1, 63}, {3, 1, 31}, {3, 2, 31}};
    for (auto& e : expect) EXPECT_EQ(At(e.x, e.y), GreenOnBlack(e.g)) << e.x << "," << e.y;
    EXPECT_EQ(At(4, 2), 0);
    EXPECT_EQ(CountNot(0), 6);

    Fill(0);
    DrawGlowLine(FrameBuffer, 7, 9, 7, 9);
    EXPECT_EQ(At(7, 9), GreenOnBlack(63));
    EXPECT_EQ(CountNot(0), 1);
}

TEST_F(PixelTest, GlowLineClipping) {
    // Off the right edge: stops one column before the view's last.
    DrawGlowLine(FrameBuffer, 600, 10, 700, 60);
    for (int y = 0; y < 360; ++y) ASSERT_EQ(At(639, y), 0) << y;
    EXPECT_NE(At(638, 29) | At(638, 30), 0);
    // Mostly vertical, from above the view: row 0 gets the advanced column.
    Fill(0);
    DrawGlowLine(FrameBuffer, 10, -10, 20, 10);  // slope 1024 columns/2048 per row
    EXPECT_EQ(At(15, 0), GreenOnBlack(63));
    EXPECT_EQ(At(16, 0), 0);
    EXPECT_EQ(At(19, 9), GreenOnBlack(31));
    EXPECT_EQ(At(20, 9), GreenOnBlack(31));
    EXPECT_EQ(At(20, 10), 0);  // the end point
    // Wholly outside: nothing.
    Fill(0);
    DrawGlowLine(FrameBuffer, -50, 10, -10, 20);
    DrawGlowLine(FrameBuffer, 10, 400, 20, 500);
    EXPECT_EQ(CountNot(0), 0);
}

TEST_F(PixelTest, LongGlowLineKeepsItsSlope) {
    // 600 rows over 639 columns: the slope product exceeds 32 bits.
    UseView(640, 480);
    Fill(0);
    DrawGlowLine(FrameBuffer, 0, 0, 639, 600);
    // slope = 600 * 2048 / 639 = 1923; at x = 500, Y = 961500: row 469, f = 988.
    EXPECT_EQ(At(500, 469), GreenOnBlack((2048 - 988) * 63 / 2048));
    EXPECT_EQ(At(500, 470), GreenOnBlack(988 * 63 / 2048));
    EXPECT_EQ(At(0, 0), GreenOnBlack(63));
}

TEST_F(PixelTest, FacePrimitives) {
    std::vector<Pixel565> ramp(256, 0);
    ramp[40] = 0x1234;
    Texture tex;
    tex.Ramp = ramp.data();
    DrawFaceDots(FrameBuffer, tex, 1, 1, 5, 2, -3, 4, 40);
    EXPECT_EQ(At(1, 1), 0x1234);
    EXPECT_EQ(At(5, 2), 0x1234);
    EXPECT_EQ(CountNot(0), 2);

    Fill(0);
    DrawFaceWire(FrameBuffer, 10, 10, 50, 10, 10, 50, 1, 0, 0);  // only a-b
    EXPECT_EQ(At(30, 10), GreenOnBlack(63));
    EXPECT_EQ(At(10, 30), 0);
    EXPECT_EQ(At(30, 30), 0);
    DrawFaceWire(FrameBuffer, 10, 10, 50, 10, 10, 50, 0, 1, 1);
    EXPECT_EQ(At(10, 30), GreenOnBlack(63));
    EXPECT_NE(At(30, 30) | At(31, 30) | At(29, 30), 0);
}

// ---- sprites ---------------------------------------------------------------

class SpriteTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        UseView(640, 360);
        Fill(0);
    }
    Picture Make(std::int32_t w, std::int32_t h, Pixel565 colour) {
        pixels_.emplace_back(static_cast<std::size_t>(w) * h, colour);
        return Picture{w, h, pixels_.back().data()};
    }
    // Bounding box of the pixels that differ from c: {left, top, right, bottom}.
    std::array<int, 4> Box(Pixel565 c) {
        std::array<int, 4> b{9999, 9999, -1, -1};
        for (int y = 0; y < FrameHeight; ++y)
            for (int x = 0; x < FrameWidth; ++x)
                if (At(x, y) != c) b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
        return b;
    }
    std::vector<std::vector<Pixel565>> pixels_;
};

TEST_F(SpriteTest, UnscaledPlacementAndClipping) {
    const Picture bar = Make(640, 20, 0x0841);
    Fill(0xFFFF);
    DrawSprite(FrameBuffer, 320, 10, 0, 0, bar, BlitBurn);
    EXPECT_EQ(Box(0xFFFF), (std::array<int, 4>{0, 0, 639, 19}));
    Fill(0xFFFF);
    DrawSprite(FrameBuffer, 320, 350, 0, 0, bar, BlitBurn);
    EXPECT_EQ(Box(0xFFFF), (std::array<int, 4>{0, 340, 639, 359}));

    const Picture odd = Make(5, 3, 0x1111);
    Fill(0);
    DrawSprite(FrameBuffer, 100, 50, 0, 0, odd, BlitOpaque);
    EXPECT_EQ(Box(0), (std::array<int, 4>{98, 49, 102, 51}));
    // Partly outside on every side: exactly the visible part.
    const Picture big = Make(100, 100, 0x2222);
    const struct {
        int x, y;
        std::array<int, 4> box;
    } cases[] = {{10, 20, {0, 0, 59, 69}}, {630, 350, {580, 300, 639, 359}}, {1000, 50, {9999, 9999, -1, -1}},
                 {-50, 50, {9999, 9999, -1, -1}}, {50, -50, {9999, 9999, -1, -1}}};
    for (auto& c : cases) {
        Fill(0);
        DrawSprite(FrameBuffer, c.x, c.y, 0, 0, big, BlitOpaque);
        EXPECT_EQ(Box(0), c.box) << c.x << "," << c.y;
    }
    // A picture larger than the view covers all of it.
    const Picture huge = Make(700, 400, 0x3333);
    DrawSprite(FrameBuffer, 320, 180, 0, 0, huge, BlitOpaque);
    EXPECT_EQ(CountNot(0x3333), 0);
}

TEST_F(SpriteTest, UnscaledPixelRules) {
    Picture pic = Make(4, 1, 0);
    pic.Pixels[0] = 0x0001;
    pic.Pixels[1] = 0x0000;
    pic.Pixels[2] = 0x0842;
    pic.Pixels[3] = 0xF800;
    struct Case {
        std::int32_t type;
        Pixel565 base;
        std::array<Pixel565, 4> expect;
    } cases[] = {
        {BlitOpaque, 0x5555, {0x0001, 0x0000, 0x0842, 0xF800}},
        {BlitKeyed, 0x5555, {0x0001, 0x5555, 0x0842, 0xF800}},
        {BlitHalf, 0xFFFF, {HalfBlend(1, 0xFFFF), 0x7BEF, HalfBlend(0x0842, 0xFFFF), HalfBlend(0xF800, 0xFFFF)}},
        {BlitHalfKeyed, 0xFFFF, {HalfBlend(1, 0xFFFF), 0xFFFF, HalfBlend(0x0842, 0xFFFF), HalfBlend(0xF800, 0xFFFF)}},
        {BlitAddKeyed, 0x0821, {AddBlend(1, 0x0821), 0x0821, AddBlend(0x0842, 0x0821), 0xF000}},
        {BlitBurn, 0xFFFF, {BurnBlend(1, 0xFFFF), BurnBlend(0, 0xFFFF), BurnBlend(0x0842, 0xFFFF), BurnBlend(0xF800, 0xFFFF)}},
        {0, 0x5555, {0x5555, 0x5555, 0x5555, 0x5555}},
        {14, 0x5555, {0x5555, 0x5555, 0x5555, 0x5555}},
    };
    for (const Case& c : cases) {
        Fill(c.base);
        DrawSprite(FrameBuffer, 12, 0, 0, 0, pic, c.type);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(At(10 + i, 0), c.expect[i]) << c.type << " pixel " << i;
        EXPECT_EQ(At(14, 0), c.base);
    }
    // Burn of 0x0000 over white is not white: burn has no colour key.
    EXPECT_NE(BurnBlend(0, 0xFFFF), 0xFFFF);
}

TEST_F(SpriteTest, FadeTypes) {
    const Picture pic = Make(8, 2, 0xFFFF);
    for (bool mmx : {false, true}) {
        MmxPresent = mmx;
        Fill(0x0000);
        DrawSprite(FrameBuffer, 4, 1, 255, 0, pic, BlitFade);  // = opaque
        EXPECT_EQ(At(0, 0), 0xFFFF);
        EXPECT_EQ(At(7, 1), 0xFFFF);
        Fill(0x0000);
        DrawSprite(FrameBuffer, 4, 1, -1, 0, pic, BlitFade);
        DrawSprite(FrameBuffer, 4, 1, 0, 0, pic, BlitFade);
        DrawSprite(FrameBuffer, 4, 1, -1, 0, pic, BlitFadeAdd);
        DrawSprite(FrameBuffer, 4, 1, 0, 0, pic, BlitFadeAdd);
        EXPECT_EQ(CountNot(0), 0);
        DrawSprite(FrameBuffer, 4, 1, 128, 0, pic, BlitFade);
        EXPECT_EQ(At(3, 1), 0x7BEF);
        Fill(0x0000);
        DrawSprite(FrameBuffer, 4, 1, 128, 0, pic, BlitFadeAdd);
        EXPECT_EQ(At(3, 1), 0x7BEF);  // 31*128>>8 = 15, 63*128>>8 = 31
        Fill(0x0821);
        DrawSprite(FrameBuffer, 4, 1, 300, 0, pic, BlitFadeAdd);  // = additive keyed
        EXPECT_EQ(At(3, 1), AddBlend(0xFFFF, 0x0821));
    }
}

TEST_F(SpriteTest, ScaledPlacementAndSampling) {
    Picture ten = Make(10, 4, 0);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 4; ++y) ten.Pixels[y * 10 + x] = static_cast<Pixel565>(0x100 + x + 16 * y);
    // 200 %: drawn 20 x 8, each source column and row twice.
    DrawSprite(FrameBuffer, 100, 100, 200, 200, ten, BlitScaled);
    EXPECT_EQ(Box(0), (std::array<int, 4>{90, 96, 109, 103}));
    for (int n = 0; n < 20; ++n) EXPECT_EQ(At(90 + n, 96), 0x100 + n / 2) << n;
    EXPECT_EQ(At(90, 103), 0x100 + 48);

    // 100 % at the right and bottom edges: the last column and row stay untouched.
    Fill(0);
    DrawSprite(FrameBuffer, 635, 358, 100, 100, ten, BlitScaled);
    EXPECT_EQ(Box(0), (std::array<int, 4>{630, 356, 638, 358}));
    // Clipped at the left and top: sampling starts inside the picture.
    Fill(0);
    DrawSprite(FrameBuffer, 2, 1, 100, 100, ten, BlitScaled);
    EXPECT_EQ(At(0, 0), 0x100 + 3 + 16);
    // Zero or negative scales draw nothing; a far-off centre draws nothing.
    Fill(0);
    DrawSprite(FrameBuffer, 100, 100, 0, 100, ten, BlitScaled);
    DrawSprite(FrameBuffer, 100, 100, 100, -50, ten, BlitScaledKeyed);
    DrawSprite(FrameBuffer, 2000, 100, 100, 100, ten, BlitScaled);
    EXPECT_EQ(CountNot(0), 0);
}

TEST_F(SpriteTest, ScaledSingleRowAndKeyedTypes) {
    Picture one = Make(10, 1, 0x0842);
    one.Pixels[3] = 0;
    for (std::int32_t type : {BlitScaled, BlitScaledKeyed}) {
        Fill(0xFFFF);
        DrawSprite(FrameBuffer, 100, 100, 100, 100, one, type);
        EXPECT_EQ(Box(0xFFFF)[1], 100) << type;
        EXPECT_EQ(Box(0xFFFF)[3], 100) << type;
        EXPECT_EQ(At(98, 100), type == BlitScaled ? 0 : 0xFFFF) << type;
    }
    for (std::int32_t type : {BlitScaledAddKeyed, BlitScaledHalfKeyed}) {
        Fill(0xFFFF);
        DrawSprite(FrameBuffer, 100, 100, 100, 100, one, type);
        EXPECT_EQ(CountNot(0xFFFF), 0) << type;
        // Two rows are enough.
        DrawSprite(FrameBuffer, 100, 100, 100, 200, one, type);
        EXPECT_EQ(At(95, 100), type == BlitScaledAddKeyed ? AddBlend(0x0842, 0xFFFF) : HalfBlend(0x0842, 0xFFFF));
        EXPECT_EQ(At(98, 100), 0xFFFF) << "keyed";
    }
}

TEST_F(SpriteTest, ScaledDotsAreSparseWhenEnlarged) {
    const Picture pic = Make(10, 10, 0x0555);
    DrawSprite(FrameBuffer, 100, 100, 200, 200, pic, BlitScaledDots);
    // Drawn area 90..109 x 90..109: one dot per picture pixel, bottom-right of each cell.
    EXPECT_EQ(CountNot(0), 100);
    for (int y = 90; y < 110; ++y)
        for (int x = 90; x < 110; ++x)
            EXPECT_EQ(At(x, y), ((x - 90) % 2 == 1 && (y - 90) % 2 == 1) ? 0x0555 : 0) << x << "," << y;
    // At natural size or smaller it draws like the keyed type.
    Fill(0);
    DrawSprite(FrameBuffer, 100, 100, 100, 100, pic, BlitScaledDots);
    EXPECT_EQ(CountNot(0), 100);
    Fill(0);
    DrawSprite(FrameBuffer, 100, 100, 50, 50, pic, BlitScaledDots);
    EXPECT_EQ(CountNot(0), 25);
}

} // namespace
} // namespace vyr
