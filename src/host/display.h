// The display window and presentation: a 640x480 window (or the desktop in
// fullscreen, picture scaled to fit with its aspect kept), the hand-over of
// finished frames from the clock thread to the main thread, the message loop
// and the end of the show, message boxes, screen saver and cursor.
//
// The platform layer is the only code of the show that talks to SDL; every
// window call happens on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/types.h"

namespace vyr {

enum class DisplayStatus {
    Ready,      // window (or fullscreen display) open, FrameBuffer allocated
    NoDisplay,  // no video device (no X server): nothing was opened
    Failed,     // the window could not be created; the box has been shown
};

// 0 = window, 3 = fullscreen. Set by InitDisplay from the command line and
// by the fullscreen key.
extern std::int32_t DisplayMode;

// Set before InitDisplay. The window's pixel size: each pixel N x N; 0 picks
// the largest N whose window fits the desktop. A larger N than fits is cut
// down to what fits (said on stderr).
extern std::int32_t WindowScaleAsked;
// How the picture is scaled to the window or screen. Auto: whole-number
// factors (crisp square pixels) when they fill at least 90% of the output,
// else smooth (linear) scaling. Fullscreen shows the 640 x 360 view, a window
// the whole 640 x 480 buffer; both centred, aspect kept.
enum class ScalingMode : std::int32_t { Auto, Sharp, Smooth };
extern std::atomic<ScalingMode> DisplayScaling;

// The picture of size (w, h) placed in an output of (outW, outH): its
// rectangle and whether it is drawn with nearest-neighbour (sharp) pixels.
struct Placement {
    std::int32_t x, y, w, h;
    bool sharp;
};
Placement PlacePicture(std::int32_t w, std::int32_t h, std::int32_t outW, std::int32_t outH, ScalingMode mode);
// The largest whole window scale whose 640 x 480 window fits (usableW,
// usableH), at least 1 and at most 8; `asked` 0 means that one, else asked cut to it.
std::int32_t FitWindowScale(std::int32_t asked, std::int32_t usableW, std::int32_t usableH);

// The keys of the live show that the program acts on (Escape and q end the
// show, F11 and Alt+Return toggle fullscreen; both handled here).
enum class ShowKey { Pause, Back, Forward, PreviousScene, NextScene, Screenshot };
// Called on the main thread from the message loop.
extern void (*ShowKeyHook)(ShowKey key);
// Called on the main thread when the show's end was posted (the closing
// sync): true keeps the loop running (the program started the show again).
extern bool (*EndOfShowHook)();
// The frame last shown on the screen (640x480, null before the first); main thread.
const Pixel565* ShownFrame();
// Whether the window is fullscreen now; the fullscreen key's work.
bool IsFullscreen();
void ToggleFullscreen();
// Frames handed over by PresentFrame, and frames that reached the screen.
extern std::atomic<std::uint32_t> FramesPresented;
extern std::atomic<std::uint32_t> FramesShown;

// Module initialisation. Needs SetCommandLine first. Allocates and clears the
// FrameBuffer in every case (drawing code may run headless).
DisplayStatus InitDisplay();
// Why InitDisplay found no display (the platform's words).
const char* DisplayError();

// Leaves the letterbox view and shows the whole 640x480 frame. On the clock
// thread the frame goes to the main thread (latest frame wins, never waits);
// on the main thread (loading) it is shown at once.
void PresentFrame();
// While true, PresentFrame only leaves the letterbox view: frames drawn to
// bring a scene up to a point in time (the live seek) are not shown.
extern std::atomic<bool> PresentSuppressed;

// The main thread's message loop: waits for events, shows handed-over frames,
// and returns when the show ends (Escape, window closed, PostEndOfShow).
// The clock is told to stop (not waited for). False if waiting itself failed.
bool RunMessageLoop();
// Asked on the main thread several times a second while the message loop
// waits; true ends the show (as a safety net: music over, no closing sync).
extern bool (*ShowEndCheck)();
// Ends the show from any thread (the music's closing sync).
void PostEndOfShow();

// Display shutdown: screen saver back as found, fullscreen given back, the
// window closed. Prints the frame counts when VYR_STATS=1.
void ShutdownDisplay();

// The text on stderr; and, only when stderr is not a terminal (a program
// started from a desktop), also in a box with the caption. While the box is
// up, SIGINT and SIGTERM end the program.
void ShowMessageBox(const char* text, const char* caption, bool isError);
// The help: the text on stdout, and in a box (caption "Vyr") under the same
// rule as ShowMessageBox. Needs no window.
void ShowHelpBox(const char* text);

// The fullscreen presenter: takes the window over, shows a 640x480 Pixel565
// block scaled to fit, gives the display back.
void GetDefaultDirectDraw(void* window, std::int32_t width, std::int32_t height);
void DirectDrawBlit(const Pixel565* pixels);
void CloseDirectDraw();

} // namespace vyr
