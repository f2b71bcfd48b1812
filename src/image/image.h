// Pictures and textures: the ".vqi" format (run-length encoded TGA whose
// 16-bit pixels are Pixel565, top row first) and 8-bit PCX pictures with the
// lighting tables built from their palettes. Every loader reads through the
// archive's EntryReader; a missing or too-short entry decodes to nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace vyr {

// ---------------------------------------------------------------------------
// .vqi
// ---------------------------------------------------------------------------
// Decodes the named .vqi entry into destination. Never writes more than
// capacityPixels pixels: of a packet that would overflow, the part that fits
// is written and decoding stops.
void LoadTexture(Pixel565* destination, const char* name, std::size_t capacityPixels);

// One block of size*size*2 + 512 bytes: Pixels at its start, Ramp after the
// pixels; the picture decoded into Pixels and the colour ramp into Ramp.
void LoadRampTexture(Texture& texture, const char* name, std::int32_t size);

// The smallest box holding every non-zero texel of a 256 x 256 image (an
// empty box when all are zero).
TexelBox NonZeroBoxOf(const Pixel565* pixels);

// The 256-entry colour ramp of the .vqi textures.
void BuildColourRamp(Pixel565* ramp);

// The packet decoder behind LoadTexture, on bytes in memory (the whole file,
// header included). Returns the number of pixels written.
std::size_t DecodeVqi(const std::uint8_t* file, std::size_t fileSize, Pixel565* destination,
                      std::size_t capacityPixels);

// ---------------------------------------------------------------------------
// PCX
// ---------------------------------------------------------------------------
// The palette of the most recently loaded PCX picture, components 0-63.
extern std::uint8_t Palette6[768];

// Decodes the named PCX entry's indices into destination (never more than
// capacityBytes) and sets Palette6.
void LoadPcx(std::uint8_t* destination, const char* name, std::size_t capacityBytes);

// The decoder behind LoadPcx, on bytes in memory. Returns the number of
// indices written; sets Palette6 when the file is long enough to hold one
// (and returns 0, leaving Palette6 alone, when it is not).
std::size_t DecodePcx(const std::uint8_t* file, std::size_t fileSize, std::uint8_t* destination,
                      std::size_t capacityBytes);

// Converts byteCount / 2 indices into Pixel565 through Palette6.
void IndexToPixel565(const std::uint8_t* indices, Pixel565* pixels, std::int32_t byteCount);

// The shade table, the three channel tables and the grey ramp of a PCX
// texture, built from Palette6 into the texture's ShadeTable, ChannelTables
// and Ramp, and its LightPalette (and LightTexels, from Indices) when it has
// them.
void BuildLightingTables(Texture& texture);

// One PCX picture -> a PCX texture (one block of 3*size^2 + 0x50200 bytes,
// then the light palette's 1 KiB on the next word, and for size 256 the
// light texels' 256 KiB).
void LoadShadeTexture(Texture& texture, const char* name, std::int32_t size);

// As LoadShadeTexture, plus the bump picture's indices after the ramp as the
// height map (block of 4*size^2 + 0x50200 bytes, then the light palette;
// see HeightMapOf). Palette6 ends up holding the colour picture's palette.
void LoadBumpTexture(Texture& texture, const char* colourName, const char* bumpName,
                     std::int32_t size);

} // namespace vyr
