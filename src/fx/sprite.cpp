/*
 * Draws a Picture centred on a point into the frame. DrawSprite checks the type and fade level,
 * sends scaled types to DrawScaled, and clips the rest with ClipUnscaled into a Clip that
 * DrawUnscaled walks row by row through ForEachRow with one per-row rule for the blend type.
 * DrawScaled samples the picture by nearest neighbour in 8.8 fixed point, 256 steps per picture
 * pixel. A zero picture pixel is transparent in every keyed type.
 */
#include "fx/sprite.h"

#include <cstring>

#include "fx/blend.h"
#include "fx/transitions.h"
#include "host/frame.h"

namespace vyr {

namespace {

// Visible part of an unscaled sprite.
struct Clip {
    const Pixel565* src;  // first visible picture pixel
    Pixel565* dst;        // its target pixel
    std::int32_t width, height;
    // The full picture width, used to step between picture rows, while width counts only visible
    // pixels.
    std::int32_t srcPitch;
};

bool ClipUnscaled(Pixel565* target, std::int32_t x, std::int32_t y, const Picture& pic, Clip& c) {
    const std::int64_t W = FrameWidth, H = FrameHeight;
    const std::int64_t w = pic.Width;
    std::int64_t h = pic.Height;
    // Centring rounds toward the left and top: a 10-pixel-wide picture at x = 3 starts at -2, so 2
    // columns are skipped and 8 stay visible.
    std::int64_t left = x - w / 2, top = y - h / 2;
    if (left + w < 0 || left >= W || top + h < 0 || top >= H) return false;
    std::int64_t skipRows = 0, skipCols = 0, vw = w;
    if (top < 0) {
        skipRows = -top;
        h += top;
        top = 0;
    }
    if (top + h >= H) h = H - top;
    if (left < 0) {
        skipCols = -left;
        vw = w + left;
        left = 0;
    }
    if (left + vw >= W) vw = W - left;
    // A picture ending exactly at the left or top edge passes the first test but leaves no visible
    // width or height here.
    if (vw <= 0 || h <= 0) return false;
    c.src = pic.Pixels + skipRows * w + skipCols;
    c.dst = target + top * W + left;
    c.width = static_cast<std::int32_t>(vw);
    c.height = static_cast<std::int32_t>(h);
    c.srcPitch = pic.Width;
    return true;
}

template <class Rule>
void ForEachRow(const Clip& c, Rule rule) {
    const Pixel565* s = c.src;
    Pixel565* d = c.dst;
    for (std::int32_t r = 0; r < c.height; ++r, s += c.srcPitch, d += FrameWidth) rule(d, s, c.width);
}

void DrawUnscaled(const Clip& c, std::int32_t type, std::int32_t level) {
    switch (type) {
    case BlitOpaque:
        ForEachRow(c, [](Pixel565* d, const Pixel565* s, std::int32_t n) { std::memcpy(d, s, 2 * n); });
        break;
    case BlitKeyed:
        ForEachRow(c, [](Pixel565* d, const Pixel565* s, std::int32_t n) {
            for (std::int32_t i = 0; i < n; ++i)
                if (s[i]) d[i] = s[i];
        });
        break;
    case BlitHalf:
        ForEachRow(c, [](Pixel565* d, const Pixel565* s, std::int32_t n) {
            for (std::int32_t i = 0; i < n; ++i) d[i] = HalfBlend(s[i], d[i]);
        });
        break;
    case BlitHalfKeyed:
        ForEachRow(c, [](Pixel565* d, const Pixel565* s, std::int32_t n) {
            for (std::int32_t i = 0; i < n; ++i)
                if (s[i]) d[i] = HalfBlend(s[i], d[i]);
        });
        break;
    case BlitAddKeyed:
        ForEachRow(c, [](Pixel565* d, const Pixel565* s, std::int32_t n) {
            for (std::int32_t i = 0; i < n; ++i)
                if (s[i]) d[i] = AddBlend(s[i], d[i]);
        });
        break;
    case BlitFade:
        ForEachRow(c, [level](Pixel565* d, const Pixel565* s, std::int32_t n) {
            // The row is both output and first input; the last argument is twice the pixel count,
            // the same byte count the memcpy above uses.
            CrossFade(d, d, s, level, 2u * static_cast<std::uint32_t>(n));
        });
        break;
    case BlitFadeAdd:
        ForEachRow(c, [level](Pixel565* d, const Pixel565* s, std::int32_t n) {
            FadeAdd(d, d, s, level, 2u * static_cast<std::uint32_t>(n));
        });
        break;
    case BlitBurn:
        // The letterbox bars of every 3D scene: vector lanes where there are.
        ForEachRow(c, [](Pixel565* d, const Pixel565* s, std::int32_t n) {
            // BurnPixels takes the pixel count itself.
            BurnPixels(d, s, static_cast<std::uint32_t>(n));
        });
        break;
    default:
        break;
    }
}

void DrawScaled(Pixel565* target, std::int32_t x, std::int32_t y, std::int32_t scaleX,
                std::int32_t scaleY, const Picture& pic, std::int32_t type) {
    const std::int64_t W = FrameWidth, H = FrameHeight;
    const std::int64_t w = pic.Width, h = pic.Height;
    // A 64-pixel-wide picture at scaleX 150 covers 96 columns starting at x - 48, and stepX below
    // is 64 * 256 / 96 = 170, about two thirds of a picture pixel per column.
    const std::int64_t dw = (w * scaleX) / 100, dh = (h * scaleY) / 100;
    std::int64_t left = x - (w * scaleX) / 200, top = y - (h * scaleY) / 200;
    std::int64_t right = left + dw, bottom = top + dh;
    // left >= right also catches a scale that rounds the size to 0, so the divisions below never
    // divide by zero.
    if (right < 0 || left >= W || bottom < 0 || top >= H || left >= right || top >= bottom) return;
    const std::int64_t stepX = (w * 256) / dw, stepY = (h * 256) / dh;
    std::int64_t sx0 = 0, sy = 0;
    if (left < 0) {
        // Each off-frame column or row advances the source position by one step.
        sx0 = -left * stepX;
        left = 0;
    }
    if (top < 0) {
        sy = -top * stepY;
        top = 0;
    }
    if (right >= W) right = W - 1;
    if (bottom >= H) bottom = H - 1;
    if (left >= right || top >= bottom) return;
    // The keyed add and half types draw nothing when fewer than two rows remain.
    if ((type == BlitScaledAddKeyed || type == BlitScaledHalfKeyed) && bottom - top < 2) return;

    const std::int64_t cols = right - left;
    const bool sparseCols = scaleX > 100;
    for (std::int64_t row = top; row < bottom; ++row, sy += stepY) {
        // Dots draw a row only where the next target row moves to a new picture row: at 200%
        // (stepY 128) sy = 0 is skipped and sy = 128 draws picture row 0.
        if (type == BlitScaledDots && ((sy + stepY) >> 8) <= sy / 256) continue;
        const Pixel565* s = pic.Pixels + (sy / 256) * w;
        Pixel565* d = target + row * W + left;
        std::int64_t u = sx0;
        for (std::int64_t n = 0; n < cols; ++n, u += stepX) {
            // The bits of u above the low 8 pick the picture column; the low 8 are the fraction.
            const Pixel565 p = s[u >> 8];
            switch (type) {
            case BlitScaled:
                d[n] = p;
                break;
            case BlitScaledKeyed:
                if (p) d[n] = p;
                break;
            case BlitScaledDots:
                // Enlarged: one dot per picture pixel, where the column moves on.
                if (p && (!sparseCols || ((u + stepX) >> 8) > (u >> 8))) d[n] = p;
                break;
            case BlitScaledAddKeyed:
                if (p) d[n] = AddBlend(p, d[n]);
                break;
            case BlitScaledHalfKeyed:
                if (p) d[n] = HalfBlend(p, d[n]);
                break;
            default:
                break;
            }
        }
    }
}

} // namespace

void DrawSprite(Pixel565* target, std::int32_t x, std::int32_t y, std::int32_t p1,
                std::int32_t p2, const Picture& picture, std::int32_t blendType) {
    switch (blendType) {
    case BlitScaled:
    case BlitScaledKeyed:
    case BlitScaledDots:
    case BlitScaledAddKeyed:
    case BlitScaledHalfKeyed:
        DrawScaled(target, x, y, p1, p2, picture, blendType);
        return;
    case BlitFade:
        // A negative level draws nothing; 255 or more is drawn as the plain opaque or added type.
        if (p1 < 0) return;
        if (p1 >= 255) blendType = BlitOpaque;
        break;
    case BlitFadeAdd:
        if (p1 < 0) return;
        if (p1 >= 255) blendType = BlitAddKeyed;
        break;
    default:
        // Only types 1 to 5 and 11 arrive here in range; anything outside 1..13 is dropped.
        if (blendType < BlitOpaque || blendType > BlitScaledHalfKeyed) return;
        break;
    }
    Clip c;
    // p1 goes on as the level; only the fade rules read it.
    if (ClipUnscaled(target, x, y, picture, c)) DrawUnscaled(c, blendType, p1);
}

} // namespace vyr
