// LoadWorld over the archive's entry reader, kept apart from the chunk
// walker so that code reading worlds from memory does not pull in the
// archive layer.
#include "archive/archive.h"
#include "world/loader.h"

namespace vyr {

void LoadWorld(const char* name, World& world) {
    EntryReader reader;
    LoadEntry(reader, name);
    // The whole entry is in EntryBuffer; the walker reads it in place.
    if (EntryBuffer != nullptr && reader.Size > 0) {
        LoadWorldFromMemory(EntryBuffer, static_cast<std::size_t>(reader.Size), world);
        // (A missing entry is noted by LoadEntry.)
        if (world.ObjectCount == 0) NoteDataFault(name, "not a world: no objects in it");
    } else {
        LoadWorldFromMemory(nullptr, 0, world);
    }
}

} // namespace vyr
