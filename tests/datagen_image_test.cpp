// The .vqi and PCX writers, read back by the show's own decoders and, for PCX, by
// ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "datagen/image_writer.h"
#include "image/image.h"

using namespace vyr;
using namespace vyr::datagen;

namespace {

// Walks the packets and checks their headers against the data that follows.
struct PacketStats {
    // pixels sums the counts of all packets; runs and raws count packets of each kind.
    std::size_t pixels = 0, runs = 0, raws = 0;
    bool adjacentEqualInRaw = false; // a raw packet holding a run of three or more
};

// Skips the 18-byte header and the f[0] bytes after it; each packet header has its high bit set
// for a run of one 2-byte pixel, and its low 7 bits hold the count minus one, 1 to 128.
PacketStats Walk(const std::vector<std::uint8_t>& f) {
    PacketStats s;
    std::size_t i = 18 + f[0];
    while (i < f.size()) {
        const int h = f[i++], count = (h & 0x7F) + 1;
        if (h & 0x80) {
            ++s.runs;
            i += 2;
        } else {
            ++s.raws;
            // Compares each window of three consecutive pixels in a raw packet; for a count of 3,
            // one window covers bytes i to i + 5.
            for (int k = 2; k < count; ++k) {
                const std::size_t a = i + 2 * (k - 2);
                if (f[a] == f[a + 2] && f[a + 2] == f[a + 4] && f[a + 1] == f[a + 3] && f[a + 3] == f[a + 5])
                    s.adjacentEqualInRaw = true;
            }
            i += 2 * static_cast<std::size_t>(count);
        }
        s.pixels += static_cast<std::size_t>(count);
    }
    // The walk must end exactly at the file's end; landing past it means the last packet claims
    // pixels the file lacks.
    EXPECT_EQ(i, f.size()) << "a packet runs past the file's end";
    return s;
}

TEST(VqiWriter, RoundTripsThroughTheLoader) {
    struct Case {
        const char* what;
        int w, h;
        std::vector<Pixel565> px;
    };
    std::vector<Case> cases;
    cases.push_back({"one pixel", 1, 1, {0xF81F}});
    // 2100 = 300 × 7 equal pixels, which need runs of 128 crossing row ends: 16 full runs and one
    // of 52.
    cases.push_back({"constant, runs over row ends and past 128", 300, 7, std::vector<Pixel565>(2100, 0x07E0)});
    {
        std::vector<Pixel565> v(129 * 3);
        // 7919 is odd, so i * 7919 truncated to 16 bits differs for every i below 65536, and all
        // 387 pixels are distinct: three raw packets of 128 and a tail of 3.
        for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<Pixel565>(i * 7919);
        cases.push_back({"all different: raw packets of 128 and a tail", 129, 3, v});
    }
    {
        std::vector<Pixel565> v;
        // The k-th value is repeated (k % 5) + 1 times, 600 pixels in all; the resize cuts this to
        // the 500 of a 50×10 picture.
        for (int k = 0; k < 200; ++k)
            for (int r = 0; r < (k % 5) + 1; ++r) v.push_back(static_cast<Pixel565>(k * 331));
        v.resize(500, 0);
        cases.push_back({"mixed runs of 1 to 5", 50, 10, v});
    }
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> f = EncodeVqi(c.px.data(), c.w, c.h);
        ASSERT_GE(f.size(), 18u) << c.what;
        EXPECT_EQ(f[2], 10) << c.what;
        EXPECT_EQ(f[16], 16) << c.what;
        EXPECT_EQ(f[17], 0x20) << c.what;
        EXPECT_EQ(f[12] | f[13] << 8, c.w) << c.what;
        EXPECT_EQ(f[14] | f[15] << 8, c.h) << c.what;
        const PacketStats s = Walk(f);
        EXPECT_EQ(s.pixels, c.px.size()) << c.what;
        EXPECT_FALSE(s.adjacentEqualInRaw) << c.what;
        // Filled with 0xABCD and one element longer than the picture; the last element must still
        // hold it, so the decoder writes no pixel beyond the count.
        std::vector<Pixel565> back(c.px.size() + 1, 0xABCD);
        EXPECT_EQ(DecodeVqi(f.data(), f.size(), back.data(), back.size()), c.px.size()) << c.what;
        // Two bytes per pixel are compared.
        EXPECT_EQ(0, std::memcmp(back.data(), c.px.data(), c.px.size() * 2)) << c.what;
        EXPECT_EQ(back.back(), 0xABCD) << c.what;
    }
    // A constant picture costs one 3-byte run per 128 pixels.
    EXPECT_EQ(EncodeVqi(cases[1].px.data(), 300, 7).size(), 18u + 3 * ((2100 + 127) / 128));
}

// Red equals the index, so all 256 colours differ; blue wraps at 8 bits.
std::vector<std::uint8_t> TestPalette() {
    std::vector<std::uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[i * 3] = static_cast<std::uint8_t>(i);
        pal[i * 3 + 1] = static_cast<std::uint8_t>(255 - i);
        pal[i * 3 + 2] = static_cast<std::uint8_t>(i * 37);
    }
    return pal;
}

// Rows 0 and 1 are all 0xC5; later rows start with 100 pixels of 7 and then vary; the last column
// is always 0xFF.
std::vector<std::uint8_t> TestIndices(int w, int h) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Long runs, bytes at and above 0xC0 alone and in runs, runs across row ends.
            std::uint8_t b = static_cast<std::uint8_t>(y < 2 ? 0xC5 : (x < 100 ? 7 : (x * 13 + y) & 0xFF));
            if (x == w - 1) b = 0xFF;
            v[static_cast<std::size_t>(y) * w + x] = b;
        }
    return v;
}

TEST(PcxWriter, RoundTripsThroughTheLoader) {
    const int w = 130, h = 5;
    const std::vector<std::uint8_t> idx = TestIndices(w, h), pal = TestPalette();
    const std::vector<std::uint8_t> f = EncodePcx(idx.data(), w, h, pal.data());
    // A 128-byte header, some image data, then the 769-byte tail: the marker 12 and 768 palette
    // bytes.
    ASSERT_GT(f.size(), 128u + 769u);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[65], 1);
    // Bytes per line equals the width here, since 130 is even.
    EXPECT_EQ(f[66] | f[67] << 8, w);
    EXPECT_EQ(f[f.size() - 769], 12);

    // Every byte of 0xC0 or more is written as a run; runs never cross a row end.
    std::size_t i = 128, x = 0;
    while (i < f.size() - 769) {
        std::size_t count = 1;
        if (f[i] >= 0xC0) {
            count = f[i] & 0x3F;
            EXPECT_GE(count, 1u);
            i += 2;
        } else {
            ++i;
        }
        x += count;
        EXPECT_LE(x, static_cast<std::size_t>(w));
        // x returns to 0 only at a row end, so a run passing the end of a row shows as x above w,
        // and x ending at 0 means whole rows.
        if (x == static_cast<std::size_t>(w)) x = 0;
    }
    EXPECT_EQ(x, 0u);

    std::vector<std::uint8_t> back(idx.size() + 1, 0x33);
    EXPECT_EQ(DecodePcx(f.data(), f.size(), back.data(), back.size()), idx.size());
    EXPECT_EQ(0, std::memcmp(back.data(), idx.data(), idx.size()));
    // The loader keeps the palette at 6 bits per component: red 200 becomes 50, and green 255 -
    // 200 = 55 becomes 13.
    EXPECT_EQ(Palette6[3 * 200], 200 / 4);
    EXPECT_EQ(Palette6[3 * 200 + 1], 55 / 4);
}

TEST(PcxWriter, ImageMagickReadsTheSamePicture) {
    // The test is skipped, not failed, when convert is not installed.
    if (std::system("/usr/bin/convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick missing";
    const int w = 64, h = 6;
    const std::vector<std::uint8_t> idx = TestIndices(w, h), pal = TestPalette();
    const std::vector<std::uint8_t> f = EncodePcx(idx.data(), w, h, pal.data());
    const std::string base = (std::filesystem::temp_directory_path() / ("vyr_pcx_" + std::to_string(::getpid()))).string();
    std::ofstream(base + ".pcx", std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
    // Converts to raw 8-bit RGB, three bytes per pixel, with no header.
    ASSERT_EQ(std::system(("/usr/bin/convert " + base + ".pcx -depth 8 rgb:" + base + ".rgb").c_str()), 0);
    std::ifstream in(base + ".rgb", std::ios::binary);
    std::vector<char> rgb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove((base + ".pcx").c_str());
    std::remove((base + ".rgb").c_str());
    // 64 × 6 pixels at 3 bytes each: 1152 bytes.
    ASSERT_EQ(rgb.size(), idx.size() * 3);
    for (std::size_t k = 0; k < idx.size(); ++k)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(static_cast<std::uint8_t>(rgb[k * 3 + c]), pal[idx[k] * 3 + c]) << "pixel " << k;
}

} // namespace
