#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "world/cloth.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "core/simd.h"
#include "world/procedural.h"
#include "world/vecmath.h"
#include "world/world_internal.h"

namespace vyr {

using world_detail::SaturateToInt;

namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }

Vec3 ToVec3(const Vec3i& v) {
    return Vec3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Integer difference b - a, formed wide and then converted to float.
Vec3 EdgeOf(const Vec3i& a, const Vec3i& b) {
    return Vec3{static_cast<float>(static_cast<std::int64_t>(b.x) - a.x),
                static_cast<float>(static_cast<std::int64_t>(b.y) - a.y),
                static_cast<float>(static_cast<std::int64_t>(b.z) - a.z)};
}

// The box triangles, corners numbered as BoxCorners.
constexpr int kBoxTriangles[12][3] = {{0, 2, 4}, {2, 6, 4}, {2, 3, 6}, {3, 7, 6}, {3, 1, 7}, {1, 5, 7},
                                      {1, 0, 5}, {0, 4, 5}, {1, 3, 0}, {3, 2, 0}, {4, 6, 5}, {6, 7, 5}};

bool InsideBox(const MeshObject& o, const Vec3& p) {
    const Vec3i& lo = o.BoxCorners[0];
    const Vec3i& hi = o.BoxCorners[7];
    return static_cast<float>(lo.x) < p.x && p.x < static_cast<float>(hi.x) && static_cast<float>(lo.y) < p.y &&
           p.y < static_cast<float>(hi.y) && static_cast<float>(lo.z) < p.z && p.z < static_cast<float>(hi.z);
}

// Collision faces of the colliders laid out for testing many faces at once.
// Every face keeps exactly the float values the one-face test derives from its
// corners (first corner, both edges, their cross product), so testing a block
// of faces lane by lane performs the same IEEE operations in the same order as
// SegmentHitsTriangle and finds the same first hit. Lanes past the last face
// are masked, never trusted to miss.
struct FaceBlockSet {
    std::int32_t first = 0; // offset into the arrays
    std::int32_t count = 0; // faces
    bool ready = false;     // prepared on the first node that reaches the collider
};

enum : int { kAx, kAy, kAz, kE1x, kE1y, kE1z, kE2x, kE2y, kE2z, kNx, kNy, kNz, kFaceFields };
// Faces are stored in blocks of kBlock: every field of a block is kBlock
// consecutive floats, so one block's data is one contiguous run.
constexpr std::int32_t kBlock = 8;
constexpr std::int32_t kBlockFloats = kBlock * kFaceFields;

// Grown once and reused: no allocation per step.
struct ColliderFaces {
    std::vector<float> data;
    std::vector<FaceBlockSet> sets; // one per collider of the body; first is a face index
    std::int32_t used = 0;          // faces, every set starting on a block

    void Reset(std::int32_t colliders) {
        sets.assign(static_cast<std::size_t>(colliders), FaceBlockSet{});
        used = 0;
    }
    void Add(const Vec3i& a, const Vec3i& b, const Vec3i& c) {
        const Vec3 e1 = EdgeOf(a, b);
        const Vec3 e2 = EdgeOf(a, c);
        const Vec3 n = Cross(e1, e2);
        const float v[kFaceFields] = {static_cast<float>(a.x), static_cast<float>(a.y), static_cast<float>(a.z),
                                      e1.x, e1.y, e1.z, e2.x, e2.y, e2.z, n.x, n.y, n.z};
        const std::size_t block = static_cast<std::size_t>(used / kBlock);
        if (data.size() < (block + 1) * kBlockFloats) data.resize((block + 1) * kBlockFloats * 2);
        float* out = data.data() + block * kBlockFloats + used % kBlock;
        for (int k = 0; k < kFaceFields; ++k) out[k * kBlock] = v[k];
        ++used;
    }
    void EndSet() { used = (used + kBlock - 1) / kBlock * kBlock; }
};

ColliderFaces ClothColliderFaces;

// Colliders are prepared when a node first reaches them, so an object no
// node comes near is never read, as in the one-face-at-a-time test.
void PrepareCollider(const MeshObject* worldObjects, const Collider& col, FaceBlockSet& set, ColliderFaces& cf) {
    const MeshObject& o = worldObjects[col.ObjectIndex];
    set.first = cf.used;
    if (col.UseBox != 0) {
        for (const auto& tri : kBoxTriangles) cf.Add(o.BoxCorners[tri[0]], o.BoxCorners[tri[1]], o.BoxCorners[tri[2]]);
    } else {
        for (std::int32_t f = 0; f < o.FaceCount; ++f) {
            const Face& face = o.Faces[f];
            cf.Add(o.Vertices[face.A], o.Vertices[face.B], o.Vertices[face.C]);
        }
    }
    set.count = cf.used - set.first;
    set.ready = true;
    cf.EndSet();
}

#define VYR_INLINE VYR_SIMD_INLINE

// The vector helpers below are always inlined into one function per
// instruction set, so the calling convention of their vector values never
// applies.
#pragma GCC diagnostic ignored "-Wpsabi"

// One lane is the plain path: the same body, one face at a time.
template <int Lanes>
struct VecOf;
template <>
struct VecOf<1> {
    using F = simd::F32x1;
    using I = simd::I32x1;
};
template <>
struct VecOf<4> {
    using F = simd::F32x4;
    using I = simd::I32x4;
};
template <>
struct VecOf<8> {
    using F = simd::F32x8;
    using I = simd::I32x8;
};

template <typename I>
VYR_INLINE bool None(I m) {
    std::int32_t lanes[sizeof(I) / sizeof(std::int32_t)];
    std::memcpy(lanes, &m, sizeof(lanes));
    std::int32_t any = 0;
    for (std::int32_t v : lanes) any |= v;
    return any == 0;
}

template <typename F>
VYR_INLINE F LoadField(const float* block, int k) {
    F x;
    std::memcpy(&x, block + k * kBlock, sizeof(F));
    return x;
}

// Index of the first of the count faces stored from blocks that the segment hits,
// or -1. Each lane runs the one-face test's arithmetic unchanged.
template <int Lanes>
VYR_INLINE std::int32_t FirstHitBody(const float* blocks, std::int32_t count, const Vec3& s0, const Vec3& d) {
    using F = typename VecOf<Lanes>::F;
    using I = typename VecOf<Lanes>::I;
    const F dx = F{} + d.x, dy = F{} + d.y, dz = F{} + d.z;
    const F sx0 = F{} + s0.x, sy0 = F{} + s0.y, sz0 = F{} + s0.z;
    const F zero = F{}, one = F{} + 1.0f, lo = F{} - 0.0001f, hi = F{} + 0.0001f;
    for (std::int32_t base = 0; base < count; base += Lanes) {
        const float* fb = blocks + (base / kBlock) * kBlockFloats + base % kBlock;
        // Dot(n, d) >= 0: no hit.
        const F nd = LoadField<F>(fb, kNx) * dx + LoadField<F>(fb, kNy) * dy + LoadField<F>(fb, kNz) * dz;
        I ok = ~(nd >= zero);
        // Most blocks fail here or at u; the rest of their arithmetic would
        // decide nothing.
        if (None(ok)) continue;
        // p = Cross(d, e2), det = Dot(e1, p).
        const F e2x = LoadField<F>(fb, kE2x), e2y = LoadField<F>(fb, kE2y), e2z = LoadField<F>(fb, kE2z);
        const F px = dy * e2z - e2y * dz;
        const F py = dz * e2x - e2z * dx;
        const F pz = e2y * dx - dy * e2x;
        const F e1x = LoadField<F>(fb, kE1x), e1y = LoadField<F>(fb, kE1y), e1z = LoadField<F>(fb, kE1z);
        const F det = e1x * px + e1y * py + e1z * pz;
        ok &= ~((lo < det) & (det < hi));
        const F inv = one / det;
        // s = start - a.
        const F sx = sx0 - LoadField<F>(fb, kAx), sy = sy0 - LoadField<F>(fb, kAy), sz = sz0 - LoadField<F>(fb, kAz);
        const F u = (sx * px + sy * py + sz * pz) * inv;
        ok &= ~((u < zero) | (u > one));
        if (None(ok)) continue;
        // q = Cross(s, e1).
        const F qx = sy * e1z - e1y * sz;
        const F qy = sz * e1x - e1z * sx;
        const F qz = e1y * sx - sy * e1x;
        const F w = (dx * qx + dy * qy + dz * qz) * inv;
        ok &= ~((w < zero) | (u + w > one));
        const F tt = (e2x * qx + e2y * qy + e2z * qz) * inv;
        ok &= ~((tt < zero) | (tt > one));
        std::int32_t lanes[Lanes];
        std::memcpy(lanes, &ok, sizeof(lanes));
        const std::int32_t live = std::min<std::int32_t>(Lanes, count - base);
        for (std::int32_t j = 0; j < live; ++j)
            if (lanes[j] != 0) return base + j;
    }
    return -1;
}

std::int32_t FirstHitPlain(const float* blocks, std::int32_t count, const Vec3& s0, const Vec3& d) {
    return FirstHitBody<1>(blocks, count, s0, d);
}

std::int32_t FirstHit4(const float* blocks, std::int32_t count, const Vec3& s0, const Vec3& d) {
    return FirstHitBody<4>(blocks, count, s0, d);
}

#if VYR_SIMD_HAS_AVX2
VYR_TARGET_AVX2 std::int32_t FirstHitAvx2(const float* blocks, std::int32_t count, const Vec3& s0,
                                          const Vec3& d) {
    return FirstHitBody<8>(blocks, count, s0, d);
}
#endif

std::int32_t FirstHit(const float* blocks, std::int32_t count, const Vec3& s0, const Vec3& d) {
    switch (simd::ActivePath()) {
    case simd::Path::Plain: return FirstHitPlain(blocks, count, s0, d);
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: return FirstHitAvx2(blocks, count, s0, d);
#endif
    default: return FirstHit4(blocks, count, s0, d);
    }
}

bool HitsCollider(const MeshObject* worldObjects, const Collider& col, ColliderFaces& cf, std::int32_t c,
                  const Vec3& start, const Vec3& delta, Vec3& normal) {
    FaceBlockSet& set = cf.sets[static_cast<std::size_t>(c)];
    if (!set.ready) PrepareCollider(worldObjects, col, set, cf);
    const float* blocks = cf.data.data() + static_cast<std::size_t>(set.first / kBlock) * kBlockFloats;
    const std::int32_t hit = FirstHit(blocks, set.count, start, delta);
    if (hit < 0) return false;
    const float* f = blocks + (hit / kBlock) * kBlockFloats + hit % kBlock;
    Vec3 n{f[kNx * kBlock], f[kNy * kBlock], f[kNz * kBlock]};
    Normalize(n);
    normal = n;
    return true;
}

void IntegrateWith(ColliderFaces& cf, const MeshObject* worldObjects, const ClothBody& body,
                   const ClothBody& from, ClothBody& to, float h) {
    const float k = body.InvMass * h;
    for (std::int32_t i = 0; i < body.NodeCount; ++i) {
        const ClothNode base = body.Nodes[i];
        const ClothNode src = from.Nodes[i];
        Vec3 vel{base.Velocity.x + src.Force.x * k, base.Velocity.y + src.Force.y * k,
                 base.Velocity.z + src.Force.z * k};
        Vec3 pos{base.Position.x + src.Velocity.x * h, base.Position.y + src.Velocity.y * h,
                 base.Position.z + src.Velocity.z * h};
        const Vec3 start = base.Position;
        const Vec3 delta = Sub(pos, start);
        for (std::int32_t c = 0; c < body.ColliderCount; ++c) {
            const Collider& col = body.Colliders[c];
            const MeshObject& o = worldObjects[col.ObjectIndex];
            if (o.BoxCull && !InsideBox(o, pos)) continue;
            Vec3 n;
            if (HitsCollider(worldObjects, col, cf, c, start, delta, n)) {
                pos = start;
                const float r = (1.0f + body.Bounce) * Dot(n, vel);
                vel.x -= n.x * r;
                vel.y -= n.y * r;
                vel.z -= n.z * r;
                break;
            }
        }
        to.Nodes[i].Position = pos;
        to.Nodes[i].Velocity = vel;
    }
}

} // namespace

void BuildClothBody(const MeshObject& obj, ClothBody& body, ClothBody& scratch, float stiffness,
                    float springDamping, float bounce, float mass, float drag, const Vec3& gravity) {
    const std::int32_t n = std::max(obj.VertexCount, 0);
    body.Nodes = new ClothNode[static_cast<std::size_t>(n)]();
    scratch.Nodes = new ClothNode[static_cast<std::size_t>(n)]();
    body.NodeCount = n;
    scratch.NodeCount = n;
    body.SpringCount = 0;
    body.Stiffness = stiffness;
    body.SpringDamping = springDamping;
    body.Bounce = bounce;
    body.Drag = drag;
    body.Gravity = gravity;
    if (mass > 0.0f) {
        body.Mass = mass;
        body.InvMass = 1.0f / mass;
    } else {
        body.Mass = 0.0f;
        body.InvMass = 0.0f;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        body.Nodes[i].Position = ToVec3(obj.Vertices[i]);
        body.Nodes[i].Velocity = Vec3{};
    }

    // Springs are offered vertex by vertex and, for each vertex, face by
    // face; the first offer of an edge wins. The faces of every vertex are
    // listed once in face order, and an edge set replaces the search through
    // the springs made so far, so large objects build in linear time with the
    // same springs in the same order.
    std::vector<std::int32_t> start(static_cast<std::size_t>(n) + 1, 0);
    auto corners_ok = [n](const Face& f) { return f.A < n && f.B < n && f.C < n; };
    auto for_each_vertex_once = [](const Face& f, auto&& fn) {
        fn(f.A);
        if (f.B != f.A) fn(f.B);
        if (f.C != f.A && f.C != f.B) fn(f.C);
    };
    for (std::int32_t f = 0; f < obj.FaceCount; ++f)
        if (corners_ok(obj.Faces[f])) for_each_vertex_once(obj.Faces[f], [&](std::int32_t v) { ++start[v + 1]; });
    for (std::int32_t v = 0; v < n; ++v) start[v + 1] += start[v];
    std::vector<std::int32_t> incident(static_cast<std::size_t>(start[n]));
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::int32_t f = 0; f < obj.FaceCount; ++f)
        if (corners_ok(obj.Faces[f]))
            for_each_vertex_once(obj.Faces[f], [&](std::int32_t v) { incident[fill[v]++] = f; });

    std::vector<Spring> springs;
    std::unordered_set<std::uint64_t> edges;
    edges.reserve(static_cast<std::size_t>(obj.FaceCount) * 3);
    auto offer = [&](std::int32_t a, std::int32_t b) {
        const std::uint32_t lo = static_cast<std::uint32_t>(std::min(a, b));
        const std::uint32_t hi = static_cast<std::uint32_t>(std::max(a, b));
        if (!edges.insert((static_cast<std::uint64_t>(lo) << 32) | hi).second) return;
        Spring s;
        s.A = a;
        s.B = b;
        springs.push_back(s);
    };
    for (std::int32_t i = 0; i < n; ++i) {
        for (std::int32_t k = start[i]; k < start[i + 1]; ++k) {
            const Face& f = obj.Faces[incident[k]];
            if (f.A == i) { offer(f.B, i); offer(f.C, i); }
            if (f.B == i) { offer(f.A, i); offer(f.C, i); }
            if (f.C == i) { offer(f.B, i); offer(f.A, i); }
        }
    }
    body.Springs = new Spring[springs.size()];
    for (std::size_t s = 0; s < springs.size(); ++s) {
        Spring& sp = body.Springs[s];
        sp = springs[s];
        sp.RestLength = Length(Sub(body.Nodes[sp.A].Position, body.Nodes[sp.B].Position));
    }
    body.SpringCount = static_cast<std::int32_t>(springs.size());
}

void ComputeClothForces(ClothBody& state, const ClothBody& body) {
    ClothNode* nodes = state.Nodes;
    for (std::int32_t i = 0; i < body.NodeCount; ++i) {
        ClothNode& nd = nodes[i];
        nd.Force.x = body.Gravity.x * body.Mass - nd.Velocity.x * body.Drag;
        nd.Force.y = body.Gravity.y * body.Mass - nd.Velocity.y * body.Drag;
        nd.Force.z = body.Gravity.z * body.Mass - nd.Velocity.z * body.Drag;
    }
    for (std::int32_t s = 0; s < body.SpringCount; ++s) {
        const Spring& sp = body.Springs[s];
        ClothNode& a = nodes[sp.A];
        ClothNode& b = nodes[sp.B];
        Vec3 d = Sub(a.Position, b.Position);
        const float len = Length(d);
        const float f = (len - sp.RestLength) * body.Stiffness;
        const float g = body.SpringDamping * Dot(d, Sub(a.Velocity, b.Velocity));
        if (len != 0.0f) {
            ScaleVec3(d, -(f + g) / len);
            a.Force.x += d.x; a.Force.y += d.y; a.Force.z += d.z;
            b.Force.x -= d.x; b.Force.y -= d.y; b.Force.z -= d.z;
        }
    }
}

void IntegrateCloth(const MeshObject* worldObjects, const ClothBody& body, const ClothBody& from, ClothBody& to,
                    float h) {
    ClothColliderFaces.Reset(body.ColliderCount);
    IntegrateWith(ClothColliderFaces, worldObjects, body, from, to, h);
}

bool SegmentHitsTriangle(const Vec3& s0, const Vec3& d, const Vec3i& a, const Vec3i& b, const Vec3i& c, float& t,
                         Vec3& normal) {
    const Vec3 e1 = EdgeOf(a, b);
    const Vec3 e2 = EdgeOf(a, c);
    Vec3 n = Cross(e1, e2);
    if (Dot(n, d) >= 0.0f) return false;
    const Vec3 p = Cross(d, e2);
    const float det = Dot(e1, p);
    if (-0.0001f < det && det < 0.0001f) return false;
    const float inv = 1.0f / det;
    const Vec3 s = Sub(s0, ToVec3(a));
    const float u = Dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    const Vec3 q = Cross(s, e1);
    const float v = Dot(d, q) * inv;
    if (v < 0.0f || u + v > 1.0f) return false;
    const float tt = Dot(e2, q) * inv;
    if (tt < 0.0f || tt > 1.0f) return false;
    Normalize(n);
    t = tt;
    normal = n;
    return true;
}

void StepCloth(MeshObject& obj, const MeshObject* worldObjects, ClothBody& body, ClothBody& scratch,
               std::int32_t steps, float dt, bool euler) {
    // The colliders do not move during the steps (this object's vertices are
    // written only afterwards), so their faces are prepared once per call.
    ColliderFaces& cf = ClothColliderFaces;
    cf.Reset(body.ColliderCount);
    for (std::int32_t s = 0; s < steps; ++s) {
        if (euler) {
            ComputeClothForces(body, body);
            IntegrateWith(cf, worldObjects, body, body, body, dt);
        } else {
            ComputeClothForces(body, body);
            IntegrateWith(cf, worldObjects, body, body, scratch, dt / 2.0f);
            ComputeClothForces(scratch, body);
            IntegrateWith(cf, worldObjects, body, scratch, body, dt);
        }
    }
    Vec3i mn{10000000, 10000000, 10000000}, mx{-10000000, -10000000, -10000000};
    const std::int32_t n = std::min(body.NodeCount, obj.VertexCount);
    for (std::int32_t i = 0; i < n; ++i) {
        const Vec3& p = body.Nodes[i].Position;
        const Vec3i v{SaturateToInt(p.x), SaturateToInt(p.y), SaturateToInt(p.z)};
        obj.Vertices[i] = v;
        mn.x = std::min(mn.x, v.x); mn.y = std::min(mn.y, v.y); mn.z = std::min(mn.z, v.z);
        mx.x = std::max(mx.x, v.x); mx.y = std::max(mx.y, v.y); mx.z = std::max(mx.z, v.z);
    }
    SetBoxCorners(obj, mn, mx);
}

} // namespace vyr
