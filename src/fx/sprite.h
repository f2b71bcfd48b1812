// Pictures drawn into the view centred on a point, with thirteen blend types.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

enum BlitType : std::int32_t {
    BlitOpaque = 1,
    BlitKeyed = 2,
    BlitHalf = 3,
    BlitHalfKeyed = 4,
    BlitAddKeyed = 5,
    BlitScaled = 6,
    BlitScaledKeyed = 7,
    BlitScaledDots = 8,
    BlitFade = 9,
    BlitFadeAdd = 10,
    BlitBurn = 11,
    BlitScaledAddKeyed = 12,
    BlitScaledHalfKeyed = 13,
};

// x, y: centre. Scaled types (6, 7, 8, 12, 13): p1, p2 = horizontal and
// vertical scale in percent. Fade types (9, 10): p1 = level 0..255. Other
// types ignore p1, p2. A type outside 1..13 draws nothing. The picture's
// pixels are only read.
void DrawSprite(Pixel565* target, std::int32_t x, std::int32_t y, std::int32_t p1,
                std::int32_t p2, const Picture& picture, std::int32_t blendType);

} // namespace vyr
