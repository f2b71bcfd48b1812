#include "host/icon.h"

#include <algorithm>
#include <cmath>

namespace vyr {

// Glowing rings on a night-blue disc, after the opening scene: readable at
// 16 pixels, distinct at 64.
void DrawShowIcon(Pixel565* pixels) {
    const float c = (kIconSize - 1) * 0.5f;
    for (std::int32_t y = 0; y < kIconSize; ++y) {
        for (std::int32_t x = 0; x < kIconSize; ++x) {
            const float dx = (x - c) / c, dy = (y - c) / c;
            const float r = std::sqrt(dx * dx + dy * dy);
            float red = 0, green = 0, blue = 0;
            if (r <= 1.0f) {
                // Background: dark blue, lighter toward the rim.
                red = 0.04f;
                green = 0.06f + 0.08f * r;
                blue = 0.22f + 0.25f * r;
                // Two rings (cyan and violet) and a warm centre.
                const float ring1 = std::exp(-std::pow((r - 0.78f) / 0.07f, 2.0f));
                const float ring2 = std::exp(-std::pow((r - 0.48f) / 0.06f, 2.0f));
                const float core = std::exp(-std::pow(r / 0.18f, 2.0f));
                red += 0.2f * ring1 + 0.8f * ring2 + 1.0f * core;
                green += 0.9f * ring1 + 0.3f * ring2 + 0.85f * core;
                blue += 1.0f * ring1 + 1.0f * ring2 + 0.5f * core;
            }
            auto level = [](float v, std::int32_t top) {
                return static_cast<std::int32_t>(std::clamp(v, 0.0f, 1.0f) * static_cast<float>(top) + 0.5f);
            };
            pixels[y * kIconSize + x] =
                static_cast<Pixel565>((level(red, 31) << 11) | (level(green, 63) << 5) | level(blue, 31));
        }
    }
}

} // namespace vyr
