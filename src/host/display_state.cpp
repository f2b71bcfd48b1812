// The display's settings, counters and hooks that the rest of the show reads
// and sets. Both platform layers (the desktop window and the browser canvas)
// link this one definition, so they cannot drift apart.
#include "host/display.h"

namespace vyr {

std::int32_t DisplayMode = 3;
std::int32_t WindowScaleAsked = 0;
std::atomic<ScalingMode> DisplayScaling{ScalingMode::Auto};
void (*ShowKeyHook)(ShowKey key) = nullptr;
bool (*EndOfShowHook)() = nullptr;
std::atomic<std::uint32_t> FramesPresented{0};
std::atomic<std::uint32_t> FramesShown{0};
std::atomic<bool> PresentSuppressed{false};
bool (*ShowEndCheck)() = nullptr;

} // namespace vyr
