// vyr: the show. Module initialisation in its fixed order, the main body that
// loads everything and starts the clock and the music, the message loop, and
// the shutdown.
#include <cstdio>

#include "core/shared_state.h"
#include "fx/blend.h"
#include "host/display.h"
#include "host/frame.h"
#include "host/frame_clock.h"
#include "host/options.h"

namespace {

constexpr const char* kHelpText =
    "-window : run in windowed mode\n"
    "-scale N : show each pixel as N x N in the window (1 to 8)";

// Each step's module procedure, in the order the modules depend on.
// Returns the display's state; everything else here cannot fail.
vyr::DisplayStatus InitModules() {
    // 1. Frame-buffer globals (the view is full-size until the main body
    //    switches the 16:9 view on).
    vyr::Letterboxed = false;
    vyr::FrameBuffer = nullptr;
    // TODO(render): allocate the shadow map block here.

    // 2. Renderer light levels.
    vyr::AmbientLevel.store(128, std::memory_order_relaxed);
    vyr::AmbientRed.store(128, std::memory_order_relaxed);
    vyr::AmbientGreen.store(128, std::memory_order_relaxed);
    vyr::AmbientBlue.store(128, std::memory_order_relaxed);

    // 3. TODO(archive): reset the inflater state.
    // 4. Archive reader: nothing to do.
    // 5. TODO(archive): allocate the 1 MiB entry buffer.

    // 6. Effect tables.
    vyr::InitBlendTables();

    // 7. Window, FrameBuffer, screen saver, cursor.
    vyr::DisplayStatus display = vyr::InitDisplay();

    // 8. Frame clock: both enable flags off.
    vyr::InitFrameClock();
    return display;
}

} // namespace

int main(int argc, char** argv) {
    vyr::SetCommandLine(argc, argv);
    vyr::DisplayStatus display = InitModules();

    // Help is answered even without a display (on stdout); with one, it also
    // comes as a box over the window the help option asked for.
    if (vyr::HasOption("?") || vyr::HasOption("h") || vyr::HasOption("help")) {
        vyr::ShowHelpBox(kHelpText);
        vyr::ShutdownDisplay();
        return 0;
    }
    if (display == vyr::DisplayStatus::NoDisplay) {
        std::fprintf(stderr,
                     "vyr: no display available (%s).\n"
                     "vyr: the show needs an X11 or Wayland session; set DISPLAY, or run it under "
                     "xvfb-run.\n",
                     vyr::DisplayError());
        return 1;
    }
    if (display != vyr::DisplayStatus::Ready) return 1;

    vyr::Letterboxed = true;

    // TODO(timeline): StartMusic - start the sound library and load "state.xm";
    //   on failure the sound error box, then exit non-zero.
    // TODO(archive): OpenArchive("vyr.dat") - result not needed afterwards.
    // TODO(scenes): LoadAssets - reads everything and shows the loading picture.
    //   Until it lands, the cleared frame stands in for the loading picture:
    vyr::EnterLetterboxView();
    vyr::ClearPixels(vyr::FrameBuffer, vyr::kViewBytes);
    vyr::PresentFrame();

    // TODO(timeline): TickCallback = AdvanceTickCounters;
    // TODO(scenes): RenderCallback = SceneUfoIntro;
    vyr::StartFrameClock(60);

    // TODO(timeline): start playing the module, then register the sync
    //   callback; on failure the sound error box, then exit non-zero. Until
    //   then nothing enables the clock's callbacks: it runs idle.

    bool ended = vyr::RunMessageLoop();

    // TODO(timeline): stop the module, free it, stop background playback,
    //   close the sound library (each failure: the sound error box, exit
    //   non-zero).

    // Clock joined, screen saver restored, fullscreen given back.
    vyr::ShutdownDisplay();
    return ended ? 0 : 1;
}
