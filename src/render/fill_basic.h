// The triangle fillers that use no texture image: flat, flat half-blend,
// Gouraud and additive Gouraud. Colours come from the texture's Ramp,
// indexed by light level 0..255. Vertices in the caller's order; every filler
// clips against FrameWidth x FrameHeight and allocates nothing.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

void FillFlat(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::int32_t level);

// HalfBlend of Ramp[level] with what is already there.
void FillGlass(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
               std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
               std::int32_t level);

// s0..s2: light levels 0..255 at the three vertices.
void FillGouraud(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                 std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                 std::int32_t s0, std::int32_t s1, std::int32_t s2);

// AddBlend of the Gouraud colour with what is already there.
void FillAddGouraud(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    std::int32_t s0, std::int32_t s1, std::int32_t s2);

} // namespace vyr
