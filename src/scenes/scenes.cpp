/*
 * Scene functions, each of which draws one frame from its own tick counter and ends by drawing the
 * bars and presenting. The warp scenes draw through WarpFrame into the fed-back image. The others
 * enter the letterbox view, animate and draw one world, then lay pictures, masks, fades and white
 * over it, each keyed by its own counter. FrameWidth and FrameHeight are shared globals. The
 * mirror room, the shadow scene and the kaleidoscope switch them to the size of an offscreen
 * target, and must set them back to 640x360 before they draw the main view. SceneFeedsBack and
 * StepSceneParticles let a caller sort scenes and advance their particles without drawing.
 * RegisterScenes fills the Scenes table.
 */
#include "scenes/scenes.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/fmath.h"
#include "core/workers.h"
#include "fx/fx.h"
#include "host/display.h"
#include "host/frame.h"
#include "render/render.h"
#include "scenes/assets.h"
#include "scenes/scene_math.h"
#include "timeline/sync.h"
#include "world/cloth.h"
#include "world/tracks.h"
#include "world/vecmath.h"

namespace vyr {

namespace {

void EndFrame() {
    // The bars go last, so they cover whatever the scene drew at the top and bottom.
    DrawBars();
    PresentFrame();
}

// The picture warp scenes: draw into the previous image, stream it outward.
template <typename Draw>
void WarpFrame(Draw draw) {
    // The drawing must fall between these two calls. Before EnterWarpView it would land in the
    // wrong rows, and after WarpFeedback it would miss the warp.
    EnterWarpView();
    draw();
    WarpFeedback();
    EndFrame();
}

// Rewrites a pulsing object's vertices from its rest shape: each vertex is
// pushed outward by 1 + amount*(3 - three lobed cosines), lobes turning with ph.
void Pulse(MeshObject& o, const RestShape& rest, float lobes, float amount, float ph) {
    float* cosine = rest.Cosines;
    // Each distinct angle gets one cosine. Each cosine lies in [-1, 1], so the scale f runs from 1
    // to 1 + 6*amount: with 0.05 that is 1 to 1.3. Vertices are always rebuilt from the rest
    // shape, so rounding never piles up across frames.
    for (std::int32_t k = 0; k < rest.AngleCount; ++k) cosine[k] = CosF(lobes * rest.Angles[k] + ph);
    const std::int32_t n = std::min(o.VertexCount, rest.Count);
    for (std::int32_t i = 0; i < n; ++i) {
        const RestPoint& r = rest.Points[i];
        const float x = r.At.x, y = r.At.y, z = r.At.z;
        const float f = 1.0f + amount * (3.0f - cosine[r.XY] - cosine[r.XZ] - cosine[r.YZ]);
        o.Vertices[i].x = static_cast<std::int32_t>(x * f);
        o.Vertices[i].y = static_cast<std::int32_t>(y * f);
        o.Vertices[i].z = static_cast<std::int32_t>(z * f);
    }
}

// The view's pixels whose mask byte is at most level turn white: the copy
// from WhiteBuffer, every pixel of which is white, without reading it.
void RevealFromWhite(const std::uint8_t* mask, std::int32_t level) {
    MaskFill(FrameBuffer, mask, 0xFFFF, level, kViewBytes);
}

// The result is computed in double and stored as float, so a period of 60 gives a sine that
// repeats every 120 ticks.
float TickAngle(std::int32_t t, float period) {
    return static_cast<float>(static_cast<double>(t) * std::numbers::pi / static_cast<double>(period));
}

} // namespace

void SceneUfoIntro() {
    const std::int32_t t = Now(UfoIntroTime);
    // WarpFrame is not used here because the world has to be drawn after WarpFeedback, onto the
    // swapped-in buffer, rather than before the warp.
    EnterWarpView();
    if (UfoIntroTrailOn.load(std::memory_order_relaxed)) {
        for (std::int32_t g = 1; g <= 5; ++g) DrawRingGroup(g, t);
    } else {
        DarkenCentre();
    }
    WarpFeedback();
    AnimateWorld(UfoWorld, t, nullptr, nullptr, true);
    DrawWorldFaces(UfoWorld, FrameBuffer);
    EndFrame();
}

void SceneCreditsWarp() {
    const std::int32_t t = Now(CreditsWarpTime);
    WarpFrame([t] {
        const SinCos sc = Orbit(50.0f, t, 70.0f);
        const std::int32_t ax = Rnd(sc.c - sc.s) + 320, ay = Rnd(sc.c + sc.s) + 180;
        // The second anchor trails the first by (-150, -50), and the credits alternate between the
        // two anchors.
        const std::int32_t bx = ax - 150, by = ay - 50;
        // g steps once every 3 ticks. Each credit is drawn at size g minus an offset that differs
        // by 100 from one credit to the next, and it stops being drawn once that size would pass
        // 139. From g = 640 (t = 1920) only the centre is darkened.
        const std::int32_t g = t / 3;
        if (g < 640) DrawSprite(FrameBuffer, ax, ay, g - 500, g - 500, CreditTamsor, 13);
        else DarkenCentre();
        if (g < 540) DrawSprite(FrameBuffer, bx, by, g - 400, g - 400, CreditPixel, 13);
        if (g < 440) DrawSprite(FrameBuffer, ax, ay, g - 300, g - 300, CreditRivok, 13);
        if (g < 340) DrawSprite(FrameBuffer, bx, by, g - 200, g - 200, CreditCode, 13);
        if (g < 240) DrawSprite(FrameBuffer, ax, ay, g - 100, g - 100, CreditPellam, 13);
        if (g < 140) DrawSprite(FrameBuffer, bx, by, g, g, CreditMusic, 13);
    });
}

void SceneTitleWarp() {
    const std::int32_t t = Now(TitleWarpTime);
    WarpFrame([t] {
        const SinCos sc = Orbit(50.0f, t, 70.0f);
        const std::int32_t g = t / 3;
        // The title grows to size 119 and stops being drawn at t = 360.
        if (g < 120)
            DrawSprite(FrameBuffer, Rnd(sc.s - sc.c) + 320, Rnd(-sc.c - sc.s) + 180, g, g, Title2Picture, 13);
        else
            DarkenCentre();
    });
}

void SceneMandalaWarp() {
    const std::int32_t t = Now(MandalaWarpTime);
    WarpFrame([t] {
        const SinCos sc = Orbit(50.0f, t, 70.0f);
        const std::int32_t g = t / 3;
        // The mandala grows from size 10 to 109, moving only horizontally.
        if (g < 100)
            DrawSprite(FrameBuffer, Rnd(sc.c - sc.s) + 320, 180, g + 10, g + 10, MandalaPicture, 13);
        else
            DarkenCentre();
    });
}

void ScenePortraitWarp() {
    const std::int32_t t = Now(PortraitWarpTime);
    WarpFrame([t] {
        // Drawing stops once t reaches 390, and from then on only the centre is darkened.
        if (t / 3 >= 130) {
            DarkenCentre();
            return;
        }
        for (std::int32_t g = 2; g <= 5; ++g) DrawRingGroup(g, t);
        const SinCos a = Orbit(60.0f, t, 80.0f);
        DrawSprite(FrameBuffer, Rnd(a.c - a.s) + 320, Rnd(a.c + a.s) + 180, t / 3, t / 3, SennoraPicture, 13);
        const SinCos b = Orbit(180.0f, t, 200.0f);
        const std::int32_t rs = std::abs(Rnd(b.s)), rc = std::abs(Rnd(b.c));
        // The two small portraits sit at opposite points about the centre, and their width and
        // height swap with each other.
        DrawSprite(FrameBuffer, Rnd(b.c - b.s) + 320, Rnd(b.c + b.s) + 180, rs / 3, rc / 3, SennoraPicture, 12);
        DrawSprite(FrameBuffer, Rnd(b.s - b.c) + 320, Rnd(-b.c - b.s) + 180, rc / 3, rs / 3, SennoraPicture, 12);
    });
}

void SceneWarpOut() {
    // Draws nothing, so each frame only warps what is already there further.
    WarpFrame([] {});
}

void SceneHangar() {
    const std::int32_t t = Now(HangarTime);
    EnterLetterboxView();
    ClearPixels(FrameBuffer, kViewBytes);
    AnimateWorld(HangarWorld, t, &HangarPrevTime, HangarEmitters, true);
    DrawWorldFaces(HangarWorld, FrameBuffer);
    // The blends come in this order: logo wipe, title wipe, fade-in from the previous frame, fade
    // to white. Each one works on the result of the one before it.
    MaskBlend(FrameBuffer, GroupLogoPixels, WipeMask, Now(HangarWipeOut), kViewBytes);
    MaskBlend(FrameBuffer, TitlePixels, WipeMask2, 2 * Now(HangarWipeIn), kViewBytes);
    FadeInFromPrevious(2, t);
    CrossFade(FrameBuffer, WhiteBuffer, FrameBuffer, Now(HangarFadeOut), kViewBytes);
    EndFrame();
}

void ScenePsycho() {
    const std::int32_t t = Now(PsychoTime);
    EnterLetterboxView();
    // The picture is copied in as the background, rather than the view being cleared.
    CopyPixels(KolbarPixels, FrameBuffer, kViewBytes);
    AnimateWorld(PsychoWorld, t, &PsychoPrevTime, PsychoEmitters, true);
    DrawWorldFaces(PsychoWorld, FrameBuffer);
    MaskBlend(FrameBuffer, WhiteBuffer, WipeMask, 4 * Now(PsychoWipe), kViewBytes);
    FadeInFromPrevious(4, t);
    EndFrame();
}

void SceneTwist() {
    const std::int32_t t = Now(TwistTime);
    EnterLetterboxView();
    ClearPixels(FrameBuffer, kViewBytes);
    AnimateWorld(TwistWorld, t, &TwistPrevTime, TwistEmitters, true);
    DrawWorldFaces(TwistWorld, FrameBuffer);
    // The weight is 256 at t = 0 and falls to 0 at t = 256. Here WhiteBuffer is the third operand,
    // unlike in the other fades.
    CrossFade(FrameBuffer, FrameBuffer, WhiteBuffer, 256 - t, kViewBytes);
    EndFrame();
}

void SceneGreetings() {
    const std::int32_t t = Now(GreetingsTime);
    EnterLetterboxView();
    ClearPixels(FrameBuffer, kViewBytes);
    // The halo points sit on the letters' vertices, copied at load: no halo step.
    AnimateWorld(GreetzWorld, t, &GreetingsPrevTime, GreetzEmitters, false);
    DrawWorldFaces(GreetzWorld, FrameBuffer);
    FadeInFromPrevious(2, t);
    CrossFade(FrameBuffer, WhiteBuffer, FrameBuffer, Now(GreetingsFade), kViewBytes);
    EndFrame();
}

namespace {

// The mirror room's lights take their position and their colour from their
// tracks at scene time t.
void SampleMirrorLights(World& w, std::int32_t t) {
    for (std::int32_t i = 0; i < w.LightCount; ++i) {
        Light& l = w.Lights[i];
        SampleIntegers(l.PositionTrack, t, l.X, l.Y, l.Z);
        SampleIntegers(l.PathTrack, t, l.Red, l.Green, l.Blue);
    }
}

void StepParticlesOnly(World& w, std::int32_t t, std::atomic<std::int32_t>& prevTime, ParticleEmitter* emitters,
                       bool haloPoints) {
    // Runs the particle half of a scene without cameras, transforms or drawing. The lights are
    // sampled first so the emitter centres follow them.
    AnimateLights(w, t);
    AnimateParticles(w, emitters);
    if (haloPoints) MoveHaloPoints(w, true);
    StepWorldParticles(w, t, prevTime, emitters);
}

} // namespace

bool SceneFeedsBack(void (*scene)()) {
    // Lists the six scenes that go through WarpFeedback: the UFO intro calls it directly and the
    // other five through WarpFrame.
    return scene == SceneUfoIntro || scene == SceneCreditsWarp || scene == SceneTitleWarp ||
           scene == SceneMandalaWarp || scene == ScenePortraitWarp || scene == SceneWarpOut;
}

void StepSceneParticles(void (*scene)()) {
    // For each scene whose frame steps particles, this repeats that scene's particle steps with
    // the same world, counter, emitters and halo flag. Any other scene is a no-op.
    if (scene == SceneHangar) {
        StepParticlesOnly(HangarWorld, Now(HangarTime), HangarPrevTime, HangarEmitters, true);
    } else if (scene == ScenePsycho) {
        StepParticlesOnly(PsychoWorld, Now(PsychoTime), PsychoPrevTime, PsychoEmitters, true);
    } else if (scene == SceneTwist) {
        StepParticlesOnly(TwistWorld, Now(TwistTime), TwistPrevTime, TwistEmitters, true);
    } else if (scene == SceneGreetings) {
        StepParticlesOnly(GreetzWorld, Now(GreetingsTime), GreetingsPrevTime, GreetzEmitters, false);
    } else if (scene == SceneKaleidoscope) {
        StepParticlesOnly(KalWorld, Now(KaleidoscopeTime), KaleidoscopePrevTime, KalEmitters, true);
    } else if (scene == SceneMirrorRoom) {
        // The mirror room samples its lights itself (colours too).
        World& w = LightWorld;
        const std::int32_t t = Now(MirrorRoomTime);
        SampleMirrorLights(w, t);
        AnimateParticles(w, LightEmitters);
        MoveHaloPoints(w, true);
        StepWorldParticles(w, t, MirrorRoomPrevTime, LightEmitters);
    }
}

void SceneFogTube() {
    const std::int32_t t = Now(FogTubeTime);
    World& w = FogWorld;
    EnterLetterboxView();
    AnimateLights(w, t);
    // Zoom swings between 0.7 and 1.3, with a full cycle every 120 ticks.
    if (w.CameraCount > 0) w.Cameras[0].Zoom = 1.0f + 0.3f * SinF(TickAngle(t, 60.0f));
    AnimateCameras(w, t);
    TransformWorldObjects(w, t, FogLights, FogLightCount);
    // The tube's faces overwrite what lies behind them, and where it bends
    // back on itself up to a third of the pixels drawn farthest first are
    // drawn over again: nearest first, each face draws only what no nearer
    // one covers.
    if (w.CameraCount > 0) {
        CollectVisibleFaces(w.Objects, w.ObjectCount);
        DrawFaceListNearestFirst(FrameBuffer, w.Objects);
    }
    // The level starts at 255 and falls by 2 per tick, reaching 0 at t = 128.
    RevealFromWhite(WipeMask2, 255 - 2 * t);
    EndFrame();
}

namespace {
// The bump scene's texture shifts of each visible face, by face-list place.
struct BumpShifts {
    std::int32_t U, V;
};
// One entry per face-list place, so FaceList.Count must not exceed MaxVisibleFaces.
BumpShifts BumpFaceShifts[MaxVisibleFaces];
} // namespace

void SceneBumpObjects() {
    const std::int32_t t = Now(BumpObjectsTime);
    World& w = BumpWorld;
    EnterLetterboxView();
    AnimateLights(w, t);
    // False puts the halo at the last object.
    MoveHaloPoints(w, false);
    AnimateCameras(w, t);
    TransformWorldObjects(w, t, nullptr, 0);
    if (w.CameraCount > 0) {
        CollectVisibleFaces(w.Objects, w.ObjectCount);
        // Each face is shaded for its own direction to the light. The shifts
        // are worked out here in drawing order (the object is left holding
        // the last face's, as drawing one face at a time leaves it) and handed
        // to the drawing threads, which share the objects read-only.
        for (std::int32_t k = FaceList.Count - 1; k >= 0; --k) {
            MeshObject& o = w.Objects[FaceList.Ref[k].ObjectIndex];
            if (o.RenderMode == 12) {
                const Face& face = o.Faces[FaceList.Ref[k].FaceIndex];
                const Vec3i& a = o.CameraVertices[face.A];
                const Vec3i& b = o.CameraVertices[face.B];
                const Vec3i& c = o.CameraVertices[face.C];
                Vec3i l;
                // Points from the face's centroid to the first light in camera space. The
                // normalized result is dotted with the object's two bump axes, and each dot
                // product is divided by 1024.
                SetVec3i(l, LightCam[0].x - (a.x + b.x + c.x) / 3, LightCam[0].y - (a.y + b.y + c.y) / 3,
                         LightCam[0].z - (a.z + b.z + c.z) / 3);
                NormalizeFixed(l);
                o.BumpShiftU = (o.BumpAxisUCam.x * l.x + o.BumpAxisUCam.y * l.y + o.BumpAxisUCam.z * l.z) / 1024;
                o.BumpShiftV = (o.BumpAxisVCam.x * l.x + o.BumpAxisVCam.y * l.y + o.BumpAxisVCam.z * l.z) / 1024;
            }
            // Faces of objects not in mode 12 take the object's current shifts, which are whatever
            // the last mode-12 face or earlier frames left there.
            BumpFaceShifts[k] = {o.BumpShiftU, o.BumpShiftV};
        }
        ForEachWorker([&](std::int32_t, std::int32_t) {
            for (std::int32_t k = FaceList.Count - 1; k >= 0; --k) {
                const MeshObject& o = w.Objects[FaceList.Ref[k].ObjectIndex];
                DrawFaceAs(FrameBuffer, o, FaceList.Ref[k].FaceIndex, o.RenderMode, BumpFaceShifts[k].U,
                           BumpFaceShifts[k].V);
            }
        });
    }
    FadeInFromPrevious(4, t);
    EndFrame();
}

namespace {

// The room's walls, floor, mirror and sky overwrite what lies behind them,
// and nearer walls hide much of what lies behind: nearest first, each face
// draws only what no nearer one covers. The light's particles and halos add
// to what lies under them and are drawn after (the frame is the same as
// DrawWorldFaces draws).
// With settled: the pixels it marks are left as they are.
void DrawRoomFaces(World& w, Pixel565* target, const CoverMap* settled = nullptr) {
    if (w.CameraCount == 0) return;
    CollectVisibleFaces(w.Objects, w.ObjectCount);
    DrawFaceListNearestFirst(target, w.Objects, settled);
}

// The main view's zoom at scene time t.
float MirrorRoomZoom(std::int32_t t) { return 1.0f + 0.4f * SinF(TickAngle(t, 200.0f)); }

} // namespace

void SceneMirrorRoom() {
    const std::int32_t t = Now(MirrorRoomTime);
    World& w = LightWorld;
    EnterLetterboxView();
    SampleMirrorLights(w, t);
    AnimateCameras(w, t);
    AnimateParticles(w, LightEmitters);
    MoveHaloPoints(w, true);
    StepWorldParticles(w, t, MirrorRoomPrevTime, LightEmitters);

    // The mirror is posed once and transformed with the main camera to find out whether it is
    // visible before the room is drawn into its texture.
    if (w.CameraCount > 0 && MirrorObjectIndex >= 0) {
        MeshObject& mirror = w.Objects[MirrorObjectIndex];
        const ObjectPose mirrorPose = SampleObjectPose(mirror, t);
        TransformPosed(mirror, w, mirrorPose, nullptr, 0);
        if (mirror.Visible && mirror.FaceCount > 0) {
            // Render the room from the mirror into its own texture.
            ClearPixels(MirrorTexture.Pixels, 131072);
            FrameWidth = 256;
            FrameHeight = 256;
            Camera& cam = w.Cameras[0];
            cam.Roll = 0;
            cam.Zoom = 1;
            // The eye is the camera's tracked position at t, seeded with its current position.
            // Camera 0 is then moved onto the mirror's centre and serves as the mirror's camera.
            Vec3 eye = cam.Position;
            SampleKeyTrack(cam.PositionTrack, t, eye.x, eye.y, eye.z);
            Vec3 m{mirrorPose.px, mirrorPose.py, mirrorPose.pz};
            cam.Position = m;
            Vec3 d{m.x - eye.x, m.y - eye.y, m.z - eye.z};
            Normalize(d);
            Vec3 n{static_cast<float>(mirror.FaceNormals[0].x), static_cast<float>(mirror.FaceNormals[0].y),
                   static_cast<float>(mirror.FaceNormals[0].z)};
            Normalize(n);
            float dd = Dot(n, d);
            // The normal is flipped so that it faces against the view direction d, which leaves dd
            // at or below zero.
            if (dd > 0) {
                ScaleVec3(n, -1.0f);
                dd = Dot(n, d);
            }
            // Scaling d by 1/dd makes its component along n equal to 1. When dd is 0, because the
            // eye lies in the mirror's plane, k is 0 and the target falls back to 2n from the
            // centre.
            const float k = dd != 0 ? 1.0f / dd : 0.0f;
            cam.Target.x = cam.Position.x + k * d.x + 2.0f * n.x;
            cam.Target.y = cam.Position.y + k * d.y + 2.0f * n.y;
            cam.Target.z = cam.Position.z + k * d.z + 2.0f * n.z;
            UpdateCameraMatrix(cam);
            // The main view reads only part of the mirror's texture: its
            // camera is this one moved on as the main view moves it below,
            // and the mirror there is posed as here. The texels it leaves
            // unread are not drawn.
            static CoverMap unread;
            // unread is static, so it keeps its storage from frame to frame. MarkTexelsUnread
            // fills it again each time a mirror frame is drawn.
            const Camera mirrorCamera = cam;
            FrameWidth = 640;
            FrameHeight = 360;
            cam.Zoom = MirrorRoomZoom(t);
            AnimateCamera(cam, t);
            TransformPosed(mirror, w, mirrorPose, nullptr, 0);
            MarkTexelsUnread(unread, mirror);
            // Camera 0 goes back to being the mirror camera, and the frame size goes back to 256,
            // for drawing into the texture.
            cam = mirrorCamera;
            FrameWidth = 256;
            FrameHeight = 256;
            TransformWorldObjects(w, t, nullptr, 0);
            // The mirror is hidden so that it does not draw into its own texture.
            mirror.Visible = 0;
            DrawRoomFaces(w, MirrorTexture.Pixels, &unread);
        }
    }
    FrameWidth = 640;
    FrameHeight = 360;
    // The mirror pass changed camera 0. Zoom is set again here, and AnimateCameras brings roll,
    // position and target back from the tracks before the main view is drawn.
    if (w.CameraCount > 0) w.Cameras[0].Zoom = MirrorRoomZoom(t);
    AnimateCameras(w, t);
    TransformWorldObjects(w, t, nullptr, 0);
    DrawRoomFaces(w, FrameBuffer);
    // The vertices are rewritten after the frame has been drawn, so the new shape shows in the
    // next frame's transform.
    if (kLightPulseObject < w.ObjectCount)
        Pulse(w.Objects[kLightPulseObject], LightRest, 10.0f, 0.05f, TickAngle(t, 80.0f));
    FadeInFromPrevious(4, t);
    CrossFade(FrameBuffer, WhiteBuffer, FrameBuffer, 4 * Now(MirrorRoomFade), kViewBytes);
    EndFrame();
}

void SceneShadow() {
    const std::int32_t t = Now(ShadowTime);
    World& w = ShadowWorld;
    EnterLetterboxView();
    // 131072 bytes covers the 256x256 shadow map.
    ClearPixels(ShadowMap, 131072);
    AnimateLights(w, t);
    // Zoom swings between 0.9 and 2.1, with a full cycle every 320 ticks.
    if (w.CameraCount > 0) w.Cameras[0].Zoom = 1.5f + 0.6f * SinF(TickAngle(t, 160.0f));
    AnimateCameras(w, t);
    if (w.CameraCount > 0 && w.ObjectCount > 0) {
        const Camera* spot = w.CameraCount > 1 ? &w.Cameras[1] : nullptr;
        if (spot && w.LightCount > 0) {
            // Light 0 and the halo's first vertex are put at the spot camera's position, truncated
            // to integers.
            Light& l0 = w.Lights[0];
            l0.X = static_cast<std::int32_t>(spot->Position.x);
            l0.Y = static_cast<std::int32_t>(spot->Position.y);
            l0.Z = static_cast<std::int32_t>(spot->Position.z);
            MeshObject& halo = w.Objects[w.ObjectCount - 1];
            if (halo.VertexCount > 0) SetVec3i(halo.Vertices[0], l0.X, l0.Y, l0.Z);
        }
        for (std::int32_t i = 0; i < w.ObjectCount; ++i) {
            MeshObject& o = w.Objects[i];
            const ObjectPose p = SampleObjectPose(o, t);
            TransformPosed(o, w, p, nullptr, 0);
            // Objects are transformed for the main view first and for the spot camera second, both
            // from the same pose.
            if (spot) TransformAuxObject(o, *spot, p.sx, p.sy, p.sz, p.px, p.py, p.pz, p.q);
        }
        // fan is the entry after the last counted object, so Objects must hold ObjectCount + 1
        // entries. It joins the collected faces only when there is a spot and fan has vertices.
        MeshObject& fan = w.Objects[w.ObjectCount];
        const bool cone = spot != nullptr && fan.VertexCount > 0;
        if (spot) {
            // The shadow pass: casters drawn into the 256x256 map. Each entry
            // keeps the largest depth drawn into it, so the casters go in the
            // order they were found, without the depth sort.
            GatherAuxFaces(w.Objects, w.ObjectCount);
            FrameWidth = 256;
            FrameHeight = 256;
            // The shadow pass draws with no target, and every worker walks all the faces in
            // ascending order.
            ForEachWorker([&](std::int32_t, std::int32_t) {
                for (std::int32_t k = 0; k < FaceList.Count; ++k)
                    DrawFaceAs(nullptr, w.Objects[FaceList.Ref[k].ObjectIndex], FaceList.Ref[k].FaceIndex,
                               ModeShadowDepth, 0, 0);
            });
            FrameWidth = 640;
            FrameHeight = 360;
        }
        if (cone) {
            // The cone is built from the spot camera and projected only with the main camera.
            BuildLightCone(fan, *spot);
            ProjectWithCamera(fan, w.Cameras[0]);
        }
        CollectVisibleFaces(w.Objects, w.ObjectCount + (cone ? 1 : 0));
        DrawFaceList(w.Objects, FrameBuffer);
        if (kShadowPulseObject < w.ObjectCount)
            Pulse(w.Objects[kShadowPulseObject], ShadowRest, 6.0f, 1.0f / 12.0f,
                  TickAngle(t, 90.0f));
    }
    // Over the drawn world come, in order, the masked picture, the cross-fade to the other
    // picture, and then the white reveal. The reveal covers everything at t = 0 and is gone by t =
    // 85.
    MaskBlend(FrameBuffer, PsyPixels, WipeMask2, 3 * Now(ShadowWipeA), kViewBytes);
    CrossFade(FrameBuffer, GaneshaPixels, FrameBuffer, 2 * Now(ShadowWipeB), kViewBytes);
    RevealFromWhite(WipeMask, 255 - 3 * t);
    EndFrame();
}

void SceneFlex() {
    const std::int32_t t = Now(FlexTime);
    World& w = FlexWorld;
    EnterLetterboxView();
    ClearPixels(FrameBuffer, kViewBytes);
    const std::int32_t prev = Now(FlexPrevTime);
    // The cloth steps only when the counter has moved forward. Its time step is dt * 0.01, so 3
    // ticks give 0.03. Each body uses its own scratch entry.
    if (t > prev) {
        const std::int32_t dt = t - prev;
        FlexPrevTime.store(t, std::memory_order_relaxed);
        for (std::int32_t k = 0; k < FlexBodyCount; ++k)
            StepCloth(w.Objects[FlexBodies[k].OwnObject], w.Objects, FlexBodies[k], FlexScratch[k], 10,
                      static_cast<float>(dt) * 0.01f, false);
    }
    AnimateLights(w, t);
    AnimateCameras(w, t);
    TransformWorldObjects(w, t, nullptr, 0);
    DrawWorldFaces(w, FrameBuffer);
    // The weight falls from 256 at t = 0 to 0 at t = 128.
    CrossFade(FrameBuffer, FrameBuffer, WhiteBuffer, 256 - 2 * t, kViewBytes);
    EndFrame();
}

void SceneKaleidoscope() {
    const std::int32_t t = Now(KaleidoscopeTime);
    EnterLetterboxView();
    CopyPixels(GaneshaPixels, FrameBuffer, kViewBytes);
    // The world is drawn into a 320x180 quarter. 115200 bytes is 320 x 180 x 2.
    FrameWidth = 320;
    FrameHeight = 180;
    ClearPixels(QuarterA.Pixels, 115200);
    AnimateWorld(KalWorld, t, &KaleidoscopePrevTime, KalEmitters, true);
    DrawWorldFaces(KalWorld, QuarterA.Pixels);
    FrameWidth = 640;
    FrameHeight = 360;
    // The quarters are centred in the four corners of the 640x360 view.
    DrawSprite(FrameBuffer, 160, 91, 0, 0, QuarterA, 5);
    MirrorCopy(QuarterA.Pixels, QuarterB.Pixels, 320, 180);
    DrawSprite(FrameBuffer, 480, 91, 0, 0, QuarterB, 5);
    FlipCopy(QuarterA.Pixels, QuarterC.Pixels, 320, 180);
    DrawSprite(FrameBuffer, 160, 269, 0, 0, QuarterC, 5);
    // QuarterC is used twice, so the flipped A has to be drawn before the flipped B is written
    // over it.
    FlipCopy(QuarterB.Pixels, QuarterC.Pixels, 320, 180);
    DrawSprite(FrameBuffer, 480, 269, 0, 0, QuarterC, 5);
    FadeInFromPrevious(4, t);
    // With MusicFadeLevel at 0 the fade is 255 and the picture size is capped at 100. A fade of
    // 150 gives size 75.
    const std::int32_t fade = 255 - Now(MusicFadeLevel);
    MaskFill(FrameBuffer, WipeMask2, 0, fade, kViewBytes);
    const std::int32_t s = std::min(fade / 2, 100);
    DrawSprite(FrameBuffer, 320, 180, s, s, VantPicture, 12);
    EndFrame();
}

void RegisterScenes() {
    Scenes.UfoIntro = SceneUfoIntro;
    Scenes.Hangar = SceneHangar;
    Scenes.FogTube = SceneFogTube;
    Scenes.CreditsWarp = SceneCreditsWarp;
    Scenes.Psycho = ScenePsycho;
    Scenes.Twist = SceneTwist;
    Scenes.TitleWarp = SceneTitleWarp;
    Scenes.BumpObjects = SceneBumpObjects;
    Scenes.MandalaWarp = SceneMandalaWarp;
    Scenes.MirrorRoom = SceneMirrorRoom;
    Scenes.Shadow = SceneShadow;
    Scenes.PortraitWarp = ScenePortraitWarp;
    Scenes.Greetings = SceneGreetings;
    Scenes.Flex = SceneFlex;
    Scenes.WarpOut = SceneWarpOut;
    Scenes.Kaleidoscope = SceneKaleidoscope;
}

} // namespace vyr
