// .vqi and PCX decoding and the lighting tables. Pictures are written as
// plain files into a temporary working folder, where the entry lookup finds
// them before any archive; PCX files also come from ImageMagick.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/archive.h"
#include "image/image.h"

using namespace vyr;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A fatal assertion inside a void helper returns only from this helper, so the calling test goes
// on and then fails on the missing file.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Gives an empty vector when the file cannot be opened, which later size and byte checks then
// report.
Bytes ReadFile(const std::string& path) {
    Bytes bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(std::uint8_t(c));
        std::fclose(f);
    }
    return bytes;
}

// Runs each test in a fresh temporary working folder.
class ImageTest : public ::testing::Test {
protected:
    // The test moves into the new folder before anything is written, so relative names such as
    // "t.vqi" land there and are found by the entry lookup; InitEntryBuffer runs for every test
    // after the folder change.
    void SetUp() override {
        ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
        char pattern[] = "/tmp/vyr_image_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        InitEntryBuffer();
    }
    // Returns to the saved folder before removing the temporary one; the shell's result is read
    // only to be dropped.
    void TearDown() override {
        ASSERT_EQ(chdir(saved_), 0);
        if (std::system(("rm -rf " + dir_).c_str()) != 0) {}
    }
    std::string dir_;
    // getcwd returns null when the path needs more than these 4096 bytes, which the assertion in
    // SetUp catches.
    char saved_[4096];
};

// The 18 header bytes are followed by idLength filler bytes of 'i', so the decoder has to skip
// them before the first packet. Width and height (bytes 12 to 15) stay zero unless a test sets
// them.
Bytes VqiHeader(std::uint8_t idLength = 0) {
    Bytes h(18, 0);
    h[0] = idLength;
    h[2] = 10;
    h[16] = 16;
    h[17] = 0x20;
    h.resize(18 + idLength, 'i');
    return h;
}

// Header byte count-1 with the top bit clear, then every pixel low byte first; two pixels give
// header 0x01, and at most 128 pixels fit one packet.
void AddRaw(Bytes& file, const std::vector<Pixel565>& pixels) {
    file.push_back(std::uint8_t(pixels.size() - 1));
    for (Pixel565 p : pixels) file.push_back(std::uint8_t(p)), file.push_back(std::uint8_t(p >> 8));
}

// Header 0x80 | (count-1), so 128 repeats give 0xFF, followed by the single value low byte first.
void AddRun(Bytes& file, Pixel565 value, int count) {
    file.push_back(std::uint8_t(0x80 | (count - 1)));
    file.push_back(std::uint8_t(value));
    file.push_back(std::uint8_t(value >> 8));
}

// Each case is decoded once without and once with 5 id bytes. For "run 0x85", 0x85 means 5 + 1 = 6
// copies of 0xF81F. In "run cut short" the run lacks its high value byte and writes nothing, and
// in "raw beyond capacity" 3 pixels are announced but only 2 fit.
TEST_F(ImageTest, VqiPackets) {
    struct Case {
        const char* what;
        Bytes packets;
        std::size_t capacity;
        std::vector<Pixel565> expected; // then the rest of the destination is untouched
    };
    const Case cases[] = {
        {"run 0x85", {0x85, 0x1F, 0xF8}, 16, std::vector<Pixel565>(6, 0xF81F)},
        {"raw 0x00", {0x00, 0x34, 0x12}, 16, {0x1234}},
        {"raw then run", {0x01, 0x01, 0x00, 0x02, 0x00, 0x81, 0xFF, 0xFF}, 16, {1, 2, 0xFFFF, 0xFFFF}},
        {"run cut short", {0x00, 0x34, 0x12, 0x85, 0x1F}, 16, {0x1234}},
        {"raw cut short", {0x02, 0x01, 0x00, 0x02, 0x00}, 16, {}},
        {"run beyond capacity", {0x85, 0x1F, 0xF8, 0x00, 1, 0}, 4, std::vector<Pixel565>(4, 0xF81F)},
        {"raw beyond capacity", {0x02, 1, 0, 2, 0, 3, 0}, 2, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (std::uint8_t idLength : {0, 5}) {
            Bytes file = VqiHeader(idLength);
            file.insert(file.end(), c.packets.begin(), c.packets.end());
            WriteFile("t.vqi", file);
            // Four 0xAAAA pixels past the capacity show any write beyond it.
            std::vector<Pixel565> destination(c.capacity + 4, 0xAAAA);
            LoadTexture(destination.data(), "t.vqi", c.capacity);
            std::vector<Pixel565> expected = c.expected;
            expected.resize(destination.size(), 0xAAAA);
            EXPECT_EQ(destination, expected);
        }
    }
}

TEST_F(ImageTest, ShortOrMissingVqiLeavesDestinationUnchanged) {
    // 17 bytes is one short of the 18-byte header.
    WriteFile("short.vqi", Bytes(17, 0x85));
    std::vector<Pixel565> destination(8, 0xAAAA);
    LoadTexture(destination.data(), "short.vqi", 8);
    LoadTexture(destination.data(), "missing.vqi", 8);
    EXPECT_EQ(destination, std::vector<Pixel565>(8, 0xAAAA));
}

TEST_F(ImageTest, PacketsAcrossRowEndsFillAWholeWidescreenPicture) {
    const int count = 640 * 360;
    std::vector<Pixel565> expected(count);
    Bytes file = VqiHeader();
    // Width 640 and height 360, each stored low byte first.
    file[12] = 640 & 0xFF, file[13] = 640 >> 8, file[14] = 360 & 0xFF, file[15] = 360 >> 8;
    int at = 0, n = 0;
    while (at < count) {
        // For n = 1 the length is 38; lengths cycle through 1 to 128, so packets keep crossing the
        // 640-pixel row ends.
        int length = 1 + (n * 37) % 128; // lengths unrelated to the row width
        // The last packet is cut so the total is exactly 640 * 360 = 230400 pixels.
        if (length > count - at) length = count - at;
        // Odd n writes a run, even n a raw packet, so both kinds cross row ends.
        if (n % 2) {
            Pixel565 v = Pixel565(n * 977);
            AddRun(file, v, length);
            for (int i = 0; i < length; ++i) expected[at + i] = v;
        } else {
            std::vector<Pixel565> raw(length);
            for (int i = 0; i < length; ++i) raw[i] = expected[at + i] = Pixel565((at + i) * 31);
            AddRaw(file, raw);
        }
        at += length;
        ++n;
    }
    WriteFile("wide.vqi", file);
    std::vector<Pixel565> destination(count + 16, 0xAAAA);
    LoadTexture(destination.data(), "wide.vqi", count);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), destination.begin()));
    for (int i = count; i < count + 16; ++i) EXPECT_EQ(destination[i], 0xAAAA);
}

TEST_F(ImageTest, ColourRamp) {
    Pixel565 ramp[256];
    BuildColourRamp(ramp);
    EXPECT_EQ(ramp[0], 0x0000);
    EXPECT_EQ(ramp[32], 0x18C3);
    EXPECT_EQ(ramp[100], 0x536F);
    EXPECT_EQ(ramp[200], 0xFEEB);
    EXPECT_EQ(ramp[255], 0x2FFF);
}

TEST_F(ImageTest, RampTextureLayout) {
    Bytes file = VqiHeader();
    AddRun(file, 0x1234, 128);
    AddRun(file, 0x4321, 128);
    WriteFile("ramp.vqi", file);
    Texture t;
    LoadRampTexture(t, "ramp.vqi", 16);
    ASSERT_NE(t.Pixels, nullptr);
    // Two runs of 128 fill the 16 x 16 texture, and the ramp follows its 16 * 16 * 2 = 512 bytes
    // in the same block.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(t.Ramp), reinterpret_cast<std::uint8_t*>(t.Pixels) + 16 * 16 * 2);
    EXPECT_EQ(t.Pixels[127], 0x1234);
    EXPECT_EQ(t.Pixels[255], 0x4321);
    // Matches ramp[32] from BuildColourRamp in the ColourRamp test.
    EXPECT_EQ(t.Ramp[32], 0x18C3);
    EXPECT_EQ(t.Indices, nullptr);
    EXPECT_EQ(t.ShadeTable, nullptr);
    // Pixels is the start of the single block, so freeing it releases the ramp too.
    std::free(t.Pixels);
}

// The box outside which every texel is zero is measured from the decoded
// pixels of a full-size texture; a smaller texture keeps the whole box (the
// fillers address 256 x 256 texels whatever was loaded).
TEST_F(ImageTest, RampTextureMeasuresItsNonZeroBox) {
    auto black = [](Bytes& file, int count) {
        // Zero runs of at most 128 pixels, the largest one packet holds.
        for (; count > 0; count -= 128) AddRun(file, 0, count < 128 ? count : 128);
    };
    Bytes file = VqiHeader();
    black(file, 10 * 256 + 30);   // rows 0-9, then row 10 up to u = 29
    AddRun(file, 0x0001, 1);      // (30, 10): the faintest blue still counts
    black(file, 256 + 100);       // row 11 black but for
    AddRun(file, 0xF800, 1);      // (131, 11)
    // After (131, 11) the next index is 11 * 256 + 132 = 2948; black runs up to index 255 * 256 +
    // 129 = 65409, which is 62462 pixels.
    black(file, 255 * 256 + 130 - (11 * 256 + 132)); // to (129, 255)
    AddRun(file, 0x0020, 1);      // (130, 255)
    // (130, 255) is index 65410; 125 more pixels end the texture at 65536.
    black(file, 125);
    WriteFile("box.vqi", file);
    Texture t;
    LoadRampTexture(t, "box.vqi", 256);
    ASSERT_NE(t.Pixels, nullptr);
    ASSERT_EQ(t.Pixels[11 * 256 + 131], 0xF800);
    EXPECT_EQ(t.NonZero.UMin, 30);
    EXPECT_EQ(t.NonZero.UMax, 131);
    EXPECT_EQ(t.NonZero.VMin, 10);
    EXPECT_EQ(t.NonZero.VMax, 255);
    std::free(t.Pixels);

    Texture small;
    // The same file loaded at size 16 keeps the full 0 to 255 box.
    LoadRampTexture(small, "box.vqi", 16);
    ASSERT_NE(small.Pixels, nullptr);
    EXPECT_EQ(small.NonZero.UMin, 0);
    EXPECT_EQ(small.NonZero.UMax, 255);
    EXPECT_EQ(small.NonZero.VMin, 0);
    EXPECT_EQ(small.NonZero.VMax, 255);
    std::free(small.Pixels);
}

// A PCX file: zero header, data, marker 12, palette.
Bytes Pcx(const Bytes& data, const Bytes& palette) {
    // Byte 3 is 8 bits per pixel and byte 65 one plane. The extent bytes 8 to 11 stay zero unless
    // a test sets them, and the palette is padded to 256 colours of 3 bytes.
    Bytes file(128, 0);
    file[0] = 10, file[1] = 5, file[2] = 1, file[3] = 8, file[65] = 1;
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(12);
    Bytes p = palette;
    p.resize(768, 0);
    file.insert(file.end(), p.begin(), p.end());
    return file;
}

TEST_F(ImageTest, PcxRunsAndPalette) {
    struct Case {
        const char* what;
        Bytes data;
        Bytes expected;
    };
    const Case cases[] = {
        {"0xC3 0x07 0x05", {0xC3, 0x07, 0x05}, {7, 7, 7, 5}},
        {"0xC0 writes nothing", {0xC0, 0x09, 0x04}, {4}},
        {"run value of 0xC0 and more", {0xC2, 0xFF, 0xBF}, {0xFF, 0xFF, 0xBF}},
        {"data ends inside a run", {0x05, 0xC3}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Palette bytes are divided by 4: 252 to 254 all give 63, and 20 * 4 + 3 gives 20.
        WriteFile("p.pcx", Pcx(c.data, {252, 253, 254, 0, 0, 0, 40 * 4, 20 * 4 + 3, 10 * 4}));
        Bytes destination(8, 0xAA);
        LoadPcx(destination.data(), "p.pcx", 8);
        Bytes expected = c.expected;
        expected.resize(8, 0xAA);
        EXPECT_EQ(destination, expected);
    }
    EXPECT_EQ(Palette6[0], 63);
    EXPECT_EQ(Palette6[7], 20);
    Bytes indices = {0, 1, 2};
    Pixel565 pixels[3];
    IndexToPixel565(indices.data(), pixels, 6);
    EXPECT_EQ(pixels[0], 0xFFFF);
    EXPECT_EQ(pixels[1], 0x0000);
    // Entry 2 is (40, 20, 10) in 6 bits; red and blue lose one bit to 20 and 5, green keeps 20,
    // giving 20 * 2048 + 20 * 32 + 5.
    EXPECT_EQ(pixels[2], Pixel565(20 * 2048 + 20 * 32 + 5));

    // Too short to hold a palette: nothing decoded, palette kept.
    WriteFile("short.pcx", Bytes(895, 0xC5));
    Bytes destination(4, 0xAA);
    LoadPcx(destination.data(), "short.pcx", 4);
    LoadPcx(destination.data(), "missing.pcx", 4);
    EXPECT_EQ(destination, Bytes(4, 0xAA));
    // Still 63 from the previous file, so a failed load does not touch the palette.
    EXPECT_EQ(Palette6[0], 63);

    // Capacity is never exceeded, whatever the runs say.
    WriteFile("long.pcx", Pcx({0xFF, 1, 0xFF, 2, 3}, {}));
    destination.assign(70, 0xAA);
    // 0xFF repeats 63 times: bytes 0 to 62 are 1, and the 2s from byte 63 are cut at 66, which is
    // also the returned count.
    EXPECT_EQ(DecodePcx(ReadFile("long.pcx").data(), ReadFile("long.pcx").size(), destination.data(), 66), 66u);
    EXPECT_EQ(destination[62], 1);
    EXPECT_EQ(destination[63], 2);
    EXPECT_EQ(destination[65], 2);
    EXPECT_EQ(destination[66], 0xAA);
}

TEST_F(ImageTest, LightingTables) {
    // Palette entries, divided by 4: 0 black, 1 white, 2 (40, 20, 10).
    WriteFile("s.pcx", Pcx({0x00, 0x01, 0x02}, {0, 0, 0, 255, 255, 255, 160, 80, 40}));
    Texture t;
    LoadShadeTexture(t, "s.pcx", 16);
    ASSERT_NE(t.Indices, nullptr);
    std::uint8_t* block = t.Indices;
    // Layout for size 16: 256 index bytes, then 256 pixels of 2 bytes end at 768.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(t.Pixels), block + 256);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(t.ShadeTable), block + 768);
    // The shade table is 256 levels by 256 indices of 2 bytes, 0x20000 bytes; three channel tables
    // of 65536 bytes each follow, 0x30000 bytes in all.
    EXPECT_EQ(t.ChannelTables, block + 768 + 0x20000);
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(t.Ramp), block + 768 + 0x50000);
    EXPECT_EQ(t.Indices[2], 2);
    EXPECT_EQ(t.Pixels[1], 0xFFFF);

    // Level 0 shades every index to black.
    for (int index = 0; index < 256; ++index) EXPECT_EQ(t.ShadeTable[index], 0) << index;
    struct Case {
        int level, index;
        Pixel565 shade;
    };
    // Levels halve with ties to even: 1 -> 0, 3 -> 2, 5 -> 2, 7 -> 4.
    const Case cases[] = {{255, 0, 0xFFFF}, {100, 2, 0x70E0}, {1, 1, 0x0000},
                          {3, 1, 0x0841},   {5, 1, 0x0841},   {7, 1, 0x1082}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // Shades are looked up as level * 256 + index, the same position in the shade table and in
        // each of the three channel tables.
        int at = c.level * 256 + c.index;
        Pixel565 s = t.ShadeTable[at];
        EXPECT_EQ(s, c.shade);
        // Red is kept as its 5-bit value times 8, green as 6 bits and blue as 5 bits, 65536 bytes
        // apart.
        EXPECT_EQ(t.ChannelTables[at], (s >> 11) * 8);
        EXPECT_EQ(t.ChannelTables[65536 + at], (s >> 5) & 63);
        EXPECT_EQ(t.ChannelTables[131072 + at], s & 31);
    }
    EXPECT_EQ(t.Ramp[0], 0x0000);
    EXPECT_EQ(t.Ramp[2], 0x0020);
    EXPECT_EQ(t.Ramp[125], 0xFFDF);
    EXPECT_EQ(t.Ramp[126], 0xFFFF);
    EXPECT_EQ(t.Ramp[255], 0xFFFF);
    // The light palette after the ramp, red, green and blue in its low bytes.
    EXPECT_EQ(reinterpret_cast<std::uint8_t*>(t.LightPalette), block + 768 + 0x50200);
    EXPECT_EQ(t.LightPalette[0], 0u);
    EXPECT_EQ(t.LightPalette[1], 0x3F3F3Fu);
    EXPECT_EQ(t.LightPalette[2], 40u | 20u << 8 | 10u << 16);
    std::free(block);
}

// A 256 x 256 texture holds each texel's light palette entry after the
// palette; smaller ones have none (the colour-light fill then reads the
// channel tables).
TEST_F(ImageTest, LightTexelsHoldEachTexelsPaletteEntry) {
    Bytes data(65536);
    // Indices 0, 1 and 2 spread over all 65536 texels.
    for (std::size_t t = 0; t < data.size(); ++t) data[t] = static_cast<std::uint8_t>((t * 7 + t / 256) % 3);
    Bytes file = Pcx(data, {0, 0, 0, 255, 255, 255, 160, 80, 40});
    // Bytes 8 and 10 are the low bytes of the largest x and y, so 255 makes a 256 by 256 picture.
    file[8] = file[10] = 255;
    WriteFile("big.pcx", file);
    Texture t;
    LoadShadeTexture(t, "big.pcx", 256);
    ASSERT_NE(t.LightTexels, nullptr);
    // The texels start right after the 256 palette entries.
    EXPECT_EQ(t.LightTexels, t.LightPalette + 256);
    for (std::size_t k = 0; k < data.size(); ++k) ASSERT_EQ(t.LightTexels[k], t.LightPalette[data[k]]) << k;
    EXPECT_EQ(t.LightTexels[2], 40u | 20u << 8 | 10u << 16);
    std::free(t.Indices);

    WriteFile("s.pcx", Pcx({0x00, 0x01, 0x02}, {}));
    // Reloading into the same Texture at size 16 sets LightTexels back to null.
    LoadShadeTexture(t, "s.pcx", 16);
    EXPECT_EQ(t.LightTexels, nullptr);
    std::free(t.Indices);
}

TEST_F(ImageTest, BumpTextureKeepsTheColourPaletteAndTheHeights) {
    // 0xC4 0x01 fills all four texels of the 2 x 2 texture with index 1, and the trailing 0x00
    // does not fit.
    WriteFile("colour.pcx", Pcx({0xC4, 0x01, 0x00}, {0, 0, 0, 252, 0, 0}));
    // 0xC2 0x09 gives 9, 9, then the literals 7 and 8.
    WriteFile("bump.pcx", Pcx({0xC2, 0x09, 0x07, 0x08}, {0, 252, 0}));
    Texture t;
    LoadBumpTexture(t, "colour.pcx", "bump.pcx", 2);
    ASSERT_NE(t.Indices, nullptr);
    EXPECT_EQ(Palette6[3], 63); // the colour picture's red, not the bump picture's green
    EXPECT_EQ(Palette6[1], 0);
    // Indices (4 bytes) and pixels (8 bytes) take 3 * 4 bytes, and the tables and ramp then end
    // 0x50200 bytes further, where the height map starts.
    EXPECT_EQ(HeightMapOf(t), t.Indices + 3 * 4 + 0x50200);
    EXPECT_EQ(Bytes(HeightMapOf(t), HeightMapOf(t) + 4), (Bytes{9, 9, 7, 8}));
    EXPECT_EQ(Bytes(t.Indices, t.Indices + 4), (Bytes{1, 1, 1, 1}));
    EXPECT_EQ(t.Pixels[0], 0xF800);
    // The light palette past the height map, from the colour picture's palette.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(t.LightPalette), HeightMapOf(t) + 4);
    EXPECT_EQ(t.LightPalette[1], 63u);
    std::free(t.Indices);
}

TEST_F(ImageTest, ImageMagickPcxDecodesToItsColours) {
    const int w = 64, h = 48;
    // Needs ImageMagick at /usr/bin/convert: a swirled gradient reduced to 256 colours is saved as
    // PCX, and the same picture is written as raw 8-bit RGB for comparison.
    std::string make = "/usr/bin/convert -size 64x48 gradient:red-blue -swirl 90 -colors 256 pcx:im.pcx"
                       " && /usr/bin/convert im.pcx -depth 8 rgb:im.rgb";
    ASSERT_EQ(std::system(make.c_str()), 0);
    Bytes file = ReadFile("im.pcx"), rgb = ReadFile("im.rgb");
    ASSERT_EQ(file[3], 8); // 8 bits, one plane, scan lines as wide as the picture
    ASSERT_EQ(file[65], 1);
    // Bytes 66 and 67 hold the bytes per scan line; being equal to the width means no padding
    // between rows.
    ASSERT_EQ(file[66] | file[67] << 8, w);
    ASSERT_EQ(rgb.size(), std::size_t(w * h * 3));

    Bytes indices(w * h + 8, 0xAA);
    LoadPcx(indices.data(), "im.pcx", w * h);
    int distinct[256] = {};
    for (int i = 0; i < w * h; ++i) {
        const std::uint8_t* p = Palette6 + indices[i] * 3;
        // Palette6 holds 6-bit values, so each 8-bit channel is shifted right by 2 before
        // comparing.
        ASSERT_EQ(p[0], rgb[i * 3] >> 2) << i;
        ASSERT_EQ(p[1], rgb[i * 3 + 1] >> 2) << i;
        ASSERT_EQ(p[2], rgb[i * 3 + 2] >> 2) << i;
        distinct[indices[i]] = 1;
    }
    int colours = 0;
    for (int d : distinct) colours += d;
    EXPECT_GT(colours, 16); // a real multi-colour picture, not a flat one
    for (int i = w * h; i < w * h + 8; ++i) EXPECT_EQ(indices[i], 0xAA);

    // The same file into a smaller destination stops at its end.
    Bytes half(w * h / 2 + 8, 0xAA);
    // Capacity is half the picture, and the eight bytes after it must stay 0xAA.
    LoadPcx(half.data(), "im.pcx", w * h / 2);
    EXPECT_TRUE(std::equal(half.begin(), half.begin() + w * h / 2, indices.begin()));
    for (int i = w * h / 2; i < w * h / 2 + 8; ++i) EXPECT_EQ(half[i], 0xAA);
}

} // namespace
