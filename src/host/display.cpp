#include "host/display.h"

#include <SDL.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/frame.h"
#include "host/frame_clock.h"
#include "host/frame_mailbox.h"
#include "host/icon.h"
#include "host/interrupt.h"
#include "host/options.h"

namespace vyr {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kMaxScale = 8;

SDL_Window* MainWindow = nullptr;
SDL_Renderer* ScreenRenderer = nullptr;
SDL_Texture* ScreenTexture = nullptr;
Pixel565* FrameBlock = nullptr;   // the 640x480 block FrameBuffer points into
pthread_t MainThread;
bool ScreenSaverWasActive = false;
char ErrorText[256] = "";

// Read by the clock and sound threads.
std::atomic<bool> DisplayReady{false};
std::atomic<bool> DisplayClosed{false};   // the show has ended: present nothing
std::atomic<bool> EndRequested{false};
std::atomic<bool> WakePending{false};
std::atomic<std::uint32_t> WakeEvent{0};  // a frame waits in the mailbox
std::atomic<std::uint32_t> EndEvent{0};   // the show is over

bool OnMainThread() { return pthread_equal(pthread_self(), MainThread) != 0; }

// The paced clock waits here until the frame it handed over has been shown.
std::mutex ShownLock;
// Never destroyed, like the sound layer's: a forked copy of the process (a
// message box) leaving through exit() must not wait for a waiter it lacks.
std::condition_variable& ShownWake = *new std::condition_variable;

void WaitUntilShown() {
    std::unique_lock<std::mutex> lock(ShownLock);
    // A hidden or stalled window must not stop the show: wait at most 100 ms.
    ShownWake.wait_for(lock, std::chrono::milliseconds(100), [] {
        return FramesShown.load(kRelaxed) >= FramesPresented.load(kRelaxed) || DisplayClosed.load(kRelaxed);
    });
}

SDL_ScaleMode AppliedScaleMode = SDL_ScaleModeNearest;

void PushEvent(std::uint32_t type) {
    SDL_Event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.type = type;
    SDL_PushEvent(&ev);  // thread-safe; a full queue only loses a wake-up
}

// Main thread only: upload with no conversion, scale to fit, show.
void ShowPixels(const Pixel565* pixels) {
    if (!pixels || !ScreenTexture) return;
    SDL_UpdateTexture(ScreenTexture, nullptr, pixels, kWidth * 2);
    // Fullscreen shows the 16:9 view the scenes draw, not the black bars of
    // the 4:3 buffer around it; a window shows the buffer as it is.
    const bool full = IsFullscreen();
    const SDL_Rect src = full ? SDL_Rect{0, 60, kWidth, 360} : SDL_Rect{0, 0, kWidth, kHeight};
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(ScreenRenderer, &outW, &outH);
    const Placement p = PlacePicture(src.w, src.h, outW, outH, DisplayScaling.load(kRelaxed));
    const SDL_ScaleMode mode = p.sharp ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
    if (mode != AppliedScaleMode && SDL_SetTextureScaleMode(ScreenTexture, mode) == 0) AppliedScaleMode = mode;
    const SDL_Rect dst{p.x, p.y, p.w, p.h};
    SDL_SetRenderDrawColor(ScreenRenderer, 0, 0, 0, 255);
    SDL_RenderClear(ScreenRenderer);
    SDL_RenderCopy(ScreenRenderer, ScreenTexture, &src, &dst);
    SDL_RenderPresent(ScreenRenderer);
    {
        std::lock_guard<std::mutex> lock(ShownLock);
        FramesShown.fetch_add(1, kRelaxed);
    }
    ShownWake.notify_one();
}

void ShowLatestFrame() { ShowPixels(MailboxTake()); }

// Both presentation modes end here: the frame goes into the mailbox, and the
// main thread either shows it now (loading) or is woken to show it.
void HandOver(const Pixel565* pixels) {
    MailboxPut(pixels);
    FramesPresented.fetch_add(1, kRelaxed);
    if (OnMainThread()) {
        ShowLatestFrame();
        // Keep the window answering during a long load; the events stay
        // queued for the message loop (an Escape then ends the show there).
        SDL_PumpEvents();
        return;
    }
    // One wake-up in flight is enough: the main thread takes the newest
    // frame when it gets there. The flag is cleared before it takes.
    if (!WakePending.exchange(true)) PushEvent(WakeEvent.load(kRelaxed));
}

int WindowScale() {
    if (DisplayMode != 0) return 1;
    SDL_Rect usable{0, 0, kWidth, kHeight};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return std::clamp(WindowScaleAsked, 1, kMaxScale);
    const std::int32_t s = FitWindowScale(WindowScaleAsked, usable.w, usable.h);
    if (WindowScaleAsked > s)
        std::fprintf(stderr, "vyr: -scale %d makes a %dx%d window, larger than the desktop (%dx%d); using %d\n",
                     WindowScaleAsked, kWidth * WindowScaleAsked, kHeight * WindowScaleAsked, usable.w, usable.h, s);
    return s;
}

void PostKey(ShowKey key) {
    if (ShowKeyHook) ShowKeyHook(key);
}

// The keys; false when the key ends the show.
bool HandleKey(const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    if (sym == SDLK_ESCAPE || sym == SDLK_q) return false;
    if (sym == SDLK_F11 || (sym == SDLK_RETURN && (key.keysym.mod & KMOD_ALT))) {
        if (!key.repeat) ToggleFullscreen();
    } else if (sym == SDLK_SPACE) {
        if (!key.repeat) PostKey(ShowKey::Pause);
    } else if (sym == SDLK_LEFT) {
        PostKey(ShowKey::Back);
    } else if (sym == SDLK_RIGHT) {
        PostKey(ShowKey::Forward);
    } else if (sym == SDLK_PAGEUP) {
        PostKey(ShowKey::PreviousScene);
    } else if (sym == SDLK_PAGEDOWN) {
        PostKey(ShowKey::NextScene);
    } else if (sym == SDLK_F12) {
        if (!key.repeat) PostKey(ShowKey::Screenshot);
    }
    return true;
}

void EndShow() {
    StopFrameClock();
    DisplayClosed.store(true, kRelaxed);
}

} // namespace

const char* DisplayError() { return ErrorText; }

DisplayStatus InitDisplay() {
    ClockStarted.store(false, kRelaxed);
    FrameWidth = kWidth;
    FrameHeight = kHeight;
    DisplayMode = (HasOption("window") || HasOption("?") || HasOption("h") || HasOption("help")) ? 0 : 3;
    MainThread = pthread_self();

    if (!FrameBlock) {
        FrameBlock = static_cast<Pixel565*>(std::calloc(kWidth * kHeight, sizeof(Pixel565)));
        if (!FrameBlock) {
            std::snprintf(ErrorText, sizeof ErrorText, "out of memory for the frame buffer");
            return DisplayStatus::Failed;
        }
    }
    FrameBuffer = FrameBlock;

    // The screen saver is ours to switch off and back on, not SDL's.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SIGINT and SIGTERM end the show through our own handlers (host/interrupt.h);
    // SDL's would turn them into a quit event that a dialog never reads.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::snprintf(ErrorText, sizeof ErrorText, "%s", SDL_GetError());
        return DisplayStatus::NoDisplay;
    }
    // Without a window system SDL falls back to a driver with no screen and
    // no keyboard: a show nobody could see or end. Only taken when asked for.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!SDL_getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
        std::snprintf(ErrorText, sizeof ErrorText, "no window system found, only the \"%s\" video driver",
                      driver);
        SDL_Quit();
        return DisplayStatus::NoDisplay;
    }
    std::uint32_t first = SDL_RegisterEvents(2);
    if (first == static_cast<std::uint32_t>(-1)) first = SDL_USEREVENT;
    WakeEvent.store(first, kRelaxed);
    EndEvent.store(first + 1, kRelaxed);

    // Created hidden and shown once its renderer exists: an accelerated
    // renderer replaces the window it is given with a new one, and the desktop
    // (or a tool closing the window by its id) must only ever see the last.
    int scale = WindowScale();
    MainWindow = SDL_CreateWindow("Vyr", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                  kWidth * scale, kHeight * scale, SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE);
    if (!MainWindow) {
        std::snprintf(ErrorText, sizeof ErrorText, "%s", SDL_GetError());
        ShowMessageBox("Window Create failed", "Vyr", true);
        SDL_Quit();
        return DisplayStatus::Failed;
    }
    ScreenRenderer = SDL_CreateRenderer(MainWindow, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!ScreenRenderer) ScreenRenderer = SDL_CreateRenderer(MainWindow, -1, SDL_RENDERER_SOFTWARE);
    if (ScreenRenderer)
        ScreenTexture = SDL_CreateTexture(ScreenRenderer, SDL_PIXELFORMAT_RGB565,
                                          SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    if (!ScreenRenderer || !ScreenTexture) {
        std::snprintf(ErrorText, sizeof ErrorText, "%s", SDL_GetError());
        ShowMessageBox("Window Create failed", "Vyr", true);
        if (ScreenRenderer) SDL_DestroyRenderer(ScreenRenderer);
        SDL_DestroyWindow(MainWindow);
        ScreenRenderer = nullptr;
        MainWindow = nullptr;
        SDL_Quit();
        return DisplayStatus::Failed;
    }
    SDL_SetTextureScaleMode(ScreenTexture, SDL_ScaleModeNearest);
    AppliedScaleMode = SDL_ScaleModeNearest;
    {
        static Pixel565 icon[kIconSize * kIconSize];
        DrawShowIcon(icon);
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon, kIconSize, kIconSize, 16, kIconSize * 2,
                                                                  SDL_PIXELFORMAT_RGB565);
        if (surface) {
            SDL_SetWindowIcon(MainWindow, surface);
            SDL_FreeSurface(surface);
        }
    }
    SDL_ShowWindow(MainWindow);
    SDL_SetRenderDrawColor(ScreenRenderer, 0, 0, 0, 255);
    SDL_RenderClear(ScreenRenderer);
    SDL_RenderPresent(ScreenRenderer);

    if (DisplayMode == 3) GetDefaultDirectDraw(MainWindow, kWidth, kHeight);
    FramePacer.store(WaitUntilShown, kRelaxed);

    ScreenSaverWasActive = SDL_IsScreenSaverEnabled() == SDL_TRUE;
    if (ScreenSaverWasActive) SDL_DisableScreenSaver();
    SDL_ShowCursor(SDL_DISABLE);

    DisplayClosed.store(false, kRelaxed);
    DisplayReady.store(true, kRelaxed);
    return DisplayStatus::Ready;
}

void PresentFrame() {
    LeaveLetterboxView();
    if (!DisplayReady.load(kRelaxed) || DisplayClosed.load(kRelaxed)) return;
    if (PresentSuppressed.load(kRelaxed)) return;
    if (DisplayMode == 3)
        DirectDrawBlit(FrameBuffer);
    else
        HandOver(FrameBuffer);
}

bool RunMessageLoop() {
    if (!DisplayReady.load(kRelaxed)) return false;
    const std::uint32_t wake = WakeEvent.load(kRelaxed);
    const std::uint32_t end = EndEvent.load(kRelaxed);
    SDL_Event ev;
    while (!InterruptSignal()) {
        // The end is a flag (the event only wakes the loop): an end posted
        // while another event is handled is seen here all the same. The
        // program may start the show again instead (-loop).
        if (EndRequested.load(kRelaxed)) {
            if (!EndOfShowHook || !EndOfShowHook()) break;
            EndRequested.store(false, kRelaxed);
        }
        // A signal handler cannot safely post an event, so the wait wakes up
        // now and then to look for one.
        SDL_ClearError();
        if (!SDL_WaitEventTimeout(&ev, 100)) {
            const char* error = SDL_GetError();
            if (!error || !*error) {
                if (ShowEndCheck && ShowEndCheck()) break;
                continue;
            }
            std::fprintf(stderr, "vyr: waiting for events failed: %s\n", error);
            EndShow();
            return false;
        }
        if (ev.type == wake) {
            WakePending.store(false);
            ShowLatestFrame();
        } else if (ev.type == end) {
            continue;   // the flag, looked at above
        } else if (ev.type == SDL_QUIT) {
            break;
        } else if (ev.type == SDL_KEYDOWN) {
            if (!HandleKey(ev.key)) break;
        } else if (ev.type == SDL_WINDOWEVENT) {
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) break;
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
                ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                ShowPixels(MailboxLastTaken());
        }
    }
    EndShow();
    return true;
}

const Pixel565* ShownFrame() { return MailboxLastTaken(); }

bool IsFullscreen() {
    return MainWindow && (SDL_GetWindowFlags(MainWindow) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void ToggleFullscreen() {
    if (!MainWindow) return;
    const bool full = IsFullscreen();
    SDL_SetWindowFullscreen(MainWindow, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    DisplayMode = full ? 0 : 3;
    ShowPixels(MailboxLastTaken());
}

void PostEndOfShow() {
    EndRequested.store(true, kRelaxed);
    if (DisplayReady.load(kRelaxed)) PushEvent(EndEvent.load(kRelaxed));
}

void ShutdownDisplay() {
    // The clock thread may still be inside a frame; it pushes events, so it
    // has to be gone before the platform layer is.
    JoinFrameClock();
    DisplayClosed.store(true, kRelaxed);
    FramePacer.store(nullptr, kRelaxed);
    ShownWake.notify_all();
    if (DisplayReady.load(kRelaxed)) {
        if (ScreenSaverWasActive) SDL_EnableScreenSaver();
        if (DisplayMode == 3) CloseDirectDraw();
        DisplayReady.store(false, kRelaxed);
        SDL_DestroyTexture(ScreenTexture);
        SDL_DestroyRenderer(ScreenRenderer);
        SDL_DestroyWindow(MainWindow);
        ScreenTexture = nullptr;
        ScreenRenderer = nullptr;
        MainWindow = nullptr;
        SDL_Quit();
    }
    const char* stats = std::getenv("VYR_STATS");
    if (stats && std::strcmp(stats, "1") == 0)
        std::fprintf(stderr, "vyr: frames presented %u, shown %u\n",
                     FramesPresented.load(kRelaxed), FramesShown.load(kRelaxed));
}

namespace {

// A box is for a program started from a desktop, where nobody reads stderr.
// It waits for a click, so a signal must end the program while it is up.
void ShowBoxOffTerminal(SDL_MessageBoxFlags kind, const char* caption, const char* text) {
    const int error = errno; // a failed write before stays the reason given
    const bool terminal = isatty(STDERR_FILENO);
    errno = error;
    if (terminal) return;
    SDL_Window* owner = (DisplayReady.load(kRelaxed) && OnMainThread()) ? MainWindow : nullptr;
    const bool held = HoldInterrupts(false);
    if (const int signal = InterruptSignal()) ExitOnSignal(signal);
    SDL_ShowSimpleMessageBox(kind, caption, text, owner);
    HoldInterrupts(held);
}

} // namespace

void ShowMessageBox(const char* text, const char* caption, bool isError) {
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "Vyr", text ? text : "");
    std::fflush(stderr);
    ShowBoxOffTerminal(isError ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, caption ? caption : "Vyr",
                       text ? text : "");
}

void ShowHelpBox(const char* text) {
    std::fputs(text, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    ShowBoxOffTerminal(SDL_MESSAGEBOX_INFORMATION, "Vyr", text);
}

void GetDefaultDirectDraw(void* window, std::int32_t, std::int32_t) {
    auto* w = static_cast<SDL_Window*>(window);
    if (!w) return;
    // The desktop keeps its own mode; each frame is placed on it when shown.
    SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void DirectDrawBlit(const Pixel565* pixels) {
    if (!DisplayReady.load(kRelaxed) || DisplayClosed.load(kRelaxed)) return;
    HandOver(pixels);
}

void CloseDirectDraw() {
    if (MainWindow) SDL_SetWindowFullscreen(MainWindow, 0);
}

} // namespace vyr
