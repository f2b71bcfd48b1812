/*
 * Writes single pixels and glow shapes into a Pixel565 frame, each write going through Inside,
 * which drops pixels off the frame and rows the current drawing thread does not own. The circle
 * averages its points by the midpoint rule over one octant mirrored eight ways; the line adds
 * green in fixed point with 2048 units per pixel, splitting each step between two neighbouring
 * pixels. The face functions draw triangle corners or edges with these.
 */
#include "fx/pixels.h"

#include <utility>

#include "core/workers.h"
#include "fx/blend.h"
#include "host/frame.h"

namespace vyr {

namespace {

// Unsigned comparisons reject negative coordinates with the same test. A
// drawing thread touches only its own rows.
inline bool Inside(std::int64_t x, std::int64_t y) {
    return static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(FrameWidth) &&
           static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(FrameHeight) &&
           OwnsRow(static_cast<std::int32_t>(y));
}

inline void Add64(Pixel565* target, std::int64_t x, std::int64_t y, std::uint32_t colour) {
    if (!Inside(x, y)) return;
    Pixel565& q = target[y * FrameWidth + x];
    q = AddBlend(colour, q);
}

inline std::int64_t Abs64(std::int64_t v) { return v < 0 ? -v : v; }

} // namespace

// Only the low 16 bits of colour are stored.
void PutPixel(Pixel565* target, std::int32_t x, std::int32_t y, std::uint32_t colour) {
    if (!Inside(x, y)) return;
    target[y * FrameWidth + x] = static_cast<Pixel565>(colour);
}

void BlendPixel(Pixel565* target, std::int32_t x, std::int32_t y, std::uint32_t colour) {
    if (!Inside(x, y)) return;
    Pixel565& q = target[y * FrameWidth + x];
    q = HalfBlend(colour, q);
}

void AddPixel(Pixel565* target, std::int32_t x, std::int32_t y, std::uint32_t colour) {
    Add64(target, x, y, colour);
}

void DrawGlowCircle(Pixel565* target, std::int32_t cx, std::int32_t cy, std::int32_t radius,
                    std::uint32_t colour) {
    if (radius < 0) return;
    // d is the midpoint decision value: radius 2 starts at -1, the first step keeps y = 2 and
    // makes d 5, the second lowers y to 1 (d = 11), and x = 2 ends the loop, giving points (0,2)
    // and (1,2) and their mirrors.
    std::int64_t x = 0, y = radius, d = 3 - 2 * static_cast<std::int64_t>(radius);
    auto blend = [&](std::int64_t px, std::int64_t py) {
        if (!Inside(px, py)) return;
        Pixel565& q = target[py * FrameWidth + px];
        q = HalfBlend(colour, q);
    };
    while (x <= y) {
        blend(cx + x, cy - y);
        blend(cx - x, cy - y);
        blend(cx + x, cy + y);
        blend(cx - x, cy + y);
        blend(cx - y, cy + x);
        blend(cx + y, cy + x);
        blend(cx - y, cy - x);
        blend(cx + y, cy - x);
        if (d < 0) {
            d += 4 * x + 6;
        } else {
            --y;
            d += 4 * (x - y) + 6;
        }
        ++x;
    }
}

// The slope is formed in 64 bits so that lines longer than 512 pixels in
// their shorter extent keep the same slope instead of overflowing.
void DrawGlowLine(Pixel565* target, std::int32_t x1i, std::int32_t y1i, std::int32_t x2i,
                  std::int32_t y2i) {
    std::int64_t x1 = x1i, y1 = y1i, x2 = x2i, y2 = y2i;
    // Both extents carry 11 fractional bits; the slope is the minor-axis step per major-axis pixel
    // in 1/2048ths, so (0,0) to (4,1) gives 512, a quarter row per column.
    std::int64_t dx = (x2 - x1) * 2048, dy = (y2 - y1) * 2048;
    // Equal extents take the steep branch, which steps by rows.
    if (Abs64(dy) < Abs64(dx)) {
        // Swapping the ends negates both extents, so the slope keeps its sign and the loop runs
        // with x increasing.
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            dx = -dx;
            dy = -dy;
        }
        if (x2 >= FrameWidth) {
            if (x1 >= FrameWidth) return;
            x2 = FrameWidth - 1;
        }
        const std::int64_t slope = (dy * 2048) / dx;
        std::int64_t Y = y1 * 2048;
        if (x1 < 0) {
            if (x2 < 0) return;
            // x1 is negative here, so Y moves on by -x1 steps, to where the line crosses column 0.
            Y -= slope * x1;
            x1 = 0;
        }
        for (std::int64_t x = x1; x < x2; ++x) {
            const std::int64_t f = Y & 2047, row = Y / 2048;
            // Full green (63) is split by the fraction: f = 512 gives 47 on this row and 15 on the
            // next; the shift by 5 places it in the green bits.
            Add64(target, x, row, static_cast<std::uint32_t>(((2048 - f) * 63) / 2048) << 5);
            Add64(target, x, row + 1, static_cast<std::uint32_t>((f * 63) / 2048) << 5);
            Y += slope;
        }
    } else {
        // Since |dy| >= |dx|, both extents are zero here: one full-green dot is drawn and the
        // division below never sees dy = 0.
        if (y1 == y2) {
            Add64(target, x1, y1, 0x07E0);
            return;
        }
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
            dx = -dx;
            dy = -dy;
        }
        if (y2 >= FrameHeight) {
            if (y1 >= FrameHeight) return;
            y2 = FrameHeight - 1;
        }
        const std::int64_t slope = (dx * 2048) / dy;
        std::int64_t X = x1 * 2048;
        if (y1 < 0) {
            if (y2 < 0) return;
            X -= slope * y1;
            y1 = 0;
        }
        for (std::int64_t y = y1; y < y2; ++y) {
            const std::int64_t f = X & 2047, column = X / 2048;
            Add64(target, column, y, static_cast<std::uint32_t>(((2048 - f) * 63) / 2048) << 5);
            Add64(target, column + 1, y, static_cast<std::uint32_t>((f * 63) / 2048) << 5);
            X += slope;
        }
    }
}

void DrawFaceDots(Pixel565* target, const Texture& tex, std::int32_t xa, std::int32_t ya,
                  std::int32_t xb, std::int32_t yb, std::int32_t xc, std::int32_t yc,
                  std::int32_t level) {
    const Pixel565 colour = tex.Ramp[level];
    PutPixel(target, xa, ya, colour);
    PutPixel(target, xb, yb, colour);
    PutPixel(target, xc, yc, colour);
}

void DrawFaceWire(Pixel565* target, std::int32_t xa, std::int32_t ya, std::int32_t xb,
                  std::int32_t yb, std::int32_t xc, std::int32_t yc, std::int32_t edgeAB,
                  std::int32_t edgeBC, std::int32_t edgeCA) {
    // A zero flag skips that edge.
    if (edgeAB) DrawGlowLine(target, xa, ya, xb, yb);
    if (edgeBC) DrawGlowLine(target, xb, yb, xc, yc);
    if (edgeCA) DrawGlowLine(target, xc, yc, xa, ya);
}

} // namespace vyr
