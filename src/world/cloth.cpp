#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "world/cloth.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <vector>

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

bool HitsCollider(const MeshObject& o, bool useBox, const Vec3& start, const Vec3& delta, Vec3& normal) {
    float t = 0;
    if (useBox) {
        for (const auto& tri : kBoxTriangles)
            if (SegmentHitsTriangle(start, delta, o.BoxCorners[tri[0]], o.BoxCorners[tri[1]], o.BoxCorners[tri[2]],
                                    t, normal))
                return true;
        return false;
    }
    for (std::int32_t f = 0; f < o.FaceCount; ++f) {
        const Face& face = o.Faces[f];
        if (SegmentHitsTriangle(start, delta, o.Vertices[face.A], o.Vertices[face.B], o.Vertices[face.C], t, normal))
            return true;
    }
    return false;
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
            if (HitsCollider(o, col.UseBox != 0, start, delta, n)) {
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
    for (std::int32_t s = 0; s < steps; ++s) {
        if (euler) {
            ComputeClothForces(body, body);
            IntegrateCloth(worldObjects, body, body, body, dt);
        } else {
            ComputeClothForces(body, body);
            IntegrateCloth(worldObjects, body, body, scratch, dt / 2.0f);
            ComputeClothForces(scratch, body);
            IntegrateCloth(worldObjects, body, scratch, body, dt);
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
