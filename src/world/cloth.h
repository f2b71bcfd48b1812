// Mass-spring cloth: every vertex a point mass, every distinct face edge a
// damped spring, gravity and drag on every mass, and one-sided collision
// against the faces (or bounding boxes) of other objects of the world.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

// Builds nodes and springs from the object's vertices and faces; scratch
// receives a node array of the same size (the midpoint half-step state).
// The colliders are left to the caller.
void BuildClothBody(const MeshObject& obj, ClothBody& body, ClothBody& scratch, float stiffness,
                    float springDamping, float bounce, float mass, float drag, const Vec3& gravity);

// Forces on state's nodes (the body's own or the scratch nodes) with the
// body's parameters and springs.
void ComputeClothForces(ClothBody& state, const ClothBody& body);
// One step of length h from `from`'s forces and velocities, based on the
// body's positions and velocities, written to `to`. Any of the three may be
// the same record.
void IntegrateCloth(const MeshObject* worldObjects, const ClothBody& body, const ClothBody& from, ClothBody& to,
                    float h);
// One-sided segment/triangle test; on a hit t is the segment parameter and
// normal the unit face normal.
bool SegmentHitsTriangle(const Vec3& start, const Vec3& delta, const Vec3i& a, const Vec3i& b, const Vec3i& c,
                         float& t, Vec3& normal);
// steps times by dt (midpoint unless euler), then Vertices and BoxCorners.
void StepCloth(MeshObject& obj, const MeshObject* worldObjects, ClothBody& body, ClothBody& scratch,
               std::int32_t steps, float dt, bool euler);

} // namespace vyr
