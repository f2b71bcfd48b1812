// Every 256 x 256 texture of the show: true-colour ".vqi" surfaces and glows, and the
// palette pictures (".pcx") whose palettes become the lighting tables. The palettes are
// mid-bright: the shade tables reproduce them around level 126 and move towards white
// above it. Surfaces that wrap round objects tile seamlessly.
#include <algorithm>
#include <cmath>

#include "datagen/art.h"
#include "datagen/entry.h"
#include "datagen/image_writer.h"

namespace vyr::datagen {

namespace {

// Side of every picture. HillShade's "& 255" neighbour wrap only matches while S is 256. The "% S"
// wraps in Stars and Circuit make marks that leave one edge re-enter at the opposite one.
constexpr int S = 256;
constexpr float Pi = 3.14159265358979f;

// Converts the float canvas with ToPixels, dithered unless dither is false, and appends the VQI
// encoding under name. Glows, star fields and the circuit pass false.
void AddVqi(std::vector<Entry>& out, const char* name, const Canvas& c, bool dither = true) {
    const std::vector<Pixel565> px = ToPixels(c, dither);
    out.push_back({name, EncodeVqi(px.data(), c.w, c.h)});
}

// ToBytes turns the field into one byte per pixel, and EncodePcx stores those bytes as indices
// into pal, which holds three bytes per entry as Ufo fills it.
void AddPcx(std::vector<Entry>& out, const char* name, const Field& f, const std::vector<std::uint8_t>& pal) {
    const std::vector<std::uint8_t> idx = ToBytes(f);
    out.push_back({name, EncodePcx(idx.data(), f.w, f.h, pal.data())});
}

// Calls f once per pixel, row by row from the top; f returns the Rgb stored at (x, y).
template <class F>
Canvas Paint(F f) {
    Canvas c(S, S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) c.at(x, y) = f(x, y);
    return c;
}

// Like Paint, but for one-channel fields. Every sample is clamped to 0..1 before it is stored, so
// callers may return values outside that range.
template <class F>
Field Shape(F f) {
    Field o(S, S);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) o.at(x, y) = Clamp01(f(x, y));
    return o;
}

// Folds d into -period/2..period/2. E.g. Wrapped(-70, 64): fmod gives -6, the sign step makes 58,
// and 58 > 32 returns -6; Wrapped(40, 64) returns -24. This places marks that repeat across tile
// edges.
float Wrapped(float d, float period) { // signed distance on a ring of this period
    d = std::fmod(d, period);
    if (d < 0) d += period;
    return d > period / 2 ? d - period : d;
}

// Lighting of a height field from the top left, for shading colour pictures.
float HillShade(const Field& h, int x, int y, float strength) {
    // Central differences with neighbours wrapped through "& 255". At x = 0 the left neighbour is
    // (0 + 255) & 255 = 255, so the shading tiles along with the field.
    const float dx = h.at((x + 1) & 255, y) - h.at((x + 255) & 255, y);
    const float dy = h.at(x, (y + 1) & 255) - h.at(x, (y + 255) & 255);
    // Slopes rising towards the right or bottom darken and those rising towards the top left
    // brighten. A flat spot gives 0.5, and the result is clamped to 0..1.
    return Clamp01(0.5f - (dx + dy) * strength);
}

// ---- glows (additive: black edges) ----

float Falloff(float r) { return r >= 1 ? 0.0f : (1 - r) * (1 - r); }

// Radial glow scaled so r = 1 at 128 pixels from the centre. Falloff(r) makes every pixel with r
// >= 1, the corners included, exactly black. ring scales an extra band at r = 0.62 with width
// 0.05; ring 0 turns it off.
Canvas Corona(Rgb core, Rgb edge, float ring) {
    return Paint([&](int x, int y) {
        const float r = std::hypot(x - 127.5f, y - 127.5f) / 128.0f;
        const float k = Falloff(r);
        const float body = std::exp(-r * r * 9) + 0.35f * std::exp(-r * 4) * k;
        const float rim = ring * std::exp(-std::pow((r - 0.62f) / 0.05f, 2));
        // Colour moves from core at the centre to edge outward; the core weight exp(-14 r²) is
        // already about 0.03 at r = 0.5. The whole sum is then faded once more by k.
        return (Mix(edge, core, std::exp(-r * r * 14)) * body + edge * rim) * k;
    });
}

// |cos(a * spikes / 2)| peaks spikes times around the circle, e.g. spikes 4 at 0, 90, 180 and 270
// degrees. Raising it to spikeWidth (60 or 120 here) narrows each ray, and a white core is added
// on top.
Canvas StarFlare(Rgb colour, int spikes, float spikeWidth) {
    return Paint([&](int x, int y) {
        const float dx = (x - 127.5f) / 128.0f, dy = (y - 127.5f) / 128.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        const float a = std::atan2(dy, dx);
        const float ray = std::pow(std::fabs(std::cos(a * spikes * 0.5f)), spikeWidth) * std::exp(-r * 3.5f);
        const float core = std::exp(-r * r * 40) + 0.4f * std::exp(-r * r * 8);
        return (Rgb{1, 1, 1} * core + colour * (ray * 0.9f + core * 0.5f)) * Falloff(r);
    });
}

// Vertical beam: the Gaussian's width grows from 10 pixels at the top row to 70 at the bottom
// while its strength falls from 1 to 0.25. edge fades it linearly to zero at the left and right
// borders.
Canvas LightBeam() {
    return Paint([](int x, int y) {
        const float v = y / 255.0f;
        const float width = 10 + 60 * v;
        const float dx = (x - 127.5f) / width;
        const float beam = std::exp(-dx * dx * 2.5f) * (1 - 0.75f * v);
        const float edge = std::max(0.0f, 1 - std::fabs(x - 127.5f) / 128.0f);
        // Untiled Fbm noise scales the beam by 0.85 plus 0.3 times the noise.
        const float dust = 0.85f + 0.3f * Fbm(x / 20.0f, y / 40.0f, 3, 201);
        return Mix(Hex(0xFFF6D8), Hex(0xFFB860), v) * (beam * edge * dust);
    });
}

// ---- surfaces ----

Canvas EnvMap() {
    // Treats the picture as a sphere seen head-on: (nx, ny) is the normal's image-plane part and
    // nz its depth.
    return Paint([](int x, int y) {
        float nx = (x - 127.5f) / 128.0f, ny = (y - 127.5f) / 128.0f;
        const float rr = nx * nx + ny * ny;
        // Pixels outside the unit disc are pushed onto the rim, so nz is 0 there and the corners
        // repeat the rim colours.
        if (rr > 1) {
            nx /= std::sqrt(rr);
            ny /= std::sqrt(rr);
        }
        const float nz = std::sqrt(std::max(0.0f, 1 - nx * nx - ny * ny));
        // Negative ny (the upper half) takes the first ramp and positive ny the second; each
        // reaches its far colour at |ny| = 1.
        Rgb p = ny < 0 ? Mix(Hex(0x7088B0), Hex(0x1C2A50), Clamp01(-ny)) : Mix(Hex(0x3A3030), Hex(0x100C0C), Clamp01(ny));
        p = p + Hex(0xFFD0A0) * std::exp(-ny * ny * 120) * 0.5f;                    // horizon
        // Sharp and broad highlights centred at nx = -0.38, ny = -0.42, up and to the left.
        p = p + Hex(0xFFFFFF) * std::exp(-(std::pow(nx + 0.38f, 2) + std::pow(ny + 0.42f, 2)) * 90); // key light
        p = p + Hex(0xFFFFFF) * std::exp(-(std::pow(nx + 0.38f, 2) + std::pow(ny + 0.42f, 2)) * 12) * 0.35f;
        // A rectangle right of centre, split into panes by Wrapped(nx * 40, 5). Within 0.4 of each
        // multiple of 5, that is every 0.125 in nx, the pane stays unlit.
        const bool window = std::fabs(nx - 0.45f) < 0.12f && ny > -0.55f && ny < -0.2f && std::fabs(Wrapped(nx * 40, 5.0f)) > 0.4f;
        if (window) p = p + Hex(0xA0C8FF) * 0.45f;
        // Darkens towards the rim: full brightness where nz = 1 and 0.6 where nz = 0.
        return p * (0.6f + 0.4f * nz);
    });
}

// An 8 x 8 board of 32-pixel squares; 256 holds a whole number of squares, so it tiles.
Canvas Checker() {
    return Paint([](int x, int y) {
        const int cx = x / 32, cy = y / 32;
        const bool light = ((cx + cy) & 1) == 0;
        // Distance to the nearest edge of the pixel's own square, 0 on its first and last column.
        // Pixels within 2 of any edge are darkened to 0.8.
        const float ex = std::min(x % 32, 31 - x % 32), ey = std::min(y % 32, 31 - y % 32);
        const float bevel = std::min(ex, ey) < 2 ? 0.8f : 1.0f;
        const float grain = 0.92f + 0.16f * TileFbm(x / 32.0f, y / 32.0f, 8, 3, 211);
        return (light ? Hex(0xE8DCC0) : Hex(0x2A5A6A)) * (bevel * grain);
    });
}

Canvas HexTiles() {
    return Paint([](int x, int y) {
        // Offset rows of hexagons 32 wide; the pattern repeats every 256 pixels.
        const float u = x / 32.0f, v = y / (32.0f * 0.8660254f) ;
        float best = 1e9f, second = 1e9f;
        int id = 0;
        // Searches the 3 x 3 neighbouring cell centres. Odd rows are shifted half a cell, and the
        // v difference is scaled back by 0.866 so both axes are measured in the same units.
        for (int j = static_cast<int>(std::floor(v)) - 1; j <= static_cast<int>(std::floor(v)) + 1; ++j)
            for (int i = static_cast<int>(std::floor(u)) - 1; i <= static_cast<int>(std::floor(u)) + 1; ++i) {
                const float cx = i + ((j & 1) ? 0.5f : 0.0f), cy = j;
                const float d = std::hypot(u - cx, (v - cy) * 0.8660254f);
                if (d < best) {
                    second = best;
                    best = d;
                    // The double modulo keeps negative indices in range, e.g. i = -1 gives ((-1 %
                    // 8) + 8) % 8 = 7.
                    id = (((i % 8) + 8) % 8) + (((j % 9) + 9) % 9) * 8;
                } else if (d < second) {
                    second = d;
                }
            }
        // Near a border the two nearest centres are almost equally far, so second - best is small
        // and the pixel takes the border colour. From a gap of 0.06 on, it is fully the cell
        // colour.
        const float edge = SmoothStep(0.0f, 0.06f, second - best);
        // Hash32 of the id picks each cell's hue within a band 0.12 wide starting at 0.75, so
        // cells sharing an id share a colour.
        const Rgb cell = Hsv(0.75f + 0.12f * ((Hash32(id) & 255) / 255.0f), 0.7f, 0.55f);
        // The cell darkens with distance from its centre, with factor 1.1 at the centre itself.
        return Mix(Hex(0xFFA030), cell * (0.6f + 0.5f * (1 - best)), edge);
    });
}

// Draws a noise nebula, then count stars from a generator state started at seed, so a given seed
// gives the same picture on every run.
Canvas Stars(std::uint32_t seed, int count, Rgb tint, float nebula, Rgb nebulaColour) {
    Canvas c = Paint([&](int x, int y) {
        const float n = TileFbm(x / 64.0f, y / 64.0f, 4, 5, seed);
        // Only noise above 0.45 shows, fully from 0.85 on, scaled by nebula; nebula 0 leaves a
        // black background.
        return nebulaColour * (SmoothStep(0.45f, 0.85f, n) * nebula);
    });
    std::uint32_t s = seed;
    for (int i = 0; i < count; ++i) {
        const float sx = Random01(s) * S, sy = Random01(s) * S;
        const float big = Random01(s);
        // Cubing big makes most stars small: big 0.5 gives size 0.81, while big 1 gives 3.
        const float size = 0.5f + 2.5f * big * big * big;
        const Rgb col = Mix(Rgb{1, 1, 1}, tint, Random01(s));
        const float bright = 0.4f + 0.6f * Random01(s);
        // Half-width of the square the splat covers: size 3 gives 10, where the Gaussian has
        // fallen to about exp(-16.7).
        const int rad = static_cast<int>(size * 3) + 1;
        for (int dy = -rad; dy <= rad; ++dy)
            for (int dx = -rad; dx <= rad; ++dx) {
                // Adding S before % S keeps the sum positive, since dx is at least -rad and rad is
                // at most 10 here. Stars near one edge continue on the other.
                const int x = (static_cast<int>(sx) + dx + S) % S, y = (static_cast<int>(sy) + dy + S) % S;
                // The fractional part of the star's position moves the Gaussian's centre within
                // its pixel, so stars are not locked to pixel centres.
                const float d = std::hypot(dx + (sx - std::floor(sx)) - 0.5f, dy + (sy - std::floor(sy)) - 0.5f) / size;
                // Added rather than overwritten, so overlapping stars and the nebula sum.
                c.at(x, y) = c.at(x, y) + col * (bright * std::exp(-d * d * 1.5f));
            }
    }
    return c;
}

// The twist's third star field is also what its environment-mapped balls
// show: the middle of the picture faces the eye, its rim the edges of a
// ball. So a glowing teal nebula sits in the middle, brightest a little up
// and to the left like a highlight, and a faint rim ring lights the balls'
// outlines; on the star wall it reads as a nebula among the stars.
Canvas NebulaStars() {
    // Starts from an ordinary star field with seed 403 and a strong nebula, then adds the ball
    // shading below on top of it.
    Canvas c = Stars(403, 260, Hex(0x80FFFF), 0.9f, Hex(0x2A7080));
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x) {
            const float nx = (x - 127.5f) / 128.0f, ny = (y - 127.5f) / 128.0f;
            const float r = std::sqrt(nx * nx + ny * ny);
            const float cloud = 0.75f + 0.5f * TileFbm(x / 32.0f, y / 32.0f, 8, 4, 407);
            // SmoothStep given its edges high to low yields a weight that rises towards the
            // centre. The body leans to its second colour inside r = 0.1 and fades out between r =
            // 1.15 and 0.6.
            const Rgb body = Mix(Hex(0x0E3A48), Hex(0x2E9AA8), SmoothStep(1.0f, 0.1f, r)) * (cloud * SmoothStep(1.15f, 0.6f, r));
            // Highlight centred at (-0.3, -0.35), up and to the left of the centre.
            const float spot = std::exp(-(std::pow(nx + 0.3f, 2) + std::pow(ny + 0.35f, 2)) * 14);
            // A ring of half-width 0.07 at r = 0.93, just inside the picture's inscribed circle.
            const float rim = std::exp(-std::pow((r - 0.93f) / 0.07f, 2));
            c.at(x, y) = c.at(x, y) + body + Hex(0xD8FFFF) * (0.75f * spot) + Hex(0x50B8D0) * (0.35f * rim);
        }
    return c;
}

Canvas Land() {
    // One height field feeds both the colour bands and the shading; the lambda below captures it
    // by reference.
    Field h = Shape([](int x, int y) { return TileFbm(x / 32.0f, y / 32.0f, 8, 6, 221); });
    return Paint([&](int x, int y) {
        const float e = h.at(x, y);
        Rgb p;
        // Elevation bands: below 0.42 a ramp for water, 0.42 to 0.46 one flat colour, then ramps
        // up to 0.62 and 0.72, and a flat colour above.
        if (e < 0.42f) p = Mix(Hex(0x0A2050), Hex(0x2060A0), e / 0.42f);
        else if (e < 0.46f) p = Hex(0xC8B478);
        else if (e < 0.62f) p = Mix(Hex(0x3C7A28), Hex(0x1E4A18), (e - 0.46f) / 0.16f);
        else if (e < 0.72f) p = Mix(Hex(0x6A5A40), Hex(0x8A8070), (e - 0.62f) / 0.1f);
        else p = Hex(0xE8ECF0);
        // Water is not hill-shaded: shade 0.5 gives factor 0.55 + 0.45 = 1, leaving the colour
        // unchanged. Land ranges from 0.55 to 1.45.
        const float shade = e < 0.42f ? 0.5f : HillShade(h, x, y, 18.0f);
        return p * (0.55f + 0.9f * shade);
    });
}

Canvas Street() {
    return Paint([](int x, int y) {
        const float n = TileFbm(x / 16.0f, y / 16.0f, 16, 4, 231);
        Rgb p = Hex(0x3A3C40) * (0.75f + 0.5f * n);
        const float crack = TileFbm(x / 24.0f, y / 24.0f, 10, 3, 232);
        // Cracks are where the crack noise passes through 0.5; the narrow window of ±0.006 keeps
        // them thin.
        if (std::fabs(crack - 0.5f) < 0.006f) p = p * 0.5f;
        // Centre line on columns 125 to 130, dashed 36 rows on and 28 off in every 64. It paints
        // over cracks.
        if (std::fabs(x - 127.5f) < 3 && (y % 64) < 36) p = Hex(0xE8C040) * (0.85f + 0.2f * n);
        // Edge lines on columns 13 to 16 and 240 to 243.
        if (std::fabs(x - 14.5f) < 2.5f || std::fabs(x - 241.5f) < 2.5f) p = Hex(0xD8D8D0) * (0.85f + 0.2f * n);
        return p;
    });
}

Canvas Sky() {
    return Paint([](int x, int y) {
        const float v = y / 255.0f;
        Rgb p = Mix(Hex(0x2858B0), Hex(0x88B8E8), v);
        const float cloud = TileFbm(x / 64.0f, y / 64.0f, 4, 6, 241);
        // Noise above 0.45 starts blending in the cloud colour, which covers fully from 0.75. The
        // base is a top-to-bottom gradient.
        const float c = SmoothStep(0.45f, 0.75f, cloud);
        return Mix(p, Hex(0xF4F4FA) * (0.85f + 0.15f * cloud), c);
    });
}

Canvas TubeMetal() {
    Field grime = Shape([](int x, int y) { return TileFbm(x / 32.0f, y / 32.0f, 8, 5, 251); });
    return Paint([&](int x, int y) {
        // Panels are 128 x 64, two across and four down the picture.
        const int px = x % 128, py = y % 64;
        Rgb p = Mix(Hex(0x506478), Hex(0x2A3440), grime.at(x, y));
        // Horizontal distances are halved and vertical ones are not. So the dark seam covers
        // columns 0 to 2 but only rows 0 and 1, and the bright lip covers columns 3 to 5 but only
        // row 2.
        const float seam = std::min({px, 127 - px, py * 2, (63 - py) * 2}) / 2.0f;
        if (seam < 1.5f) p = p * 0.45f;
        else if (seam < 3) p = p * 1.25f;
        // Four rivets per panel, 6 pixels in from its corners, radius 3.5, with the upper-left
        // half of each lit brighter.
        for (int rx : {6, 122})
            for (int ry : {6, 58}) {
                const float d = std::hypot(px - rx, py - ry);
                if (d < 3.5f) p = Hex(0xA0B0C0) * (1.2f - d / 4 + ((px - rx) + (py - ry) < 0 ? 0.3f : -0.2f));
            }
        // A lamp strip along row 32 of each panel, a Gaussian 3 pixels wide, drawn only where x
        // lies within 40 of the panel's middle column.
        const float lamp = std::exp(-std::pow(Wrapped(y - 32.0f, 64.0f) / 3.0f, 2)) * (std::fabs(Wrapped(x - 64.0f, 128.0f)) < 40 ? 1.0f : 0.0f);
        return p + Hex(0xFF9040) * lamp;
    });
}

Canvas Twist() {
    return Paint([](int x, int y) {
        // Everything depends on x + y, so the stripes and the hue run diagonally.
        const float d = (x + y) / 256.0f;
        // Period 32 along x + y. Moving 256 in x or y shifts x + y by 8 whole periods, so the
        // stripes tile.
        const float stripe = 0.5f + 0.5f * std::sin((x + y) * 2 * Pi / 32);
        // Distance to the nearest point (16 + 32m, 16 + 32n), giving one dot centred in each
        // 32-pixel square.
        const float dots = std::hypot(Wrapped(x - 16.0f, 32.0f), Wrapped(y - 16.0f, 32.0f));
        // Hue d * 0.5 runs from 0 at the top left to about 1 at the bottom right.
        Rgb p = Hsv(d * 0.5f, 0.8f, 0.45f + 0.4f * stripe);
        // Dots blend towards white by up to 0.8: fully inside radius 4, fading out by 6.
        if (dots < 6) p = Mix(p, Hex(0xFFFFFF), SmoothStep(6.0f, 4.0f, dots) * 0.8f);
        return p;
    });
}

Canvas Circuit() {
    Field base = Shape([](int x, int y) { return TileFbm(x / 64.0f, y / 64.0f, 4, 3, 261); });
    Canvas c = Paint([&](int x, int y) { return Hex(0x0C4A2A) * (0.7f + 0.5f * base.at(x, y)); });
    std::uint32_t s = 263;
    // Sixty traces are drawn in turn, and later traces overwrite earlier ones where they cross.
    for (int t = 0; t < 60; ++t) {
        // Each trace starts on the 8-pixel grid, at 0 to 248 on each axis.
        int x = static_cast<int>(Random01(s) * 32) * 8, y = static_cast<int>(Random01(s) * 32) * 8;
        const int steps = 4 + static_cast<int>(Random01(s) * 12);
        // Direction 0 moves +x, 1 +y, 2 -x and 3 -y.
        int dir = static_cast<int>(Random01(s) * 4);
        auto pad = [&](int px, int py) {
            for (int dy = -3; dy <= 3; ++dy)
                for (int dx = -3; dx <= 3; ++dx)
                    if (dx * dx + dy * dy <= 9) c.at((px + dx + S) % S, (py + dy + S) % S) = Hex(0xE0B050) * (dx + dy < 0 ? 1.1f : 0.8f);
        };
        pad(x, y);
        for (int k = 0; k < steps; ++k) {
            for (int i = 0; i < 8; ++i) {
                for (int w = -1; w <= 1; ++w) {
                    // Traces are three pixels wide across their direction: odd dir moves in y, so
                    // the offset goes in x, and otherwise in y. The w = -1 side is brighter.
                    const int ox = (dir & 1) ? w : 0, oy = (dir & 1) ? 0 : w;
                    c.at((x + ox + S) % S, (y + oy + S) % S) = Hex(0x50C080) * (w == -1 ? 1.2f : 0.9f);
                }
                x += dir == 0 ? 1 : dir == 2 ? -1 : 0;
                y += dir == 1 ? 1 : dir == 3 ? -1 : 0;
                x = (x + S) % S;
                y = (y + S) % S;
            }
            // After each 8-pixel segment there is a 30% chance to turn. Adding 1 or 3 mod 4 turns
            // one way or the other, never back.
            if (Random01(s) < 0.3f) dir = (dir + (Random01(s) < 0.5f ? 1 : 3)) % 4;
        }
        pad(x, y);
    }
    return c;
}

// Grime and window lights both depend on seed, and a neon sign is drawn across the top.
Canvas Facade(const char* sign, Rgb neon, std::uint32_t seed) {
    Field grime = Shape([&](int x, int y) { return TileFbm(x / 32.0f, y / 32.0f, 8, 4, seed); });
    Canvas c = Paint([&](int x, int y) {
        Rgb p = Hex(0x3A3440) * (0.7f + 0.5f * grime.at(x, y));
        const int wx = x % 32, wy = y % 40;
        // Windows start at row 80, one per 32 x 40 cell, 16 pixels wide (wx 8 to 23) and 22 high
        // (wy 10 to 31).
        if (y >= 80 && wx >= 8 && wx < 24 && wy >= 10 && wy < 32) {
            // The cell's column and row, hashed together with seed, decide whether the window is
            // lit and its tint.
            const std::uint32_t id = Hash32(static_cast<std::uint32_t>((x / 32) + (y / 40) * 8) + seed);
            // id & 3 is non-zero for three of its four values, so about three windows in four are
            // lit.
            const bool lit = (id & 3) != 0;
            // Lit windows brighten downward, from factor 0.75 at wy 10 towards 1 at the bottom.
            p = lit ? Mix(Hex(0xFFD880), Hex(0xFF9C40), (id >> 8 & 255) / 255.0f) * (0.75f + 0.25f * (wy - 10) / 22.0f)
                    : Hex(0x182030);
            // Dark cross: a two-pixel vertical bar (wx 15, 16) and a one-pixel horizontal bar (wy
            // 20).
            if (wx == 15 || wx == 16 || wy == 20) p = p * 0.4f;
        }
        return p;
    });
    // The sign: a dark panel with neon letters.
    for (int y = 10; y < 70; ++y)
        for (int x = 8; x < 248; ++x) c.at(x, y) = Hex(0x100818);
    // FitTextSize chooses the text size; the text is then stamped centred on (128, 40), the middle
    // of the dark panel at rows 10 to 69.
    const Field text = RenderText("DejaVuSans-Bold.ttf", FitTextSize("DejaVuSans-Bold.ttf", sign, 220, 42, 2), sign, 2);
    Field glow(S, S);
    Stamp(glow, text, 128 - text.w / 2, 40 - text.h / 2);
    // A box-blurred copy becomes the halo. Both are added to the canvas, the sharp letters in the
    // neon colour mixed 60% towards white.
    Field halo = glow;
    BoxBlur(halo, 3);
    for (int y = 0; y < S; ++y)
        for (int x = 0; x < S; ++x)
            c.at(x, y) = c.at(x, y) + neon * (halo.at(x, y) * 1.4f) + Mix(neon, Rgb{1, 1, 1}, 0.6f) * glow.at(x, y);
    return c;
}

Canvas Poster() {
    Canvas c = Paint([](int x, int y) {
        const float n = TileFbm(x / 32.0f, y / 32.0f, 8, 4, 281);
        return Mix(Hex(0x402848), Hex(0x201430), y / 255.0f) * (0.8f + 0.4f * n);
    });
    const char* lines[] = {"greetings to", "every coder", "every musician", "every pixel artist", "and you"};
    const Rgb colours[] = {Hex(0xFFE080), Hex(0x80E0FF), Hex(0xFF80C0), Hex(0xA0FF90), Hex(0xFFFFFF)};
    // Lines stack downward from row 18, each starting 18 pixels below the bottom of the previous
    // one.
    int y = 18;
    for (int i = 0; i < 5; ++i) {
        const char* font = i == 0 ? "DejaVuSerif-BoldItalic.ttf" : "DejaVuSans-Bold.ttf";
        // The first line uses the serif italic font and the rest the sans bold. Each is sized by
        // FitTextSize and centred horizontally.
        const Field t = RenderText(font, FitTextSize(font, lines[i], 224, 34, 1), lines[i], 1);
        Field glow(S, S);
        Stamp(glow, t, 128 - t.w / 2, y);
        Field halo = glow;
        BoxBlur(halo, 2);
        for (int py = 0; py < S; ++py)
            for (int px = 0; px < S; ++px)
                c.at(px, py) = c.at(px, py) + colours[i] * (halo.at(px, py) * 0.8f) + colours[i] * glow.at(px, py);
        y += t.h + 18;
    }
    return c;
}

Canvas Crate() {
    return Paint([](int x, int y) {
        const float grain = TileFbm(x / 64.0f, y / 4.0f, 4, 4, 291);
        // Planks are 32 rows high. Odd planks are 0.1 brighter, and the first two rows of each
        // form a dark groove.
        const int plank = y / 32;
        Rgb p = Mix(Hex(0x8A5A2A), Hex(0xC08A48), grain) * (0.85f + 0.1f * (plank & 1));
        if (y % 32 < 2) p = p * 0.45f;
        const float frame = std::min({x, 255 - x, y, 255 - y}) / 1.0f;
        // Perpendicular distance to the main diagonal x = y; within 14 pixels lies the brace.
        const float diag = std::fabs(x - y) / 1.41421f;
        if (frame < 24 || diag < 14) {
            const float g2 = TileFbm(x / 4.0f, y / 64.0f, 4, 4, 292);
            p = Mix(Hex(0x9A6A34), Hex(0xD8A060), g2);
            // Frame pixels at distance 0, 1 and 23 are darkened as outlines. The brace's edge
            // strip (12 to 14 from the diagonal) is darkened only outside the frame.
            if (frame < 24 && (frame < 2 || frame > 22)) p = p * 0.5f;
            if (frame >= 24 && (diag > 12)) p = p * 0.55f;
        }
        // Nails 12 pixels in from each corner, radius 4, lit on their upper-left half.
        for (int cx : {12, 243})
            for (int cy : {12, 243})
                if (std::hypot(x - cx, y - cy) < 4) p = Hex(0xB8B8C0) * (x - cx + y - cy < 0 ? 1.2f : 0.7f);
        return p;
    });
}

Canvas Toadstool() {
    return Paint([](int x, int y) {
        float d1, d2;
        std::uint32_t id;
        Cells(x / 256.0f, y / 256.0f, 5, 301, &d1, &d2, &id);
        const float n = TileFbm(x / 32.0f, y / 32.0f, 8, 3, 302);
        Rgb p = Mix(Hex(0xB01818), Hex(0xE04020), n);
        // Each cell gets its own spot radius from id's low byte: 0.22 up to 0.32 in d1's units.
        const float spot = 0.22f + 0.1f * ((id & 255) / 255.0f);
        if (d1 < spot) p = Mix(Hex(0xF4ECD8), Hex(0xD0C4A8), d1 / spot) ;
        else p = p * (0.8f + 0.3f * SmoothStep(spot, spot + 0.1f, d1));
        return p;
    });
}

// ---- palette pictures ----

// Hull plates of the flying saucer: metal ramp in indices 0..223, lights above.
void Ufo(std::vector<Entry>& out) {
    // Starts from the metal ramp spread over all 256 entries; indices 224 to 255 are then
    // overwritten with the lamp ramp.
    std::vector<std::uint8_t> pal = RampPalette({Hex(0x181C24), Hex(0x505A68), Hex(0x9AA4B0), Hex(0xD8DCE0)});
    for (int i = 224; i < 256; ++i) {
        // i - 224 runs from 0 to 31, so the lamp ramp spans exactly its two colours.
        const Rgb c = Mix(Hex(0x20A0C0), Hex(0xA0F0FF), (i - 224) / 31.0f);
        pal[i * 3] = static_cast<std::uint8_t>(c.r * 255);
        pal[i * 3 + 1] = static_cast<std::uint8_t>(c.g * 255);
        pal[i * 3 + 2] = static_cast<std::uint8_t>(c.b * 255);
    }
    // Re-spread the metal ramp over 0..223 only.
    const std::vector<std::uint8_t> metal = RampPalette({Hex(0x181C24), Hex(0x505A68), Hex(0x9AA4B0), Hex(0xD8DCE0)});
    for (int i = 0; i < 224; ++i)
        for (int k = 0; k < 3; ++k) pal[i * 3 + k] = metal[(i * 255 / 223) * 3 + k];
    Field f = Shape([](int x, int y) {
        const int px = x % 64, py = y % 32;
        // Plate value 0.45 to 0.8 on a 64 x 32 grid. Seams (the first 2 pixels) drop to 0.4 times
        // that, and the next 2 brighten but stay at or below 0.86.
        float v = 0.45f + 0.35f * TileFbm(x / 32.0f, y / 32.0f, 8, 4, 311);
        if (px < 2 || py < 2) v *= 0.4f;
        else if (px < 4 || py < 4) v = std::min(0.86f, v * 1.3f);
        // One lamp of radius 6 per 64 x 128 area, centred at (32, 16) within it.
        const float lamp = std::hypot(Wrapped(x - 32.0f, 64.0f), Wrapped(y - 16.0f, 128.0f));
        // The field holds index / 255, so plate values scale into 0..223, the metal part of the
        // palette.
        float idx = v * 223.0f / 255.0f;
        // Lamp pixels map into 224..255: 255 at the lamp's centre, falling towards 224 at its
        // edge.
        if (lamp < 6) idx = (224 + 31 * (1 - lamp / 6)) / 255.0f;
        return idx;
    });
    AddPcx(out, "sur\\ufo.pcx", f, pal);
}

// The mirror room's surface under coloured light. Its greys stay dark: the
// light tables reach white once palette value plus light passes the top, so
// a darker palette leaves room for the lights' colours before they saturate.
void TubePcx(std::vector<Entry>& out) {
    const std::vector<std::uint8_t> pal = RampPalette({Hex(0x0E0E10), Hex(0x36363C), Hex(0x606066), Hex(0x84848C)});
    Field f = Shape([](int x, int y) {
        const int px = x % 64, py = y % 64;
        float v = 0.4f + 0.4f * TileFbm(x / 32.0f, y / 32.0f, 8, 4, 321);
        // 64-pixel tiles: a dark groove in the 2 pixels along each border and a raised strip in
        // the 2 pixels inside it.
        const float groove = std::min({px, 63 - px, py, 63 - py});
        if (groove < 2) v *= 0.35f;
        else if (groove < 4) v += 0.2f;
        // A boss of radius 10 in each tile's centre, brightest (0.85) at (28, 28), up and left of
        // the centre, and falling off with distance.
        if (std::hypot(px - 32.0f, py - 32.0f) < 10) v = 0.85f - std::hypot(px - 28.0f, py - 28.0f) / 30;
        return v;
    });
    AddPcx(out, "sur\\rohr.pcx", f, pal);
}

// The spot light's pattern: a round beam through a window of nine panes.
// It is added onto the lit surfaces, so its palette stops well short of
// white: at full light the added colour is about the palette's own, and a
// brighter beam would burn the floor under it to a flat white disc in which
// neither the panes nor the shadows could be read.
void Spot(std::vector<Entry>& out) {
    const std::vector<std::uint8_t> pal = RampPalette({Hex(0x000000), Hex(0x2C2418), Hex(0x5C4C34), Hex(0x988060)});
    Field f = Shape([](int x, int y) {
        // The beam disc has radius 120 pixels. SmoothStep fades it out between 84 and 120 pixels,
        // and the 1 - r² term dims it outward.
        const float r = std::hypot(x - 127.5f, y - 127.5f) / 120.0f;
        float v = SmoothStep(1.0f, 0.7f, r) * (0.6f + 0.4f * (1 - r * r));
        // In each direction, bars 12 pixels wide sit 42 pixels either side of the centre. They cut
        // the disc into 3 x 3 panes and leave 10% of the light.
        for (float o : {-42.0f, 42.0f})
            if (std::fabs(x - 127.5f - o) < 6 || std::fabs(y - 127.5f - o) < 6) v *= 0.1f;
        return v;
    });
    AddPcx(out, "sur\\spot.pcx", f, pal);
}

// A colour picture and its height map: the colour indices follow a material ramp, so
// the palette, and with it the lighting tables, come from the colour picture.
void BumpPair(std::vector<Entry>& out, const char* colourName, const char* bumpName, const Field& height,
              const Field& tone, const std::vector<Rgb>& ramp) {
    const std::vector<std::uint8_t> grey = RampPalette({Hex(0x000000), Hex(0xFFFFFF)});
    Field colour = Shape([&](int x, int y) {
        // Colour index from tone plus the height's hill shading, never below 0.15; with tone and
        // shade both at 1 it reaches 1.0.
        return 0.15f + 0.55f * tone.at(x, y) + 0.3f * HillShade(height, x, y, 6.0f);
    });
    // The height field is written unchanged with the grey palette, before the colour picture.
    AddPcx(out, bumpName, height, grey);
    AddPcx(out, colourName, colour, RampPalette(ramp));
}

// Riveted plates: 64-pixel plates with bevelled seams and domed rivets.
Field RivetHeights() {
    return Shape([](int x, int y) {
        const int px = x % 64, py = y % 64;
        // Distance to the plate border; the plate rises to 0.55 over its first 5 pixels, plus a
        // little noise.
        const float edge = std::min({px, 63 - px, py, 63 - py});
        float h = 0.55f * SmoothStep(0.0f, 5.0f, edge) + 0.05f * TileFbm(x / 16.0f, y / 16.0f, 16, 3, 331);
        // Rivet centres (8, 8), (32, 8), (56, 8), (8, 56), (32, 56), (56, 56) and, through swap,
        // their mirror images across the diagonal, so eight rivets ring each plate, three per
        // edge.
        for (int rx : {8, 32, 56})
            for (int ry : {8, 56}) {
                for (int swap = 0; swap < 2; ++swap) {
                    const float ax = swap ? ry : rx, ay = swap ? rx : ry;
                    const float d = std::hypot(px - ax, py - ay) / 4.5f;
                    // A hemispherical dome of radius 4.5 pixels rising to 0.95; max keeps
                    // whichever is higher, the plate or the rivet.
                    if (d < 1) h = std::max(h, 0.55f + 0.4f * std::sqrt(1 - d * d));
                }
            }
        return h;
    });
}

// Hexagonal tiles with raised, slightly domed faces.
Field HexHeights() {
    return Shape([](int x, int y) {
        float d1, d2;
        std::uint32_t id;
        Cells(x / 256.0f, y / 256.0f, 8, 341, &d1, &d2, &id);
        // d2 - d1 is near 0 on borders between cells, so the gap term forms the grooves. The -0.15
        // * d1 term domes each face, and id adds a small per-cell offset.
        const float gap = d2 - d1;
        return 0.2f + 0.6f * SmoothStep(0.0f, 0.12f, gap) - 0.15f * d1 + 0.05f * ((id & 255) / 255.0f);
    });
}

// Organic cells: soft domes with deep furrows between them and a fine pitted skin.
Field CellHeights() {
    return Shape([](int x, int y) {
        float d1, d2;
        // Large cells at 6 form the domes and small ones at 24 the pits; nullptr skips the id.
        Cells(x / 256.0f, y / 256.0f, 6, 351, &d1, &d2, nullptr);
        float e1, e2;
        Cells(x / 256.0f, y / 256.0f, 24, 352, &e1, &e2, nullptr);
        const float dome = SmoothStep(0.0f, 0.35f, d2 - d1);
        // sqrt lifts the domes' shoulders, so dome 0.25 already gives half height. Pits subtract
        // up to 0.1 where e1 falls below 0.2.
        return 0.1f + 0.75f * std::sqrt(dome) - 0.1f * SmoothStep(0.2f, 0.0f, e1);
    });
}

} // namespace

// Appends every texture to out, each entry in the order of these calls.
void MakeTextures(std::vector<Entry>& out) {
    Ufo(out);
    AddVqi(out, "sur\\envmap.vqi", EnvMap());
    // Ring 0: no rim band, just the radial glow.
    AddVqi(out, "sur\\corona.vqi", Corona(Hex(0xFFFFF0), Hex(0xFF9030), 0.0f), false);
    AddVqi(out, "sur\\flare2.vqi", Corona(Hex(0xFFF0C0), Hex(0xFF6020), 0.0f), false);
    {
        const Field h = HexHeights();
        const Field tone = Shape([](int x, int y) { return TileFbm(x / 32.0f, y / 32.0f, 8, 3, 342); });
        // Each block builds a height field and a tone field; BumpPair then writes the bump map
        // followed by the colour picture.
        BumpPair(out, "sur\\m2.pcx", "sur\\bump2.pcx", h, tone, {Hex(0x101828), Hex(0x34507A), Hex(0x7890B8), Hex(0xC8D4E4)});
    }
    {
        const Field h = CellHeights();
        const Field tone = Shape([](int x, int y) { return TileFbm(x / 16.0f, y / 16.0f, 16, 3, 353); });
        BumpPair(out, "sur\\m4.pcx", "sur\\bump4.pcx", h, tone, {Hex(0x200818), Hex(0x6A2048), Hex(0xB06070), Hex(0xE0B0A0)});
    }
    {
        const Field h = RivetHeights();
        const Field tone = Shape([](int x, int y) { return TileFbm(x / 32.0f, y / 32.0f, 8, 4, 332); });
        BumpPair(out, "sur\\m.pcx", "sur\\bump.pcx", h, tone, {Hex(0x201408), Hex(0x6A4A24), Hex(0xB08A50), Hex(0xE0C890)});
    }
    AddVqi(out, "sur\\rohr.vqi", TubeMetal());
    AddVqi(out, "sur\\twist.vqi", Twist());
    AddVqi(out, "sur\\stars.vqi", Stars(401, 260, Hex(0xA0C0FF), 0.35f, Hex(0x203060)), false);
    AddVqi(out, "sur\\stars2.vqi", Stars(402, 420, Hex(0xFFD0A0), 0.3f, Hex(0x402010)), false);
    // Also the twist's additive rings and environment-mapped balls: a star
    // field on black would leave the rings invisible and the balls black.
    AddVqi(out, "sur\\stars3.vqi", NebulaStars(), false);
    AddVqi(out, "sur\\stars5.vqi", Stars(405, 220, Hex(0xFFA0E0), 0.9f, Hex(0x702060)), false);
    AddVqi(out, "sur\\land4.vqi", Land());
    AddVqi(out, "sur\\light.vqi", LightBeam(), false);
    // The only corona with a rim band, at strength 0.6.
    AddVqi(out, "sur\\corona2.vqi", Corona(Hex(0xF0F8FF), Hex(0x4070FF), 0.6f), false);
    TubePcx(out);
    AddVqi(out, "sur\\m3.vqi", Circuit(), false);
    AddVqi(out, "sur\\flare3.vqi", StarFlare(Hex(0xFF70C0), 4, 60.0f), false);
    AddVqi(out, "sur\\sky.vqi", Sky());
    AddVqi(out, "sur\\check2.vqi", Checker());
    AddVqi(out, "sur\\outta2.vqi", HexTiles());
    Spot(out);
    AddVqi(out, "sur\\greetz.vqi", Facade("GREETINGS", Hex(0xFF40A0), 271));
    AddVqi(out, "sur\\street.vqi", Street());
    AddVqi(out, "sur\\greetz2.vqi", Poster());
    AddVqi(out, "sur\\flare.vqi", StarFlare(Hex(0x60A0FF), 6, 120.0f), false);
    AddVqi(out, "sur\\cube.vqi", Crate());
    AddVqi(out, "sur\\pilz.vqi", Toadstool());
}

} // namespace vyr::datagen
