// Any bytes as a .vqi file, decoded into a destination just large enough
// for the size its header claims (at most 256 x 256).
#include <cstdint>
#include <vector>

#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t capacity = 0;
    if (size >= 16) {
        std::size_t w = std::size_t(data[12] | data[13] << 8) % 257, h = std::size_t(data[14] | data[15] << 8) % 257;
        capacity = w * h;
    }
    std::vector<vyr::Pixel565> destination(capacity);
    vyr::DecodeVqi(data, size, destination.data(), capacity);
    return 0;
}
