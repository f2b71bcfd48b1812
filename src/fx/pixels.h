// Single pixels (opaque, averaged, added) and the shapes built from them.
// Every pixel is clipped against FrameWidth x FrameHeight on its own, so
// shapes may lie partly or wholly outside the view. Colours are Pixel565
// values; only their low 16 bits count.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

void PutPixel(Pixel565* target, std::int32_t x, std::int32_t y, std::uint32_t colour);
// HalfBlend(colour, pixel)
void BlendPixel(Pixel565* target, std::int32_t x, std::int32_t y, std::uint32_t colour);
// AddBlend(colour, pixel)
void AddPixel(Pixel565* target, std::int32_t x, std::int32_t y, std::uint32_t colour);

// Midpoint circle outline of BlendPixel points; radius < 0 draws nothing.
void DrawGlowCircle(Pixel565* target, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                    std::uint32_t colour);
// Anti-aliased additive green line; the end point itself is not drawn.
void DrawGlowLine(Pixel565* target, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                  std::int32_t y2);

// Render mode 1: the three corners in Ramp[level].
void DrawFaceDots(Pixel565* target, const Texture& tex, std::int32_t xa, std::int32_t ya,
                  std::int32_t xb, std::int32_t yb, std::int32_t xc, std::int32_t yc,
                  std::int32_t level);
// Render mode 2: glow lines a->b, b->c, c->a, each only when its flag is set.
void DrawFaceWire(Pixel565* target, std::int32_t xa, std::int32_t ya, std::int32_t xb,
                  std::int32_t yb, std::int32_t xc, std::int32_t yc, std::int32_t edgeAB,
                  std::int32_t edgeBC, std::int32_t edgeCA);

} // namespace vyr
