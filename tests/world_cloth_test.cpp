#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <limits>
#include <vector>

#include "core/workers.h"
#include "simd_paths.h"
#include "world/cloth.h"
#include "world/procedural.h"
#include "world/vecmath.h"

using namespace vyr;

namespace {
struct TestMesh {
    std::vector<Vec3i> v;
    std::vector<Face> f;
    MeshObject o;
    TestMesh(std::vector<Vec3i> verts, std::vector<Face> faces) : v(std::move(verts)), f(std::move(faces)) {
        o.VertexCount = static_cast<std::int32_t>(v.size());
        o.FaceCount = static_cast<std::int32_t>(f.size());
        o.Vertices = v.data();
        o.Faces = f.data();
    }
};
// An n x n grid of vertices at(x, y), numbered row by row, with the two
// triangles of every cell.
template <typename At>
TestMesh Grid(int n, At at) {
    std::vector<Vec3i> v;
    std::vector<Face> f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) v.push_back(at(x, y));
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const auto i = static_cast<std::uint16_t>(y * n + x);
            f.push_back(Face{i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + n + 1), 0});
            f.push_back(Face{i, static_cast<std::uint16_t>(i + n + 1), static_cast<std::uint16_t>(i + n), 0});
        }
    return TestMesh(v, f);
}
// Releases what BuildClothBody allocated (the show never frees it).
struct BodyPair {
    ClothBody b, s;
    ~BodyPair() { delete[] b.Nodes; delete[] b.Springs; delete[] s.Nodes; }
};
} // namespace

TEST(WorldCloth, SpringsOnePerEdgeInOfferOrder) {
    TestMesh tri({{0, 0, 0}, {3, 0, 0}, {0, 4, 0}}, {Face{0, 1, 2, 0}});
    BodyPair pair_b;
    ClothBody& b = pair_b.b;
    ClothBody& s = pair_b.s;
    BuildClothBody(tri.o, b, s, 1, 0, 0, 1, 0, Vec3{});
    ASSERT_EQ(b.SpringCount, 3);
    // Vertex 0 offers (1,0), (2,0); vertex 1 offers (0,1) dup, (2,1).
    EXPECT_EQ(b.Springs[0].A, 1); EXPECT_EQ(b.Springs[0].B, 0); EXPECT_EQ(b.Springs[0].RestLength, 3.0f);
    EXPECT_EQ(b.Springs[1].A, 2); EXPECT_EQ(b.Springs[1].B, 0); EXPECT_EQ(b.Springs[1].RestLength, 4.0f);
    EXPECT_EQ(b.Springs[2].A, 2); EXPECT_EQ(b.Springs[2].B, 1); EXPECT_EQ(b.Springs[2].RestLength, 5.0f);
    EXPECT_EQ(s.NodeCount, 3);

    TestMesh quad({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {Face{0, 1, 2, 0}, Face{0, 2, 3, 0}});
    BodyPair pair_q;
    ClothBody& q = pair_q.b;
    ClothBody& qs = pair_q.s;
    BuildClothBody(quad.o, q, qs, 1, 0, 0, 1, 0, Vec3{});
    EXPECT_EQ(q.SpringCount, 5);
}

TEST(WorldCloth, LargeGridBuildsEverySpring) {
    const int n = 150; // 22,500 vertices
    TestMesh grid = Grid(n, [](int x, int y) { return Vec3i{x, y, 0}; });
    BodyPair pair_b;
    ClothBody& b = pair_b.b;
    ClothBody& s = pair_b.s;
    BuildClothBody(grid.o, b, s, 1, 0, 0, 1, 0, Vec3{});
    // Horizontal, vertical and diagonal edges.
    EXPECT_EQ(b.SpringCount, 2 * n * (n - 1) + (n - 1) * (n - 1));
}

TEST(WorldCloth, ZeroMassFreezesAndZeroLengthSpringIsQuiet) {
    TestMesh tri({{0, 0, 100}, {0, 0, 100}, {10, 0, 100}}, {Face{0, 1, 2, 0}});
    BodyPair pair_b;
    ClothBody& b = pair_b.b;
    ClothBody& s = pair_b.s;
    BuildClothBody(tri.o, b, s, 50, 1, 0, 0, 0.1f, Vec3{0, 0, -10});
    EXPECT_EQ(b.Mass, 0.0f);
    EXPECT_EQ(b.InvMass, 0.0f);
    b.Nodes[2].Position.x = 20; // stretch the springs to vertex 2
    StepCloth(tri.o, nullptr, b, s, 5, 0.1f, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(b.Nodes[i].Velocity.x, 0.0f);
        EXPECT_EQ(b.Nodes[i].Velocity.z, 0.0f);
    }
    EXPECT_EQ(tri.v[0].z, 100);
    EXPECT_EQ(tri.v[2].x, 20);

    // Nodes 0 and 1 coincide: their spring has length 0 and adds no force;
    // the springs to vertex 2 are at rest.
    TestMesh rest({{0, 0, 100}, {0, 0, 100}, {10, 0, 100}}, {Face{0, 1, 2, 0}});
    BodyPair pair_m;
    ClothBody& m = pair_m.b;
    ClothBody& ms = pair_m.s;
    BuildClothBody(rest.o, m, ms, 50, 1, 0, 1, 0, Vec3{});
    ComputeClothForces(m, m);
    EXPECT_EQ(m.Nodes[0].Force.x, 0.0f); // only its rest-length spring to vertex 2
    EXPECT_EQ(m.Nodes[0].Force.z, 0.0f);
}

namespace {
struct Lcg0 {
    std::uint64_t s;
    float Uniform(float lo, float hi) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * static_cast<float>((s >> 33) % 1000003) / 1000003.0f;
    }
};

// The spring forces one spring at a time, in spring order: what every path
// must reproduce bit for bit.
void ReferenceForces(std::vector<ClothNode>& nodes, const ClothBody& body) {
    for (ClothNode& nd : nodes) {
        nd.Force.x = body.Gravity.x * body.Mass - nd.Velocity.x * body.Drag;
        nd.Force.y = body.Gravity.y * body.Mass - nd.Velocity.y * body.Drag;
        nd.Force.z = body.Gravity.z * body.Mass - nd.Velocity.z * body.Drag;
    }
    for (std::int32_t s = 0; s < body.SpringCount; ++s) {
        const Spring& sp = body.Springs[s];
        ClothNode& a = nodes[static_cast<std::size_t>(sp.A)];
        ClothNode& b = nodes[static_cast<std::size_t>(sp.B)];
        Vec3 d{a.Position.x - b.Position.x, a.Position.y - b.Position.y, a.Position.z - b.Position.z};
        const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float f = (len - sp.RestLength) * body.Stiffness;
        const Vec3 w{a.Velocity.x - b.Velocity.x, a.Velocity.y - b.Velocity.y, a.Velocity.z - b.Velocity.z};
        const float g = body.SpringDamping * (d.x * w.x + d.y * w.y + d.z * w.z);
        if (len != 0.0f) {
            const float k = -(f + g) / len;
            d.x *= k; d.y *= k; d.z *= k;
            a.Force.x += d.x; a.Force.y += d.y; a.Force.z += d.z;
            b.Force.x -= d.x; b.Force.y -= d.y; b.Force.z -= d.z;
        }
    }
}
} // namespace

// Springs are worked out several at a time and added one at a time; the
// forces must equal the one-spring sums on every path, for spring counts
// that fill no whole vector, coinciding nodes (no force, and a -0 force that
// must stay -0), and values that are not numbers.
TEST(WorldCloth, SpringForcesMatchOneSpringAtATime) {
    Lcg0 rng{777};
    for (int n : {2, 3, 5, 9, 40}) {
        SCOPED_TRACE("grid " + std::to_string(n));
        TestMesh grid = Grid(n, [](int x, int y) { return Vec3i{x * 20, y * 20, (x * 7 + y * 3) % 11}; });
        BodyPair pair;
        // Gravity of -0 along x: a node at rest starts with a force of -0.
        BuildClothBody(grid.o, pair.b, pair.s, 2000.0f, 0.3f, 0.9f, 200.0f, 0.03f, Vec3{-0.0f, 1.5f, -9.81f});
        ASSERT_GT(pair.b.SpringCount, 0);
        for (std::int32_t i = 0; i < pair.b.NodeCount; ++i) {
            ClothNode& nd = pair.b.Nodes[i];
            nd.Position.x += rng.Uniform(-3, 3);
            nd.Position.y += rng.Uniform(-3, 3);
            nd.Position.z += rng.Uniform(-3, 3);
            nd.Velocity = i % 5 == 0 ? Vec3{} : Vec3{rng.Uniform(-9, 9), rng.Uniform(-9, 9), rng.Uniform(-9, 9)};
        }
        // Node 1 on top of node 0, both at rest: their spring has length 0.
        // In the smallest grid every node is there: no spring pulls at all.
        for (std::int32_t i = 1; i < (n == 2 ? pair.b.NodeCount : 2); ++i) {
            pair.b.Nodes[i].Position = pair.b.Nodes[0].Position;
            pair.b.Nodes[i].Velocity = pair.b.Nodes[0].Velocity = Vec3{};
        }
        if (n == 40) pair.b.Nodes[n * n - 1].Position.z = std::numeric_limits<float>::quiet_NaN();
        std::vector<ClothNode> expected(pair.b.Nodes, pair.b.Nodes + pair.b.NodeCount);
        ReferenceForces(expected, pair.b);
        // Equal to the bit, except that a value that is not a number may
        // carry any sign and payload.
        auto same = [](float a, float b) {
            return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
        };
        vyr::testing::OnEveryPath([&](simd::Path) {
            ComputeClothForces(pair.b, pair.b);
            for (std::int32_t i = 0; i < pair.b.NodeCount; ++i) {
                const Vec3& e = expected[static_cast<std::size_t>(i)].Force;
                const Vec3& g = pair.b.Nodes[i].Force;
                ASSERT_TRUE(same(e.x, g.x) && same(e.y, g.y) && same(e.z, g.z)) << "node " << i;
            }
        });
        if (n == 2) {
            for (const ClothNode& nd : expected) EXPECT_TRUE(nd.Force.x == 0.0f && std::signbit(nd.Force.x));
        }
    }
}

namespace {
// StepCloth's midpoint steps with no colliders, from the one-spring sums.
void ReferenceSteps(std::vector<ClothNode>& nodes, const ClothBody& body, int steps, float dt) {
    for (int s = 0; s < steps; ++s) {
        ReferenceForces(nodes, body);
        std::vector<ClothNode> half = nodes;
        const float h = dt / 2.0f, kh = body.InvMass * h, k = body.InvMass * dt;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const ClothNode& n = nodes[i];
            half[i].Velocity = Vec3{n.Velocity.x + n.Force.x * kh, n.Velocity.y + n.Force.y * kh,
                                    n.Velocity.z + n.Force.z * kh};
            half[i].Position = Vec3{n.Position.x + n.Velocity.x * h, n.Position.y + n.Velocity.y * h,
                                    n.Position.z + n.Velocity.z * h};
        }
        ReferenceForces(half, body);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            ClothNode& n = nodes[i];
            const ClothNode& m = half[i];
            const Vec3 v{n.Velocity.x + m.Force.x * k, n.Velocity.y + m.Force.y * k, n.Velocity.z + m.Force.z * k};
            n.Position = Vec3{n.Position.x + m.Velocity.x * dt, n.Position.y + m.Velocity.y * dt,
                              n.Position.z + m.Velocity.z * dt};
            n.Velocity = v;
        }
    }
}

bool SameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

// The spring arithmetic is laid out once per body and kept while the body's
// springs stay the same: springs edited in place, bodies rebuilt in the same
// memory and more bodies than are kept at once must each give the one-spring
// sums, in ComputeClothForces and across StepCloth's steps alike.
TEST(WorldCloth, SpringForcesFollowEverySpringChange) {
    Lcg0 rng{4242};
    std::vector<std::unique_ptr<BodyPair>> bodies;
    std::vector<TestMesh> meshes;
    for (int k = 0; k < 11; ++k)
        meshes.push_back(Grid(3 + k % 4, [k](int x, int y) { return Vec3i{x * 15 + k, y * 17, (x * y + k) % 5}; }));
    for (int k = 0; k < 11; ++k) {
        bodies.push_back(std::make_unique<BodyPair>());
        BuildClothBody(meshes[static_cast<std::size_t>(k)].o, bodies.back()->b, bodies.back()->s, 900.0f, 0.4f, 0.5f,
                       3.0f, 0.05f, Vec3{0.5f, -0.25f, -9.81f});
        ClothBody& b = bodies.back()->b;
        for (std::int32_t i = 0; i < b.NodeCount; ++i) {
            b.Nodes[i].Position.x += rng.Uniform(-2, 2);
            b.Nodes[i].Position.z += rng.Uniform(-2, 2);
            b.Nodes[i].Velocity = Vec3{rng.Uniform(-5, 5), rng.Uniform(-5, 5), rng.Uniform(-5, 5)};
        }
    }
    auto check = [](ClothBody& b, const std::vector<ClothNode>& expected) {
        for (std::int32_t i = 0; i < b.NodeCount; ++i)
            ASSERT_TRUE(SameBits(expected[static_cast<std::size_t>(i)].Force, b.Nodes[i].Force)) << "node " << i;
    };
    // The edits, one after another, each on every body in turn (more bodies
    // than plans are kept, so plans are made again while others are in use).
    const std::vector<std::function<void(ClothBody&)>> edits = {
        [](ClothBody&) {},
        [](ClothBody& b) { std::swap(b.Springs[1].A, b.Springs[1].B); },
        [](ClothBody& b) { b.Springs[b.SpringCount - 1].B = b.Springs[0].A; },
        [](ClothBody& b) { b.Springs[2].RestLength += 1.5f; },
        [](ClothBody& b) { b.Springs[0].B = b.Springs[0].A; }, // a spring from a node to itself
        [](ClothBody& b) { b.SpringCount -= 1; },
    };
    for (std::size_t e = 0; e < edits.size(); ++e) {
        SCOPED_TRACE("edit " + std::to_string(e));
        vyr::testing::OnEveryPath([&](simd::Path) {
            for (int round = 0; round < 2; ++round)
                for (auto& pair : bodies) {
                    ClothBody& b = pair->b;
                    if (round == 0 && b.NodeCount > 0) edits[e](b);
                    std::vector<ClothNode> expected(b.Nodes, b.Nodes + b.NodeCount);
                    ReferenceForces(expected, b);
                    ComputeClothForces(b, b);
                    check(b, expected);
                }
        });
    }
    // Across StepCloth: springs changed between two calls on the same body.
    ClothBody& b = bodies[1]->b;
    TestMesh& mesh = meshes[1];
    std::vector<ClothNode> expected(b.Nodes, b.Nodes + b.NodeCount);
    ReferenceSteps(expected, b, 4, 0.01f);
    StepCloth(mesh.o, nullptr, b, bodies[1]->s, 4, 0.01f, false);
    b.Springs[3].RestLength *= 0.5f;
    std::swap(b.Springs[4].A, b.Springs[5].B);
    ReferenceSteps(expected, b, 4, 0.01f);
    StepCloth(mesh.o, nullptr, b, bodies[1]->s, 4, 0.01f, false);
    for (std::int32_t i = 0; i < b.NodeCount; ++i) {
        const ClothNode& e = expected[static_cast<std::size_t>(i)];
        ASSERT_TRUE(SameBits(e.Position, b.Nodes[i].Position) && SameBits(e.Velocity, b.Nodes[i].Velocity))
            << "node " << i;
    }
}

// A spring that names a node the body does not have pulls nothing, and the
// other springs pull as ever.
TEST(WorldCloth, SpringNamingNoNodePullsNothing) {
    TestMesh tri({{0, 0, 0}, {10, 0, 0}, {0, 12, 0}}, {Face{0, 1, 2, 0}});
    BodyPair pair;
    BuildClothBody(tri.o, pair.b, pair.s, 50, 1, 0, 1, 0, Vec3{});
    ClothBody& b = pair.b;
    b.Nodes[1].Position.x = 14.0f;
    b.Nodes[2].Velocity.y = 3.0f;
    std::vector<ClothNode> expected(b.Nodes, b.Nodes + b.NodeCount);
    ReferenceForces(expected, b);
    Spring* more = new Spring[b.SpringCount + 2];
    std::copy(b.Springs, b.Springs + b.SpringCount, more);
    more[b.SpringCount] = Spring{1, 3, 1.0f};
    more[b.SpringCount + 1] = Spring{-1, 0, 1.0f};
    delete[] b.Springs;
    b.Springs = more;
    b.SpringCount += 2;
    vyr::testing::OnEveryPath([&](simd::Path) {
        ComputeClothForces(b, b);
        for (std::int32_t i = 0; i < b.NodeCount; ++i)
            EXPECT_TRUE(SameBits(expected[static_cast<std::size_t>(i)].Force, b.Nodes[i].Force)) << "node " << i;
    });
}

TEST(WorldCloth, SegmentAgainstTriangleIsOneSided) {
    const Vec3i a{-10, -10, 0}, b{10, -10, 0}, c{-10, 10, 0}; // normal +z
    float t = -1;
    Vec3 n;
    EXPECT_TRUE(SegmentHitsTriangle(Vec3{-5, -5, 1}, Vec3{0, 0, -2}, a, b, c, t, n));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_EQ(n.z, 1.0f);
    EXPECT_FALSE(SegmentHitsTriangle(Vec3{-5, -5, -1}, Vec3{0, 0, 2}, a, b, c, t, n)); // from the back
    EXPECT_FALSE(SegmentHitsTriangle(Vec3{-5, -5, 3}, Vec3{0, 0, -2}, a, b, c, t, n)); // stops short
    EXPECT_FALSE(SegmentHitsTriangle(Vec3{8, 8, 1}, Vec3{0, 0, -2}, a, b, c, t, n));   // outside
}

TEST(WorldCloth, FloorBounce) {
    // A floor of two up-facing triangles and a single falling node.
    TestMesh floor({{-100, -100, 0}, {100, -100, 0}, {100, 100, 0}, {-100, 100, 0}},
                   {Face{0, 1, 2, 0}, Face{0, 2, 3, 0}});
    MeshObject world[2];
    world[1] = floor.o;
    SetBoxCorners(world[1], Vec3i{-100, -100, -5}, Vec3i{100, 100, 5});
    world[1].BoxCull = 1;
    Collider col;
    col.ObjectIndex = 1;
    for (float bounce : {0.0f, 1.0f}) {
        TestMesh dot({{1, 2, 1}}, {});
        BodyPair pair_b;
        ClothBody& b = pair_b.b;
        ClothBody& s = pair_b.s;
        BuildClothBody(dot.o, b, s, 0, 0, bounce, 1, 0, Vec3{});
        b.Colliders = &col;
        b.ColliderCount = 1;
        b.Nodes[0].Velocity = Vec3{3, 0, -20};
        StepCloth(dot.o, world, b, s, 1, 0.1f, true);
        EXPECT_EQ(b.Nodes[0].Position.z, 1.0f) << bounce;
        EXPECT_EQ(b.Nodes[0].Position.x, 1.0f) << bounce;
        EXPECT_EQ(b.Nodes[0].Velocity.x, 3.0f) << bounce;
        EXPECT_EQ(b.Nodes[0].Velocity.z, bounce == 0.0f ? 0.0f : 20.0f) << bounce;
        // Rising from below passes through the back of the floor.
        b.Nodes[0].Position = Vec3{1, 2, -1};
        b.Nodes[0].Velocity = Vec3{0, 0, 20};
        StepCloth(dot.o, world, b, s, 1, 0.1f, true);
        EXPECT_EQ(b.Nodes[0].Position.z, 1.0f);
        EXPECT_EQ(dot.v[0].z, 1);
        EXPECT_EQ(dot.o.BoxCorners[7].z, 1);
    }
    // The box triangles, in their listed order, face into the box: a node
    // leaving through the top is stopped, one falling onto it from above is not.
    TestMesh dot({{1, 2, 4}}, {});
    BodyPair pair_b;
    ClothBody& b = pair_b.b;
    ClothBody& s = pair_b.s;
    BuildClothBody(dot.o, b, s, 0, 0, 0, 1, 0, Vec3{});
    MeshObject boxOnly;
    SetBoxCorners(boxOnly, Vec3i{-100, -100, -5}, Vec3i{100, 100, 5});
    Collider bc;
    bc.UseBox = 1;
    b.Colliders = &bc;
    b.ColliderCount = 1;
    b.Nodes[0].Velocity = Vec3{0, 0, 20};
    StepCloth(dot.o, &boxOnly, b, s, 1, 0.1f, true);
    EXPECT_EQ(b.Nodes[0].Position.z, 4.0f);
    EXPECT_EQ(b.Nodes[0].Velocity.z, 0.0f);
    b.Nodes[0].Position = Vec3{1, 2, 6};
    b.Nodes[0].Velocity = Vec3{0, 0, -20};
    StepCloth(dot.o, &boxOnly, b, s, 1, 0.1f, true);
    EXPECT_EQ(b.Nodes[0].Position.z, 4.0f);
}

TEST(WorldCloth, MidpointFallsUnderGravity) {
    TestMesh dot({{0, 0, 100}}, {});
    BodyPair pair_b;
    ClothBody& b = pair_b.b;
    ClothBody& s = pair_b.s;
    BuildClothBody(dot.o, b, s, 0, 0, 0, 2, 0, Vec3{0, 0, -10});
    StepCloth(dot.o, nullptr, b, s, 2, 0.5f, false);
    // Per step: v += -10 * 0.5, x += v(mid) * 0.5 with v(mid) = v - 2.5.
    EXPECT_FLOAT_EQ(b.Nodes[0].Velocity.z, -10.0f);
    EXPECT_FLOAT_EQ(b.Nodes[0].Position.z, 100.0f - 1.25f - 3.75f);
    EXPECT_EQ(dot.v[0].z, 95);
}

// Collision against many faces at once (blocks of eight, a partial last
// block, faces facing both ways) against the one-face-at-a-time plain path:
// every node ends in the same place with the same velocity, bit for bit.
TEST(WorldCloth, EveryVectorPathCollidesAsThePlainPath) {
    std::mt19937 rng(5);
    auto coord = [&](int span) { return static_cast<std::int32_t>(rng() % (2 * span + 1)) - span; };
    std::vector<Vec3i> groundVerts;
    std::vector<Face> groundFaces;
    for (int i = 0; i < 61; ++i) {
        const Vec3i a{coord(300), coord(300), coord(20)};
        const Vec3i b{a.x + 40 + coord(30), a.y + coord(30), a.z + coord(20)};
        const Vec3i c{a.x + coord(30), a.y + 40 + coord(30), a.z + coord(20)};
        const std::int32_t k = static_cast<std::int32_t>(groundVerts.size());
        groundVerts.insert(groundVerts.end(), {a, b, c});
        // Every third face turned over: its back is hit, and ignored.
        const auto at = [k](int j) { return static_cast<std::uint16_t>(k + j); };
        groundFaces.push_back(i % 3 == 0 ? Face{at(0), at(2), at(1), 0} : Face{at(0), at(1), at(2), 0});
    }
    TestMesh ground(groundVerts, groundFaces);
    MeshObject world[2];
    world[1] = ground.o;
    SetBoxCorners(world[1], Vec3i{-400, -400, -100}, Vec3i{400, 400, 100});
    Collider col;
    col.ObjectIndex = 1;
    std::vector<Vec3i> start;
    std::vector<Vec3> velocity;
    for (int i = 0; i < 400; ++i) {
        start.push_back(Vec3i{coord(300), coord(300), 30 + coord(25)});
        velocity.push_back(Vec3{static_cast<float>(coord(50)), static_cast<float>(coord(50)),
                                -static_cast<float>(rng() % 400)});
    }
    auto run = [&]() {
        TestMesh nodes(start, {});
        BodyPair pair;
        BuildClothBody(nodes.o, pair.b, pair.s, 0, 0, 0.5f, 1, 0, Vec3{0, 0, -30});
        pair.b.Colliders = &col;
        pair.b.ColliderCount = 1;
        for (std::size_t i = 0; i < start.size(); ++i) pair.b.Nodes[i].Velocity = velocity[i];
        StepCloth(nodes.o, world, pair.b, pair.s, 6, 0.05f, false);
        std::vector<float> state;
        for (std::size_t i = 0; i < start.size(); ++i) {
            const ClothNode& n = pair.b.Nodes[i];
            state.insert(state.end(), {n.Position.x, n.Position.y, n.Position.z, n.Velocity.x, n.Velocity.y,
                                       n.Velocity.z});
        }
        return state;
    };
    const std::vector<float> plain = vyr::testing::OnPlainPath(run);
    // Some nodes bounced: their upward velocity came from a face.
    int bounced = 0;
    for (std::size_t i = 0; i < start.size(); ++i) bounced += plain[6 * i + 5] > 0.0f;
    EXPECT_GT(bounced, 10);
    vyr::testing::OnEveryPath([&](simd::Path) { EXPECT_EQ(run(), plain); });
}

namespace {
// IntegrateCloth's collision, one face at a time in face order with
// SegmentHitsTriangle: what the fast path must reproduce bit for bit.
void ReferenceIntegrate(const MeshObject* world, const ClothBody& body, std::vector<ClothNode>& nodes, float h) {
    static const int kBox[12][3] = {{0, 2, 4}, {2, 6, 4}, {2, 3, 6}, {3, 7, 6}, {3, 1, 7}, {1, 5, 7},
                                    {1, 0, 5}, {0, 4, 5}, {1, 3, 0}, {3, 2, 0}, {4, 6, 5}, {6, 7, 5}};
    const float k = body.InvMass * h;
    for (ClothNode& nd : nodes) {
        Vec3 vel{nd.Velocity.x + nd.Force.x * k, nd.Velocity.y + nd.Force.y * k, nd.Velocity.z + nd.Force.z * k};
        Vec3 pos{nd.Position.x + nd.Velocity.x * h, nd.Position.y + nd.Velocity.y * h,
                 nd.Position.z + nd.Velocity.z * h};
        const Vec3 start = nd.Position;
        const Vec3 delta{pos.x - start.x, pos.y - start.y, pos.z - start.z};
        for (std::int32_t c = 0; c < body.ColliderCount; ++c) {
            const MeshObject& o = world[body.Colliders[c].ObjectIndex];
            const Vec3i &lo = o.BoxCorners[0], &hi = o.BoxCorners[7];
            if (o.BoxCull && !(float(lo.x) < pos.x && pos.x < float(hi.x) && float(lo.y) < pos.y &&
                               pos.y < float(hi.y) && float(lo.z) < pos.z && pos.z < float(hi.z)))
                continue;
            bool hit = false;
            Vec3 n;
            float t;
            if (body.Colliders[c].UseBox) {
                for (const auto& tri : kBox)
                    if ((hit = SegmentHitsTriangle(start, delta, o.BoxCorners[tri[0]], o.BoxCorners[tri[1]],
                                                   o.BoxCorners[tri[2]], t, n)))
                        break;
            } else {
                for (std::int32_t f = 0; f < o.FaceCount && !hit; ++f)
                    hit = SegmentHitsTriangle(start, delta, o.Vertices[o.Faces[f].A], o.Vertices[o.Faces[f].B],
                                              o.Vertices[o.Faces[f].C], t, n);
            }
            if (hit) {
                pos = start;
                const float r = (1.0f + body.Bounce) * (n.x * vel.x + n.y * vel.y + n.z * vel.z);
                vel.x -= n.x * r;
                vel.y -= n.y * r;
                vel.z -= n.z * r;
                break;
            }
        }
        nd.Position = pos;
        nd.Velocity = vel;
    }
}

struct Lcg {
    std::uint64_t s;
    std::uint32_t Next() { return static_cast<std::uint32_t>((s = s * 6364136223846793005ull + 1442695040888963407ull) >> 33); }
    float Uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(Next() % 1000003) / 1000003.0f; }
    std::int32_t Int(std::int32_t lo, std::int32_t hi) { return lo + static_cast<std::int32_t>(Next() % std::uint32_t(hi - lo + 1)); }
};

// Integrates nodes (as a body colliding with cols) on every vector path and
// expects every node's position and velocity as ReferenceIntegrate leaves
// them; minStopped asks that the fixture really stops that many nodes.
void ExpectIntegrationMatchesReference(const MeshObject* world, Collider* cols, std::int32_t colliderCount,
                                       const std::vector<ClothNode>& nodes, std::size_t minStopped) {
    TestMesh cloud(std::vector<Vec3i>(nodes.size()), {});
    BodyPair pair;
    BuildClothBody(cloud.o, pair.b, pair.s, 0, 0, 0.5f, 1, 0, Vec3{});
    pair.b.Colliders = cols;
    pair.b.ColliderCount = colliderCount;
    for (std::size_t i = 0; i < nodes.size(); ++i) pair.b.Nodes[i] = nodes[i];
    std::vector<ClothNode> expected = nodes;
    ReferenceIntegrate(world, pair.b, expected, 1.0f);
    std::size_t stopped = 0;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        stopped += std::memcmp(&expected[i].Position, &nodes[i].Position, sizeof(Vec3)) == 0;
    EXPECT_GE(stopped, minStopped);

    vyr::testing::OnEveryPath([&](simd::Path) {
        IntegrateCloth(world, pair.b, pair.b, pair.s, 1.0f);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (std::memcmp(&expected[i].Position, &pair.s.Nodes[i].Position, sizeof(Vec3)) != 0 ||
                std::memcmp(&expected[i].Velocity, &pair.s.Nodes[i].Velocity, sizeof(Vec3)) != 0) {
                if (++mismatches <= 5) ADD_FAILURE() << "node " << i << " differs";
            }
        }
        EXPECT_EQ(mismatches, 0u);
    });
}
} // namespace

// Skipping faces far from a segment must never change which face is hit
// first, also for segments that graze a face's plane (where the float test is
// least exact), tiny and huge steps, values that are not numbers, and
// colliders too large for exact float corners.
TEST(WorldCloth, CollisionMatchesFaceByFaceTest) {
    Lcg rng{12345};
    // A bumpy grid, a soup of triangles in every orientation, a box collider
    // and a soup with corners beyond float's exact integers.
    TestMesh grid = Grid(24, [](int x, int y) {
        return Vec3i{-900 + x * 78, -900 + y * 78, ((x * 37 + y * 11) % 17) * 9 - 80};
    });
    auto soup = [&](std::int32_t range, std::int32_t size, int faces) {
        std::vector<Vec3i> v;
        std::vector<Face> f;
        for (int i = 0; i < faces; ++i) {
            const Vec3i c{rng.Int(-range, range), rng.Int(-range, range), rng.Int(-range, range)};
            for (int k = 0; k < 3; ++k)
                v.push_back(Vec3i{c.x + rng.Int(-size, size), c.y + rng.Int(-size, size), c.z + rng.Int(-size, size)});
            f.push_back(Face{static_cast<std::uint16_t>(3 * i), static_cast<std::uint16_t>(3 * i + 1),
                             static_cast<std::uint16_t>(3 * i + 2), 0});
        }
        return TestMesh(v, f);
    };
    TestMesh small = soup(1000, 120, 300);
    TestMesh huge = soup(20000000, 3000000, 40);
    // A closed ball of 1536 faces: its runs of faces face every way, so
    // whether a run can be passed over as a whole is decided by its box.
    std::vector<Vec3i> bv;
    std::vector<Face> bf;
    const int rings = 24, around = 32;
    for (int r = 0; r <= rings; ++r)
        for (int a = 0; a < around; ++a) {
            const double th = 3.14159265358979 * r / rings, ph = 2 * 3.14159265358979 * a / around;
            bv.push_back(Vec3i{200 + int(std::lround(520 * std::sin(th) * std::cos(ph))),
                               -100 + int(std::lround(520 * std::sin(th) * std::sin(ph))),
                               int(std::lround(520 * std::cos(th)))});
        }
    for (int r = 0; r < rings; ++r)
        for (int a = 0; a < around; ++a) {
            const auto i = static_cast<std::uint16_t>(r * around + a);
            const auto j = static_cast<std::uint16_t>(r * around + (a + 1) % around);
            bf.push_back(Face{i, j, static_cast<std::uint16_t>(j + around), 0});
            bf.push_back(Face{i, static_cast<std::uint16_t>(j + around), static_cast<std::uint16_t>(i + around), 0});
        }
    TestMesh ball(bv, bf);
    // A flight of stairs: treads and risers lie across axes (normal
    // components that are exactly zero), with faces of no area (a corner
    // repeated, three corners on a line) among them, which never report a hit.
    std::vector<Vec3i> sv;
    std::vector<Face> sf;
    auto quad = [&](Vec3i a, Vec3i b, Vec3i c, Vec3i d) {
        const auto k = static_cast<std::uint16_t>(sv.size());
        sv.insert(sv.end(), {a, b, c, d});
        sf.push_back(Face{k, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2), 0});
        sf.push_back(Face{k, static_cast<std::uint16_t>(k + 2), static_cast<std::uint16_t>(k + 3), 0});
    };
    for (int step = 0; step < 14; ++step) {
        const std::int32_t x0 = -600 + step * 70, x1 = x0 + 70, z = -200 + step * 40, w = 400;
        quad(Vec3i{x0, -w, z}, Vec3i{x1, -w, z}, Vec3i{x1, w, z}, Vec3i{x0, w, z});
        quad(Vec3i{x1, -w, z}, Vec3i{x1, -w, z + 40}, Vec3i{x1, w, z + 40}, Vec3i{x1, w, z});
        const auto k = static_cast<std::uint16_t>(sv.size());
        sv.insert(sv.end(), {Vec3i{x0, -w, z}, Vec3i{x0 + 35, 0, z}, Vec3i{x1, w, z}});
        sf.push_back(Face{k, static_cast<std::uint16_t>(k + 1), static_cast<std::uint16_t>(k + 2), 0});
        sf.push_back(Face{k, k, static_cast<std::uint16_t>(k + 1), 0});
    }
    TestMesh stairs(sv, sf);
    MeshObject world[8];
    world[1] = grid.o;
    world[2] = small.o;
    SetBoxCorners(world[3], Vec3i{-700, -600, -500}, Vec3i{650, 700, 600});
    world[4] = huge.o;
    // A box of no height, as a floor collider is: its side faces have no area.
    SetBoxCorners(world[5], Vec3i{-800, -900, -40}, Vec3i{850, 800, -40});
    world[6] = ball.o;
    world[7] = stairs.o;
    Collider cols[7] = {{1, 0}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}, {7, 0}};

    // Segments: random ones, ones grazing a face of the grid or the soup (a
    // step along the face's plane with a small part along its normal), tiny
    // and long steps, and a few that are not finite.
    std::vector<ClothNode> nodes;
    auto add = [&](Vec3 p, Vec3 v) {
        ClothNode nd{};
        nd.Position = p;
        nd.Velocity = v;
        nodes.push_back(nd);
    };
    for (int i = 0; i < 8000; ++i) {
        const float len = std::pow(10.0f, rng.Uniform(-6.0f, 2.5f));
        add(Vec3{rng.Uniform(-1100, 1100), rng.Uniform(-1100, 1100), rng.Uniform(-300, 300)},
            Vec3{rng.Uniform(-1, 1) * len, rng.Uniform(-1, 1) * len, rng.Uniform(-1, 1) * len});
    }
    for (int i = 0; i < 12000; ++i) {
        const MeshObject& o = i % 3 == 0 ? ball.o : i % 3 == 1 ? grid.o : small.o;
        const Face& f = o.Faces[rng.Int(0, o.FaceCount - 1)];
        const Vec3i a = o.Vertices[f.A], b = o.Vertices[f.B], c = o.Vertices[f.C];
        const Vec3 e1{float(b.x - a.x), float(b.y - a.y), float(b.z - a.z)};
        const Vec3 e2{float(c.x - a.x), float(c.y - a.y), float(c.z - a.z)};
        Vec3 nrm = Cross(e1, e2);
        Normalize(nrm);
        // A point of the plane, inside the face or up to several faces away.
        const float s = rng.Uniform(-3, 3), t = rng.Uniform(-3, 3), lift = rng.Uniform(-2, 2);
        const Vec3 p{a.x + s * e1.x + t * e2.x + lift * nrm.x, a.y + s * e1.y + t * e2.y + lift * nrm.y,
                     a.z + s * e1.z + t * e2.z + lift * nrm.z};
        const float along = std::pow(10.0f, rng.Uniform(-2.0f, 2.5f)), k = rng.Uniform(-1, 1);
        const float into = -std::pow(10.0f, rng.Uniform(-9.0f, 0.0f)) * along;
        add(p, Vec3{(e1.x + k * e2.x) * along / 100 + nrm.x * into, (e1.y + k * e2.y) * along / 100 + nrm.y * into,
                    (e1.z + k * e2.z) * along / 100 + nrm.z * into});
    }
    // Straight at a face of the ball, the grid or the stairs from either side, from just
    // off it to several faces away, ending short of it or past it: where a
    // run of faces all turned one way is passed over as a whole, only its
    // box stands between such a step and a wrong miss.
    for (int i = 0; i < 9000; ++i) {
        const MeshObject& o = i % 3 == 2 ? stairs.o : i % 3 ? grid.o : ball.o;
        const Face& f = o.Faces[rng.Int(0, o.FaceCount - 1)];
        const Vec3i a = o.Vertices[f.A], b = o.Vertices[f.B], c = o.Vertices[f.C];
        Vec3 nrm = Cross(Vec3{float(b.x - a.x), float(b.y - a.y), float(b.z - a.z)},
                         Vec3{float(c.x - a.x), float(c.y - a.y), float(c.z - a.z)});
        Normalize(nrm);
        float s = rng.Uniform(0, 1), t = rng.Uniform(0, 1);
        if (s + t > 1) s = 1 - s, t = 1 - t;
        const float lift = (rng.Int(0, 3) ? 1.0f : -1.0f) * std::pow(10.0f, rng.Uniform(-2.0f, 2.7f));
        const float reach = lift * rng.Uniform(0.3f, 3.0f), side = rng.Uniform(-0.2f, 0.2f) * lift;
        add(Vec3{a.x + s * (b.x - a.x) + t * (c.x - a.x) + lift * nrm.x,
                 a.y + s * (b.y - a.y) + t * (c.y - a.y) + lift * nrm.y,
                 a.z + s * (b.z - a.z) + t * (c.z - a.z) + lift * nrm.z},
            Vec3{-nrm.x * reach + side, -nrm.y * reach - side, -nrm.z * reach});
    }
    // Near the box colliders' walls (inside and out), moving along them with
    // a small part across, or straight at them.
    for (int i = 0; i < 6000; ++i) {
        const MeshObject& box = world[i % 2 ? 3 : 5];
        const Vec3i lo = box.BoxCorners[0], hi = box.BoxCorners[7];
        const int axis = rng.Int(0, 2);
        const float l[3] = {float(lo.x), float(lo.y), float(lo.z)}, h[3] = {float(hi.x), float(hi.y), float(hi.z)};
        float p[3], v[3];
        for (int k = 0; k < 3; ++k) p[k] = rng.Uniform(l[k] - 60, h[k] + 60);
        const float lift = (rng.Int(0, 1) ? 1.0f : -1.0f) * std::pow(10.0f, rng.Uniform(-6.0f, 1.5f));
        p[axis] = (rng.Int(0, 1) ? l[axis] : h[axis]) + lift;
        const float along = std::pow(10.0f, rng.Uniform(-3.0f, 1.5f));
        for (int k = 0; k < 3; ++k) v[k] = rng.Uniform(-1, 1) * along;
        v[axis] = i % 7 == 0 ? -lift * rng.Uniform(0.5f, 3.0f)
                             : (rng.Int(0, 1) ? 1.0f : -1.0f) * std::pow(10.0f, rng.Uniform(-9.0f, 0.0f)) * along;
        if (i % 11 == 0) v[(axis + 1) % 3] = 0.0f;
        add(Vec3{p[0], p[1], p[2]}, Vec3{v[0], v[1], v[2]});
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    add(Vec3{0, 0, 50}, Vec3{nan, 0, -100});
    add(Vec3{0, 0, 50}, Vec3{0, nan, -100});
    add(Vec3{0, 0, 50}, Vec3{0, -1, nan});
    add(Vec3{0, 0, 50}, Vec3{0, 0, -inf});
    add(Vec3{0, 0, 50}, Vec3{inf, 0, -1});
    add(Vec3{nan, 0, 50}, Vec3{0, 0, -100});
    add(Vec3{0, nan, 50}, Vec3{0, 0, -100});
    add(Vec3{0, 0, nan}, Vec3{0, 0, -100});
    add(Vec3{3e7f, 1e7f, 0}, Vec3{-1e7f, 0, 0});
    for (int i = 0; i < 2000; ++i)
        add(Vec3{rng.Uniform(-2e7f, 2e7f), rng.Uniform(-2e7f, 2e7f), rng.Uniform(-2e7f, 2e7f)},
            Vec3{rng.Uniform(-1e6f, 1e6f), rng.Uniform(-1e6f, 1e6f), rng.Uniform(-1e6f, 1e6f)});

    // The fixture must exercise collisions, not only misses.
    ExpectIntegrationMatchesReference(world, cols, 7, nodes, 501);
}

// A step that starts exactly in the plane of a face, several edges away from
// it, and runs almost along that plane leaves the face test nothing but
// rounding: it reports hits there that exact arithmetic would not. Such a
// face sits in a block the step is far from, which may be passed over only
// by looking at each face's nd, never as a whole. Each case: a block of
// eight nearly equal faces whose first has a lattice point of its edges at
// the origin, two shifted copies of it far off, and steps from the origin.
TEST(WorldCloth, CollisionKeepsRoundingHitsOfFarFaces) {
    Lcg rng{4242};
    std::size_t hits = 0;
    std::vector<std::string> failures;
    for (int config = 0; config < 100; ++config) {
        const Vec3i e1{rng.Int(-60, 60), rng.Int(-60, 60), rng.Int(-30, 30)};
        const Vec3i e2{rng.Int(-60, 60), rng.Int(-60, 60), rng.Int(-30, 30)};
        Vec3 n = Cross(Vec3{float(e1.x), float(e1.y), float(e1.z)}, Vec3{float(e2.x), float(e2.y), float(e2.z)});
        if (Length(n) < 100.0f) continue;
        Normalize(n);
        int i = 0, j = 0;
        while (i >= -2 && j >= -2 && i + j <= 3) i = rng.Int(-6, 6), j = rng.Int(-6, 6);
        const Vec3i a{-(i * e1.x + j * e2.x), -(i * e1.y + j * e2.y), -(i * e1.z + j * e2.z)};
        std::vector<Vec3i> v;
        std::vector<Face> f;
        for (const int shift : {0, 5000, -5000})
            for (int k = 0; k < 8; ++k) {
                // The first face as drawn, the others a unit or two off it.
                const int w = k == 0 ? 0 : 2;
                const auto at = static_cast<std::uint16_t>(v.size());
                v.push_back(Vec3i{a.x + shift + rng.Int(-w, w), a.y + rng.Int(-w, w), a.z + rng.Int(-w, w)});
                v.push_back(Vec3i{a.x + shift + e1.x + rng.Int(-w, w), a.y + e1.y + rng.Int(-w, w), a.z + e1.z});
                v.push_back(Vec3i{a.x + shift + e2.x, a.y + e2.y + rng.Int(-w, w), a.z + e2.z + rng.Int(-w, w)});
                f.push_back(Face{at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 2), 0});
            }
        TestMesh mesh(v, f);
        MeshObject world[2];
        world[1] = mesh.o;
        Collider col{1, 0};

        TestMesh cloud(std::vector<Vec3i>(2000), {});
        BodyPair pair;
        BuildClothBody(cloud.o, pair.b, pair.s, 0, 0, 0.5f, 1, 0, Vec3{});
        pair.b.Colliders = &col;
        pair.b.ColliderCount = 1;
        std::vector<ClothNode> nodes(2000);
        for (ClothNode& nd : nodes) {
            const float len = std::pow(10.0f, rng.Uniform(-1.0f, 1.3f)), ka = rng.Uniform(-1, 1),
                        kb = rng.Uniform(-1, 1);
            const float tilt = (rng.Int(0, 3) ? -1.0f : 1.0f) * std::pow(10.0f, rng.Uniform(-10.0f, -5.0f));
            nd.Velocity = Vec3{(ka * e1.x + kb * e2.x) / 60 * len + n.x * tilt * len,
                               (ka * e1.y + kb * e2.y) / 60 * len + n.y * tilt * len,
                               (ka * e1.z + kb * e2.z) / 60 * len + n.z * tilt * len};
        }
        for (std::size_t k = 0; k < nodes.size(); ++k) pair.b.Nodes[k] = nodes[k];
        std::vector<ClothNode> expected = nodes;
        ReferenceIntegrate(world, pair.b, expected, 1.0f);
        for (std::size_t k = 0; k < nodes.size(); ++k)
            hits += std::memcmp(&expected[k].Position, &nodes[k].Position, sizeof(Vec3)) == 0;

        vyr::testing::OnEveryPath([&](simd::Path path) {
            IntegrateCloth(world, pair.b, pair.b, pair.s, 1.0f);
            for (std::size_t k = 0; k < nodes.size(); ++k)
                if (std::memcmp(&expected[k].Position, &pair.s.Nodes[k].Position, sizeof(Vec3)) != 0 ||
                    std::memcmp(&expected[k].Velocity, &pair.s.Nodes[k].Velocity, sizeof(Vec3)) != 0)
                    failures.push_back("case " + std::to_string(config) + " node " + std::to_string(k) + " path " +
                                       std::to_string(static_cast<int>(path)));
        });
    }
    // The fixture must hold such hits (every one of them a rounding hit).
    EXPECT_GT(hits, 20u);
    EXPECT_TRUE(failures.empty()) << failures.size() << " nodes differ, first: " << failures.front();
}

// A step whose box lies just beyond a face's box along one axis, so that
// the face's block is far, yet which runs almost along the face's plane
// close past one corner: the face test reports a hit there by rounding,
// with |nd| above the judge's floor of 4G, so the block is kept only by the
// part of the limit that grows as the gap shrinks (its 1/g term). Each case:
// the face, seven copies of it (the block's box is the face's own) and
// sixteen faces far off (so that the set is judged by blocks), and a node
// whose step the face test stops.
TEST(WorldCloth, CollisionKeepsRoundingHitsJustPastAFace) {
    struct Case {
        Vec3i a, e1, e2;
        Vec3 start, velocity;
    };
    const Case cases[] = {
        {{78, -18, 25}, {-34, -47, -29}, {47, 40, -25},
         {0x1.f52b3p+6f, 0x1.65d362p+4f, 0x1.2a02ecp-3f}, {0x1.234ed8p-4f, -0x1.776d7cp-2f, -0x1.26bb94p+0f}},
        {{-125, 194, 75}, {-48, 54, -51}, {-55, -49, -55},
         {-0x1.68706p+7f, 0x1.222314p+7f, 0x1.3c5b76p+4f}, {0x1.f1bceep-4f, -0x1.054f4ep-3f, 0x1.07d7ep-3f}},
        {{11, 8, 10}, {38, 7, -35}, {20, 30, -48},
         {0x1.efb59ap+4f, 0x1.311b26p+5f, -0x1.3123b4p+5f}, {-0x1.9f1086p-1f, 0x1.a6740ap-1f, -0x1.64fbb2p-2f}},
        {{-27, 37, -14}, {67, 10, -53}, {-36, 57, 36},
         {-0x1.f9c3cp+5f, 0x1.77e9c6p+6f, 0x1.62d04p+4f}, {-0x1.949fcep-3f, -0x1.e571bap-3f, 0x1.0ccf72p-3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("face at " + std::to_string(c.a.x) + ", " + std::to_string(c.a.y) + ", " + std::to_string(c.a.z));
        std::vector<Vec3i> v;
        std::vector<Face> f;
        auto add = [&](const Vec3i& p, const Vec3i& q, const Vec3i& r) {
            const auto at = static_cast<std::uint16_t>(v.size());
            v.insert(v.end(), {p, q, r});
            f.push_back(Face{at, static_cast<std::uint16_t>(at + 1), static_cast<std::uint16_t>(at + 2), 0});
        };
        const Vec3i b{c.a.x + c.e1.x, c.a.y + c.e1.y, c.a.z + c.e1.z};
        const Vec3i d{c.a.x + c.e2.x, c.a.y + c.e2.y, c.a.z + c.e2.z};
        for (int k = 0; k < 8; ++k) add(c.a, b, d);
        for (int k = 0; k < 16; ++k) add(Vec3i{100000 + k, 0, 0}, Vec3i{100001 + k, 0, 0}, Vec3i{100000 + k, 1, 0});
        TestMesh mesh(v, f);
        MeshObject world[2];
        world[1] = mesh.o;
        Collider col{1, 0};
        ClothNode node{};
        node.Position = c.start;
        node.Velocity = c.velocity;
        ExpectIntegrationMatchesReference(world, &col, 1, {node}, 1);
    }
}

// Runs of faces all turned one way are passed over, for a step going the
// same way in every axis, without a look at their boxes or their faces. A
// collider of patches turned towards each of the eight octants and along each
// axis (normal components that are zero), in a shuffled order, of 96 faces
// each so that some runs lie in one patch and others straddle two, and steps
// straight at their faces from in front and from behind, along them and away:
// every node as the face-by-face test has it.
TEST(WorldCloth, CollisionPassesOverOnlyRunsTurnedAway) {
    Lcg rng{31337};
    std::vector<Vec3i> v;
    std::vector<Face> f;
    std::vector<Vec3> facing;
    for (int s = 0; s < 8; ++s)
        facing.push_back(Vec3{s & 1 ? -1.0f : 1.0f, s & 2 ? -1.0f : 1.0f, s & 4 ? -1.0f : 1.0f});
    for (int k = 0; k < 3; ++k)
        for (const float sign : {1.0f, -1.0f}) {
            Vec3 axis{0, 0, 0};
            (k == 0 ? axis.x : k == 1 ? axis.y : axis.z) = sign;
            facing.push_back(axis);
        }
    std::vector<std::size_t> kinds;
    for (std::size_t k = 0; k < 2 * facing.size(); ++k) kinds.push_back(k % facing.size());
    for (std::size_t k = kinds.size() - 1; k > 0; --k)
        std::swap(kinds[k], kinds[static_cast<std::size_t>(rng.Int(0, static_cast<std::int32_t>(k)))]);
    for (std::size_t patch = 0; patch < kinds.size(); ++patch) {
        Vec3 n = facing[kinds[patch]];
        Normalize(n);
        // Two directions across n, so that Cross(U, V) points along n.
        const Vec3 helper = std::fabs(n.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
        Vec3 U = Cross(helper, n), V;
        Normalize(U);
        V = Cross(n, U);
        const Vec3 c{float(patch % 4) * 900.0f - 1300.0f, float(patch / 4 % 3) * 900.0f - 900.0f,
                     float(patch / 12) * 900.0f - 450.0f};
        const auto base = static_cast<std::uint16_t>(v.size());
        // Patches along an axis exactly flat, the others a little bumpy.
        auto corner = [&](int i, int j) {
            const std::int32_t bump = kinds[patch] >= 8 ? 0 : (i * 7 + j * 3) % 5;
            const float a = (i - 4.0f) * 50.0f, b = (j - 3.0f) * 50.0f;
            return Vec3i{static_cast<std::int32_t>(std::lround(c.x + a * U.x + b * V.x)),
                         static_cast<std::int32_t>(std::lround(c.y + a * U.y + b * V.y)),
                         static_cast<std::int32_t>(std::lround(c.z + a * U.z + b * V.z)) + bump};
        };
        for (int j = 0; j <= 6; ++j)
            for (int i = 0; i <= 8; ++i) v.push_back(corner(i, j));
        for (int j = 0; j < 6; ++j)
            for (int i = 0; i < 8; ++i) {
                const auto p = static_cast<std::uint16_t>(base + j * 9 + i);
                f.push_back(Face{p, static_cast<std::uint16_t>(p + 1), static_cast<std::uint16_t>(p + 10), 0});
                f.push_back(Face{p, static_cast<std::uint16_t>(p + 10), static_cast<std::uint16_t>(p + 9), 0});
            }
    }
    TestMesh patches(v, f);
    MeshObject world[2];
    world[1] = patches.o;
    Collider col{1, 0};

    std::vector<ClothNode> nodes;
    for (int i = 0; i < 12000; ++i) {
        const Face& face = f[static_cast<std::size_t>(rng.Int(0, static_cast<std::int32_t>(f.size()) - 1))];
        const Vec3i a = v[face.A], b = v[face.B], c = v[face.C];
        Vec3 nrm = Cross(Vec3{float(b.x - a.x), float(b.y - a.y), float(b.z - a.z)},
                         Vec3{float(c.x - a.x), float(c.y - a.y), float(c.z - a.z)});
        Normalize(nrm);
        float s = rng.Uniform(0, 1), t = rng.Uniform(0, 1);
        if (s + t > 1) s = 1 - s, t = 1 - t;
        // In front (most), behind, or on the face; the step at it, away from
        // it or along it with a little across.
        const float lift = (rng.Int(0, 3) ? 1.0f : -1.0f) * std::pow(10.0f, rng.Uniform(-3.0f, 2.5f));
        const int kind = rng.Int(0, 5);
        const float reach = kind == 0 ? -lift * rng.Uniform(0.3f, 3.0f)
                            : kind == 1 ? std::pow(10.0f, rng.Uniform(-6.0f, 0.0f)) * (rng.Int(0, 1) ? 1.0f : -1.0f)
                                        : lift * rng.Uniform(0.3f, 3.0f);
        const float side = kind == 1 ? rng.Uniform(-30.0f, 30.0f) : rng.Uniform(-0.1f, 0.1f) * lift;
        ClothNode nd{};
        nd.Position = Vec3{a.x + s * (b.x - a.x) + t * (c.x - a.x) + lift * nrm.x,
                           a.y + s * (b.y - a.y) + t * (c.y - a.y) + lift * nrm.y,
                           a.z + s * (b.z - a.z) + t * (c.z - a.z) + lift * nrm.z};
        nd.Velocity = Vec3{-nrm.x * reach + side, -nrm.y * reach - side, -nrm.z * reach + side * 0.5f};
        nodes.push_back(nd);
    }
    ExpectIntegrationMatchesReference(world, &col, 1, nodes, 2001);
}

// Before any face test the colliders a node is tried against are narrowed:
// for a whole call by the box around the nodes' ends, then several nodes at a
// time by the cull boxes and the box walls. Small calls of nodes in one
// place, steps ending exactly on a cull box's face (a node on the face is not
// inside it), more colliders than one judgement holds, every vector path and
// one or three threads: every node as when every collider is tried face by face.
TEST(WorldCloth, NarrowedCollidersMatchFaceByFaceTest) {
    Lcg rng{777};
    TestMesh grid = Grid(12, [](int x, int y) { return Vec3i{-300 + x * 55, -300 + y * 55, ((x * 7 + y * 3) % 5) * 6}; });
    constexpr int kObjects = 74;
    std::vector<MeshObject> world(kObjects);
    world[1] = grid.o;
    SetBoxCorners(world[1], Vec3i{-310, -310, -30}, Vec3i{310, 310, 60});
    world[1].BoxCull = 1;
    // A box standing in the room with its cull box its own, and the room.
    SetBoxCorners(world[2], Vec3i{-100, -80, 100}, Vec3i{120, 90, 180});
    world[2].BoxCull = 1;
    SetBoxCorners(world[3], Vec3i{-500, -500, -100}, Vec3i{500, 500, 400});
    for (int i = 4; i < kObjects; ++i) {
        const Vec3i lo{rng.Int(-480, 400), rng.Int(-480, 400), rng.Int(-90, 300)};
        SetBoxCorners(world[i], lo, Vec3i{lo.x + rng.Int(10, 80), lo.y + rng.Int(10, 80), lo.z + rng.Int(0, 80)});
        world[i].BoxCull = 1;
    }
    std::vector<Collider> few = {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}};
    std::vector<Collider> many;
    for (int i = 1; i < kObjects; ++i) many.push_back(Collider{i, static_cast<std::uint8_t>(i == 1 ? 0 : 1)});

    // Calls of 1 to 150 nodes around one place, stepping every way; some
    // steps end exactly on a face of a cull box, coming from either side.
    std::vector<std::vector<ClothNode>> calls;
    for (int call = 0; call < 900; ++call) {
        const int n = call % 9 == 0 ? rng.Int(64, 150) : rng.Int(1, 40);
        const Vec3 centre{rng.Uniform(-560, 560), rng.Uniform(-560, 560), rng.Uniform(-160, 460)};
        const float spread = std::pow(10.0f, rng.Uniform(0.0f, 2.3f));
        std::vector<ClothNode> nodes;
        for (int i = 0; i < n; ++i) {
            ClothNode nd{};
            const float len = std::pow(10.0f, rng.Uniform(-3.0f, 2.5f));
            nd.Position = Vec3{centre.x + rng.Uniform(-spread, spread), centre.y + rng.Uniform(-spread, spread),
                               centre.z + rng.Uniform(-spread, spread)};
            nd.Velocity = Vec3{rng.Uniform(-1, 1) * len, rng.Uniform(-1, 1) * len, rng.Uniform(-1, 1) * len};
            if (rng.Int(0, 4) == 0) {
                // Whole numbers, so the end lands on the face to the bit.
                const MeshObject& box = world[rng.Int(1, 9)];
                const Vec3i lo = box.BoxCorners[0], hi = box.BoxCorners[7];
                const int axis = rng.Int(0, 2);
                float at[3] = {float(rng.Int(lo.x, hi.x)), float(rng.Int(lo.y, hi.y)), float(rng.Int(lo.z, hi.z))};
                at[axis] = float(rng.Int(0, 1) ? (&lo.x)[axis] : (&hi.x)[axis]);
                float step[3] = {float(rng.Int(-20, 20)), float(rng.Int(-20, 20)), float(rng.Int(-20, 20))};
                step[axis] = float(rng.Int(1, 30) * (rng.Int(0, 1) ? 1 : -1));
                nd.Position = Vec3{at[0] - step[0], at[1] - step[1], at[2] - step[2]};
                nd.Velocity = Vec3{step[0], step[1], step[2]};
            }
            nodes.push_back(nd);
        }
        calls.push_back(std::move(nodes));
    }

    for (std::vector<Collider>* cols : {&few, &many}) {
        SCOPED_TRACE(cols == &few ? "nine colliders" : "73 colliders");
        std::vector<std::vector<ClothNode>> expected = calls;
        std::size_t stopped = 0;
        for (std::size_t c = 0; c < calls.size(); ++c) {
            ClothBody body;
            body.InvMass = 1.0f;
            body.Bounce = 0.5f;
            body.Colliders = cols->data();
            body.ColliderCount = static_cast<std::int32_t>(cols->size());
            ReferenceIntegrate(world.data(), body, expected[c], 1.0f);
            for (std::size_t i = 0; i < calls[c].size(); ++i)
                stopped += std::memcmp(&expected[c][i].Position, &calls[c][i].Position, sizeof(Vec3)) == 0;
        }
        // The fixture must stop nodes, not only let them pass.
        EXPECT_GT(stopped, 800u);
        for (const std::int32_t threads : {1, 3}) {
            SCOPED_TRACE("threads " + std::to_string(threads));
            ASSERT_EQ(StartWorkers(threads), threads);
            vyr::testing::OnEveryPath([&](simd::Path) {
                std::size_t mismatches = 0;
                for (std::size_t c = 0; c < calls.size(); ++c) {
                    std::vector<ClothNode> from = calls[c], to(calls[c].size());
                    ClothBody body;
                    body.Nodes = from.data();
                    body.NodeCount = static_cast<std::int32_t>(from.size());
                    body.InvMass = 1.0f;
                    body.Bounce = 0.5f;
                    body.Colliders = cols->data();
                    body.ColliderCount = static_cast<std::int32_t>(cols->size());
                    ClothBody out = body;
                    out.Nodes = to.data();
                    IntegrateCloth(world.data(), body, body, out, 1.0f);
                    for (std::size_t i = 0; i < to.size(); ++i)
                        if (std::memcmp(&expected[c][i].Position, &to[i].Position, sizeof(Vec3)) != 0 ||
                            std::memcmp(&expected[c][i].Velocity, &to[i].Velocity, sizeof(Vec3)) != 0)
                            if (++mismatches <= 5) ADD_FAILURE() << "call " << c << " node " << i << " differs";
                }
                EXPECT_EQ(mismatches, 0u);
            });
            StopWorkers();
        }
    }
}

// Colliders are prepared once and kept from call to call while their faces'
// corners stay the same: a mesh moved, a vertex lifted, a box collider
// resized or a different mesh put in the same object between calls must each
// be seen, and an unchanged one must still collide as the face-by-face test,
// also when one call prepares more colliders than are kept.
TEST(WorldCloth, CollidersChangedBetweenCallsAreSeen) {
    Lcg rng{99};
    TestMesh sheet = Grid(9, [](int x, int y) { return Vec3i{-400 + x * 100, -400 + y * 100, 0}; });
    TestMesh other = Grid(9, [](int x, int y) { return Vec3i{-400 + x * 100, -400 + y * 100, 3 * x - 2 * y}; });
    // Beyond them more meshes far off than are kept from call to call, so
    // that one call prepares them all.
    constexpr int kFar = 40;
    TestMesh far = Grid(9, [](int x, int y) { return Vec3i{x * 100, y * 100, 5000}; });
    std::vector<MeshObject> world(3 + kFar);
    world[1] = sheet.o;
    std::vector<Collider> cols = {{1, 0}, {2, 1}};
    for (int i = 0; i < kFar; ++i) {
        world[3 + i] = far.o;
        cols.push_back(Collider{3 + i, 0});
    }
    // Per call: the sheet's height, a vertex lifted (or -1), the box's top,
    // and whether the object holds the other mesh.
    struct Change {
        std::int32_t sheetZ, lifted, boxTop;
        bool otherMesh;
    };
    const Change changes[] = {{0, -1, 100, false},  {-30, -1, 100, false}, {-30, -1, 100, false},
                              {25, -1, 140, false}, {25, 40, 140, false},  {25, -1, 60, false},
                              {25, -1, 60, true},   {25, -1, 60, false}};
    std::size_t stopped = 0;
    int call = 0;
    for (const Change& ch : changes) {
        SCOPED_TRACE("call " + std::to_string(call++));
        for (std::size_t i = 0; i < sheet.v.size(); ++i)
            sheet.v[i].z = ch.sheetZ + (static_cast<std::int32_t>(i) == ch.lifted ? 60 : 0);
        world[1].Vertices = ch.otherMesh ? other.v.data() : sheet.v.data();
        // Not culled: a culled box collider is only tried for steps that
        // end inside it, which its inward faces never stop.
        SetBoxCorners(world[2], Vec3i{500, -300, 0}, Vec3i{800, 300, ch.boxTop});
        world[2].BoxCull = 0;
        // Short steps straight down through where the sheet and the lifted
        // vertex's peak now are, and up through the box's top from inside (a
        // box collider stops what leaves it): each would miss a surface left
        // where it was before.
        std::vector<ClothNode> nodes;
        for (int i = 0; i < 300; ++i) {
            ClothNode nd{};
            const int kind = i % 3;
            const float x = kind == 2 ? rng.Uniform(520, 780) : kind == 1 ? rng.Uniform(-15, 15) : rng.Uniform(-390, 390);
            const float y = kind == 1 ? rng.Uniform(-15, 15) : rng.Uniform(-290, 290);
            const float top = kind == 2 ? float(ch.boxTop)
                                        : float(ch.sheetZ) + (kind == 1 && ch.lifted >= 0 ? 55.0f : 0.0f);
            const float up = kind == 2 ? -1.0f : 1.0f;
            nd.Position = Vec3{x, y, top + up * rng.Uniform(1, 10)};
            nd.Velocity = Vec3{rng.Uniform(-1, 1), rng.Uniform(-1, 1), -up * rng.Uniform(12, 25)};
            nodes.push_back(nd);
        }
        ClothBody body;
        body.InvMass = 1.0f;
        body.Bounce = 0.5f;
        body.Colliders = cols.data();
        body.ColliderCount = static_cast<std::int32_t>(cols.size());
        std::vector<ClothNode> expected = nodes;
        ReferenceIntegrate(world.data(), body, expected, 1.0f);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            stopped += std::memcmp(&expected[i].Position, &nodes[i].Position, sizeof(Vec3)) == 0;
        vyr::testing::OnEveryPath([&](simd::Path) {
            std::vector<ClothNode> from = nodes, to(nodes.size());
            body.Nodes = from.data();
            body.NodeCount = static_cast<std::int32_t>(from.size());
            ClothBody out = body;
            out.Nodes = to.data();
            IntegrateCloth(world.data(), body, body, out, 1.0f);
            std::size_t mismatches = 0;
            for (std::size_t i = 0; i < to.size(); ++i)
                if (std::memcmp(&expected[i].Position, &to[i].Position, sizeof(Vec3)) != 0 ||
                    std::memcmp(&expected[i].Velocity, &to[i].Velocity, sizeof(Vec3)) != 0)
                    if (++mismatches <= 3) ADD_FAILURE() << "node " << i << " differs";
            EXPECT_EQ(mismatches, 0u);
        });
    }
    // Most steps must be stopped, so a collider left as it was shows.
    EXPECT_GT(stopped, 1200u);
}
