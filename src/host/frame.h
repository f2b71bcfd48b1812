// The back buffer, the current view and the bulk pixel movers.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

constexpr std::int32_t kFrameBytes = 640 * 480 * 2;   // whole back buffer
constexpr std::uint32_t kViewBytes = 640 * 360 * 2;   // the 16:9 view
constexpr std::int32_t kLetterboxOffset = 76800;      // 60 rows of 1280 bytes

// Written only by the thread that draws (loading on main, then the clock).
extern Pixel565* FrameBuffer;      // top-left pixel of the current view
extern std::int32_t FrameWidth;    // 640
extern std::int32_t FrameHeight;   // 480, or 360 inside a letterboxed frame
extern bool Letterboxed;

// Set once before any module initialisation (processor identification).
extern bool MmxPresent;

void CopyPixels(const void* src, void* dst, std::uint32_t byteCount);
void ClearPixels(void* dst, std::uint32_t byteCount);

// The letterbox moves: into the 640x360 view and back out of it.
void EnterLetterboxView();
void LeaveLetterboxView();

} // namespace vyr
