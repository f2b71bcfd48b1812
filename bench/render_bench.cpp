// Renderer speed: a fixed world of a few thousand faces in several render
// modes through transform, collection, sort and drawing into the 640 x 360
// view, beside a plain clear of the view; and per-mode fill rates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/types.h"
#include "fx/blend.h"
#include "host/frame.h"
#include "image/image.h"
#include "render/fill_basic.h"
#include "render/render.h"
#include "world/vecmath.h"

namespace vyr {
namespace {

// Owns the arrays that obj points into. BuildSphere sets obj's pointers last, so resizing these
// vectors afterwards would leave obj pointing at freed storage.
struct OwnedMesh {
    std::vector<Vec3i> verts, cam, normals, camNormals, aux;
    std::vector<ScreenVertex> screen;
    std::vector<Face> faces;
    std::vector<TexCoord> map, env;
    std::vector<std::int32_t> shade, red, green, blue, fog;
    MeshObject obj;
};

// Texture tables of 256 × 256 entries; tex holds pointers into these vectors, set in the
// constructor.
struct BenchTexture {
    std::vector<Pixel565> pixels = std::vector<Pixel565>(65536);
    std::vector<std::uint8_t> indices = std::vector<std::uint8_t>(65536);
    std::vector<Pixel565> shade = std::vector<Pixel565>(65536);
    std::vector<Pixel565> rampHeight = std::vector<Pixel565>(256 + 32768);
    std::vector<std::uint8_t> channels = std::vector<std::uint8_t>(3 * 65536);
    std::vector<std::uint32_t> lightPalette = std::vector<std::uint32_t>(256);
    Texture tex;
    BenchTexture() {
        tex.Pixels = pixels.data();
        tex.Indices = indices.data();
        tex.ShadeTable = shade.data();
        tex.Ramp = rampHeight.data();
        tex.ChannelTables = channels.data();
        tex.LightPalette = lightPalette.data();
        // Channel tables and light palette from a palette, as the loaders
        // build them (the colour-light fill computes its pixels from the
        // light palette); the shade table and ramp are set by hand below.
        for (int k = 0; k < 768; ++k) Palette6[k] = static_cast<std::uint8_t>((k * 29) & 63);
        // Must follow the Palette6 fill and the pointer assignments, since it reads the palette
        // and writes through tex's table pointers.
        BuildLightingTables(tex);
        for (int t = 0; t < 65536; ++t) {
            pixels[t] = static_cast<Pixel565>(t * 37 + 11);
            indices[t] = static_cast<std::uint8_t>((t >> 4) ^ t);
            shade[t] = static_cast<Pixel565>(t * 5);
        }
        for (int i = 0; i < 256; ++i) rampHeight[i] = static_cast<Pixel565>(i * 0x0841);
    }
};

// A sphere-like grid of (rings x segments) quads, radius r, centred at c.
void BuildSphere(OwnedMesh& m, int rings, int segments, float r, Vec3 c, std::int32_t mode,
                 const Texture& tex) {
    // rings + 1 rows of vertices from pole to pole, with no repeated seam column, and two
    // triangles per quad; for 20 rings and 21 segments, nv = 21 × 21 = 441 and nf = 20 × 21 × 2 =
    // 840.
    const int nv = (rings + 1) * segments;
    const int nf = rings * segments * 2;
    m.verts.resize(nv);
    m.cam.resize(nv);
    m.normals.resize(nv);
    m.camNormals.resize(nv);
    m.aux.resize(nv);
    m.screen.resize(nv);
    m.map.resize(nv);
    m.env.resize(nv);
    m.shade.resize(nv + 1);
    m.red.resize(nv);
    m.green.resize(nv);
    m.blue.resize(nv);
    m.fog.resize(nv);
    m.faces.resize(nf);
    for (int i = 0; i <= rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // th runs from 0 to π across the rings, including both ends; ph runs from 0 towards 2π
            // without reaching it.
            const float th = 3.14159265f * i / rings, ph = 6.2831853f * j / segments;
            const float x = std::sin(th) * std::cos(ph), y = std::sin(th) * std::sin(ph),
                        z = std::cos(th);
            const int k = i * segments + j;
            // Positions are truncated to integers after scaling by r and offsetting by c.
            m.verts[k] = Vec3i{static_cast<std::int32_t>(c.x + r * x),
                               static_cast<std::int32_t>(c.y + r * y),
                               static_cast<std::int32_t>(c.z + r * z)};
            // Normals are the unit direction scaled by 127.
            m.normals[k] = Vec3i{static_cast<std::int32_t>(127 * x), static_cast<std::int32_t>(127 * y),
                                 static_cast<std::int32_t>(127 * z)};
            // Map coordinates span 0 to 255; across the segments they stop just below 255 because
            // j never reaches segments.
            m.map[k] = TexCoord{j * 255 / segments, i * 255 / rings};
        }
    int f = 0;
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // Indices are cast to 16 bits, which holds for this size (at most 440).
            const auto a = static_cast<std::uint16_t>(i * segments + j);
            // (j + 1) % segments wraps the last column back to the first, closing the seam.
            const auto b = static_cast<std::uint16_t>(i * segments + (j + 1) % segments);
            const auto cc = static_cast<std::uint16_t>((i + 1) * segments + j);
            const auto d = static_cast<std::uint16_t>((i + 1) * segments + (j + 1) % segments);
            // Each quad splits into two triangles that share the edge from b to cc.
            m.faces[f++] = Face{a, cc, b, 7};
            m.faces[f++] = Face{b, cc, d, 7};
        }
    MeshObject& o = m.obj;
    o.VertexCount = nv;
    o.FaceCount = nf;
    o.Vertices = m.verts.data();
    o.CameraVertices = m.cam.data();
    o.ScreenVertices = m.screen.data();
    o.Faces = m.faces.data();
    o.VertexNormals = m.normals.data();
    o.CameraNormals = m.camNormals.data();
    o.MapCoords = m.map.data();
    o.EnvCoords = m.env.data();
    o.Shade = m.shade.data();
    o.ShadeRed = m.red.data();
    o.ShadeGreen = m.green.data();
    o.ShadeBlue = m.blue.data();
    o.FogShade = m.fog.data();
    o.AuxVertices = m.aux.data();
    // The diagonal entries of the local matrix are set to 1; the other entries keep their initial
    // values.
    o.LocalMatrix.m[0] = o.LocalMatrix.m[5] = o.LocalMatrix.m[10] = o.LocalMatrix.m[15] = 1;
    o.RenderMode = mode;
    o.Lit = 1;
    // Back-facing triangles are kept as well, so the collection, the sort and the drawing handle
    // the largest number of faces.
    o.DoubleSided = 1;  // both halves count: the worst case for the sort and fill
    // Both texture fields get the same Texture, so every mode reads the same shared tables.
    o.Tex = tex;
    o.EnvTexture = tex;
}

struct World5k {
    BenchTexture tex;
    std::vector<OwnedMesh> meshes = std::vector<OwnedMesh>(6);
    std::vector<MeshObject> objects;
    Camera cam;
    Light lights[2];
    // 480 rows, with the 360-row view starting at row 60, as Frame and the other benchmarks use
    // it.
    std::vector<Pixel565> frame = std::vector<Pixel565>(640 * 480);
    World5k() {
        InitBlendTables();
        InitRenderer();
        FrameWidth = 640;
        FrameHeight = 360;
        const std::int32_t modes[6] = {ModeShadedTexture, ModeTextured, ModeGouraud,
                                       ModeAddTexture, ModeColourLight, ModeBump};
        // Spheres spaced 360 apart along x (−900, −540, −180, 180, 540, 900), alternating z
        // between −150 and 150.
        for (int k = 0; k < 6; ++k) {
            // 6 objects of 20 x 21 quads: 840 faces each, 5,040 in all.
            BuildSphere(meshes[k], 20, 21, 260, Vec3{-900.0f + 360.0f * k, 0, (k & 1) ? 150.0f : -150.0f},
                        modes[k], tex.tex);
            // objects holds copies of each mesh's obj, so flags set on objects later, such as
            // EnvMapped, do not change meshes[k].obj.
            objects.push_back(meshes[k].obj);
        }
        objects[1].EnvMapped = 1;
        cam.Position = Vec3{0, -2200, 300};
        cam.Target = Vec3{0, 0, 0};
        UpdateCameraMatrix(cam);
        lights[0].X = 800;
        lights[0].Y = -1500;
        lights[0].Z = 900;
        lights[1].X = -800;
        lights[1].Y = -900;
        lights[1].Z = -200;
    }
    // Transforms every object, collects the visible faces into the global FaceList, then draws
    // them by walking that list from its last entry to its first.
    void Frame() {
        for (MeshObject& o : objects)
            TransformObject(o, cam, lights, nullptr, 2, 0, 1, 1, 1, 0, 0, 0, Quat{});
        CollectVisibleFaces(objects.data(), static_cast<std::int32_t>(objects.size()));
        // The view starts 60 rows into the frame.
        Pixel565* view = frame.data() + 640 * 60;
        for (std::int32_t k = FaceList.Count - 1; k >= 0; --k)
            DrawFace(view, objects[FaceList.Ref[k].ObjectIndex], FaceList.Ref[k].FaceIndex);
    }
};

World5k& TheWorld() {
    static World5k w;
    return w;
}

void BM_Frame5kFaces(benchmark::State& state) {
    World5k& w = TheWorld();
    for (auto _ : state) {
        w.Frame();
        benchmark::DoNotOptimize(w.frame.data());
    }
    // Time per iteration is the time per frame.
    state.counters["faces_drawn"] = FaceList.Count;
}
BENCHMARK(BM_Frame5kFaces)->Unit(benchmark::kMicrosecond);

void BM_TransformAndCollect(benchmark::State& state) {
    World5k& w = TheWorld();
    for (auto _ : state) {
        for (MeshObject& o : w.objects)
            TransformObject(o, w.cam, w.lights, nullptr, 2, 0, 1, 1, 1, 0, 0, 0, Quat{});
        CollectVisibleFaces(w.objects.data(), static_cast<std::int32_t>(w.objects.size()));
        // Keeps the collection's result observable, so the work cannot be dropped; nothing is
        // drawn.
        benchmark::DoNotOptimize(FaceList.Count);
    }
}
BENCHMARK(BM_TransformAndCollect)->Unit(benchmark::kMicrosecond);

// The depth sort alone on a list the size of twist's, depths spread so that
// about a fifth of the faces share their depth with another, as in the show.
void BM_SortFaceList(benchmark::State& state) {
    // Static storage rather than the stack. The list is rebuilt on each call from the same seed,
    // so its contents are always the same.
    static VisibleFaceList unsorted;
    unsorted.Count = 3570;
    std::uint32_t seed = 977;
    for (std::int32_t k = 0; k < unsorted.Count; ++k) {
        // A linear congruential step; the bits above the lowest eight, taken modulo 16000, give
        // depths from 0 to 15999.
        seed = seed * 1103515245u + 12345u;
        unsorted.Depth[k] = static_cast<std::int32_t>((seed >> 8) % 16000);
        // The reference encodes k itself: object k >> 8 and face k.
        unsorted.Ref[k] = FaceRef{static_cast<std::uint16_t>(k >> 8), static_cast<std::uint16_t>(k)};
    }
    for (auto _ : state) {
        // Each iteration restores the unsorted copy, so every sort starts from the same order; the
        // two copies are part of the measured time.
        std::memcpy(FaceList.Depth, unsorted.Depth, sizeof(std::int32_t) * unsorted.Count);
        std::memcpy(FaceList.Ref, unsorted.Ref, sizeof(FaceRef) * unsorted.Count);
        FaceList.Count = unsorted.Count;
        // The bounds are inclusive, 0 to Count − 1.
        SortFaceList(FaceList, 0, FaceList.Count - 1);
        benchmark::DoNotOptimize(FaceList.Depth[0]);
    }
}
BENCHMARK(BM_SortFaceList)->Unit(benchmark::kMicrosecond);

void BM_ClearView(benchmark::State& state) {
    World5k& w = TheWorld();
    for (auto _ : state) {
        // Clears 640 × 360 × 2 = 460,800 bytes from row 60, the same region that Frame draws into.
        std::memset(w.frame.data() + 640 * 60, 0, 640 * 360 * 2);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ClearView)->Unit(benchmark::kMicrosecond);

// One large triangle pair covering most of the 640 x 360 view per iteration.
template <typename Fill>
void FillRate(benchmark::State& state, Fill fill) {
    // Uses the world only for its frame and texture; constructing it also runs the renderer and
    // blend-table setup.
    World5k& w = TheWorld();
    Pixel565* view = w.frame.data() + 640 * 60;
    for (auto _ : state) {
        // Corners (0,0), (0,359), (639,0) and then (639,0), (0,359), (639,359): the two halves of
        // the view, split along its diagonal.
        fill(view, w.tex.tex, 0, 0, 0, 359, 639, 0);
        fill(view, w.tex.tex, 639, 0, 0, 359, 639, 359);
        benchmark::ClobberMemory();
    }
    // 640 × 359 pixels per iteration; kIsRate divides the total by elapsed time, and the 1e6 makes
    // the figure millions of pixels per second.
    state.counters["Mpixel_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 640.0 * 359.0 / 1e6, benchmark::Counter::kIsRate);
}

// Defines BM_Fill_Name, which runs Call inside a captureless lambda; Call must use the lambda's
// parameter names t, x, x0, y0, x1, y1, x2 and y2.
#define VYR_FILL_BENCH(Name, Call)                                                              \
    void BM_Fill_##Name(benchmark::State& state) {                                              \
        FillRate(state, [](Pixel565* t, const Texture& x, std::int32_t x0, std::int32_t y0,     \
                           std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) { \
            Call;                                                                               \
        });                                                                                     \
    }                                                                                           \
    BENCHMARK(BM_Fill_##Name)->Unit(benchmark::kMicrosecond)

// Each entry passes the lambda's target, texture and corner positions first, then constants for
// that fill.
VYR_FILL_BENCH(Flat, FillFlat(t, x, x0, y0, x1, y1, x2, y2, 200));
VYR_FILL_BENCH(Gouraud, FillGouraud(t, x, x0, y0, x1, y1, x2, y2, 10, 200, 90));
VYR_FILL_BENCH(Texture, FillTexture(t, x, x0, y0, x1, y1, x2, y2, 0, 0, 0, 255, 255, 0));
VYR_FILL_BENCH(AddTexture, FillAddTexture(t, x, x0, y0, x1, y1, x2, y2, 0, 0, 0, 255, 255, 0));
VYR_FILL_BENCH(HalfTexture, FillHalfTexture(t, x, x0, y0, x1, y1, x2, y2, 0, 0, 0, 255, 255, 0));
VYR_FILL_BENCH(ShadedTexture, FillShadedTexture(t, x, x0, y0, x1, y1, x2, y2, 0, 0, 0, 255, 255,
                                                0, 10, 200, 90));
VYR_FILL_BENCH(ColourLight, FillColourLight(t, x, x0, y0, x1, y1, x2, y2, 0, 0, 0, 255, 255, 0,
                                            10, 200, 90, 50, 60, 70, 255, 0, 128));
VYR_FILL_BENCH(Bump, FillBump(t, x, x0, y0, x1, y1, x2, y2, 0, 0, 0, 255, 255, 0, 10, 200, 90,
                              4096, 2048));

} // namespace
} // namespace vyr

BENCHMARK_MAIN();
