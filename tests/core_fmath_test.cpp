// The scenes' own sine, cosine, arc tangent and arc cosine: accurate, the
// float versions rounded like the exact value, and the same bits everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/fmath.h"

namespace {

using vyr::Acos;
using vyr::AcosF;
using vyr::Atan2;
using vyr::Atan2F;
using vyr::Cos;
using vyr::CosF;
using vyr::Sin;
using vyr::SinF;

std::uint32_t Bits(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, 4);
    return b;
}

float FromBits(std::uint32_t b) {
    float v;
    std::memcpy(&v, &b, 4);
    return v;
}

// Distance in units in the last place between two finite doubles of one sign.
std::int64_t UlpDistance(double a, double b) {
    std::int64_t ia, ib;
    std::memcpy(&ia, &a, 8);
    std::memcpy(&ib, &b, 8);
    if (ia < 0) ia = std::numeric_limits<std::int64_t>::min() - ia;
    if (ib < 0) ib = std::numeric_limits<std::int64_t>::min() - ib;
    return ia > ib ? ia - ib : ib - ia;
}

std::uint64_t Fnv(std::uint64_t h, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
    return h;
}

// Float arguments from -limit to limit, every stride-th representable value.
template <typename F>
void ForFloats(float limit, std::uint32_t stride, F f) {
    const std::uint32_t top = Bits(limit);
    for (std::uint32_t b = 0; b <= top; b += stride) {
        f(FromBits(b));
        f(FromBits(b | 0x80000000u));
    }
}

TEST(FMath, DoublesWithinAnUlpOrTwoOfTheCLibrary) {
    std::uint64_t s = 0x9E3779B97F4A7C15ull;
    std::int64_t worstTrig = 0, worstArc = 0;
    for (int i = 0; i < 400000; ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // Magnitudes from 2^-30 up to 2^19, both signs.
        const double m = static_cast<double>(s >> 11) * 0x1p-53;
        const double x = ((s & 1) ? -1.0 : 1.0) * std::ldexp(1.0 + m, static_cast<int>(s >> 58) % 50 - 30);
        worstTrig = std::max({worstTrig, UlpDistance(Sin(x), std::sin(x)), UlpDistance(Cos(x), std::cos(x))});
        const double u = 2.0 * m - 1.0;
        worstArc = std::max({worstArc, UlpDistance(Acos(u), std::acos(u)), UlpDistance(Atan2(x, u), std::atan2(x, u))});
    }
    EXPECT_LE(worstTrig, 1);
    EXPECT_LE(worstArc, 2);
}

// Rounded from the double once, the float results are the correctly rounded
// ones; compared here with the C library's double result rounded the same way.
TEST(FMath, FloatsRoundLikeTheExactValue) {
    std::int64_t differ = 0, total = 0;
    auto check = [&](float got, double want) {
        ++total;
        if (Bits(got) != Bits(static_cast<float>(want))) ++differ;
    };
    ForFloats(512.0f, 251, [&](float x) {
        check(SinF(x), std::sin(static_cast<double>(x)));
        check(CosF(x), std::cos(static_cast<double>(x)));
    });
    ForFloats(1.0f, 97, [&](float x) { check(AcosF(x), std::acos(static_cast<double>(x))); });
    // The vertex coordinates the lobed shapes feed: whole numbers and halves.
    for (int y = -600; y <= 600; y += 3)
        for (int x = -600; x <= 600; x += 5) {
            const float fy = static_cast<float>(y) * 0.5f, fx = static_cast<float>(x);
            check(Atan2F(fy, fx), std::atan2(static_cast<double>(fy), static_cast<double>(fx)));
        }
    EXPECT_GT(total, 8000000);
    EXPECT_EQ(differ, 0);
}

TEST(FMath, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double pi = 0x1.921fb54442d18p+1;
    for (double x : {nan, inf, -inf}) {
        EXPECT_TRUE(std::isnan(Sin(x))) << x;
        EXPECT_TRUE(std::isnan(Cos(x))) << x;
    }
    EXPECT_TRUE(std::signbit(Sin(-0.0)));
    EXPECT_EQ(Cos(0.0), 1.0);
    EXPECT_EQ(SinF(1.5707964f), 1.0f);

    struct Case {
        double y, x, want;
    };
    const Case atan2Cases[] = {
        {0.0, 1.0, 0.0},        {-0.0, 1.0, -0.0},      {0.0, -1.0, pi},         {-0.0, -1.0, -pi},
        {0.0, 0.0, 0.0},        {-0.0, 0.0, -0.0},      {0.0, -0.0, pi},         {-0.0, -0.0, -pi},
        {1.0, 0.0, pi / 2},     {-1.0, -0.0, -pi / 2},  {1.0, 1.0, pi / 4},      {-1.0, -1.0, -3 * pi / 4},
        {inf, inf, pi / 4},     {inf, -inf, 3 * pi / 4}, {-inf, 5.0, -pi / 2},   {3.0, -inf, pi},
        {1e300, 1e-300, pi / 2}, {1e-300, 1e300, 0.0},
    };
    for (const Case& c : atan2Cases) {
        const double got = Atan2(c.y, c.x);
        EXPECT_EQ(got, c.want) << c.y << " " << c.x;
        EXPECT_EQ(std::signbit(got), std::signbit(c.want)) << c.y << " " << c.x;
    }
    EXPECT_TRUE(std::isnan(Atan2(nan, 1.0)));
    EXPECT_TRUE(std::isnan(Atan2(1.0, nan)));

    EXPECT_EQ(Acos(1.0), 0.0);
    EXPECT_EQ(Acos(-1.0), pi);
    EXPECT_EQ(Acos(0.0), pi / 2);
    for (double x : {nan, 1.0000001, -1.0000001, inf})
        EXPECT_TRUE(std::isnan(Acos(x))) << x;
}

// What makes the module worth having: these bits are the same on every
// machine and C library the show is built for. The value was taken on
// x86-64; the arm64 build (make check-arm64) must give it too.
TEST(FMath, SameBitsOnEveryPlatform) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    ForFloats(100000.0f, 4099, [&](float x) {
        h = Fnv(h, Bits(SinF(x)));
        h = Fnv(h, Bits(CosF(x)));
    });
    ForFloats(1.0f, 1021, [&](float x) { h = Fnv(h, Bits(AcosF(x))); });
    for (int y = -300; y <= 300; y += 7)
        for (int x = -300; x <= 300; x += 3) h = Fnv(h, Bits(Atan2F(static_cast<float>(y), static_cast<float>(x))));
    EXPECT_EQ(h, 0x28712946a80116d6ull);
}

} // namespace
