// The scenes against their own numbers: ring geometry of the intro, the
// credits' scale schedule, the fades of the twist and fog scenes, the
// kaleidoscope's quarters and closing picture, the mirror pass and the first
// cloth frame. The show's data set is loaded once; each test swaps in the
// small pictures, masks or worlds it needs and puts the originals back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "app/startup.h"
#include "archive/archive.h"
#include "fx/fx.h"
#include "render_fixture.h"
#include "host/frame.h"
#include "scenes/assets.h"
#include "scenes/scene_math.h"
#include "scenes/scenes.h"
#include "timeline/sync.h"
#include "world/procedural.h"
#include "world/tracks.h"

namespace vyr {
namespace {

constexpr std::int32_t W = 640, H = 360;

// Loading runs once for the whole program; every test starts from it.
bool LoadShow() {
    static const bool loaded = [] {
        if (chdir(VYR_BINARY_DIR) != 0 || access("vyr.dat", R_OK) != 0) return false;
        InitModulesHeadless();
        Letterboxed = true;
        if (!OpenArchive("vyr.dat")) return false;
        LoadAssets();
        RegisterScenes();
        ResetTickCounters();
        SetIdleTickCounters();
        return true;
    }();
    return loaded;
}

// A global replaced for the length of a test.
template <typename T>
class Swap {
public:
    Swap(T& target, T value) : target_(target), saved_(target) { target_ = value; }
    ~Swap() { target_ = saved_; }
    Swap(const Swap&) = delete;
    Swap& operator=(const Swap&) = delete;

private:
    T& target_;
    T saved_;
};

// The 16:9 view inside a 640x480 block whose pointer is at its top.
Pixel565* ViewOf(Pixel565* top) { return top + 60 * W; }

struct SolidPicture {
    std::vector<Pixel565> pixels;
    Picture picture;
    SolidPicture(std::int32_t w, std::int32_t h, Pixel565 colour)
        : pixels(static_cast<std::size_t>(w) * h, colour), picture{w, h, pixels.data()} {}
};

// Bars that draw nothing, so that the view holds only the scene's own work.
struct NoBars {
    Swap<Picture> top{TopBar, Picture{}};
    Swap<Picture> bottom{BottomBar, Picture{}};
};

std::int32_t CountDifferences(const Pixel565* a, const Pixel565* b, std::size_t n) {
    std::int32_t d = 0;
    for (std::size_t i = 0; i < n; ++i) d += a[i] != b[i];
    return d;
}

class Scenes : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadShow()) << "the data set is missing from " << VYR_BINARY_DIR;
        ASSERT_EQ(FrameHeight, 480);
    }
};

// --- Intro -----------------------------------------------------------------

struct RingCase {
    std::int32_t t;
    std::uint32_t colour;
    struct { std::int32_t x, y, r; } circles[4];
};

TEST_F(Scenes, IntroFirstRingGroupSitsOnItsOrbit) {
    // T = 0: c = 100, s = 0. T = 100: s = 100, c = 0; the path key at frame
    // 100 is (10, 55, 10): blue 10, green 55, red 10.
    const RingCase cases[] = {
        {0, 0x0000, {{420, 280, 0}, {420, 280, 50}, {220, 80, 50}, {220, 80, 0}}},
        {100, 10u | 55u << 5 | 10u << 11, {{220, 280, 50}, {220, 280, 0}, {420, 80, 0}, {420, 80, 50}}},
    };
    Swap<std::int32_t> height(FrameHeight, H);
    for (const RingCase& k : cases) {
        SCOPED_TRACE(k.t);
        std::vector<Pixel565> drawn(W * H, 0xFFFF), expected(W * H, 0xFFFF);
        {
            Swap<Pixel565*> target(FrameBuffer, drawn.data());
            DrawRingGroup(1, k.t);
        }
        for (const auto& c : k.circles) DrawGlowCircle(expected.data(), c.x, c.y, c.r, k.colour);
        EXPECT_EQ(CountDifferences(drawn.data(), expected.data(), drawn.size()), 0);
    }
    // The T = 0 picture in plain numbers: a radius-0 circle blends black into
    // its centre eight times (white drains to black); a radius-50 ring's
    // top, bottom, left and right points are blended twice.
    std::vector<Pixel565> drawn(W * H, 0xFFFF);
    {
        Swap<Pixel565*> target(FrameBuffer, drawn.data());
        DrawRingGroup(1, 0);
    }
    auto at = [&](std::int32_t x, std::int32_t y) { return drawn[y * W + x]; };
    EXPECT_EQ(at(420, 280), 0x0000);
    EXPECT_EQ(at(220, 80), 0x0000);
    EXPECT_EQ(at(470, 280), 0x39E7);
    EXPECT_EQ(at(420, 230), 0x39E7);
    EXPECT_EQ(at(220, 30), 0x39E7);
    EXPECT_EQ(at(170, 80), 0x39E7);
    EXPECT_EQ(at(320, 180), 0xFFFF);
}

TEST_F(Scenes, RingColourClampsAndRoundsHalvesToEven) {
    KeyTrack path;
    InitKeyTrack(path, 3);
    AddKey(path, 0, 0.5f, 40.0f, 70.0f, -5.0f);   // above 31 / 63, below 0
    AddKey(path, 100, 0.5f, 2.5f, 3.5f, 30.5f);   // halves go to the even neighbour
    AddKey(path, 200, 0.5f, -1.0f, 64.0f, 31.4f);
    ComputeTangents(path);
    Swap<KeyTrack> intro(IntroPath, path);
    const struct { std::int32_t t; std::uint32_t colour; } cases[] = {
        {0, 31u | 63u << 5 | 0u << 11},
        {100, 2u | 4u << 5 | 30u << 11},
        {200, 0u | 63u << 5 | 31u << 11},
    };
    for (const auto& k : cases) EXPECT_EQ(RingColour(k.t), k.colour) << "t = " << k.t;
}

// --- Credits -------------------------------------------------------------------

TEST_F(Scenes, CreditsGrowOneAfterAnotherAndThenDrain) {
    // Large solid pictures so that 1 percent is still a visible 10 x 10 block.
    SolidPicture tamsor(1000, 1000, 0xF800), pixel(1000, 1000, 0x07E0), rivok(1000, 1000, 0x001F),
        code(1000, 1000, 0xFFE0), pellam(1000, 1000, 0x07FF), music(1000, 1000, 0xF81F);
    Swap<Picture> s1(CreditTamsor, tamsor.picture), s2(CreditPixel, pixel.picture), s3(CreditRivok, rivok.picture),
        s4(CreditCode, code.picture), s5(CreditPellam, pellam.picture), s6(CreditMusic, music.picture);
    NoBars bars;

    struct Draw {
        const Picture* picture;
        std::int32_t x, y, scale;
    };
    // A = (rnd(c - s) + 320, rnd(c + s) + 180) with s, c = 50 sin, cos(T pi / 70); B = A - (150, 50).
    const struct {
        std::int32_t t;
        std::vector<Draw> draws; // in drawing order
        bool drains;
    } cases[] = {
        {0, {}, false},                                                   // every scale <= 0
        {3, {{&music.picture, 213, 186, 1}}, false},                      // the first picture, 1 percent
        {303, {{&pellam.picture, 303, 249, 1}, {&music.picture, 153, 199, 101}}, false},
        {1917, {{&tamsor.picture, 349, 116, 139}}, false},                // the last one, largest
        {1920, {}, true},                                                 // only the draining remains
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        // The previous image: white everywhere.
        std::fill(FrameBuffer, FrameBuffer + W * 480, 0xFFFF);
        CreditsWarpTime.store(k.t);
        SceneCreditsWarp();
        // SecondBuffer now holds this frame's drawing before the warp.
        std::vector<Pixel565> expected(W * H, 0xFFFF);
        {
            Swap<std::int32_t> height(FrameHeight, H);
            for (const Draw& d : k.draws)
                DrawSprite(expected.data(), d.x, d.y, d.scale, d.scale, *d.picture, BlitScaledHalfKeyed);
        }
        if (k.drains)
            for (std::int32_t y = 179; y <= 181; ++y)
                for (std::int32_t x = 319; x <= 321; ++x) expected[y * W + x] = 0x7BEF;
        EXPECT_EQ(CountDifferences(ViewOf(SecondBuffer), expected.data(), expected.size()), 0);
    }
    // The 1 percent picture really is a 10 x 10 block around B.
    std::fill(FrameBuffer, FrameBuffer + W * 480, 0x0000);
    CreditsWarpTime.store(3);
    SceneCreditsWarp();
    const Pixel565* view = ViewOf(SecondBuffer);
    std::int32_t x0 = W, x1 = -1, y0 = H, y1 = -1;
    for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 0; x < W; ++x)
            if (view[y * W + x] != 0) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EXPECT_EQ(x0, 208);
    EXPECT_EQ(x1, 217);
    EXPECT_EQ(y0, 181);
    EXPECT_EQ(y1, 190);
    EXPECT_EQ(view[186 * W + 213], HalfBlend(0xF81F, 0));
}

// --- Twist and fog ------------------------------------------------------------

TEST_F(Scenes, TwistStartsWhiteAndShowsItselfFrom256) {
    Swap<World> world(TwistWorld, World{}); // an empty world: the scene alone is black
    NoBars bars;
    enum Look { White, Black, Between };
    const struct { std::int32_t t; Look look; } cases[] = {
        {0, White}, {1, White}, {128, Between}, {200, Between}, {256, Black}, {400, Black}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        TwistTime.store(k.t);
        TwistPrevTime.store(0);
        SceneTwist();
        const Pixel565* view = ViewOf(FrameBuffer);
        const auto white = std::count(view, view + W * H, Pixel565(0xFFFF));
        const auto black = std::count(view, view + W * H, Pixel565(0x0000));
        switch (k.look) {
        case White: EXPECT_EQ(white, W * H); break;
        case Black: EXPECT_EQ(black, W * H); break;
        case Between: {
            // Neither end, and exactly the mix at level 256 - T.
            EXPECT_EQ(white + black, 0);
            std::vector<Pixel565> expected(W * H, 0x0000);
            CrossFade(expected.data(), expected.data(), WhiteBuffer, 256 - k.t, kViewBytes);
            EXPECT_EQ(CountDifferences(view, expected.data(), expected.size()), 0);
            break;
        }
        }
    }
}

TEST_F(Scenes, FogZoomBreathesAndTheViewIsRevealedAlongTheMask) {
    Camera camera;
    camera.Target = Vec3{0, 100, 0};
    World fog;
    fog.Cameras = &camera;
    fog.CameraCount = 1;
    Swap<World> world(FogWorld, fog);
    std::vector<std::uint8_t> mask(W * H);
    for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 0; x < W; ++x) mask[y * W + x] = static_cast<std::uint8_t>(x * 255 / (W - 1));
    Swap<std::uint8_t*> wipe(WipeMask2, mask.data());
    NoBars bars;

    // Zoom 1 + 0.3 sin(T pi / 60): a negative entry is not checked.
    const struct { std::int32_t t; float zoom; } cases[] = {{0, 1.0f}, {30, 1.3f}, {64, -1}, {90, 0.7f}, {128, -1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.t);
        std::fill(FrameBuffer, FrameBuffer + W * 480, 0x0000); // the view is not cleared by the scene
        FogTubeTime.store(k.t);
        SceneFogTube();
        if (k.zoom > 0) {
            EXPECT_NEAR(camera.Zoom, k.zoom, 1e-6f);
        }
        // White exactly where the mask value is at most 255 - 2T.
        const Pixel565* view = ViewOf(FrameBuffer);
        std::int32_t wrong = 0;
        for (std::int32_t i = 0; i < W * H; ++i)
            wrong += view[i] != (mask[i] <= 255 - 2 * k.t ? 0xFFFF : 0x0000);
        EXPECT_EQ(wrong, 0);
    }
}

// --- Kaleidoscope ---------------------------------------------------------------

TEST_F(Scenes, KaleidoscopeAddsTheQuarterFourTimesMirroredAndFlipped) {
    std::vector<Pixel565> black(W * H, 0x0000);
    std::vector<std::uint8_t> mask(W * H, 255); // nothing blacked out before the fade
    Swap<Pixel565*> background(GaneshaPixels, black.data());
    Swap<std::uint8_t*> wipe(WipeMask2, mask.data());
    NoBars bars;
    MusicFadeLevel.store(255);
    KaleidoscopeTime.store(600); // long past the fade-in
    KaleidoscopePrevTime.store(0);
    SceneKaleidoscope();

    const Pixel565* q = QuarterA.Pixels;
    ASSERT_GT(std::count_if(q, q + 320 * 180, [](Pixel565 p) { return p != 0; }), 1000)
        << "the world drew nothing into the quarter";
    // Quarter pixel (r, c) of each copy, and where its top-left corner lands.
    struct Copy {
        std::int32_t left, top;
        bool mirrored, flipped;
    } copies[] = {{0, 1, false, false}, {320, 1, true, false}, {0, 179, false, true}, {320, 179, true, true}};
    std::vector<Pixel565> expected(W * H, 0x0000);
    for (const Copy& k : copies)
        for (std::int32_t r = 0; r < 180; ++r)
            for (std::int32_t c = 0; c < 320; ++c) {
                const Pixel565 p = q[(k.flipped ? 179 - r : r) * 320 + (k.mirrored ? 319 - c : c)];
                Pixel565& d = expected[(k.top + r) * W + k.left + c];
                if (p != 0) d = AddBlend(p, d);
            }
    EXPECT_EQ(CountDifferences(ViewOf(FrameBuffer), expected.data(), expected.size()), 0);
}

TEST_F(Scenes, KaleidoscopeClosingPictureFollowsTheMusicFade) {
    std::vector<Pixel565> grey(W * H, 0x4208);
    std::vector<std::uint8_t> mask(W * H);
    for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t x = 0; x < W; ++x) mask[y * W + x] = static_cast<std::uint8_t>(x * 255 / (W - 1));
    // A pattern, so that a different scale shows even where the picture is clipped.
    SolidPicture vant(W, H, 0);
    for (std::int32_t i = 0; i < W * H; ++i) vant.pixels[i] = static_cast<Pixel565>(((i * 37) & 0x7BEF) | 0x0821);
    Swap<Pixel565*> background(GaneshaPixels, grey.data());
    Swap<std::uint8_t*> wipe(WipeMask2, mask.data());
    Swap<Picture> closing(VantPicture, vant.picture);
    Swap<World> world(KalWorld, World{}); // no quarter content: only background, fill and picture
    NoBars bars;

    // s = (255 - level) div 2, at most 100.
    const struct { std::int32_t level, scale; } cases[] = {
        {255, 0},  // full music: not drawn
        {155, 50},
        {57, 99},
        {55, 100}, // full size
        {0, 100},  // and no larger
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.level);
        MusicFadeLevel.store(k.level);
        KaleidoscopeTime.store(100);
        KaleidoscopePrevTime.store(0);
        SceneKaleidoscope();
        // Black where the mask value is at most 255 - level, then the picture added.
        std::vector<Pixel565> expected(W * H);
        for (std::int32_t i = 0; i < W * H; ++i) expected[i] = mask[i] <= 255 - k.level ? 0x0000 : 0x4208;
        {
            Swap<std::int32_t> height(FrameHeight, H);
            DrawSprite(expected.data(), 320, 180, k.scale, k.scale, vant.picture, BlitScaledAddKeyed);
        }
        EXPECT_EQ(CountDifferences(ViewOf(FrameBuffer), expected.data(), expected.size()), 0);
    }
    MusicFadeLevel.store(255);
}

// --- Bump objects ----------------------------------------------------------------

TEST_F(Scenes, BumpShiftFollowsTheDirectionFromFaceCentreToLight) {
    // One bump face in front of the camera, its centre (100, 0, -100) an exact
    // integer point with every camera-space component non-zero, and the halo
    // object last as the scene expects.
    test::Mesh face(3, 1), halo(1, 0);
    face.Vertices[0] = {-200, 0, -300};
    face.Vertices[1] = {400, 0, -300};
    face.Vertices[2] = {100, 0, 300};
    face.Faces[0] = Face{0, 1, 2, 7};
    ComputeNormals(face.Obj);
    face.Obj.RenderMode = 12;
    face.Obj.Lit = 1;
    face.Obj.DoubleSided = 1;
    face.Obj.BoxCull = 0;
    face.Obj.Tex = TexBump2;
    face.Obj.EnvTexture = TexBump;
    face.Obj.BumpAxisU = Vec3i{4096, 0, 0};
    face.Obj.BumpAxisV = Vec3i{0, 4096, 0};
    halo.Obj.BoxCull = 0;
    MeshObject objects[2] = {face.Obj, halo.Obj};
    Camera camera = test::FrontCamera();
    Light light;
    World bump;
    bump.Objects = objects;
    bump.ObjectCount = bump.Capacity = 2;
    bump.Cameras = &camera;
    bump.CameraCount = 1;
    bump.Lights = &light;
    bump.LightCount = 1;
    Swap<World> world(BumpWorld, bump);

    // Bump axes U = world x and V = world y; the camera sees world x as its
    // x and world y as depth. Shift = (axis . normalised L) div 1024.
    const struct { Vec3i light; std::int32_t u, v; } cases[] = {
        {{100, 0, -100}, 0, 0},          // on the face centre: L = 0, no shift
        {{2100, 0, -100}, 16384, 0},     // straight along U
        {{100, -2000, -100}, 0, -16384}, // towards the camera: against V
        {{100, 0, 3000}, 0, 0},          // across both axes
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.light.x << ", " << k.light.y << ", " << k.light.z);
        light.X = k.light.x, light.Y = k.light.y, light.Z = k.light.z;
        objects[0].BumpShiftU = objects[0].BumpShiftV = 99;
        BumpObjectsTime.store(100);
        SceneBumpObjects();
        ASSERT_EQ(objects[0].Visible, 1);
        EXPECT_EQ(objects[0].BumpShiftU, k.u);
        EXPECT_EQ(objects[0].BumpShiftV, k.v);
    }
}

// --- Mirror room and cloth ------------------------------------------------------

TEST_F(Scenes, MirrorTextureIsLeftAloneWhileTheMirrorIsOutOfView) {
    ASSERT_GE(MirrorObjectIndex, 0);
    MeshObject& mirror = LightWorld.Objects[MirrorObjectIndex];
    Pixel565* texture = MirrorTexture.Pixels;
    const Pixel565 mark = 0x1234;
    auto untouched = [&] { return std::count(texture, texture + 256 * 256, mark) == 256 * 256; };

    // Somewhere in the scene the mirror is in view and the pass redraws it.
    std::int32_t seen = -1;
    for (std::int32_t t = 0; t <= 3000 && seen < 0; t += 150) {
        std::fill(texture, texture + 256 * 256, mark);
        MirrorRoomTime.store(t);
        SceneMirrorRoom();
        if (!untouched()) seen = t;
    }
    ASSERT_GE(seen, 0) << "the mirror never came into view";

    // The same frame with the mirror put far behind the camera.
    const Camera& camera = LightWorld.Cameras[0];
    Vec3 eye = camera.Position, target = camera.Target;
    SampleKeyTrack(camera.PositionTrack, seen, eye.x, eye.y, eye.z);
    SampleKeyTrack(camera.TargetTrack, seen, target.x, target.y, target.z);
    Vec3 back{eye.x - target.x, eye.y - target.y, eye.z - target.z};
    const float len = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
    ASSERT_GT(len, 0.0f);
    KeyTrack behind;
    InitKeyTrack(behind, 2);
    for (std::int32_t frame : {0, 100000})
        AddKey(behind, frame, 0.5f, eye.x + back.x / len * 30000, eye.y + back.y / len * 30000,
               eye.z + back.z / len * 30000);
    {
        Swap<KeyTrack> away(mirror.PositionTrack, behind);
        std::fill(texture, texture + 256 * 256, mark);
        MirrorRoomTime.store(seen);
        SceneMirrorRoom();
        EXPECT_EQ(mirror.Visible, 0);
        EXPECT_TRUE(untouched());
        EXPECT_EQ(FrameWidth, 640);
        EXPECT_EQ(FrameHeight, 480);
    }
}

TEST_F(Scenes, ClothRestsOnTheFirstFrameAndStepsWithNewTicks) {
    ASSERT_GT(FlexBodyCount, 0);
    const ClothBody& body = FlexBodies[0];
    const MeshObject& cloth = FlexWorld.Objects[body.OwnObject];
    auto snapshot = [&] {
        std::vector<float> s;
        for (std::int32_t i = 0; i < body.NodeCount; ++i)
            s.insert(s.end(), {body.Nodes[i].Position.x, body.Nodes[i].Position.y, body.Nodes[i].Position.z});
        for (std::int32_t i = 0; i < cloth.VertexCount; ++i)
            s.insert(s.end(), {float(cloth.Vertices[i].x), float(cloth.Vertices[i].y), float(cloth.Vertices[i].z)});
        return s;
    };
    const auto rest = snapshot();
    FlexTime.store(0);
    FlexPrevTime.store(0);
    SceneFlex();
    EXPECT_EQ(snapshot(), rest) << "the first frame moved the cloth";
    EXPECT_EQ(FlexPrevTime.load(), 0);

    FlexTime.store(3);
    SceneFlex();
    EXPECT_EQ(FlexPrevTime.load(), 3);
    const auto stepped = snapshot();
    EXPECT_NE(stepped, rest) << "three new ticks did not move the cloth";

    SceneFlex(); // no new ticks: nothing advances
    EXPECT_EQ(snapshot(), stepped);
}

} // namespace
} // namespace vyr
