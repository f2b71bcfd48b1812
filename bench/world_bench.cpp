// Load-time and per-frame costs of the world module: the 3DS reader, vertex
// normals and cloth springs of a large object, one cloth step, particles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "world/cloth.h"
#include "world/loader.h"
#include "world/procedural.h"

using namespace vyr;

namespace {

// A side x side grid of vertices with two triangles per cell.
struct Grid {
    // v holds positions, f faces, and fn and vn face and vertex normals; o points into all four.
    std::vector<Vec3i> v, fn, vn;
    std::vector<Face> f;
    MeshObject o;
    explicit Grid(int side) {
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) v.push_back(Vec3i{x * 10, y * 10, (x * y) % 7});
        for (int y = 0; y + 1 < side; ++y)
            for (int x = 0; x + 1 < side; ++x) {
                const auto i = static_cast<std::uint16_t>(y * side + x);
                // Each cell splits along its diagonal from i to i + side + 1; for side 50 this
                // gives 49 × 49 × 2 = 4,802 faces over 2,500 vertices.
                f.push_back(Face{i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + side + 1), 0});
                f.push_back(Face{i, static_cast<std::uint16_t>(i + side + 1), static_cast<std::uint16_t>(i + side), 0});
            }
        // The normal arrays are sized and o's pointers taken only after every push_back, so no
        // later reallocation moves the data under o.
        fn.resize(f.size());
        vn.resize(v.size());
        o.VertexCount = static_cast<std::int32_t>(v.size());
        o.FaceCount = static_cast<std::int32_t>(f.size());
        o.Vertices = v.data();
        o.Faces = f.data();
        o.FaceNormals = fn.data();
        o.VertexNormals = vn.data();
    }
};

// Little-endian byte order; Put32 and PutF follow the same order.
void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) { b.push_back(v & 0xFF); b.push_back(v >> 8); }
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); }
void PutF(std::vector<std::uint8_t>& b, float f) { std::uint32_t u; std::memcpy(&u, &f, 4); Put32(b, u); }
// Writes the chunk id and a zero length placeholder and returns the chunk's start; Close then
// patches the length as every byte from that start, the 6-byte header included.
std::size_t Open(std::vector<std::uint8_t>& b, std::uint16_t id) { const std::size_t p = b.size(); Put16(b, id); Put32(b, 0); return p; }
void Close(std::vector<std::uint8_t>& b, std::size_t p) {
    const auto len = static_cast<std::uint32_t>(b.size() - p);
    for (int i = 0; i < 4; ++i) b[p + 2 + i] = (len >> (8 * i)) & 0xFF;
}

// A scene file of `objects` grid meshes of 50 x 50 vertices.
std::vector<std::uint8_t> SceneFile(int objects) {
    Grid g(50);
    std::vector<std::uint8_t> b;
    const auto top = Open(b, 0x4D4D);
    const auto ed = Open(b, 0x3D3D);
    for (int k = 0; k < objects; ++k) {
        const auto o = Open(b, 0x4000);
        // A null-terminated name of "O" followed by a letter; names repeat after 26 objects.
        b.push_back('O'); b.push_back(static_cast<std::uint8_t>('A' + k % 26)); b.push_back(0);
        const auto m = Open(b, 0x4100);
        const auto vl = Open(b, 0x4110);
        Put16(b, static_cast<std::uint16_t>(g.v.size()));
        // 0.25 is added to x so the coordinates are not whole numbers when the reader converts
        // them.
        for (const Vec3i& p : g.v) { PutF(b, float(p.x) + 0.25f); PutF(b, float(p.y)); PutF(b, float(p.z)); }
        Close(b, vl);
        const auto fl = Open(b, 0x4120);
        Put16(b, static_cast<std::uint16_t>(g.f.size()));
        // Four 16-bit values per face: the three indices, then a fixed 7.
        for (const Face& f : g.f) { Put16(b, f.A); Put16(b, f.B); Put16(b, f.C); Put16(b, 7); }
        Close(b, fl);
        Close(b, m);
        Close(b, o);
    }
    Close(b, ed);
    Close(b, top);
    return b;
}

void BM_LoadWorld(benchmark::State& state) {
    // The file is built once, outside the timed loop, so only the reading is measured.
    const auto bytes = SceneFile(static_cast<int>(state.range(0)));
    // 64 object slots reused by every iteration, more than the 16 objects of the largest run.
    std::vector<MeshObject> objects(64);
    for (auto _ : state) {
        World w;
        w.Objects = objects.data();
        w.Capacity = 64;
        LoadWorldFromMemory(bytes.data(), bytes.size(), w);
        benchmark::DoNotOptimize(w.ObjectCount);
        // Each iteration frees what the load allocated, so memory does not grow across iterations.
        FreeWorld(w);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_LoadWorld)->Arg(1)->Arg(16);

void BM_ComputeNormals(benchmark::State& state) {
    Grid g(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ComputeNormals(g.o);
        benchmark::DoNotOptimize(g.vn.data());
    }
    // Reported per vertex: side × side items each iteration.
    state.SetItemsProcessed(state.iterations() * g.o.VertexCount);
}
BENCHMARK(BM_ComputeNormals)->Arg(50)->Arg(150);

// 150 x 150 = 22,500 vertices: the size that must still build quickly.
void BM_BuildClothBody(benchmark::State& state) {
    Grid g(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        ClothBody b, s;
        BuildClothBody(g.o, b, s, 2000, 0.3f, 0.9f, 200, 0.03f, Vec3{0, 0, -9.81f});
        benchmark::DoNotOptimize(b.SpringCount);
        // BuildClothBody allocates these arrays; this code releases them with delete[] each
        // iteration.
        delete[] b.Nodes; delete[] b.Springs; delete[] s.Nodes;
    }
}
BENCHMARK(BM_BuildClothBody)->Arg(50)->Arg(150)->Unit(benchmark::kMillisecond);

// One frame of the cloth scene: 10 midpoint steps against a box collider.
void BM_StepCloth(benchmark::State& state) {
    Grid cloth(static_cast<int>(state.range(0)));
    // The cloth starts 500 above the floor grid.
    for (Vec3i& v : cloth.v) v.z += 500;
    Grid floor(20);
    MeshObject world[2];
    world[1] = floor.o;
    // The box spans 0 to 190 in x and y, matching the 20 × 20 floor grid whose vertices run from 0
    // to 19 × 10 = 190.
    SetBoxCorners(world[1], Vec3i{0, 0, -10}, Vec3i{190, 190, 10});
    world[1].BoxCull = 1;
    ClothBody b, s;
    BuildClothBody(cloth.o, b, s, 2000, 0.3f, 0.9f, 200, 0.03f, Vec3{0, 0, -9.81f});
    Collider col;
    col.ObjectIndex = 1;
    // col stays on the stack for the whole benchmark, so the pointer held by b remains valid.
    b.Colliders = &col;
    b.ColliderCount = 1;
    // The body's state carries over, so each iteration continues the simulation from where the
    // previous one stopped.
    for (auto _ : state) StepCloth(cloth.o, world, b, s, 10, 0.01f, false);
    delete[] b.Nodes; delete[] b.Springs; delete[] s.Nodes;
}
BENCHMARK(BM_StepCloth)->Arg(20)->Arg(40);

void BM_StepParticles(benchmark::State& state) {
    MeshObject o;
    ParticleEmitter e;
    BuildParticleObject(o, e, Vec3i{0, 0, 0}, Vec3i{0, 0, 4096}, Vec3i{0, 0, -100}, 60, 40,
                        static_cast<std::int32_t>(state.range(0)), 30, 4096 * 4, 1024, 666);
    for (auto _ : state) {
        StepParticles(o, e, 1);
        benchmark::DoNotOptimize(o.Vertices);
    }
    // Reported per particle, using the count the emitter holds after the last step.
    state.SetItemsProcessed(state.iterations() * e.ParticleCount);
}
BENCHMARK(BM_StepParticles)->Arg(500);

} // namespace
BENCHMARK_MAIN();
