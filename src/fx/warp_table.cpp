/*
 * Maps each view pixel to a rotated and scaled 10.6 fixed-point source position, computing up to
 * count entries from *progress per call so a build can be spread over several calls. Coordinates
 * are normalised about the centre, turned by an angle that ripples with radius, scaled outward
 * (bulge) or inward, and clamped to the view.
 */
#include "fx/warp_table.h"

#include <cmath>

#include "core/fmath.h"

namespace vyr {

std::int32_t WarpBuildPos = 0;

void BuildWarpTable(std::uint16_t* table, std::int32_t width, std::int32_t height,
                    std::int32_t* progress, std::int32_t count, float strength, float blend,
                    bool bulge) {
    const std::int64_t total = static_cast<std::int64_t>(width) * height;
    const std::int32_t start = *progress;
    // A negative position (or count) would address entries before the table.
    if (start < 0) return;
    // Trims count so the slice stops at the last pixel.
    if (start + static_cast<std::int64_t>(count) > total)
        count = static_cast<std::int32_t>(total - start);
    const std::int32_t halfW = width / 2, halfH = height / 2;
    const float limitX = 64.0f * static_cast<float>(width);
    const float limitY = 64.0f * static_cast<float>(height);
    for (std::int32_t i = start; i < start + count; ++i) {
        const std::int32_t x = i % width, y = i / width;
        // Every intermediate is rounded to float32 on purpose: the table is
        // defined by single-precision arithmetic.
        const float nx = static_cast<float>(x) / static_cast<float>(halfW) - 1.0f;
        const float ny = static_cast<float>(y) / static_cast<float>(halfH) - 1.0f;
        const float r = std::sqrt(nx * nx + ny * ny);
        const float a = strength * 3.14f / 11.0f * blend * SinF(15.0f * r);
        const float absA = std::fabs(a);
        float s = bulge ? (1.1f - r) * absA + 1.1f : 0.94f - (0.1f * r + absA);
        // With blend 0, a is 0 and s is 1, so every pixel maps to itself.
        s = (s - 1.0f) * blend + 1.0f;
        const float sc = s * CosF(a), ss = s * SinF(a);
        const float u = nx * sc - ny * ss;
        const float v = ny * sc + nx * ss;
        float fy = std::nearbyint((v + 1.0f) * 64.0f * static_cast<float>(halfH));
        float fx = std::nearbyint((u + 1.0f) * 64.0f * static_cast<float>(halfW));
        if (fy < 0.0f) fy = 0.0f;
        // Out-of-range values become the last row or column; for example, height 360 gives 64 *
        // 359 = 22976.
        if (fy >= limitY) fy = 64.0f * static_cast<float>(height - 1);
        if (fx < 0.0f) fx = 0.0f;
        if (fx >= limitX) fx = 64.0f * static_cast<float>(width - 1);
        // Pixel 6 gives k = 2 and group 4, so its x goes to entry 10 and its y to entry 14.
        const std::int32_t k = i % 4, group = i - k;
        table[group * 2 + k] = static_cast<std::uint16_t>(fx);
        table[group * 2 + 4 + k] = static_cast<std::uint16_t>(fy);
    }
    if (count > 0) *progress = start + count;  // a negative count never winds it back
    // Wrapping to 0 marks the build as complete for the next caller.
    if (*progress >= total) *progress = 0;
}

} // namespace vyr
