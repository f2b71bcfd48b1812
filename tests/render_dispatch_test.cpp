// DrawFace: which filler each render mode picks, the level rules and the
// overlay passes. Each case is checked against the filler called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fx/pixels.h"
#include "render/fill_basic.h"
#include "core/workers.h"
#include "render_fixture.h"
#include "simd_paths.h"

namespace vyr {
namespace {

using test::Mesh;
using test::TestTexture;
using test::ViewSize;

constexpr std::int32_t W = 48, H = 32;
constexpr Pixel565 Background = 0x18E3;

// One triangle, A (2, 2), B (4, 28), C (44, 6), with a texture whose Ramp,
// Pixels and ShadeTable all differ from one entry to the next.
struct Scene {
    ViewSize view{W, H};
    Mesh mesh{3, 1};
    TestTexture tex, env;
    std::vector<Pixel565> got = std::vector<Pixel565>(W * H, Background);
    std::vector<Pixel565> want = std::vector<Pixel565>(W * H, Background);

    Scene() {
        test::EnsureTables();
        mesh.Screen[0] = ScreenVertex{2, 2, 100};
        mesh.Screen[1] = ScreenVertex{4, 28, 200};
        mesh.Screen[2] = ScreenVertex{44, 6, 300};
        mesh.Faces[0] = Face{0, 1, 2, 7};
        mesh.Map[0] = TexCoord{0, 0};
        mesh.Map[1] = TexCoord{0, 200};
        mesh.Map[2] = TexCoord{250, 30};
        mesh.Env[0] = TexCoord{100, 100};
        mesh.Env[1] = TexCoord{20, 240};
        mesh.Env[2] = TexCoord{255, 0};
        for (int i = 0; i < 256; ++i) tex.Ramp()[i] = static_cast<Pixel565>(0x0800 * (i % 31) + i);
        for (int t = 0; t < 65536; ++t) {
            tex.Pixels[t] = static_cast<Pixel565>(t * 13 + 5);
            env.Pixels[t] = static_cast<Pixel565>((t * 29) | 0x0421);
            tex.Indices[t] = static_cast<std::uint8_t>(t >> 3);
            tex.Shade[t] = static_cast<Pixel565>(t * 3 + 1);
        }
        mesh.Obj.Tex = tex.Tex;
        mesh.Obj.EnvTexture = env.Tex;
    }
    void SetShades(std::int32_t a, std::int32_t b, std::int32_t c) {
        mesh.Shade[0] = a;
        mesh.Shade[1] = b;
        mesh.Shade[2] = c;
    }
    void Draw(std::int32_t mode) {
        mesh.Obj.RenderMode = mode;
        DrawFace(got.data(), mesh.Obj, 0);
    }
    int Changed() const {
        int n = 0;
        for (Pixel565 p : got) n += p != Background;
        return n;
    }
    Pixel565* Want() { return want.data(); }
    const Texture& T() const { return mesh.Obj.Tex; }
};

TEST(DrawFace, LevelRules) {
    struct Case {
        const char* what;
        std::int32_t mode, s0, s1, s2;
        std::function<void(Scene&)> expected;
    };
    const Case cases[] = {
        {"Gouraud S = 3: flat level 0", ModeGouraud, 1, 1, 1,
         [](Scene& s) { FillFlat(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0); }},
        {"Gouraud S = 4: shaded", ModeGouraud, 1, 1, 2,
         [](Scene& s) { FillGouraud(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 1, 1, 2); }},
        {"Gouraud S = 762: flat level 255", ModeGouraud, 254, 254, 254,
         [](Scene& s) { FillFlat(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 255); }},
        {"lit texture: level S div 3", ModeLitTexture, 10, 20, 31,
         [](Scene& s) {
             FillLitTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0, 0, 0, 200, 250, 30, 20);
         }},
        {"lit texture S = 2: flat level 0", ModeLitTexture, 0, 1, 1,
         [](Scene& s) { FillFlat(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0); }},
        {"shaded texture", ModeShadedTexture, 10, 200, 90,
         [](Scene& s) {
             FillShadedTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0, 0, 0, 200, 250, 30, 10,
                               200, 90);
         }},
        {"shaded texture S = 765: flat 255", ModeShadedTexture, 255, 255, 255,
         [](Scene& s) { FillFlat(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 255); }},
        {"add Gouraud S = 3: nothing", ModeAddGouraud, 1, 1, 1, [](Scene&) {}},
        {"add Gouraud S = 4: added", ModeAddGouraud, 1, 2, 1,
         [](Scene& s) { FillAddGouraud(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 1, 2, 1); }},
        {"add Gouraud S = 762: opaque Ramp[255]", ModeAddGouraud, 254, 254, 254,
         [](Scene& s) { FillFlat(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 255); }},
        {"flat: Ramp[S div 3]", ModeFlat, 10, 20, 33,
         [](Scene& s) { FillFlat(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 21); }},
        {"glass", ModeGlass, 100, 100, 100,
         [](Scene& s) { FillGlass(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 100); }},
    };
    for (const Case& c : cases) {
        Scene s;
        s.SetShades(c.s0, c.s1, c.s2);
        s.Draw(c.mode);
        c.expected(s);
        EXPECT_EQ(s.got, s.want) << c.what;
    }
}

TEST(DrawFace, TextureModesUseTheirCoordinates) {
    struct Case {
        const char* what;
        std::int32_t mode;
        std::function<void(Scene&)> expected;
    };
    const Case cases[] = {
        {"5: map coordinates", ModeTextured,
         [](Scene& s) { FillTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0, 0, 0, 200, 250, 30); }},
        {"100: environment coordinates", ModeEnvTexture,
         [](Scene& s) {
             FillTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 100, 100, 20, 240, 255, 0);
         }},
        {"99: half", ModeHalfTexture,
         [](Scene& s) {
             FillHalfTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0, 0, 0, 200, 250, 30);
         }},
        {"666: add", ModeParticleAdd,
         [](Scene& s) {
             FillAddTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0, 0, 0, 200, 250, 30);
         }},
        {"667: burn", ModeParticleBurn,
         [](Scene& s) {
             FillBurnTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0, 0, 0, 200, 250, 30);
         }},
        {"9: keyed", ModeKeyedTexture,
         [](Scene& s) {
             FillKeyedTexture(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 0, 0, 0, 200, 250, 30);
         }},
    };
    for (const Case& c : cases) {
        Scene s;
        s.Draw(c.mode);
        c.expected(s);
        EXPECT_EQ(s.got, s.want) << c.what;
        EXPECT_GT(s.Changed(), 300) << c.what;
    }
}

TEST(DrawFace, ModeZeroWithEnvironmentDrawsOnlyTheOverlay) {
    Scene s;
    s.mesh.Obj.EnvMapped = 1;
    s.Draw(0);
    FillAddTexture(s.Want(), s.env.Tex, 2, 2, 4, 28, 44, 6, 100, 100, 20, 240, 255, 0);
    EXPECT_EQ(s.got, s.want);
    EXPECT_GT(s.Changed(), 300);
    // An unknown mode without overlays draws nothing.
    Scene none;
    none.Draw(55);
    EXPECT_EQ(none.Changed(), 0);
}

TEST(DrawFace, WireFlags) {
    Scene off;
    off.mesh.Faces[0].Flags = 0;
    off.Draw(ModeWire);
    EXPECT_EQ(off.Changed(), 0);

    Scene all;
    all.Draw(ModeWire);  // flags 7
    DrawFaceWire(all.Want(), 2, 2, 4, 28, 44, 6, 1, 1, 1);
    EXPECT_EQ(all.got, all.want);
    EXPECT_GT(all.Changed(), 40);

    Scene one;
    one.mesh.Faces[0].Flags = 2;  // edge B-C only
    one.Draw(ModeWire);
    DrawFaceWire(one.Want(), 2, 2, 4, 28, 44, 6, 0, 1, 0);
    EXPECT_EQ(one.got, one.want);
    EXPECT_LT(one.Changed(), all.Changed());
}

TEST(DrawFace, FogOverlayFollowsTheAdditiveLevelRule) {
    struct Case {
        std::int32_t f0, f1, f2;
        int expect;  // 0 nothing, 1 add Gouraud, 2 flat 255
    };
    const Case cases[] = {{1, 1, 1, 0}, {2, 1, 1, 1}, {100, 20, 3, 1}, {254, 254, 254, 2}};
    for (const Case& c : cases) {
        Scene s;
        s.mesh.Obj.FogLit = 1;
        s.mesh.Fog[0] = c.f0;
        s.mesh.Fog[1] = c.f1;
        s.mesh.Fog[2] = c.f2;
        s.Draw(0);
        if (c.expect == 1) FillAddGouraud(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, c.f0, c.f1, c.f2);
        if (c.expect == 2) FillFlat(s.Want(), s.T(), 2, 2, 4, 28, 44, 6, 255);
        EXPECT_EQ(s.got, s.want) << c.f0 << " " << c.f1 << " " << c.f2;
    }
}

TEST(DrawFace, ShadowLightOverlayEntryTest) {
    InitShadowMap();
    std::fill(ShadowMap, ShadowMap + 65536, 0);
    struct Case {
        const char* what;
        std::int32_t ax, bx, cx, shadeSum;
        bool drawn;
    };
    // AuxVertices x of A, B, C; the y sums stay well inside.
    const Case cases[] = {
        {"x sum 3", 1, 2, 0, 300, false},
        {"x sum 4", 2, 2, 0, 300, true},
        {"x sum 761", 255, 255, 251, 300, true},
        {"x sum 762", 255, 255, 252, 300, false},
        {"shade sum 3", 50, 50, 50, 3, false},
    };
    for (const Case& c : cases) {
        Scene s;
        s.mesh.Obj.AuxPass = 1;
        for (int t = 0; t < 65536; ++t) s.env.Indices[t] = 1;
        for (int t = 0; t < 65536; ++t) s.env.Shade[t] = 0x2104;
        s.mesh.AuxVertices[0] = Vec3i{c.ax, 50, 300};
        s.mesh.AuxVertices[1] = Vec3i{c.bx, 60, 300};
        s.mesh.AuxVertices[2] = Vec3i{c.cx, 70, 300};
        s.SetShades(c.shadeSum / 3, c.shadeSum / 3, c.shadeSum - 2 * (c.shadeSum / 3));
        s.Draw(0);
        EXPECT_EQ(s.Changed() > 0, c.drawn) << c.what;
    }
}

// DrawFaceListNearestFirst gives the frame DrawFace gives over the list,
// farthest first: faces of every kind the fog tube and the mirror room draw
// (texture with its environment, fog or both, the plain texture, mode 100's
// environment as texture, a bright fog painting the face flat, colour light
// with its attributes in 0..255 and off it), overlapping, some with the very
// corners of a face elsewhere in the list (equal depth: the list's order
// decides), crossing the view's sides, with coordinates off the texture; in a
// view 640 wide and one whose width is no multiple of 64, on 1 to 3 threads
// and every path. Then with faces that read what lies under them among them
// (additive and glass faces, whose order between themselves shows; a few
// with a corner far outside the view; the shadow-light pass on the tube).
TEST(DrawFaceListNearestFirst, DrawsTheFrameDrawFaceDraws) {
    test::EnsureTables();
    std::mt19937 rng(1414);
    auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
    };
    TestTexture tube, env, glow;
    for (auto& t : tube.Pixels) t = static_cast<Pixel565>(rng());
    for (auto& t : env.Pixels) t = rng() % 4 == 0 ? 0 : static_cast<Pixel565>(rng() & 0x7BEF);
    for (auto& t : glow.Pixels) t = rng() % 3 == 0 ? 0 : static_cast<Pixel565>(rng() & 0x39E7);
    for (int i = 0; i < 256; ++i) {
        tube.Ramp()[i] = static_cast<Pixel565>(rng() & 0x7BEF);
        env.Ramp()[i] = static_cast<Pixel565>(rng() & 0x7BEF);
    }
    std::uint8_t palette[768];
    for (auto& c : palette) c = static_cast<std::uint8_t>(rng() % 64);
    test::LitTexture walls(palette);
    for (auto& t : walls.Indices) t = static_cast<std::uint8_t>(rng());
    walls.Build();
    // Objects: 0 mode 5 with environment and fog (the tube), 1 mode 100 with
    // fog, 2 mode 5 alone, 3 mode 5 with its environment, 4 colour light,
    // 5 additive, 6 glass.
    constexpr int kObjects = 7, kFaces = 70;
    std::vector<std::unique_ptr<Mesh>> meshes;
    for (int o = 0; o < kObjects; ++o) meshes.push_back(std::make_unique<Mesh>(3 * kFaces, kFaces));
    auto setUp = [&](std::int32_t w, std::int32_t h) {
        for (int o = 0; o < kObjects; ++o) {
            Mesh& m = *meshes[o];
            for (int f = 0; f < kFaces; ++f) {
                const int kind = pick(0, 9);
                const std::int32_t cx = pick(-30, w + 30), cy = pick(-20, h + 20);
                const std::int32_t reach = kind < 5 ? 80 : 12;
                for (int k = 0; k < 3; ++k) {
                    const int v = 3 * f + k;
                    m.Screen[v] = ScreenVertex{cx + pick(-reach, reach), cy + pick(-reach / 2, reach / 2), 100};
                    // A tenth of the faces read coordinates off the texture.
                    const std::int32_t off = kind == 9 ? 300 : 0;
                    m.Map[v] = TexCoord{pick(0, 255) + off, pick(0, 255) - off};
                    m.Env[v] = TexCoord{pick(0, 255), pick(0, 255) + off};
                    // Dark, between and bright fog.
                    m.Fog[v] = kind % 3 == 0 ? pick(0, 1) : (kind % 3 == 1 ? pick(0, 255) : pick(254, 255));
                    // Light levels, a tenth of them off 0..255.
                    m.Red[v] = kind == 8 ? pick(-300, 600) : pick(0, 255);
                    m.Green[v] = pick(0, 255);
                    m.Blue[v] = pick(0, 255);
                    m.Shade[v] = pick(0, 255);
                }
                // A corner far outside the view.
                if (o >= 5 && f % 9 == 4) m.Screen[3 * f] = ScreenVertex{f % 2 ? -(1 << 20) : (1 << 20) + f, 5 - f, 100};
                m.Faces[f] = Face{static_cast<std::uint16_t>(3 * f), static_cast<std::uint16_t>(3 * f + 1),
                                  static_cast<std::uint16_t>(3 * f + 2), 0};
            }
        }
        // Faces on the very corners of another object's face.
        for (int f = 0; f < kFaces; f += 5) {
            Mesh& from = *meshes[pick(0, kObjects - 1)];
            Mesh& to = *meshes[pick(0, kObjects - 1)];
            const int g = pick(0, kFaces - 1);
            for (int k = 0; k < 3; ++k) to.Screen[3 * f + k] = from.Screen[3 * g + k];
        }
    };
    auto object = [&](int o, std::int32_t mode, const Texture& tex, bool envMapped, bool fogLit) {
        MeshObject& obj = meshes[o]->Obj;
        obj.RenderMode = mode;
        obj.Tex = tex;
        obj.EnvTexture = env.Tex;
        obj.EnvMapped = envMapped;
        obj.FogLit = fogLit;
    };
    object(0, ModeTextured, tube.Tex, true, true);
    object(1, ModeEnvTexture, env.Tex, false, true);
    object(2, ModeTextured, tube.Tex, false, false);
    object(3, ModeTextured, tube.Tex, true, false);
    object(4, ModeColourLight, walls.Tex, false, false);
    object(5, ModeAddTexture, glow.Tex, false, false);
    object(6, ModeGlass, glow.Tex, false, false);
    std::vector<MeshObject> objects;
    for (auto& m : meshes) objects.push_back(m->Obj);
    for (const auto& [w, h] : {std::pair{640, 120}, std::pair{600, 90}}) {
        SCOPED_TRACE("view " + std::to_string(w) + " x " + std::to_string(h));
        ViewSize view{w, h};
        setUp(w, h);
        std::vector<Pixel565> background(static_cast<std::size_t>(w) * h);
        for (auto& p : background) p = static_cast<Pixel565>(rng());
        // Settled: boxes, and rows of single pixels.
        static CoverMap settled;
        ClearCoverMap(settled, h);
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                if ((x / 70 + y / 20) % 3 == 0 || (y % 7 == 3 && x % 2 == 0))
                    settled.Drawn[y][x >> 6] |= std::uint64_t{1} << (x & 63);
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Rounds 4 and 5 read what lies under a face: additive and
            // glass faces, then the shadow-light pass on a tube face too.
            const int lastObject = round >= 4 ? 6 : 4;
            objects[0].AuxPass = round == 5;
            std::vector<FaceRef> list;
            for (int o = 0; o <= lastObject; ++o)
                for (int f = 0; f < kFaces; ++f)
                    list.push_back(FaceRef{static_cast<std::uint16_t>(o), static_cast<std::uint16_t>(f)});
            std::shuffle(list.begin(), list.end(), rng);
            FaceList.Count = static_cast<std::int32_t>(list.size());
            for (std::size_t k = 0; k < list.size(); ++k) {
                FaceList.Ref[k] = list[k];
                FaceList.Depth[k] = static_cast<std::int32_t>(k / 4);
            }
            std::vector<Pixel565> want = background;
            for (std::int32_t k = FaceList.Count - 1; k >= 0; --k)
                DrawFace(want.data(), objects[FaceList.Ref[k].ObjectIndex], FaceList.Ref[k].FaceIndex);
            for (const std::int32_t threads : {1, 2, 3}) {
                SCOPED_TRACE("threads " + std::to_string(threads));
                ASSERT_EQ(StartWorkers(threads), threads);
                testing::OnEveryPath([&](simd::Path) {
                    std::vector<Pixel565> got = background;
                    DrawFaceListNearestFirst(got.data(), objects.data());
                    std::size_t wrong = 0;
                    for (std::size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
                    ASSERT_EQ(wrong, 0u);
                    // Settled pixels are left as they were, the others are
                    // the frame's.
                    got = background;
                    DrawFaceListNearestFirst(got.data(), objects.data(), &settled);
                    for (std::int32_t y = 0; y < h; ++y)
                        for (std::int32_t x = 0; x < w; ++x) {
                            const std::size_t i = static_cast<std::size_t>(y) * w + x;
                            wrong += got[i] != ((settled.Drawn[y][x >> 6] >> (x & 63)) & 1 ? background[i] : want[i]);
                        }
                    ASSERT_EQ(wrong, 0u) << "with pixels settled";
                });
            }
        }
        objects[0].AuxPass = 0;
    }
    StartWorkers(1);
}

// The nearest-first fills pass over the rows a nearer face has drawn before
// setting a face up, and leave a face out when every row is drawn: the same
// frame when the nearer face's last row falls above a face, on its first
// row, on the rows around its middle corner (where the walk turns to the
// lower edge), on its last row and below it, for faces inside the view and
// across either side, each kind of fill, on 1 to 3 threads and every path.
// The nearer face is a wall over the view's full width down to row `cover`,
// or over its left part only (rows partly drawn).
TEST(DrawFaceListNearestFirst, PassesOverTheRowsANearerFaceDrew) {
    test::EnsureTables();
    constexpr std::int32_t w = 200, h = 80;
    ViewSize view{w, h};
    TestTexture tube, env;
    for (int t = 0; t < 65536; ++t) {
        tube.Pixels[t] = static_cast<Pixel565>(t * 13 + 5);
        env.Pixels[t] = t % 5 == 0 ? 0 : static_cast<Pixel565>((t * 29) & 0x7BEF);
    }
    for (int i = 0; i < 256; ++i) tube.Ramp()[i] = static_cast<Pixel565>((0x0841 * (i % 15)) & 0x7BEF);
    // Face 0: the wall, its top corner far above and its bottom edge on row
    // `cover`; faces 1-3: corners on rows 10, 30 and 50 (the middle corner
    // on either side), inside the view, across its left side and across its
    // right side.
    Mesh mesh{12, 4};
    const std::int32_t xs[3][3] = {{40, 10, 150}, {-60, 5, 120}, {60, 260, 190}};
    for (int f = 1; f < 4; ++f) {
        const std::int32_t* x = xs[f - 1];
        mesh.Screen[3 * f] = ScreenVertex{x[0], 10, 100};
        mesh.Screen[3 * f + 1] = ScreenVertex{x[1], 30, 100};
        mesh.Screen[3 * f + 2] = ScreenVertex{x[2], 50, 100};
    }
    for (int v = 0; v < 12; ++v) {
        mesh.Map[v] = TexCoord{(v * 97) % 256, (v * 53) % 256};
        mesh.Env[v] = TexCoord{(v * 31) % 256, (v * 71) % 256};
        mesh.Fog[v] = 40 + v * 9;
    }
    for (int f = 0; f < 4; ++f)
        mesh.Faces[f] = Face{static_cast<std::uint16_t>(3 * f), static_cast<std::uint16_t>(3 * f + 1),
                             static_cast<std::uint16_t>(3 * f + 2), 0};
    mesh.Obj.RenderMode = ModeTextured;
    mesh.Obj.Tex = tube.Tex;
    mesh.Obj.EnvTexture = env.Tex;
    struct Fill {
        const char* name;
        bool env, fog;
    };
    std::vector<Pixel565> background(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < background.size(); ++i) background[i] = static_cast<Pixel565>(i * 7919);
    for (const Fill fill : {Fill{"environment and fog", true, true}, Fill{"environment", true, false},
                            Fill{"fog", false, true}, Fill{"texture", false, false}}) {
        SCOPED_TRACE(fill.name);
        MeshObject obj = mesh.Obj;
        obj.EnvMapped = fill.env;
        obj.FogLit = fill.fog;
        for (const std::int32_t wallRight : {5000, 100}) {
            for (const std::int32_t cover : {5, 10, 11, 29, 30, 31, 32, 49, 50, 51, 70}) {
                SCOPED_TRACE("wall to row " + std::to_string(cover) + ", right end " + std::to_string(wallRight));
                mesh.Screen[0] = ScreenVertex{wallRight - 5000, -4000, 100};
                mesh.Screen[1] = ScreenVertex{-5000, cover, 100};
                mesh.Screen[2] = ScreenVertex{wallRight, cover, 100};
                FaceList.Count = 4;
                for (std::int32_t k = 0; k < 4; ++k) {
                    FaceList.Ref[k] = FaceRef{0, static_cast<std::uint16_t>(k)};
                    FaceList.Depth[k] = k;
                }
                std::vector<Pixel565> want = background;
                for (std::int32_t k = 3; k >= 0; --k) DrawFace(want.data(), obj, k);
                for (const std::int32_t threads : {1, 2, 3}) {
                    SCOPED_TRACE("threads " + std::to_string(threads));
                    ASSERT_EQ(StartWorkers(threads), threads);
                    testing::OnEveryPath([&](simd::Path) {
                        std::vector<Pixel565> got = background;
                        DrawFaceListNearestFirst(got.data(), &obj);
                        std::size_t wrong = 0;
                        for (std::size_t i = 0; i < got.size(); ++i) wrong += got[i] != want[i];
                        ASSERT_EQ(wrong, 0u);
                    });
                }
            }
        }
    }
    StartWorkers(1);
}

} // namespace
} // namespace vyr
