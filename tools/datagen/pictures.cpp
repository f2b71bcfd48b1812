// The show's pictures: loading picture, burn bars, logo and titles for the additive
// wipes, credits for the warp, the psychedelic and ornamental full-view pictures, the
// portrait and the closing picture. Everything is drawn here, in code.
#include <algorithm>
#include <cmath>

#include "datagen/art.h"
#include "datagen/entry.h"
#include "datagen/image_writer.h"

namespace vyr::datagen {

namespace {

constexpr float Pi = 3.14159265358979f;

// Converts the canvas to 16-bit 565 pixels, dithered when asked, and encodes them with the
// canvas's own width and height. It appends the result under the given name, so entries keep the
// order of the calls in MakePictures.
void Add(std::vector<Entry>& out, const char* name, const Canvas& c, bool dither) {
    const std::vector<Pixel565> px = ToPixels(c, dither);
    out.push_back({name, EncodeVqi(px.data(), c.w, c.h)});
}

// Text with a vertical fill gradient, a bevel lit from the top left and a soft glow,
// added into the canvas with its ink box's top-left corner at (x0, y0).
struct TextStyle {
    Rgb top, bottom;  // fill, top to bottom of the ink box
    Rgb glow;         // glow colour at full coverage
    // DrawText turns this into a BoxBlur radius of glowRadius / 3 + 1, so 24 gives 9 and 6 gives
    // 3.
    int glowRadius = 10;
    // Multiplies the blurred coverage and is then scaled by one minus the ink coverage, so fully
    // inked pixels get no glow at all.
    float glowStrength = 1.0f;
    // Strength of the white highlight from the bevel term; 0 leaves the fill flat, as the small
    // subtitles use.
    float bevel = 0.6f;
};

// Stamps the mask into a coverage field the size of the canvas at (x0, y0), then makes two blurred
// copies: a wide one for the glow and a radius-1 one whose diagonal difference gives the bevel.
// The glow is added to what is already in the canvas and the fill is mixed in by coverage, so
// earlier drawing shows through partly covered edge pixels.
void DrawText(Canvas& c, const Field& mask, int x0, int y0, const TextStyle& s) {
    Field cover(c.w, c.h);
    Stamp(cover, mask, x0, y0);
    Field glow = cover;
    BoxBlur(glow, s.glowRadius / 3 + 1);
    Field soft = cover;
    BoxBlur(soft, 1);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float a = cover.at(x, y);
            const float g = glow.at(x, y);
            // The (1 - a) factor keeps the glow outside the ink: at a = 1 the term vanishes and
            // the pixel ends up as pure fill below.
            Rgb p = c.at(x, y) + s.glow * (g * s.glowStrength * (1 - a));
            if (a > 0) {
                // t runs from 0 on the ink box's first row to 1 on its last; for example, mask.h =
                // 101 puts row y0 + 50 at 0.5. The max with 1 keeps the divisor positive for a
                // one-row or empty mask.
                const float t = Clamp01(static_cast<float>(y - y0) / std::max(1, mask.h - 1));
                // Coverage sampled 1.5 px up-left minus 1.5 px down-right is positive on edges
                // facing the top left, negative on those facing the bottom right and near zero in
                // flat areas, which gives the lit bevel.
                const float light = soft.Sample(x - 1.5f, y - 1.5f) - soft.Sample(x + 1.5f, y + 1.5f);
                Rgb fill = Mix(s.top, s.bottom, t) + Rgb{1, 1, 1} * (light * s.bevel);
                p = Mix(p, fill, a);
            }
            c.at(x, y) = p;
        }
}

// A horizontal lens streak: a thin line that fades towards its ends.
void Streak(Canvas& c, float cx, float cy, float halfLength, float thickness, Rgb colour) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = (x - cx) / halfLength, dy = (y - cy) / thickness;
            // dx is 0 at the centre and ±1 at cx ± halfLength, where max(0, 1 - dx²) reaches 0.
            // Across the streak the fall is Gaussian: one thickness away k is e^-1, so the added
            // k² is about 0.135 of the colour.
            const float k = std::exp(-dy * dy) * std::max(0.0f, 1 - dx * dx);
            c.at(x, y) = c.at(x, y) + colour * (k * k);
        }
}

// Adds a Gaussian spot exp(-2·d²), where d is the distance in radii; one radius out, the colour is
// scaled by about 0.135.
void Glow(Canvas& c, float cx, float cy, float radius, Rgb colour) {
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float d2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (radius * radius);
            // Beyond three radii (d2 ≥ 9) the factor would be below e^-18, so those pixels are
            // skipped.
            if (d2 < 9) c.at(x, y) = c.at(x, y) + colour * std::exp(-d2 * 2);
        }
}

// Keyed pictures need a background of exactly 0: anything too faint to show is cut.
void CutFaint(Canvas& c, float floor) {
    // Tests the brightest channel, so a pixel survives if any one channel reaches the floor. With
    // floor 0.03, (0.02, 0.01, 0.029) becomes black while (0.04, 0, 0) stays.
    for (Rgb& p : c.px)
        if (std::max({p.r, p.g, p.b}) < floor) p = {};
}

// Full-view loading picture, dithered when added: a violet vignette with nebula wisps, a star
// field, a warm streak behind the fitted title and a small subtitle.
Canvas Loading() {
    Canvas c(640, 360);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            // Separate scales make the vignette elliptical, centred a little above the middle at
            // (320, 170). Clamp01(r·1.2) reaches the dark edge colour at r ≈ 0.83, for example 300
            // px straight out to the side.
            const float dx = (x - 320) / 360.0f, dy = (y - 170) / 260.0f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float neb = Fbm(x / 90.0f, y / 90.0f, 5, 11);
            Rgb p = Mix(Hex(0x2B1250), Hex(0x050210), Clamp01(r * 1.2f));
            // The wisps only show where the first noise field lies roughly between 0.45 and 0.8
            // through SmoothStep, and their tint comes from a second, finer noise field.
            p = p + Mix(Hex(0x101838), Hex(0x3A1030), Fbm(x / 50.0f, y / 50.0f, 3, 12)) * (SmoothStep(0.45f, 0.8f, neb) * 0.9f);
            c.at(x, y) = p;
        }
    // 160 stars drawn from seed 77. Brightness is 0.3 plus 0.7 times the product of two draws,
    // which favours dim stars, and blue is lifted by 1.1.
    std::uint32_t seed = 77;
    for (int i = 0; i < 160; ++i) {
        const int x = static_cast<int>(Random01(seed) * 640), y = static_cast<int>(Random01(seed) * 360);
        const float b = 0.3f + 0.7f * Random01(seed) * Random01(seed);
        c.at(x, y) = c.at(x, y) + Rgb{b, b, b * 1.1f};
    }
    Streak(c, 320, 160, 330, 2.5f, Hex(0xFFB070) * 0.9f);
    // FitTextSize gets the same spacing (24) as RenderText and a 420 × 150 box; the title is
    // centred on the streak's row 160.
    const Field title = RenderText("DejaVuSans-Bold.ttf", FitTextSize("DejaVuSans-Bold.ttf", "VYR", 420, 150, 24), "VYR", 24);
    DrawText(c, title, 320 - title.w / 2, 160 - title.h / 2,
             {Hex(0xFFF2C0), Hex(0xE0306A), Hex(0xFF7A30), 24, 1.1f, 0.7f});
    const Field sub = RenderText("DejaVuSans.ttf", 15, "loading", 6);
    // A bevel of 0 gives the small subtitle a flat fill.
    DrawText(c, sub, 320 - sub.w / 2, 268, {Hex(0xB8C4FF), Hex(0x8090E0), Hex(0x4050A0), 6, 0.6f, 0.0f});
    return c;
}

// Burn bars: white leaves the scene as it is, darker values darken it. The bar is near
// white on its inner edge and darkens towards the black letterbox, with a row of
// diamonds and a fine line as its ornament.
Canvas Bar(bool top) {
    // The bar is 20 rows of 640. The top bar counts inner from its first row and the bottom bar
    // from its last, so in both the scene side is inner 19.
    Canvas c(640, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 640; ++x) {
            const int inner = top ? y : 19 - y; // 19 at the edge next to the scene
            const float t = inner / 19.0f;
            // Brightness runs from 0.35 at the letterbox edge (inner 0) to 1 at the scene edge
            // (inner 19). The 0.7 power lifts the middle, so inner 9.5 gives about 0.35 +
            // 0.65·0.62 ≈ 0.75; red and green are scaled down slightly for a cool tint.
            float v = 0.35f + 0.65f * std::pow(t, 0.7f);
            Rgb p = Rgb{v * 0.94f, v * 0.97f, v};
            // cx repeats every 32 px and is 0 at x = 0, 32, 64 and so on, giving 20 diamonds
            // across. The vertical distance from inner 8 counts 1.6 times, so each diamond is
            // wider than it is tall.
            const float cx = std::fmod(x + 16.0f, 32.0f) - 16.0f;
            const float diamond = std::fabs(cx) + std::fabs(inner - 8.0f) * 1.6f;
            // Inside a diamond the bar is darkened to 0.55 at its centre, rising to about 0.94 at
            // its edge (diamond 6.5).
            if (diamond < 6.5f) p = p * (0.55f + 0.06f * diamond);
            if (inner == 13) p = p * 0.8f;
            // The two rows next to the scene are forced to exact white, which by the rule above
            // leaves the scene untouched there. MakePictures adds the bars without dithering.
            if (inner >= 18) p = {1, 1, 1};
            c.at(x, y) = p;
        }
    return c;
}

// Keyed logo on black: a blue ring emblem behind the fitted word, with a subtitle below. Faint
// pixels are cut so the background stays exactly 0.
Canvas GroupLogo() {
    Canvas c(640, 360);
    const char* font = "DejaVuSerif-Bold.ttf";
    const Field word = RenderText(font, FitTextSize(font, "PELK", 360, 110, 14), "PELK", 14);
    const int wx = 320 - word.w / 2, wy = 170 - word.h / 2;
    // Ring emblem behind the word.
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float r = std::hypot(x - 320.0f, y - 170.0f);
            // Two Gaussian rings in radius: the main one at 150 px, about 2.2 px wide, and a
            // half-strength one at 140 px, 1.2 px wide.
            const float ring = std::exp(-std::pow((r - 150) / 2.2f, 2)) + 0.5f * std::exp(-std::pow((r - 140) / 1.2f, 2));
            const float a = std::atan2(y - 170.0f, x - 320.0f);
            // cos(36a) has 36 peaks around the circle. The 40th power narrows each to a short
            // tick, and the radial Gaussian keeps the ticks on a band near 160 px, just outside
            // the main ring.
            const float ticks = std::pow(std::max(0.0f, std::cos(a * 36)), 40.0f) * std::exp(-std::pow((r - 160) / 4.0f, 2));
            c.at(x, y) = Hex(0x2080FF) * (ring * 0.7f) + Hex(0x80C0FF) * (ticks * 0.6f);
        }
    DrawText(c, word, wx, wy, {Hex(0xFFFFFF), Hex(0x40A0FF), Hex(0x1050FF), 20, 1.0f, 0.5f});
    const Field sub = RenderText("DejaVuSans.ttf", 16, "presents", 8);
    // The subtitle sits 26 px below the bottom of the word's ink box.
    DrawText(c, sub, 320 - sub.w / 2, wy + word.h + 26, {Hex(0xA0C8FF), Hex(0x6090D0), Hex(0x2040A0), 6, 0.5f, 0.0f});
    // A lower floor than the other keyed pictures keeps more of the faint ring and tick tails.
    CutFaint(c, 0.02f);
    return c;
}

// The streak and glow go in first and the title is drawn over them, so the title's own glow adds
// on top of theirs.
Canvas Title() {
    Canvas c(640, 360);
    const Field word = RenderText("DejaVuSans-Bold.ttf", FitTextSize("DejaVuSans-Bold.ttf", "VYR", 460, 170, 30), "VYR", 30);
    Streak(c, 320, 180, 320, 3.0f, Hex(0xFF9050));
    Glow(c, 320, 180, 150, Hex(0x400818));
    DrawText(c, word, 320 - word.w / 2, 180 - word.h / 2, {Hex(0xFFFFE0), Hex(0xFF5020), Hex(0xFF3010), 30, 1.2f, 0.6f});
    CutFaint(c, 0.03f);
    return c;
}

// A credit: the text fitted into the picture, with an ornament line under the handles.
Canvas Credit(int w, int h, const char* text, bool handle, Rgb top, Rgb bottom, Rgb glow) {
    Canvas c(w, h);
    const char* font = handle ? "DejaVuSans-Bold.ttf" : "DejaVuSansCondensed-Bold.ttf";
    const int spacing = handle ? 6 : 4;
    // Handles get at most half the picture height and sit at 42% of it, leaving room for the
    // ornament; plain credits may use all but 24 px and are centred. For example, PELLAM at 500 ×
    // 223 is fitted into 460 × 111 and centred on row 93.
    const int maxW = w - 40, maxH = handle ? static_cast<int>(h * 0.5f) : h - 24;
    const Field word = RenderText(font, FitTextSize(font, text, maxW, maxH, spacing), text, spacing);
    const int cy = handle ? static_cast<int>(h * 0.42f) : h / 2;
    if (handle) {
        Glow(c, w / 2.0f, cy, h * 0.45f, glow * 0.18f);
        // The ornament line runs 14% of the picture height below the word's box; for PELLAM that
        // is about 31 px.
        const float ly = cy + word.h / 2.0f + h * 0.14f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const float dx = (x - w / 2.0f) / (w * 0.42f);
                // The line has a Gaussian cross-section about 1.3 px wide. It fades quadratically
                // to nothing 0.42·w from the centre, which is 210 px for width 500.
                const float line = std::exp(-std::pow((y - ly) / 1.3f, 2)) * std::max(0.0f, 1 - dx * dx);
                const float diamond = std::fabs(x - w / 2.0f) + std::fabs(y - ly);
                // diamond is the distance |dx| + |dy| from the line's centre, so d is a solid
                // diamond of radius 7 that then falls off by e^-0.7 per pixel.
                const float d = diamond < 7 ? 1.0f : std::exp(-(diamond - 7) * 0.7f);
                c.at(x, y) = c.at(x, y) + Mix(bottom, top, 0.5f) * (line * 0.9f) + top * d;
            }
    }
    // Handles get a wider glow radius (16) than the plain credits (10).
    DrawText(c, word, w / 2 - word.w / 2, cy - word.h / 2, {top, bottom, glow, handle ? 16 : 10, 1.0f, 0.55f});
    CutFaint(c, 0.03f);
    return c;
}

// Full-view swirl, dithered when added. Hue, bands and brightness are all functions of polar
// position about the centre, bent by noise.
Canvas Kolbar() {
    Canvas c(640, 360);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = x - 320.0f, dy = y - 180.0f;
            const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            const float n = Fbm(x / 120.0f, y / 120.0f, 4, 31);
            // The term r·0.07 − 5a gives five spiral bands, and the noise term bends them.
            const float bands = std::sin(r * 0.07f - a * 5 + n * 7);
            // a/(2π)·2 ranges from −1 to 1 around the centre, so the hue sweeps a span of 2 per
            // turn and drifts further with radius and noise.
            const float hue = a / (2 * Pi) * 2 + r / 500.0f + n * 0.6f;
            // v ranges from −0.01 to 0.85, so Clamp01 only trims the lowest values.
            const float v = 0.42f + 0.28f * bands + 0.15f * std::sin(r * 0.21f + n * 5);
            c.at(x, y) = Hsv(hue, 0.85f, Clamp01(v));
        }
    return c;
}

Canvas Emblem() {
    Canvas c(419, 352);
    // The picture is 419 × 352. cx is 209.5, so the centre falls between columns 209 and 210 and
    // the figure is symmetric across the odd width.
    const float cx = 209.5f, cy = 176;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = x - cx, dy = y - cy;
            const float r = std::sqrt(dx * dx + dy * dy), a = std::atan2(dy, dx);
            Rgb p;
            auto ring = [r](float at, float width) { return std::exp(-std::pow((r - at) / width, 2)); };
            // Gold rings at radii 168, 160 and 118 px; the ring lambda is a Gaussian of the given
            // width around the given radius.
            p = p + Hex(0xFFC040) * (ring(168, 2.0f) + ring(160, 1.0f) * 0.7f + ring(118, 1.5f));
            const float rays = std::pow(std::max(0.0f, std::cos(a * 12)), 6.0f);
            // Twelve rays come from cos(12a), only in the band 122 < r < 157. They shade from teal
            // at the inner edge to gold at the outer, since (r − 122) / 35 runs from 0 to 1.
            if (r > 122 && r < 157) p = p + Mix(Hex(0x20A0A0), Hex(0xFFD070), (r - 122) / 35) * (rays * 0.8f);
            // The added π shifts the 24 dots by half their own spacing; the dots sit on the ring
            // at 140 px.
            const float dots = std::pow(std::max(0.0f, std::cos(a * 24 + Pi)), 60.0f) * ring(140, 3.0f);
            p = p + Hex(0xFFFFFF) * dots;
            // Inside 116 px there is a disc under the text, lighter teal at the centre and near
            // black at its edge.
            if (r < 116) p = p + Mix(Hex(0x10505A), Hex(0x040C18), r / 116) * 0.9f;
            c.at(x, y) = p;
        }
    const Field word = RenderText("DejaVuSans-Bold.ttf", FitTextSize("DejaVuSans-Bold.ttf", "VYR", 170, 90, 10), "VYR", 10);
    DrawText(c, word, static_cast<int>(cx) - word.w / 2, static_cast<int>(cy) - word.h / 2,
             {Hex(0xFFFFF0), Hex(0xFFA030), Hex(0xFF8020), 12, 0.9f, 0.6f});
    CutFaint(c, 0.03f);
    return c;
}

// Keyed mandala of five petal layers, separating rings, a bead circle and a bright centre.
Canvas Mandala() {
    Canvas c(640, 360);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = x - 320.0f, dy = y - 180.0f;
            // r is in units of 172 px. Pixels beyond 1.05 (about 181 px) are left black and skip
            // all the work.
            const float r = std::sqrt(dx * dx + dy * dy) / 172.0f, a = std::atan2(dy, dx);
            if (r > 1.05f) continue;
            Rgb p;
            // Layers of petals from the centre out, each with its own count and colour.
            const int counts[5] = {6, 12, 12, 24, 48};
            const float inner[5] = {0.0f, 0.18f, 0.38f, 0.62f, 0.84f};
            const float outer[5] = {0.2f, 0.42f, 0.66f, 0.88f, 1.0f};
            const Rgb colours[5] = {Hex(0xFFE070), Hex(0xFF5070), Hex(0x40E0C0), Hex(0xA060FF), Hex(0xFFA040)};
            for (int k = 0; k < 5; ++k) {
                if (r < inner[k] || r > outer[k] + 0.02f) continue;
                const float t = (r - inner[k]) / (outer[k] - inner[k]);
                // |cos(counts·a/2)| repeats every 2π/counts, giving counts petals per layer. Odd
                // layers turn by π/counts, half a petal spacing, so their petals fall between
                // those of their neighbours.
                const float shift = (k & 1) ? Pi / counts[k] : 0.0f;
                const float petal = std::fabs(std::cos((a + shift) * counts[k] * 0.5f));
                // edge is 1 at the layer's inner radius and 0.1 at its outer. A pixel is inside a
                // petal when petal > 1 − edge, so each petal narrows from full width to tips where
                // |cos| > 0.9. In the 0.02 allowance past outer, t exceeds 1 and clamps to the tip
                // width.
                const float edge = std::sqrt(Clamp01(1 - t)) * 0.9f + 0.1f;
                const float inside = petal - (1 - edge);
                if (inside > 0) {
                    // rim is 1 within the first 0.08 of inside and settles to 0.3 beyond 0.2, so
                    // each petal's outline is brighter than its middle.
                    const float rim = SmoothStep(0.0f, 0.08f, inside) - SmoothStep(0.08f, 0.2f, inside) * 0.7f;
                    p = p + colours[k] * (0.25f + 0.75f * rim) * (0.6f + 0.4f * (1 - t));
                }
            }
            // Thin rings at 0.4, 0.66, 0.88 and 1.0. A factor of 160 makes each ring about 1/160
            // of 172 px wide, roughly 1 px.
            const float rings = std::exp(-std::pow((r - 0.4f) * 160, 2)) + std::exp(-std::pow((r - 0.66f) * 160, 2)) +
                                std::exp(-std::pow((r - 0.88f) * 160, 2)) + std::exp(-std::pow((r - 1.0f) * 120, 2));
            p = p + Hex(0xFFF0C0) * (rings * 0.8f);
            // 36 beads on radius 0.94.
            const float beads = std::pow(std::max(0.0f, std::cos(a * 36)), 80.0f) * std::exp(-std::pow((r - 0.94f) * 60, 2));
            p = p + Hex(0xFFFFFF) * beads;
            // The central spot falls to e^-1 at r ≈ 0.058, about 10 px.
            c.at(x, y) = p + Hex(0xFFFFE0) * std::exp(-r * r * 300);
        }
    CutFaint(c, 0.03f);
    return c;
}

// Full-view interference pattern, dithered when added. Two circular waves from (200, 150) and
// (460, 230) and a diagonal wave bent by noise are summed into v (−3 to 3), which drives both hue
// and brightness.
Canvas Psy() {
    Canvas c(640, 360);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float d1 = std::hypot(x - 200.0f, y - 150.0f), d2 = std::hypot(x - 460.0f, y - 230.0f);
            const float n = Fbm(x / 80.0f, y / 80.0f, 4, 41);
            const float v = std::sin(d1 * 0.085f) + std::sin(d2 * 0.1f) + std::sin((x * 0.6f + y) * 0.025f + n * 6);
            const float bright = 0.5f + 0.5f * std::sin(v * 2.2f);
            // bright is squared, so value runs from 0.15 to 0.9, with dark troughs wider than the
            // bright crests.
            c.at(x, y) = Hsv(v * 0.18f + n * 0.5f, 0.9f, 0.15f + 0.75f * bright * bright);
        }
    return c;
}

// An ornamental rosette of our own design: sixteen spiral arms that cross their
// mirror images, banded rings and a central jewel, gold on deep red.
Canvas Rosette() {
    Canvas c(640, 360);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const float dx = x - 320.0f, dy = y - 180.0f;
            // r is in units of 175 px. The background reaches its dark edge colour 380 px from the
            // centre.
            const float rr = std::sqrt(dx * dx + dy * dy), r = rr / 175.0f, a = std::atan2(dy, dx);
            Rgb p = Mix(Hex(0x5A0E24), Hex(0x14030C), Clamp01(rr / 380.0f));
            const float cloth = Fbm(x / 40.0f, y / 40.0f, 3, 51);
            p = p * (0.8f + 0.4f * cloth);
            // A faint lattice over the whole background.
            const float lat = std::pow(std::fabs(std::sin(x * Pi / 40) * std::sin(y * Pi / 40)), 0.25f);
            // |sin·sin|^0.25 stays near 1 except close to rows and columns at multiples of 40 px,
            // where it drops to 0, so 1 − lat draws the lattice lines there.
            p = p + Hex(0x301020) * (1 - lat) * 0.6f;
            if (r < 1.0f) {
                // a1 twists eight arms one way with radius and a2 twists eight the other way. The
                // max of the two gives the sixteen arms and their crossings.
                const float a1 = std::cos(8 * (a + 1.2f * r)), a2 = std::cos(8 * (a - 1.2f * r));
                const float arms = std::max(a1, a2);
                // line peaks where arms = 0.93, just below each crest, and is gone about 0.1 away,
                // so it outlines each arm. fill shades the crests blue and fades out at the rim, r
                // = 1.
                const float line = std::exp(-std::pow((arms - 0.93f) * 14, 2));
                const float fill = SmoothStep(0.6f, 0.95f, arms) * (1 - r);
                const Rgb gold = Mix(Hex(0xFFD27A), Hex(0xB06A18), r);
                p = Mix(p, Hex(0x1E3A5A) * (0.8f + 0.4f * (1 - r)), fill * 0.8f);
                p = p + gold * (line * (1.1f - r * 0.5f));
            }
            auto ring = [r](float at, float w) { return std::exp(-std::pow((r - at) / w, 2)); };
            p = p + Hex(0xFFC860) * (ring(1.0f, 0.008f) + ring(1.04f, 0.005f) * 0.8f + ring(0.3f, 0.008f) + ring(0.6f, 0.006f) * 0.6f);
            // The scalloped border's radius wobbles between 1.04 and 1.12 with 32 lobes.
            const float scallop = 1.08f + 0.04f * std::cos(a * 32);
            p = p + Hex(0xE09040) * std::exp(-std::pow((r - scallop) / 0.008f, 2));
            // Sixteen cyan jewels on the ring at r = 1.
            const float jewels = std::pow(std::max(0.0f, std::cos(a * 16)), 30.0f) * ring(1.0f, 0.03f);
            p = p + Hex(0x60FFE0) * jewels;
            // A white core and a wider red glow at the centre.
            p = p + Hex(0xFFFFFF) * std::exp(-r * r * 250) + Hex(0xFF3060) * std::exp(-r * r * 60) * 0.7f;
            c.at(x, y) = p;
        }
    return c;
}

// A stylised figure of our own: a calm face with closed eyes in a halo, flowing hair
// and an ornamented collar.
Canvas Portrait() {
    // Keyed portrait, 326 × 360. Each pixel passes through layers in order: halo, hair, face,
    // neck, shoulders. A later layer that claims the pixel overwrites it.
    Canvas c(326, 360);
    const float hx = 163, hy = 132, ra = 60, rb = 72;
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            Rgb p;
            const float dx = x - hx, dy = y - hy;
            // The halo is centred 6 px above the head centre, with gold rings at 118 and 126 px
            // and a brown wash around 100 px.
            const float halo = std::hypot(dx, dy + 6);
            p = p + Hex(0xFFC050) * (std::exp(-std::pow((halo - 118) / 2.0f, 2)) + 0.35f * std::exp(-std::pow((halo - 126) / 1.0f, 2)));
            p = p + Hex(0x402010) * std::exp(-std::pow((halo - 100) / 30.0f, 2)) * 0.6f;
            // Hair: a wide mass around the head that falls behind the shoulders, wavy strands.
            const float n = Fbm(x / 30.0f, y / 30.0f, 4, 61);
            // Hair is an ellipse centred 10 px above the head, wider than the face by 30 px plus
            // noise. Below the head centre, fall adds a band whose half-width grows 0.3 px per
            // row, so the hair widens down behind the shoulders; above hy, fall is 2 and never
            // counts.
            const float hairShape = std::pow(dx / (ra + 30 + 16 * n), 2) + std::pow((dy + 10) / (rb + 24), 2);
            const float fall = y > hy ? std::fabs(dx) / (ra + 22 + (y - hy) * 0.3f + 16 * n) : 2.0f;
            const float strand = 0.5f + 0.5f * std::sin((dx + n * 50) * 0.3f + dy * 0.015f);
            const Rgb hairColour = Mix(Hex(0x3A0A28), Hex(0xB03048), strand * 0.6f + 0.2f * n);
            if (hairShape < 1 || fall < 1) p = hairColour;
            // Face.
            const float e = std::pow(dx / ra, 2) + std::pow(dy / rb, 2) * (dy > 0 ? 1.0f + dy / 160.0f : 1.0f);
            // The face is an ellipse of 60 × 72 px. Below the centre, dy² is scaled by 1 + dy/160,
            // which narrows the jaw so the chin ends about 61 px down instead of 72.
            if (e < 1) {
                // nz is the depth of a sphere-like normal. The light direction (−0.5, −0.45, 0.74)
                // is close to unit length and comes from the front upper left.
                const float nz = std::sqrt(1 - e);
                const float lx = -0.5f, ly = -0.45f, lz = 0.74f;
                const float nx = dx / ra * 0.9f, ny = dy / rb * 0.9f;
                const float lit = Clamp01(nx * lx + ny * ly + nz * lz);
                // Rim light appears where nz is small, near the outline, and only on the right
                // side, where nx > 0.
                const float rim = std::pow(Clamp01(1 - nz), 3.0f) * Clamp01(nx);
                p = Hex(0xE2A07C) * (0.35f + 0.7f * lit) + Hex(0x60C0FF) * (rim * 0.8f);
                // Closed eyes: two soft arcs; brows above.
                for (int side = -1; side <= 1; side += 2) {
                    // The eyes are centred 22 px either side of and 2 px below the head centre.
                    const float ex = dx - side * 22.0f, ey = dy - 2.0f;
                    if (std::fabs(ex) < 14) {
                        // arc is 0 on a curve that drops 0.03·ex² at the sides, about 5.9 px at ex
                        // = ±14, so each closed lid bows upward. The brow has a flatter curve of
                        // the same kind 16 px higher.
                        const float arc = ey - 0.03f * ex * ex;
                        p = p * (1 - 0.75f * std::exp(-arc * arc * 1.2f));
                        const float brow = ey + 16 - 0.025f * ex * ex;
                        p = p * (1 - 0.5f * std::exp(-brow * brow * 0.6f));
                    }
                }
                // A slanted shadow line along dx = 0.08·dy − 3, present between about dy 10 and
                // 36.
                const float nose = std::exp(-std::pow((dx + 3 - dy * 0.08f) * 0.8f, 2)) * SmoothStep(10, 22, dy) * (1 - SmoothStep(30, 36, dy));
                p = p * (1 - 0.25f * nose);
                // The lips are an ellipse 15 × 5.5 px centred 48 px below, blended most strongly
                // at its middle.
                const float lips = std::pow(dx / 15, 2) + std::pow((dy - 48) / 5.5f, 2);
                if (lips < 1) p = Mix(p, Hex(0xB02040) * (0.6f + 0.4f * lit), 0.85f * (1 - lips));
                // A small red mark 22 px above the centre, fading to e^-1 at about 2.6 px.
                const float mark = std::hypot(dx, dy + 22);
                p = p + Hex(0xFF3050) * std::exp(-mark * mark * 0.15f);
                // The hair frames the face: a parted fringe line and locks down the sides.
                const float hairline = -rb * 0.45f + 0.006f * dx * dx + 6 * n;
                if (dy < hairline || std::fabs(dx) > ra * (0.76f + 0.0002f * (dy + 20) * (dy + 20) - 0.08f * n)) p = hairColour;
            }
            // Neck and collar.
            if (std::fabs(dx) < 27 - (y - hy - rb) * 0.1f && y > hy + rb - 14 && y < 250 && e >= 1) {
                // The neck only fills pixels outside the face ellipse (e ≥ 1), from row hy + rb −
                // 14 = 190 to 249. It reaches 27 px either side, narrowing 0.1 px per row below
                // row 204, and its shading peaks 8 px left of the centre line.
                const float sh = 0.4f + 0.45f * (1 - std::fabs(dx + 8) / 34);
                p = Hex(0xD09070) * sh;
            }
            // The shoulder line dips 0.005·dx² below row 236; at dx = ±50 it is at row 248.5.
            const float shoulder = 236 + 0.005f * dx * dx;
            if (y > shoulder && std::fabs(dx) < 150) {
                const float fold = 0.5f + 0.5f * std::sin(dx * 0.08f + (y - shoulder) * 0.05f + n * 3);
                // The fabric folds darken by 1/200 per row below the shoulder line.
                p = Mix(Hex(0x0E4A58), Hex(0x2A9AA8), fold * 0.7f) * (1.1f - (y - shoulder) / 200);
                const float band = y - shoulder;
                // The gold collar band peaks 7 rows below the shoulder line, and the beads below
                // repeat every 2π/0.35 ≈ 18 px along it.
                if (band < 16) p = Mix(p, Hex(0xE0A040), 0.8f * std::exp(-std::pow((band - 7) / 4, 2)));
                const float beads = std::pow(std::max(0.0f, std::cos(dx * 0.35f)), 20.0f) * std::exp(-std::pow((band - 7) / 2.5f, 2));
                p = p + Hex(0xFFFFFF) * beads * 0.8f;
            }
            c.at(x, y) = p;
        }
    CutFaint(c, 0.03f);
    return c;
}

// Keyed closing picture: a violet glow, a lavender streak, the title centred on row 140 and a
// fitted italic line starting at row 258.
Canvas Closing() {
    Canvas c(640, 360);
    Glow(c, 320, 150, 170, Hex(0x301040) * 0.8f);
    const Field word = RenderText("DejaVuSans-Bold.ttf", FitTextSize("DejaVuSans-Bold.ttf", "VYR", 340, 130, 24), "VYR", 24);
    Streak(c, 320, 140, 300, 2.0f, Hex(0xA080FF) * 0.8f);
    DrawText(c, word, 320 - word.w / 2, 140 - word.h / 2, {Hex(0xFFFFFF), Hex(0xFF70C0), Hex(0xC040FF), 24, 1.0f, 0.6f});
    const char* font = "DejaVuSerif-Italic.ttf";
    const Field thanks = RenderText(font, FitTextSize(font, "thanks for watching", 420, 40, 3), "thanks for watching", 3);
    DrawText(c, thanks, 320 - thanks.w / 2, 258, {Hex(0xE0F0FF), Hex(0x80B0FF), Hex(0x3050C0), 8, 0.7f, 0.3f});
    CutFaint(c, 0.03f);
    return c;
}

} // namespace

// Appends every picture in a fixed order. Only the full-view pictures that are not cut to black
// (loading, kolbar, psy and the rosette) are dithered. The keyed pictures and the burn bars, whose
// values must stay exactly 0 or exact white, are not.
void MakePictures(std::vector<Entry>& out) {
    Add(out, "lod\\startup.vqi", Loading(), true);
    Add(out, "msk\\up2.vqi", Bar(true), false);
    Add(out, "msk\\down2.vqi", Bar(false), false);
    Add(out, "pic\\pelk.vqi", GroupLogo(), false);
    Add(out, "pic\\vyr.vqi", Title(), false);
    // The three handles differ only in height and colours; the plain credits below share one
    // colour scheme and vary only in size.
    Add(out, "pic\\pellam.vqi", Credit(500, 223, "PELLAM", true, Hex(0xE8FFFF), Hex(0x20A0FF), Hex(0x1060FF)), false);
    Add(out, "pic\\rivok.vqi", Credit(500, 311, "RIVOK", true, Hex(0xFFF4D0), Hex(0xFF5020), Hex(0xFF3010)), false);
    Add(out, "pic\\tamsor.vqi", Credit(500, 273, "TAMSOR", true, Hex(0xF0FFE0), Hex(0x30D080), Hex(0x10A060)), false);
    Add(out, "pic\\muzik.vqi", Credit(270, 86, "MUSIC", false, Hex(0xFFFFFF), Hex(0xFFB040), Hex(0xFF8020)), false);
    Add(out, "pic\\code.vqi", Credit(429, 86, "CODE", false, Hex(0xFFFFFF), Hex(0xFFB040), Hex(0xFF8020)), false);
    Add(out, "pic\\pixel.vqi", Credit(301, 88, "PIXEL", false, Hex(0xFFFFFF), Hex(0xFFB040), Hex(0xFF8020)), false);
    Add(out, "pic\\kolbar.vqi", Kolbar(), true);
    Add(out, "pic\\vyr2.vqi", Emblem(), false);
    Add(out, "pic\\mandala.vqi", Mandala(), false);
    Add(out, "pic\\psy.vqi", Psy(), true);
    Add(out, "pic\\ganesha3.vqi", Rosette(), true);
    Add(out, "pic\\sennora.vqi", Portrait(), false);
    Add(out, "pic\\vant.vqi", Closing(), false);
}

} // namespace vyr::datagen
