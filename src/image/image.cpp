// .vqi and PCX decoding, the colour ramp and the PCX lighting tables.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "image/image.h"

namespace vyr {

std::uint8_t Palette6[768];

namespace {

constexpr std::size_t VqiHeaderSize = 18;
constexpr std::size_t PcxHeaderSize = 128;
constexpr std::size_t PcxTrailerSize = 769; // palette marker + 768 palette bytes
constexpr std::size_t PcxTablesSize = 0x50200;
constexpr std::int32_t MaxTextureSize = 4096;

// What the show reserved for a picture is its size; a header that says
// otherwise, or data that ends before the picture is full, leaves the rest
// as it was (black).
void NoteDataFaultSize(const char* name, std::size_t width, std::size_t height, std::size_t wanted) {
    char reason[128];
    std::snprintf(reason, sizeof reason, "wrong size: %zu x %zu pixels, the show needs %zu", width, height, wanted);
    NoteDataFault(name, reason);
}

void NoteDataFaultShort(const char* name, std::size_t got, std::size_t wanted) {
    char reason[128];
    std::snprintf(reason, sizeof reason, "damaged: its data ends after %zu of %zu pixels", got, wanted);
    NoteDataFault(name, reason);
}

// level * 0.5 rounded to nearest, ties to even.
inline std::int32_t HalfLevel(std::int32_t level) {
    std::int32_t half = level >> 1;
    return (level & 1) && (half & 1) ? half + 1 : half;
}

inline std::int32_t Clamp(std::int32_t v, std::int32_t hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Rounds half to even and keeps the magnitude; the sines turn negative.
inline std::int32_t RampChannel(long double angleDivisor, long double maximum, std::int32_t i,
                                std::int32_t limit) {
    const long double pi = 3.141592653589793238462643383279502884L;
    long double v = std::sin((long double)i * pi / angleDivisor) * maximum * (long double)i / 200.0L;
    std::int32_t r = std::abs((std::int32_t)std::nearbyint(v));
    return r > limit ? limit : r;
}

bool TextureSizeValid(std::int32_t size) { return size > 0 && size <= MaxTextureSize; }

} // namespace

// ---------------------------------------------------------------------------
// .vqi
// ---------------------------------------------------------------------------
std::size_t DecodeVqi(const std::uint8_t* file, std::size_t fileSize, Pixel565* destination,
                      std::size_t capacityPixels) {
    if (fileSize < VqiHeaderSize) return 0;
    std::size_t start = VqiHeaderSize + file[0];
    if (fileSize <= start) return 0;
    const std::uint8_t* p = file + start;
    std::size_t n = fileSize - start;
    std::size_t written = 0;
    while (n > 0 && written < capacityPixels) {
        std::size_t count = std::size_t(p[0] & 0x7F) + 1;
        std::size_t room = capacityPixels - written;
        if (p[0] & 0x80) {
            if (n < 3) break; // the data ends inside the packet
            Pixel565 value = Pixel565(p[1] | p[2] << 8);
            std::size_t k = count < room ? count : room;
            for (std::size_t i = 0; i < k; ++i) destination[written + i] = value;
            written += k;
            p += 3;
            n -= 3;
        } else {
            std::size_t bytes = 1 + 2 * count;
            if (n < bytes) break;
            std::size_t k = count < room ? count : room;
            for (std::size_t i = 0; i < k; ++i)
                destination[written + i] = Pixel565(p[1 + 2 * i] | p[2 + 2 * i] << 8);
            written += k;
            p += bytes;
            n -= bytes;
        }
    }
    return written;
}

void LoadTexture(Pixel565* destination, const char* name, std::size_t capacityPixels) {
    EntryReader reader;
    LoadEntry(reader, name);
    if (reader.Size == 0) return; // missing: noted by LoadEntry
    if (reader.Size < std::int32_t(VqiHeaderSize)) {
        NoteDataFault(name, "not a picture: shorter than its header");
        return;
    }
    // The decoder reads EntryBuffer directly: nothing loads another entry
    // while it runs. It trusts only the data, not the header; the header is
    // read here to say what is wrong with a file that is not the picture.
    const std::size_t width = EntryBuffer[12] | EntryBuffer[13] << 8;
    const std::size_t height = EntryBuffer[14] | EntryBuffer[15] << 8;
    const std::size_t written = DecodeVqi(EntryBuffer, std::size_t(reader.Size), destination, capacityPixels);
    if (EntryBuffer[2] != 10)
        NoteDataFault(name, "not a picture: not a run-length true-colour image");
    else if (width * height != capacityPixels)
        NoteDataFaultSize(name, width, height, capacityPixels);
    else if (written < capacityPixels)
        NoteDataFaultShort(name, written, capacityPixels);
}

void BuildColourRamp(Pixel565* ramp) {
    for (std::int32_t i = 0; i < 256; ++i) {
        std::int32_t blue = RampChannel(180.0L, 31.0L, i, 31);
        std::int32_t green = RampChannel(150.0L, 63.0L, i, 63);
        std::int32_t red = RampChannel(130.0L, 31.0L, i, 31);
        ramp[i] = Pixel565(red * 2048 + green * 32 + blue);
    }
}

TexelBox NonZeroBoxOf(const Pixel565* pixels) {
    std::int32_t uMin = 256, uMax = -1, vMin = 256, vMax = -1;
    for (std::int32_t v = 0; v < 256; ++v) {
        const Pixel565* row = pixels + v * 256;
        std::int32_t first = 0, last = 255;
        while (first < 256 && row[first] == 0) ++first;
        if (first == 256) continue;
        while (row[last] == 0) --last;
        uMin = first < uMin ? first : uMin;
        uMax = last > uMax ? last : uMax;
        vMin = v < vMin ? v : vMin;
        vMax = v;
    }
    TexelBox box;
    if (uMax < 0) {
        box.UMin = 255, box.UMax = 0, box.VMin = 255, box.VMax = 0;
        return box;
    }
    box.UMin = std::uint8_t(uMin), box.UMax = std::uint8_t(uMax);
    box.VMin = std::uint8_t(vMin), box.VMax = std::uint8_t(vMax);
    return box;
}

void LoadRampTexture(Texture& texture, const char* name, std::int32_t size) {
    if (!TextureSizeValid(size)) return;
    std::size_t pixels = std::size_t(size) * std::size_t(size);
    auto* block = static_cast<std::uint8_t*>(std::calloc(pixels * 2 + 512, 1));
    if (!block) return;
    texture.Pixels = reinterpret_cast<Pixel565*>(block);
    texture.Ramp = reinterpret_cast<Pixel565*>(block + pixels * 2);
    LoadTexture(texture.Pixels, name, pixels);
    BuildColourRamp(texture.Ramp);
    // The fillers address 256 x 256 texels whatever the size was.
    texture.NonZero = size == 256 ? NonZeroBoxOf(texture.Pixels) : TexelBox{};
}

// ---------------------------------------------------------------------------
// PCX
// ---------------------------------------------------------------------------
std::size_t DecodePcx(const std::uint8_t* file, std::size_t fileSize, std::uint8_t* destination,
                      std::size_t capacityBytes) {
    if (fileSize < PcxHeaderSize + PcxTrailerSize - 1) return 0;
    const std::uint8_t* palette = file + fileSize - 768;
    // The data between header and palette ends with the palette marker,
    // which is not decoded.
    std::size_t dataBytes = fileSize - PcxHeaderSize - 768;
    std::size_t n = dataBytes > 0 ? dataBytes - 1 : 0;
    const std::uint8_t* data = file + PcxHeaderSize;
    std::size_t written = 0, i = 0;
    while (i < n && written < capacityBytes) {
        std::uint8_t b = data[i];
        if (b >= 0xC0) {
            if (i + 1 >= n) break; // the data ends inside the run
            std::size_t count = b & 0x3F;
            std::size_t room = capacityBytes - written;
            if (count > room) count = room;
            std::memset(destination + written, data[i + 1], count);
            written += count;
            i += 2;
        } else {
            destination[written++] = b;
            ++i;
        }
    }
    for (int k = 0; k < 768; ++k) Palette6[k] = std::uint8_t(palette[k] / 4);
    return written;
}

void LoadPcx(std::uint8_t* destination, const char* name, std::size_t capacityBytes) {
    EntryReader reader;
    LoadEntry(reader, name);
    if (reader.Size == 0) return; // missing: noted by LoadEntry
    if (reader.Size < std::int32_t(PcxHeaderSize + PcxTrailerSize - 1)) {
        NoteDataFault(name, "not a picture: shorter than its header and palette");
        return;
    }
    const std::size_t width = std::size_t(EntryBuffer[8] | EntryBuffer[9] << 8) + 1 - (EntryBuffer[4] | EntryBuffer[5] << 8);
    const std::size_t height = std::size_t(EntryBuffer[10] | EntryBuffer[11] << 8) + 1 - (EntryBuffer[6] | EntryBuffer[7] << 8);
    const std::size_t written = DecodePcx(EntryBuffer, std::size_t(reader.Size), destination, capacityBytes);
    if (EntryBuffer[0] != 10 || EntryBuffer[2] != 1 || EntryBuffer[3] != 8)
        NoteDataFault(name, "not a picture: not a run-length 8-bit PCX image");
    else if (width * height != capacityBytes)
        NoteDataFaultSize(name, width, height, capacityBytes);
    else if (written < capacityBytes)
        NoteDataFaultShort(name, written, capacityBytes);
}

void IndexToPixel565(const std::uint8_t* indices, Pixel565* pixels, std::int32_t byteCount) {
    Pixel565 colours[256];
    for (int c = 0; c < 256; ++c) {
        const std::uint8_t* rgb = Palette6 + c * 3;
        colours[c] = Pixel565((rgb[0] / 2) * 2048 + rgb[1] * 32 + rgb[2] / 2);
    }
    for (std::int32_t i = 0; i < byteCount / 2; ++i) pixels[i] = colours[indices[i]];
}

void BuildLightingTables(Texture& texture) {
    std::uint8_t* redTable = texture.ChannelTables;
    std::uint8_t* greenTable = texture.ChannelTables + 65536;
    std::uint8_t* blueTable = texture.ChannelTables + 2 * 65536;
    if (texture.LightPalette != nullptr) {
        // A component of 124 or more gives the brightest red, green and blue
        // at every level, so 127 stands for every larger one: the sum with a
        // half level (at most 128) then fits a byte.
        for (std::int32_t index = 0; index < 256; ++index) {
            const std::uint8_t* rgb = Palette6 + index * 3;
            auto kept = [](std::uint32_t c) { return c < 127u ? c : 127u; };
            texture.LightPalette[index] = kept(rgb[0]) | kept(rgb[1]) << 8 | kept(rgb[2]) << 16;
        }
        if (texture.LightTexels != nullptr)
            for (std::int32_t t = 0; t < 65536; ++t) texture.LightTexels[t] = texture.LightPalette[texture.Indices[t]];
    }
    for (std::int32_t level = 0; level < 256; ++level) {
        std::int32_t l = HalfLevel(level);
        for (std::int32_t index = 0; index < 256; ++index) {
            const std::uint8_t* rgb = Palette6 + index * 3;
            std::int32_t red = Clamp((rgb[0] + l) / 2 - 31, 31);
            std::int32_t green = Clamp(rgb[1] + l - 63, 63);
            std::int32_t blue = Clamp((rgb[2] + l) / 2 - 31, 31);
            std::int32_t at = level * 256 + index;
            texture.ShadeTable[at] = Pixel565(red * 2048 + green * 32 + blue);
            redTable[at] = std::uint8_t(red * 8);
            greenTable[at] = std::uint8_t(green);
            blueTable[at] = std::uint8_t(blue);
        }
        std::int32_t half = l / 2 < 31 ? l / 2 : 31;
        std::int32_t full = l < 63 ? l : 63;
        texture.Ramp[level] = Pixel565(half * 2048 + full * 32 + half);
    }
}

namespace {

// The light palette goes after everything else in the block (picture,
// tables, ramp and a bump texture's height map: `used` bytes), on a word;
// a 256 x 256 texture's palette entry per texel follows it.
constexpr std::size_t LightPaletteSize = 256 * sizeof(std::uint32_t);
constexpr std::size_t LightTexelsSize = 65536 * sizeof(std::uint32_t);

std::size_t LightPaletteAt(std::size_t used) { return (used + 3) & ~std::size_t(3); }

// A zeroed block of `used` bytes plus the light palette (and for 256 x 256
// the palette entry per texel) for a PCX texture, with the texture's fields
// set over it; null (texture untouched) when there is no memory for it.
std::uint8_t* NewPcxBlock(Texture& texture, std::size_t pixels, std::size_t used) {
    const std::size_t texels = pixels == 65536 ? LightTexelsSize : 0;
    auto* block = static_cast<std::uint8_t*>(std::calloc(LightPaletteAt(used) + LightPaletteSize + texels, 1));
    if (!block) return nullptr;
    texture.Indices = block;
    texture.Pixels = reinterpret_cast<Pixel565*>(block + pixels);
    texture.ShadeTable = reinterpret_cast<Pixel565*>(block + 3 * pixels);
    texture.ChannelTables = block + 3 * pixels + 0x20000;
    texture.Ramp = reinterpret_cast<Pixel565*>(block + 3 * pixels + 0x50000);
    texture.LightPalette = reinterpret_cast<std::uint32_t*>(block + LightPaletteAt(used));
    texture.LightTexels =
        texels != 0 ? reinterpret_cast<std::uint32_t*>(block + LightPaletteAt(used) + LightPaletteSize) : nullptr;
    return block;
}

void FinishPcxTexture(Texture& texture, std::size_t pixels) {
    IndexToPixel565(texture.Indices, texture.Pixels, std::int32_t(pixels * 2));
    BuildLightingTables(texture);
    texture.NonZero = pixels == 65536 ? NonZeroBoxOf(texture.Pixels) : TexelBox{};
}

} // namespace

void LoadShadeTexture(Texture& texture, const char* name, std::int32_t size) {
    if (!TextureSizeValid(size)) return;
    std::size_t pixels = std::size_t(size) * std::size_t(size);
    std::uint8_t* block = NewPcxBlock(texture, pixels, 3 * pixels + PcxTablesSize);
    if (!block) return;
    LoadPcx(texture.Indices, name, pixels);
    FinishPcxTexture(texture, pixels);
}

void LoadBumpTexture(Texture& texture, const char* colourName, const char* bumpName, std::int32_t size) {
    if (!TextureSizeValid(size)) return;
    std::size_t pixels = std::size_t(size) * std::size_t(size);
    std::uint8_t* block = NewPcxBlock(texture, pixels, 4 * pixels + PcxTablesSize);
    if (!block) return;
    // The bump picture first, so that Palette6 ends up holding the colour
    // picture's palette when the tables are built.
    LoadPcx(block + 3 * pixels + PcxTablesSize, bumpName, pixels);
    LoadPcx(texture.Indices, colourName, pixels);
    FinishPcxTexture(texture, pixels);
}

} // namespace vyr
