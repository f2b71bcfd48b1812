// Vector, matrix, quaternion and camera arithmetic under the whole 3D path.
// The order of operations and the float32 rounding points are part of the
// contract: what the renderer draws depends on them bit for bit.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/types.h"

namespace vyr {

// Float vectors.
void SetVec3(Vec3& v, float x, float y, float z);
void SetVec3i(Vec3i& v, std::int32_t x, std::int32_t y, std::int32_t z);
// The small ones are defined here so that the per-node and per-spring loops
// of the cloth and the per-vertex work of the renderer inline them (floating
// contraction is off everywhere, so inlining changes no rounding).
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    Vec3 r;
    r.x = a.y * b.z - b.y * a.z;
    r.y = a.z * b.x - b.z * a.x;
    r.z = b.y * a.x - a.y * b.x;
    return r;
}
inline float Length(const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
inline void ScaleVec3(Vec3& v, float s) {
    v.x *= s;
    v.y *= s;
    v.z *= s;
}
// Leaves a zero vector unchanged.
void Normalize(Vec3& v);

// Integer vectors. Scales v to length 4096; a zero vector stays zero.
void NormalizeFixed(Vec3i& v);
// Newton iteration that stops when a step lowers the estimate by 0 or 1, so
// the result is floor(sqrt(n)) or one more (ISqrt(8) == 3).
std::uint32_t ISqrt(std::uint32_t n);

// Matrices (row-major, translation in m[3], m[7], m[11]).
void ClearMatrix(Matrix4& m);
void TranslationMatrix(Matrix4& m, const Vec3& t);
void ScaleMatrix(Matrix4& m, const Vec3& s);
// dst = B * A (A applied first). dst may alias A or B.
void MatMul(Matrix4& dst, const Matrix4& A, const Matrix4& B);
// Inverse of rotation * uniform scale + translation.
void InvertRigid(Matrix4& dst, const Matrix4& m);
// In place: inverse of a frame whose rows are orthogonal axes.
void InvertAxes(Matrix4& m);
void QuatToMatrix(Matrix4& dst, const Quat& q);

// Quaternions (w first). The axis is not normalised.
Quat AxisAngleToQuat(float angle, float ax, float ay, float az);
Quat QuatMul(const Quat& a, const Quat& b);
float QuatDot(const Quat& a, const Quat& b);
// No sign flip for a negative dot product and no renormalisation.
Quat Slerp(const Quat& q1, const Quat& q2, float spin, float t);

// Camera.
void ResetCamera(Camera& c);
void UpdateCameraMatrix(Camera& c);

} // namespace vyr
