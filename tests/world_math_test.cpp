#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "world/vecmath.h"

using namespace vyr;

TEST(WorldMath, NormalizeFloatAndFixed) {
    Vec3 z{0, 0, 0};
    Normalize(z);
    EXPECT_EQ(z.x, 0.0f); EXPECT_EQ(z.y, 0.0f); EXPECT_EQ(z.z, 0.0f);
    Vec3 v{3, 0, 4};
    Normalize(v);
    // 1/5 is stored before the products: 3 * float(0.2), not 3 / 5.
    EXPECT_EQ(v.x, 3.0f * 0.2f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 4.0f * 0.2f);

    Vec3i f{3, 0, 4};
    NormalizeFixed(f);
    EXPECT_EQ(f.x, 2457); EXPECT_EQ(f.y, 0); EXPECT_EQ(f.z, 3276);
    Vec3i neg{-3, 0, -4};
    NormalizeFixed(neg); // truncation toward zero, not floor
    EXPECT_EQ(neg.x, -2457); EXPECT_EQ(neg.z, -3276);
    Vec3i zero{0, 0, 0};
    NormalizeFixed(zero);
    EXPECT_EQ(zero.x, 0); EXPECT_EQ(zero.y, 0); EXPECT_EQ(zero.z, 0);
}

TEST(WorldMath, ISqrtStopsOneAboveForSomeInputs) {
    const struct { std::uint32_t n, r; } cases[] = {{0, 0}, {1, 1}, {8, 3}, {15, 3}, {16, 4}, {24, 4},
                                                    {48, 7}, {63, 8}, {16777216, 4096}};
    for (const auto& c : cases) EXPECT_EQ(ISqrt(c.n), c.r) << c.n;
}

TEST(WorldMath, MatMulAppliesFirstArgumentFirst) {
    // C: quarter turn about Z (x -> y), as a pure rotation.
    Matrix4 c;
    c.m[1] = -1; c.m[4] = 1; c.m[10] = 1; c.m[15] = 1;
    Matrix4 t;
    TranslationMatrix(t, Vec3{10, 20, 30});
    Matrix4 r;
    MatMul(r, t, c);
    EXPECT_EQ(r.m[3], -20.0f); // C * t = (-20, 10, 30)
    EXPECT_EQ(r.m[7], 10.0f);
    EXPECT_EQ(r.m[11], 30.0f);
    EXPECT_EQ(r.m[1], -1.0f);
    EXPECT_EQ(r.m[15], 1.0f);
    // dst aliasing an operand.
    MatMul(t, t, c);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.m[i], r.m[i]) << i;
}

namespace {
// One element at a time: element j*4+i sums a[k*4+i] * b[j*4+k] for k = 0..3
// onto a zero, in that order.
void MatMulOneByOne(Matrix4& dst, const Matrix4& a, const Matrix4& b) {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) {
                const float p = a.m[k * 4 + i] * b.m[j * 4 + k];
                r.m[j * 4 + i] = p + r.m[j * 4 + i];
            }
    dst = r;
}

bool SameFloat(float x, float y) {
    if (std::isnan(x) || std::isnan(y)) return std::isnan(x) && std::isnan(y);
    std::uint32_t bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return bx == by;
}
} // namespace

TEST(WorldMath, MatMulEqualsOneElementAtATimeToTheBit) {
    // Mixed magnitudes make every summing order round differently; signed
    // zeros, subnormals and overflow check what the zero start and the
    // products' order leave.
    const float specials[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 3e38f, -3e38f, 1.0f, -1.0f, 1e-8f, 4096.5f};
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int trial = 0; trial < 4000; ++trial) {
        Matrix4 a, b;
        for (int i = 0; i < 16; ++i) {
            for (Matrix4* m : {&a, &b}) {
                const std::uint32_t r = next();
                if (r % 8 == 0)
                    m->m[i] = specials[(r >> 8) % 10];
                else
                    m->m[i] = (static_cast<float>(r >> 8) / 16777216.0f - 0.5f) *
                              std::ldexp(1.0f, static_cast<int>(r % 41) - 20);
            }
        }
        if (trial == 0) // every product of the first result element -0
            for (int k = 0; k < 4; ++k) a.m[k * 4] = -1.0f, b.m[k] = 0.0f;
        Matrix4 want, got;
        MatMulOneByOne(want, a, b);
        MatMul(got, a, b);
        for (int i = 0; i < 16; ++i)
            ASSERT_TRUE(SameFloat(got.m[i], want.m[i])) << "trial " << trial << " element " << i << ": "
                                                         << got.m[i] << " vs " << want.m[i];
        // The result may be written over either operand.
        Matrix4 over = a;
        MatMul(over, over, b);
        Matrix4 underB = b;
        MatMul(underB, a, underB);
        for (int i = 0; i < 16; ++i) {
            ASSERT_TRUE(SameFloat(over.m[i], want.m[i])) << trial << " " << i;
            ASSERT_TRUE(SameFloat(underB.m[i], want.m[i])) << trial << " " << i;
        }
    }
}

TEST(WorldMath, InvertRigidUndoesScaledRotationAndTranslation) {
    Matrix4 m;
    m.m[1] = -2; m.m[4] = 2; m.m[10] = 2; m.m[15] = 1; // rotation x2
    m.m[3] = 5; m.m[7] = -7; m.m[11] = 9;
    Matrix4 inv, id;
    InvertRigid(inv, m);
    MatMul(id, m, inv);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
}

TEST(WorldMath, CameraDefaultAxesAndDegenerateViews) {
    Camera c;
    ResetCamera(c);
    const float expect[16] = {-1, 0, 0, 0, 0, 0, -1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.Matrix.m[i], expect[i]) << i;
    EXPECT_EQ(c.FocalX, 512);
    EXPECT_EQ(c.Zoom, 1.0f);

    c.Position = Vec3{0, 0, 500};
    c.Target = Vec3{0, 0, 0};
    UpdateCameraMatrix(c); // looking straight down: no right vector
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.Matrix.m[i], 0.0f) << i;
    EXPECT_EQ(c.Matrix.m[10], -1.0f);

    c.Target = c.Position;
    UpdateCameraMatrix(c);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c.Matrix.m[i], 0.0f) << i;

    // Zoom scales only the depth row; roll 90 uses 3.14, not pi.
    ResetCamera(c);
    c.Zoom = 2.0f;
    c.Roll = 90.0f;
    UpdateCameraMatrix(c);
    EXPECT_EQ(c.Matrix.m[9], -2.0f);
    const float sr = static_cast<float>(std::sin(90.0 * 3.14 / 180.0));
    const float cr = static_cast<float>(std::cos(90.0 * 3.14 / 180.0));
    EXPECT_EQ(c.Matrix.m[0], cr * -1.0f);
    EXPECT_EQ(c.Matrix.m[6], sr * 0.0f + cr * -1.0f);
    EXPECT_EQ(c.Matrix.m[4], -sr * -1.0f);
}

TEST(WorldMath, QuaternionsAndSlerp) {
    Matrix4 m;
    QuatToMatrix(m, Quat{1, 0, 0, 0});
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;

    const Quat q = AxisAngleToQuat(0.7f, 0, 0, 1);
    for (float t : {0.0f, 0.25f, 1.0f}) {
        const Quat r = Slerp(q, q, 0, t);
        EXPECT_FLOAT_EQ(r.w, q.w); EXPECT_FLOAT_EQ(r.z, q.z);
    }
    const Quat a{1, 0, 0, 0};
    const Quat b = AxisAngleToQuat(1.5707964f, 0, 0, 1);
    const Quat s0 = Slerp(a, b, 0, 0);
    EXPECT_FLOAT_EQ(s0.w, 1.0f); EXPECT_NEAR(s0.z, 0.0f, 1e-7);
    const Quat half = Slerp(a, b, 0, 0.5f);
    EXPECT_NEAR(half.w, std::cos(0.3926991), 1e-6);
    EXPECT_NEAR(half.z, std::sin(0.3926991), 1e-6);

    // Two quarter turns about Z make a half turn; the matrix is the
    // transposed textbook one: a quarter turn maps row 0 to (0, 1, 0).
    const Quat hq = QuatMul(b, b);
    EXPECT_NEAR(hq.w, 0.0f, 1e-6); EXPECT_NEAR(hq.z, 1.0f, 1e-6);
    QuatToMatrix(m, b);
    EXPECT_NEAR(m.m[1], 1.0f, 1e-6);
    EXPECT_NEAR(m.m[4], -1.0f, 1e-6);
}
