// Helpers shared by the files of the world module (not part of its offer).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/types.h"

namespace vyr::world_detail {

// Float to int32 for values that come from outside data or simulations: a
// value beyond the int32 range saturates and NaN gives 0, where a plain
// conversion would be undefined.
inline std::int32_t SaturateToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<std::int32_t>(v);
}

// Round to nearest, halves to even (the default rounding mode).
inline std::int32_t RoundEven(double v) { return SaturateToInt(std::nearbyint(v)); }

// Two's-complement wrap-around arithmetic of the 32-bit integer formulas.
inline std::int32_t WAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t WMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

} // namespace vyr::world_detail
