// vyr in a web page. The browser gives one thread and an animation loop, so
// the show is driven from that loop the way the offline driver drives it
// from its virtual clock: the music is rendered by the sound layer's lock-step
// engine on this thread, handed to the page in a queue for Web Audio, and the
// page calls one step per animation frame.
//
// Two clocks:
//  - live: the frame clock of the desktop show, reading the time the page
//    has heard. Audio is rendered a little ahead of that time; each sync is
//    held back until its row is heard, so picture and music stay in step
//    whatever the frame rate.
//  - virtual (?virtual): one tick and one video frame's audio per step, as
//    the offline driver does, so frame N is the same picture as frame N of
//    a native capture.
//
// main() loads everything and shows the loading picture; the page starts the
// show on a click (browsers start sound only after a gesture).
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/offline.h"
#include "app/startup.h"
#include "archive/archive.h"
#include "host/display.h"
#include "host/frame.h"
#include "host/frame_clock.h"
#include "host/options.h"
#include "scenes/assets.h"
#include "scenes/scenes.h"
#include "timeline/midas.h"
#include "timeline/sync.h"

namespace {

using Proc = void (*)();

// Audio rendered before the page has heard it: enough to bridge a late
// animation frame, short enough that a channel fade is heard promptly.
constexpr std::int64_t kLeadFrames = vyr::kOfflineRate / 8;
// The queue the page drains after every step.
constexpr std::int32_t kQueueFrames = vyr::kOfflineRate;
// Safety net, as offline: a module without its closing sync ends the show
// this long after its music.
constexpr std::int32_t kGraceFrames = 10 * vyr::kTicksPerSecond;

enum class Mode { Loaded, Live, Virtual, Ended };

Mode gMode = Mode::Loaded;
std::int16_t gQueue[kQueueFrames * 2];
std::int32_t gQueued = 0;            // stereo frames waiting for the page
std::int64_t gRendered = 0;          // stereo frames rendered since the start
std::int64_t gQueueStart = 0;        // frame number of gQueue[0]
std::int32_t gSilentFrames = 0;
std::int32_t gFrame = 0;             // virtual frames stepped
std::uint32_t gHeardMs = 0;          // the live clock's time source

// Syncs rendered but not yet heard, oldest first.
struct HeldSync {
    std::int64_t heardAt;
    std::uint32_t number, position, row;
};
constexpr std::int32_t kHeldCapacity = 256;
HeldSync gHeld[kHeldCapacity];
std::int32_t gHeldCount = 0;
std::int64_t gRenderingFrom = 0;     // start of the chunk being rendered

void HoldSync(std::uint32_t number, std::uint32_t position, std::uint32_t row) {
    // A module with more syncs per lead than this has them applied at once
    // rather than lost.
    if (gHeldCount == kHeldCapacity) {
        vyr::SyncCallback(number, position, row);
        return;
    }
    gHeld[gHeldCount++] = {gRenderingFrom, number, position, row};
}

void DeliverHeldSyncs(std::int64_t heard) {
    std::int32_t done = 0;
    while (done < gHeldCount && gHeld[done].heardAt <= heard) {
        vyr::SyncCallback(gHeld[done].number, gHeld[done].position, gHeld[done].row);
        ++done;
    }
    if (done == 0) return;
    std::memmove(gHeld, gHeld + done, static_cast<std::size_t>(gHeldCount - done) * sizeof(HeldSync));
    gHeldCount -= done;
}

bool FadeChannel(vyr::MIDASmodulePlayHandle, std::uint32_t channel, std::uint32_t fade) {
    vyr::SoundOfflineFadeChannel(channel, fade);
    return true;
}

std::uint32_t HeardMilliseconds() { return gHeardMs; }

// Renders `frames` of music into the queue (or drops them when the page is
// too far behind to play them); counts the silence after the music.
void RenderAudio(std::int32_t frames, bool keep) {
    if (keep && gQueued + frames > kQueueFrames) keep = false;
    std::int16_t* out = keep ? gQueue + gQueued * 2 : nullptr;
    gRenderingFrom = gRendered;
    const std::int32_t music = vyr::SoundOfflineRender(out, frames);
    if (keep) {
        if (gQueued == 0) gQueueStart = gRendered;
        gQueued += frames;
    }
    gRendered += frames;
    gSilentFrames = music < frames ? gSilentFrames + frames : 0;
}

void EndShow(const char* why) {
    if (gMode == Mode::Ended) return;
    gMode = Mode::Ended;
    vyr::SoundOfflineClose();
    if (why) vyr::ShowMessageBox(why, "Vyr", false);
    vyr::ShutdownDisplay();
}

// The render procedure due now; the closing one ends the show here.
// Returns false once the show has ended.
bool RenderDue() {
    if (!vyr::RenderEnabled.load(std::memory_order_relaxed)) return true;
    const Proc due = vyr::RenderCallback.load(std::memory_order_relaxed);
    if (due == vyr::QuitShow) {
        vyr::QuitShow();
        EndShow(nullptr);
        return false;
    }
    if (due) due();
    return true;
}

} // namespace

extern "C" {

// Starts the show after the page's click. virtualClock: one tick per step.
EMSCRIPTEN_KEEPALIVE int WebStart(int virtualClock) {
    if (gMode != Mode::Loaded) return 0;
    vyr::FadeMusicChannelHook = FadeChannel;
    vyr::SoundOfflineSetSyncCallback(virtualClock ? vyr::SyncCallback : HoldSync);
    if (virtualClock) {
        gMode = Mode::Virtual;
    } else {
        gHeardMs = 0;
        vyr::ClockMilliseconds.store(HeardMilliseconds, std::memory_order_relaxed);
        vyr::PrimeFrameClock(vyr::kTicksPerSecond);
        gMode = Mode::Live;
    }
    return 1;
}

// One live step: `heardSeconds` of the music have reached the listener.
// Returns 0 while the show runs, 1 once it has ended.
EMSCRIPTEN_KEEPALIVE int WebLiveStep(double heardSeconds) {
    if (gMode != Mode::Live) return gMode == Mode::Ended;
    const std::int64_t heard =
        static_cast<std::int64_t>(std::floor(std::fmax(0.0, heardSeconds) * vyr::kOfflineRate));
    // Sound the page can no longer play in time is rendered and dropped, so
    // its syncs still come (a tab that was in the background catches up).
    while (gRendered + vyr::kAudioPerFrame <= heard) RenderAudio(vyr::kAudioPerFrame, false);
    while (gRendered < heard + kLeadFrames && gQueued + vyr::kAudioPerFrame <= kQueueFrames)
        RenderAudio(vyr::kAudioPerFrame, true);
    DeliverHeldSyncs(heard);
    if (gSilentFrames >= kGraceFrames * vyr::kAudioPerFrame) {
        EndShow("the music ended without its closing sync");
        return 1;
    }
    // The desktop clock's loop body, reading the heard time: the elapsed
    // ticks, then one frame.
    gHeardMs = static_cast<std::uint32_t>(heard * 1000 / vyr::kOfflineRate);
    vyr::FrameClockStep();
    if (vyr::RenderEnabled.load(std::memory_order_relaxed) &&
        vyr::RenderCallback.load(std::memory_order_relaxed) == vyr::QuitShow) {
        EndShow(nullptr);   // QuitShow has told the page
        return 1;
    }
    return 0;
}

// One virtual step: a tick, one video frame of audio (its syncs act at
// once), then the frame. Returns 0 while the show runs, 1 once it has ended.
EMSCRIPTEN_KEEPALIVE int WebVirtualStep() {
    if (gMode != Mode::Virtual) return gMode == Mode::Ended;
    if (vyr::TickEnabled.load(std::memory_order_relaxed)) {
        if (Proc tick = vyr::TickCallback.load(std::memory_order_relaxed)) tick();
    }
    RenderAudio(vyr::kAudioPerFrame, true);
    if (gSilentFrames >= kGraceFrames * vyr::kAudioPerFrame) {
        EndShow("the music ended without its closing sync");
        return 1;
    }
    const bool running = RenderDue();
    ++gFrame;
    return running ? 0 : 1;
}

// Frames stepped in virtual mode (the number of the next frame).
EMSCRIPTEN_KEEPALIVE int WebVirtualFrame() { return gFrame; }

// The queued music: interleaved 16-bit stereo at WebSampleRate, starting at
// frame WebQueueStart of the music. The page copies it, then calls
// WebQueueTaken.
EMSCRIPTEN_KEEPALIVE const std::int16_t* WebQueueData() { return gQueue; }
EMSCRIPTEN_KEEPALIVE int WebQueueFrames() { return gQueued; }
EMSCRIPTEN_KEEPALIVE double WebQueueStart() { return static_cast<double>(gQueueStart); }
EMSCRIPTEN_KEEPALIVE void WebQueueTaken() { gQueued = 0; }
EMSCRIPTEN_KEEPALIVE int WebSampleRate() { return vyr::kOfflineRate; }

// Escape from the page: the show ends as on the desktop.
EMSCRIPTEN_KEEPALIVE void WebEscape() { EndShow(nullptr); }

// The offline benchmark in the page: the table goes to the console.
EMSCRIPTEN_KEEPALIVE int WebBench(int framesPerScene) {
    vyr::OfflineOptions options;
    options.bench = true;
    options.benchCount = framesPerScene > 0 ? framesPerScene : 0;
    options.progress = false;
    gMode = Mode::Ended;
    // Measured as the native benchmark measures: drawing only, the canvas
    // keeps the loading picture.
    vyr::PresentSuppressed.store(true, std::memory_order_relaxed);
    return vyr::RunOffline(options);
}

} // extern "C"

// Loads everything, shows the loading picture and waits for WebStart.
int main(int argc, char** argv) {
    vyr::SetCommandLine(argc, argv);
    if (vyr::InitModules() != vyr::DisplayStatus::Ready) {
        vyr::ShowMessageBox("out of memory for the frame buffer", "Vyr", true);
        return 1;
    }
    vyr::Letterboxed = true;
    if (!vyr::SoundOfflineOpen(vyr::MusicFileName, vyr::kOfflineRate)) {
        char text[600];
        std::snprintf(text, sizeof text, "midas sound error : %s", vyr::SoundOfflineError());
        vyr::ShowMessageBox(text, "Vyr", true);
        gMode = Mode::Ended;
        return 1;
    }
    vyr::OpenArchive("vyr.dat");
    vyr::LoadAssets();
    vyr::RegisterScenes();
    // As after the offline driver's rewind: counters at their start values
    // with the loading's resting values, callbacks off until sync 0.
    vyr::ResetTickCounters();
    vyr::SetIdleTickCounters();
    vyr::ResetAmbientLevels();
    vyr::TickCallback.store(vyr::AdvanceTickCounters, std::memory_order_relaxed);
    vyr::RenderCallback.store(vyr::SceneUfoIntro, std::memory_order_relaxed);
    return 0;
}
