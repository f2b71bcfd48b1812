/*
 * Fills triangles into a 16-bit 565 frame in four styles: solid colour, half-transparent glass,
 * Gouraud shade through a colour ramp, and that shade added onto what is already drawn. Each style
 * passes its vertices to a Raster core with a per-span callback. The callback writes the pixels
 * from xLeft up to, but not including, xRight on row y, and rows lie FrameWidth pixels apart in
 * target.
 */
#include "render/fill_basic.h"

#include <cstring>

#include "fx/blend.h"
#include "host/frame.h"
#include "render/raster_core.h"

namespace vyr {

namespace {

using FlatCore = Raster<>;
using ShadeCore = Raster<AttrKind::Fixed>;

// Two pixels per 32-bit store after a leading single pixel on odd spans.
inline void FillRun(Pixel565* p, std::int32_t n, Pixel565 colour) {
    // With an odd count, one pixel is written alone so the rest pair up; for example, 5 pixels
    // become one single store and then two 32-bit stores.
    if (n & 1) {
        *p++ = colour;
        --n;
    }
    // Multiplying by 0x00010001 copies the colour into both halves of the word, so each store
    // writes two pixels. The count is even here, so the loop ends exactly at zero.
    const std::uint32_t pair = colour * 0x00010001u;
    for (; n > 0; n -= 2, p += 2) std::memcpy(p, &pair, 4);
}

} // namespace

void FillFlat(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::int32_t level) {
    const Pixel565 colour = tex.Ramp[level];
    const std::int32_t width = FrameWidth;
    FlatCore::Triangle({x0, y0, {}}, {x1, y1, {}}, {x2, y2, {}}, [&](const FlatCore::Span& sp) {
        FillRun(target + sp.y * width + sp.xLeft, sp.xRight - sp.xLeft, colour);
    });
}

void FillGlass(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
               std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
               std::int32_t level) {
    // Halving each channel and masking with 0x7BEF clears the bit shifted down from the next
    // channel. The sum of two halves then stays inside every field (red 31 gives 15 + 15 = 30), so
    // each pixel becomes roughly the average of the ramp colour and the pixel beneath.
    const std::uint32_t colour = (tex.Ramp[level] >> 1) & 0x7BEFu;
    const std::int32_t width = FrameWidth;
    FlatCore::Triangle({x0, y0, {}}, {x1, y1, {}}, {x2, y2, {}}, [&](const FlatCore::Span& sp) {
        Pixel565* p = target + sp.y * width + sp.xLeft;
        for (std::int32_t n = sp.xRight - sp.xLeft; n > 0; --n, ++p)
            *p = static_cast<Pixel565>(colour + ((*p >> 1) & 0x7BEFu));
    });
}

void FillGouraud(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                 std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                 std::int32_t s0, std::int32_t s1, std::int32_t s2) {
    const Pixel565* ramp = tex.Ramp;
    const std::int32_t width = FrameWidth;
    ShadeCore::Triangle({x0, y0, {s0}}, {x1, y1, {s1}}, {x2, y2, {s2}},
                        [&](const ShadeCore::Span& sp) {
                            Pixel565* p = target + sp.y * width + sp.xLeft;
                            // The shade keeps 8 fraction bits. With s = 0x380 and ds = 0x80,
                            // successive pixels take ramp entries 3, 4 and 4.
                            std::int32_t s = sp.value[0];
                            const std::int32_t ds = sp.step[0];
                            for (std::int32_t n = sp.xRight - sp.xLeft; n > 0; --n) {
                                *p++ = ramp[s >> 8];
                                s += ds;
                            }
                        });
}

void FillAddGouraud(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    std::int32_t s0, std::int32_t s1, std::int32_t s2) {
    const Pixel565* ramp = tex.Ramp;
    const std::int32_t width = FrameWidth;
    ShadeCore::Triangle({x0, y0, {s0}}, {x1, y1, {s1}}, {x2, y2, {s2}},
                        [&](const ShadeCore::Span& sp) {
                            Pixel565* p = target + sp.y * width + sp.xLeft;
                            std::int32_t s = sp.value[0];
                            const std::int32_t ds = sp.step[0];
                            for (std::int32_t n = sp.xRight - sp.xLeft; n > 0; --n, ++p) {
                                *p = AddBlend(ramp[s >> 8], *p);
                                s += ds;
                            }
                        });
}

} // namespace vyr
