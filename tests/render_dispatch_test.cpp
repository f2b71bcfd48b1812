// DrawFace: which filler each render mode picks, the level rules and the
// overlay passes. Each case is checked against the filler called directly.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "fx/pixels.h"
#include "render/fill_basic.h"
#include "render_fixture.h"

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

} // namespace
} // namespace vyr
