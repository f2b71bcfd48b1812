#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "world/cloth.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/simd.h"
#include "core/workers.h"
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

// box: lo x, y, z, hi x, y, z, as the integer corners converted to float.
VYR_SIMD_INLINE bool InsideBox(const float* box, const Vec3& p) {
    return box[0] < p.x && p.x < box[3] && box[1] < p.y && p.y < box[4] && box[2] < p.z && p.z < box[5];
}

// Collision faces of the colliders laid out for testing many faces at once.
// Every face keeps exactly the float values the one-face test derives from its
// corners (first corner, both edges, their cross product), so testing a block
// of faces lane by lane performs the same IEEE operations in the same order as
// SegmentHitsTriangle and finds the same first hit. Lanes past the last face
// are masked, never trusted to miss.
struct FaceStore;

struct FaceBlockSet {
    const FaceStore* store = nullptr; // its faces, from the first on
    std::int32_t count = 0;           // faces
    bool ready = false;     // prepared on the first node that reaches the collider
    bool exact = false;     // its block boxes may be used to skip blocks
    // A small set whose faces each lie across one axis (a box collider): its
    // first entry in the planes, or -1, how many, and the largest edge
    // component and first-corner component (magnitudes) of its faces.
    std::int32_t planeFirst = -1;
    std::int32_t planeCount = 0;
    float planeEdge = 0, planeCorner = 0;
};

// The faces of a set that lie in one plane across an axis with normals to
// the same side, as the plane judge sees them: the axis, the plane's
// coordinate, and of the one non-zero component of their stored normals the
// one smallest in magnitude (so no face's nd is smaller in magnitude).
struct PlaneFaces {
    std::int32_t axis;
    float at;
    float normal;
};

enum : int { kAx, kAy, kAz, kE1x, kE1y, kE1z, kE2x, kE2y, kE2z, kNx, kNy, kNz, kFaceFields };
// Faces are stored in blocks of kBlock: every field of a block is kBlock
// consecutive floats, so one block's data is one contiguous run.
constexpr std::int32_t kBlock = 8;
constexpr std::int32_t kBlockFloats = kBlock * kFaceFields;

// What a block's faces span, for skipping blocks far from a segment: the box
// of their corners, the largest edge component and the largest first-corner
// component (both magnitudes), which bound the rounding of the face test.
struct BlockBound {
    float lo[3], hi[3];
    float edge, corner;
};

// Blocks are judged eight at a time, each field of a group of eight blocks
// being one run of eight floats: the bounds, then the normals again, one run
// per face slot and component (run kNormals + 8 * k + j holds component k of
// face j of each block), so that a face slot of all eight blocks is one vector.
constexpr std::int32_t kGroup = 8;
enum : int { kLoX, kLoY, kLoZ, kHiX, kHiY, kHiZ, kEdge, kCorner, kNormals, kGroupFields = kNormals + 3 * kBlock };

// Corner coordinates below this magnitude convert to float exactly, so the
// box above is the exact box of the triangles the face test sees.
constexpr std::int64_t kExactCoordinate = std::int64_t{1} << 23;

// The sign octant of a delta: bit k set where its component k has its sign
// bit set (zeros of either sign included).
inline std::uint32_t Octant(const Vec3& d) {
    return std::signbit(d.x) | std::signbit(d.y) << 1 | std::signbit(d.z) << 2;
}

// The octants of deltas a face with normal n faces away from: those where
// every non-zero component of n has the delta's component's sign bit. There
// every product n_k * d_k is a zero or has n_k's sign and d_k's, so it is
// >= 0 (possibly -0), and so is every rounded sum of such: the face test's
// nd >= 0 holds and the face is never hit. A face with no normal (never hit)
// faces away from all.
inline std::uint8_t AwayOctants(const float (&n)[3]) {
    // Per axis, the octants whose bit k is clear, then those where it is set.
    constexpr std::uint32_t kClear[3] = {0x55, 0x33, 0x0F}, kSet[3] = {0xAA, 0xCC, 0xF0};
    std::uint32_t octants = 0xFF;
    for (int k = 0; k < 3; ++k)
        if (n[k] != 0.0f) octants &= std::signbit(n[k]) ? kSet[k] : kClear[k];
    return static_cast<std::uint8_t>(octants);
}

// One collider's faces as the tests read them. Grown once and reused: no
// allocation per step.
struct FaceStore {
    std::vector<float> data;
    std::vector<BlockBound> bounds; // one per block
    std::vector<float> groups;      // kGroupFields x kGroup floats per group of blocks
    std::vector<std::uint8_t> away; // per group: the octants of deltas all its faces turn from
    std::vector<PlaneFaces> planes; // if the plane judge may use the set
    std::int32_t used = 0;          // faces
    bool exact = true;              // every corner of the set is exact in float

    void Clear() {
        planes.clear();
        used = 0;
        exact = true;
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

        if (bounds.size() < block + 1) bounds.resize((block + 1) * 2);
        BlockBound& bb = bounds[block];
        if (used % kBlock == 0) {
            bb = BlockBound{};
            for (int k = 0; k < 3; ++k) {
                bb.lo[k] = 3e38f;
                bb.hi[k] = -3e38f;
            }
        }
        // Written out per axis: this runs for every face of a moving
        // collider at every step that reaches it.
        const std::int32_t xyz[3][3] = {{a.x, b.x, c.x}, {a.y, b.y, c.y}, {a.z, b.z, c.z}};
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            // -2^23 < x < 2^23, as one unsigned comparison.
            constexpr std::uint32_t kBias = static_cast<std::uint32_t>(kExactCoordinate - 1);
            for (int i = 0; i < 3; ++i)
                inside &= static_cast<std::uint32_t>(xyz[k][i]) + kBias <= 2 * kBias;
            const float f0 = static_cast<float>(xyz[k][0]), f1 = static_cast<float>(xyz[k][1]),
                        f2 = static_cast<float>(xyz[k][2]);
            bb.lo[k] = std::min(bb.lo[k], std::min(std::min(f0, f1), f2));
            bb.hi[k] = std::max(bb.hi[k], std::max(std::max(f0, f1), f2));
        }
        exact &= inside;
        const float edge = std::max(std::max(std::max(std::fabs(e1.x), std::fabs(e1.y)), std::fabs(e1.z)),
                                    std::max(std::max(std::fabs(e2.x), std::fabs(e2.y)), std::fabs(e2.z)));
        const float corner = std::max(std::max(std::fabs(v[kAx]), std::fabs(v[kAy])), std::fabs(v[kAz]));
        bb.edge = std::max(bb.edge, edge);
        bb.corner = std::max(bb.corner, corner);
        ++used;
    }

    // The group copy of the bounds and normals of every block from firstBlock
    // on. Blocks past the last face (to the end of the group) get an empty box,
    // and faces past the last, like faces with no normal (the face test never
    // reports them: their nd is a zero), a normal that is not a number, which
    // the group judge drops.
    void EndSet(std::int32_t firstBlock) {
        const std::int32_t blocks = (used + kBlock - 1) / kBlock;
        const std::int32_t groupBlocks = (blocks + kGroup - 1) / kGroup * kGroup;
        if (bounds.size() < static_cast<std::size_t>(groupBlocks)) bounds.resize(static_cast<std::size_t>(groupBlocks));
        for (std::int32_t bl = blocks; bl < groupBlocks; ++bl)
            bounds[static_cast<std::size_t>(bl)] = BlockBound{{3e38f, 3e38f, 3e38f}, {-3e38f, -3e38f, -3e38f}, 0, 0};
        const std::size_t groupFloats = static_cast<std::size_t>(groupBlocks / kGroup * kGroupFields * kGroup);
        if (groups.size() < groupFloats) groups.resize(groupFloats * 2);
        const std::size_t groupCount = static_cast<std::size_t>(groupBlocks / kGroup);
        if (away.size() < groupCount) away.resize(groupCount * 2);
        for (std::int32_t bl = firstBlock; bl < groupBlocks; ++bl) {
            if (bl % kGroup == 0 || bl == firstBlock) away[static_cast<std::size_t>(bl / kGroup)] = 0xFF;
            const BlockBound& bb = bounds[static_cast<std::size_t>(bl)];
            float* g = groups.data() + static_cast<std::size_t>(bl / kGroup) * kGroupFields * kGroup + bl % kGroup;
            const float fields[kNormals] = {bb.lo[0], bb.lo[1], bb.lo[2], bb.hi[0], bb.hi[1], bb.hi[2], bb.edge, bb.corner};
            for (int k = 0; k < kNormals; ++k) g[k * kGroup] = fields[k];
            for (std::int32_t j = 0; j < kBlock; ++j) {
                const std::int32_t face = bl * kBlock + j;
                float n[3] = {0.0f, 0.0f, 0.0f};
                if (face < used)
                    for (int k = 0; k < 3; ++k)
                        n[k] = data[static_cast<std::size_t>(bl) * kBlockFloats + (kNx + k) * kBlock + j];
                away[static_cast<std::size_t>(bl / kGroup)] &= AwayOctants(n);
                if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)
                    n[0] = n[1] = n[2] = std::numeric_limits<float>::quiet_NaN();
                for (int k = 0; k < 3; ++k) g[(kNormals + k * kBlock + j) * kGroup] = n[k];
            }
        }
        used = groupBlocks * kBlock;
    }
};

// A collider's prepared faces and the corners they were made from (three a
// face, in the order Add took them), so that the next call recognises an
// unchanged collider exactly and prepares only one that changed.
struct PreparedCollider {
    FaceStore store;
    FaceBlockSet set;
    const MeshObject* object = nullptr;
    std::uint8_t useBox = 0;
    std::vector<Vec3i> corners;
    std::uint64_t used = 0; // the call that last asked for it
};

// Prepared colliders kept across calls (the show's worlds have fewer); a
// call that reaches more keeps them all until it ends.
constexpr std::size_t kKeptColliders = 32;

struct ColliderFaces {
    std::vector<FaceBlockSet> sets; // one per collider of the body
    // Per collider, whether a node must be inside its box to be tested, and
    // that box converted to float once rather than per node and step.
    std::vector<std::uint8_t> boxCull;
    std::vector<float> cullBox; // lo x, y, z, hi x, y, z per collider
    std::vector<std::unique_ptr<PreparedCollider>> kept;
    std::uint64_t call = 0;

    // For one call's steps: the colliders do not move while they run.
    void Reset(const MeshObject* worldObjects, const ClothBody& body) {
        ++call;
        const std::size_t colliders = static_cast<std::size_t>(std::max(body.ColliderCount, 0));
        sets.assign(colliders, FaceBlockSet{});
        boxCull.assign(colliders, 0);
        cullBox.assign(colliders * 6, 0.0f);
        for (std::size_t c = 0; c < colliders; ++c) {
            const MeshObject& o = worldObjects[body.Colliders[c].ObjectIndex];
            boxCull[c] = o.BoxCull != 0;
            const Vec3i& lo = o.BoxCorners[0];
            const Vec3i& hi = o.BoxCorners[7];
            const float box[6] = {static_cast<float>(lo.x), static_cast<float>(lo.y), static_cast<float>(lo.z),
                                  static_cast<float>(hi.x), static_cast<float>(hi.y), static_cast<float>(hi.z)};
            std::copy(box, box + 6, cullBox.begin() + static_cast<std::ptrdiff_t>(c * 6));
        }
    }
};

ColliderFaces ClothColliderFaces;

// Sets of at most this many faces are judged face by face when their faces
// lie across axes.
constexpr std::int32_t kPlaneJudgeUpTo = 16;

// The planes of a small set, if every face of it lies across an axis (its
// normal has one component that is not zero, and neither edge moves along
// that axis) or has no normal (it never reports a hit: see PlanesMiss).
void PreparePlanes(FaceBlockSet& set, FaceStore& cf) {
    const std::size_t first = cf.planes.size();
    float edge = 0, corner = 0;
    for (std::int32_t i = 0; i < set.count; ++i) {
        const float* f = cf.data.data() + static_cast<std::size_t>(i / kBlock) * kBlockFloats + i % kBlock;
        auto field = [f](int k) { return f[k * kBlock]; };
        int across = 0, axis = 0;
        for (int k = 0; k < 3; ++k) {
            if (field(kNx + k) == 0.0f) continue;
            ++across;
            axis = k;
            if (field(kE1x + k) != 0.0f || field(kE2x + k) != 0.0f) across = 99;
        }
        if (across > 1) {
            cf.planes.resize(first);
            return;
        }
        for (int k = 0; k < 3; ++k) {
            edge = std::max({edge, std::fabs(field(kE1x + k)), std::fabs(field(kE2x + k))});
            corner = std::max(corner, std::fabs(field(kAx + k)));
        }
        if (across == 0) continue;
        const PlaneFaces face{axis, field(kAx + axis), field(kNx + axis)};
        auto same = [&](const PlaneFaces& p) {
            return p.axis == face.axis && p.at == face.at && (p.normal > 0.0f) == (face.normal > 0.0f);
        };
        const auto known = std::find_if(cf.planes.begin() + static_cast<std::ptrdiff_t>(first), cf.planes.end(), same);
        if (known == cf.planes.end())
            cf.planes.push_back(face);
        else if (std::fabs(face.normal) < std::fabs(known->normal))
            known->normal = face.normal;
    }
    set.planeFirst = static_cast<std::int32_t>(first);
    set.planeCount = static_cast<std::int32_t>(cf.planes.size() - first);
    set.planeEdge = edge;
    set.planeCorner = corner;
}

// The corners the faces of a collider are made from, three a face, or
// false when they are not those of kept.
bool SameCorners(const MeshObject& o, const Collider& col, const std::vector<Vec3i>& kept) {
    auto same = [](const Vec3i& a, const Vec3i& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    if (col.UseBox != 0) {
        if (kept.size() != 3 * std::size(kBoxTriangles)) return false;
        const Vec3i* k = kept.data();
        for (const auto& tri : kBoxTriangles)
            for (int j = 0; j < 3; ++j, ++k)
                if (!same(*k, o.BoxCorners[tri[j]])) return false;
        return true;
    }
    const std::size_t faces = static_cast<std::size_t>(std::max(o.FaceCount, 0));
    if (kept.size() != 3 * faces) return false;
    const Vec3i* k = kept.data();
    for (std::size_t f = 0; f < faces; ++f, k += 3) {
        const Face& face = o.Faces[f];
        if (!same(k[0], o.Vertices[face.A]) || !same(k[1], o.Vertices[face.B]) || !same(k[2], o.Vertices[face.C]))
            return false;
    }
    return true;
}

// Colliders are prepared when a node first reaches them, so an object no
// node comes near is never read, as in the one-face-at-a-time test. A
// collider whose faces have the same corners as when it was last prepared
// (the static scenery, call after call) keeps what was prepared then: the
// prepared faces depend on nothing else.
void PrepareCollider(const MeshObject* worldObjects, const Collider& col, FaceBlockSet& set, ColliderFaces& cf) {
    const MeshObject& o = worldObjects[col.ObjectIndex];
    const std::uint64_t now = cf.call;
    PreparedCollider* p = nullptr;
    for (auto& k : cf.kept)
        if (k->object == &o && k->useBox == col.UseBox) p = k.get();
    if (p && SameCorners(o, col, p->corners)) {
        p->used = now;
        set = p->set;
        return;
    }
    if (!p) {
        // The least recently asked for, but never one this call's sets use.
        for (auto& k : cf.kept)
            if (k->used != now && (!p || k->used < p->used)) p = k.get();
        if (!p || cf.kept.size() < kKeptColliders) p = cf.kept.emplace_back(std::make_unique<PreparedCollider>()).get();
    }
    p->object = &o;
    p->useBox = col.UseBox;
    p->used = now;
    FaceStore& st = p->store;
    st.Clear();
    // Sized once (kept storage), then written in place.
    const std::size_t faces =
        col.UseBox != 0 ? std::size(kBoxTriangles) : static_cast<std::size_t>(std::max(o.FaceCount, 0));
    p->corners.resize(3 * faces);
    Vec3i* corners = p->corners.data();
    auto add = [&corners, &st](const Vec3i& a, const Vec3i& b, const Vec3i& c) {
        corners[0] = a;
        corners[1] = b;
        corners[2] = c;
        corners += 3;
        st.Add(a, b, c);
    };
    if (col.UseBox != 0) {
        for (const auto& tri : kBoxTriangles) add(o.BoxCorners[tri[0]], o.BoxCorners[tri[1]], o.BoxCorners[tri[2]]);
    } else {
        for (std::int32_t f = 0; f < o.FaceCount; ++f) {
            const Face& face = o.Faces[f];
            add(o.Vertices[face.A], o.Vertices[face.B], o.Vertices[face.C]);
        }
    }
    FaceBlockSet& made = p->set;
    made = FaceBlockSet{};
    made.store = &st;
    made.count = st.used;
    made.ready = true;
    made.exact = st.exact;
    st.EndSet(0);
    if (made.exact && made.count <= kPlaneJudgeUpTo) PreparePlanes(made, st);
    set = made;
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

#if VYR_SIMD_HAS_AVX2
// One instruction on the whole register. Not forced inline: the templates
// every path shares call it only where Lanes is 8, which the AVX2 entry
// points alone instantiate, and it is inlined once they are inlined there.
VYR_TARGET_AVX2 inline std::uint32_t MaskBitsAvx2(simd::I32x8 m) {
    return static_cast<std::uint32_t>(_mm256_movemask_ps(reinterpret_cast<__m256>(m)));
}
#endif

// simd::MaskBits, on eight lanes as the AVX2 instruction where Lanes says
// the caller is the AVX2 form.
template <int Lanes, typename I>
VYR_INLINE std::uint32_t Bits(I m) {
#if VYR_SIMD_HAS_AVX2
    if constexpr (Lanes == 8)
        return MaskBitsAvx2(m);
    else
#endif
        return simd::MaskBits(m);
}

// Taken for every block tested, so a lane-bit extraction rather than a fold
// of the lanes through memory.
template <int Lanes, typename I>
VYR_INLINE bool None(I m) {
    return Bits<Lanes>(m) == 0;
}

template <typename F>
VYR_INLINE F LoadField(const float* block, int k) {
    F x;
    std::memcpy(&x, block + k * kBlock, sizeof(F));
    return x;
}

// A segment's box and magnitudes, for skipping whole blocks of faces.
struct SegmentBound {
    float lo[3], hi[3];
    float start;  // largest start component (magnitude)
    float delta;  // largest delta component (magnitude)
};

using G32x8 = simd::F32x8;
using GI32x8 = simd::I32x8;

VYR_INLINE G32x8 Max8(G32x8 a, G32x8 b) { return a > b ? a : b; }

template <typename V>
VYR_INLINE V LoadGroup(const float* group, int k) {
    V x;
    std::memcpy(&x, group + k * kGroup, sizeof(V));
    return x;
}

// 1/x rounded up to a power of two (1/x <= r < 2/x), from x's exponent
// alone: for a normal x below 2^127. Rounding is monotonic, so y * r is never
// below the rounded y / x, and a limit formed from it never below the one
// the quotient gives.
inline float UpperReciprocal(float x) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = 0x7F000000u - (bits & 0x7F800000u);
    float r;
    std::memcpy(&r, &bits, sizeof r);
    return r;
}

template <typename F, typename I>
VYR_INLINE F UpperReciprocal(const F& x) {
    return reinterpret_cast<F>(0x7F000000 - (reinterpret_cast<I>(x) & 0x7F800000));
}

// The bit patterns of nd for face slot j of a group's eight blocks.
VYR_INLINE GI32x8 GroupNd(const float* group, const Vec3& d, int j) {
    using F = G32x8;
    return reinterpret_cast<GI32x8>(LoadGroup<F>(group, kNormals + j) * d.x +
                                    LoadGroup<F>(group, kNormals + kBlock + j) * d.y +
                                    LoadGroup<F>(group, kNormals + 2 * kBlock + j) * d.z);
}

// Which blocks of a group of eight may hold a face the segment hits.
//
// Bounding the rounding of the face test (no fused operations; u = 2^-24;
// magnitudes are largest components: S for the segment's start less the
// face's first corner, D for the delta, E for the edges): every triple
// product it forms (det, and the numerators of u, v and t) is within
// 30u times the product of its three factors' magnitudes, and the stored
// normal's dot product with the delta (nd, formed first) is within
// G = 32u * D * E^2 of -det. So wherever |nd| > 4G, |det| > |nd| - 2G is at
// least twice det's own error, and for a reported hit u, v and t are each
// within 2 * (3u + error of their numerator + error of det) / |det| of the
// exact solution; the reported point on the segment then lies within
//     base + 64u * D * E^2 * (3S + D + 2E) / |det|
// of the triangle (base: the rounding of the start and of u + v, under
// 13u * (S + D + E)). So if the block's box is g + 32u * (S + D + E) away
// from the segment's box in some axis (the block is far), only a face with
// |nd| <= tau = max(4G, 2G + 128u * D * E^2 * (3S + D + 2E) / g) can report
// a hit; any face with nd >= 0 fails the face test's first condition.
//
// The judge takes 1/g as UpperReciprocal(g), a block being far only where g
// is at least 2^-100 (every real block's g is below 2^127; blocks past the
// last are dropped by their normals whatever it gives): its limit is never
// below the tau the quotient gives, so every block the quotient would keep
// is kept, without the division's wait.
//
// Each face's nd is formed here exactly as the face test forms it (the same
// stored values, the same operations in the same order), one face slot of
// all eight blocks at a time; a block is kept if one of its faces has
// nd < 0 and is near or has |nd| <= tau. Both conditions are one signed
// integer comparison of the bit patterns: nd <= -0 and |nd| <= tau exactly
// where bits(nd) <= bits(-tau) (-infinity for a near block), since a
// negative float's pattern grows with its magnitude and every other pattern
// lies above. That keeps also nd = -0, which the face test rejects: only
// more work, never a lost hit. nd is always finite here (corners exact, so
// normal components below 2^49, and the segment's bound holds), except for
// faces with no normal, whose copy is not a number (see EndSet) so that
// they, which never hit, drop like nd >= 0 whichever sign the product takes.
// The limit of GroupKeeps for the eight blocks of a group: bits(-tau) where
// a block is far, the pattern of -infinity where it is near.
VYR_INLINE GI32x8 GroupLimit(const float* group, const SegmentBound& seg) {
    using F = G32x8;
    using I = GI32x8;
    constexpr float u = 0x1p-24f, K = 0x1p-19f;
    F gap = F{} - 3e38f;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        gap = Max8(gap, LoadGroup<F>(group, kLoX + k) - seg.hi[k]);
        gap = Max8(gap, seg.lo[k] - LoadGroup<F>(group, kHiX + k));
    }
    const F E = LoadGroup<F>(group, kEdge);
    const F S = LoadGroup<F>(group, kCorner) + seg.start;
    const float D = seg.delta;
    const F g = gap - 32.0f * u * (S + D + E);
    const F G = K * D * E * E;
    const F t = Max8(4.0f * G, 2.0f * G + 4.0f * G * (3.0f * S + D + 2.0f * E) * UpperReciprocal<F, I>(g));
    const I far = (g >= 0x1p-100f) & (t < 1e30f);
    // -nd > limit as nd < -limit (negation is exact).
    const F below = far ? -t : F{} - std::numeric_limits<float>::infinity();
    return reinterpret_cast<I>(below);
}

template <int Lanes>
VYR_INLINE std::uint32_t GroupKeeps(const float* group, const SegmentBound& seg, const Vec3& d) {
    using I = GI32x8;
    if constexpr (Lanes == 8) {
        // A block is kept where its smallest pattern is at or below the
        // limit: one lane minimum a face (one instruction on AVX2).
        I least = GroupNd(group, d, 0);
#pragma GCC unroll 8
        for (int j = 1; j < kBlock; ++j) {
            const I x = GroupNd(group, d, j);
            least = x < least ? x : least;
        }
        // Every limit is at or below the pattern of -infinity (a far
        // block's -tau is finite): a group with no nd at or below it (no
        // face turned towards the step) keeps nothing, and its limits are
        // not worked out.
        constexpr std::int32_t kMinusInfinity = static_cast<std::int32_t>(0xFF800000u);
        if (None<Lanes>(least <= kMinusInfinity)) return 0;
        return Bits<Lanes>(least <= GroupLimit(group, seg));
    } else {
        const I limit = GroupLimit(group, seg);
        I drop = ~I{};
        for (int j = 0; j < kBlock; ++j) drop &= GroupNd(group, d, j) > limit;
        return Bits<Lanes>(~drop);
    }
}

// The one-face test on the faces of one block from base on (of count),
// lane by lane with its arithmetic unchanged: the lowest face hit, or -1.
template <int Lanes>
VYR_INLINE std::int32_t BlockFirstHit(const float* bb, std::int32_t base, std::int32_t count,
                                      const typename VecOf<Lanes>::F (&s0)[3],
                                      const typename VecOf<Lanes>::F (&d)[3]) {
    using F = typename VecOf<Lanes>::F;
    using I = typename VecOf<Lanes>::I;
    const F dx = d[0], dy = d[1], dz = d[2];
    const F zero = F{}, one = F{} + 1.0f, lo = F{} - 0.0001f, hi = F{} + 0.0001f;
    for (std::int32_t off = 0; off < kBlock; off += Lanes) {
        if (base + off >= count) break;
        const float* fb = bb + off;
        // Dot(n, d) >= 0: no hit.
        const F nd = LoadField<F>(fb, kNx) * dx + LoadField<F>(fb, kNy) * dy + LoadField<F>(fb, kNz) * dz;
        I ok = ~(nd >= zero);
        // Most lanes fail here or at u; the rest of their arithmetic would
        // decide nothing.
        if (None<Lanes>(ok)) continue;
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
        const F sx = s0[0] - LoadField<F>(fb, kAx), sy = s0[1] - LoadField<F>(fb, kAy),
                sz = s0[2] - LoadField<F>(fb, kAz);
        const F u = (sx * px + sy * py + sz * pz) * inv;
        ok &= ~((u < zero) | (u > one));
        if (None<Lanes>(ok)) continue;
        // q = Cross(s, e1).
        const F qx = sy * e1z - e1y * sz;
        const F qy = sz * e1x - e1z * sx;
        const F qz = e1y * sx - sy * e1x;
        const F w = (dx * qx + dy * qy + dz * qz) * inv;
        ok &= ~((w < zero) | (u + w > one));
        const F tt = (e2x * qx + e2y * qy + e2z * qz) * inv;
        ok &= ~((tt < zero) | (tt > one));
        if (None<Lanes>(ok)) continue;
        const std::int32_t live = std::min<std::int32_t>(Lanes, count - base - off);
        const std::uint32_t hits = Bits<Lanes>(ok) & ((1u << live) - 1u);
        if (hits != 0) return base + off + std::countr_zero(hits);
    }
    return -1;
}

// Index of the first of the count faces stored from blocks that the segment hits,
// or -1. Each lane runs the one-face test's arithmetic unchanged. With seg,
// blocks that cannot hold a hit are skipped: a group of blocks whose faces
// all turn from the delta's octant is passed over, any other is judged
// whole, and only the blocks left (most often none) are tested, in order.
template <int Lanes>
VYR_INLINE std::int32_t FirstHitBody(const float* blocks, const float* groups, const std::uint8_t* away,
                                     std::int32_t count, const Vec3& s0, const Vec3& d, const SegmentBound* seg) {
    using F = typename VecOf<Lanes>::F;
    const F dv[3] = {F{} + d.x, F{} + d.y, F{} + d.z};
    const F sv[3] = {F{} + s0.x, F{} + s0.y, F{} + s0.z};
    const std::int32_t blockCount = (count + kBlock - 1) / kBlock;
    if (!seg) {
        for (std::int32_t block = 0; block < blockCount; ++block) {
            const std::int32_t hit = BlockFirstHit<Lanes>(blocks + block * kBlockFloats, block * kBlock, count, sv, dv);
            if (hit >= 0) return hit;
        }
        return -1;
    }
    const std::uint32_t octant = Octant(d);
    for (std::int32_t first = 0; first < blockCount; first += kGroup) {
        if (away[first / kGroup] >> octant & 1u) continue;
        std::uint32_t test = GroupKeeps<Lanes>(groups + (first / kGroup) * kGroupFields * kGroup, *seg, d);
        for (; test != 0; test &= test - 1) {
            const std::int32_t block = first + std::countr_zero(test);
            const std::int32_t hit = BlockFirstHit<Lanes>(blocks + block * kBlockFloats, block * kBlock, count, sv, dv);
            if (hit >= 0) return hit;
        }
    }
    return -1;
}

std::int32_t FirstHitPlain(const float* blocks, const float* groups, const std::uint8_t* away, std::int32_t count,
                           const Vec3& s0, const Vec3& d, const SegmentBound* seg) {
    return FirstHitBody<1>(blocks, groups, away, count, s0, d, seg);
}

std::int32_t FirstHit4(const float* blocks, const float* groups, const std::uint8_t* away, std::int32_t count,
                       const Vec3& s0, const Vec3& d, const SegmentBound* seg) {
    return FirstHitBody<4>(blocks, groups, away, count, s0, d, seg);
}

#if VYR_SIMD_HAS_AVX2
VYR_TARGET_AVX2 std::int32_t FirstHitAvx2(const float* blocks, const float* groups, const std::uint8_t* away,
                                          std::int32_t count, const Vec3& s0, const Vec3& d,
                                          const SegmentBound* seg) {
    return FirstHitBody<8>(blocks, groups, away, count, s0, d, seg);
}
#endif

using FirstHitFn = std::int32_t (*)(const float*, const float*, const std::uint8_t*, std::int32_t, const Vec3&,
                                     const Vec3&, const SegmentBound*);

// Chosen once per integration: the path does not change while it runs.
FirstHitFn ChooseFirstHit() {
    switch (simd::ActivePath()) {
    case simd::Path::Plain: return FirstHitPlain;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: return FirstHitAvx2;
#endif
    default: return FirstHit4;
    }
}

// The segment from start to end (= start + delta up to rounding) as a
// SegmentBound, or false where the block skip's error bound does not hold
// (values not finite, so large that products overflow, or so small that
// they leave the normal range).
// The box and magnitudes of the segment from start to end (= start + delta
// up to rounding), or false where the skips' error bound does not hold (a
// component not finite, or so large that products overflow; a delta so
// small that they leave the normal range). Every component is compared, so
// that a value that is not a number anywhere refuses.
inline bool BoundSegmentBox(const Vec3& start, const Vec3& end, const Vec3& delta, SegmentBound& seg) {
    const float s[3] = {start.x, start.y, start.z}, e[3] = {end.x, end.y, end.z};
    const float as[3] = {std::fabs(start.x), std::fabs(start.y), std::fabs(start.z)};
    const float ad[3] = {std::fabs(delta.x), std::fabs(delta.y), std::fabs(delta.z)};
    const float ae[3] = {std::fabs(end.x), std::fabs(end.y), std::fabs(end.z)};
    // A sum is not finite if any of its terms is not (a largest component
    // could pass over a value that is not a number).
    if (!((as[0] + as[1] + as[2]) + (ad[0] + ad[1] + ad[2]) + (ae[0] + ae[1] + ae[2]) < 1e30f)) return false;
    seg.start = std::max({as[0], as[1], as[2]});
    seg.delta = std::max({ad[0], ad[1], ad[2]});
    if (!(seg.start < 1e7f && seg.delta < 1e7f && seg.delta > 1e-10f)) return false;
    for (int k = 0; k < 3; ++k) {
        seg.lo[k] = std::min(s[k], e[k]);
        seg.hi[k] = std::max(s[k], e[k]);
    }
    return true;
}

// A step's bound as the vector judge of several nodes already worked it
// out (SegmentLanes::Bound, the same operations as BoundSegmentBox lane by
// lane): its fields lo x, y, z, hi x, y, z, start, delta, each a run of
// `lanes` floats, this node's lane, and whether the bound holds there.
struct LaneBound {
    const float* fields = nullptr;
    std::int32_t lanes = 0;
    std::int32_t lane = 0;
    bool ok = false;
};

// The segment's bound, worked out (or taken from the lanes) for the first
// collider that uses it.
struct LazyBound {
    const Vec3& start;
    const Vec3& end;
    const Vec3& delta;
    LaneBound known;
    SegmentBound bound;
    int state = 0; // 0: not yet, 1: worked out, 2: not usable
    const SegmentBound* Get() {
        if (state == 0) {
            if (known.fields) {
                state = known.ok ? 1 : 2;
                auto field = [this](int k) { return known.fields[k * known.lanes + known.lane]; };
                for (int k = 0; k < 3; ++k) {
                    bound.lo[k] = field(k);
                    bound.hi[k] = field(3 + k);
                }
                bound.start = field(6);
                bound.delta = field(7);
            } else {
                state = BoundSegmentBox(start, end, delta, bound) ? 1 : 2;
            }
        }
        return state == 2 ? nullptr : &bound;
    }
};

// Sets of at most this many blocks are tested whole: judging their blocks
// costs about as much as testing them.
constexpr std::int32_t kJudgeFrom = 2 * kBlock;

// Whether no face of a set of planes can report a hit: GroupKeeps's bound
// (with its reciprocal) with each face as a block of its own, whose box lies in the face's plane,
// so the segment's box is at least its distance from that plane away from
// it. With start and delta finite (as seg says), a face's nd (the face test's first
// product) is its one normal component times the delta's along that axis, to
// the bit: the other products are zeros of either sign, which leave a sum
// unchanged unless it is zero. So it is >= 0 (the face test fails) where the
// delta's component is zero or has the normal's sign, and otherwise no
// smaller in magnitude than the plane's smallest normal times that
// component. A face with no normal has nd = 0 and always fails.
bool PlanesMiss(const PlaneFaces* planes, std::int32_t count, float edge, float corner, const SegmentBound& seg,
                const Vec3& d) {
    const float dv[3] = {d.x, d.y, d.z};
    constexpr float u = 0x1p-24f, K = 0x1p-19f;
    const float E = edge, S = corner + seg.start, D = seg.delta;
    const float margin = 32.0f * u * (S + D + E);
    const float G = K * D * E * E;
    const float rise = 4.0f * G * (3.0f * S + D + 2.0f * E);
    for (std::int32_t i = 0; i < count; ++i) {
        const PlaneFaces& p = planes[i];
        const float dk = dv[p.axis];
        if (dk == 0.0f || (dk > 0.0f) == (p.normal > 0.0f)) continue;
        const float magnitude = std::fabs(p.normal * dk);
        const float g = std::max(p.at - seg.hi[p.axis], seg.lo[p.axis] - p.at) - margin;
        if (!(g >= 0x1p-100f)) return false;
        const float tau = std::max(4.0f * G, 2.0f * G + rise * UpperReciprocal(g));
        if (!(tau < 1e30f) || !(magnitude > tau)) return false;
    }
    return true;
}

// planesJudged: the plane judge has already let this step through (it only
// passes over work, so skipping it never changes a result).
bool HitsCollider(FirstHitFn firstHit, const MeshObject* worldObjects, const Collider& col, ColliderFaces& cf,
                  std::int32_t c, const Vec3& start, const Vec3& delta, LazyBound& lazy, bool planesJudged,
                  Vec3& normal) {
    FaceBlockSet& set = cf.sets[static_cast<std::size_t>(c)];
    if (!set.ready) PrepareCollider(worldObjects, col, set, cf);
    if (set.planeFirst >= 0 && !planesJudged) {
        const SegmentBound* seg = lazy.Get();
        if (seg && PlanesMiss(set.store->planes.data() + set.planeFirst, set.planeCount, set.planeEdge, set.planeCorner,
                              *seg, delta))
            return false;
    }
    const float* blocks = set.store->data.data();
    const float* groups = set.store->groups.data();
    const SegmentBound* seg = set.exact && set.count > kJudgeFrom ? lazy.Get() : nullptr;
    const std::int32_t hit = firstHit(blocks, groups, set.store->away.data(), set.count, start, delta, seg);
    if (hit < 0) return false;
    const float* f = blocks + (hit / kBlock) * kBlockFloats + hit % kBlock;
    Vec3 n{f[kNx * kBlock], f[kNy * kBlock], f[kNz * kBlock]};
    Normalize(n);
    normal = n;
    return true;
}

// The colliders one call judges a node against at once (bits of a mask).
constexpr std::int32_t kJudgedColliders = 64;

// One node's step: the colliders in turn until one stops it. Of the count
// colliders of the ascending list, mask picks those the node's step may meet
// (the others are ones the tests below would pass over for it); with more
// than kJudgedColliders listed every one is tried.
// Of those, bit k of judged is set where the judge of several steps has
// already made the plane judge of list[k] for this step.
// The node's free step (start, end = start + velocity * h, delta = end -
// start, and the velocity after the forces) comes worked out by the caller.
void IntegrateNode(FirstHitFn firstHit, ColliderFaces& cf, const MeshObject* worldObjects, const ClothBody& body,
                   ClothNode& out, const Vec3& start, const Vec3& end, const Vec3& delta, Vec3 vel,
                   const std::int32_t* list, std::int32_t count, std::uint64_t mask, std::uint64_t judged,
                   const LaneBound& known) {
    const std::uint8_t* boxCull = cf.boxCull.data();
    const float* cullBox = cf.cullBox.data();
    Vec3 pos = end;
    LazyBound lazy{start, end, delta, known, {}, 0};
    auto stops = [&](std::int32_t c, bool planesJudged) {
        if (boxCull[c] && !InsideBox(cullBox + 6 * c, end)) return false;
        Vec3 n;
        if (!HitsCollider(firstHit, worldObjects, body.Colliders[c], cf, c, start, delta, lazy, planesJudged, n))
            return false;
        pos = start;
        const float r = (1.0f + body.Bounce) * Dot(n, vel);
        vel.x -= n.x * r;
        vel.y -= n.y * r;
        vel.z -= n.z * r;
        return true;
    };
    if (count > kJudgedColliders) {
        for (std::int32_t j = 0; j < count; ++j)
            if (stops(list[j], false)) break;
    } else {
        for (; mask != 0; mask &= mask - 1) {
            const int k = std::countr_zero(mask);
            if (stops(list[k], (judged >> k & 1u) != 0)) break;
        }
    }
    out.Position = pos;
    out.Velocity = vel;
}

template <typename F, typename I>
VYR_INLINE F Abs(const F& x) {
    return reinterpret_cast<F>(reinterpret_cast<I>(x) & 0x7FFFFFFF);
}

// (a < b) ? b : a, as std::max picks.
template <typename F>
VYR_INLINE F Larger(const F& a, const F& b) {
    return a < b ? b : a;
}

// BoundSegmentBox lane by lane: which lanes' bounds hold (ok) and their box
// and magnitudes.
template <typename F, typename I>
struct SegmentLanes {
    I ok;
    F lo[3], hi[3]; // then start and delta: LaneBound reads the eight as one run
    F start, delta;
    VYR_INLINE void Bound(const F (&s)[3], const F (&e)[3], const F (&d)[3]) {
        const F as[3] = {Abs<F, I>(s[0]), Abs<F, I>(s[1]), Abs<F, I>(s[2])};
        const F ad[3] = {Abs<F, I>(d[0]), Abs<F, I>(d[1]), Abs<F, I>(d[2])};
        const F ae[3] = {Abs<F, I>(e[0]), Abs<F, I>(e[1]), Abs<F, I>(e[2])};
        ok = (as[0] + as[1] + as[2]) + (ad[0] + ad[1] + ad[2]) + (ae[0] + ae[1] + ae[2]) < 1e30f;
        start = Larger(Larger(as[0], as[1]), as[2]);
        delta = Larger(Larger(ad[0], ad[1]), ad[2]);
        ok &= (start < 1e7f) & (delta < 1e7f) & (delta > 1e-10f);
        for (int k = 0; k < 3; ++k) {
            lo[k] = e[k] < s[k] ? e[k] : s[k];
            hi[k] = Larger(s[k], e[k]);
        }
    }
};

// PlanesMiss lane by lane, with the same operations in the same order, for
// lanes whose segment bound holds.
template <typename F, typename I>
VYR_INLINE I PlanesMissLanes(const PlaneFaces* planes, std::int32_t count, float edge, float corner,
                             const SegmentLanes<F, I>& seg, const F (&d)[3]) {
    constexpr float u = 0x1p-24f, K = 0x1p-19f;
    const float E = edge;
    const F S = corner + seg.start, D = seg.delta;
    const F margin = 32.0f * u * (S + D + E);
    const F G = K * D * E * E;
    const F rise = 4.0f * G * (3.0f * S + D + 2.0f * E);
    I miss = seg.ok;
    for (std::int32_t i = 0; i < count; ++i) {
        const PlaneFaces& p = planes[i];
        const F dk = d[p.axis];
        const I against = p.normal > 0.0f ? ~(dk == 0.0f) & ~(dk > 0.0f) : (dk > 0.0f);
        const F magnitude = Abs<F, I>(p.normal * dk);
        const F g = Larger(p.at - seg.hi[p.axis], seg.lo[p.axis] - p.at) - margin;
        const F tau = Larger(4.0f * G, 2.0f * G + rise * UpperReciprocal<F, I>(g));
        const I holds = (g >= 0x1p-100f) & (tau < 1e30f) & (magnitude > tau);
        miss &= ~against | holds;
    }
    return miss;
}

// Of Lanes nodes' steps (start, end, delta), those that one of the listed
// colliders may stop: bit k of may[j] (clear on entry) set where lane j's step may meet
// collider list[k]. A collider is passed over for a step only where the
// tests the one-node step makes before any face test (the cull box, the
// plane judge), made lane by lane with the same operations, rule it out.
// Bit k of judged is set where the plane judge of list[k] was made.
// Returns the lanes with any bit set; for those, seg holds their bounds.
template <int Lanes>
VYR_INLINE std::uint32_t StepsThatMayHit(const ColliderFaces& cf, const std::int32_t* list, std::int32_t count,
                                         const typename VecOf<Lanes>::F (&s)[3],
                                         const typename VecOf<Lanes>::F (&e)[3],
                                         const typename VecOf<Lanes>::F (&d)[3], std::uint64_t (&may)[Lanes],
                                         std::uint64_t& judged, SegmentLanes<typename VecOf<Lanes>::F, typename VecOf<Lanes>::I>& seg) {
    using I = typename VecOf<Lanes>::I;
    std::uint32_t any = 0;
    bool bounded = false;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t c = list[k];
        const FaceBlockSet& set = cf.sets[static_cast<std::size_t>(c)];
        I reach = ~I{};
        if (cf.boxCull[static_cast<std::size_t>(c)]) {
            const float* box = cf.cullBox.data() + 6 * c;
            reach = (box[0] < e[0]) & (e[0] < box[3]) & (box[1] < e[1]) & (e[1] < box[4]) & (box[2] < e[2]) &
                    (e[2] < box[5]);
            if (None<Lanes>(reach)) continue;
        }
        // A collider not prepared yet is left to the one-node step, which prepares it.
        if (set.ready && set.planeFirst >= 0) {
            if (!bounded) {
                seg.Bound(s, e, d);
                bounded = true;
            }
            reach &= ~PlanesMissLanes(set.store->planes.data() + set.planeFirst, set.planeCount, set.planeEdge,
                                      set.planeCorner, seg, d);
            judged |= std::uint64_t{1} << k;
        }
        const std::uint32_t bits = Bits<Lanes>(reach);
        any |= bits;
        for (std::uint32_t b = bits; b != 0; b &= b - 1) may[std::countr_zero(b)] |= std::uint64_t{1} << k;
    }
    // The one-node steps that follow need the bound for their face tests.
    if (any != 0 && !bounded) seg.Bound(s, e, d);
    return any;
}

// One call's nodes as runs of floats, per field: grown once and reused.
struct NodeLanes {
    enum : int { kStart = 0, kEnd = 3, kDelta = 6, kVel = 9, kFields = 12 };
    std::vector<float> field[kFields];
    std::vector<std::int32_t> colliders; // ascending: those some node of the call may reach
};
thread_local NodeLanes ClothNodeLanes;

#if VYR_SIMD_HAS_AVX2
// IntegrateBody's free step for the first whole groups of eight of the n
// nodes, each field gathered from the node records (nine floats a node), the
// same operations as the one-node form; returns how many nodes it did.
VYR_TARGET_AVX2 std::int32_t FreeStepsAvx2(const ClothNode* base, const ClothNode* src, std::int32_t n, float k,
                                           float h, float* const* f) {
    using F = simd::F32x8;
    using I = simd::I32x8;
    using L = NodeLanes;
    static_assert(sizeof(ClothNode) == 9 * sizeof(float));
    const float* bp = reinterpret_cast<const float*>(base);
    const float* sp = reinterpret_cast<const float*>(src);
    const I at0 = I{0, 9, 18, 27, 36, 45, 54, 63};
    std::int32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const I at = at0 + j * 9;
        for (int a = 0; a < 3; ++a) {
            const F p = simd::Gather(bp, at + a);
            const F vel = simd::Gather(bp, at + 3 + a) + simd::Gather(sp, at + 6 + a) * k;
            const F end = p + simd::Gather(sp, at + 3 + a) * h;
            const F delta = end - p;
            std::memcpy(f[L::kStart + a] + j, &p, sizeof(F));
            std::memcpy(f[L::kEnd + a] + j, &end, sizeof(F));
            std::memcpy(f[L::kDelta + a] + j, &delta, sizeof(F));
            std::memcpy(f[L::kVel + a] + j, &vel, sizeof(F));
        }
    }
    return j;
}
#endif

// Nodes [begin, end) of one integration step: every node's free step first,
// then Lanes nodes at a time the colliders each may meet; a step none may
// stop is written as it is, the others take the one-node step against the
// colliders left. Each node reads only its own entries of body and from and
// writes only its own of to, so the nodes may be shared out between threads
// once the colliders they reach are prepared.
template <int Lanes>
VYR_INLINE void IntegrateBody(FirstHitFn firstHit, ColliderFaces& cf, const MeshObject* worldObjects,
                              const ClothBody& body, const ClothBody& from, ClothBody& to, float h,
                              std::int32_t begin, std::int32_t end) {
    using F = typename VecOf<Lanes>::F;
    using L = NodeLanes;
    const float k = body.InvMass * h;
    const std::int32_t n = end - begin;
    if (n <= 0) return;
    // Whole vectors: the last is filled up with copies of the last node.
    const std::int32_t padded = (n + Lanes - 1) / Lanes * Lanes;
    L& lanes = ClothNodeLanes;
    if (lanes.field[0].size() < static_cast<std::size_t>(padded))
        for (auto& f : lanes.field) f.resize(static_cast<std::size_t>(padded));
    float* f[L::kFields];
    for (int a = 0; a < L::kFields; ++a) f[a] = lanes.field[a].data();
    std::int32_t first = 0;
#if VYR_SIMD_HAS_AVX2
    if constexpr (Lanes == 8) first = FreeStepsAvx2(body.Nodes + begin, from.Nodes + begin, n, k, h, f);
#endif
    for (std::int32_t j = first; j < n; ++j) {
        const ClothNode& base = body.Nodes[begin + j];
        const ClothNode& src = from.Nodes[begin + j];
        const Vec3 vel{base.Velocity.x + src.Force.x * k, base.Velocity.y + src.Force.y * k,
                       base.Velocity.z + src.Force.z * k};
        const Vec3 pos{base.Position.x + src.Velocity.x * h, base.Position.y + src.Velocity.y * h,
                       base.Position.z + src.Velocity.z * h};
        const Vec3 delta = Sub(pos, base.Position);
        f[L::kStart][j] = base.Position.x;
        f[L::kStart + 1][j] = base.Position.y;
        f[L::kStart + 2][j] = base.Position.z;
        f[L::kEnd][j] = pos.x;
        f[L::kEnd + 1][j] = pos.y;
        f[L::kEnd + 2][j] = pos.z;
        f[L::kDelta][j] = delta.x;
        f[L::kDelta + 1][j] = delta.y;
        f[L::kDelta + 2][j] = delta.z;
        f[L::kVel][j] = vel.x;
        f[L::kVel + 1][j] = vel.y;
        f[L::kVel + 2][j] = vel.z;
    }
    for (std::int32_t j = n; j < padded; ++j)
        for (int a = 0; a < L::kFields; ++a) f[a][j] = f[a][n - 1];

    // The box of the ends: a culled collider no end lies strictly inside
    // cannot be reached by any node of the call (an end that is not a number
    // is inside no box and widens nothing).
    F lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
        lo[a] = F{} + 3.4e38f;
        hi[a] = F{} - 3.4e38f;
        for (std::int32_t j = 0; j < padded; j += Lanes) {
            F e;
            std::memcpy(&e, f[L::kEnd + a] + j, sizeof(F));
            lo[a] = e < lo[a] ? e : lo[a];
            hi[a] = e > hi[a] ? e : hi[a];
        }
    }
    float lowest[3], highest[3];
    for (int a = 0; a < 3; ++a) {
        lowest[a] = lo[a][0];
        highest[a] = hi[a][0];
        for (int l = 1; l < Lanes; ++l) {
            lowest[a] = std::min(lowest[a], lo[a][l]);
            highest[a] = std::max(highest[a], hi[a][l]);
        }
    }
    lanes.colliders.clear();
    for (std::int32_t c = 0; c < body.ColliderCount; ++c) {
        if (cf.boxCull[static_cast<std::size_t>(c)]) {
            const float* box = cf.cullBox.data() + 6 * c;
            if (!(box[0] < highest[0] && lowest[0] < box[3] && box[1] < highest[1] && lowest[1] < box[4] &&
                  box[2] < highest[2] && lowest[2] < box[5]))
                continue;
        }
        lanes.colliders.push_back(c);
    }
    const std::int32_t* list = lanes.colliders.data();
    const std::int32_t count = static_cast<std::int32_t>(lanes.colliders.size());

    for (std::int32_t j = 0; j < n; j += Lanes) {
        std::uint64_t may[Lanes] = {};
        std::uint64_t judged = 0;
        std::uint32_t any = 0;
        SegmentLanes<F, typename VecOf<Lanes>::I> seg;
        LaneBound known;
        if (count > kJudgedColliders) {
            // Too many to judge in one mask: every node takes the one-node
            // step through the whole list.
            any = (1u << Lanes) - 1u;
        } else if (count > 0) {
            F s[3], e[3], d[3];
            for (int a = 0; a < 3; ++a) {
                std::memcpy(&s[a], f[L::kStart + a] + j, sizeof(F));
                std::memcpy(&e[a], f[L::kEnd + a] + j, sizeof(F));
                std::memcpy(&d[a], f[L::kDelta + a] + j, sizeof(F));
            }
            any = StepsThatMayHit<Lanes>(cf, list, count, s, e, d, may, judged, seg);
            if (any != 0) {
                static_assert(sizeof(seg.lo) == 3 * sizeof(F) && offsetof(decltype(seg), delta) ==
                                                                     offsetof(decltype(seg), lo) + 7 * sizeof(F));
                known.fields = reinterpret_cast<const float*>(&seg.lo[0]);
                known.lanes = Lanes;
            }
        }
        const std::uint32_t bounded = known.fields ? Bits<Lanes>(seg.ok) : 0u;
        const int live = std::min<std::int32_t>(Lanes, n - j);
        for (int l = 0; l < live; ++l) {
            const std::int32_t i = begin + j + l;
            if (any >> l & 1u) {
                known.lane = l;
                known.ok = (bounded >> l & 1u) != 0;
                auto lane = [&f, j, l](int a) { return Vec3{f[a][j + l], f[a + 1][j + l], f[a + 2][j + l]}; };
                IntegrateNode(firstHit, cf, worldObjects, body, to.Nodes[i], lane(L::kStart), lane(L::kEnd),
                              lane(L::kDelta), lane(L::kVel), list, count, may[l], judged, known);
                continue;
            }
            ClothNode& out = to.Nodes[i];
            out.Position = Vec3{f[L::kEnd][j + l], f[L::kEnd + 1][j + l], f[L::kEnd + 2][j + l]};
            out.Velocity = Vec3{f[L::kVel][j + l], f[L::kVel + 1][j + l], f[L::kVel + 2][j + l]};
        }
    }
}

void IntegrateNodesPlain(FirstHitFn firstHit, ColliderFaces& cf, const MeshObject* worldObjects,
                         const ClothBody& body, const ClothBody& from, ClothBody& to, float h, std::int32_t begin,
                         std::int32_t end) {
    IntegrateBody<1>(firstHit, cf, worldObjects, body, from, to, h, begin, end);
}

void IntegrateNodes4(FirstHitFn firstHit, ColliderFaces& cf, const MeshObject* worldObjects, const ClothBody& body,
                     const ClothBody& from, ClothBody& to, float h, std::int32_t begin, std::int32_t end) {
    IntegrateBody<4>(firstHit, cf, worldObjects, body, from, to, h, begin, end);
}

#if VYR_SIMD_HAS_AVX2
VYR_TARGET_AVX2 void IntegrateNodesAvx2(FirstHitFn firstHit, ColliderFaces& cf, const MeshObject* worldObjects,
                                        const ClothBody& body, const ClothBody& from, ClothBody& to, float h,
                                        std::int32_t begin, std::int32_t end) {
    IntegrateBody<8>(firstHit, cf, worldObjects, body, from, to, h, begin, end);
}
#endif

void IntegrateNodes(ColliderFaces& cf, const MeshObject* worldObjects, const ClothBody& body,
                    const ClothBody& from, ClothBody& to, float h, std::int32_t begin, std::int32_t end) {
    const FirstHitFn firstHit = ChooseFirstHit();
    switch (simd::ActivePath()) {
    case simd::Path::Plain:
        IntegrateNodesPlain(firstHit, cf, worldObjects, body, from, to, h, begin, end);
        break;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2:
        IntegrateNodesAvx2(firstHit, cf, worldObjects, body, from, to, h, begin, end);
        break;
#endif
    default: IntegrateNodes4(firstHit, cf, worldObjects, body, from, to, h, begin, end); break;
    }
}

// Below this many nodes a step is not worth waking the other threads for.
constexpr std::int32_t kSharedNodesFrom = 64;

void IntegrateWith(ColliderFaces& cf, const MeshObject* worldObjects, const ClothBody& body,
                   const ClothBody& from, ClothBody& to, float h) {
    if (WorkerCount() == 1 || body.NodeCount < kSharedNodesFrom) {
        IntegrateNodes(cf, worldObjects, body, from, to, h, 0, body.NodeCount);
        return;
    }
    // Every collider some node reaches is prepared up front rather than on
    // first use (a collider's faces give the same first hit wherever its set
    // lies in the shared arrays); one no node comes near stays unread.
    auto end = [&](std::int32_t i) {
        const ClothNode& base = body.Nodes[i];
        const ClothNode& src = from.Nodes[i];
        return Vec3{base.Position.x + src.Velocity.x * h, base.Position.y + src.Velocity.y * h,
                    base.Position.z + src.Velocity.z * h};
    };
    // The box of the ends, made for the first culled collider not prepared
    // yet: a box it does not overlap holds no end strictly inside, so its
    // nodes need not be tried one by one (most colliders, at every step).
    // An end that is not a number widens nothing and is inside no box.
    bool bounded = false;
    simd::F32x4 lo = simd::F32x4{} + 3.4e38f, hi = simd::F32x4{} - 3.4e38f;
    for (std::int32_t c = 0; c < body.ColliderCount; ++c) {
        FaceBlockSet& set = cf.sets[static_cast<std::size_t>(c)];
        if (set.ready) continue;
        bool reached = !cf.boxCull[static_cast<std::size_t>(c)];
        if (!reached) {
            if (!bounded) {
                // Position and velocity as one load each with the float
                // after them in a fourth lane, which is never read.
                for (std::int32_t i = 0; i < body.NodeCount; ++i) {
                    simd::F32x4 p, v;
                    std::memcpy(&p, &body.Nodes[i].Position, sizeof p);
                    std::memcpy(&v, &from.Nodes[i].Velocity, sizeof v);
                    const simd::F32x4 e = p + v * h;
                    lo = e < lo ? e : lo;
                    hi = e > hi ? e : hi;
                }
                bounded = true;
            }
            const float* box = cf.cullBox.data() + 6 * c;
            if (!(box[0] < hi[0] && lo[0] < box[3] && box[1] < hi[1] && lo[1] < box[4] && box[2] < hi[2] &&
                  lo[2] < box[5]))
                continue;
        }
        for (std::int32_t i = 0; i < body.NodeCount && !reached; ++i)
            reached = InsideBox(cf.cullBox.data() + 6 * c, end(i));
        if (reached) PrepareCollider(worldObjects, body.Colliders[c], set, cf);
    }
    // Runs of nodes dealt out in turn: the nodes that meet a collider sit
    // together, and a run is long enough that no two threads write one line
    // of the node arrays.
    constexpr std::int32_t kRun = 32;
    ForEachWorker([&](std::int32_t part, std::int32_t parts) {
        for (std::int32_t b = part * kRun; b < body.NodeCount; b += parts * kRun)
            IntegrateNodes(cf, worldObjects, body, from, to, h, b, std::min(b + kRun, body.NodeCount));
    });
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

namespace {

// A spring's pull depends only on positions and velocities, which adding
// forces never changes, so every spring's pull is worked out first, several
// springs at a time. A node's force is then its own sum, in spring order, of
// what its springs give it: the pull for end A, the pull negated for end B
// (x - p and x + -p are the same IEEE operation), and -0 for a spring of
// length zero (x + -0 is x for every x, a force of -0 included, where adding
// a zero would turn -0 into +0). Summing node by node instead of spring by
// spring keeps every node's additions and their order.
//
// What the springs of a body give, worked out once: each spring's node
// offsets and rest length as runs of eight, and per node the list of its
// contributions in spring order. Kept while the body's springs stay the same
// (compared whole, so a body rebuilt in the same memory is recognised).
struct SpringPlan {
    std::vector<Spring> springs; // what the plan was made from
    std::int32_t nodes = -1;
    std::int32_t room = 0;         // springs rounded up to whole groups of eight
    std::vector<std::int32_t> a, b; // float offsets of the nodes (9 floats a node); padding: node 0
    std::vector<float> rest;
    // Per group of kChains nodes, the contributions of each in turn, entry k
    // of every node of the group side by side (slot + kChains * k + j), each
    // node's list padded to the group's longest with a contribution of -0:
    // s for end A of spring s, room + s for end B, 2 * room for the -0, each
    // as a byte offset of its record.
    std::vector<std::int32_t> depth; // per group: entries per node
    std::vector<std::int32_t> slot;
    std::uint64_t used = 0; // when it was last asked for
};

// Nodes whose sums run side by side: independent chains of additions.
constexpr std::int32_t kChains = 8;

constexpr std::size_t kKeptPlans = 8;

// Grown once and reused: the plans of the last bodies seen, and the
// contributions of the call being summed.
struct SpringWork {
    std::vector<SpringPlan> plans;
    std::uint64_t clock = 0;
    // 2 * room entries: force x, y, z and a lane never read, so that one
    // add moves all three.
    std::vector<simd::F32x4> given;
};
thread_local SpringWork ClothSpringWork;

bool PlanFits(const SpringPlan& p, const ClothBody& body, std::int32_t nodeCount, std::int32_t springCount) {
    return p.nodes == nodeCount && p.springs.size() == static_cast<std::size_t>(springCount) &&
           (springCount == 0 ||
            std::memcmp(p.springs.data(), body.Springs, static_cast<std::size_t>(springCount) * sizeof(Spring)) == 0);
}

void MakePlan(SpringPlan& p, const ClothBody& body, std::int32_t nodeCount, std::int32_t springCount) {
    const Spring* springs = body.Springs;
    p.springs.assign(springs, springs + springCount);
    p.nodes = nodeCount;
    // With no node to read, no spring is worked out.
    p.room = nodeCount > 0 ? (springCount + 7) / 8 * 8 : 0;
    const std::size_t room = static_cast<std::size_t>(p.room);
    // A spring that names a node the body does not have reads node 0 and
    // gives nothing to anyone (the one-spring sums would reach outside the
    // nodes); BuildClothBody never makes one.
    auto named = [nodeCount](const Spring& sp) {
        return sp.A >= 0 && sp.A < nodeCount && sp.B >= 0 && sp.B < nodeCount;
    };
    p.a.assign(room, 0);
    p.b.assign(room, 0);
    p.rest.assign(room, 0.0f);
    for (std::int32_t s = 0; s < springCount && p.room > 0; ++s) {
        if (!named(springs[s])) continue;
        p.a[static_cast<std::size_t>(s)] = springs[s].A * 9;
        p.b[static_cast<std::size_t>(s)] = springs[s].B * 9;
        p.rest[static_cast<std::size_t>(s)] = springs[s].RestLength;
    }
    // Each node's contributions in spring order, end A before end B, so a
    // spring from a node to itself adds in the order the one-spring sums add.
    std::vector<std::int32_t> start(static_cast<std::size_t>(nodeCount) + 1, 0);
    for (std::int32_t s = 0; s < springCount; ++s) {
        if (!named(springs[s])) continue;
        ++start[static_cast<std::size_t>(springs[s].A) + 1];
        ++start[static_cast<std::size_t>(springs[s].B) + 1];
    }
    for (std::int32_t i = 0; i < nodeCount; ++i) start[static_cast<std::size_t>(i) + 1] += start[static_cast<std::size_t>(i)];
    std::vector<std::int32_t> list(static_cast<std::size_t>(start[static_cast<std::size_t>(nodeCount)]));
    std::vector<std::int32_t> fill(start.begin(), start.end() - 1);
    for (std::int32_t s = 0; s < springCount; ++s) {
        if (!named(springs[s])) continue;
        list[static_cast<std::size_t>(fill[static_cast<std::size_t>(springs[s].A)]++)] = s;
        list[static_cast<std::size_t>(fill[static_cast<std::size_t>(springs[s].B)]++)] = p.room + s;
    }
    const std::int32_t groups = (nodeCount + kChains - 1) / kChains;
    p.depth.assign(static_cast<std::size_t>(groups), 0);
    p.slot.clear();
    for (std::int32_t g = 0; g < groups; ++g) {
        std::int32_t depth = 0;
        for (std::int32_t i = g * kChains; i < std::min(nodeCount, (g + 1) * kChains); ++i)
            depth = std::max(depth, start[static_cast<std::size_t>(i) + 1] - start[static_cast<std::size_t>(i)]);
        p.depth[static_cast<std::size_t>(g)] = depth;
        const std::size_t at = p.slot.size();
        p.slot.resize(at + static_cast<std::size_t>(depth * kChains),
                      2 * p.room * static_cast<std::int32_t>(sizeof(simd::F32x4)));
        for (std::int32_t j = 0; j < kChains && g * kChains + j < nodeCount; ++j) {
            const std::size_t i = static_cast<std::size_t>(g * kChains + j);
            for (std::int32_t k = start[i]; k < start[i + 1]; ++k)
                p.slot[at + static_cast<std::size_t>((k - start[i]) * kChains + j)] =
                    list[static_cast<std::size_t>(k)] * static_cast<std::int32_t>(sizeof(simd::F32x4));
        }
    }
}

// The plan of the body's springs, made when none of those kept fits.
const SpringPlan* PlanFor(const ClothBody& body, std::int32_t nodeCount, std::int32_t springCount) {
    SpringWork& w = ClothSpringWork;
    ++w.clock;
    for (SpringPlan& p : w.plans)
        if (PlanFits(p, body, nodeCount, springCount)) {
            p.used = w.clock;
            return &p;
        }
    SpringPlan* p = nullptr;
    if (w.plans.size() < kKeptPlans) {
        p = &w.plans.emplace_back();
    } else {
        p = &w.plans[0];
        for (SpringPlan& q : w.plans)
            if (q.used < p->used) p = &q;
    }
    MakePlan(*p, body, nodeCount, springCount);
    p->used = w.clock;
    return p;
}

// Lane j of a vector of field k of the nodes at float offsets index[j].
template <typename F, int Lanes>
VYR_INLINE F Pick(const float* node, const std::int32_t* index, int k) {
    F x;
    for (int j = 0; j < Lanes; ++j) x[j] = node[index[j] + k];
    return x;
}

// Lanes records {x, y, z, w} of lanes j of x, y, z, w at out[j].
VYR_INLINE void StoreRecords(const simd::F32x1& x, const simd::F32x1& y, const simd::F32x1& z,
                             const simd::F32x1& w, simd::F32x4* out) {
    out[0] = simd::F32x4{x[0], y[0], z[0], w[0]};
}

VYR_INLINE void StoreRecords(const simd::F32x4& x, const simd::F32x4& y, const simd::F32x4& z,
                             const simd::F32x4& w, simd::F32x4* out) {
    const simd::F32x4 xy0 = __builtin_shufflevector(x, y, 0, 4, 1, 5);
    const simd::F32x4 xy1 = __builtin_shufflevector(x, y, 2, 6, 3, 7);
    const simd::F32x4 zw0 = __builtin_shufflevector(z, w, 0, 4, 1, 5);
    const simd::F32x4 zw1 = __builtin_shufflevector(z, w, 2, 6, 3, 7);
    out[0] = __builtin_shufflevector(xy0, zw0, 0, 1, 4, 5);
    out[1] = __builtin_shufflevector(xy0, zw0, 2, 3, 6, 7);
    out[2] = __builtin_shufflevector(xy1, zw1, 0, 1, 4, 5);
    out[3] = __builtin_shufflevector(xy1, zw1, 2, 3, 6, 7);
}

#if VYR_SIMD_HAS_AVX2
VYR_INLINE void StoreRecords(const simd::F32x8& x, const simd::F32x8& y, const simd::F32x8& z,
                             const simd::F32x8& w, simd::F32x4* out) {
    using F = simd::F32x8;
    const F xy0 = __builtin_shufflevector(x, y, 0, 8, 1, 9, 4, 12, 5, 13);
    const F xy1 = __builtin_shufflevector(x, y, 2, 10, 3, 11, 6, 14, 7, 15);
    const F zw0 = __builtin_shufflevector(z, w, 0, 8, 1, 9, 4, 12, 5, 13);
    const F zw1 = __builtin_shufflevector(z, w, 2, 10, 3, 11, 6, 14, 7, 15);
    const F r04 = __builtin_shufflevector(xy0, zw0, 0, 1, 8, 9, 4, 5, 12, 13);
    const F r15 = __builtin_shufflevector(xy0, zw0, 2, 3, 10, 11, 6, 7, 14, 15);
    const F r26 = __builtin_shufflevector(xy1, zw1, 0, 1, 8, 9, 4, 5, 12, 13);
    const F r37 = __builtin_shufflevector(xy1, zw1, 2, 3, 10, 11, 6, 7, 14, 15);
    // Records of neighbouring springs paired, each pair one 32-byte store.
    const F r01 = __builtin_shufflevector(r04, r15, 0, 1, 2, 3, 8, 9, 10, 11);
    const F r23 = __builtin_shufflevector(r26, r37, 0, 1, 2, 3, 8, 9, 10, 11);
    const F r45 = __builtin_shufflevector(r04, r15, 4, 5, 6, 7, 12, 13, 14, 15);
    const F r67 = __builtin_shufflevector(r26, r37, 4, 5, 6, 7, 12, 13, 14, 15);
    std::memcpy(out, &r01, sizeof(F));
    std::memcpy(out + 2, &r23, sizeof(F));
    std::memcpy(out + 4, &r45, sizeof(F));
    std::memcpy(out + 6, &r67, sizeof(F));
}
#endif

// The one-spring arithmetic, lane by lane: from d = A - B, its length and
// the velocity difference, the spring and damping terms, and d scaled by
// -(f + g) / len, stored as what springs s, s + 1, ... give their ends A
// (given[s]) and B (given[room + s]) (vectors by reference only, so the AVX2
// caller's registers never cross a call; the caller takes the square root,
// whose vector form is per path).
template <typename F>
VYR_INLINE void SpringPullLanes(const F& dx, const F& dy, const F& dz, const F& len, const F& wx, const F& wy,
                                const F& wz, const F& rest, float stiffness, float damping, simd::F32x4* given,
                                std::int32_t room, std::int32_t s) {
    const F f = (len - rest) * stiffness;
    const F g = damping * (dx * wx + dy * wy + dz * wz);
    const F scale = -(f + g) / len;
    const F px = dx * scale, py = dy * scale, pz = dz * scale;
    const F none = -F{};
    const auto use = len != F{};
    StoreRecords(use ? px : none, use ? py : none, use ? pz : none, F{}, given + s);
    StoreRecords(use ? -px : none, use ? -py : none, use ? -pz : none, F{}, given + room + s);
}

// The pulls of springs [0, room), Lanes at a time, lane by lane the
// one-spring arithmetic.
template <int Lanes>
VYR_INLINE void SpringPullBody(const SpringPlan& p, const float* node, simd::F32x4* given, float stiffness,
                               float damping) {
    using F = typename VecOf<Lanes>::F;
    for (std::int32_t s = 0; s < p.room; s += Lanes) {
        const std::int32_t* ia = p.a.data() + s;
        const std::int32_t* ib = p.b.data() + s;
        F rest;
        std::memcpy(&rest, p.rest.data() + s, sizeof(F));
        const F dx = Pick<F, Lanes>(node, ia, 0) - Pick<F, Lanes>(node, ib, 0);
        const F dy = Pick<F, Lanes>(node, ia, 1) - Pick<F, Lanes>(node, ib, 1);
        const F dz = Pick<F, Lanes>(node, ia, 2) - Pick<F, Lanes>(node, ib, 2);
        const F wx = Pick<F, Lanes>(node, ia, 3) - Pick<F, Lanes>(node, ib, 3);
        const F wy = Pick<F, Lanes>(node, ia, 4) - Pick<F, Lanes>(node, ib, 4);
        const F wz = Pick<F, Lanes>(node, ia, 5) - Pick<F, Lanes>(node, ib, 5);
        const F len = simd::Sqrt(dx * dx + dy * dy + dz * dz);
        SpringPullLanes(dx, dy, dz, len, wx, wy, wz, rest, stiffness, damping, given, p.room, s);
    }
}

void SpringPullPlain(const SpringPlan& p, const float* node, simd::F32x4* given, float stiffness, float damping) {
    SpringPullBody<1>(p, node, given, stiffness, damping);
}

// The differences A - B of the springs' node fields, four or eight springs
// at a time, from two 16-byte loads per node: floats 0-3 (position, velocity
// x) and 4-7 (velocity y, z and two force components, which go unused), each
// subtraction the one-spring one, the lanes then sorted into fields. Plain
// loads: a gather's element-by-element reads cost more here than loads and
// shuffles.
VYR_INLINE simd::F32x4 Load4(const float* at) {
    simd::F32x4 x;
    std::memcpy(&x, at, sizeof x);
    return x;
}

struct Diffs4 {
    simd::F32x4 dx, dy, dz, wx, wy, wz;
};

VYR_INLINE void NodeDiffs(const float* node, const std::int32_t* ia, const std::int32_t* ib, Diffs4& out) {
    using F = simd::F32x4;
    F d[4], e[4];
    for (int j = 0; j < 4; ++j) {
        d[j] = Load4(node + ia[j]) - Load4(node + ib[j]);
        e[j] = Load4(node + ia[j] + 4) - Load4(node + ib[j] + 4);
    }
    const F t0 = __builtin_shufflevector(d[0], d[1], 0, 4, 1, 5);
    const F t1 = __builtin_shufflevector(d[2], d[3], 0, 4, 1, 5);
    const F t2 = __builtin_shufflevector(d[0], d[1], 2, 6, 3, 7);
    const F t3 = __builtin_shufflevector(d[2], d[3], 2, 6, 3, 7);
    out.dx = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
    out.dy = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
    out.dz = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
    out.wx = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
    const F u0 = __builtin_shufflevector(e[0], e[1], 0, 4, 1, 5);
    const F u1 = __builtin_shufflevector(e[2], e[3], 0, 4, 1, 5);
    out.wy = __builtin_shufflevector(u0, u1, 0, 1, 4, 5);
    out.wz = __builtin_shufflevector(u0, u1, 2, 3, 6, 7);
}

void SpringPull4(const SpringPlan& p, const float* node, simd::F32x4* given, float stiffness, float damping) {
    using F = simd::F32x4;
    for (std::int32_t s = 0; s < p.room; s += 4) {
        Diffs4 v;
        NodeDiffs(node, p.a.data() + s, p.b.data() + s, v);
        const F rest = Load4(p.rest.data() + s);
        const F len = simd::Sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
        SpringPullLanes(v.dx, v.dy, v.dz, len, v.wx, v.wy, v.wz, rest, stiffness, damping, given, p.room, s);
    }
}

#if VYR_SIMD_HAS_AVX2
struct Diffs8 {
    simd::F32x8 dx, dy, dz, wx, wy, wz;
};

// One 32-byte load per node: floats 0-7 of its record (position, velocity
// and two force components, which go unused) fit one vector and never reach
// past the record. Spring j's differences are row j; the eight rows are then
// transposed so that each field is one vector in spring order.
VYR_TARGET_AVX2 VYR_INLINE void NodeDiffs(const float* node, const std::int32_t* ia, const std::int32_t* ib,
                                          Diffs8& out) {
    using F = simd::F32x8;
    auto row = [node, ia, ib](int j) {
        F a, b;
        std::memcpy(&a, node + ia[j], sizeof a);
        std::memcpy(&b, node + ib[j], sizeof b);
        return a - b;
    };
    const F r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3), r4 = row(4), r5 = row(5), r6 = row(6), r7 = row(7);
    // Pairs of rows interleaved, then fours, within each 16-byte half.
    const F t0 = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 4, 12, 5, 13);
    const F t1 = __builtin_shufflevector(r0, r1, 2, 10, 3, 11, 6, 14, 7, 15);
    const F t2 = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 4, 12, 5, 13);
    const F t3 = __builtin_shufflevector(r2, r3, 2, 10, 3, 11, 6, 14, 7, 15);
    const F t4 = __builtin_shufflevector(r4, r5, 0, 8, 1, 9, 4, 12, 5, 13);
    const F t5 = __builtin_shufflevector(r4, r5, 2, 10, 3, 11, 6, 14, 7, 15);
    const F t6 = __builtin_shufflevector(r6, r7, 0, 8, 1, 9, 4, 12, 5, 13);
    const F t7 = __builtin_shufflevector(r6, r7, 2, 10, 3, 11, 6, 14, 7, 15);
    // Rows 0-3 (4-7) of fields 0 and 4, 1 and 5, 2 and 6, 3 in the halves.
    const F u0 = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);
    const F u1 = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);
    const F u2 = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);
    const F u3 = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);
    const F u4 = __builtin_shufflevector(t4, t6, 0, 1, 8, 9, 4, 5, 12, 13);
    const F u5 = __builtin_shufflevector(t4, t6, 2, 3, 10, 11, 6, 7, 14, 15);
    const F u6 = __builtin_shufflevector(t5, t7, 0, 1, 8, 9, 4, 5, 12, 13);
    const F u7 = __builtin_shufflevector(t5, t7, 2, 3, 10, 11, 6, 7, 14, 15);
    out.dx = __builtin_shufflevector(u0, u4, 0, 1, 2, 3, 8, 9, 10, 11);
    out.dy = __builtin_shufflevector(u1, u5, 0, 1, 2, 3, 8, 9, 10, 11);
    out.dz = __builtin_shufflevector(u2, u6, 0, 1, 2, 3, 8, 9, 10, 11);
    out.wx = __builtin_shufflevector(u3, u7, 0, 1, 2, 3, 8, 9, 10, 11);
    out.wy = __builtin_shufflevector(u0, u4, 4, 5, 6, 7, 12, 13, 14, 15);
    out.wz = __builtin_shufflevector(u1, u5, 4, 5, 6, 7, 12, 13, 14, 15);
}

// SpringPullBody's arithmetic on eight springs at a time.
VYR_TARGET_AVX2 void SpringPullAvx2(const SpringPlan& p, const float* node, simd::F32x4* given, float stiffness,
                                    float damping) {
    using F = simd::F32x8;
    // Taken once: the stores below could alias the plan as far as GCC knows.
    const std::int32_t room = p.room;
    const std::int32_t* a = p.a.data();
    const std::int32_t* b = p.b.data();
    const float* restLengths = p.rest.data();
    for (std::int32_t s = 0; s < room; s += 8) {
        Diffs8 v;
        NodeDiffs(node, a + s, b + s, v);
        F rest;
        std::memcpy(&rest, restLengths + s, sizeof(F));
        const F len = simd::Sqrt(v.dx * v.dx + v.dy * v.dy + v.dz * v.dz);
        SpringPullLanes(v.dx, v.dy, v.dz, len, v.wx, v.wy, v.wz, rest, stiffness, damping, given, room, s);
    }
}
#endif

// ComputeClothForces with the body's spring plan.
void ForcesWith(ClothBody& state, const ClothBody& body, const SpringPlan* plan) {
    static_assert(sizeof(ClothNode) == 9 * sizeof(float));
    ClothNode* nodes = state.Nodes;
    const std::int32_t nodeCount = std::max(body.NodeCount, 0);
    const simd::F32x4* given = nullptr;
    if (plan && plan->room > 0) {
        SpringWork& w = ClothSpringWork;
        const std::size_t room = static_cast<std::size_t>(plan->room);
        if (w.given.size() < 2 * room + 1) w.given.resize(2 * room + 1);
        simd::F32x4* out = w.given.data();
        out[2 * room] = -simd::F32x4{};
        const float* node = reinterpret_cast<const float*>(nodes);
        const float stiffness = body.Stiffness, damping = body.SpringDamping;
        switch (simd::ActivePath()) {
        case simd::Path::Plain: SpringPullPlain(*plan, node, out, stiffness, damping); break;
#if VYR_SIMD_HAS_AVX2
        case simd::Path::Avx2: SpringPullAvx2(*plan, node, out, stiffness, damping); break;
#endif
        default: SpringPull4(*plan, node, out, stiffness, damping); break;
        }
        given = out;
    }
    // The same products as each node's own expression, taken once.
    const float gx = body.Gravity.x * body.Mass, gy = body.Gravity.y * body.Mass, gz = body.Gravity.z * body.Mass;
    const simd::F32x4 weight{gx, gy, gz, 0.0f};
    const float drag = body.Drag;
    // The velocity as one load with the next float of the record (the first
    // force component) in the lane that is never read.
    auto initial = [&](const ClothNode& nd) {
        simd::F32x4 v;
        std::memcpy(&v, reinterpret_cast<const float*>(&nd) + 3, sizeof v);
        return weight - v * drag;
    };
    // The force is the record's last three floats: written as two and one,
    // nothing past the record.
    auto store = [](ClothNode& nd, const simd::F32x4& force) {
        std::memcpy(reinterpret_cast<float*>(&nd) + 6, &force, 2 * sizeof(float));
        nd.Force.z = force[2];
    };
    if (!given) {
        for (std::int32_t i = 0; i < nodeCount; ++i) store(nodes[i], initial(nodes[i]));
        return;
    }
    const std::int32_t* slot = plan->slot.data();
    for (std::int32_t g = 0; g * kChains < nodeCount; ++g) {
        const std::int32_t first = g * kChains;
        const std::int32_t live = std::min(kChains, nodeCount - first);
        // Written out so that the eight sums stay in registers; a whole
        // group (all but at most the last) never goes through memory.
        static_assert(kChains == 8);
        const ClothNode* at = nodes + first;
        simd::F32x4 f0, f1, f2, f3, f4, f5, f6, f7;
        if (live == kChains) {
            f0 = initial(at[0]), f1 = initial(at[1]), f2 = initial(at[2]), f3 = initial(at[3]);
            f4 = initial(at[4]), f5 = initial(at[5]), f6 = initial(at[6]), f7 = initial(at[7]);
        } else {
            simd::F32x4 force[kChains] = {};
            for (std::int32_t j = 0; j < live; ++j) force[j] = initial(at[j]);
            f0 = force[0], f1 = force[1], f2 = force[2], f3 = force[3];
            f4 = force[4], f5 = force[5], f6 = force[6], f7 = force[7];
        }
        // Entries are byte offsets: no scaling per entry.
        const char* bytes = reinterpret_cast<const char*>(given);
        auto At = [bytes](std::int32_t offset) {
            simd::F32x4 x;
            std::memcpy(&x, bytes + offset, sizeof x);
            return x;
        };
        const std::int32_t depth = plan->depth[static_cast<std::size_t>(g)];
        for (std::int32_t k = 0; k < depth; ++k, slot += kChains) {
            f0 += At(slot[0]);
            f1 += At(slot[1]);
            f2 += At(slot[2]);
            f3 += At(slot[3]);
            f4 += At(slot[4]);
            f5 += At(slot[5]);
            f6 += At(slot[6]);
            f7 += At(slot[7]);
        }
        if (live == kChains) {
            store(nodes[first], f0), store(nodes[first + 1], f1), store(nodes[first + 2], f2);
            store(nodes[first + 3], f3), store(nodes[first + 4], f4), store(nodes[first + 5], f5);
            store(nodes[first + 6], f6), store(nodes[first + 7], f7);
        } else {
            const simd::F32x4 force[kChains] = {f0, f1, f2, f3, f4, f5, f6, f7};
            for (std::int32_t j = 0; j < live; ++j) store(nodes[first + j], force[j]);
        }
    }
}

} // namespace

void ComputeClothForces(ClothBody& state, const ClothBody& body) {
    const std::int32_t nodeCount = std::max(body.NodeCount, 0);
    const std::int32_t springCount = std::max(body.SpringCount, 0);
    ForcesWith(state, body, PlanFor(body, nodeCount, springCount));
}

void IntegrateCloth(const MeshObject* worldObjects, const ClothBody& body, const ClothBody& from, ClothBody& to,
                    float h) {
    ClothColliderFaces.Reset(worldObjects, body);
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
    cf.Reset(worldObjects, body);
    // Nor do the springs: their plan is looked up once.
    const SpringPlan* plan =
        steps > 0 ? PlanFor(body, std::max(body.NodeCount, 0), std::max(body.SpringCount, 0)) : nullptr;
    for (std::int32_t s = 0; s < steps; ++s) {
        if (euler) {
            ForcesWith(body, body, plan);
            IntegrateWith(cf, worldObjects, body, body, body, dt);
        } else {
            ForcesWith(body, body, plan);
            IntegrateWith(cf, worldObjects, body, body, scratch, dt / 2.0f);
            ForcesWith(scratch, body, plan);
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
