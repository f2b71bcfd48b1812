// The show's music: placeholder until the composition lands.
#include "datagen/entry.h"

namespace vyr::datagen {

std::vector<std::uint8_t> MakeMusic() { return {}; }

} // namespace vyr::datagen
