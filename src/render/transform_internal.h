// Pieces of the transform shared between the viewer's and the light's
// projection. Internal to the renderer.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr::detail {

// camera.Matrix . T(-camera.Position)
void BuildViewMatrix(Matrix4& v, const Camera& camera);
// camera.Matrix . T(p - eye) . Q . S . LocalMatrix . T(-Origin)
void BuildObjectMatrix(Matrix4& m, const MeshObject& obj, const Camera& camera, float sx,
                       float sy, float sz, float px, float py, float pz, const Quat& q);
// The eight-corner box test around the centre of projection (cx, cy).
bool BoxRejected(const MeshObject& obj, const FixedMatrix& f, std::int32_t focalX,
                 std::int32_t focalY, std::int32_t cx, std::int32_t cy);

} // namespace vyr::detail
