// Small meshes, textures and views built in code for the renderer tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/types.h"
#include "fx/blend.h"
#include "host/frame.h"
#include "image/image.h"
#include "render/render.h"
#include "world/vecmath.h"

namespace vyr::test {

// Sets the view size for one test and restores the previous one after it.
struct ViewSize {
    std::int32_t OldW, OldH;
    ViewSize(std::int32_t w, std::int32_t h) : OldW(FrameWidth), OldH(FrameHeight) {
        FrameWidth = w;
        FrameHeight = h;
    }
    ~ViewSize() {
        FrameWidth = OldW;
        FrameHeight = OldH;
    }
};

inline void EnsureTables() {
    static bool done = false;
    if (!done) {
        InitBlendTables();
        InitRenderer();
        done = true;
    }
}

inline Matrix4 Identity() {
    Matrix4 m;
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

// A MeshObject whose arrays live in vectors owned by this holder.
struct Mesh {
    std::vector<Vec3i> Vertices, CameraVertices, VertexNormals, CameraNormals, AuxVertices,
        FaceNormals;
    std::vector<ScreenVertex> Screen;
    std::vector<Face> Faces;
    std::vector<TexCoord> Map, Env;
    std::vector<std::int32_t> Shade, Red, Green, Blue, Fog;
    MeshObject Obj;

    // screenFactor: sprite objects keep four screen corners per vertex.
    Mesh(std::int32_t vertexCount, std::int32_t faceCount, std::int32_t screenFactor = 1)
        : Vertices(vertexCount), CameraVertices(vertexCount), VertexNormals(vertexCount),
          CameraNormals(vertexCount), AuxVertices(vertexCount), FaceNormals(faceCount),
          Screen(vertexCount * screenFactor), Faces(faceCount), Map(vertexCount * screenFactor),
          Env(vertexCount), Shade(vertexCount + 1), Red(vertexCount), Green(vertexCount),
          Blue(vertexCount), Fog(vertexCount) {
        Obj.VertexCount = vertexCount;
        Obj.FaceCount = faceCount;
        Obj.Vertices = Vertices.data();
        Obj.CameraVertices = CameraVertices.data();
        Obj.ScreenVertices = Screen.data();
        Obj.Faces = Faces.data();
        Obj.FaceNormals = FaceNormals.data();
        Obj.VertexNormals = VertexNormals.data();
        Obj.CameraNormals = CameraNormals.data();
        Obj.MapCoords = Map.data();
        Obj.EnvCoords = Env.data();
        Obj.Shade = Shade.data();
        Obj.ShadeRed = Red.data();
        Obj.ShadeGreen = Green.data();
        Obj.ShadeBlue = Blue.data();
        Obj.FogShade = Fog.data();
        Obj.AuxVertices = AuxVertices.data();
        Obj.LocalMatrix = Identity();
    }
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    void SetBox(std::int32_t minX, std::int32_t minY, std::int32_t minZ, std::int32_t maxX,
                std::int32_t maxY, std::int32_t maxZ) {
        const std::int32_t xs[2] = {minX, maxX}, ys[2] = {minY, maxY}, zs[2] = {minZ, maxZ};
        int k = 0;
        for (int ix = 0; ix < 2; ++ix)
            for (int iy = 0; iy < 2; ++iy)
                for (int iz = 0; iz < 2; ++iz) Obj.BoxCorners[k++] = Vec3i{xs[ix], ys[iy], zs[iz]};
    }
};

// A 256 x 256 texture with every table, filled by the caller.
struct TestTexture {
    std::vector<Pixel565> Pixels = std::vector<Pixel565>(65536);
    std::vector<std::uint8_t> Indices = std::vector<std::uint8_t>(65536);
    std::vector<Pixel565> Shade = std::vector<Pixel565>(65536);
    // Ramp (256 colours = 512 bytes) followed by the 256 x 256 height map.
    std::vector<Pixel565> RampAndHeight = std::vector<Pixel565>(256 + 32768);
    std::vector<std::uint8_t> Channels = std::vector<std::uint8_t>(3 * 65536);
    Texture Tex;

    TestTexture() {
        Tex.Pixels = Pixels.data();
        Tex.Indices = Indices.data();
        Tex.ShadeTable = Shade.data();
        Tex.Ramp = RampAndHeight.data();
        Tex.ChannelTables = Channels.data();
    }
    TestTexture(const TestTexture&) = delete;
    TestTexture& operator=(const TestTexture&) = delete;

    Pixel565* Ramp() { return RampAndHeight.data(); }
    std::uint8_t* Height() { return reinterpret_cast<std::uint8_t*>(RampAndHeight.data() + 256); }
};

// A texture with a light palette, its tables built from the palette given
// (components may exceed 63: the loaders never give such, but the tables are
// defined for any byte) and from the indices set before Build.
struct LitTexture : TestTexture {
    std::vector<std::uint32_t> Palette = std::vector<std::uint32_t>(256);
    std::vector<std::uint32_t> Texels = std::vector<std::uint32_t>(65536);
    explicit LitTexture(const std::uint8_t* palette) {
        Tex.LightPalette = Palette.data();
        Tex.LightTexels = Texels.data();
        std::copy(palette, palette + 768, Palette6);
    }
    void Build() { BuildLightingTables(Tex); }
    // The pixel the channel tables give for light levels lr, lg, lb and a
    // palette index.
    Pixel565 TablePixel(int lr, int lg, int lb, int index) const {
        return static_cast<Pixel565>(Channels[lr * 256 + index] << 8 | Channels[65536 + lg * 256 + index] << 5 |
                                     Channels[131072 + lb * 256 + index]);
    }
};

// Camera at (0, -1000, 0) looking at the origin: world x -> camera x,
// world -z -> camera y (down), world y + 1000 -> camera depth.
inline Camera FrontCamera() {
    Camera c;
    c.Position = Vec3{0, -1000, 0};
    c.Target = Vec3{0, 0, 0};
    c.FocalX = c.FocalY = 512;
    UpdateCameraMatrix(c);
    return c;
}

inline void Transform(MeshObject& obj, const Camera& cam, const Light* lights = nullptr,
                      std::int32_t lightCount = 0, const FogLight* fog = nullptr,
                      std::int32_t fogCount = 0) {
    TransformObject(obj, cam, lights, fog, lightCount, fogCount, 1, 1, 1, 0, 0, 0, Quat{});
}

} // namespace vyr::test
