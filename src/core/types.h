// Records shared by every subsystem of the show. Plain structs of fixed
// layout; arrays inside records are separate blocks owned by the record and
// live until the process ends.
#pragma once

#include <cstdint>

namespace vyr {

// One RGB565 pixel: red in bits 15-11, green 10-5, blue 4-0.
// 0x0000 is the colour key of every keyed operation.
using Pixel565 = std::uint16_t;

// A rectangular picture: what DrawSprite draws.
struct Picture {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    Pixel565* Pixels = nullptr;
};

// Texels u in UMin..UMax, v in VMin..VMax of a 256 x 256 texture (empty
// when UMin > UMax or VMin > VMax).
struct TexelBox {
    std::uint8_t UMin = 0, UMax = 255, VMin = 0, VMax = 255;
};

// A 256 x 256 texture and its lighting tables. A field a loader does not fill
// stays null. For bump textures the height map follows Ramp by 512 bytes.
struct Texture {
    std::uint8_t* Indices = nullptr;       // 256*256 palette indices
    Pixel565* Pixels = nullptr;            // 256*256 pixels
    Pixel565* ShadeTable = nullptr;        // [level*256 + index]
    Pixel565* Ramp = nullptr;              // 256 colours
    std::uint8_t* ChannelTables = nullptr; // red, green, blue byte tables, each [level*256 + index]
    // 256 entries: the palette's red, green and blue (0..63; a larger
    // component is kept as at most 127, which lights the same) in bytes 0, 1
    // and 2, built with ChannelTables. From it the colour-light fill computes
    // what those tables hold; a texture without it is drawn from the tables.
    std::uint32_t* LightPalette = nullptr;
    // 256*256 entries: LightPalette[Indices[t]] for every texel t, built with
    // it for a 256 x 256 texture, so the colour-light fill reads a texel's
    // palette entry in one step. Whoever changes Indices of a loaded texture
    // must build the tables again (BuildLightingTables).
    std::uint32_t* LightTexels = nullptr;
    // Every texel of Pixels outside this box is 0x0000, which the additive
    // fill leaves out, so it skips the pixels that would read there. Set by
    // the loaders from the pixels they decode; the whole texture otherwise.
    // Whoever changes Pixels of a loaded texture must set it again
    // (NonZeroBoxOf) or back to the whole texture.
    TexelBox NonZero;
};

inline const std::uint8_t* HeightMapOf(const Texture& t) {
    return reinterpret_cast<const std::uint8_t*>(t.Ramp) + 512;
}

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Vec3i {
    std::int32_t x = 0, y = 0, z = 0;
};

struct Quat {
    float w = 1, x = 0, y = 0, z = 0;
};

// Row-major; translation in m[3], m[7], m[11].
struct Matrix4 {
    float m[16] = {};
};

// A Matrix4 times 4096, truncated toward zero.
struct FixedMatrix {
    std::int32_t m[16] = {};
};

struct Key {
    std::int32_t Frame = 0;
    float TangentScale = 0.5f;
    Vec3 Value;
    Vec3 Tangent;
};

struct KeyTrack {
    std::int32_t Capacity = 0;
    std::int32_t Count = 0;
    Key* Keys = nullptr;
};

struct RotKey {
    std::int32_t Frame = 0;
    Quat Q;
};

struct RotTrack {
    std::int32_t Capacity = 0;
    std::int32_t Count = 0;
    RotKey* Keys = nullptr;
};

// Names are at most 255 characters; longer input is cut.
struct Name255 {
    std::uint8_t Length = 0;
    char Text[256] = {}; // always zero-terminated
};

struct Camera {
    Vec3 Position;
    Vec3 Target;
    float Roll = 0;
    float Zoom = 1.0f;
    Matrix4 Matrix;
    std::int32_t FocalX = 512;
    std::int32_t FocalY = 512;
    KeyTrack PositionTrack;
    KeyTrack TargetTrack;
    KeyTrack RollTrack;
    Name255 Name;
};

struct Face {
    std::uint16_t A = 0, B = 0, C = 0;
    std::uint16_t Flags = 0; // bit 2: edge A-B, bit 1: B-C, bit 0: C-A
};

struct ScreenVertex {
    std::int32_t x = 0, y = 0, z = 0;
};

struct TexCoord {
    std::int32_t U = 0, V = 0;
};

struct MeshObject {
    std::int32_t VertexCount = 0;
    std::int32_t FaceCount = 0;
    std::int32_t MapCount = 0;
    Vec3i* Vertices = nullptr;
    Vec3i* CameraVertices = nullptr;
    ScreenVertex* ScreenVertices = nullptr;
    Face* Faces = nullptr;
    Vec3i* FaceNormals = nullptr;
    Vec3i* VertexNormals = nullptr;
    Vec3i* CameraNormals = nullptr;
    TexCoord* MapCoords = nullptr;
    TexCoord* EnvCoords = nullptr;
    std::int32_t* Shade = nullptr;
    std::int32_t* ShadeRed = nullptr;
    std::int32_t* ShadeGreen = nullptr;
    std::int32_t* ShadeBlue = nullptr;
    std::int32_t* FogShade = nullptr;
    Vec3i* AuxVertices = nullptr;
    Vec3i BoxCorners[8];
    Vec3 Origin;
    Matrix4 LocalMatrix;
    KeyTrack PositionTrack;
    KeyTrack ScaleTrack;
    RotTrack RotationTrack;
    Vec3i BumpAxisU;
    Vec3i BumpAxisV;
    Vec3i BumpAxisUCam;
    Vec3i BumpAxisVCam;
    std::int32_t BumpShiftU = 0;
    std::int32_t BumpShiftV = 0;
    std::uint8_t BoxCull = 0;
    std::uint8_t Visible = 0;
    std::uint8_t NoFarCull = 0;
    std::uint8_t DoubleSided = 0;
    std::uint8_t EnvMapped = 0;
    std::uint8_t FogLit = 0;
    std::uint8_t AuxPass = 0;
    std::uint8_t Lit = 0;
    Texture Tex;     // "Texture" of the record; named Tex to keep the type name free
    Texture EnvTexture;
    std::int32_t RenderMode = 0;
    Name255 Name;
};

struct Light {
    std::int32_t X = 0, Y = 0, Z = 0;
    std::int32_t Red = 40;
    std::int32_t Green = 60;
    std::int32_t Blue = 80;
    std::int32_t Intensity = 80;
    KeyTrack PositionTrack;
    KeyTrack PathTrack;
    Name255 Name;
};

// A sphere of light seen as a glowing volume.
struct FogLight {
    std::int32_t X = 0, Y = 0, Z = 0;
    std::int32_t Radius = 0;
    std::int32_t Divisor = 0;
};

struct World {
    MeshObject* Objects = nullptr;
    std::int32_t Capacity = 0;
    std::int32_t ObjectCount = 0;
    Camera* Cameras = nullptr;
    std::int32_t CameraCount = 0;
    Light* Lights = nullptr;
    std::int32_t LightCount = 0;
};

struct Particle {
    std::int32_t X = 0, Y = 0, Z = 0;
    std::int32_t VX = 0, VY = 0, VZ = 0;
    std::int32_t Life = 0;
};

struct ParticleEmitter {
    std::int32_t BaseLife = 0;
    std::int32_t ParticleCount = 0;
    std::int32_t LifeSpread = 0;
    std::int32_t PositionSpread = 0;
    std::int32_t VelocitySpread = 0;
    Particle* Particles = nullptr;
    Vec3i Centre;
    Vec3i Velocity;
    Vec3i Acceleration;
};

struct ClothNode {
    Vec3 Position;
    Vec3 Velocity;
    Vec3 Force;
};

struct Spring {
    std::int32_t A = 0, B = 0;
    float RestLength = 0;
};

struct Collider {
    std::int32_t ObjectIndex = 0;
    std::uint8_t UseBox = 0;
};

struct ClothBody {
    ClothNode* Nodes = nullptr;
    Spring* Springs = nullptr;
    Collider* Colliders = nullptr;
    std::int32_t NodeCount = 0;
    std::int32_t SpringCount = 0;
    std::int32_t ColliderCount = 0;
    std::int32_t OwnObject = 0;
    float Stiffness = 0;
    float SpringDamping = 0;
    float Bounce = 0;
    float InvMass = 0;
    float Mass = 0;
    float Drag = 0;
    Vec3 Gravity;
};

} // namespace vyr
