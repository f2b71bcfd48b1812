// Normals of loaded objects and the objects no file contains: triangle
// fans, glow halos and particle systems.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

// FaceNormals (cross products, not normalised) and VertexNormals (length
// 127) of a loaded object.
void ComputeNormals(MeshObject& obj);

// n vertices, n - 2 faces around the last vertex, RenderMode 101.
void BuildFanObject(MeshObject& obj, std::int32_t parameter, std::int32_t n);
// n glow squares, RenderMode 1000.
void BuildHaloObject(MeshObject& obj, std::int32_t divisor, std::int32_t maxSize, std::int32_t n);
// n particles fed by the emitter; positions and velocities in 20.12.
void BuildParticleObject(MeshObject& obj, ParticleEmitter& e, const Vec3i& centre, const Vec3i& velocity,
                         const Vec3i& acceleration, std::int32_t baseLife, std::int32_t sizeFactor,
                         std::int32_t n, std::int32_t lifeSpread, std::int32_t positionSpread,
                         std::int32_t velocitySpread, std::int32_t renderMode);
// Moves the spawn centre (20.12) and the object's box with it.
void MoveEmitter(MeshObject& obj, ParticleEmitter& e, const Vec3i& newCentre);
// Advances every particle by `steps` ticks; steps <= 0 changes nothing.
void StepParticles(MeshObject& obj, ParticleEmitter& e, std::int32_t steps);

// Writes the eight box corners from per-axis minima and maxima in the
// order (minX,minY,minZ), (minX,minY,maxZ), (maxX,minY,minZ), (maxX,minY,maxZ),
// then the same four with maxY.
void SetBoxCorners(MeshObject& obj, const Vec3i& mn, const Vec3i& mx);

// Uniform integer in 0 .. n-1 from the program's generator; 0 for n <= 0.
std::int32_t Random(std::int32_t n);
// Restarts the generator (it starts from a fixed seed, so runs repeat).
void SeedRandom(std::uint32_t seed);
// Where the generator stands; SeedRandom with it goes back there.
std::uint32_t RandomSequencePosition();

} // namespace vyr
