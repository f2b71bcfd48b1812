#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "simd_paths.h"
#include "world/cloth.h"
#include "world/procedural.h"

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
    std::vector<Vec3i> v;
    std::vector<Face> f;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) v.push_back(Vec3i{x, y, 0});
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const auto i = static_cast<std::uint16_t>(y * n + x);
            f.push_back(Face{i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + n + 1), 0});
            f.push_back(Face{i, static_cast<std::uint16_t>(i + n + 1), static_cast<std::uint16_t>(i + n), 0});
        }
    TestMesh grid(v, f);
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
    const simd::Path saved = simd::ActivePath();
    ASSERT_TRUE(simd::UsePath(simd::Path::Plain));
    const std::vector<float> plain = run();
    simd::UsePath(saved);
    // Some nodes bounced: their upward velocity came from a face.
    int bounced = 0;
    for (std::size_t i = 0; i < start.size(); ++i) bounced += plain[6 * i + 5] > 0.0f;
    EXPECT_GT(bounced, 10);
    vyr::testing::OnEveryPath([&](simd::Path) { EXPECT_EQ(run(), plain); });
}
