// The data set is assembled from named entries made in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::datagen {

struct Entry {
    std::string name;               // archive name as the loaders ask for it, e.g. "sur\\sky.vqi"
    std::vector<std::uint8_t> data; // the file's bytes
};

// Content groups; each appends its entries in a fixed order.
void MakePictures(std::vector<Entry>& out); // pictures, bars, loading picture (.vqi)
void MakeMasks(std::vector<Entry>& out);    // wipe masks (.pcx)
void MakeTextures(std::vector<Entry>& out); // every 256x256 texture (.vqi, .pcx)
void MakeWorlds(std::vector<Entry>& out);   // every world (.3ds)

// The show's music, a complete XM module.
std::vector<std::uint8_t> MakeMusic();

} // namespace vyr::datagen
