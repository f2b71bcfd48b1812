// vyr: the show. Module initialisation in its fixed order, the main body that
// loads everything and starts the clock and the music, the message loop, and
// the shutdown. The offline modes (capture, frames, benchmark) run the same
// show on a virtual clock without a window.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "app/offline.h"
#include "app/startup.h"
#include "archive/archive.h"
#include "host/display.h"
#include "host/frame.h"
#include "host/frame_clock.h"
#include "host/interrupt.h"
#include "host/options.h"
#include "scenes/assets.h"
#include "scenes/scenes.h"
#include "timeline/midas.h"
#include "timeline/sync.h"

namespace {

// The live show's safety net: music that has been over for a while without
// the closing sync (a module cut short) ends the show instead of leaving the
// last scene running in silence for ever.
bool MusicOverWithoutEnd() {
    using Clock = std::chrono::steady_clock;
    static Clock::time_point endedAt;
    static bool ended = false;
    if (!vyr::MidasModuleEnded(vyr::MusicPlayHandle)) {
        ended = false;
        return false;
    }
    if (!ended) {
        ended = true;
        endedAt = Clock::now();
    }
    return Clock::now() - endedAt > std::chrono::seconds(10);
}

// The live show: window, music, clock, message loop.
int RunLive(double seekSeconds, const char* sceneName) {
    const vyr::DisplayStatus display = vyr::InitModules();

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
    vyr::CheckModuleFile(vyr::MusicFileName);
    vyr::OpenShowArchive("vyr.dat");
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
        const int status = vyr::PrepareLiveSeek(seekSeconds, sceneName, vyr::MusicFileName, point, error);
        vyr::PresentSuppressed.store(false);
        if (status != vyr::kExitOk) {
            // The module was loaded but never played: no stop, only the release.
            vyr::MIDASfreeModule(vyr::MusicModule);
            vyr::MIDASstopBackgroundPlay();
            vyr::MIDASclose();
            vyr::ShowMessageBox(error.c_str(), "Vyr", true);
            vyr::ShutdownDisplay();
            return status;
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

    // From here a signal ends the show like Escape does, so the screen saver
    // and the desktop are given back; the status still tells it was a signal.
    vyr::HoldInterrupts(true);
    vyr::ShowEndCheck = MusicOverWithoutEnd;
    const bool ended = vyr::RunMessageLoop();
    const bool musicCutShort = MusicOverWithoutEnd();
    vyr::StopMusic();
    // Clock joined, screen saver restored, fullscreen given back.
    vyr::ShutdownDisplay();
    if (const int signal = vyr::InterruptSignal()) return vyr::kExitSignal + signal;
    if (musicCutShort)
        vyr::NoteDataFault(vyr::MusicFileName, "the music ended without the show's closing sync: cut short or damaged");
    return vyr::StatusAfterDataFaults(ended ? vyr::kExitOk : vyr::kExitFailure);
}



// What went to stdout (help, version, list, benchmark table, hashes) reached
// it, or the status says it did not.
int Flushed(int status) {
    errno = 0;
    const bool flushFailed = std::fflush(stdout) != 0;
    const int why = flushFailed ? errno : 0;
    if (flushFailed || std::ferror(stdout)) {
        std::fprintf(stderr, "vyr: cannot write the output: %s\n", why ? std::strerror(why) : "a write failed");
        return status == vyr::kExitOk || status == vyr::kExitDamagedData ? vyr::kExitFailure : status;
    }
    return status;
}

int Run(int argc, char** argv) {
    vyr::InstallInterruptHandlers();
    vyr::PrintDataFaults();
    vyr::SetCommandLine(argc, argv);

    vyr::CommandLine cl;
    std::string error;
    if (!vyr::ParseCommandLine(argc - 1, argv + 1, cl, error)) {
        std::fprintf(stderr, "vyr: %s\n%s\n(vyr -help explains every option)\n", error.c_str(),
                     vyr::UsageLine().c_str());
        return vyr::kExitUsage;
    }
    if (cl.Given(vyr::Opt::Help)) {
        vyr::ShowHelpBox(vyr::HelpText().c_str());
        return vyr::kExitOk;
    }
    if (cl.Given(vyr::Opt::Version)) {
        std::printf("vyr %s\n", VYR_VERSION);
        return vyr::kExitOk;
    }
    for (const std::string& notice : cl.notices) std::fprintf(stderr, "vyr: %s\n", notice.c_str());

    const char* sceneName = nullptr;
    if (const char* asked = cl.Text(vyr::Opt::Scene)) {
        sceneName = vyr::SceneNameOf(vyr::SceneByName(asked));
        if (!sceneName) {
            std::fprintf(stderr, "vyr: unknown scene \"%s\"; the scenes are:", asked);
            for (const char* n : vyr::kSceneNames) std::fprintf(stderr, " %s", n);
            std::fputc('\n', stderr);
            return vyr::kExitUsage;
        }
    }
    if (cl.Given(vyr::Opt::List)) return vyr::ListScenes(vyr::MusicFileName);

    const double seekSeconds = cl.Number(vyr::Opt::Seek, 0);
    if (cl.modes == vyr::kModeLive) {
        // A seek past the end is a command-line error, told before a window opens.
        // A module that cannot be played is left for the live start-up to report.
        if (seekSeconds > 0) {
            const int status = vyr::CheckSeek(seekSeconds, vyr::MusicFileName, error);
            if (status == vyr::kExitUsage) {
                std::fprintf(stderr, "vyr: %s\n", error.c_str());
                return status;
            }
        }
        return RunLive(seekSeconds, sceneName);
    }

    vyr::OfflineOptions offline;
    offline.sceneName = sceneName;
    offline.captureFile = cl.Text(vyr::Opt::Capture);
    offline.framesDir = cl.Text(vyr::Opt::Frames);
    offline.hashesFile = cl.Text(vyr::Opt::Hashes);
    offline.crop = cl.Given(vyr::Opt::Crop);
    offline.bench = cl.Given(vyr::Opt::Bench);
    offline.every = static_cast<std::int32_t>(cl.Number(vyr::Opt::Every, 1));
    offline.benchCount = static_cast<std::int32_t>(cl.Number(vyr::Opt::Count, 0));
    if (!offline.bench) {
        offline.seekSeconds = seekSeconds;
        offline.untilSeconds = cl.Number(vyr::Opt::Until, -1);
    }
    return vyr::RunOffline(offline);
}

} // namespace

int main(int argc, char** argv) { return Flushed(Run(argc, argv)); }
