/*
 * Builds, once, the two 65,536-entry tables that AddBlend and BurnBlend index with a halved pixel
 * sum; a second call returns at once.
 */
#include "fx/blend.h"

#include <algorithm>

namespace vyr {

Pixel565* AddTable = nullptr;
Pixel565* BurnTable = nullptr;

void InitBlendTables() {
    if (AddTable) return;
    AddTable = new Pixel565[65536];
    BurnTable = new Pixel565[65536];
    for (std::int32_t i = 0; i < 65536; ++i) {
        const std::int32_t r = i >> 11, g = (i >> 5) & 63, b = i & 31;
        // A red of 20 doubles to 40: here it saturates to 31, and in BurnTable it becomes 40 - 30
        // = 10.
        AddTable[i] = static_cast<Pixel565>(std::min(2 * r, 31) * 2048 + std::min(2 * g, 63) * 32 +
                                            std::min(2 * b, 31));
        BurnTable[i] = static_cast<Pixel565>(std::max(2 * r - 30, 0) * 2048 +
                                             std::max(2 * g - 62, 0) * 32 + std::max(2 * b - 30, 0));
    }
}

} // namespace vyr
