// Writes 3D Studio scene files chunk by chunk in the standard tree:
//   0x4D4D main -> 0x0002 version, 0x3D3D editor (0x3D3E, 0x0100, one 0x4000
//   named object per mesh, light and camera), then 0xB000 keyframer (0xB00A,
//   0xB008 segment, 0xB009, one node per mesh, camera, camera target, light).
// Meshes carry 0x4110 vertices, 0x4140 mapping, 0x4160 local frame and 0x4120
// faces with their flag words; keys carry no tension/continuity/bias values
// (key-flags word 0). Frame numbers are the show's ticks (60 per second).
// The bytes depend only on the scene given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::datagen {

struct TdsPoint {
    float x = 0, y = 0, z = 0;
};

struct TdsMapCoord {
    float u = 0, v = 0;
};

struct TdsFace {
    std::uint16_t A = 0, B = 0, C = 0;
    std::uint16_t Flags = 0; // bit 2: edge A-B visible, bit 1: B-C, bit 0: C-A
};

// A key of a position, scale or target track (x, y, z) or of a roll track (x).
struct TdsKey {
    std::int32_t Frame = 0;
    float x = 0, y = 0, z = 0;
};

// A rotation key as the file stores it: a rotation relative to the previous
// key (angle in radians about the axis); the first key is the start pose.
struct TdsRotKey {
    std::int32_t Frame = 0;
    float Angle = 0;
    float x = 0, y = 0, z = 1;
};

struct TdsMesh {
    std::string Name;
    std::vector<TdsPoint> Vertices;
    std::vector<TdsMapCoord> Mapping;   // empty, or one per vertex
    std::vector<TdsFace> Faces;
    TdsPoint Origin;                    // local frame origin; the axes are the world axes
    TdsPoint Pivot;
    std::vector<TdsKey> Position;       // keyframer tracks; all three should be given
    std::vector<TdsRotKey> Rotation;
    std::vector<TdsKey> Scale;
};

struct TdsLight {
    std::string Name;
    TdsPoint Position;
    float Red = 1, Green = 1, Blue = 1;
    std::vector<TdsKey> Track;
};

struct TdsCamera {
    std::string Name;
    TdsPoint Position;
    TdsPoint Target;
    float Bank = 0;                     // degrees
    float Lens = 35;                    // millimetres (other tools read it; the show does not)
    std::vector<TdsKey> PositionTrack;
    std::vector<TdsKey> TargetTrack;
    std::vector<TdsKey> RollTrack;
};

struct TdsScene {
    std::vector<TdsMesh> Meshes;        // written first, in this order
    std::vector<TdsLight> Lights;
    std::vector<TdsCamera> Cameras;
    std::int32_t LastFrame = 0;         // end of the keyframer segment
};

std::vector<std::uint8_t> WriteTds(const TdsScene& scene);

} // namespace vyr::datagen
