// Transform, projection, box test and vertex lighting.
#include <random>

#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "render_fixture.h"
#include "simd_paths.h"

namespace vyr {
namespace {

using test::FrontCamera;
using test::Mesh;
using test::Transform;
using test::ViewSize;

TEST(FixedMatrix, ConversionTruncatesAndApplicationRoundsTowardZero) {
    Matrix4 m;
    m.m[0] = 0.5f;                 // 2048
    m.m[1] = -0.00030517578f;      // -1.25 -> -1
    m.m[3] = -1.0f / 4096.0f * 3;  // -3
    m.m[5] = 1.0f;
    m.m[10] = 1.0f;
    FixedMatrix f;
    ToFixedMatrix(f, m);
    EXPECT_EQ(f.m[0], 2048);
    EXPECT_EQ(f.m[1], -1);
    EXPECT_EQ(f.m[3], -3);
    // Row 0 on (1, 0, 0): (2048 - 3) div 4096 = 0; on (-1, 0, 0): -2051 div 4096 = 0
    // (toward zero, not -1); on (-3, 0, 0): -6147 div 4096 = -1.
    EXPECT_EQ(ApplyFixed(f, Vec3i{1, 0, 0}).x, 0);
    EXPECT_EQ(ApplyFixed(f, Vec3i{-1, 0, 0}).x, 0);
    EXPECT_EQ(ApplyFixed(f, Vec3i{-3, 0, 0}).x, -1);
    EXPECT_EQ(ApplyFixed(f, Vec3i{5, 0, 0}).x, 2);  // (10240 - 3) div 4096
}

TEST(TransformObject, ProjectsTheFrontViewExample) {
    ViewSize view(640, 480);
    Mesh mesh(2, 0);
    mesh.Vertices[0] = Vec3i{100, 0, 0};
    // Exactly on the eye's depth plane: behind, so its screen x, y stay.
    mesh.Vertices[1] = Vec3i{100, -1000, 0};
    mesh.Screen[1] = ScreenVertex{-77, -88, 5};
    Transform(mesh.Obj, FrontCamera());
    EXPECT_TRUE(mesh.Obj.Visible);
    EXPECT_EQ(mesh.CameraVertices[0].x, 100);
    EXPECT_EQ(mesh.CameraVertices[0].y, 0);
    EXPECT_EQ(mesh.CameraVertices[0].z, 1000);
    EXPECT_EQ(mesh.Screen[0].x, 371);
    EXPECT_EQ(mesh.Screen[0].y, 240);
    EXPECT_EQ(mesh.Screen[0].z, 1000);
    EXPECT_EQ(mesh.Screen[1].z, 0);
    EXPECT_EQ(mesh.Screen[1].x, -77);
    EXPECT_EQ(mesh.Screen[1].y, -88);
}

TEST(TransformObject, UsesTheCurrentViewCentre) {
    ViewSize view(640, 360);
    Mesh mesh(1, 0);
    mesh.Vertices[0] = Vec3i{0, 0, -100};  // camera y = 100 at depth 1000
    Transform(mesh.Obj, FrontCamera());
    EXPECT_EQ(mesh.Screen[0].x, 320);
    EXPECT_EQ(mesh.Screen[0].y, 180 + 51);
}

TEST(TransformObject, CameraAlongZProjectsEverythingToTheCentre) {
    ViewSize view(640, 480);
    Camera cam;
    cam.Position = Vec3{0, 0, 1000};
    cam.Target = Vec3{0, 0, 0};
    UpdateCameraMatrix(cam);
    Mesh mesh(3, 0);
    mesh.Vertices[0] = Vec3i{300, -200, 0};
    mesh.Vertices[1] = Vec3i{-50, 10, 500};
    mesh.Vertices[2] = Vec3i{0, 0, -3000};
    Transform(mesh.Obj, cam);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mesh.Screen[i].x, 320) << i;
        EXPECT_EQ(mesh.Screen[i].y, 240) << i;
        EXPECT_GT(mesh.Screen[i].z, 0) << i;
    }
}

TEST(TransformObject, SpriteSizes) {
    ViewSize view(640, 480);
    struct Case {
        std::int32_t mode, shade0, shade1, depth, size;
    };
    // Halo: depth div divisor, capped. Particle: life * factor div depth.
    const Case cases[] = {{1000, 20, 100, 1000, 50},
                          {1000, 20, 100, 3000, 100},
                          {666, 250, 600, 10000, 15}};
    for (const Case& c : cases) {
        Mesh mesh(1, 2, 4);
        mesh.Obj.RenderMode = c.mode;
        mesh.Shade[0] = c.shade0;
        mesh.Shade[1] = c.shade1;  // halo: maximum; particle (n = 1): size factor
        mesh.Vertices[0] = Vec3i{0, c.depth - 1000, 0};
        Transform(mesh.Obj, FrontCamera());
        const std::int32_t h = c.size / 2;
        const std::int32_t x0 = 320 - h, y0 = 240 + h;
        EXPECT_EQ(mesh.Screen[0].x, x0) << c.depth;
        EXPECT_EQ(mesh.Screen[0].y, y0) << c.depth;
        EXPECT_EQ(mesh.Screen[1].x, x0 + c.size) << c.depth;
        EXPECT_EQ(mesh.Screen[1].y, y0);
        EXPECT_EQ(mesh.Screen[2].x, x0);
        EXPECT_EQ(mesh.Screen[2].y, y0 - c.size);
        EXPECT_EQ(mesh.Screen[3].x, x0 + c.size);
        EXPECT_EQ(mesh.Screen[3].y, y0 - c.size);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(mesh.Screen[k].z, c.depth);
    }
}

TEST(TransformObject, SpriteBehindTheEyeMarksItsLastCorner) {
    ViewSize view(640, 480);
    Mesh mesh(1, 2, 4);
    mesh.Obj.RenderMode = 1000;
    mesh.Shade[0] = 20;
    mesh.Shade[1] = 100;
    mesh.Screen[3].z = 1234;
    mesh.Vertices[0] = Vec3i{0, -1500, 0};
    Transform(mesh.Obj, FrontCamera());
    EXPECT_EQ(mesh.Screen[0].z, -500);
    EXPECT_EQ(mesh.Screen[3].z, 0);
}

TEST(TransformObject, BoxTest) {
    ViewSize view(640, 480);
    struct Case {
        const char* what;
        std::int32_t minX, minY, maxX, maxY;
        bool visible;
    };
    // Camera depth = world y + 1000; x < -1000 at depth <= 1600 lies left of the view.
    const Case cases[] = {
        {"all left", -3000, -500, -2000, 500, false},
        {"all behind", -100, -3000, 100, -2000, false},
        {"all beyond the far depth", -100, 40000, 100, 41000, false},
        {"four behind, four left", -3000, -2000, -2000, 500, true},
        {"straddling the view", -100, -500, 100, 500, true},
    };
    for (const Case& c : cases) {
        Mesh mesh(1, 0);
        mesh.Obj.BoxCull = 1;
        mesh.SetBox(c.minX, c.minY, -10, c.maxX, c.maxY, 10);
        mesh.Vertices[0] = Vec3i{0, 0, 0};
        mesh.Screen[0] = ScreenVertex{-9, -9, -9};
        Transform(mesh.Obj, FrontCamera());
        EXPECT_EQ(mesh.Obj.Visible != 0, c.visible) << c.what;
        if (!c.visible) {
            EXPECT_EQ(mesh.Screen[0].x, -9) << c.what << ": vertices untouched";
        }
    }
    // NoFarCull keeps the far box.
    Mesh far(1, 0);
    far.Obj.BoxCull = 1;
    far.Obj.NoFarCull = 1;
    far.SetBox(-100, 40000, -10, 100, 41000, 10);
    Transform(far.Obj, FrontCamera());
    EXPECT_TRUE(far.Obj.Visible);
}

// Lighting: one lit vertex at world origin (camera depth 1000) whose normal
// faces the eye (camera (0, 0, -127)).
struct LitVertex {
    Mesh mesh{1, 0};
    explicit LitVertex(std::int32_t mode = 7) {
        mesh.Obj.Lit = 1;
        mesh.Obj.RenderMode = mode;
        mesh.VertexNormals[0] = Vec3i{0, -127, 0};
    }
};

struct AmbientGuard {
    ~AmbientGuard() {
        AmbientLevel = 128;
        AmbientRed = 128;
        AmbientGreen = 128;
        AmbientBlue = 128;
    }
};

TEST(VertexLighting, SingleChannel) {
    ViewSize view(640, 480);
    AmbientGuard guard;
    struct Case {
        const char* what;
        std::int32_t ambient;
        std::int32_t lightCount;
        Light light;
        std::int32_t shade;
    };
    Light toward;  // 100 units in front of the vertex, toward the eye
    toward.Y = -100;
    toward.Intensity = 80;
    Light behind;  // behind the surface: N.d > 0
    behind.Y = 300;
    Light onVertex;
    const Case cases[] = {
        {"no lights", 128, 0, Light{}, 128},
        {"no lights, ambient clamped", 300, 0, Light{}, 255},
        {"example: 128 + 101", 128, 1, toward, 229},
        {"light behind the surface", 128, 1, behind, 128},
        {"light on the vertex", 0, 1, onVertex, 255},
    };
    for (const Case& c : cases) {
        LitVertex v;
        AmbientLevel = c.ambient;
        Transform(v.mesh.Obj, FrontCamera(), &c.light, c.lightCount);
        EXPECT_EQ(v.mesh.Shade[0], c.shade) << c.what;
        EXPECT_EQ(v.mesh.CameraNormals[0].z, -127) << c.what;
    }
    // The camera-space light position stays readable after the call.
    LitVertex v;
    Transform(v.mesh.Obj, FrontCamera(), &toward, 1);
    EXPECT_EQ(LightCam[0].x, 0);
    EXPECT_EQ(LightCam[0].y, 0);
    EXPECT_EQ(LightCam[0].z, 900);
}

TEST(VertexLighting, ColouredPerChannel) {
    ViewSize view(640, 480);
    AmbientGuard guard;
    AmbientRed = 128;
    AmbientGreen = 10;
    AmbientBlue = 200;
    Light light;
    light.Y = -100;
    light.Red = 40;
    light.Green = 60;
    light.Blue = 80;
    LitVertex v(10);
    Transform(v.mesh.Obj, FrontCamera(), &light, 1);
    // g = -650: red 26000 div 512 = 50, green 39000 div 512 = 76, blue 101.
    EXPECT_EQ(v.mesh.Red[0], 178);
    EXPECT_EQ(v.mesh.Green[0], 86);
    EXPECT_EQ(v.mesh.Blue[0], 255);
}

TEST(VertexLighting, ExtraLightsBeyondElevenAreIgnored) {
    ViewSize view(640, 480);
    AmbientGuard guard;
    AmbientLevel = 0;
    Light lights[12];
    for (Light& l : lights) l.Y = 5000;  // behind the surface: adds nothing
    lights[11] = Light{};                 // on the vertex: would add 255
    LitVertex v;
    Transform(v.mesh.Obj, FrontCamera(), lights, 12);
    EXPECT_EQ(v.mesh.Shade[0], 0);
}

TEST(VertexLighting, FogSphereLengths) {
    ViewSize view(640, 480);
    Mesh mesh(3, 0);
    mesh.Obj.FogLit = 1;
    // Camera depths 5000, 2500 and 800 straight ahead.
    mesh.Vertices[0] = Vec3i{0, 4000, 0};
    mesh.Vertices[1] = Vec3i{0, 1500, 0};
    mesh.Vertices[2] = Vec3i{0, -200, 0};
    FogLight sphere{0, 1000, 0, 1000, 16};  // centred 2000 ahead
    Transform(mesh.Obj, FrontCamera(), nullptr, 0, &sphere, 1);
    EXPECT_EQ(mesh.Fog[0], 125);  // crosses depths 1000..3000
    EXPECT_EQ(mesh.Fog[1], 93);   // inside: (2500 - 1000) div 16
    EXPECT_EQ(mesh.Fog[2], 0);    // in front of the sphere
    // Two spheres add up and the sum is clamped at 255.
    FogLight three[3] = {sphere, sphere, sphere};
    Transform(mesh.Obj, FrontCamera(), nullptr, 0, three, 3);
    EXPECT_EQ(mesh.Fog[0], 255);
    EXPECT_EQ(mesh.Fog[1], 255);
}

TEST(VertexLighting, EnvironmentCoordinatesFromNormals) {
    ViewSize view(640, 480);
    Mesh mesh(2, 0);
    mesh.Obj.EnvMapped = 1;
    mesh.VertexNormals[0] = Vec3i{127, 0, 0};   // camera right
    mesh.VertexNormals[1] = Vec3i{0, 0, 127};   // camera up (y = -127)
    Transform(mesh.Obj, FrontCamera());
    EXPECT_EQ(mesh.Env[0].U, 255);
    EXPECT_EQ(mesh.Env[0].V, 128);
    EXPECT_EQ(mesh.Env[1].U, 128);
    EXPECT_EQ(mesh.Env[1].V, 1);
}

TEST(VertexLighting, BumpAxesInCameraSpaceHaveLength4096) {
    ViewSize view(640, 480);
    Mesh mesh(1, 0);
    mesh.Obj.RenderMode = ModeBump;
    mesh.Obj.BumpAxisU = Vec3i{3, 0, 0};
    mesh.Obj.BumpAxisV = Vec3i{0, 0, 5};
    Transform(mesh.Obj, FrontCamera());
    EXPECT_EQ(mesh.Obj.BumpAxisUCam.x, 4096);
    EXPECT_EQ(mesh.Obj.BumpAxisUCam.y, 0);
    EXPECT_EQ(mesh.Obj.BumpAxisVCam.y, -4096);
    EXPECT_EQ(mesh.Obj.BumpAxisVCam.z, 0);
}

// The vector paths take vertices several at a time (camera-space position
// and fog length); every output must equal the plain path's one-vertex
// results. Runs of every length around the block size, coordinates whose
// products wrap, vertices on and behind the eye, spheres the line of sight
// only touches (D exactly 0) or barely crosses (D of 4), divisors of zero,
// -1, negative and large, and scaled, turned objects.
TEST(VertexLighting, EveryVectorPathTransformsAsThePlainPath) {
    ViewSize view(640, 480);
    AmbientGuard guard;
    AmbientLevel = 40;
    std::mt19937 rng(1405);
    auto pick = [&](std::int32_t lo, std::int32_t hi) {
        return std::uniform_int_distribution<std::int32_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 300; ++round) {
        const std::int32_t count = 1 + round % 21;
        const std::int32_t spread = round % 5 == 4 ? 1 << 28 : round % 5 == 3 ? 200000 : 3000;
        std::vector<Vec3i> vertices(count), normals(count);
        for (std::int32_t i = 0; i < count; ++i) {
            vertices[i] = Vec3i{pick(-spread, spread), pick(-spread, spread), pick(-spread, spread)};
            normals[i] = Vec3i{pick(-127, 127), pick(-127, 127), pick(-127, 127)};
        }
        // On the eye, and straight ahead at camera depth 50 (the tangent case).
        if (count > 2) vertices[1] = Vec3i{0, -1000, 0};
        if (count > 3) vertices[3] = Vec3i{0, -950, 0};
        // Depth 1 and 2 inside a small sphere round the eye: D of only 4 or 16.
        if (count > 5) vertices[5] = Vec3i{0, -999, 0};
        if (count > 9) vertices[9] = Vec3i{0, -998, 0};
        std::vector<FogLight> fog(1 + pick(0, MaxLights));
        // Where the vertices spread far, so do the spheres: their products
        // wrap and the lengths run to millions.
        const std::int32_t reach = spread > 3000 ? spread / 4 : 3000;
        for (FogLight& f : fog)
            f = FogLight{pick(-reach, reach), pick(-reach / 2, reach), pick(-reach, reach), pick(0, reach),
                         round % 2 == 0 ? pick(-3, 40) : pick(-(1 << 20), 1 << 20)};
        // Camera depth 100, 30 above the line of sight: radius 30 touches it.
        fog[0] = FogLight{0, -900, -30, 30 + pick(-1, 1), 1 + pick(0, 2)};
        if (fog.size() > 1) fog[1] = FogLight{0, -1000, 0, pick(1, 2), 1};
        // Weights of either sign and large enough to wrap, lights far off, and
        // in every other unturned object one on vertex 3 (at depth 50).
        Light lights[3];
        lights[0].X = pick(-2000, 2000);
        lights[1].Y = pick(-2000, 2000);
        const bool onVertex = round % 3 == 0 && round % 2 == 1;
        lights[2].X = onVertex ? 0 : pick(-spread, spread);
        lights[2].Y = onVertex ? -950 : pick(-spread, spread);
        lights[2].Z = onVertex ? 0 : pick(-spread, spread);
        // In unturned objects, one light a few units from vertex 0: short
        // distances, large quotients.
        if (round % 3 == 0) {
            lights[1].X = vertices[0].x + pick(-20, 20);
            lights[1].Y = vertices[0].y + pick(-20, 20);
            lights[1].Z = vertices[0].z + pick(-20, 20);
        }
        for (Light& l : lights) {
            l.Red = round % 6 == 5 ? pick(-(1 << 30), 1 << 30) : pick(-300, 300);
            l.Green = pick(-300, 300);
            l.Blue = pick(0, 120);
        }
        const float scale = round % 3 == 0 ? 1.0f : 0.5f + 0.01f * static_cast<float>(pick(0, 300));
        // Every third object stands unturned at the origin, where the fixed
        // cases above are where they say.
        const bool placed = round % 3 == 0;
        const Quat turn = placed ? Quat{}
                                 : Quat{0.1f * static_cast<float>(pick(-10, 10)),
                                        0.1f * static_cast<float>(pick(-10, 10)), 0.3f, 0.9f};
        const float offset = placed ? 0.0f : 10.0f;
        const std::int32_t mode = round % 4 == 1 ? ModeColourLight : ModeEnvTexture;

        auto run = [&](Mesh& mesh) {
            for (std::int32_t i = 0; i < count; ++i) {
                mesh.Vertices[i] = vertices[i];
                mesh.VertexNormals[i] = normals[i];
            }
            mesh.Obj.RenderMode = mode;
            mesh.Obj.Lit = 1;
            mesh.Obj.FogLit = 1;
            mesh.Obj.EnvMapped = 1;
            TransformObject(mesh.Obj, FrontCamera(), lights, fog.data(), 3, static_cast<std::int32_t>(fog.size()),
                            scale, scale, 1.0f, offset, 0.0f, -offset, turn);
        };
        Mesh plain(count, 0);
        testing::OnPlainPath([&] { run(plain); });
        testing::OnEveryPath([&](simd::Path) {
            Mesh mesh(count, 0);
            run(mesh);
            SCOPED_TRACE("round " + std::to_string(round));
            for (std::int32_t i = 0; i < count; ++i) {
                SCOPED_TRACE("vertex " + std::to_string(i));
                ASSERT_EQ(mesh.CameraVertices[i].x, plain.CameraVertices[i].x);
                ASSERT_EQ(mesh.CameraVertices[i].y, plain.CameraVertices[i].y);
                ASSERT_EQ(mesh.CameraVertices[i].z, plain.CameraVertices[i].z);
                ASSERT_EQ(mesh.Screen[i].z, plain.Screen[i].z);
                if (plain.CameraVertices[i].z <= 0) continue;
                ASSERT_EQ(mesh.Screen[i].x, plain.Screen[i].x);
                ASSERT_EQ(mesh.Screen[i].y, plain.Screen[i].y);
                ASSERT_EQ(mesh.Fog[i], plain.Fog[i]);
                ASSERT_EQ(mesh.Env[i].U, plain.Env[i].U);
                ASSERT_EQ(mesh.Env[i].V, plain.Env[i].V);
                ASSERT_EQ(mesh.Shade[i], plain.Shade[i]);
                ASSERT_EQ(mesh.Red[i], plain.Red[i]);
                ASSERT_EQ(mesh.Green[i], plain.Green[i]);
                ASSERT_EQ(mesh.Blue[i], plain.Blue[i]);
                ASSERT_EQ(mesh.CameraNormals[i].x, plain.CameraNormals[i].x);
                ASSERT_EQ(mesh.CameraNormals[i].y, plain.CameraNormals[i].y);
                ASSERT_EQ(mesh.CameraNormals[i].z, plain.CameraNormals[i].z);
            }
        });
    }
}

} // namespace
} // namespace vyr
