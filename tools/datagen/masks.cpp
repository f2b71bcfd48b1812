// The two wipe masks: every pixel holds the level at which it joins a wipe. The raw
// patterns are ranked so that each level covers about as many pixels as any other and
// a wipe that counts its level steadily sweeps the view at a steady pace.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "datagen/art.h"
#include "datagen/entry.h"
#include "datagen/image_writer.h"

namespace vyr::datagen {

namespace {

constexpr int W = 640, H = 360;

// Levels lowest..255 by rank; ties keep pixel order, so the result is fixed.
std::vector<std::uint8_t> Rank(const std::vector<float>& raw, int lowest) {
    std::vector<std::uint32_t> order(raw.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return raw[a] < raw[b]; });
    std::vector<std::uint8_t> out(raw.size());
    const std::size_t n = raw.size();
    for (std::size_t k = 0; k < n; ++k)
        out[order[k]] = static_cast<std::uint8_t>(lowest + (k * static_cast<std::size_t>(256 - lowest)) / n);
    return out;
}

std::vector<std::uint8_t> GreyPalette() {
    std::vector<std::uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) pal[i * 3] = pal[i * 3 + 1] = pal[i * 3 + 2] = static_cast<std::uint8_t>(i);
    return pal;
}

// A sweep round the centre, its edge frayed by noise, with a slight lead of the middle.
std::vector<std::uint8_t> RadialSweep() {
    std::vector<float> raw(static_cast<std::size_t>(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float dx = x - 320.0f, dy = y - 180.0f;
            const float a = (std::atan2(dy, dx) + 3.14159265f) / (2 * 3.14159265f);
            const float r = std::sqrt(dx * dx + dy * dy) / 367.0f;
            const float n = Fbm(x / 48.0f, y / 48.0f, 5, 101);
            raw[static_cast<std::size_t>(y) * W + x] = a * 0.75f + r * 0.25f + (n - 0.5f) * 0.22f;
        }
    return Rank(raw, 0);
}

// Diagonal blinds that open one after another from the top-left corner. Level 0 is
// kept for a single corner pixel: the closing scene blackens the level-0 pixels while
// the music still plays, so they must not show as a stripe.
std::vector<std::uint8_t> DiagonalBlinds() {
    std::vector<float> raw(static_cast<std::size_t>(W) * H);
    const float period = 40.0f;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float d = (x + y * 1.4f) / (W + H * 1.4f);
            const float inBlind = std::fmod(x + y * 1.4f, period) / period;
            raw[static_cast<std::size_t>(y) * W + x] = d * 0.55f + inBlind * 0.45f;
        }
    std::vector<std::uint8_t> out = Rank(raw, 1);
    out[0] = 0;
    return out;
}

} // namespace

void MakeMasks(std::vector<Entry>& out) {
    const std::vector<std::uint8_t> pal = GreyPalette();
    const std::vector<std::uint8_t> a = RadialSweep();
    const std::vector<std::uint8_t> b = DiagonalBlinds();
    out.push_back({"msk\\mask.pcx", EncodePcx(a.data(), W, H, pal.data())});
    out.push_back({"msk\\mask2.pcx", EncodePcx(b.data(), W, H, pal.data())});
}

} // namespace vyr::datagen
