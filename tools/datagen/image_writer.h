// Writers of the picture formats the show's loaders read: ".vqi" (run-length encoded
// TGA type 10 whose 16-bit pixels are Pixel565, top row first) and 8-bit PCX with a
// 256-colour palette.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"

namespace vyr::datagen {

// width * height pixels, row-major, top row first.
std::vector<std::uint8_t> EncodeVqi(const Pixel565* pixels, int width, int height);

// width * height palette indices (width even), palette = 256 * (r, g, b) 8-bit.
std::vector<std::uint8_t> EncodePcx(const std::uint8_t* indices, int width, int height,
                                    const std::uint8_t* palette);

} // namespace vyr::datagen
