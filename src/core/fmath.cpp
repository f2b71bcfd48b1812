#include "core/fmath.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vyr {
namespace {

// pi/2 = P1 + P2 + P3 to about 120 bits; P1 and P2 carry 33 significant bits
// each, so k*P1 and k*P2 are exact for |k| < 2^20.
constexpr double P1 = 0x1.921fb544p+0;
constexpr double P2 = 0x1.0b4611a6p-34;
constexpr double P3 = 0x1.3198a2e037073p-69;
constexpr double TwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double PiHi = 0x1.921fb54442d18p+1, PiLo = 0x1.1a62633145c07p-53;
constexpr double HalfPiHi = 0x1.921fb54442d18p+0, HalfPiLo = 0x1.1a62633145c07p-54;

// Taylor coefficients: on |r| <= pi/4 the first omitted term is below 2^-62
// of the result, and they need no fitting. r + tail is the argument; the
// tail is below half a unit of r and enters through the first derivative.
double SinKernel(double r, double tail) {
    const double z = r * r;
    const double p = -0x1.5555555555555p-3 +
        z * (0x1.1111111111111p-7 +
        z * (-0x1.a01a01a01a01ap-13 +
        z * (0x1.71de3a556c734p-19 +
        z * (-0x1.ae64567f544e4p-26 +
        z * (0x1.6124613a86d09p-33 +
        z * (-0x1.ae7f3e733b81fp-41 +
        z * 0x1.952c77030ad4ap-49))))));
    return r + (r * z * p + tail * (1.0 - 0.5 * z));
}

double CosKernel(double r, double tail) {
    const double z = r * r;
    const double p = 0x1.5555555555555p-5 +
        z * (-0x1.6c16c16c16c17p-10 +
        z * (0x1.a01a01a01a01ap-16 +
        z * (-0x1.27e4fb7789f5cp-22 +
        z * (0x1.1eed8eff8d898p-29 +
        z * (-0x1.93974a8c07c9dp-37 +
        z * (0x1.ae7f3e733b81fp-45 +
        z * -0x1.6827863b97d97p-53))))));
    // 1 - z/2 loses the low bits of z/2; they are put back exactly.
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z * z * p - r * tail));
}

// x = k*pi/2 + r + tail with |r| <= pi/4 (a little more where x*2/pi
// rounds). x - k*P1 and k*P2 are exact, so the first subtraction's rounding
// error is recovered exactly and carried with k*P3 in the tail.
double Reduce(double x, std::int64_t& quadrant, double& tail) {
    const double k = std::nearbyint(x * TwoOverPi);
    quadrant = static_cast<std::int64_t>(std::fmod(k, 4.0));
    const double a = x - k * P1, b = k * P2;
    const double r = a - b;
    const double bv = a - r;
    const double err = (a - (r + bv)) + (bv - b);
    const double t = err - k * P3;
    const double rr = r + t;
    tail = (r - rr) + t;
    return rr;
}

// atan(i/16) as a high and a low part, i = 0..16.
constexpr double AtanHi[17] = {
    0.0,                     0x1.ff55bb72cfdeap-5, 0x1.fd5ba9aac2f6ep-4, 0x1.7b97b4bce5b02p-3,
    0x1.f5b75f92c80ddp-3,    0x1.362773707ebccp-2, 0x1.6f61941e4def1p-2, 0x1.a64eec3cc23fdp-2,
    0x1.dac670561bb4fp-2,    0x1.0657e94db30d0p-1, 0x1.1e00babdefeb4p-1, 0x1.345f01cce37bbp-1,
    0x1.4978fa3269ee1p-1,    0x1.5d58987169b18p-1, 0x1.700a7c5784634p-1, 0x1.819d0b7158a4dp-1,
    0x1.921fb54442d18p-1,
};
constexpr double AtanLo[17] = {
    0.0,                     -0x1.c934d86d23f1dp-60, -0x1.cd37686760c17p-59, 0x1.347b0b4f881cap-58,
    0x1.8ab6e3cf7afbdp-57,   -0x1.963a544b672d8p-57, -0x1.c63aae6f6e918p-56, -0x1.24dec1b50b7ffp-56,
    0x1.a2b7f222f65e2p-56,   -0x1.d5b495f6349e6p-56, -0x1.928df287a668fp-58, 0x1.1021137c71102p-55,
    0x1.2419a87f2a458p-56,   0x1.0028e4bc5e7cap-57,  -0x1.8c34d25aadef6p-56, -0x1.bf76229d3b917p-56,
    0x1.1a62633145c07p-55,
};

// atan(t) for 0 <= t <= 1: t = tan(atan(c) + atan(u)) with c the nearest
// sixteenth, so |u| <= 1/32 and six series terms are enough.
double AtanUnit(double t) {
    const int i = static_cast<int>(t * 16.0 + 0.5);
    const double c = i * 0.0625;
    const double u = (t - c) / (1.0 + t * c);
    const double z = u * u;
    const double p = -0x1.5555555555555p-2 +
        z * (0x1.999999999999ap-3 +
        z * (-0x1.2492492492492p-3 +
        z * (0x1.c71c71c71c71cp-4 +
        z * -0x1.745d1745d1746p-4)));
    return AtanHi[i] + (AtanLo[i] + (u + u * z * p));
}

} // namespace

double Sin(double x) {
    if (!std::isfinite(x)) return x - x;
    // Below this sin(x) rounds to x, and the reduction would lose the sign of -0.
    if (std::fabs(x) < 0x1p-27) return x;
    std::int64_t q;
    double tail;
    const double r = Reduce(x, q, tail);
    switch (q & 3) {
    case 0: return SinKernel(r, tail);
    case 1: return CosKernel(r, tail);
    case 2: return -SinKernel(r, tail);
    default: return -CosKernel(r, tail);
    }
}

double Cos(double x) {
    if (!std::isfinite(x)) return x - x;
    std::int64_t q;
    double tail;
    const double r = Reduce(x, q, tail);
    switch (q & 3) {
    case 0: return CosKernel(r, tail);
    case 1: return -SinKernel(r, tail);
    case 2: return -CosKernel(r, tail);
    default: return SinKernel(r, tail);
    }
}

double Atan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double ay = std::fabs(y), ax = std::fabs(x);
    double a;
    if (ay == 0.0) {
        a = std::signbit(x) ? PiHi : 0.0;
    } else if (std::isinf(ax) && std::isinf(ay)) {
        a = std::signbit(x) ? 3.0 * 0x1.921fb54442d18p-1 : 0x1.921fb54442d18p-1;
    } else {
        // The ratio is taken with the smaller value on top, so it never
        // overflows and the series argument stays within [0, 1].
        if (ay <= ax) {
            const double t = AtanUnit(ay / ax);
            a = std::signbit(x) ? PiHi - (t - PiLo) : t;
        } else {
            const double t = AtanUnit(ax / ay);
            a = std::signbit(x) ? HalfPiHi + (t + HalfPiLo) : HalfPiHi - (t - HalfPiLo);
        }
    }
    return std::signbit(y) ? -a : a;
}

double Acos(double x) {
    if (!(std::fabs(x) <= 1.0)) return std::numeric_limits<double>::quiet_NaN();
    return Atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

} // namespace vyr
