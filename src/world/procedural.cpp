/*
 * Builds the meshes no scene file holds (triangle fans, glow halos and particle sprites) and
 * computes normals for loaded meshes. Randomness comes from one xorshift32 state that persists
 * across calls. Halos and particles use a shared sprite layout of four texture corners and two
 * triangles per point. A particle object pairs a mesh with a ParticleEmitter: BuildParticleObject
 * fills both and a bounding box, StepParticles then advances positions in 20.12 fixed point into
 * Vertices, and MoveEmitter may shift the spawn centre between steps.
 */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "world/procedural.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "world/world_internal.h"

namespace vyr {

using world_detail::RoundEven;
using world_detail::WAdd;
using world_detail::WMul;
using world_detail::WSub;

namespace {

// xorshift32: small, deterministic, and good enough for particle scatter.
std::uint32_t RandomState = 0x9E3779B9u;

// Value-initialises every element, so arrays start at zero; a count of zero or below gives an
// empty block instead of a negative size.
template <class T>
T* NewArray(std::int32_t n) {
    return new T[n > 0 ? static_cast<std::size_t>(n) : 0]();
}

// Corner k of sprite i sits in slot i + k*n, with corners (0,0), (255,0), (0,255), (255,255);
// faces i and n + i take corners 1,3,2 and 0,1,2 and share one diagonal. Example: n = 3, sprite 1
// uses slots 1, 4, 7, 10. Indices are 16-bit, so 4n - 1 must stay within 65535.
void SpriteLayout(MeshObject& obj, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        obj.MapCoords[i] = TexCoord{0, 0};
        obj.MapCoords[i + n] = TexCoord{255, 0};
        obj.MapCoords[i + 2 * n] = TexCoord{0, 255};
        obj.MapCoords[i + 3 * n] = TexCoord{255, 255};
        Face& f = obj.Faces[i];
        f.A = static_cast<std::uint16_t>(i + n);
        f.B = static_cast<std::uint16_t>(i + 3 * n);
        f.C = static_cast<std::uint16_t>(i + 2 * n);
        Face& g = obj.Faces[n + i];
        g.A = static_cast<std::uint16_t>(i);
        g.B = static_cast<std::uint16_t>(i + n);
        g.C = static_cast<std::uint16_t>(i + 2 * n);
    }
}

// Result lies in base + spread/2 - (spread - 1) .. base + spread/2; spread 10 and base 100 give
// 96..105.
std::int32_t Spawn(std::int32_t spread, std::int32_t base) {
    return WSub(WAdd(spread / 2, base), Random(spread));
}

// Reads the emitter's current Centre, so after MoveEmitter only respawned particles start from the
// new place.
void Respawn(Particle& p, const ParticleEmitter& e) {
    p.X = Spawn(e.PositionSpread, e.Centre.x);
    p.Y = Spawn(e.PositionSpread, e.Centre.y);
    p.Z = Spawn(e.PositionSpread, e.Centre.z);
    p.VX = Spawn(e.VelocitySpread, e.Velocity.x);
    p.VY = Spawn(e.VelocitySpread, e.Velocity.y);
    p.VZ = Spawn(e.VelocitySpread, e.Velocity.z);
    p.Life = WSub(WAdd(e.LifeSpread / 2, e.BaseLife), Random(e.LifeSpread));
}

} // namespace

// Maps the new state to 0..n-1 by keeping the high 32 bits of state × n; state 0x80000000 with n =
// 10 gives 5. Calls with n <= 0 do not advance the sequence.
std::int32_t Random(std::int32_t n) {
    if (n <= 0) return 0;
    std::uint32_t x = RandomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    RandomState = x;
    return static_cast<std::int32_t>((static_cast<std::uint64_t>(x) * static_cast<std::uint32_t>(n)) >> 32);
}

// A zero state stays zero under xorshift, so seed 0 takes the default.
void SeedRandom(std::uint32_t seed) { RandomState = seed != 0 ? seed : 0x9E3779B9u; }

std::uint32_t RandomSequencePosition() { return RandomState; }

// Bit 1 of k picks the z bound, bit 2 the x bound and bit 4 the y bound; k = 5 gives (mn.x, mx.y,
// mx.z).
void SetBoxCorners(MeshObject& obj, const Vec3i& mn, const Vec3i& mx) {
    for (int k = 0; k < 8; ++k) {
        obj.BoxCorners[k].x = (k & 2) ? mx.x : mn.x;
        obj.BoxCorners[k].y = (k & 4) ? mx.y : mn.y;
        obj.BoxCorners[k].z = (k & 1) ? mx.z : mn.z;
    }
}

// Face indices must be below VertexCount, because the per-vertex sums are indexed by them
// directly.
void ComputeNormals(MeshObject& obj) {
    const std::int32_t nv = obj.VertexCount, nf = obj.FaceCount;
    for (std::int32_t f = 0; f < nf; ++f) {
        const Face& face = obj.Faces[f];
        const Vec3i& a = obj.Vertices[face.A];
        const Vec3i& b = obj.Vertices[face.B];
        const Vec3i& c = obj.Vertices[face.C];
        const Vec3i e1{WSub(b.x, a.x), WSub(b.y, a.y), WSub(b.z, a.z)};
        const Vec3i e2{WSub(c.x, a.x), WSub(c.y, a.y), WSub(c.z, a.z)};
        obj.FaceNormals[f] = Vec3i{WSub(WMul(e1.y, e2.z), WMul(e2.y, e1.z)),
                                   WSub(WMul(e1.z, e2.x), WMul(e2.z, e1.x)),
                                   WSub(WMul(e2.y, e1.x), WMul(e1.y, e2.x))};
    }
    // One pass over the faces in order: every vertex receives the normals of
    // its faces in the same order as a per-vertex scan of all faces would
    // add them, so the float32 sums are the same; a face that names a vertex
    // twice still counts once for it.
    std::vector<float> sx(static_cast<std::size_t>(nv)), sy(sx.size()), sz(sx.size());
    std::vector<std::int32_t> count(sx.size());
    for (std::int32_t f = 0; f < nf; ++f) {
        const Face& face = obj.Faces[f];
        const Vec3i& n = obj.FaceNormals[f];
        const std::int32_t corners[3] = {face.A, face.B, face.C};
        for (int k = 0; k < 3; ++k) {
            const std::int32_t v = corners[k];
            // Face (3, 3, 5) adds to vertex 3 once and to vertex 5 once.
            if ((k >= 1 && v == corners[0]) || (k == 2 && v == corners[1])) continue;
            sx[v] += static_cast<float>(n.x);
            sy[v] += static_cast<float>(n.y);
            sz[v] += static_cast<float>(n.z);
            ++count[v];
        }
    }
    for (std::int32_t v = 0; v < nv; ++v) {
        Vec3i out{};
        // Normal (0,0,2) and normal (0,0,4) average to (0,0,3) and yield (0,0,127). A vertex that
        // no face uses, or whose normals cancel, gets (0,0,0).
        const std::int32_t j = count[v];
        if (j > 0) {
            const float fj = static_cast<float>(j);
            const float ax = sx[v] / fj, ay = sy[v] / fj, az = sz[v] / fj;
            const float len = std::sqrt(ax * ax + ay * ay + az * az);
            if (len != 0.0f) {
                out.x = RoundEven(static_cast<double>(ax) / len * 127.0);
                out.y = RoundEven(static_cast<double>(ay) / len * 127.0);
                out.z = RoundEven(static_cast<double>(az) / len * 127.0);
            }
        }
        obj.VertexNormals[v] = out;
    }
}

// Face i is (i, n-1, i+1), so n = 5 gives (0,4,1), (1,4,2), (2,4,3).
void BuildFanObject(MeshObject& obj, std::int32_t parameter, std::int32_t n) {
    if (n < 0) n = 0;
    // Fewer than three vertices make no face (and no negative-sized block).
    const std::int32_t faces = n >= 2 ? n - 2 : 0;
    obj.Vertices = NewArray<Vec3i>(n);
    obj.ScreenVertices = NewArray<ScreenVertex>(n);
    obj.MapCoords = NewArray<TexCoord>(n);
    obj.Shade = NewArray<std::int32_t>(1);
    obj.Faces = NewArray<Face>(faces);
    obj.VertexCount = n;
    obj.FaceCount = faces;
    obj.RenderMode = 101;
    obj.DoubleSided = 1;
    obj.NoFarCull = 0;
    obj.EnvMapped = 0;
    obj.BoxCull = 0;
    obj.FogLit = 0;
    for (std::int32_t i = 0; i < faces; ++i) {
        obj.Faces[i].A = static_cast<std::uint16_t>(i);
        obj.Faces[i].B = static_cast<std::uint16_t>(n - 1);
        obj.Faces[i].C = static_cast<std::uint16_t>(i + 1);
    }
    if (n > 0) obj.MapCoords[n - 1] = TexCoord{0, 0};
    obj.Shade[0] = parameter;
}

void BuildHaloObject(MeshObject& obj, std::int32_t divisor, std::int32_t maxSize, std::int32_t n) {
    if (n < 0) n = 0;
    obj.Vertices = NewArray<Vec3i>(n);
    obj.ScreenVertices = NewArray<ScreenVertex>(4 * n);
    obj.MapCoords = NewArray<TexCoord>(4 * n);
    obj.Shade = NewArray<std::int32_t>(2);
    obj.Faces = NewArray<Face>(2 * n);
    SpriteLayout(obj, n);
    obj.RenderMode = 1000;
    obj.VertexCount = n;
    obj.FaceCount = 2 * n;
    obj.DoubleSided = 1;
    obj.NoFarCull = 0;
    obj.EnvMapped = 0;
    obj.BoxCull = 0;
    obj.Lit = 0;
    obj.FogLit = 0;
    obj.Shade[0] = divisor;
    obj.Shade[1] = maxSize;
}

// Shade has one entry per particle, which StepParticles overwrites with its life, and sizeFactor
// in the last entry.
void BuildParticleObject(MeshObject& obj, ParticleEmitter& e, const Vec3i& centre, const Vec3i& velocity,
                         const Vec3i& acceleration, std::int32_t baseLife, std::int32_t sizeFactor,
                         std::int32_t n, std::int32_t lifeSpread, std::int32_t positionSpread,
                         std::int32_t velocitySpread, std::int32_t renderMode) {
    if (n < 0) n = 0;
    e.Particles = NewArray<Particle>(n);
    obj.Vertices = NewArray<Vec3i>(n);
    obj.ScreenVertices = NewArray<ScreenVertex>(4 * n);
    obj.Shade = NewArray<std::int32_t>(n + 1);
    obj.MapCoords = NewArray<TexCoord>(4 * n);
    obj.Faces = NewArray<Face>(2 * n);

    e.BaseLife = baseLife;
    e.ParticleCount = n;
    e.LifeSpread = lifeSpread;
    e.PositionSpread = positionSpread;
    e.VelocitySpread = velocitySpread;
    e.Centre = centre;
    e.Velocity = velocity;
    e.Acceleration = acceleration;

    for (std::int32_t i = 0; i < n; ++i) {
        Particle& p = e.Particles[i];
        p.X = Spawn(positionSpread, centre.x);
        p.Y = Spawn(positionSpread, centre.y);
        p.Z = Spawn(positionSpread, centre.z);
        p.VX = Spawn(velocitySpread, velocity.x);
        p.VY = Spawn(velocitySpread, velocity.y);
        p.VZ = Spawn(velocitySpread, velocity.z);
        p.Life = Random(WSub(WAdd(lifeSpread / 2, baseLife), lifeSpread));
    }
    SpriteLayout(obj, n);

    obj.RenderMode = renderMode;
    obj.VertexCount = n;
    obj.FaceCount = 2 * n;
    obj.DoubleSided = 1;
    obj.BoxCull = 1;
    obj.NoFarCull = 0;
    obj.EnvMapped = 0;
    obj.Lit = 0;
    obj.FogLit = 0;
    obj.Shade[n] = sizeFactor;

    // The box holds every point the extreme spawn corners reach with the
    // extreme velocities over a whole life.
    const std::int32_t maxLife = WAdd(lifeSpread / 2, baseLife);
    // The corners centre ± hp cover Spawn's whole range on both sides, as do the velocities ± hv.
    const std::int32_t hp = positionSpread / 2, hv = velocitySpread / 2;
    const Vec3i corner[2] = {{WSub(centre.x, hp), WSub(centre.y, hp), WSub(centre.z, hp)},
                             {WAdd(centre.x, hp), WAdd(centre.y, hp), WAdd(centre.z, hp)}};
    Vec3i vel[3] = {{WSub(velocity.x, hv), WSub(velocity.y, hv), WSub(velocity.z, hv)},
                    velocity,
                    {WAdd(velocity.x, hv), WAdd(velocity.y, hv), WAdd(velocity.z, hv)}};
    Vec3i pos[6];
    for (int c = 0; c < 2; ++c)
        for (int v = 0; v < 3; ++v) pos[c * 3 + v] = corner[c];
    Vec3i mn{10000000, 10000000, 10000000}, mx{-10000000, -10000000, -10000000};
    // Velocity is updated before position, in the order StepParticles uses, so each of the maxLife
    // + 1 samples matches a tick of an extreme particle.
    for (std::int32_t s = 0; s <= maxLife; ++s) {
        for (const Vec3i& p : pos) {
            mn.x = std::min(mn.x, p.x); mn.y = std::min(mn.y, p.y); mn.z = std::min(mn.z, p.z);
            mx.x = std::max(mx.x, p.x); mx.y = std::max(mx.y, p.y); mx.z = std::max(mx.z, p.z);
        }
        for (Vec3i& v : vel) {
            v.x = WAdd(v.x, acceleration.x);
            v.y = WAdd(v.y, acceleration.y);
            v.z = WAdd(v.z, acceleration.z);
        }
        for (int t = 0; t < 6; ++t) {
            const Vec3i& v = vel[t % 3];
            pos[t].x = WAdd(pos[t].x, v.x);
            pos[t].y = WAdd(pos[t].y, v.y);
            pos[t].z = WAdd(pos[t].z, v.z);
        }
    }
    // Truncates toward zero like the vertices StepParticles writes, so -5000 becomes -1.
    SetBoxCorners(obj, Vec3i{mn.x / 4096, mn.y / 4096, mn.z / 4096}, Vec3i{mx.x / 4096, mx.y / 4096, mx.z / 4096});
}

// Each axis moves by the change divided by 4096 and truncated, so a change smaller than 4096
// leaves the box where it is.
void MoveEmitter(MeshObject& obj, ParticleEmitter& e, const Vec3i& newCentre) {
    const Vec3i d{WSub(newCentre.x, e.Centre.x), WSub(newCentre.y, e.Centre.y), WSub(newCentre.z, e.Centre.z)};
    e.Centre = newCentre;
    for (Vec3i& c : obj.BoxCorners) {
        c.x = WAdd(c.x, d.x / 4096);
        c.y = WAdd(c.y, d.y / 4096);
        c.z = WAdd(c.z, d.z / 4096);
    }
}

// A particle at Life 1 shows 1 in Shade and its current position in Vertices, then drops to 0 and
// respawns; the new position appears on the next tick.
void StepParticles(MeshObject& obj, ParticleEmitter& e, std::int32_t steps) {
    for (std::int32_t s = 0; s < steps; ++s) {
        for (std::int32_t i = 0; i < e.ParticleCount; ++i) {
            Particle& p = e.Particles[i];
            p.VX = WAdd(p.VX, e.Acceleration.x);
            p.VY = WAdd(p.VY, e.Acceleration.y);
            p.VZ = WAdd(p.VZ, e.Acceleration.z);
            p.X = WAdd(p.X, p.VX);
            p.Y = WAdd(p.Y, p.VY);
            p.Z = WAdd(p.Z, p.VZ);
            obj.Vertices[i] = Vec3i{p.X / 4096, p.Y / 4096, p.Z / 4096};
            obj.Shade[i] = p.Life;
            p.Life = WSub(p.Life, 1);
            if (p.Life < 1) Respawn(p, e);
        }
    }
}

} // namespace vyr
