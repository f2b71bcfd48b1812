// Shadow map, shadow-light pass, light-view projection and the light cone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "render_fixture.h"
#include "simd_paths.h"

namespace vyr {
namespace {

using test::Mesh;
using test::TestTexture;
using test::ViewSize;

constexpr std::int32_t MaxInt = 2147483647;

void ClearMap() {
    InitShadowMap();
    std::fill(ShadowMap, ShadowMap + 65536, 0);
}

std::uint16_t MapAt(int x, int y) { return ShadowMap[y * 256 + x]; }

TEST(FillShadowDepth, NearestCasterWinsInAnyOrder) {
    ViewSize view(256, 256);
    const std::int32_t nearW = MaxInt / (300 + 8), farW = MaxInt / (900 + 8);
    for (int order = 0; order < 2; ++order) {
        ClearMap();
        for (int k = 0; k < 2; ++k) {
            const std::int32_t w = (k == order) ? nearW : farW;
            FillShadowDepth(10, 10, 10, 60, 60, 10, w, w, w);
        }
        EXPECT_EQ(MapAt(20, 20), nearW >> 16) << order;
        EXPECT_EQ(MapAt(20, 20), 106);
        EXPECT_EQ(MapAt(100, 100), 0) << "outside the casters";
    }
}

// The depth rule entry by entry, over a span long enough for whole vector
// groups and a tail: an entry is replaced by a depth at least as large, never
// by a negative one, and an entry above any depth (32767) stays.
TEST(FillShadowDepth, KeepsTheLargerEntryOnEveryPath) {
    ViewSize view(256, 256);
    struct Case {
        const char* what;
        std::int32_t w;
        std::uint16_t old, expected;
    };
    const Case cases[] = {
        {"empty entry takes the depth", 106 << 16, 0, 106},
        {"equal depth", 106 << 16, 106, 106},
        {"nearer entry stays", 106 << 16, 107, 107},
        {"largest depth", MaxInt, 32766, 32767},
        {"entry above any depth", MaxInt, 40000, 40000},
        {"negative depth is never written", -(5 << 16), 0, 0},
    };
    testing::OnEveryPath([&](simd::Path) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            InitShadowMap();
            std::fill(ShadowMap, ShadowMap + 65536, c.old);
            FillShadowDepth(0, 0, 0, 60, 60, 0, c.w, c.w, c.w);
            for (int x : {0, 1, 7, 8, 15, 16, 30})
                EXPECT_EQ(MapAt(x, 10), c.expected) << "x " << x;
            EXPECT_EQ(MapAt(200, 10), c.old) << "outside the face";
        }
    });
}

// Random faces over a random map: every vector path leaves the map the
// one-entry path leaves, and so does drawing the faces in reverse or shuffled
// order (the shadow pass draws its casters unsorted). Depths run across the
// whole 32-bit range along a span (wrapping steps, negative depths) and spans
// have every length, so the vector groups, their tails and the rows cut off
// by the map's end are all met.
TEST(FillShadowDepth, EveryVectorPathAndFaceOrderLeavesThePlainPathsMap) {
    ViewSize view(640, 110);
    std::mt19937 rng(5);
    std::vector<std::uint16_t> start(65536);
    for (auto& e : start) e = static_cast<std::uint16_t>(rng() % 3 == 0 ? rng() % 65536 : rng() % 2000);
    struct Tri {
        std::int32_t x[3], y[3], w[3];
    };
    std::vector<Tri> tris(400);
    for (std::size_t i = 0; i < tris.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            tris[i].x[k] = static_cast<std::int32_t>(rng() % 700) - 30;
            tris[i].y[k] = static_cast<std::int32_t>(rng() % 130) - 10;
            // Mostly ordinary depths near each other, some anywhere.
            tris[i].w[k] = i % 4 == 0 ? static_cast<std::int32_t>(rng())
                                      : static_cast<std::int32_t>((rng() % 3000) << 16) + static_cast<std::int32_t>(rng() % 65536);
        }
    auto draw = [&](const std::vector<Tri>& order) {
        InitShadowMap();
        std::copy(start.begin(), start.end(), ShadowMap);
        for (const Tri& t : order)
            FillShadowDepth(t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.w[0], t.w[1], t.w[2]);
        return std::vector<std::uint16_t>(ShadowMap, ShadowMap + 65536);
    };
    const std::vector<Tri> reversed(tris.rbegin(), tris.rend());
    std::vector<Tri> shuffled = tris;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    const std::vector<std::uint16_t> plain = testing::OnPlainPath([&] { return draw(tris); });
    ASSERT_NE(plain, start);
    testing::OnEveryPath([&](simd::Path) {
        EXPECT_EQ(draw(tris), plain);
        EXPECT_EQ(draw(reversed), plain) << "reversed";
        EXPECT_EQ(draw(shuffled), plain) << "shuffled";
    });
}

// A receiver quad over a 40 x 40 view whose light-space coordinates cover
// texels 0..39; the face gets a uniform light depth.
struct Receiver {
    ViewSize view{40, 40};
    TestTexture pattern;
    std::vector<Pixel565> px = std::vector<Pixel565>(40 * 40, 0);
    Receiver() {
        test::EnsureTables();
        std::fill(pattern.Indices.begin(), pattern.Indices.end(), 3);
        for (int l = 0; l < 256; ++l) pattern.Shade[l * 256 + 3] = static_cast<Pixel565>(l);
    }
    Pixel565 Draw(std::int32_t depth, std::int32_t level) {
        const std::int32_t w = MaxInt / depth;
        FillShadowLight(px.data(), pattern.Tex, 0, 0, 0, 39, 39, 0, w, w, w, 0, 0, 0, 39, 39, 0,
                        level, level, level);
        return px[5 * 40 + 5];
    }
};

TEST(FillShadowLight, DepthTestAgainstTheMap) {
    struct Case {
        const char* what;
        std::int32_t casterDepth;  // 0: no caster
        std::int32_t receiverDepth;
        bool lit;
    };
    const Case cases[] = {
        {"no caster: always lit", 0, 5000, true},
        {"caster 300, receiver 304 (d 107 >= 106)", 300, 304, true},
        {"caster 300, receiver 312 (d 105 < 106)", 300, 312, false},
        {"the caster itself", 300, 300, true},
    };
    for (const Case& c : cases) {
        ClearMap();
        if (c.casterDepth > 0) {
            ViewSize mapView(256, 256);
            const std::int32_t w = MaxInt / (c.casterDepth + 8);
            FillShadowDepth(0, 0, 0, 100, 100, 0, w, w, w);
        }
        Receiver r;
        EXPECT_EQ(r.Draw(c.receiverDepth, 100) == AddBlend(100, 0), c.lit) << c.what;
    }
}

// Random receivers over a random map: every vector path draws the one-pixel
// path's pixels. Faces large and tiny (spans shorter than a vector group, at
// the row's ends too), light-space coordinates inside and far outside the
// map, depths around the map's so that lit and shadowed pixels mix, black
// pattern entries, levels above the cap and negative ones.
TEST(FillShadowLight, EveryVectorPathDrawsThePlainPathsPixels) {
    test::EnsureTables();
    constexpr std::int32_t w = 640, h = 64;
    ViewSize view(w, h);
    TestTexture pattern;
    std::mt19937 rng(21);
    for (auto& i : pattern.Indices) i = static_cast<std::uint8_t>(rng());
    for (auto& c : pattern.Shade) c = rng() % 4 == 0 ? 0 : static_cast<Pixel565>(rng());
    InitShadowMap();
    for (int e = 0; e < 65536; ++e) ShadowMap[e] = static_cast<std::uint16_t>(rng() % 4 == 0 ? 0 : 100 + rng() % 20);
    std::vector<Pixel565> background(w * h);
    for (auto& p : background) p = static_cast<Pixel565>(rng());
    struct Tri {
        std::int32_t x[3], y[3], w[3], u[3], v[3], s[3];
    };
    std::vector<Tri> tris(300);
    for (std::size_t i = 0; i < tris.size(); ++i) {
        const bool small = i % 3 == 0, far = i % 5 == 0;
        const std::int32_t cx = static_cast<std::int32_t>(rng() % 660) - 10, cy = static_cast<std::int32_t>(rng() % 64);
        for (int k = 0; k < 3; ++k) {
            Tri& t = tris[i];
            t.x[k] = small ? cx + static_cast<std::int32_t>(rng() % 13) - 6 : static_cast<std::int32_t>(rng() % 700) - 30;
            t.y[k] = small ? cy + static_cast<std::int32_t>(rng() % 9) - 4 : static_cast<std::int32_t>(rng() % 80) - 8;
            t.w[k] = static_cast<std::int32_t>((100 + rng() % 20) << 16) + static_cast<std::int32_t>(rng() % 65536);
            t.u[k] = far ? static_cast<std::int32_t>(rng() % 2000) - 1000 : static_cast<std::int32_t>(rng() % 256);
            t.v[k] = far ? static_cast<std::int32_t>(rng() % 2000) - 1000 : static_cast<std::int32_t>(rng() % 256);
            t.s[k] = static_cast<std::int32_t>(rng() % 400) - 50;
        }
    }
    auto draw = [&] {
        std::vector<Pixel565> px = background;
        for (const Tri& t : tris)
            FillShadowLight(px.data(), pattern.Tex, t.x[0], t.y[0], t.x[1], t.y[1], t.x[2], t.y[2], t.w[0], t.w[1],
                            t.w[2], t.u[0], t.v[0], t.u[1], t.v[1], t.u[2], t.v[2], t.s[0], t.s[1], t.s[2]);
        return px;
    };
    const std::vector<Pixel565> plain = testing::OnPlainPath(draw);
    ASSERT_NE(plain, background);
    testing::OnEveryPath([&](simd::Path) { EXPECT_EQ(draw(), plain); });
}

TEST(FillShadowLight, LevelCappedAndBlackPatternSkipped) {
    ClearMap();
    Receiver r;
    // Levels (200, 200, 200) are drawn as 128 (pattern colour = level).
    EXPECT_EQ(r.Draw(500, 200), AddBlend(128, 0));

    Receiver black;
    black.pattern.Shade[100 * 256 + 3] = 0;
    std::fill(black.px.begin(), black.px.end(), 0x1234);
    EXPECT_EQ(black.Draw(500, 100), 0x1234);
}

TEST(FillShadowLight, SamplesOutsideTheMapAreClampedToIt) {
    ClearMap();
    ShadowMap[10 * 256 + 255] = 32767;  // the right border texel of row 10 shadows everything
    Receiver r;
    const std::int32_t w = MaxInt / 500;
    // u runs 300..340 (right of the map), v 10 on every vertex.
    FillShadowLight(r.px.data(), r.pattern.Tex, 0, 0, 0, 39, 39, 0, w, w, w, 300, 10, 300, 10,
                    340, 10, 100, 100, 100);
    for (Pixel565 p : r.px) ASSERT_EQ(p, 0);
    // The same face sampling inside the map at row 11 is lit.
    FillShadowLight(r.px.data(), r.pattern.Tex, 0, 0, 0, 39, 39, 0, w, w, w, 300, 11, 300, 11,
                    340, 11, 100, 100, 100);
    EXPECT_EQ(r.px[5 * 40 + 5], AddBlend(100, 0));
}

TEST(DepthFillers, TestAgainstTheDepthBuffer) {
    test::EnsureTables();
    ViewSize view(32, 16);
    std::fill(DepthBuffer, DepthBuffer + DepthBufferEntries, 0);
    TestTexture tex;
    std::fill(tex.Pixels.begin(), tex.Pixels.end(), 0x0842);
    std::vector<Pixel565> px(32 * 16, 0);
    const std::int32_t nearW = MaxInt / 1000, farW = MaxInt / 3000;  // d 32, d 10
    FillDepthTexture(px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, nearW, nearW, nearW, 0, 0, 255, 0,
                     0, 255);
    EXPECT_EQ(px[2 * 32 + 2], 0x0842);
    EXPECT_EQ(DepthBuffer[2 * 32 + 2], nearW >> 16);
    // Farther: neither drawn nor recorded; equal: not drawn (strictly nearer only).
    std::fill(tex.Pixels.begin(), tex.Pixels.end(), 0x1111);
    FillDepthTexture(px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, farW, farW, farW, 0, 0, 255, 0, 0, 255);
    FillDepthTexture(px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, nearW, nearW, nearW, 0, 0, 255, 0,
                     0, 255);
    EXPECT_EQ(px[2 * 32 + 2], 0x0842);
    // The additive form draws at equal depth and keeps the buffer.
    FillDepthAddTexture(px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, nearW, nearW, nearW, 0, 0, 255,
                        0, 0, 255);
    EXPECT_EQ(px[2 * 32 + 2], AddBlend(0x1111, 0x0842));
    FillDepthAddTexture(px.data(), tex.Tex, 0, 0, 31, 0, 0, 15, farW, farW, farW, 0, 0, 255, 0,
                        0, 255);
    EXPECT_EQ(px[2 * 32 + 2], AddBlend(0x1111, 0x0842));
    EXPECT_EQ(DepthBuffer[2 * 32 + 2], nearW >> 16);
}

Camera LightCamera() { return test::FrontCamera(); }

TEST(TransformAuxObject, ClampsToTheMapAndSkipsNonCasters) {
    ViewSize view(640, 360);
    Mesh mesh(4, 0);
    mesh.Obj.RenderMode = ModeShadedTexture;
    mesh.Vertices[0] = Vec3i{-400, 0, 0};  // 512 * -400 div 1000 + 128 = -76
    mesh.Vertices[1] = Vec3i{400, 0, 0};   // 332
    mesh.Vertices[2] = Vec3i{100, 0, -100};
    mesh.Vertices[3] = Vec3i{0, -1000, 0};  // on the light's eye plane
    mesh.AuxVertices[3] = Vec3i{7, 8, 9};
    TransformAuxObject(mesh.Obj, LightCamera(), 1, 1, 1, 0, 0, 0, Quat{});
    EXPECT_TRUE(mesh.Obj.AuxPass);
    EXPECT_EQ(mesh.AuxVertices[0].x, 0);
    EXPECT_EQ(mesh.AuxVertices[1].x, 255);
    EXPECT_EQ(mesh.AuxVertices[2].x, 128 + 51);
    EXPECT_EQ(mesh.AuxVertices[2].y, 128 + 51);
    EXPECT_EQ(mesh.AuxVertices[2].z, 1000);
    EXPECT_EQ(mesh.AuxVertices[3].z, 0);
    EXPECT_EQ(mesh.AuxVertices[3].x, 7);

    for (std::int32_t mode : {1, 2, 101, 666, 667, 1000}) {
        Mesh other(1, 0);
        other.Obj.RenderMode = mode;
        other.Obj.AuxPass = 1;
        other.AuxVertices[0] = Vec3i{5, 5, 5};
        TransformAuxObject(other.Obj, LightCamera(), 1, 1, 1, 0, 0, 0, Quat{});
        EXPECT_FALSE(other.Obj.AuxPass) << mode;
        EXPECT_EQ(other.AuxVertices[0].x, 5) << mode;
    }
}

TEST(CollectAuxFaces, RejectsFacesPinnedToOneEdge) {
    struct Case {
        const char* what;
        Vec3i a, b, c;
        std::uint8_t auxPass;
        std::int32_t count;
    };
    const Case cases[] = {
        {"inside, either winding", {10, 10, 300}, {50, 10, 300}, {10, 50, 300}, 1, 1},
        {"all x clamped to 0", {0, 10, 300}, {0, 50, 300}, {0, 90, 300}, 1, 0},
        {"all x clamped to 255", {255, 10, 300}, {255, 50, 300}, {255, 90, 300}, 1, 0},
        {"all y clamped to 255", {10, 255, 300}, {50, 255, 300}, {90, 255, 300}, 1, 0},
        {"x sum 4", {0, 10, 300}, {2, 50, 300}, {2, 90, 300}, 1, 1},
        {"a corner behind the light", {10, 10, 0}, {50, 10, 300}, {10, 50, 300}, 1, 0},
        {"beyond the far depth", {10, 10, 40000}, {50, 10, 40000}, {10, 50, 40001}, 1, 0},
        {"no aux pass", {10, 10, 300}, {50, 10, 300}, {10, 50, 300}, 0, 0},
    };
    for (const Case& c : cases) {
        Mesh mesh(3, 1);
        mesh.Faces[0] = Face{0, 1, 2, 0};
        mesh.AuxVertices[0] = c.a;
        mesh.AuxVertices[1] = c.b;
        mesh.AuxVertices[2] = c.c;
        mesh.Obj.AuxPass = c.auxPass;
        mesh.Obj.BoxCull = 1;  // not looked at
        mesh.Obj.Visible = 0;
        CollectAuxFaces(&mesh.Obj, 1);
        EXPECT_EQ(FaceList.Count, c.count) << c.what;
        if (c.count == 1) {
            EXPECT_EQ(FaceList.Depth[0], 300) << c.what;
        }
    }
}

// The unsorted list holds the same casters as the sorted one, in the order
// they were found.
TEST(GatherAuxFaces, TheSortedListsCastersInTheOrderFound) {
    const std::int32_t depths[] = {700, 300, 0, 500, 300, 100};  // face 2: behind the light
    Mesh mesh(18, 6);
    for (std::uint16_t f = 0; f < 6; ++f) {
        mesh.Faces[f] = Face{static_cast<std::uint16_t>(3 * f), static_cast<std::uint16_t>(3 * f + 1),
                             static_cast<std::uint16_t>(3 * f + 2), 0};
        mesh.AuxVertices[3 * f] = Vec3i{10, 10, depths[f]};
        mesh.AuxVertices[3 * f + 1] = Vec3i{50, 10, depths[f]};
        mesh.AuxVertices[3 * f + 2] = Vec3i{10, 50, depths[f]};
    }
    mesh.Obj.AuxPass = 1;
    GatherAuxFaces(&mesh.Obj, 1);
    ASSERT_EQ(FaceList.Count, 5);
    const std::int32_t found[] = {0, 1, 3, 4, 5};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(FaceList.Ref[k].FaceIndex, found[k]) << k;
        EXPECT_EQ(FaceList.Depth[k], depths[found[k]]) << k;
    }
    CollectAuxFaces(&mesh.Obj, 1);
    ASSERT_EQ(FaceList.Count, 5);
    const std::int32_t sorted[] = {100, 300, 300, 500, 700};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(FaceList.Depth[k], sorted[k]) << k;
}

TEST(ShadowPass, Mode97DrawsIntoTheMapAndNothingElse) {
    ClearMap();
    test::EnsureTables();
    ViewSize view(256, 256);
    Mesh mesh(3, 1);
    mesh.Faces[0] = Face{0, 1, 2, 0};
    mesh.AuxVertices[0] = Vec3i{10, 10, 292};
    mesh.AuxVertices[1] = Vec3i{10, 100, 292};
    mesh.AuxVertices[2] = Vec3i{100, 10, 292};
    mesh.Obj.RenderMode = ModeShadowDepth;
    mesh.Obj.EnvMapped = 1;  // overlays must not run
    DrawFace(nullptr, mesh.Obj, 0);
    EXPECT_EQ(MapAt(20, 20), (MaxInt / 300) >> 16);
}

struct Cone {
    Mesh mesh{30, 28};
    explicit Cone(std::int32_t p) {
        for (int i = 0; i < 28; ++i)
            mesh.Faces[i] = Face{static_cast<std::uint16_t>(i), 29, static_cast<std::uint16_t>(i + 1), 0};
        mesh.Shade[0] = p;
        mesh.Obj.RenderMode = ModeAddTexture;
    }
};

TEST(BuildLightCone, LengthFollowsTheMap) {
    const Camera light = LightCamera();  // at (0, -1000, 0), looking along +y
    struct Case {
        const char* what;
        std::uint16_t mapValue;
        std::int32_t depth, v;
    };
    const Case cases[] = {
        {"nothing drawn: full length", 0, 273, 255},
        {"value not above P: full length", 120, 273, 255},
        {"twice P: half length", 240, 136, 127},
    };
    for (const Case& c : cases) {
        ClearMap();
        std::fill(ShadowMap, ShadowMap + 65536, c.mapValue);
        Cone cone(120);
        BuildLightCone(cone.mesh.Obj, light);
        for (int k = 0; k < 29; ++k) {
            EXPECT_EQ(cone.mesh.Map[k].V, c.v) << c.what << " " << k;
            EXPECT_EQ(cone.mesh.Map[k].U, (k & 1) ? c.v : 0) << c.what << " " << k;
        }
        // Rim vertex 0 sits at column 128, row 248: light space
        // (0, 120 * z div 512, z), i.e. world (0, -1000 + z, -(120 * z div 512)).
        const Vec3i v0 = cone.mesh.Vertices[0];
        EXPECT_LE(std::abs(v0.x), 1) << c.what;
        EXPECT_LE(std::abs(v0.y - (-1000 + c.depth)), 1) << c.what;
        EXPECT_LE(std::abs(v0.z + 120 * c.depth / 512), 1) << c.what;
        // The rim closes: the last rim vertex coincides with the first.
        EXPECT_EQ(cone.mesh.Vertices[28].x, v0.x);
        EXPECT_EQ(cone.mesh.Vertices[28].y, v0.y);
        EXPECT_EQ(cone.mesh.Vertices[28].z, v0.z);
        // Apex at the light.
        EXPECT_EQ(cone.mesh.Vertices[29].y, -1000);
        EXPECT_EQ(cone.mesh.Vertices[29].x, 0);
    }
}

TEST(ProjectWithCamera, WorldSpaceVertices) {
    ViewSize view(640, 480);
    Mesh mesh(2, 0);
    mesh.Vertices[0] = Vec3i{100, 0, 0};
    mesh.Vertices[1] = Vec3i{0, -2000, 0};
    mesh.Screen[1] = ScreenVertex{3, 4, 5};
    ProjectWithCamera(mesh.Obj, test::FrontCamera());
    EXPECT_TRUE(mesh.Obj.Visible);
    EXPECT_EQ(mesh.Screen[0].x, 371);
    EXPECT_EQ(mesh.Screen[0].y, 240);
    EXPECT_EQ(mesh.Screen[0].z, 1000);
    EXPECT_EQ(mesh.Screen[1].z, -1000);
    EXPECT_EQ(mesh.Screen[1].x, 3);
}

} // namespace
} // namespace vyr
