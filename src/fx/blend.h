// Two-pixel blends at one bit less precision. The tables are built once at
// start-up (InitBlendTables) and only read afterwards.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

extern Pixel565* AddTable;   // 65,536 entries
extern Pixel565* BurnTable;  // 65,536 entries

void InitBlendTables();

inline std::uint32_t HalvedSum(std::uint32_t p, std::uint32_t q) {
    return ((p & 0xF7DEu) + (q & 0xF7DEu)) >> 1;
}
inline Pixel565 HalfBlend(std::uint32_t p, std::uint32_t q) {
    return static_cast<Pixel565>(HalvedSum(p, q));
}
inline Pixel565 AddBlend(std::uint32_t p, std::uint32_t q) {
    return AddTable[HalvedSum(p, q)];
}
inline Pixel565 BurnBlend(std::uint32_t p, std::uint32_t q) {
    return BurnTable[HalvedSum(p, q)];
}

} // namespace vyr
