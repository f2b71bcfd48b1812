/*
 * Tests the procedural mesh code: face and vertex normals, the fan and halo builders, Random, and
 * the particle emitter with its bounding box. TestMesh keeps vertex, face and normal arrays in
 * vectors and points a MeshObject at them before ComputeNormals runs. Built deletes, with
 * delete[], the arrays the builders allocate. The particle tests build an emitter, step it and
 * move it, checking spawn ranges, respawn and how the box follows; positions use 4096 per whole
 * unit, as the box checks show.
 */
#include <gtest/gtest.h>

#include <vector>

#include "world/procedural.h"

using namespace vyr;

namespace {
// An object with the arrays ComputeNormals writes.
struct TestMesh {
    // vn starts as 9s so a vertex ComputeNormals skips would show; the vectors must not be resized
    // once o points into them.
    std::vector<Vec3i> v, fn, vn;
    std::vector<Face> f;
    MeshObject o;
    TestMesh(std::vector<Vec3i> verts, std::vector<Face> faces) : v(std::move(verts)), f(std::move(faces)) {
        fn.resize(f.size());
        vn.assign(v.size(), Vec3i{9, 9, 9});
        o.VertexCount = static_cast<std::int32_t>(v.size());
        o.FaceCount = static_cast<std::int32_t>(f.size());
        o.Vertices = v.data();
        o.Faces = f.data();
        o.FaceNormals = fn.data();
        o.VertexNormals = vn.data();
    }
};
// Releases the arrays the builders allocate (the show never frees them).
struct Built {
    MeshObject o;
    ParticleEmitter e;
    ~Built() {
        delete[] o.Vertices; delete[] o.ScreenVertices; delete[] o.MapCoords;
        delete[] o.Shade; delete[] o.Faces; delete[] e.Particles;
    }
};
} // namespace

TEST(WorldProcedural, NormalsOfATriangleAndAnUnusedVertex) {
    TestMesh m({{0, 0, 0}, {100, 0, 0}, {0, 100, 0}, {5, 5, 5}}, {Face{0, 1, 2, 0}});
    ComputeNormals(m.o);
    // Edges (100, 0, 0) and (0, 100, 0) cross to (0, 0, 10000), kept unnormalised; vertex normals
    // are scaled to length 127.
    EXPECT_EQ(m.fn[0].x, 0); EXPECT_EQ(m.fn[0].y, 0); EXPECT_EQ(m.fn[0].z, 10000);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.vn[i].x, 0); EXPECT_EQ(m.vn[i].y, 0); EXPECT_EQ(m.vn[i].z, 127);
    }
    // Vertex 3 is in no face, yet its 9s are overwritten with zeros.
    EXPECT_EQ(m.vn[3].x, 0); EXPECT_EQ(m.vn[3].y, 0); EXPECT_EQ(m.vn[3].z, 0);
}

TEST(WorldProcedural, VertexNormalAveragesEachFaceOnce) {
    // Vertex 0 is shared by an up-facing and a +x-facing face, and named
    // twice by a degenerate face that must count once (zero normal).
    TestMesh m({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}},
               {Face{0, 1, 2, 0}, Face{0, 2, 3, 0}, Face{0, 0, 1, 0}});
    ComputeNormals(m.o);
    // Face 1's edges (0, 10, 0) and (0, 0, 10) give (100, 0, 0); face 2 repeats vertex 0 and so
    // has a zero normal.
    EXPECT_EQ(m.fn[1].x, 100);
    EXPECT_EQ(m.fn[2].x, 0); EXPECT_EQ(m.fn[2].z, 0);
    // (100, 0, 100) / 3 normalised * 127 = 89.8 -> 90 per component.
    EXPECT_EQ(m.vn[0].x, 90); EXPECT_EQ(m.vn[0].y, 0); EXPECT_EQ(m.vn[0].z, 90);
    // Vertex 3 is only in face 1, so its normal is +x at length 127.
    EXPECT_EQ(m.vn[3].x, 127);
    // Two faces whose normals cancel: a zero average gives a zero normal.
    TestMesh c({{0, 0, 0}, {10, 0, 0}, {0, 10, 0}}, {Face{0, 1, 2, 0}, Face{0, 2, 1, 0}});
    ComputeNormals(c.o);
    EXPECT_EQ(c.vn[0].z, 0);
}

TEST(WorldProcedural, FanAndHaloLayouts) {
    Built builtFan;
    MeshObject& fan = builtFan.o;
    fan.BoxCull = 1;
    // 30 vertices give 28 faces (i, 29, i + 1): vertex 29 is the shared hub. BoxCull was set to 1
    // to show the builder clears it.
    BuildFanObject(fan, 77, 30);
    EXPECT_EQ(fan.VertexCount, 30);
    ASSERT_EQ(fan.FaceCount, 28);
    EXPECT_EQ(fan.RenderMode, 101);
    EXPECT_EQ(fan.DoubleSided, 1);
    EXPECT_EQ(fan.BoxCull, 0);
    EXPECT_EQ(fan.Shade[0], 77);
    for (int i = 0; i < 28; ++i) {
        EXPECT_EQ(fan.Faces[i].A, i); EXPECT_EQ(fan.Faces[i].B, 29); EXPECT_EQ(fan.Faces[i].C, i + 1);
    }

    Built builtHalo;
    MeshObject& halo = builtHalo.o;
    halo.Lit = 1;
    // Three halos give six faces: Faces 0 to 2 use corners 1, 3, 2 of each halo and Faces 3 to 5
    // corners 0, 1, 2, with corner c of halo i at entry c * 3 + i.
    BuildHaloObject(halo, 8, 64, 3);
    EXPECT_EQ(halo.RenderMode, 1000);
    EXPECT_EQ(halo.FaceCount, 6);
    EXPECT_EQ(halo.Lit, 0);
    EXPECT_EQ(halo.Shade[0], 8); EXPECT_EQ(halo.Shade[1], 64);
    // Vertex 1: corners at entries 1, 4, 7, 10.
    EXPECT_EQ(halo.MapCoords[4].U, 255); EXPECT_EQ(halo.MapCoords[4].V, 0);
    EXPECT_EQ(halo.MapCoords[7].U, 0); EXPECT_EQ(halo.MapCoords[7].V, 255);
    EXPECT_EQ(halo.MapCoords[10].U, 255); EXPECT_EQ(halo.MapCoords[10].V, 255);
    EXPECT_EQ(halo.Faces[1].A, 4); EXPECT_EQ(halo.Faces[1].B, 10); EXPECT_EQ(halo.Faces[1].C, 7);
    EXPECT_EQ(halo.Faces[4].A, 1); EXPECT_EQ(halo.Faces[4].B, 4); EXPECT_EQ(halo.Faces[4].C, 7);
}

TEST(WorldProcedural, RandomRange) {
    // A range of zero or below returns 0.
    EXPECT_EQ(Random(0), 0);
    EXPECT_EQ(Random(-5), 0);
    bool seen[7] = {};
    for (int i = 0; i < 1000; ++i) {
        const int r = Random(7);
        ASSERT_GE(r, 0); ASSERT_LT(r, 7);
        seen[r] = true;
    }
    for (bool s : seen) EXPECT_TRUE(s);
}

TEST(WorldProcedural, ParticlesWithoutSpreadAndTheirBox) {
    Built built;
    MeshObject& o = built.o;
    ParticleEmitter& e = built.e;
    const Vec3i centre{4096 * 10, 0, 4096 * 100}, vel{4096, 0, 0}, acc{0, 0, -2048};
    // With all spreads 0, every particle starts at the centre with the base velocity; 666
    // reappears as RenderMode.
    BuildParticleObject(o, e, centre, vel, acc, 4, 3, 2, 0, 0, 0, 666);
    EXPECT_EQ(o.RenderMode, 666);
    EXPECT_EQ(o.BoxCull, 1);
    EXPECT_EQ(o.Shade[2], 3);
    EXPECT_EQ(e.ParticleCount, 2);
    // Starting lives are Random(baseLife - spread): below 4.
    for (int i = 0; i < 2; ++i) { EXPECT_GE(e.Particles[i].Life, 0); EXPECT_LT(e.Particles[i].Life, 4); }
    // Box: x from 10 to 10 + 4 steps, z falls 0.5, 1.5, 3, 5 below 100.
    EXPECT_EQ(o.BoxCorners[0].x, 10); EXPECT_EQ(o.BoxCorners[7].x, 14);
    EXPECT_EQ(o.BoxCorners[0].z, 95); EXPECT_EQ(o.BoxCorners[7].z, 100);

    // steps = 0 changes nothing.
    const Particle before = e.Particles[0];
    StepParticles(o, e, 0);
    EXPECT_EQ(e.Particles[0].X, before.X); EXPECT_EQ(e.Particles[0].Life, before.Life);

    // Life 1: writes Shade 1, reaches 0 and respawns at the centre with the
    // base velocity and base life in the same step.
    e.Particles[0] = Particle{4096 * 3, 0, 0, 4096, 0, 0, 1};
    StepParticles(o, e, 1);
    EXPECT_EQ(o.Shade[0], 1);
    // The vertex takes the moved position, 3 + 1 = 4 units, before the respawn resets the
    // particle.
    EXPECT_EQ(o.Vertices[0].x, 4);
    const Particle& p = e.Particles[0];
    EXPECT_EQ(p.X, centre.x); EXPECT_EQ(p.Y, centre.y); EXPECT_EQ(p.Z, centre.z);
    EXPECT_EQ(p.VX, vel.x); EXPECT_EQ(p.VZ, vel.z);
    EXPECT_EQ(p.Life, 4);

    // MoveEmitter shifts the box by whole units (truncating).
    MoveEmitter(o, e, Vec3i{centre.x - 4096 * 2 - 100, 0, centre.z});
    EXPECT_EQ(e.Centre.x, centre.x - 4096 * 2 - 100);
    EXPECT_EQ(o.BoxCorners[0].x, 8);
    EXPECT_EQ(o.BoxCorners[0].z, 95);
}

TEST(WorldProcedural, ParticlesStayInSpawnRanges) {
    Built built;
    MeshObject& o = built.o;
    ParticleEmitter& e = built.e;
    const Vec3i centre{0, 0, 0}, vel{100, 200, 300}, acc{0, 0, 0};
    BuildParticleObject(o, e, centre, vel, acc, 50, 1, 64, 10, 4096, 40, 667);
    for (int i = 0; i < 64; ++i) {
        const Particle& p = e.Particles[i];
        // A position spread of 4096 keeps X within half a unit of the centre, and a velocity
        // spread of 40 keeps VY within 20 of 200.
        EXPECT_GT(p.X, -2048); EXPECT_LE(p.X, 2048);
        EXPECT_GT(p.VY, 200 - 20); EXPECT_LE(p.VY, 200 + 20);
        EXPECT_GE(p.Life, 0); EXPECT_LT(p.Life, 45);
    }
    // Many steps with respawns still keep every life within 0 to 55 and every shade at 1 or more.
    StepParticles(o, e, 200);
    for (int i = 0; i < 64; ++i) {
        EXPECT_GE(e.Particles[i].Life, 0);
        EXPECT_LE(e.Particles[i].Life, 55);
        EXPECT_GE(o.Shade[i], 1);
    }
}
