// Loading of each world and its set-up for the renderer: render modes,
// textures and flags by object name or index, the appended halo, particle
// and fan objects, cloth bodies, rest shapes and light colour tracks.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

void LoadUfoWorld();
void LoadHangarWorld();
void LoadFogWorld();
void LoadPsychoWorld();
void LoadTwistWorld();
void LoadBumpWorld();
void LoadLightWorld();
void LoadShadowWorld();
void LoadGreetzWorld();
void LoadFlexWorld();
void LoadKalWorld();

// Reads a world into a fresh object array of the given capacity. A file
// that leaves too few free slots for the objects appended at load (`fixed`
// ones, plus one particle object per light when `emitters` is given) is
// refused: the world stays empty and a message goes to stderr, so appending
// never overruns the array. With `emitters`, one emitter record per light
// (at least one) is allocated either way.
bool LoadWorldWithRoom(World& world, const char* name, std::int32_t capacity, std::int32_t fixed,
                       ParticleEmitter** emitters);

bool NameHas(const MeshObject& obj, const char* key);

} // namespace vyr
