// Procedural meshes and keyframe helpers for the show's worlds.
//
// Faces run counter-clockwise seen from the side they face (normal
// (B - A) x (C - A) points out of a closed body), which is what the show's
// face collector passes with its y-down screen. Mapping coordinates lie in
// 0..1. Everything is deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "datagen/tds_writer.h"

namespace vyr::datagen {

using P3 = TdsPoint;

struct Mesh {
    std::vector<P3> V;
    std::vector<TdsMapCoord> T;   // one per vertex
    std::vector<TdsFace> F;
};

P3 Add(P3 a, P3 b);
P3 Sub(P3 a, P3 b);
P3 Mul(P3 a, float s);
P3 CrossP(P3 a, P3 b);
float DotP(P3 a, P3 b);
float LenP(P3 a);
P3 Unit(P3 a);

std::uint16_t AddVertex(Mesh& m, P3 p, float u, float v);
void AddTri(Mesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t flags = 7);
// a, b, c, d counter-clockwise seen from the front; the diagonal a-c is hidden.
void AddQuad(Mesh& m, std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d);
void Append(Mesh& dst, const Mesh& src);
void FlipFaces(Mesh& m);                       // turns every face to the other side
void Translate(Mesh& m, P3 d);
void ScaleMesh(Mesh& m, P3 s);
void RotateZ(Mesh& m, float radians);          // about the origin
void RotateX(Mesh& m, float radians);
void RotateY(Mesh& m, float radians);
P3 Centre(const Mesh& m);                      // of the bounding box
void Bounds(const Mesh& m, P3& lo, P3& hi);

// Shapes, centred on the origin unless said.
Mesh MakeBox(P3 size, int cells);              // each side cells x cells, mapping 0..1 per side
// Like MakeBox, but each side is cut into cells of about `cell` units, each
// cell carrying the whole texture (a room is this box with FlipFaces).
Mesh MakeTiledBox(P3 size, float cell);
Mesh MakeGrid(float width, float depth, int nx, int ny, bool tilePerCell); // z = 0, facing +z
// Surface of revolution about z of a profile (radius, z) from bottom to top;
// profile points of radius 0 close the surface at the axis.
Mesh MakeLathe(const std::vector<TdsMapCoord>& profile, int segments);
Mesh MakeSphere(float radius, int segments, int rings);
Mesh MakeCylinder(float radius, float height, int segments, int rings); // z from 0 to height, capped
Mesh MakeTorus(float major, float minor, int segments, int sides);
Mesh MakeGeosphere(float radius, int subdivisions);
// A tube of `sides` around a path (open unless closed); faces outward, or
// inward for a tunnel seen from inside.
Mesh MakeTube(const std::vector<P3>& path, float radius, int sides, bool closed, bool inward);
// Moves every vertex along its direction from the origin by f(direction).
void Displace(Mesh& m, const std::function<float(P3)>& radialFactor);

// Fraction of faces whose normal points away from `inside` (a point inside a
// closed body): 1.0 for a body wound outward.
float OutwardShare(const Mesh& m, P3 inside);

// Turns a mesh into a named object at a fixed place: the vertices are given
// around the origin and moved to `at`; the local frame sits at `at`, so the
// object's position track holds `at` for a static object.
TdsMesh PlaceMesh(const std::string& name, const Mesh& m, P3 at);
// Keeps the vertices as given (their own origin) and puts the object at `at`
// by its position track only: for objects the show reshapes around their own
// origin (pulsing objects, cloth and its colliders use PlaceMesh with 0).
TdsMesh OriginMesh(const std::string& name, const Mesh& m, P3 at);

// Keyframe helpers. Keys every `step` ticks from 0 to at least lastFrame.
std::vector<TdsKey> SampleKeys(std::int32_t lastFrame, std::int32_t step,
                               const std::function<P3(float ticks)>& f);
std::vector<TdsKey> ConstKeys(P3 v);
// A constant spin about an axis: `radiansPerTick`, keys every step ticks
// (at most a quarter turn apart so the interpolation stays on its arc).
std::vector<TdsRotKey> SpinKeys(std::int32_t lastFrame, std::int32_t step, P3 axis, float radiansPerTick);
std::vector<TdsRotKey> NoRotation();
// Static pose helper: position constant, no rotation, unit scale.
void SetStatic(TdsMesh& m, P3 at);

// A camera whose position and target follow functions of the tick, sampled
// every `step` ticks up to lastFrame; roll 0 unless a roll function is given.
TdsCamera MovingCamera(const std::string& name, std::int32_t lastFrame, std::int32_t step,
                       const std::function<P3(float)>& position, const std::function<P3(float)>& target,
                       const std::function<float(float)>& roll = nullptr);
TdsLight MovingLight(const std::string& name, std::int32_t lastFrame, std::int32_t step,
                     const std::function<P3(float)>& position, float r = 1, float g = 1, float b = 1);

// The worlds, one 3DS file each.
std::vector<std::uint8_t> MakeUfoWorld();
std::vector<std::uint8_t> MakeHangarWorld();
std::vector<std::uint8_t> MakeFogWorld();
std::vector<std::uint8_t> MakePsychoWorld();
std::vector<std::uint8_t> MakeTwistWorld();
std::vector<std::uint8_t> MakeBumpWorld();
std::vector<std::uint8_t> MakeLightWorld();
std::vector<std::uint8_t> MakeShadowWorld();
std::vector<std::uint8_t> MakeGreetzWorld();
std::vector<std::uint8_t> MakeFlexWorld();
std::vector<std::uint8_t> MakeKalWorld();

// Ticks each world's scene is on screen by the music's sync plan (one module
// position is 1.92 s = 115.2 ticks), plus a margin so tracks outlast it.
constexpr std::int32_t TicksForPositions(std::int32_t positions) { return positions * 1152 / 10; }

} // namespace vyr::datagen
