// Any bytes as a PCX file: the indices into a 256 x 256 destination, their
// pixels through the palette, and the lighting tables of a texture.
#include <cstdint>
#include <cstdlib>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static vyr::Texture texture;
    if (!texture.Indices) {
        auto* block = static_cast<std::uint8_t*>(std::calloc(3 * 65536 + 0x50200, 1));
        texture.Indices = block;
        texture.Pixels = reinterpret_cast<vyr::Pixel565*>(block + 65536);
        texture.ShadeTable = reinterpret_cast<vyr::Pixel565*>(block + 3 * 65536);
        texture.ChannelTables = block + 3 * 65536 + 0x20000;
        texture.Ramp = reinterpret_cast<vyr::Pixel565*>(block + 3 * 65536 + 0x50000);
    }
    std::size_t capacity = size % 65537; // also destinations smaller than the picture
    vyr::DecodePcx(data, size, texture.Indices, capacity);
    vyr::IndexToPixel565(texture.Indices, texture.Pixels, 2 * 65536);
    vyr::BuildLightingTables(texture);
    return 0;
}
