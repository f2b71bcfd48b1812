// Whole-view pixel operations on runs of Pixel565 given by a start pointer and
// an even byte count (460,800 for the 640 x 360 view). Where the processor has
// the vector unit (MmxPresent), CrossFade uses its biased four-pixel form;
// otherwise the plain per-pixel form. The four-pixel operations (the MMX
// CrossFade, AddSaturate, FadeAdd, WarpImage) leave a remainder of one to
// three pixels unchanged.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

// level <= 0: dst = first; level >= 255: dst = second; else a per-channel mix.
// dst may be first or second.
void CrossFade(Pixel565* dst, const Pixel565* first, const Pixel565* second, std::int32_t level,
               std::uint32_t byteCount);
// dst = a + b per channel, saturated. dst may be a or b.
void AddSaturate(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t byteCount);
// level <= 0: dst = base; level >= 255: AddSaturate(dst, base, src);
// else dst = base + src * level / 256 per channel, saturated.
void FadeAdd(Pixel565* dst, const Pixel565* base, const Pixel565* src, std::int32_t level,
             std::uint32_t byteCount);

// Pixels whose mask byte <= level become colour (level > 255: every pixel).
void MaskFill(Pixel565* dst, const std::uint8_t* mask, std::uint32_t colour, std::int32_t level,
              std::uint32_t byteCount);
// Pixels whose mask byte <= level become the src pixel.
void MaskCopy(Pixel565* dst, const Pixel565* src, const std::uint8_t* mask, std::int32_t level,
              std::uint32_t byteCount);
// Non-zero src pixels are added (AddTable) where the mask byte <= level;
// level >= 255: AddSaturate over the whole run.
void MaskBlend(Pixel565* dst, const Pixel565* src, const std::uint8_t* mask, std::int32_t level,
               std::uint32_t byteCount);

// dst[i] = BurnBlend(src[i], dst[i]) for n pixels (every one, to the last).
void BurnPixels(Pixel565* dst, const Pixel565* src, std::uint32_t n);
// dst = src upside down; rows width pixels apart in both.
void FlipCopy(const Pixel565* src, Pixel565* dst, std::int32_t width, std::int32_t height);
// dst = src mirrored left to right; width must be even.
void MirrorCopy(const Pixel565* src, Pixel565* dst, std::int32_t width, std::int32_t height);

// dst = src resampled bilinearly through a warp table (groups of four 10.6
// source x values then four source y values). src must be readable one row
// below the view and one pixel past each row's end.
void WarpImage(Pixel565* dst, const Pixel565* src, const std::uint16_t* table,
               std::uint32_t byteCount);

} // namespace vyr
