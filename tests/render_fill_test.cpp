// Texture fillers: texel stepping, the pixel rules, bump lighting and the
// treatment of coordinates outside the texture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "render/fill_basic.h"
#include "render_fixture.h"
#include "simd_paths.h"

namespace vyr {
namespace {

using test::LitTexture;
using test::TestTexture;
using test::ViewSize;

constexpr std::int32_t W = 32, H = 16;

struct Canvas {
    ViewSize view{W, H};
    std::vector<Pixel565> px;
    explicit Canvas(Pixel565 fill = 0) : px(W * H, fill) { test::EnsureTables(); }
    Pixel565 At(int x, int y) const { return px[y * W + x]; }
    int Changed(Pixel565 fill) const {
        int n = 0;
        for (Pixel565 p : px) n += p != fill;
        return n;
    }
};

TEST(FillTexture, StepsTexelsAlongASpan) {
    Canvas cv;
    TestTexture tex;
    for (int t = 0; t < 65536; ++t) tex.Pixels[t] = static_cast<Pixel565>(t);
    // Row 0 spans x = 0..3 with u from 10 to 20 (8.8: 2560 to 5120, du = 640).
    FillTexture(cv.px.data(), tex.Tex, 0, 0, 4, 0, 0, 2, 10, 7, 20, 7, 10, 7);
    const Pixel565 expected[4] = {10 + 7 * 256, 12 + 7 * 256, 15 + 7 * 256, 17 + 7 * 256};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(cv.At(x, 0), expected[x]) << x;
    EXPECT_EQ(cv.At(4, 0), 0);
}

TEST(FillTexture, FullTriangleStaysInsideTheImage) {
    Canvas cv;
    TestTexture tex;
    for (int t = 0; t < 65536; ++t) tex.Pixels[t] = 0x1000 | static_cast<Pixel565>(t & 0xFFF);
    FillTexture(cv.px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, 0, 0, 255, 0, 0, 255);
    EXPECT_GT(cv.Changed(0), 200);
    EXPECT_EQ(cv.At(0, 0), tex.Pixels[0]);
}

TEST(FillTexture, OutOfRangeCoordinatesTileTheTexture) {
    TestTexture tex;
    for (int t = 0; t < 65536; ++t) tex.Pixels[t] = static_cast<Pixel565>(t * 7 + 1);
    Canvas in, out;
    FillTexture(in.px.data(), tex.Tex, 0, 0, 31, 3, 5, 15, 10, 20, 200, 40, 60, 250);
    // The same triangle shifted by whole texture widths in u and v.
    FillTexture(out.px.data(), tex.Tex, 0, 0, 31, 3, 5, 15, 10 + 256, 20 + 512, 200 + 256,
                40 + 512, 60 + 256, 250 + 512);
    EXPECT_EQ(in.px, out.px);
    EXPECT_GT(in.Changed(0), 100);
    // Negative coordinates read texels of the image too (every texel of this
    // texture is the same colour; anything else came from outside it).
    std::fill(tex.Pixels.begin(), tex.Pixels.end(), 0x1111);
    Canvas neg;
    FillTexture(neg.px.data(), tex.Tex, 0, 0, 31, 3, 5, 15, -3000, -20, 200, -900, -60, 250);
    for (Pixel565 p : neg.px) ASSERT_TRUE(p == 0 || p == 0x1111);
    EXPECT_GT(neg.Changed(0), 100);
}

struct TexturedTri {
    std::int32_t x[3], y[3], u[3], v[3];
};

// Draws the triangles over the background with the copying and the additive
// fill, on the plain path and then on every vector path: the same pixels.
void ExpectEveryPathDrawsThePlainPathsPixels(const TestTexture& tex, const std::vector<Pixel565>& background,
                                             const std::vector<TexturedTri>& tris) {
    auto draw = [&](bool additive) {
        std::vector<Pixel565> px = background;
        for (const TexturedTri& t : tris)
            (additive ? FillAddTexture : FillTexture)(px.data(), tex.Tex, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2],
                                                     t.y[2], t.u[0], t.v[0], t.u[1], t.v[1], t.u[2], t.v[2]);
        return px;
    };
    const std::vector<Pixel565> plainCopy = testing::OnPlainPath([&] { return draw(false); });
    const std::vector<Pixel565> plainAdd = testing::OnPlainPath([&] { return draw(true); });
    ASSERT_NE(plainCopy, background);
    ASSERT_NE(plainAdd, background);
    testing::OnEveryPath([&](simd::Path) {
        EXPECT_EQ(draw(false), plainCopy);
        EXPECT_EQ(draw(true), plainAdd);
    });
}

// The wide spans (gathers on AVX2) against the one-pixel loop of the plain
// path: random triangles, wide and narrow, inside the texture and running off
// it, across the view's sides, over a background the additive fill must keep
// where texels are zero.
TEST(FillTexture, EveryVectorPathDrawsThePlainPathsPixels) {
    test::EnsureTables();
    constexpr std::int32_t w = 640, h = 64;
    ViewSize view{w, h};
    TestTexture tex;
    std::mt19937 rng(77);
    for (auto& t : tex.Pixels) t = (rng() % 4 == 0) ? 0 : static_cast<Pixel565>(rng());
    std::vector<Pixel565> background(w * h);
    for (auto& p : background) p = static_cast<Pixel565>(rng());
    std::vector<TexturedTri> tris(300);
    for (std::size_t i = 0; i < tris.size(); ++i) {
        const bool inside = i % 3 != 0;
        for (int k = 0; k < 3; ++k) {
            tris[i].x[k] = static_cast<std::int32_t>(rng() % 700) - 30;
            tris[i].y[k] = static_cast<std::int32_t>(rng() % 80) - 8;
            tris[i].u[k] = inside ? static_cast<std::int32_t>(rng() % 256) : static_cast<std::int32_t>(rng() % 2000) - 1000;
            tris[i].v[k] = inside ? static_cast<std::int32_t>(rng() % 256) : static_cast<std::int32_t>(rng() % 2000) - 1000;
        }
    }
    // Faces far wider than the view, in the texture: spans of 1,024 pixels
    // and more, cut at both sides.
    for (int i = 0; i < 40; ++i) {
        TexturedTri t{};
        for (int k = 0; k < 3; ++k) {
            t.x[k] = k == 0 ? -700 - static_cast<std::int32_t>(rng() % 400) : static_cast<std::int32_t>(rng() % 2000) - 500;
            t.y[k] = static_cast<std::int32_t>(rng() % 80) - 8;
            t.u[k] = static_cast<std::int32_t>(rng() % 256);
            t.v[k] = static_cast<std::int32_t>(rng() % 256);
        }
        t.x[1] = 1100 + static_cast<std::int32_t>(rng() % 400);
        tris.push_back(t);
    }
    ExpectEveryPathDrawsThePlainPathsPixels(tex, background, tris);
}

// Short spans crowded at both ends of the rows, over the texture, off it, and
// so far off that their coordinates wrap the 32-bit word: the vector paths
// draw spans eight pixels at a time (a last, partial group written whole
// where the row has room) and must draw every pixel of a span as the plain
// path does and leave every other pixel as it was, at the end of the last row
// too.
TEST(FillTexture, ShortSpansAtTheRowEndsMatchThePlainPath) {
    test::EnsureTables();
    constexpr std::int32_t w = 64, h = 24;
    ViewSize view{w, h};
    TestTexture tex;
    std::mt19937 rng(2024);
    for (auto& t : tex.Pixels) t = (rng() % 4 == 0) ? 0 : static_cast<Pixel565>(rng());
    std::vector<Pixel565> background(w * h);
    for (auto& p : background) p = static_cast<Pixel565>(rng());
    std::vector<TexturedTri> tris(1500);
    for (std::size_t i = 0; i < tris.size(); ++i) {
        TexturedTri& t = tris[i];
        // Spans of 1 to about 24 pixels, starting or ending near a row's end.
        const std::int32_t size = 1 + static_cast<std::int32_t>(rng() % 24);
        const std::int32_t x = i % 2 == 0 ? static_cast<std::int32_t>(rng() % 12) - 4
                                          : w + 4 - size - static_cast<std::int32_t>(rng() % 12);
        const std::int32_t y = static_cast<std::int32_t>(rng() % (h + 4)) - 2;
        t.x[0] = x, t.y[0] = y;
        t.x[1] = x + size, t.y[1] = y + static_cast<std::int32_t>(rng() % 3);
        t.x[2] = x + static_cast<std::int32_t>(rng() % (size + 1)), t.y[2] = y + 1 + static_cast<std::int32_t>(rng() % 6);
        // In the texture, off it, with steps of many texels a pixel, and
        // far enough off to wrap.
        const int kind = static_cast<int>(i % 4);
        const std::int32_t base = kind == 3 ? static_cast<std::int32_t>(rng() % (1u << 24)) - (1 << 23) : 0;
        const std::int32_t spread = kind == 0 ? 256 : kind == 1 ? 2000 : kind == 2 ? 40000 : 4000;
        for (int k = 0; k < 3; ++k) {
            t.u[k] = base + static_cast<std::int32_t>(rng() % spread) - (kind == 0 ? 0 : spread / 2);
            t.v[k] = base + static_cast<std::int32_t>(rng() % spread) - (kind == 0 ? 0 : spread / 2);
        }
    }
    ExpectEveryPathDrawsThePlainPathsPixels(tex, background, tris);
}

// The additive fill skips the pixels of a span whose texels lie outside the
// texture's non-zero box, and whole rows that read only such texels; it must
// draw exactly what the fill without a box draws. The box's border texels are
// all non-zero, so dropping one pixel or row too many shows; texel steps run
// from a sixteenth of a texel to several texels a pixel, in both directions,
// so the boundary falls at every fraction. Coordinates past either end of the
// texture tile back into the box and must not be skipped.
TEST(FillAddTexture, NonZeroBoxSkipsOnlyBlackTexels) {
    test::EnsureTables();
    constexpr std::int32_t w = 640, h = 64;
    ViewSize view{w, h};
    std::mt19937 rng(4242);
    std::vector<Pixel565> background(w * h);
    for (auto& p : background) p = static_cast<Pixel565>(rng());
    struct Box {
        int u0, u1, v0, v1;
    };
    // Inner boxes, boxes touching the texture's edges, a single texel, a
    // single row and column, and no non-zero texel at all.
    const Box boxes[] = {{58, 197, 58, 197}, {0, 100, 30, 255}, {120, 255, 0, 0}, {77, 77, 200, 200},
                         {10, 10, 0, 255},   {1, 254, 1, 254},  {255, 0, 255, 0}};
    for (const Box& b : boxes) {
        SCOPED_TRACE(::testing::Message() << "box u " << b.u0 << ".." << b.u1 << " v " << b.v0 << ".." << b.v1);
        TestTexture tex;
        for (int v = b.v0; v <= b.v1; ++v)
            for (int u = b.u0; u <= b.u1; ++u) {
                const bool border = u == b.u0 || u == b.u1 || v == b.v0 || v == b.v1;
                tex.Pixels[v * 256 + u] = border || rng() % 3 ? static_cast<Pixel565>(rng() | 0x1000) : 0;
            }
        const TexelBox measured = NonZeroBoxOf(tex.Pixels.data());
        if (b.u0 <= b.u1) {
            EXPECT_EQ(measured.UMin, b.u0);
            EXPECT_EQ(measured.UMax, b.u1);
            EXPECT_EQ(measured.VMin, b.v0);
            EXPECT_EQ(measured.VMax, b.v1);
        } else {
            EXPECT_GT(measured.UMin, measured.UMax);
        }
        struct Tri {
            std::int32_t x[3], y[3], u[3], v[3];
        };
        std::vector<Tri> tris(400);
        for (std::size_t i = 0; i < tris.size(); ++i) {
            Tri& t = tris[i];
            // Wide faces over few texels (some across the view's sides),
            // small faces over the whole texture, some with coordinates off
            // the texture (not skipped: they tile).
            const int size = i % 4 == 0 ? 660 : i % 4 == 1 ? 60 : 20;
            const int spread = i % 5 == 0 ? 8 : 256;
            // Centred near the box, so that thin boxes are crossed too.
            auto near = [&](int lo, int hi) {
                const int c = std::min(lo, hi) - 8 + static_cast<int>(rng() % (std::abs(hi - lo) + 17));
                return std::clamp(c - spread / 2 + static_cast<int>(rng() % spread), 0, 255);
            };
            for (int k = 0; k < 3; ++k) {
                t.x[k] = static_cast<std::int32_t>(rng() % size) - 10 + static_cast<std::int32_t>(rng() % 40);
                t.y[k] = static_cast<std::int32_t>(rng() % 72) - 4;
                t.u[k] = near(b.u0, b.u1);
                t.v[k] = near(b.v0, b.v1);
                if (i % 11 == 0) t.u[k] += 300;
                if (i % 17 == 0) t.v[k] -= 300;
            }
            if (i % 7 == 0) t.v[1] = t.v[2] = t.v[0];   // rows along one texel row
            if (i % 13 == 0) t.u[1] = t.u[2] = t.u[0];  // and along one column
        }
        // Faces whose rows step one coordinate by a 4096th of a texel a row
        // (from texel c0 to c0 + 2s over 8,000 rows), so that row 1 is the
        // first row with both edges exactly on the box's first (s = +1) or
        // last (s = -1) 4096th of a texel and row 0 the last row just off it.
        for (int s : {1, -1})
            for (int along = 0; along < 2; ++along) {
                const int first = along == 0 ? b.u0 : b.v0, last = along == 0 ? b.u1 : b.v1;
                const int across = along == 0 ? b.v0 : b.u0;
                if (b.u0 > b.u1 || (s == 1 && first == 0)) continue;
                const int c0 = s == 1 ? first - 1 : last + 1, ytop = s == 1 ? -4095 : 0;
                Tri t{{0, 620, 310}, {ytop, ytop, ytop + 8000}, {}, {}};
                for (int k = 0; k < 3; ++k) {
                    (along == 0 ? t.u : t.v)[k] = k == 2 ? c0 + 2 * s : c0;
                    (along == 0 ? t.v : t.u)[k] = across;
                }
                tris.push_back(t);
            }
        auto draw = [&](const Texture& texture) {
            std::vector<Pixel565> px = background;
            for (const Tri& t : tris)
                FillAddTexture(px.data(), texture, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.u[0], t.v[0],
                               t.u[1], t.v[1], t.u[2], t.v[2]);
            return px;
        };
        Texture boxed = tex.Tex;
        boxed.NonZero = measured;
        testing::OnEveryPath([&](simd::Path) {
            const std::vector<Pixel565> whole = draw(tex.Tex);
            if (b.u0 <= b.u1) {
                ASSERT_NE(whole, background);
            }
            EXPECT_EQ(draw(boxed), whole);
        });
    }
}

TEST(TextureFillers, PixelRules) {
    InitBlendTables(); // the burn case reads the table while the cases are built
    TestTexture tex;
    struct Case {
        const char* what;
        decltype(&FillTexture) fill;
        Pixel565 texel, target, result;
    };
    const Case cases[] = {
        {"add: black texel leaves the target", &FillAddTexture, 0x0000, 0x1234, 0x1234},
        {"add: lowest bits dropped", &FillAddTexture, 0x0821, 0x0000, 0x0000},
        {"add: saturates red", &FillAddTexture, 0xF800, 0xF800, 0xF800},
        {"keyed: 0 is transparent", &FillKeyedTexture, 0x0000, 0xABCD, 0xABCD},
        {"keyed: near black is drawn", &FillKeyedTexture, 0x0001, 0xABCD, 0x0001},
        {"half: white over white", &FillHalfTexture, 0xFFFF, 0xFFFF, 0xF7DE},
        {"half: black over white", &FillHalfTexture, 0x0000, 0xFFFF, 0x7BEF},
        {"burn: white over white", &FillBurnTexture, 0xFFFF, 0xFFFF, BurnTable[HalvedSum(0xFFFF, 0xFFFF)]},
        {"opaque", &FillTexture, 0x5555, 0xABCD, 0x5555},
    };
    for (const Case& c : cases) {
        Canvas cv(c.target);
        std::fill(tex.Pixels.begin(), tex.Pixels.end(), c.texel);
        c.fill(cv.px.data(), tex.Tex, 0, 0, 20, 0, 0, 10, 0, 0, 255, 0, 0, 255);
        EXPECT_EQ(cv.At(2, 2), c.result) << c.what;
        EXPECT_EQ(cv.At(30, 14), c.target) << c.what << ": outside the face";
    }
}

TEST(TextureFillers, IndexedLighting) {
    TestTexture tex;
    for (int l = 0; l < 256; ++l)
        for (int i = 0; i < 256; ++i) tex.Shade[l * 256 + i] = static_cast<Pixel565>(l * 256 + i);
    std::fill(tex.Indices.begin(), tex.Indices.end(), 9);
    {
        Canvas cv;
        FillLitTexture(cv.px.data(), tex.Tex, 0, 0, 20, 0, 0, 10, 0, 0, 255, 0, 0, 255, 77);
        EXPECT_EQ(cv.At(2, 2), 77 * 256 + 9);
    }
    {
        // Level along row 0 from 0 (x = 0) to 200 (x = 20): floor of 10 per pixel.
        Canvas cv;
        FillShadedTexture(cv.px.data(), tex.Tex, 0, 0, 20, 0, 0, 10, 0, 0, 255, 0, 0, 255, 0,
                          200, 0);
        EXPECT_EQ(cv.At(0, 0), 0 * 256 + 9);
        EXPECT_EQ(cv.At(5, 0), 50 * 256 + 9);
    }
    {
        // Channel tables: red byte pre-shifted, green 0..63, blue 0..31.
        Canvas cv;
        std::fill(tex.Channels.begin(), tex.Channels.begin() + 65536, 0x00);
        tex.Channels[100 * 256 + 9] = 0xF8;
        tex.Channels[65536 + 50 * 256 + 9] = 0x15;
        tex.Channels[2 * 65536 + 10 * 256 + 9] = 0x07;
        FillColourLight(cv.px.data(), tex.Tex, 0, 0, 20, 0, 0, 10, 0, 0, 255, 0, 0, 255, 100,
                        100, 100, 50, 50, 50, 10, 10, 10);
        EXPECT_EQ(cv.At(3, 3), (0xF8 << 8) | (0x15 << 5) | 0x07);
    }
}

// Every (light level, palette index) pair on every path: the light palette's
// arithmetic gives the tables' bits. Each level is drawn over all 256 indices
// as small faces of one colour whose rows take both the wide walk (8 pixels
// or more, a partial last group) and the one-pixel loop; the three channels
// get different levels, so a channel reading another's level shows.
TEST(FillColourLight, LightPaletteGivesTheTablesPixelForEveryLevelAndIndex) {
    test::EnsureTables();
    constexpr std::int32_t w = 640, h = 64;
    ViewSize view{w, h};
    std::uint8_t palette[768];
    std::mt19937 rng(14);
    for (auto& c : palette) c = static_cast<std::uint8_t>(rng() % 64);
    // The ends of each component's range and the bytes past it.
    const std::uint8_t edges[] = {0, 1, 31, 32, 61, 62, 63, 64, 65, 123, 124, 125, 126, 127, 128, 129, 191, 254, 255};
    for (std::size_t k = 0; k < sizeof edges; ++k) {
        palette[k * 3] = edges[k];
        palette[(40 + k) * 3 + 1] = edges[k];
        palette[(80 + k) * 3 + 2] = edges[k];
        palette[(120 + k) * 3] = palette[(120 + k) * 3 + 1] = palette[(120 + k) * 3 + 2] = edges[k];
    }
    LitTexture tex(palette);
    for (int t = 0; t < 65536; ++t) tex.Indices[t] = static_cast<std::uint8_t>(t);
    tex.Build();
    auto draw = [&](int level) {
        std::vector<Pixel565> px(w * h, 0x1234);
        const int lr = level, lg = (level + 85) & 255, lb = (level + 170) & 255;
        for (int index = 0; index < 256; ++index) {
            // 16 x 16 cells of 40 x 4 pixels; u picks the index, v stays 0.
            const std::int32_t x = index % 16 * 40, y = index / 16 * 4;
            FillColourLight(px.data(), tex.Tex, x, y, x + 36, y, x, y + 4, index, 0, index, 0, index, 0, lr, lr,
                            lr, lg, lg, lg, lb, lb, lb);
        }
        return px;
    };
    for (int level = 0; level < 256; ++level) {
        SCOPED_TRACE(level);
        const std::vector<Pixel565> plain = testing::OnPlainPath([&] { return draw(level); });
        for (int index = 0; index < 256; ++index)
            ASSERT_EQ(plain[(index / 16 * 4 + 1) * w + index % 16 * 40 + 2],
                      tex.TablePixel(level, (level + 85) & 255, (level + 170) & 255, index))
                << index;
        testing::OnEveryPath([&](simd::Path) { ASSERT_EQ(draw(level), plain); });
    }
}

// The wide walk against the plain path's table walk: random faces large and
// tiny, rows running to the view's right edge, coordinates off the texture
// and levels outside 0..255 (they wrap), over a background that must stay
// where no face is.
TEST(FillColourLight, EveryVectorPathDrawsThePlainPathsPixels) {
    test::EnsureTables();
    constexpr std::int32_t w = 640, h = 64;
    ViewSize view{w, h};
    std::mt19937 rng(1414);
    std::uint8_t palette[768];
    for (auto& c : palette) c = static_cast<std::uint8_t>(rng() % 64);
    LitTexture tex(palette);
    for (auto& t : tex.Indices) t = static_cast<std::uint8_t>(rng());
    tex.Build();
    std::vector<Pixel565> background(w * h);
    for (auto& p : background) p = static_cast<Pixel565>(rng());
    auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    };
    struct Tri {
        std::int32_t x[3], y[3], a[5][3];
    };
    std::vector<Tri> tris(600);
    for (std::size_t n = 0; n < tris.size(); ++n) {
        Tri& t = tris[n];
        const std::int32_t size = n % 3 == 0 ? 12 : 400;
        const std::int32_t cx = n % 5 == 0 ? pick(620, 660) : pick(-20, 660), cy = pick(-8, 72);
        // Attributes on the texture and levels in 0..255, some reaching 256
        // and past it (more than two values sharing a 32-bit lane may hold).
        const bool inside = n % 4 != 0;
        const std::int32_t top = n % 7 == 0 ? 300 : 255;
        for (int k = 0; k < 3; ++k) {
            t.x[k] = cx + pick(-size, size);
            t.y[k] = cy + pick(-size / 8 - 2, size / 8 + 2);
            for (int c = 0; c < 5; ++c) t.a[c][k] = inside ? pick(n % 7 == 0 ? 200 : 0, top) : pick(-1000, 1000);
        }
    }
    // Faces whose attributes change by a whole number of steps along each
    // row (a quotient that must not come out one short), with the largest
    // attributes the walk in vector lanes takes, inside the view and crossing
    // its left side.
    for (std::int32_t size : {3, 7, 40, 60}) {
        for (std::int32_t c : {1, 2, 3}) {
            for (std::int32_t sign : {1, -1}) {
                const std::int32_t x0 = sign > 0 ? 10 + size * c : -size / 2 - c, y0 = 2, d = sign * c * size;
                Tri t{{x0, x0 + size, x0}, {y0, y0, y0 + size}, {}};
                for (int k = 0; k < 5; ++k) {
                    const std::int32_t base = k == 4 ? (1 << 19) - 1 - 200 : sign > 0 ? 5 : 250;
                    t.a[k][0] = base, t.a[k][1] = base + (k == 4 ? -d : d), t.a[k][2] = base;
                }
                tris.push_back(t);
            }
        }
    }
    // Values crossing 255 along falling ones: a value of 256 or more must not
    // carry into another's whole part.
    for (std::int32_t k = 0; k < 8; ++k) {
        const std::int32_t x0 = 20 + 70 * k, y0 = 4 + k;
        tris.push_back(Tri{{x0, x0 + 60, x0 + 10},
                           {y0, y0 + 3, y0 + 50},
                           {{250, 256 + 7 * k, 240}, {100 + k, 90, 70}, {40, 33, 20}, {255, 300, 200}, {9, 2, 0}}});
        tris.push_back(Tri{{x0, x0 + 60, x0 + 10},
                           {y0, y0 + 3, y0 + 50},
                           {{3, 1, 0}, {250, 256 + 7 * k, 240}, {255, 256 + k, 200}, {100, 90, 80}, {255, 300, 200}}});
    }
    auto draw = [&] {
        std::vector<Pixel565> px = background;
        for (const Tri& t : tris)
            FillColourLight(px.data(), tex.Tex, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.a[0][0],
                            t.a[1][0], t.a[0][1], t.a[1][1], t.a[0][2], t.a[1][2], t.a[2][0], t.a[2][1],
                            t.a[2][2], t.a[3][0], t.a[3][1], t.a[3][2], t.a[4][0], t.a[4][1], t.a[4][2]);
        return px;
    };
    const std::vector<Pixel565> plain = testing::OnPlainPath(draw);
    ASSERT_NE(plain, background);
    testing::OnEveryPath([&](simd::Path) { EXPECT_EQ(draw(), plain); });
}

// One walk drawing a face's texture, environment and fog must leave every
// pixel as the three passes do one after another.
struct LayerTri {
    std::int32_t x[3], y[3], uv[6], euv[6], s[3];
};

void ExpectLayersEqualSeparatePasses(const std::vector<LayerTri>& tris) {
    test::EnsureTables();
    constexpr std::int32_t w = 640, h = 64;
    ViewSize view{w, h};
    TestTexture tex, env;
    std::mt19937 rng(99);
    for (auto& t : tex.Pixels) t = static_cast<Pixel565>(rng());
    for (auto& t : env.Pixels) t = (rng() % 3 == 0) ? 0 : static_cast<Pixel565>(rng());
    for (int i = 0; i < 256; ++i) tex.Ramp()[i] = static_cast<Pixel565>(rng());
    std::vector<Pixel565> background(w * h);
    for (auto& p : background) p = static_cast<Pixel565>(rng());
    for (int combo = 0; combo < 3; ++combo) {
        const bool withEnv = combo != 1, withFog = combo != 0;
        SCOPED_TRACE(combo);
        std::vector<Pixel565> separate = background;
        for (const LayerTri& t : tris) {
            FillTexture(separate.data(), tex.Tex, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.uv[0], t.uv[1],
                        t.uv[2], t.uv[3], t.uv[4], t.uv[5]);
            if (withEnv)
                FillAddTexture(separate.data(), env.Tex, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.euv[0],
                               t.euv[1], t.euv[2], t.euv[3], t.euv[4], t.euv[5]);
            if (withFog)
                FillAddGouraud(separate.data(), tex.Tex, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.s[0],
                               t.s[1], t.s[2]);
        }
        ASSERT_NE(separate, background);
        testing::OnEveryPath([&](simd::Path) {
            std::vector<Pixel565> joined = background;
            for (const LayerTri& t : tris)
                FillTextureLayers(joined.data(), tex.Tex, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.uv[0],
                                  t.uv[1], t.uv[2], t.uv[3], t.uv[4], t.uv[5], withEnv ? &env.Tex : nullptr,
                                  t.euv[0], t.euv[1], t.euv[2], t.euv[3], t.euv[4], t.euv[5], withFog, t.s[0],
                                  t.s[1], t.s[2]);
            EXPECT_EQ(joined, separate);
        });
    }
}

// Random faces, large and tiny (spans shorter than a vector group, some at
// the row's ends), clipped and not, with coordinates off both textures or
// all inside them (the faces walked without clipping, where every division
// is a shift), zero texels, levels near the ends.
TEST(FillTextureLayers, EqualsTheSeparatePassesOnEveryPath) {
    for (const bool inRange : {false, true}) {
        SCOPED_TRACE(inRange ? "coordinates in range" : "coordinates off the textures");
        std::mt19937 rng(inRange ? 7 : 99);
        std::vector<LayerTri> tris(300);
        for (std::size_t i = 0; i < tris.size(); ++i) {
            const bool small = i % 3 == 0;
            const std::int32_t cx = static_cast<std::int32_t>(rng() % 660) - 10, cy = static_cast<std::int32_t>(rng() % 64);
            for (int k = 0; k < 3; ++k) {
                tris[i].x[k] = small ? cx + static_cast<std::int32_t>(rng() % 13) - 6 : static_cast<std::int32_t>(rng() % 700) - 30;
                tris[i].y[k] = small ? cy + static_cast<std::int32_t>(rng() % 9) - 4 : static_cast<std::int32_t>(rng() % 80) - 8;
                tris[i].s[k] = static_cast<std::int32_t>(rng() % 256);
            }
            for (auto& c : tris[i].uv) c = static_cast<std::int32_t>(inRange ? rng() % 256 : rng() % 600) - (inRange ? 0 : 150);
            for (auto& c : tris[i].euv) c = static_cast<std::int32_t>(inRange ? rng() % 256 : rng() % 600) - (inRange ? 0 : 150);
        }
        ExpectLayersEqualSeparatePasses(tris);
    }
}

// Faces whose every span's attribute differences are whole multiples of its
// length, of either sign: the left edge is upright with constant values, the
// other edge steps one column and a whole number of texels (or levels) per
// row, so every quotient of a span's step is exact, where a division that
// comes out a hair low would truncate one below.
TEST(FillTextureLayers, ExactQuotientsOfSpanStepsOnEveryPath) {
    std::vector<LayerTri> tris;
    for (std::int32_t size : {3, 7, 40, 60}) {
        for (std::int32_t c : {1, 2, 3}) {
            for (std::int32_t sign : {1, -1}) {
                const std::int32_t x0 = 10 + size * c, y0 = 2;
                const std::int32_t d = sign * c;
                auto far = [&](std::int32_t base) { return base + d * size; };
                const std::int32_t u = sign > 0 ? 5 : 250, ev = sign > 0 ? 250 : 5, lv = sign > 0 ? 20 : 235;
                LayerTri t{{x0, x0 + size, x0}, {y0, y0, y0 + size},
                           {u, u, far(u), u + d, u, u}, {u, ev, far(u), ev - d * size, u, ev},
                           {lv, sign > 0 ? std::min(255, lv + c * size) : std::max(0, lv - c * size), lv}};
                tris.push_back(t);
            }
        }
    }
    ExpectLayersEqualSeparatePasses(tris);
}

// Bump: level 100 everywhere, ShadeTable[level][index] = level, index 0.
struct BumpTexture : TestTexture {
    BumpTexture() {
        for (int l = 0; l < 256; ++l)
            for (int i = 0; i < 256; ++i) Shade[l * 256 + i] = static_cast<Pixel565>(l);
    }
};

TEST(FillBump, ConstantHeightIsPlainShadedTexturing) {
    BumpTexture tex;
    std::fill(tex.Height(), tex.Height() + 65536, 77);
    for (int t = 0; t < 65536; ++t) tex.Indices[t] = static_cast<std::uint8_t>(t);
    Canvas bump, shaded;
    FillBump(bump.px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, 0, 0, 0, 0, 0, 0, 20, 120, 250, 4096,
             4096);
    FillShadedTexture(shaded.px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, 0, 0, 0, 0, 0, 0, 20, 120,
                      250);
    EXPECT_EQ(bump.px, shaded.px);
    EXPECT_GT(bump.Changed(0), 200);
}

TEST(FillBump, HeightStepsAndLevelClamping) {
    struct Case {
        const char* what;
        std::int32_t level;
        int heightPerColumn;  // h(u) = base + heightPerColumn * u
        std::int32_t result;
    };
    const Case cases[] = {
        {"+2 per texel raises one level", 100, 2, 101},
        {"-2 per texel lowers one level", 100, -2, 99},
        {"below 0 uses row 0", 0, -2, 0},
        {"above 65535 uses row 255", 255, 10, 255},
        {"flat", 100, 0, 100},
    };
    for (const Case& c : cases) {
        BumpTexture tex;
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u)
                tex.Height()[v * 256 + u] = static_cast<std::uint8_t>(128 + c.heightPerColumn * (u - 15));
        Canvas cv;
        // u from 10 to 20 across the face; the bump offset is one texel in u.
        FillBump(cv.px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, 10, 0, 20, 0, 10, 0, c.level,
                 c.level, c.level, 4096, 0);
        EXPECT_EQ(cv.At(3, 1), c.result) << c.what;
        EXPECT_EQ(cv.At(20, 3), c.result) << c.what;
    }
}

// MarkTexelsUnread leaves unmarked, in each texture row, exactly the columns
// from the first to the last one FillTexture reads there, drawing the
// object's faces in the view: a texture whose every texel holds its own
// number shows which texel each pixel read. Faces magnified and minified,
// turned so that a span crosses texture rows, across the view's edges, with
// coordinates off the texture (they wrap); an object the box test left out
// reads nothing.
TEST(MarkTexelsUnread, LeavesEachRowOpenFromTheFirstToTheLastColumnRead) {
    test::EnsureTables();
    constexpr std::int32_t w = 640, h = 360;
    ViewSize view{w, h};
    TestTexture tex;
    for (std::int32_t t = 0; t < 65536; ++t) tex.Pixels[t] = static_cast<Pixel565>(t);
    std::mt19937 rng(256);
    auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    };
    constexpr std::int32_t kFaces = 4;
    test::Mesh mesh(3 * kFaces, kFaces);
    mesh.Obj.RenderMode = ModeTextured;
    mesh.Obj.Tex = tex.Tex;
    static CoverMap map;
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int f = 0; f < kFaces; ++f) {
            const std::int32_t size = round % 3 == 0 ? 30 : 400;
            const std::int32_t cx = pick(-50, w + 50), cy = pick(-50, h + 50);
            for (int k = 0; k < 3; ++k) {
                const int v = 3 * f + k;
                mesh.Screen[v] = ScreenVertex{cx + pick(-size, size), cy + pick(-size, size), 100};
                mesh.Map[v] = round % 4 == 1 ? TexCoord{pick(-400, 700), pick(-400, 700)}
                                             : TexCoord{pick(0, 255), pick(0, 255)};
            }
            mesh.Faces[f] = Face{static_cast<std::uint16_t>(3 * f), static_cast<std::uint16_t>(3 * f + 1),
                                 static_cast<std::uint16_t>(3 * f + 2), 0};
        }
        mesh.Obj.BoxCull = round % 10 == 9;
        mesh.Obj.Visible = 0;
        // A pixel a face draws over both backgrounds holds the texel it read.
        std::vector<std::int32_t> lo(256, 256), hi(256, -1);
        for (int f = 0; f < kFaces && !mesh.Obj.BoxCull; ++f) {
            std::vector<Pixel565> a(static_cast<std::size_t>(w) * h, 0), b(a.size(), 0xFFFF);
            DrawFace(a.data(), mesh.Obj, f);
            DrawFace(b.data(), mesh.Obj, f);
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (a[i] != b[i]) continue;
                const std::int32_t row = a[i] >> 8, col = a[i] & 255;
                lo[row] = std::min(lo[row], col);
                hi[row] = std::max(hi[row], col);
            }
        }
        for (auto& row : map.Drawn) std::fill(std::begin(row), std::end(row), 0x5555555555555555u);
        MarkTexelsUnread(map, mesh.Obj);
        for (std::int32_t row = 0; row < 256; ++row)
            for (std::int32_t col = 0; col < 256; ++col)
                ASSERT_EQ((map.Drawn[row][col >> 6] >> (col & 63)) & 1, col < lo[row] || col > hi[row] ? 1u : 0u)
                    << "texel row " << row << ", column " << col;
    }
}

} // namespace
} // namespace vyr
