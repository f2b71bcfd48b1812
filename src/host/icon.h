// The show's icon: the window gets it, and the installed desktop entry uses
// the same picture written as a PNG file (vyrdata icon).
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

constexpr std::int32_t kIconSize = 64;

// Draws the kIconSize x kIconSize icon, rows top first.
void DrawShowIcon(Pixel565* pixels);

} // namespace vyr
