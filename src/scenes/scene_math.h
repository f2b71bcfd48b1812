// Small helpers shared by the scenes: the scene arithmetic rounds halves to
// even and takes sines of tick times as 32-bit floats.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "core/fmath.h"
#include "core/types.h"

namespace vyr {

// Nearest integer, halves to the even neighbour.
inline std::int32_t Rnd(float v) {
    return static_cast<std::int32_t>(std::nearbyint(v));
}

struct SinCos {
    float s, c;
};

// s = a*sin(t*pi/period), c = a*cos(t*pi/period), stored as 32-bit floats.
inline SinCos Orbit(float a, std::int32_t t, float period) {
    const double angle = static_cast<double>(t) * std::numbers::pi / static_cast<double>(period);
    return {static_cast<float>(a * Sin(angle)), static_cast<float>(a * Cos(angle))};
}

inline std::int32_t Now(const std::atomic<std::int32_t>& counter) {
    return counter.load(std::memory_order_relaxed);
}

struct ObjectPose {
    float sx = 1, sy = 1, sz = 1;
    float px = 0, py = 0, pz = 0;
    Quat q;
};

// A track sampled at tick t into three integers, each truncated toward zero;
// an empty track leaves them as they are.
void SampleIntegers(const KeyTrack& track, std::int32_t t, std::int32_t& x, std::int32_t& y, std::int32_t& z);
// An object's scale, position and orientation at tick t.
ObjectPose SampleObjectPose(const MeshObject& o, std::int32_t t);
// TransformObject with the world's first camera and lights, then AuxPass off.
void TransformPosed(MeshObject& o, const World& world, const ObjectPose& p, const FogLight* fogLights,
                    std::int32_t fogLightCount);
void MoveHaloPoints(World& world, bool particles);
void AnimateParticles(World& world, ParticleEmitter* emitters);
void StepWorldParticles(World& world, std::int32_t t, std::atomic<std::int32_t>& prevTime,
                        ParticleEmitter* emitters);
void DrawFaceList(MeshObject* objects, Pixel565* target);
// The 640x360 view of SecondBuffer while it points at its block's top.
Pixel565* SecondView();
std::uint32_t RingColour(std::int32_t t);

} // namespace vyr
