// Whole-view transitions, masks, flips, the warp and its table.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fx/fx.h"
#include "fx_view.h"
#include "simd_paths.h"

namespace vyr {
namespace {

using Pixels = std::vector<Pixel565>;

// Fills n pixels from a Mersenne Twister seeded with seed, keeping the low 16 bits of each draw,
// so the same seed always gives the same pixels.
Pixels Random(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Pixels p(n);
    for (auto& v : p) v = static_cast<Pixel565>(rng());
    return p;
}

// Channel accessors for the 5-6-5 layout: red is bits 11 to 15, green bits 5 to 10, blue bits 0 to
// 4. R has no mask, so it assumes p fits in 16 bits.
int R(int p) { return p >> 11; }
int G(int p) { return (p >> 5) & 63; }
int B(int p) { return p & 31; }
// Packs channels without masking, so each argument must already be in its channel's range (0 to 31
// for red and blue, 0 to 63 for green).
Pixel565 Rgb(int r, int g, int b) { return static_cast<Pixel565>((r << 11) | (g << 5) | b); }

// Reference forms written straight from the per-channel formulas.
Pixel565 FadePlain(int p, int q, int L) {
    // Right-shifting a negative product rounds toward minus infinity. For example, a = 31, b = 0,
    // L = 128 gives 31 + (-3968 >> 8) = 31 - 16 = 15.
    auto m = [&](int a, int b) { return a + (((b - a) * L) >> 8); };
    return Rgb(m(R(p), R(q)), m(G(p), G(q)), m(B(p), B(q)));
}
Pixel565 FadeBiased(int p, int q, int L) {
    // The +64 bias and the L/4 correction give the same middle value as the plain form at 128. For
    // red from 0 to 31, ((31 + 64) * 128) >> 8 = 47, and 47 - 32 = 15.
    auto m = [&](int a, int b) { return a + (((b - a + 64) * L) >> 8) - L / 4; };
    return Rgb(m(R(p), R(q)), m(G(p), G(q)), m(B(p), B(q)));
}
Pixel565 SatAdd(int a, int b) {
    // Each channel is clamped at its own maximum, so an overflow in one channel never carries into
    // the next.
    return Rgb(std::min(R(a) + R(b), 31), std::min(G(a) + G(b), 63), std::min(B(a) + B(b), 31));
}
// Scales each channel by L/256 with the result truncated; L = 255 still darkens, so the tests use
// SatAdd directly at 255 and above.
Pixel565 Scaled(int p, int L) { return Rgb((R(p) * L) >> 8, (G(p) * L) >> 8, (B(p) * L) >> 8); }

// Inherits ViewTest's SetUp and TearDown, which build the blend tables and save and restore
// FrameBuffer, FrameWidth, FrameHeight and MmxPresent, so the tests below can change MmxPresent
// and FrameWidth freely.
class TransitionTest : public vyr::testing::ViewTest {};

TEST_F(TransitionTest, CrossFadeEndLevelsCopyInBothForms) {
    const Pixels first = Random(37, 1), second = Random(37, 2);
    for (bool mmx : {false, true}) {
        MmxPresent = mmx;
        for (int level : {-5, 0, 255, 1000}) {
            Pixels dst(37, 0x1234);
            // The last argument is a byte count (2 bytes per pixel). Levels at or below 0 must
            // copy first exactly, and levels at or above 255 must copy second, including
            // out-of-range levels such as -5 and 1000.
            CrossFade(dst.data(), first.data(), second.data(), level, 74);
            EXPECT_EQ(dst, level <= 0 ? first : second) << mmx << " " << level;
        }
        Pixels same = first;
        // Destination aliasing the first source at level 0 must leave it unchanged.
        CrossFade(same.data(), same.data(), second.data(), 0, 74);
        EXPECT_EQ(same, first);
    }
}

TEST_F(TransitionTest, CrossFadeMixesByEachFormsArithmetic) {
    // Every vector path gives these results.
    testing::OnEveryPath([&](simd::Path) {
        const std::uint32_t n = 67;  // vector blocks, a four-pixel tail, and a remainder of 3
        const Pixels first = Random(n, 3), second = Random(n, 4);
        for (int level : {1, 3, 64, 128, 200, 254}) {
            Pixels plain(n, 0xABCD), mmx(n, 0xABCD);
            MmxPresent = false;
            // The plain form writes all 67 pixels. The MMX form is checked only on the first 64,
            // and the last three must keep the 0xABCD fill.
            CrossFade(plain.data(), first.data(), second.data(), level, 2 * n);
            MmxPresent = true;
            CrossFade(mmx.data(), first.data(), second.data(), level, 2 * n);
            for (std::uint32_t i = 0; i < n; ++i) {
                ASSERT_EQ(plain[i], FadePlain(first[i], second[i], level)) << level << " " << i;
                if (i < 64) {
                    ASSERT_EQ(mmx[i], FadeBiased(first[i], second[i], level)) << level << " " << i;
                    for (int c = 0; c < 3; ++c) {  // the two forms stay within one step
                        const int sh[3] = {11, 5, 0}, mk[3] = {31, 63, 31};
                        // Checks each channel separately with shift and mask, so a difference of
                        // one in green cannot show up as a larger difference in the packed value.
                        ASSERT_LE(std::abs(((plain[i] >> sh[c]) & mk[c]) - ((mmx[i] >> sh[c]) & mk[c])), 1);
                    }
                } else {
                    ASSERT_EQ(mmx[i], 0xABCD) << "remainder left as it was";
                }
            }
        }
        // Black to white at 128: 15, 31, 15 in both forms; also in place.
        for (bool mmx : {false, true}) {
            MmxPresent = mmx;
            Pixels black(8, 0x0000), white(8, 0xFFFF), out(8);
            CrossFade(out.data(), black.data(), white.data(), 128, 16);
            // Black to white at 128 gives red (31 * 128) >> 8 = 15, green 31 and blue 15, which
            // packs to 0x7BEF.
            EXPECT_EQ(out[5], 0x7BEF) << mmx;
            // Runs in place with the destination as the first source, going from white to black.
            // The plain form gives 31 + (-3968 >> 8) = 15 for red, and the biased form gives 31 +
            // 16 - 32 = 15, so both agree.
            CrossFade(white.data(), white.data(), black.data(), 128, 16);
            EXPECT_EQ(white[5], 0x7BEF) << mmx;
        }
    });
}

TEST_F(TransitionTest, AddSaturateAndFadeAdd) {
    // Every vector path gives these results.
    testing::OnEveryPath([&](simd::Path) {
        Pixels a = {0xF800, 0x07E0, 0x0001, 0x8410}, b = {0x0800, 0x0020, 0x001F, 0x8410}, out(4);
        // 8 bytes is four pixels. Each input saturates a different channel: 0x8410 has red 16,
        // green 32 and blue 16, so adding it to itself clamps all three channels to 0xFFFF.
        AddSaturate(out.data(), a.data(), b.data(), 8);
        EXPECT_EQ(out, (Pixels{0xF800, 0x07E0, 0x001F, 0xFFFF}));

        const std::uint32_t n = 71;
        const Pixels base = Random(n, 5), src = Random(n, 6);
        for (bool mmx : {false, true}) {
            MmxPresent = mmx;  // the same results either way
            for (int level : {-3, 0, 1, 100, 254, 255, 999}) {
                Pixels dst(n, 0x5A5A);
                FadeAdd(dst.data(), base.data(), src.data(), level, 2 * n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    Pixel565 want;
                    if (level <= 0) want = base[i];
                    else if (i >= 68) want = 0x5A5A;
                    else if (level >= 255) want = SatAdd(base[i], src[i]);
                    else want = SatAdd(base[i], Scaled(src[i], level));
                    ASSERT_EQ(dst[i], want) << mmx << " " << level << " " << i;
                }
            }
            Pixels sum = base;
            // The in-place saturated add over 142 bytes covers pixels 0 to 67. Pixel 70 must keep
            // its base value.
            AddSaturate(sum.data(), sum.data(), src.data(), 2 * n);
            for (std::uint32_t i = 0; i < 68; ++i) ASSERT_EQ(sum[i], SatAdd(base[i], src[i]));
            EXPECT_EQ(sum[70], base[70]);
        }
    });
}

TEST_F(TransitionTest, MaskLevels) {
    const std::uint32_t n = 256;
    std::vector<std::uint8_t> mask(n);
    // mask[i] = i, so a level L selects exactly the pixels with mask <= L, which is L + 1 pixels,
    // capped at all 256.
    for (std::uint32_t i = 0; i < n; ++i) mask[i] = static_cast<std::uint8_t>(i);
    const Pixels src = Random(n, 7);
    const Pixels base(n, 0x1084);
    auto changed = [&](const Pixels& p) {
        int c = 0;
        for (auto v : p) c += v != 0x1084;
        return c;
    };
    struct Case {
        int level, fill, copy;
    } cases[] = {{-1, 0, 0}, {0, 1, 1}, {100, 101, 101}, {254, 255, 255}, {255, 256, 256}, {256, 256, 256}};
    for (const Case& c : cases) {
        Pixels f = base, k = base;
        MaskFill(f.data(), mask.data(), 0xFFFF, c.level, 2 * n);
        MaskCopy(k.data(), src.data(), mask.data(), c.level, 2 * n);
        EXPECT_EQ(changed(f), c.fill) << c.level;
        EXPECT_EQ(changed(k), c.copy) << c.level;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Any pixel that changed must hold the source pixel at the same index, not a
            // neighbour's.
            if (k[i] != 0x1084) {
                ASSERT_EQ(k[i], src[i]);
            }
        }
    }
    // MaskFill past 255 fills every pixel whatever the mask.
    std::vector<std::uint8_t> high(n, 255);
    Pixels f = base;
    // Every mask byte is 255, so level 255 covers all 256 pixels.
    MaskFill(f.data(), high.data(), 0x0001, 255, 2 * n);
    EXPECT_EQ(changed(f), 256);

    // MaskBlend: table add where covered and src non-zero; full add at 255.
    Pixels s(n, 0x0842);
    s[3] = 0;
    Pixels d = base;
    // At level 10, pixel 2 (mask 2) is blended through AddBlend. Pixel 3 is skipped because its
    // source is 0, and pixel 11 is skipped because its mask is above the level.
    MaskBlend(d.data(), s.data(), mask.data(), 10, 2 * n);
    EXPECT_EQ(d[2], AddBlend(0x0842, 0x1084));
    EXPECT_EQ(d[3], 0x1084);
    EXPECT_EQ(d[11], 0x1084);
    d = base;
    // At 255 the blend becomes a saturated add. A zero source pixel is still skipped.
    MaskBlend(d.data(), s.data(), mask.data(), 255, 2 * n);
    EXPECT_EQ(d[200], SatAdd(0x1084, 0x0842));
    EXPECT_EQ(d[3], 0x1084);
    d = base;
    MaskBlend(d.data(), s.data(), mask.data(), -1, 2 * n);
    EXPECT_EQ(d, base);
}

// The masked operations pixel by pixel on every path (MaskBlend against the
// blend table): masks and levels on both sides of each pixel's byte, black
// source pixels, sums that saturate each channel, and a length that leaves a
// tail after the last full vector.
TEST_F(TransitionTest, MaskedOperationsOnEveryPath) {
    InitBlendTables();
    const std::uint32_t n = 1000 + 13;
    std::mt19937 rng(21);
    Pixels src(n), base(n);
    std::vector<std::uint8_t> mask(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Every seventh source pixel is black, to exercise MaskBlend's skip of zero sources. n =
        // 1013 leaves a tail after the last full vector.
        src[i] = i % 7 == 0 ? 0 : static_cast<Pixel565>(rng());
        base[i] = static_cast<Pixel565>(rng());
        mask[i] = static_cast<std::uint8_t>(rng());
    }
    const Pixel565 colour = 0x1234;
    for (int level : {0, 1, 127, 200, 254}) {
        Pixels fill = base, copy = base, blend = base;
        for (std::uint32_t i = 0; i < n; ++i) {
            // A pixel is affected only where its mask byte is at or below the level, the same rule
            // MaskLevels shows.
            if (mask[i] > level) continue;
            fill[i] = colour;
            copy[i] = src[i];
            if (src[i] != 0) blend[i] = AddTable[HalvedSum(src[i], base[i])];
        }
        // The references are built once per level, outside the lambda, so every path is compared
        // against the same expected arrays.
        testing::OnEveryPath([&](simd::Path) {
            Pixels d = base;
            MaskFill(d.data(), mask.data(), colour, level, 2 * n);
            EXPECT_EQ(d, fill) << "fill, level " << level;
            d = base;
            MaskCopy(d.data(), src.data(), mask.data(), level, 2 * n);
            EXPECT_EQ(d, copy) << "copy, level " << level;
            d = base;
            MaskBlend(d.data(), src.data(), mask.data(), level, 2 * n);
            EXPECT_EQ(d, blend) << "blend, level " << level;
        });
    }
}

// The burn of a run of pixels reads the burn table's value for every pair:
// every first pixel against second pixels holding each channel's extremes and
// scattered mixtures, on every path; and runs of every length up to three
// vector registers from odd starts, which end exactly where they should.
TEST_F(TransitionTest, BurnPixelsEqualsTheTableOnEveryPath) {
    InitBlendTables();
    Pixels first(65536);
    // The first operand takes every 16-bit value once, so each second value q below is checked
    // against the whole table row.
    for (std::uint32_t p = 0; p < 65536; ++p) first[p] = static_cast<Pixel565>(p);
    const Pixels scattered = Random(24, 5);
    Pixels second = {0x0000, 0xFFFF, 0xF7DE, 0x0821, 0x8410, 0x7BEF, 0xF800, 0x07E0, 0x001F, 0x7800, 0x03C0, 0x000F};
    second.insert(second.end(), scattered.begin(), scattered.end());
    testing::OnEveryPath([&](simd::Path) {
        for (Pixel565 q : second) {
            Pixels d(65536, q);
            BurnPixels(d.data(), first.data(), 65536);
            // The table is indexed by HalvedSum of the source pixel and the previous destination
            // pixel.
            for (std::uint32_t p = 0; p < 65536; ++p)
                if (d[p] != BurnTable[HalvedSum(p, q)]) {
                    ADD_FAILURE() << std::hex << p << " over " << q << ": " << d[p];
                    // Stops checking this path at the first mismatch, so one fault reports once
                    // instead of up to 65536 times.
                    return;
                }
        }
        const Pixels src = Random(64, 6), base = Random(64, 7);
        for (std::uint32_t n = 0; n <= 48; ++n) {
            Pixels d = base;
            BurnPixels(d.data() + 3, src.data() + 5, n);
            Pixels want = base;
            for (std::uint32_t i = 0; i < n; ++i) want[3 + i] = BurnTable[HalvedSum(src[5 + i], base[3 + i])];
            EXPECT_EQ(d, want) << n << " pixels";
        }
    });
}

TEST_F(TransitionTest, FlipAndMirror) {
    const Pixels src = Random(320 * 180, 8);
    Pixels dst(320 * 180);
    // Reverses row order: source row 0 becomes destination row 179, and the last source row
    // becomes destination row 0.
    FlipCopy(src.data(), dst.data(), 320, 180);
    EXPECT_TRUE(std::equal(src.begin(), src.begin() + 320, dst.begin() + 179 * 320));
    EXPECT_TRUE(std::equal(src.begin() + 179 * 320, src.end(), dst.begin()));

    const Pixels row = {1, 2, 3, 4, 5, 6, 7, 8};
    Pixels out(8);
    // Width 4, two rows: each row is reversed on its own and the row order is kept.
    MirrorCopy(row.data(), out.data(), 4, 2);
    EXPECT_EQ(out, (Pixels{4, 3, 2, 1, 8, 7, 6, 5}));
}

// ---- warp ------------------------------------------------------------------

Pixel565 BilinearRef(const Pixel565* src, int sx, int sy) {
    // Coordinates are in 1/64 pixel, so the top bits pick the pixel and the low six bits are the
    // fraction. The stride is fixed at 640, and p[641] reads one row and one column past the
    // sample.
    const Pixel565* p = src + (sy >> 6) * 640 + (sx >> 6);
    const int fx = sx & 63, fy = sy & 63;
    auto ch = [&](int (*f)(int)) {
        // Interpolates horizontally on the top and bottom rows, then vertically between them,
        // truncating with >> 6 at each step. This order must match the code under test exactly.
        const int top = f(p[0]) + (((f(p[1]) - f(p[0])) * fx) >> 6);
        const int bot = f(p[640]) + (((f(p[641]) - f(p[640])) * fx) >> 6);
        return top + (((bot - top) * fy) >> 6);
    };
    return Rgb(ch(R), ch(G), ch(B));
}

TEST_F(TransitionTest, WarpIdentityAndBilinearInBothForms) {
    // Every vector path gives these results.
    testing::OnEveryPath([&](simd::Path) {
        FrameWidth = 640;
        const std::uint32_t n = 640 * 360;
        // One row plus one pixel beyond 640 x 360, so the p[641] read for the last row stays
        // inside the buffer.
        const Pixels src = Random(640 * 361 + 1, 9);
        std::vector<std::uint16_t> identity(2 * n), random(2 * n);
        std::mt19937 rng(10);
        for (std::uint32_t i = 0; i < n; ++i) {
            // The table stores each group of four pixels as eight entries: four x values, then
            // four y values, so pixel i's x is at 2g + k and its y is at 2g + 4 + k.
            const std::uint32_t g = i - i % 4, k = i % 4;
            // Whole-pixel coordinates have a fraction of 0, so bilinear sampling reduces to a copy
            // and dst must equal src.
            identity[2 * g + k] = static_cast<std::uint16_t>(64 * (i % 640));
            identity[2 * g + 4 + k] = static_cast<std::uint16_t>(64 * (i / 640));
            random[2 * g + k] = static_cast<std::uint16_t>(rng() % (64 * 640));
            random[2 * g + 4 + k] = static_cast<std::uint16_t>(rng() % (64 * 360));
        }
        for (bool mmx : {false, true}) {
            MmxPresent = mmx;
            Pixels dst(n, 0);
            WarpImage(dst.data(), src.data(), identity.data(), 2 * n);
            EXPECT_TRUE(std::equal(dst.begin(), dst.end(), src.begin())) << mmx;
            WarpImage(dst.data(), src.data(), random.data(), 2 * n);
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t g = i - i % 4, k = i % 4;
                ASSERT_EQ(dst[i], BilinearRef(src.data(), random[2 * g + k], random[2 * g + 4 + k])) << mmx << " " << i;
            }
            // A run of 7 pixels: one group of four, the rest untouched.
            Pixels few(7, 0x4444);
            // 14 bytes is seven pixels, but only the first full group of four is warped. Pixel 3
            // matches the full warp and pixel 4 keeps its fill.
            WarpImage(few.data(), src.data(), random.data(), 14);
            EXPECT_EQ(few[3], dst[3]);
            EXPECT_EQ(few[4], 0x4444);
        }
    });
}

class WarpTableTest : public ::testing::Test {
protected:
    static constexpr int W = 640, H = 360;
    // Filled with 0xFFFF so that any entry a build skips stays visible as out of range.
    std::vector<std::uint16_t> table = std::vector<std::uint16_t>(2 * W * H, 0xFFFF);
    int SX(int i) const { return table[2 * (i - i % 4) + i % 4]; }
    int SY(int i) const { return table[2 * (i - i % 4) + 4 + i % 4]; }
};

TEST_F(WarpTableTest, LoadTimeTableEntriesAndRange) {
    std::int32_t pos = 0;
    // Building all W*H entries from position 0 wraps the position back to 0.
    BuildWarpTable(table.data(), W, H, &pos, W * H, 0.4f, 0.25f, false);
    EXPECT_EQ(pos, 0);
    // The centre pixel (320, 180) maps to 64 * 320 and 64 * 180, so it does not move.
    EXPECT_EQ(SX(180 * W + 320), 20480);
    EXPECT_EQ(SY(180 * W + 320), 11520);
    EXPECT_EQ(SX(0), 1525);
    EXPECT_EQ(SY(0), 422);
    EXPECT_EQ(SX(W * H - 1), 39336);
    EXPECT_EQ(SY(W * H - 1), 22572);
    int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    for (int i = 0; i < W * H; ++i) {
        minX = std::min(minX, SX(i));
        maxX = std::max(maxX, SX(i));
        minY = std::min(minY, SY(i));
        maxY = std::max(maxY, SY(i));
    }
    EXPECT_GE(minX, 648);
    EXPECT_LE(maxX, 40253);
    EXPECT_GE(minY, 365);
    EXPECT_LE(maxY, 22617);
}

TEST_F(WarpTableTest, SlicedBuildsMatchOneBuild) {
    std::int32_t pos = 0;
    BuildWarpTable(table.data(), W, H, &pos, W * H, 0.4f, 0.25f, false);
    const auto whole = table;
    std::fill(table.begin(), table.end(), 0);
    pos = 0;
    int calls = 0;
    do {
        // Each call continues from pos. A count that is not a multiple of 4 means slices start in
        // the middle of a group.
        BuildWarpTable(table.data(), W, H, &pos, 12345, 0.4f, 0.25f, false);  // not a multiple of 4
        ++calls;
    } while (pos != 0 && calls < 100);
    // Ceiling of 230400 / 12345, which is 19 calls. The limit of 100 calls stops a position that
    // never wraps from looping forever.
    EXPECT_EQ(calls, (W * H + 12344) / 12345);
    EXPECT_EQ(table, whole);

    pos = 1000;
    // A count of zero or a negative count leaves the position unchanged.
    BuildWarpTable(table.data(), W, H, &pos, 0, 0.4f, 0.25f, false);
    EXPECT_EQ(pos, 1000);
    BuildWarpTable(table.data(), W, H, &pos, -50, 0.4f, 0.25f, false);
    EXPECT_EQ(pos, 1000);
    // A slice that runs past the end stops at the end and wraps the position to 0. The entries it
    // rewrites are equal to the whole build's entries.
    pos = W * H - 3;
    BuildWarpTable(table.data(), W, H, &pos, 100, 0.4f, 0.25f, false);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(table, whole);
}

TEST_F(WarpTableTest, BulgeAndClamping) {
    // Bulge without twist scales by 1.1: the border maps outside the view and
    // is clamped (to 0 below, to 64 * (size - 1) above).
    std::int32_t pos = 0;
    // Every entry must stay below 64 * size, so sampling plus the +1 neighbour stays inside the
    // frame.
    BuildWarpTable(table.data(), W, H, &pos, W * H, 0.0f, 1.0f, true);
    for (int i = 0; i < W * H; ++i) {
        ASSERT_LT(SX(i), 64 * W);
        ASSERT_LT(SY(i), 64 * H);
    }
    // The corners land exactly on the clamp limits, 0 and 64 * (size - 1).
    EXPECT_EQ(SX(0), 0);
    EXPECT_EQ(SY(0), 0);
    EXPECT_EQ(SX(W * H - 1), 64 * (W - 1));
    EXPECT_EQ(SY(W * H - 1), 64 * (H - 1));
    EXPECT_EQ(SX(180 * W + 320), 20480);  // the centre stays put
}

} // namespace
} // namespace vyr
