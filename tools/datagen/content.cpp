// The data set's entries, all made in code: pictures, masks, textures and worlds.
#include "datagen/dataset.h"

namespace vyr::datagen {

std::vector<Entry> MakeDataSetEntries() {
    std::vector<Entry> entries;
    MakePictures(entries);
    MakeMasks(entries);
    MakeTextures(entries);
    MakeWorlds(entries);
    return OrderEntries(std::move(entries));
}

} // namespace vyr::datagen
