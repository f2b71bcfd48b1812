// 32-bit integer arithmetic that wraps like the machine words it describes
// instead of being undefined on overflow. Internal to the renderer.
#pragma once

#include <cstdint>
#include <limits>

namespace vyr::detail {

inline std::int32_t WMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
inline std::int32_t WAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
// Truncating division; the one quotient that does not fit (INT_MIN / -1)
// wraps to INT_MIN as the two's complement result would, rather than trapping.
inline std::int32_t WDiv(std::int32_t a, std::int32_t b) {
    if (b == -1) return WSub(0, a);
    return a / b;
}

} // namespace vyr::detail
