// Built with -ffp-contract=off semantics (see the pragma): a fused
// multiply-add would skip the float32 rounding the stored points require.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "world/vecmath.h"

#include <cmath>
#include <cstring>

#include "core/fmath.h"

namespace vyr {

void SetVec3(Vec3& v, float x, float y, float z) { v.x = x; v.y = y; v.z = z; }

void SetVec3i(Vec3i& v, std::int32_t x, std::int32_t y, std::int32_t z) { v.x = x; v.y = y; v.z = z; }

// A zero vector is left unchanged. Multiplying by one reciprocal can differ in the last bit from
// dividing by the length.
void Normalize(Vec3& v) {
    const float len = Length(v);
    if (len == 0.0f) return;
    const float r = 1.0f / len;
    v.x *= r; v.y *= r; v.z *= r;
}

// Newton steps from x = n until a step drops by 0 or 1. A rise wraps the unsigned difference, so
// the loop continues. n = 10 goes 5, 3, 3 and returns 3.
std::uint32_t ISqrt(std::uint32_t n) {
    if (n == 0) return 0;
    std::uint32_t x = n, prev = 0;
    for (;;) {
        // n / x + x cannot overflow usefully differently: the sum is formed
        // in 32 bits as the arithmetic of the stop rule expects.
        const std::uint32_t next = (n / x + x) >> 1;
        if (prev - next <= 1u) return next;
        prev = next;
        x = next;
    }
}

// Scales to 20.12 (4096 is 1.0) by shifting each component left 12 bits and dividing by the
// integer length, truncating. Example: (3,4,0) has length 5 and becomes (2457, 3276, 0). Shifting
// the unsigned bit pattern keeps negative components negative.
void NormalizeFixed(Vec3i& v) {
    const std::uint32_t ux = static_cast<std::uint32_t>(v.x), uy = static_cast<std::uint32_t>(v.y),
                        uz = static_cast<std::uint32_t>(v.z);
    const std::uint32_t n = ux * ux + uy * uy + uz * uz;
    const std::uint32_t l = ISqrt(n);
    if (l == 0) { v = Vec3i{}; return; }
    const std::int64_t L = l;
    auto scale = [L](std::int32_t c) {
        const std::int32_t s = static_cast<std::int32_t>(static_cast<std::uint32_t>(c) << 12);
        return static_cast<std::int32_t>(static_cast<std::int64_t>(s) / L);
    };
    v.x = scale(v.x); v.y = scale(v.y); v.z = scale(v.z);
}

void ClearMatrix(Matrix4& m) { for (float& e : m.m) e = 0.0f; }

// The translation goes in the last column of the first three rows.
void TranslationMatrix(Matrix4& m, const Vec3& t) {
    ClearMatrix(m);
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    m.m[3] = t.x; m.m[7] = t.y; m.m[11] = t.z;
}

void ScaleMatrix(Matrix4& m, const Vec3& s) {
    ClearMatrix(m);
    m.m[0] = s.x; m.m[5] = s.y; m.m[10] = s.z; m.m[15] = 1.0f;
}

// Element j*4+i is ((0 + a[i] b[4j]) + a[4+i] b[4j+1]) + ... in that order;
// the four elements of a row of the result are worked out side by side, each
// lane with the same products and sums a one-element loop does, so the
// result is the same to the bit (the build never fuses a multiply and add).
void MatMul(Matrix4& dst, const Matrix4& A, const Matrix4& B) {
    typedef float Row __attribute__((vector_size(16)));
    Row a[4];
    // A and B are copied first, so dst may be either input, as in MatMul(m, m, roll).
    std::memcpy(a, A.m, sizeof a);
    float b[16];
    std::memcpy(b, B.m, sizeof b);
    Row r[4];
    for (int j = 0; j < 4; ++j) {
        Row acc = Row{} + 0.0f;
        for (int k = 0; k < 4; ++k) acc = a[k] * b[j * 4 + k] + acc;
        r[j] = acc;
    }
    std::memcpy(dst.m, r, sizeof r);
}

// Transposes the 3×3 block and divides by the squared length of row 0, which inverts a rotation
// times a uniform scale: scale 2 gives q = 0.25. The translation becomes minus the new 3×3 times
// the old one.
void InvertRigid(Matrix4& dst, const Matrix4& src) {
    const Matrix4 m = src;
    const float s = m.m[0] * m.m[0] + m.m[1] * m.m[1] + m.m[2] * m.m[2];
    const float q = 1.0f / s;
    Matrix4 r;
    r.m[0] = q * m.m[0]; r.m[1] = q * m.m[4]; r.m[2] = q * m.m[8];
    r.m[4] = q * m.m[1]; r.m[5] = q * m.m[5]; r.m[6] = q * m.m[9];
    r.m[8] = q * m.m[2]; r.m[9] = q * m.m[6]; r.m[10] = q * m.m[10];
    r.m[3] = -(r.m[0] * m.m[3] + r.m[1] * m.m[7] + r.m[2] * m.m[11]);
    r.m[7] = -(r.m[4] * m.m[3] + r.m[5] * m.m[7] + r.m[6] * m.m[11]);
    r.m[11] = -(r.m[8] * m.m[3] + r.m[9] * m.m[7] + r.m[10] * m.m[11]);
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    r.m[15] = 1.0f;
    dst = r;
}

// Each of the first three rows is divided by its squared length, so a row of length 2 ends with
// length 0.5. Elements 3, 7 and 11 are kept.
void InvertAxes(Matrix4& m) {
    for (int i = 0; i < 3; ++i) {
        float* row = &m.m[i * 4];
        const float q = 1.0f / (row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
        row[0] *= q; row[1] *= q; row[2] *= q;
    }
    m.m[12] = m.m[13] = m.m[14] = 0.0f;
    m.m[15] = 1.0f;
}

void QuatToMatrix(Matrix4& dst, const Quat& q) {
    const float x2 = q.x + q.x, y2 = q.y + q.y, z2 = q.z + q.z;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    const float xx = q.x * x2, xy = q.x * y2, xz = q.x * z2;
    const float yy = q.y * y2, yz = q.y * z2, zz = q.z * z2;
    Matrix4 r;
    r.m[0] = 1.0f - (yy + zz); r.m[1] = xy + wz; r.m[2] = xz - wy;
    r.m[4] = xy - wz; r.m[5] = 1.0f - (xx + zz); r.m[6] = yz + wx;
    r.m[8] = xz + wy; r.m[9] = yz - wx; r.m[10] = 1.0f - (xx + yy);
    r.m[15] = 1.0f;
    dst = r;
}

Quat AxisAngleToQuat(float angle, float ax, float ay, float az) {
    const float h = angle / 2.0f;
    const float s = SinF(h);
    Quat q;
    q.w = CosF(h);
    q.x = ax * s; q.y = ay * s; q.z = az * s;
    return q;
}

Quat QuatMul(const Quat& a, const Quat& b) {
    Quat r;
    r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
    r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
    r.y = a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z;
    r.z = a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x;
    return r;
}

float QuatDot(const Quat& a, const Quat& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

Quat Slerp(const Quat& q1, const Quat& q2, float spin, float t) {
    const float c = QuatDot(q1, q2);
    float k1, k2;
    // For nearly equal or opposite quaternions the sine would be near zero, so a plain linear
    // blend is used.
    if (1.0f - std::fabs(c) < 0.000001f) {
        k1 = 1.0f - t;
        k2 = t;
    } else {
        const float theta = AcosF(c);
        const float s = SinF(theta);
        // spin adds half-turns of π to the swept angle; with spin 0 this is ordinary slerp, and t
        // = 0 returns q1.
        const float phi = static_cast<float>(static_cast<double>(spin) * 3.14159265358979323846 + theta);
        k1 = SinF(theta - t * phi) / s;
        k2 = SinF(t * phi) / s;
    }
    Quat r;
    r.w = k1 * q1.w + k2 * q2.w;
    r.x = k1 * q1.x + k2 * q2.x;
    r.y = k1 * q1.y + k2 * q2.y;
    r.z = k1 * q1.z + k2 * q2.z;
    return r;
}

// Rebuilding the matrix keeps Matrix consistent with the reset fields.
void ResetCamera(Camera& c) {
    SetVec3(c.Position, 0.0f, 1000.0f, 0.0f);
    SetVec3(c.Target, 0.0f, 0.0f, 0.0f);
    c.Roll = 0.0f;
    c.Zoom = 1.0f;
    c.FocalX = 512;
    c.FocalY = 512;
    UpdateCameraMatrix(c);
}

// Rows 0, 1 and 2 hold right, up and view direction. A zero-length direction or cross product
// stays zero, because Normalize leaves zero vectors as they are.
void UpdateCameraMatrix(Camera& c) {
    Matrix4& m = c.Matrix;
    ClearMatrix(m);
    Vec3 d{c.Target.x - c.Position.x, c.Target.y - c.Position.y, c.Target.z - c.Position.z};
    Normalize(d);
    Vec3 r = Cross(d, Vec3{0.0f, 0.0f, 1.0f});
    Normalize(r);
    Vec3 u = Cross(d, r);
    Normalize(u);
    m.m[0] = r.x; m.m[1] = r.y; m.m[2] = r.z;
    m.m[4] = u.x; m.m[5] = u.y; m.m[6] = u.z;
    m.m[8] = d.x; m.m[9] = d.y; m.m[10] = d.z;
    m.m[15] = 1.0f;

    const double a = static_cast<double>(c.Roll) * 3.14 / 180.0;
    const float cr = static_cast<float>(Cos(a)), sr = static_cast<float>(Sin(a));
    Matrix4 roll;
    roll.m[0] = cr; roll.m[1] = sr;
    roll.m[4] = -sr; roll.m[5] = cr;
    roll.m[10] = 1.0f; roll.m[15] = 1.0f;
    // With MatMul's order, row j of the result mixes rows of m by row j of the right operand.
    // roll's cr and sr entries blend the right and up rows.
    MatMul(m, m, roll);

    Matrix4 zoom;
    ScaleMatrix(zoom, Vec3{1.0f, 1.0f, c.Zoom});
    // zoom is diagonal, so only the direction row (elements 8 to 10) is multiplied by Zoom.
    MatMul(m, m, zoom);
}

} // namespace vyr
