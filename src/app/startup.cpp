#include "app/startup.h"

#include "archive/archive.h"
#include "core/shared_state.h"
#include "core/simd.h"
#include "fx/blend.h"
#include "host/frame.h"
#include "host/frame_clock.h"
#include "render/render.h"

namespace vyr {

namespace {

// Steps 1 to 6: everything before the display.
void InitBeforeDisplay() {
    // The vector path is chosen here, before anything is drawn, so a refused
    // VYR_SIMD is reported at start.
    simd::ActivePath();
    Letterboxed = false;
    FrameBuffer = nullptr;
    InitShadowMap();
    InitRenderer();
    ResetAmbientLevels();
    InitEntryBuffer();
    InitBlendTables();
}

} // namespace

void ResetAmbientLevels() {
    AmbientLevel.store(128, std::memory_order_relaxed);
    AmbientRed.store(128, std::memory_order_relaxed);
    AmbientGreen.store(128, std::memory_order_relaxed);
    AmbientBlue.store(128, std::memory_order_relaxed);
}

DisplayStatus InitModules() {
    InitBeforeDisplay();
    const DisplayStatus display = InitDisplay();
    InitFrameClock();
    return display;
}

void InitModulesHeadless() {
    InitBeforeDisplay();
    static Pixel565* block = new Pixel565[640 * 480];
    ClearPixels(block, kFrameBytes);
    FrameBuffer = block;
    FrameWidth = 640;
    FrameHeight = 480;
    InitFrameClock();
}

} // namespace vyr
