// A small textured, lit scene through the whole pipeline (transform,
// lighting, collection, sort, dispatch), compared with a reference picture
// kept in tests/data as a binary PPM. Set VYR_UPDATE_REFERENCE=1 to rewrite
// the reference after a deliberate change (and look at it before committing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render_fixture.h"

namespace vyr {
namespace {

using test::Mesh;
using test::TestTexture;
using test::ViewSize;

// The view size for the whole test; it also goes into the PPM header, so changing it makes the
// reference picture unusable.
constexpr std::int32_t W = 160, H = 120;

// A cube of half-size 200 with corner normals of length about 127.
void BuildCube(Mesh& m) {
    // Bits 0, 1 and 2 of the vertex number pick the signs of x, y and z; vertex 5 (binary 101)
    // becomes (200, -200, 200). The normal is the same sign pattern times 73, about 126.4 long.
    for (int i = 0; i < 8; ++i) {
        const int sx = (i & 1) ? 1 : -1, sy = (i & 2) ? 1 : -1, sz = (i & 4) ? 1 : -1;
        m.Vertices[i] = Vec3i{200 * sx, 200 * sy, 200 * sz};
        m.VertexNormals[i] = Vec3i{73 * sx, 73 * sy, 73 * sz};
    }
    // Two triangles per side, each with a corner of the texture.
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    // Each quad (a, b, c, d) is split along its diagonal a-c into (a, b, c) and (a, c, d).
    for (int q = 0; q < 6; ++q) {
        const auto* v = quads[q];
        m.Faces[2 * q] = Face{static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[1]),
                              static_cast<std::uint16_t>(v[2]), 7};
        m.Faces[2 * q + 1] = Face{static_cast<std::uint16_t>(v[0]), static_cast<std::uint16_t>(v[2]),
                                  static_cast<std::uint16_t>(v[3]), 7};
    }
    const TexCoord uv[8] = {{0, 0}, {255, 0}, {0, 255}, {255, 255},
                            {255, 255}, {0, 255}, {255, 0}, {0, 0}};
    for (int i = 0; i < 8; ++i) m.Map[i] = uv[i];
    m.SetBox(-200, -200, -200, 200, 200, 200);
    m.Obj.DoubleSided = 1;
    m.Obj.BoxCull = 1;
    m.Obj.Lit = 1;
    m.Obj.RenderMode = ModeShadedTexture;
}

void BuildFloor(Mesh& m) {
    const std::int32_t s = 900;
    m.Vertices[0] = Vec3i{-s, -s, -260};
    m.Vertices[1] = Vec3i{s, -s, -260};
    m.Vertices[2] = Vec3i{-s, s, -260};
    m.Vertices[3] = Vec3i{s, s, -260};
    m.Map[0] = TexCoord{0, 0};
    m.Map[1] = TexCoord{255, 0};
    m.Map[2] = TexCoord{0, 255};
    m.Map[3] = TexCoord{255, 255};
    m.Faces[0] = Face{0, 1, 2, 7};
    m.Faces[1] = Face{1, 3, 2, 7};
    m.Obj.DoubleSided = 1;
    m.Obj.RenderMode = ModeTextured;
}

// Each 565 channel is widened to 8 bits by repeating its top bits in the low bits, so full
// intensity stays full: red 31 gives 248 | 7 = 255, red 16 gives 132, green 63 gives 255.
std::vector<std::uint8_t> ToPpm(const std::vector<Pixel565>& px) {
    const std::string header = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
    std::vector<std::uint8_t> out(header.begin(), header.end());
    for (Pixel565 p : px) {
        const int r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
        out.push_back(static_cast<std::uint8_t>((r << 3) | (r >> 2)));
        out.push_back(static_cast<std::uint8_t>((g << 2) | (g >> 4)));
        out.push_back(static_cast<std::uint8_t>((b << 3) | (b >> 2)));
    }
    return out;
}

TEST(RenderScene, MatchesTheReferencePicture) {
    test::EnsureTables();
    ViewSize view(W, H);

    TestTexture crate, floor;
    // Crate indices: a 16-texel border and a diagonal band with |u - v| < 10 use index 1, the rest
    // alternate between 2 and 3 in 32-texel squares. Floor pixels alternate the same way, one
    // square set with red rising every 16 columns.
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const bool edge = u < 16 || u > 239 || v < 16 || v > 239 || std::abs(u - v) < 10;
            crate.Indices[v * 256 + u] = static_cast<std::uint8_t>(edge ? 1 : 2 + ((u / 32 + v / 32) & 1));
            const bool check = ((u / 32) + (v / 32)) & 1;
            floor.Pixels[v * 256 + u] = check ? static_cast<Pixel565>(((u / 16) << 11) | (20 << 5) | 8)
                                              : static_cast<Pixel565>(0x2104 + (v / 32));
        }
    // Shade table: palette colour i at light level l.
    const int pal[4][3] = {{0, 0, 0}, {31, 50, 10}, {22, 30, 8}, {14, 20, 6}};
    // Row l scales palette colour i & 3 by l / 255 with truncation: index 1 at level 128 gives red
    // 15, green 25, blue 5; level 0 is black.
    for (int l = 0; l < 256; ++l)
        for (int i = 0; i < 256; ++i) {
            const int* c = pal[i & 3];
            crate.Shade[l * 256 + i] = static_cast<Pixel565>(((c[0] * l / 255) << 11) |
                                                             ((c[1] * l / 255) << 5) | (c[2] * l / 255));
        }

    Mesh cube(8, 12), ground(4, 2);
    BuildCube(cube);
    // The copied Texture points into crate's vectors, so crate must outlive the drawing below.
    cube.Obj.Tex = crate.Tex;
    BuildFloor(ground);
    ground.Obj.Tex = floor.Tex;

    Camera cam;
    cam.Position = Vec3{700, -1400, 600};
    cam.Target = Vec3{0, 0, 0};
    cam.FocalX = cam.FocalY = 160;
    UpdateCameraMatrix(cam);
    Light light;
    light.X = 500;
    light.Y = -600;
    light.Z = 700;
    light.Intensity = 400;

    // Only the cube is turned, by 0.6 about the z axis; the floor gets the identity quaternion.
    const Quat q = AxisAngleToQuat(0.6f, 0, 0, 1);
    TransformObject(cube.Obj, cam, &light, nullptr, 1, 0, 1, 1, 1, 0, 0, 0, q);
    TransformObject(ground.Obj, cam, &light, nullptr, 1, 0, 1, 1, 1, 0, 0, 0, Quat{});
    ASSERT_TRUE(cube.Obj.Visible);

    // Copies of the two objects; the position in this array is what FaceList.Ref[k].ObjectIndex
    // selects, so ground must stay at 0 and the cube at 1.
    MeshObject objects[2] = {ground.Obj, cube.Obj};
    CollectVisibleFaces(objects, 2);
    ASSERT_GT(FaceList.Count, 6);
    std::vector<Pixel565> px(W * H, 0);
    // Walks the sorted list from its last entry to its first; later faces overwrite earlier ones,
    // so reversing the walk changes the picture.
    for (std::int32_t k = FaceList.Count - 1; k >= 0; --k)
        DrawFace(px.data(), objects[FaceList.Ref[k].ObjectIndex], FaceList.Ref[k].FaceIndex);

    const std::vector<std::uint8_t> ppm = ToPpm(px);
    const std::string refPath = std::string(VYR_SOURCE_DIR) + "/tests/data/render_scene.ppm";
    const char* update = std::getenv("VYR_UPDATE_REFERENCE");
    // Only a value starting with '1' rewrites the reference, and it is written before being read
    // back, so that run compares the picture with itself.
    if (update != nullptr && update[0] == '1') {
        std::ofstream(refPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(ppm.data()), static_cast<std::streamsize>(ppm.size()));
    }
    // The picture of this run beside the build, for a look when it differs.
    std::ofstream(std::string(VYR_BINARY_DIR) + "/render_scene_actual.ppm", std::ios::binary)
        .write(reinterpret_cast<const char*>(ppm.data()), static_cast<std::streamsize>(ppm.size()));
    std::ifstream in(refPath, std::ios::binary);
    ASSERT_TRUE(in) << "missing reference " << refPath;
    const std::vector<std::uint8_t> ref((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    // The comparison is byte for byte, header included.
    EXPECT_TRUE(ref == ppm) << "differs from " << refPath << "; see render_scene_actual.ppm";
}

} // namespace
} // namespace vyr
