#include "datagen/image_writer.h"

#include <algorithm>

namespace vyr::datagen {

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

} // namespace

std::vector<std::uint8_t> EncodeVqi(const Pixel565* pixels, int width, int height) {
    std::vector<std::uint8_t> out;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    out.reserve(18 + count * 2 + count / 64 + 16);
    out.push_back(0);  // no image ID
    out.push_back(0);  // no colour map
    out.push_back(10); // run-length encoded true colour
    for (int i = 0; i < 5; ++i) out.push_back(0);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<unsigned>(width));
    Put16(out, static_cast<unsigned>(height));
    out.push_back(16);
    out.push_back(0x20); // top row first

    // Packets run across row ends: the loader sees one stream of pixels. A run of two
    // already costs no more than the same two pixels inside a raw packet.
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && pixels[i + run] == pixels[i]) ++run;
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            Put16(out, pixels[i]);
            i += run;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < count && raw < 128 &&
               !(i + raw + 1 < count && pixels[i + raw] == pixels[i + raw + 1]))
            ++raw;
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        for (std::size_t k = 0; k < raw; ++k) Put16(out, pixels[i + k]);
        i += raw;
    }
    return out;
}

std::vector<std::uint8_t> EncodePcx(const std::uint8_t* indices, int width, int height,
                                    const std::uint8_t* palette) {
    std::vector<std::uint8_t> out(128, 0);
    out[0] = 10; // manufacturer
    out[1] = 5;  // version with a 256-colour palette
    out[2] = 1;  // run-length encoding
    out[3] = 8;  // bits per pixel
    auto set16 = [&out](std::size_t at, unsigned v) {
        out[at] = static_cast<std::uint8_t>(v & 0xFF);
        out[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    };
    set16(8, static_cast<unsigned>(width - 1));
    set16(10, static_cast<unsigned>(height - 1));
    set16(12, 72);
    set16(14, 72);
    out[65] = 1; // one plane
    set16(66, static_cast<unsigned>(width)); // bytes per scan line
    set16(68, 1);                            // colour palette

    // Runs stop at each scan line's end, as other PCX readers expect, although the
    // show's loader reads the data as one stream.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = indices + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int x = 0;
        while (x < width) {
            int run = 1;
            while (x + run < width && run < 63 && row[x + run] == row[x]) ++run;
            if (run >= 2 || row[x] >= 0xC0) {
                out.push_back(static_cast<std::uint8_t>(0xC0 | run));
                out.push_back(row[x]);
            } else {
                out.push_back(row[x]);
            }
            x += run;
        }
    }
    out.push_back(12);
    out.insert(out.end(), palette, palette + 768);
    return out;
}

} // namespace vyr::datagen
