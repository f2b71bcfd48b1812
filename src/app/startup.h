// The module initialisation of the show, in its fixed order.
#pragma once

#include "host/display.h"

namespace vyr {

// Every module's start-up procedure in order, the display window included.
DisplayStatus InitModules();
// The same without a window: the FrameBuffer is allocated and cleared, and
// nothing talks to the platform (the offline driver, tests, benchmarks).
void InitModulesHeadless();
// The renderer's light levels at their start-up value.
void ResetAmbientLevels();

} // namespace vyr
