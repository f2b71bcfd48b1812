// Where the picture goes in a window or on a screen, and the window scale
// that fits the desktop: arithmetic shared by every platform layer.
#include <algorithm>

#include "host/display.h"

namespace vyr {

namespace {

constexpr std::int32_t kWidth = 640;
constexpr std::int32_t kHeight = 480;
constexpr std::int32_t kMaxScale = 8;

} // namespace

Placement PlacePicture(std::int32_t w, std::int32_t h, std::int32_t outW, std::int32_t outH, ScalingMode mode) {
    if (w <= 0 || h <= 0 || outW <= 0 || outH <= 0) return Placement{0, 0, std::max(outW, 0), std::max(outH, 0), true};
    // The largest factor that keeps the whole picture, as a fraction and whole.
    const bool widthBound = static_cast<std::int64_t>(outW) * h <= static_cast<std::int64_t>(outH) * w;
    const std::int32_t whole = std::min(outW / w, outH / h);
    const std::int64_t wholeArea = static_cast<std::int64_t>(whole) * whole * w * h;
    bool sharp = mode == ScalingMode::Sharp ||
                 (mode == ScalingMode::Auto && whole >= 1 && wholeArea * 10 >= static_cast<std::int64_t>(outW) * outH * 9);
    std::int32_t pw, ph;
    if (sharp && whole >= 1) {
        pw = w * whole;
        ph = h * whole;
    } else if (widthBound) {
        pw = outW;
        ph = static_cast<std::int32_t>((static_cast<std::int64_t>(outW) * h + w / 2) / w);
    } else {
        ph = outH;
        pw = static_cast<std::int32_t>((static_cast<std::int64_t>(outH) * w + h / 2) / h);
    }
    return Placement{(outW - pw) / 2, (outH - ph) / 2, pw, ph, sharp};
}

std::int32_t FitWindowScale(std::int32_t asked, std::int32_t usableW, std::int32_t usableH) {
    const std::int32_t fits = std::clamp(std::min(usableW / kWidth, usableH / kHeight), 1, kMaxScale);
    return asked <= 0 ? fits : std::min(asked, fits);
}

} // namespace vyr
