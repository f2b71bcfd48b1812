// The data set as a whole: which entries the show reads, in which order, at which
// decoded sizes, and writing vyr.dat and state.xm into a directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datagen/entry.h"
#include "datagen/zip_writer.h"

namespace vyr::datagen {

// Every archive entry in the order in which the show's loading reads it.
const std::vector<std::string>& LoadOrder();

// A picture entry and the size its loader allocates for it (.vqi: pixels, .pcx: indices).
struct ImageSize {
    const char* Name;
    int Width;
    int Height;
};
const std::vector<ImageSize>& ImageSizes();

// Every entry of the archive, made in code, in load order.
std::vector<Entry> MakeDataSetEntries();

// Puts the entries into load order; entries the order does not name follow in the
// order given.
std::vector<Entry> OrderEntries(std::vector<Entry> entries);

// Writes dir/vyr.dat (the entries, in load order) and dir/state.xm, creating dir when
// needed. On failure returns false with the reason in error; summary gets one line.
bool WriteDataSet(const std::string& dir, std::vector<Entry> entries, const std::vector<std::uint8_t>& music,
                  std::string* summary, std::string* error);

} // namespace vyr::datagen
