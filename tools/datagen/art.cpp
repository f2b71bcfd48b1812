/*
 * Provides the colour, noise, text and blur helpers the data generator uses to paint float
 * canvases and fields before converting them to 16-bit pixels, bytes or a palette. The noise
 * functions are deterministic: the same coordinates and seed give the same value, built from
 * Hash32 lattice values blended with a quintic fade, with tiling variants that wrap the lattice
 * indices. Text goes through a FreeType face opened per call; Measure first finds the ink box and,
 * when given a Field, sizes it and renders each glyph into it. BoxBlur, Stamp and the converters
 * work directly on Field and Canvas storage, indexed row by row as y * w + x.
 */
#include "datagen/art.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#ifndef VYR_FONT_DIR
#define VYR_FONT_DIR "/usr/share/fonts/truetype/dejavu"
#endif

namespace vyr::datagen {

// Wraps h into [0, 1) and picks one of six hue sectors; the % 6 keeps an h that rounds to exactly
// 1.0 in sector 0. For h 1.25, s 1, v 1: h becomes 0.25, k 1.5, i 1, f 0.5, q 0.5, p 0, giving
// (0.5, 1, 0).
Rgb Hsv(float h, float s, float v) {
    h = h - std::floor(h);
    const float k = h * 6.0f;
    const int i = static_cast<int>(k) % 6;
    const float f = k - std::floor(k);
    const float p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

Rgb Hex(std::uint32_t rgb) {
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f};
}

// Scales t to the stop index range and blends the two stops around it; the min keeps t = 1 on the
// last segment with weight 1. With three stops and t 0.75: t becomes 1.5, i 1, giving the midpoint
// of stops 1 and 2; t 1 gives i 1 with weight 1, the last stop.
Rgb Gradient(const std::vector<Rgb>& stops, float t) {
    if (stops.size() == 1) return stops[0];
    t = Clamp01(t) * static_cast<float>(stops.size() - 1);
    const std::size_t i = std::min(static_cast<std::size_t>(t), stops.size() - 2);
    return Mix(stops[i], stops[i + 1], t - static_cast<float>(i));
}

// Clamps the point into the grid and blends the four surrounding values; x1 and y1 are capped so
// the last column or row blends with itself instead of reading past the edge. For x 2.25, y 0: x0
// 2, x1 3, fx 0.25, a quarter of the way from at(2, 0) to at(3, 0).
float Field::Sample(float x, float y) const {
    x = std::clamp(x, 0.0f, static_cast<float>(w - 1));
    y = std::clamp(y, 0.0f, static_cast<float>(h - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const float fx = x - x0, fy = y - y0;
    const float a = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
    const float b = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
    return a + (b - a) * fy;
}

float Clamp01(float x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

float SmoothStep(float a, float b, float x) {
    const float t = Clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

// Mixes all 32 bits with xor-shifts and odd multiplies; both steps are invertible mod 2^32, so
// distinct inputs give distinct outputs.
std::uint32_t Hash32(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

namespace {

// Combines x with a hash of y and seed, then scales the low 24 bits into 0..1 inclusive; 24 bits
// fit a float's mantissa exactly.
float Lattice(int x, int y, std::uint32_t seed) {
    const std::uint32_t h = Hash32(static_cast<std::uint32_t>(x) * 0x9E3779B1u ^ Hash32(static_cast<std::uint32_t>(y) + seed * 0x85EBCA77u));
    return static_cast<float>(h & 0xFFFFFF) / static_cast<float>(0xFFFFFF);
}

// Quintic 6t^5 - 15t^4 + 10t^3: 0 at 0 and 1 at 1, with zero first and second derivatives at both
// ends so cell borders show no creases.
float Fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Non-negative modulo even for negative a: Wrap(-1, 4) is 3 where -1 % 4 is -1.
int Wrap(int a, int n) { return ((a % n) + n) % n; }

} // namespace

float Noise(float x, float y, std::uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float u = Fade(x - fx), v = Fade(y - fy);
    const float a = Lattice(ix, iy, seed), b = Lattice(ix + 1, iy, seed);
    const float c = Lattice(ix, iy + 1, seed), d = Lattice(ix + 1, iy + 1, seed);
    // Expanded bilinear blend of the four corners with faded weights, the same as mixing a-b and
    // c-d by u and then the two results by v; as a weighted average of values in 0..1 it stays in
    // 0..1.
    return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

// Sums octaves whose amplitude halves and frequency grows by 2.03, each with its own seed offset,
// then divides by the total amplitude so the result stays in 0..1; three octaves give norm 0.5 +
// 0.25 + 0.125 = 0.875.
float Fbm(float x, float y, int octaves, std::uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += Noise(x, y, seed + static_cast<std::uint32_t>(o) * 101u) * amp;
        norm += amp;
        x *= 2.03f;
        y *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

// Same blend as Noise, but the lattice indices are wrapped by period, so cell period - 1 blends
// toward cell 0 and the pattern repeats every period units.
float TileNoise(float x, float y, int period, std::uint32_t seed) {
    const float fx = std::floor(x), fy = std::floor(y);
    const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
    const float u = Fade(x - fx), v = Fade(y - fy);
    const float a = Lattice(Wrap(ix, period), Wrap(iy, period), seed);
    const float b = Lattice(Wrap(ix + 1, period), Wrap(iy, period), seed);
    const float c = Lattice(Wrap(ix, period), Wrap(iy + 1, period), seed);
    const float d = Lattice(Wrap(ix + 1, period), Wrap(iy + 1, period), seed);
    return a + (b - a) * u + (c - a) * v + (a - b - c + d) * u * v;
}

float TileFbm(float x, float y, int period, int octaves, std::uint32_t seed) {
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += TileNoise(x, y, period, seed + static_cast<std::uint32_t>(o) * 101u) * amp;
        norm += amp;
        // Frequency and period double together, so octave o samples at 2^o times x with period 2^o
        // times p and still repeats every p in the caller's coordinates; a non-integer factor like
        // Fbm's 2.03 would lose the tiling.
        x *= 2;
        y *= 2;
        period *= 2;
        amp *= 0.5f;
    }
    return sum / norm;
}

// Advances the state by a linear congruential step, then hashes it; the low 24 bits divided by
// 2^24 give values in [0, 1), never 1.
float Random01(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(Hash32(state) & 0xFFFFFF) / static_cast<float>(0x1000000);
}

// Scales u and v to cell units and keeps the nearest and second-nearest feature distance over the
// 3 x 3 block of cells around the point.
void Cells(float u, float v, int cells, std::uint32_t seed, float* d1, float* d2, std::uint32_t* id) {
    const float x = u * cells, y = v * cells;
    const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
    float best = 1e9f, second = 1e9f;
    std::uint32_t bestId = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            const int gx = cx + i, gy = cy + j;
            // The id uses wrapped cell coordinates, so cells at opposite edges share a feature
            // point and the pattern tiles, while px and py use the unwrapped gx and gy so
            // distances across the seam stay correct.
            const std::uint32_t cellId =
                static_cast<std::uint32_t>(Wrap(gx, cells) + Wrap(gy, cells) * cells) * 2654435761u + seed;
            // Each feature point is jittered within 0.15..0.85 of its cell, from two different
            // hashes of the cell id.
            const float px = gx + 0.15f + 0.7f * (Hash32(cellId) & 0xFFFF) / 65535.0f;
            const float py = gy + 0.15f + 0.7f * (Hash32(cellId ^ 0xABCDu) & 0xFFFF) / 65535.0f;
            const float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
            // A new nearest point demotes the previous nearest to second place.
            if (d < best) {
                second = best;
                best = d;
                bestId = cellId;
            } else if (d < second) {
                second = d;
            }
        }
    if (d1) *d1 = best;
    if (d2) *d2 = second;
    if (id) *id = Hash32(bestId);
}

namespace {

// Holds the FreeType library and a face from VYR_FONT_DIR for the object's lifetime and releases
// the face before the library; a load failure throws with the full path.
struct Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    explicit Face(const char* fontFile) {
        const std::string path = std::string(VYR_FONT_DIR) + "/" + fontFile;
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path.c_str(), 0, &face))
            throw std::runtime_error("cannot load font " + path);
    }
    ~Face() {
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
};

// Pen positions and the ink box of the text at this size.
struct Layout {
    // Minimums start huge and maximums tiny, so the first inked glyph sets the box.
    int minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
};

// Pass 0 lays the text out with kerning and advances and grows the ink box; when out is given, the
// field is then sized to the box, and pass 1 repeats the same layout and max-combines each glyph
// bitmap at its offset from the box's top-left. The baseline is y 0 with y growing downward, hence
// gy = -bitmap_top.
Layout Measure(Face& f, const char* text, int extraSpacing, Field* out) {
    Layout box;
    for (int pass = 0; pass < (out ? 2 : 1); ++pass) {
        int pen = 0;
        FT_UInt prev = 0;
        for (const char* p = text; *p; ++p) {
            const FT_UInt gi = FT_Get_Char_Index(f.face, static_cast<unsigned char>(*p));
            if (prev && gi && FT_HAS_KERNING(f.face)) {
                FT_Vector k;
                FT_Get_Kerning(f.face, prev, gi, FT_KERNING_DEFAULT, &k);
                // Kerning and advances come in 26.6 fixed point; >> 6 gives whole pixels.
                pen += static_cast<int>(k.x >> 6);
            }
            // A glyph that fails to load is skipped without moving the pen or becoming prev for
            // kerning.
            if (FT_Load_Glyph(f.face, gi, FT_LOAD_RENDER)) continue;
            const FT_GlyphSlot g = f.face->glyph;
            const int gx = pen + g->bitmap_left, gy = -g->bitmap_top;
            const int bw = static_cast<int>(g->bitmap.width), bh = static_cast<int>(g->bitmap.rows);
            if (pass == 0 && bw > 0 && bh > 0) {
                box.minX = std::min(box.minX, gx);
                box.minY = std::min(box.minY, gy);
                box.maxX = std::max(box.maxX, gx + bw);
                box.maxY = std::max(box.maxY, gy + bh);
            }
            if (pass == 1) {
                for (int y = 0; y < bh; ++y)
                    for (int x = 0; x < bw; ++x) {
                        const int tx = gx - box.minX + x, ty = gy - box.minY + y;
                        float& d = out->at(tx, ty);
                        d = std::max(d, g->bitmap.buffer[y * g->bitmap.pitch + x] / 255.0f);
                    }
            }
            pen += static_cast<int>(g->advance.x >> 6) + extraSpacing;
            prev = gi;
        }
        // Text with no inked glyph leaves the box at its sentinels, and max(1, ...) still yields a
        // 1 x 1 field.
        if (pass == 0 && out) *out = Field(std::max(1, box.maxX - box.minX), std::max(1, box.maxY - box.minY));
    }
    return box;
}

} // namespace

// The size is set before measuring, so both the box and the rendered field match pixelSize.
Field RenderText(const char* fontFile, int pixelSize, const char* text, int extraSpacing) {
    Face f(fontFile);
    FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(pixelSize));
    Field out;
    Measure(f, text, extraSpacing, &out);
    return out;
}

// Tries sizes upward from 4 until the ink box first exceeds maxW or maxH and returns the last size
// that fit; it returns 4 even when 4 itself does not fit, and the search stops at 999.
int FitTextSize(const char* fontFile, const char* text, int maxW, int maxH, int extraSpacing) {
    Face f(fontFile);
    int best = 4;
    for (int size = 4; size < 1000; ++size) {
        FT_Set_Pixel_Sizes(f.face, 0, static_cast<FT_UInt>(size));
        const Layout b = Measure(f, text, extraSpacing, nullptr);
        if (b.maxX - b.minX > maxW || b.maxY - b.minY > maxH) break;
        best = size;
    }
    return best;
}

namespace {

// Box-filters one row or column in place, stepping by stride: 1 along a row, w down a column. The
// window of 2 * radius + 1 samples is a running sum that adds the sample at i + radius + 1 and
// drops the one at i - radius. Samples outside the line count as zero, so edges darken: radius 1
// over three ones gives 2/3, 1, 2/3. Results go to tmp first because in-place updates would
// corrupt sums still to come.
void BlurLine(float* data, int n, int stride, int radius, std::vector<float>& tmp) {
    tmp.assign(static_cast<std::size_t>(n), 0.0f);
    float sum = 0;
    const float norm = 1.0f / static_cast<float>(2 * radius + 1);
    for (int i = -radius; i <= radius; ++i)
        if (i >= 0 && i < n) sum += data[i * stride];
    for (int i = 0; i < n; ++i) {
        tmp[i] = sum * norm;
        const int add = i + radius + 1, sub = i - radius;
        if (add < n) sum += data[add * stride];
        if (sub >= 0) sum -= data[sub * stride];
    }
    for (int i = 0; i < n; ++i) data[i * stride] = tmp[i];
}

} // namespace

void BoxBlur(Field& f, int radius) {
    if (radius <= 0) return;
    std::vector<float> tmp;
    // Rows before columns in each pass makes it a separable two-dimensional box filter.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < f.h; ++y) BlurLine(&f.v[static_cast<std::size_t>(y) * f.w], f.w, 1, radius, tmp);
        for (int x = 0; x < f.w; ++x) BlurLine(&f.v[x], f.h, f.w, radius, tmp);
    }
}

void Stamp(Field& dst, const Field& src, int x0, int y0, float scale) {
    for (int y = 0; y < src.h; ++y)
        for (int x = 0; x < src.w; ++x) {
            const int tx = x0 + x, ty = y0 + y;
            // Pixels outside dst are clipped, so src may hang over any edge or use negative
            // offsets.
            if (tx < 0 || ty < 0 || tx >= dst.w || ty >= dst.h) continue;
            dst.at(tx, ty) = std::max(dst.at(tx, ty), src.at(x, y) * scale);
        }
}

std::vector<Pixel565> ToPixels(const Canvas& c, bool dither) {
    static const float bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    std::vector<Pixel565> out(c.px.size());
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const Rgb p = c.at(x, y);
            // A Bayer entry b gives an offset (b + 0.5) / 16, between 1/32 and 31/32, added before
            // truncation; without dither, 0.5 turns truncation into rounding. For v 0.5 on the
            // 5-bit scale: 15.5 + 0.5 truncates to 16.
            const float d = dither ? (bayer[(y & 3) * 4 + (x & 3)] + 0.5f) / 16.0f : 0.5f;
            auto q = [d](float v, int max) {
                v = Clamp01(v);
                if (v <= 0) return 0;
                // The min caps v 1 plus any offset at max.
                return std::min(max, static_cast<int>(v * max + d));
            };
            out[static_cast<std::size_t>(y) * c.w + x] =
                static_cast<Pixel565>((q(p.r, 31) << 11) | (q(p.g, 63) << 5) | q(p.b, 31));
        }
    return out;
}

std::vector<std::uint8_t> ToBytes(const Field& f) {
    std::vector<std::uint8_t> out(f.v.size());
    for (std::size_t i = 0; i < f.v.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::lround(Clamp01(f.v[i]) * 255.0f));
    return out;
}

std::vector<std::uint8_t> RampPalette(const std::vector<Rgb>& stops) {
    std::vector<std::uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        // i / 255 puts entry 0 on the first stop and entry 255 on the last; each colour takes
        // three consecutive bytes.
        const Rgb c = Gradient(stops, i / 255.0f);
        pal[i * 3 + 0] = static_cast<std::uint8_t>(std::lround(Clamp01(c.r) * 255));
        pal[i * 3 + 1] = static_cast<std::uint8_t>(std::lround(Clamp01(c.g) * 255));
        pal[i * 3 + 2] = static_cast<std::uint8_t>(std::lround(Clamp01(c.b) * 255));
    }
    return pal;
}

} // namespace vyr::datagen
