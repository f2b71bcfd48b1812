// vyr: the show. Module initialisation in its fixed order, the main body that
// loads everything and starts the clock and the music, the message loop, and
// the shutdown. The offline modes (capture, frames, benchmark) run the same
// show on a virtual clock without a window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

constexpr const char* kHelpText =
    "-window : run in windowed mode\n"
    "-scale N : show each pixel as N x N in the window (1 to 8)\n"
    "-seek SECONDS : start the show that far in\n"
    "-scene NAME : start the show with a scene (intro, hangar, fog, credits, psycho, twist, title, bump,\n"
    "    mandala, mirror, shadow, portrait, greetings, flex, warpout, kaleidoscope)\n"
    "-capture FILE.mp4 : render the show offline to a video with sound (needs ffmpeg)\n"
    "-frames DIR : render the show offline to numbered PNG files (-every N: every Nth frame)\n"
    "-hashes FILE : render the show offline and write one line per frame: its number and a 64-bit\n"
    "    FNV-1a hash of the 640 x 360 view (- for stdout)\n"
    "-crop : with -capture or -frames, only the 640 x 360 picture without the black bars\n"
    "-until SECONDS : with -capture, -frames or -hashes, stop at that time\n"
    "-bench : render every scene offline and print milliseconds per frame (-count N: at most N frames\n"
    "    per scene)\n"
    "-help : this text";

bool ParseSeconds(const char* option, double& out) {
    const char* text = vyr::OptionArgument(option);
    if (!text) return true;
    char* end = nullptr;
    out = std::strtod(text, &end);
    if (end == text || *end != 0 || out < 0) {
        std::fprintf(stderr, "vyr: -%s needs a number of seconds, not \"%s\"\n", option, text);
        return false;
    }
    return true;
}

bool ParseCount(const char* option, std::int32_t& out) {
    const char* text = vyr::OptionArgument(option);
    if (!text) return true;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < 1 || v > 1000000) {
        std::fprintf(stderr, "vyr: -%s needs a positive whole number, not \"%s\"\n", option, text);
        return false;
    }
    out = static_cast<std::int32_t>(v);
    return true;
}

// The live show: window, music, clock, message loop.
int RunLive(double seekSeconds, const char* sceneName) {
    const vyr::DisplayStatus display = vyr::InitModules();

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
                     "xvfb-run. To render it without a display, use -capture or -frames.\n",
                     vyr::DisplayError());
        return 1;
    }
    if (display != vyr::DisplayStatus::Ready) return 1;

    vyr::Letterboxed = true;
    vyr::StartMusic(); // a failure ends the program with the sound error box
    vyr::OpenArchive("vyr.dat");
    vyr::LoadAssets();
    vyr::RegisterScenes();
    vyr::TickCallback.store(vyr::AdvanceTickCounters, std::memory_order_relaxed);
    vyr::RenderCallback.store(vyr::SceneUfoIntro, std::memory_order_relaxed);

    const bool seeking = seekSeconds > 0 || sceneName;
    vyr::SeekPoint point;
    if (seeking) {
        // Bring counters, flags and the scene's world up to the seek point
        // without showing the frames drawn on the way.
        std::string error;
        vyr::PresentSuppressed.store(true);
        const bool ok = vyr::PrepareLiveSeek(seekSeconds, sceneName, vyr::MusicFileName, point, error);
        vyr::PresentSuppressed.store(false);
        if (!ok) {
            vyr::ShowMessageBox(error.c_str(), "Vyr", true);
            vyr::ShutdownDisplay();
            return 1;
        }
    }

    vyr::StartFrameClock(60);
    if (!seeking) {
        vyr::PlayMusic();
    } else {
        vyr::MusicPlayHandle = vyr::MIDASplayModule(vyr::MusicModule, false);
        if (!vyr::MusicPlayHandle ||
            !vyr::MidasSeekModule(vyr::MusicPlayHandle, point.position, point.row) ||
            !vyr::MIDASsetMusicSyncCallback(vyr::MusicPlayHandle, vyr::SyncCallback))
            vyr::ReportSoundError();
    }

    const bool ended = vyr::RunMessageLoop();
    vyr::StopMusic();
    // Clock joined, screen saver restored, fullscreen given back.
    vyr::ShutdownDisplay();
    return ended ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    vyr::SetCommandLine(argc, argv);

    vyr::OfflineOptions offline;
    double seekSeconds = 0;
    if (!ParseSeconds("seek", seekSeconds) || !ParseSeconds("until", offline.untilSeconds) ||
        !ParseCount("every", offline.every) || !ParseCount("count", offline.benchCount))
        return 2;
    offline.seekSeconds = seekSeconds;
    offline.sceneName = vyr::OptionArgument("scene");
    offline.captureFile = vyr::OptionArgument("capture");
    offline.framesDir = vyr::OptionArgument("frames");
    offline.hashesFile = vyr::OptionArgument("hashes");
    offline.crop = vyr::HasOption("crop");
    offline.bench = vyr::HasOption("bench");
    for (const char* needsValue : {"scene", "capture", "frames", "hashes", "seek", "until", "every", "count"}) {
        if (vyr::HasOption(needsValue) && !vyr::OptionArgument(needsValue)) {
            std::fprintf(stderr, "vyr: -%s needs a value (see -help)\n", needsValue);
            return 2;
        }
    }
    if (offline.sceneName && !vyr::SceneByName(offline.sceneName)) {
        std::fprintf(stderr, "vyr: unknown scene \"%s\"; the scenes are:", offline.sceneName);
        for (const char* n : vyr::kSceneNames) std::fprintf(stderr, " %s", n);
        std::fputc('\n', stderr);
        return 2;
    }

    const bool help = vyr::HasOption("?") || vyr::HasOption("h") || vyr::HasOption("help");
    if (!help && (offline.captureFile || offline.framesDir || offline.hashesFile || offline.bench)) {
        if (offline.bench) {
            offline.seekSeconds = 0;
            offline.untilSeconds = -1;
            offline.sceneName = nullptr;
        }
        return vyr::RunOffline(offline);
    }
    return RunLive(seekSeconds, offline.sceneName);
}
