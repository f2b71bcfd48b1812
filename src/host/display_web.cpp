// The display for the browser build: the same calls as the desktop display,
// with a page canvas in place of the window. There is one thread here (the
// page's), so a presented frame is shown at once: RGB565 widened to RGBA the
// way the PNG writer widens it (high bits repeated into the low ones), so a
// canvas pixel equals the pixel of a native frame file.
//
// The page owns everything outside the canvas contents (click to start, keys,
// fullscreen, sound); it hears of the end of the show from PostEndOfShow.
#include "host/display.h"

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/frame.h"
#include "host/frame_clock.h"
#include "host/options.h"

// The page has no window to scale and no message loop: the shared settings
// (display_state.cpp) are kept for the common code, ShowEndCheck is never
// asked (the page's driver has its own end-of-music safety net), and the
// canvas shows every frame as it comes.
namespace vyr {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

Pixel565* FrameBlock = nullptr;
std::uint8_t* CanvasPixels = nullptr;   // 640 x 480 RGBA, what the canvas shows
bool DisplayReady = false;
bool EndRequested = false;
bool EndReported = false;

// Widening tables: one lookup per channel instead of shifts per pixel.
std::uint8_t Widen5[32];
std::uint8_t Widen6[64];

} // namespace

} // namespace vyr

// The page side: the canvas is found by id; a page without one (node) shows
// nothing. The RGBA block is copied because the wasm memory may grow and
// move between frames.
EM_JS(void, vyr_canvas_put, (const std::uint8_t* rgba, int width, int height), {
    if (typeof document === 'undefined') return;
    const canvas = document.getElementById('screen');
    if (!canvas) return;
    if (!Module.vyrContext) Module.vyrContext = canvas.getContext('2d', {alpha: false});
    const pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    Module.vyrContext.putImageData(new ImageData(new Uint8ClampedArray(pixels), width, height), 0, 0);
});

EM_JS(void, vyr_page_message, (const char* text, int isError), {
    const message = UTF8ToString(text);
    if (Module.onVyrMessage) Module.onVyrMessage(message, isError !== 0);
});

EM_JS(void, vyr_page_end, (), {
    if (Module.onVyrEnd) Module.onVyrEnd();
});

namespace vyr {

const char* DisplayError() { return ""; }
const Pixel565* ShownFrame() { return nullptr; }
bool IsFullscreen() { return false; }
void ToggleFullscreen() {}

DisplayStatus InitDisplay() {
    ClockStarted.store(false, kRelaxed);
    FrameWidth = kWidth;
    FrameHeight = kHeight;
    // The page decides between a window-sized canvas and fullscreen; the
    // picture is the same 640 x 480 block either way.
    DisplayMode = HasOption("window") ? 0 : 3;
    if (!FrameBlock) {
        FrameBlock = static_cast<Pixel565*>(std::calloc(kWidth * kHeight, sizeof(Pixel565)));
        CanvasPixels = static_cast<std::uint8_t*>(std::malloc(kWidth * kHeight * 4));
        if (!FrameBlock || !CanvasPixels) return DisplayStatus::Failed;
        for (std::uint32_t v = 0; v < 32; ++v) Widen5[v] = static_cast<std::uint8_t>((v << 3) | (v >> 2));
        for (std::uint32_t v = 0; v < 64; ++v) Widen6[v] = static_cast<std::uint8_t>((v << 2) | (v >> 4));
        for (int i = 0; i < kWidth * kHeight; ++i) CanvasPixels[i * 4 + 3] = 255;
    }
    FrameBuffer = FrameBlock;
    DisplayReady = true;
    EndRequested = false;
    EndReported = false;
    return DisplayStatus::Ready;
}

void DirectDrawBlit(const Pixel565* pixels) {
    if (!DisplayReady || !pixels) return;
    std::uint8_t* out = CanvasPixels;
    for (int i = 0; i < kWidth * kHeight; ++i, out += 4) {
        const std::uint32_t p = pixels[i];
        out[0] = Widen5[p >> 11];
        out[1] = Widen6[(p >> 5) & 63];
        out[2] = Widen5[p & 31];
    }
    vyr_canvas_put(CanvasPixels, kWidth, kHeight);
    FramesShown.fetch_add(1, kRelaxed);
}

void PresentFrame() {
    LeaveLetterboxView();
    if (!DisplayReady || EndRequested || PresentSuppressed.load(kRelaxed)) return;
    FramesPresented.fetch_add(1, kRelaxed);
    DirectDrawBlit(FrameBuffer);
}

// The page's animation loop is the message loop; nothing waits here.
bool RunMessageLoop() { return DisplayReady; }

void PostEndOfShow() {
    EndRequested = true;
    if (!EndReported) {
        EndReported = true;
        vyr_page_end();
    }
}

void ShutdownDisplay() {
    JoinFrameClock();
    DisplayReady = false;
    const char* stats = std::getenv("VYR_STATS");
    if (stats && std::strcmp(stats, "1") == 0)
        std::fprintf(stderr, "vyr: frames presented %u, shown %u\n", FramesPresented.load(kRelaxed),
                     FramesShown.load(kRelaxed));
}

void ShowMessageBox(const char* text, const char* caption, bool isError) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Vyr", text ? text : "");
    std::fflush(stderr);
    vyr_page_message(text ? text : "", isError ? 1 : 0);
}

void ShowHelpBox(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void GetDefaultDirectDraw(void*, std::int32_t, std::int32_t) {}

void CloseDirectDraw() {}

} // namespace vyr
