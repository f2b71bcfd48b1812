/*
 * Shared steps behind every scene frame. Per-world animation samples lights, cameras, particles,
 * halo points and object poses at a tick, then transforms objects for drawing. DrawWorldFaces
 * collects the visible faces and has every worker thread draw them. The warp scenes call
 * EnterWarpView before drawing and WarpFeedback after it. Both functions move FrameBuffer,
 * SecondBuffer and FrameHeight, so the two calls must come in pairs. The ring and fade helpers
 * draw into FrameBuffer at its current size.
 */
#include <algorithm>
#include <cmath>

#include "core/workers.h"
#include "fx/fx.h"
#include "host/display.h"
#include "host/frame.h"
#include "render/render.h"
#include "scenes/assets.h"
#include "scenes/scene_math.h"
#include "scenes/scenes.h"
#include "world/procedural.h"
#include "world/tracks.h"
#include "world/vecmath.h"

namespace vyr {

namespace {

// Pixel count of the rows outside a 16:9 view at the current FrameHeight: at 640x480 it is 307200
// - 230400 = 76800, and at 640x360 it is 0. Callers pass it as a byte offset. With two-byte RGB565
// pixels, 76800 bytes is 60 rows, half of the 120 rows left outside the view.
std::int32_t LetterboxBytes() {
    return FrameWidth * FrameHeight - (FrameWidth * FrameWidth * 9) / 16;
}

// Moves a pixel pointer by a byte count, not by a pixel count, so the result is only valid at even
// offsets.
Pixel565* OffsetBytes(Pixel565* p, std::int32_t bytes) {
    return reinterpret_cast<Pixel565*>(reinterpret_cast<std::uint8_t*>(p) + bytes);
}

// Where the appended objects sit: the halo just before the particle objects,
// or last when the world has none.
std::int32_t HaloIndex(const World& w, bool particles) {
    // With 20 objects, 3 lights and particles, the halo is object 16 and the particle objects are
    // 17 to 19. Without particles the halo is object 19.
    return w.ObjectCount - 1 - (particles ? w.LightCount : 0);
}

} // namespace

// Needs FrameHeight at 480 when entered, and must not be entered again until WarpFeedback has
// moved FrameBuffer back. Both buffers shift 60 rows down, so each one's 640x360 view sits centred
// in its block.
void EnterWarpView() {
    if (Letterboxed) {
        const std::int32_t bytes = LetterboxBytes();
        FrameBuffer = OffsetBytes(FrameBuffer, bytes);
        SecondBuffer = OffsetBytes(SecondBuffer, bytes);
        FrameHeight = (FrameWidth * 9) / 16;
    }
}

void SampleIntegers(const KeyTrack& track, std::int32_t t, std::int32_t& x, std::int32_t& y, std::int32_t& z) {
    // The floats start from the current integers because SampleKeyTrack writes its result over
    // them.
    float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    SampleKeyTrack(track, t, fx, fy, fz);
    x = static_cast<std::int32_t>(fx);
    y = static_cast<std::int32_t>(fy);
    z = static_cast<std::int32_t>(fz);
}

void AnimateLights(World& world, std::int32_t t) {
    for (std::int32_t i = 0; i < world.LightCount; ++i) {
        Light& l = world.Lights[i];
        SampleIntegers(l.PositionTrack, t, l.X, l.Y, l.Z);
    }
}

void AnimateCamera(Camera& c, std::int32_t t) {
    // Roll is a one-channel track, so the other two channels are thrown away. The matrix is
    // rebuilt only after roll, position and target are all sampled.
    float roll = c.Roll, unused1 = 0, unused2 = 0;
    SampleKeyTrack(c.RollTrack, t, roll, unused1, unused2);
    c.Roll = roll;
    SampleKeyTrack(c.PositionTrack, t, c.Position.x, c.Position.y, c.Position.z);
    SampleKeyTrack(c.TargetTrack, t, c.Target.x, c.Target.y, c.Target.z);
    UpdateCameraMatrix(c);
}

void AnimateCameras(World& world, std::int32_t t) {
    for (std::int32_t i = 0; i < world.CameraCount; ++i) AnimateCamera(world.Cameras[i], t);
}

ObjectPose SampleObjectPose(const MeshObject& o, std::int32_t t) {
    ObjectPose pose;
    SampleKeyTrack(o.ScaleTrack, t, pose.sx, pose.sy, pose.sz);
    SampleKeyTrack(o.PositionTrack, t, pose.px, pose.py, pose.pz);
    SampleRotTrack(o.RotationTrack, t, pose.q);
    return pose;
}

void TransformPosed(MeshObject& o, const World& world, const ObjectPose& p, const FogLight* fogLights,
                    std::int32_t fogLightCount) {
    TransformObject(o, world.Cameras[0], world.Lights, fogLights, world.LightCount, fogLightCount, p.sx, p.sy,
                    p.sz, p.px, p.py, p.pz, p.q);
    o.AuxPass = 0;
}

void TransformWorldObjects(World& world, std::int32_t t, const FogLight* fogLights,
                           std::int32_t fogLightCount) {
    if (world.CameraCount == 0) return; // a world without a camera is not drawn
    for (std::int32_t i = 0; i < world.ObjectCount; ++i) {
        MeshObject& o = world.Objects[i];
        TransformPosed(o, world, SampleObjectPose(o, t), fogLights, fogLightCount);
    }
}

// Halo vertex i follows light i. Only as many vertices as both counts allow are moved, and a
// negative halo index leaves the world untouched.
void MoveHaloPoints(World& world, bool particles) {
    const std::int32_t h = HaloIndex(world, particles);
    if (h < 0) return;
    MeshObject& halo = world.Objects[h];
    const std::int32_t n = std::min(world.LightCount, halo.VertexCount);
    for (std::int32_t i = 0; i < n; ++i)
        SetVec3i(halo.Vertices[i], world.Lights[i].X, world.Lights[i].Y, world.Lights[i].Z);
}

void AnimateParticles(World& world, ParticleEmitter* emitters) {
    // Each light drives one emitter and one particle object. The particle objects are the last
    // LightCount objects, so emitters must hold LightCount entries. Centres are shifted left by
    // 12: a light at x = 10 gives 40960.
    const std::int32_t first = world.ObjectCount - world.LightCount;
    if (first < 0) return;
    for (std::int32_t i = 0; i < world.LightCount; ++i) {
        const Light& l = world.Lights[i];
        Vec3i centre;
        SetVec3i(centre, l.X << 12, l.Y << 12, l.Z << 12);
        MoveEmitter(world.Objects[first + i], emitters[i], centre);
    }
}

void StepWorldParticles(World& world, std::int32_t t, std::atomic<std::int32_t>& prevTime,
                        ParticleEmitter* emitters) {
    // The particles step only when t has moved forward, by the elapsed ticks: prev 100 and t 103
    // give dt 3. An equal or earlier t changes nothing, and prevTime stays put.
    const std::int32_t prev = prevTime.load(std::memory_order_relaxed);
    if (t <= prev) return;
    const std::int32_t dt = t - prev;
    prevTime.store(t, std::memory_order_relaxed);
    const std::int32_t first = world.ObjectCount - world.LightCount;
    if (first < 0) return;
    for (std::int32_t i = 0; i < world.LightCount; ++i) StepParticles(world.Objects[first + i], emitters[i], dt);
}

void AnimateWorld(World& world, std::int32_t t, std::atomic<std::int32_t>* prevTime, ParticleEmitter* emitters,
                  bool haloPoints) {
    // Lights are sampled first because particle centres and halo points read them. Objects are
    // transformed last, so the moved halo and particle vertices are projected in the same frame.
    const bool particles = emitters != nullptr && prevTime != nullptr;
    AnimateLights(world, t);
    AnimateCameras(world, t);
    if (particles) AnimateParticles(world, emitters);
    if (haloPoints) MoveHaloPoints(world, particles);
    if (particles) StepWorldParticles(world, t, *prevTime, emitters);
    TransformWorldObjects(world, t, nullptr, 0);
}

// Every drawing thread walks the whole list and draws its own rows.
//
// The list is in depth order, so each face's record and corners lie anywhere
// in their object's arrays, and a face's drawing is long enough that the
// processor does not reach the next one's reads by itself: the walk asks for
// the record of the face eight on and the corners of the face four on.
void DrawFaceList(MeshObject* objects, Pixel565* target) {
    ForEachWorker([&](std::int32_t, std::int32_t) {
        const VisibleFaceList& list = FaceList;
        // Walks the list from its end down. The prefetches therefore look at k - 8 and k - 4, the
        // faces drawn later.
        for (std::int32_t k = list.Count - 1; k >= 0; --k) {
            if (k >= 8) {
                const FaceRef far = list.Ref[k - 8];
                __builtin_prefetch(&objects[far.ObjectIndex].Faces[far.FaceIndex]);
            }
            if (k >= 4) {
                const FaceRef near = list.Ref[k - 4];
                const MeshObject& o = objects[near.ObjectIndex];
                const Face& f = o.Faces[near.FaceIndex];
                __builtin_prefetch(&o.ScreenVertices[f.A]);
                __builtin_prefetch(&o.ScreenVertices[f.B]);
                __builtin_prefetch(&o.ScreenVertices[f.C]);
                if (o.MapCoords != nullptr) {
                    __builtin_prefetch(&o.MapCoords[f.A]);
                    __builtin_prefetch(&o.MapCoords[f.B]);
                    __builtin_prefetch(&o.MapCoords[f.C]);
                }
            }
            DrawFace(target, objects[list.Ref[k].ObjectIndex], list.Ref[k].FaceIndex);
        }
    });
}

void DrawWorldFaces(World& world, Pixel565* target) {
    if (world.CameraCount == 0) return;
    CollectVisibleFaces(world.Objects, world.ObjectCount);
    DrawFaceList(world.Objects, target);
}

void WarpFeedback() {
    // Warps between the two buffers through WarpTable, over the view's bytes: 640 x 360 x 2 =
    // 460800 when letterboxed.
    WarpImage(SecondBuffer, FrameBuffer, WarpTable, static_cast<std::uint32_t>(FrameWidth * FrameHeight * 2));
    if (Letterboxed) {
        // FrameHeight is set to 480 for a moment because at 360 LetterboxBytes is 0 and
        // FrameBuffer would not move back.
        FrameHeight = 480;
        FrameBuffer = OffsetBytes(FrameBuffer, -LetterboxBytes());
        FrameHeight = (FrameWidth * 9) / 16;
    }
    // Only FrameBuffer has moved back. After the swap SecondBuffer points at its block's top,
    // which SecondView expects, and FrameBuffer is the offset view of the other block.
    std::swap(FrameBuffer, SecondBuffer);
}

void DrawBars() {
    DrawSprite(FrameBuffer, 320, 10, 0, 0, TopBar, 11);
    DrawSprite(FrameBuffer, 320, 350, 0, 0, BottomBar, 11);
}

Pixel565* SecondView() {
    return OffsetBytes(SecondBuffer, kLetterboxOffset);
}

// The blend weight grows by k per tick: with k = 4 it is 256 at t = 64.
void FadeInFromPrevious(std::int32_t k, std::int32_t t) {
    CrossFade(FrameBuffer, SecondView(), FrameBuffer, k * t, kViewBytes);
}

// Blends the 3x3 pixels around (320, 180), the centre of a 640x360 view, with colour 0.
void DarkenCentre() {
    for (std::int32_t i = -1; i <= 1; ++i)
        for (std::int32_t j = -1; j <= 1; ++j) BlendPixel(FrameBuffer, 320 + j, 180 + i, 0);
}

std::uint32_t RingColour(std::int32_t t) {
    float x = 0, y = 0, z = 0;
    SampleKeyTrack(IntroPath, t, x, y, z);
    // Clamps each channel to its RGB565 range, then packs x into bits 0-4, y into bits 5-10 and z
    // into bits 11-15. For example, (31, 0, 0) packs to 0x001F.
    x = std::clamp(x, 0.0f, 31.0f);
    y = std::clamp(y, 0.0f, 63.0f);
    z = std::clamp(z, 0.0f, 31.0f);
    return static_cast<std::uint32_t>(Rnd(x)) | static_cast<std::uint32_t>(Rnd(y)) << 5 |
           static_cast<std::uint32_t>(Rnd(z)) << 11;
}

void DrawRingGroup(std::int32_t group, std::int32_t t) {
    struct Group {
        std::int32_t colourTime; // added to t (group 2 halves t instead)
        float amplitude;
        float period;
    };
    // Group 0 has no case in the switch and draws nothing, so group must be 0 to 5. Group 4 at t =
    // 0 has s = 0 and c = 350, so its circles centre on (670, -170) and (-30, 530) with radii 0
    // and 350.
    static const Group groups[6] = {{0, 0, 1}, {0, 100, 200}, {0, 150, 150}, {200, 200, 300}, {150, 350, 500},
                                    {0, 400, 100}};
    const Group& g = groups[group];
    // Group 2 samples its colour at half the time, so its colourTime entry is never read.
    const std::uint32_t colour = RingColour(group == 2 ? t / 2 : t + g.colourTime);
    const SinCos sc = Orbit(g.amplitude, t, g.period);
    const float s = sc.s, c = sc.c;
    const std::int32_t rs = std::abs(Rnd(s)), rc = std::abs(Rnd(c));
    auto circle = [&](float a, float b, std::int32_t radius) {
        DrawGlowCircle(FrameBuffer, Rnd(a) + 320, Rnd(b) + 180, radius, colour);
    };
    switch (group) {
    case 1:
        circle(c - s, c + s, rs / 2);
        circle(c - s, c + s, rc / 2);
        circle(s - c, -c - s, rc / 2);
        circle(s - c, -c - s, rs / 2);
        break;
    case 2: {
        const SinCos first = Orbit(100.0f, t, 200.0f);
        DrawGlowCircle(FrameBuffer, 320, 180, std::abs(Rnd(first.s)) / 3, colour);
        DrawGlowCircle(FrameBuffer, 320, 180, std::abs(Rnd(first.c)), colour);
        circle(-c - s, c - s, rs / 2);
        circle(-c - s, c - s, rc / 2);
        circle(c + s, s - c, rc / 2);
        circle(c + s, s - c, rs / 2);
        break;
    }
    case 3:
        circle(-c - s, c - s, rs / 2);
        circle(-c - s, c - s, rc / 2);
        circle(c + s, s - c, rc / 2);
        circle(c + s, s - c, rs / 2);
        break;
    case 4:
    case 5:
        circle(c + s, s - c, rs);
        circle(c + s, s - c, rc);
        circle(-c - s, c - s, rc);
        circle(-c - s, c - s, rs);
        break;
    default: break;
    }
}

} // namespace vyr
