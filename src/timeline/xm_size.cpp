/*
 * Adds up the size an XM 1.04 file's headers claim, by walking the header, then each pattern, then
 * each instrument with its sample headers and data. When a length it needs lies past the image, it
 * returns the end offset of that read instead.
 */
#include <cstring>

#include "timeline/midas.h"

namespace vyr {

namespace {

// Reads little-endian values, widened to 64 bits so that sums of lengths cannot wrap.
std::uint64_t Get16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint64_t Get32(const std::uint8_t* p) {
    return std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 | std::uint64_t(p[3]) << 24;
}

} // namespace

std::uint64_t XmDescribedSize(const std::uint8_t* data, std::size_t size) {
    if (!data || size < 80 || std::memcmp(data, "Extended Module: ", 17) != 0) return 0;
    if (Get16(data + 58) != 0x0104) return 0;
    const std::uint64_t patterns = Get16(data + 70);
    const std::uint64_t instruments = Get16(data + 72);
    // The header-size field at offset 60 counts from offset 60 itself.
    std::uint64_t at = 60 + Get32(data + 60);
    // Past the image every further length is unknown; what is known already
    // says the file is short.
    for (std::uint64_t i = 0; i < patterns; ++i) {
        if (at + 9 > size) return at + 9;
        // Each pattern holds its own header length at +0 and its packed data size at +7; example:
        // 9 and 100 move `at` forward by 109.
        at += Get32(data + at) + Get16(data + at + 7);
    }
    for (std::uint64_t i = 0; i < instruments; ++i) {
        // An instrument holds its header size at +0 and its sample count at +27.
        if (at + 29 > size) return at + 29;
        const std::uint64_t instrumentSize = Get32(data + at);
        const std::uint64_t samples = Get16(data + at + 27);
        if (samples == 0) {
            at += instrumentSize;
            continue;
        }
        if (at + 33 > size) return at + 33;
        const std::uint64_t sampleHeaderSize = Get32(data + at + 29);
        std::uint64_t headers = at + instrumentSize;
        std::uint64_t sampleData = 0;
        for (std::uint64_t k = 0; k < samples; ++k) {
            const std::uint64_t h = headers + k * sampleHeaderSize;
            if (h + 4 > size) return h + 4;
            sampleData += Get32(data + h);
        }
        // All sample headers come before all sample data, so the data lengths are summed and added
        // after the headers.
        at = headers + samples * sampleHeaderSize + sampleData;
    }
    return at;
}

} // namespace vyr
