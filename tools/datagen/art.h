// Small drawing kit for the procedural pictures and textures: a float RGB canvas,
// deterministic noise, text masks rendered with FreeType, blur and glow, and the
// conversion to Pixel565 and to palette indices.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace vyr::datagen {

struct Rgb {
    float r = 0, g = 0, b = 0;
};

inline Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
inline Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
inline Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
inline Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
inline Rgb Mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
Rgb Hsv(float h, float s, float v); // h in turns (any real), s and v 0..1
Rgb Hex(std::uint32_t rgb);          // 0xRRGGBB

// Colour at t (0..1) along evenly spaced stops.
Rgb Gradient(const std::vector<Rgb>& stops, float t);

struct Canvas {
    int w = 0, h = 0;
    std::vector<Rgb> px;
    Canvas() = default;
    Canvas(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height) {}
    Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
    const Rgb& at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

// One float per pixel: coverage, heights, glow.
struct Field {
    int w = 0, h = 0;
    std::vector<float> v;
    Field() = default;
    Field(int width, int height) : w(width), h(height), v(static_cast<std::size_t>(width) * height, 0.0f) {}
    float& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
    float at(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
    float Sample(float x, float y) const; // bilinear, clamped at the edges
};

float Clamp01(float x);
float SmoothStep(float a, float b, float x);
std::uint32_t Hash32(std::uint32_t x);
float Noise(float x, float y, std::uint32_t seed);                      // smooth value noise, 0..1
float Fbm(float x, float y, int octaves, std::uint32_t seed);           // 0..1
float TileNoise(float x, float y, int period, std::uint32_t seed);      // value noise repeating every period cells
float TileFbm(float x, float y, int period, int octaves, std::uint32_t seed);
float Random01(std::uint32_t& state);                                   // deterministic sequence

// Cellular pattern: distance to the nearest and second-nearest feature point of a
// jittered grid of cells x cells that wraps round (u, v in 0..1).
void Cells(float u, float v, int cells, std::uint32_t seed, float* d1, float* d2, std::uint32_t* id);

// Text as coverage (0..1), tightly cropped, from a font of the system's font directory.
Field RenderText(const char* fontFile, int pixelSize, const char* text, int extraSpacing = 0);
// Largest pixel size at which the text fits into maxW x maxH.
int FitTextSize(const char* fontFile, const char* text, int maxW, int maxH, int extraSpacing = 0);

void BoxBlur(Field& f, int radius); // three passes: close to a Gaussian
void Stamp(Field& dst, const Field& src, int x0, int y0, float scale = 1.0f); // max-combine

// Pixel565 with rounding; dither adds an ordered 4x4 pattern before truncation (never
// lifting a zero channel) for smooth gradients on large pictures. Keyed pictures are
// converted without it so that their background stays exactly 0x0000.
std::vector<Pixel565> ToPixels(const Canvas& c, bool dither);
// Values 0..1 to bytes 0..255, rounded.
std::vector<std::uint8_t> ToBytes(const Field& f);
// A 256-colour palette (r, g, b bytes) running along the stops.
std::vector<std::uint8_t> RampPalette(const std::vector<Rgb>& stops);

} // namespace vyr::datagen
