// The 3D Studio scene reader: meshes, cameras, lights and their keyframe
// tracks, as far as the show uses them.
//
// world.Objects / world.Capacity are provided by the caller; Cameras and
// Lights are allocated here, one record more per camera or light (earlier
// blocks are kept, nothing is freed). The three counts are set to 0 first.
// Damaged input is mended, never trusted: reading stops at the end of the
// entry, counts are checked against what remains, faces naming a vertex
// that does not exist are dropped, objects beyond Capacity are read and not
// stored, names are cut to 255 characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/types.h"

namespace vyr {

// Reads the archive entry `name` (through the archive's entry reader).
void LoadWorld(const char* name, World& world);
// The same reader over bytes already in memory.
void LoadWorldFromMemory(const std::uint8_t* data, std::size_t size, World& world);

// Releases every block a load allocated for the records it filled (objects'
// arrays and tracks, the Cameras and Lights arrays) and zeroes the counts.
// The show never calls it; tests and tools that load repeatedly do.
void FreeWorld(World& world);

} // namespace vyr
