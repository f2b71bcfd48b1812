// Sine, cosine, arc tangent and arc cosine computed with nothing but IEEE
// additions, multiplications, divisions and square roots, so that every build
// (any C library, x86-64, arm64, wasm) gets the same bits from the same
// input. The C library's versions differ in the last bit from one library to
// the next, and the scenes turn those bits into vertex positions and table
// entries, so one frame could differ between platforms.
//
// The double sine and cosine are accurate to one unit in the last place, the
// arc functions to two (for |x| below 2^19 for the former); the
// float ones are the double result rounded once, which is the correctly
// rounded float except where the exact value lies within about 2^-50 of a
// halfway point. Sin and Cos reduce their argument with a three-part pi/2,
// so beyond 2^19 they lose accuracy, never determinism.
// Requires round-to-nearest and no contraction of a*b+c into one rounding
// (the build turns contraction off).
#pragma once

namespace vyr {

double Sin(double x);
double Cos(double x);
double Atan2(double y, double x);
// NaN outside [-1, 1].
double Acos(double x);

inline float SinF(float x) { return static_cast<float>(Sin(x)); }
inline float CosF(float x) { return static_cast<float>(Cos(x)); }
inline float Atan2F(float y, float x) { return static_cast<float>(Atan2(y, x)); }
inline float AcosF(float x) { return static_cast<float>(Acos(x)); }

} // namespace vyr
