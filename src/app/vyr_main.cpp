// vyr: the show. Module initialisation in its fixed order, the main body that
// loads everything and starts the clock and the music, the message loop, and
// the shutdown. The offline modes (capture, frames, benchmark) run the same
// show on a virtual clock without a window.
#include <cerrno>
#include <chrono>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/command_line.h"
#include "app/offline.h"
#include "app/startup.h"
#include "archive/archive.h"
#include "core/workers.h"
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

// --- Where the data set is ------------------------------------------------------
// The working directory first (as always, so a data set being worked on wins),
// then beside the program, then the data folder of an installed program:
// share/vyr beside its bin/ (wherever the tree was copied), then the folder
// it was configured for.
std::string ProgramDir() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string dir(exe);
    const std::size_t slash = dir.rfind('/');
    return slash == std::string::npos ? "" : dir.substr(0, slash);
}

std::string DataDirs[3];
std::string ArchivePath = "vyr.dat";
std::string ModulePath = "state.xm";

std::string FindDataFile(const char* name) {
    if (access(name, R_OK) == 0) return name;
    for (const std::string& dir : DataDirs) {
        if (dir.empty()) continue;
        const std::string path = dir + "/" + name;
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    return name;   // not found: the loaders say so with the plain name
}

void FindDataSet() {
    const std::string program = ProgramDir();
    if (!program.empty()) {
        DataDirs[0] = program;
        DataDirs[1] = program + "/../share/vyr";
    }
#ifdef VYR_DATA_DIR
    DataDirs[2] = VYR_DATA_DIR;
#endif
    ArchivePath = FindDataFile("vyr.dat");
    ModulePath = FindDataFile("state.xm");
    vyr::MusicFileName = ModulePath.c_str();
    for (int i = 0; i < 3; ++i) vyr::EntryOverrideDirs[i] = DataDirs[i].empty() ? nullptr : DataDirs[i].c_str();
}

// What the viewer's keys change in the live show (main thread only).
struct LiveControl {
    double startSeconds = 0;   // show time where the music last started
    bool paused = false;
    bool loop = false;
} Live;

// Show time of what is heard now.
double ShowSeconds() { return Live.startSeconds + vyr::MidasHeardSeconds(); }

// Waits until more than `seconds` of the music has been heard: the output's
// latency after it was started or resumed (a second at most, for a stalled
// device).
void WaitUntilHeardPast(double seconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (vyr::MidasHeardSeconds() <= seconds && std::chrono::steady_clock::now() < giveUp && !vyr::InterruptSignal())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Starts the music at a seek point and the clock; both stopped before.
void StartAt(const vyr::SeekPoint& point) {
    Live.startSeconds = point.frame / 60.0;
    vyr::MusicPlayHandle = vyr::MIDASplayModule(vyr::MusicModule, false);
    // A fresh start is already at the top: no seek asked of the player (a
    // seek would keep the first row's syncs, which start the show).
    const bool atTop = point.frame == 0;
    if (!vyr::MusicPlayHandle ||
        (!atTop && !vyr::MidasSeekModule(vyr::MusicPlayHandle, point.position, point.row)) ||
        !vyr::MIDASsetMusicSyncCallback(vyr::MusicPlayHandle, vyr::SyncCallback))
        vyr::ReportSoundError();
    // The picture moves once the music is heard, not when it is first mixed.
    if (!Live.paused) WaitUntilHeardPast(0);
    vyr::StartFrameClock(60);
}

// Picture and music stopped, the show brought up to the new point as -seek
// does (frames drawn on the way are not shown), then both started there.
void SeekLive(double seconds, const char* sceneName) {
    vyr::JoinFrameClock();
    vyr::MIDASsetMusicSyncCallback(vyr::MusicPlayHandle, nullptr);
    vyr::MIDASstopModule(vyr::MusicPlayHandle);
    vyr::SeekPoint point;
    std::string error;
    vyr::PresentSuppressed.store(true);
    const int status = vyr::PrepareLiveSeek(seconds, sceneName, vyr::MusicFileName, point, error);
    vyr::PresentSuppressed.store(false);
    if (status != vyr::kExitOk) {
        // Only a place past the end gets here: the show goes on from its start.
        std::fprintf(stderr, "vyr: %s\n", error.c_str());
        vyr::PresentSuppressed.store(true);
        vyr::PrepareLiveSeek(0, nullptr, vyr::MusicFileName, point, error);
        vyr::PresentSuppressed.store(false);
    }
    // Paused, the new place shows at once (its last frame drawn).
    if (Live.paused && point.frame > 0) vyr::PresentFrame();
    StartAt(point);
}

// The scene showing now, as its index in show order (-1 before the first).
int CurrentScene() {
    const char* name = vyr::SceneNameOf(vyr::RenderCallback.load(std::memory_order_relaxed));
    for (int i = 0; name && i < 16; ++i)
        if (std::strcmp(vyr::kSceneNames[i], name) == 0) return i;
    return -1;
}

void SaveShownPicture() {
    const vyr::Pixel565* frame = vyr::ShownFrame();
    if (!frame) return;
    char name[64];
    std::snprintf(name, sizeof name, "vyr-%07.2f.png", ShowSeconds());
    // The 16:9 view the scenes draw, without the black bars.
    if (vyr::WritePng565(name, frame + 60 * 640, 640, 360))
        std::fprintf(stderr, "vyr: saved %s\n", name);
    else
        std::fprintf(stderr, "vyr: cannot write %s in the working directory\n", name);
}

void OnShowKey(vyr::ShowKey key) {
    switch (key) {
    case vyr::ShowKey::Pause:
        Live.paused = !Live.paused;
        if (Live.paused) {
            vyr::ClockPaused.store(true, std::memory_order_relaxed);
            vyr::MidasPause(true);
        } else {
            // The music resumes through the output's latency: the picture
            // waits until it is heard again, as after a start or a seek.
            const double heldAt = vyr::MidasHeardSeconds();
            vyr::MidasPause(false);
            WaitUntilHeardPast(heldAt);
            vyr::ClockPaused.store(false, std::memory_order_relaxed);
        }
        break;
    case vyr::ShowKey::Back:
    case vyr::ShowKey::Forward: {
        const double to = ShowSeconds() + (key == vyr::ShowKey::Back ? -10.0 : 10.0);
        SeekLive(to > 0 ? to : 0, nullptr);
        break;
    }
    case vyr::ShowKey::PreviousScene:
    case vyr::ShowKey::NextScene: {
        const int now = CurrentScene();
        const int to = key == vyr::ShowKey::NextScene ? now + 1 : (now > 0 ? now - 1 : 0);
        if (to < 16) SeekLive(0, vyr::kSceneNames[to]);
        break;
    }
    case vyr::ShowKey::Screenshot: SaveShownPicture(); break;
    }
}

// The closing sync posts the end; with -loop the show starts again instead.
// An end posted before a restart (the closing frame repeats until the clock
// stops) is stale once the show runs again: it is dropped.
bool OnEndOfShow() {
    if (!Live.loop) return false;
    if (vyr::RenderCallback.load(std::memory_order_relaxed) == vyr::QuitShow) SeekLive(0, nullptr);
    return true;
}

// The live show: window, music, clock, message loop.
int RunLive(double seekSeconds, const char* sceneName, std::int32_t threads) {
    const vyr::DisplayStatus display = vyr::InitModules();

    if (display == vyr::DisplayStatus::NoDisplay) {
        std::fprintf(stderr,
                     "vyr: no display available (%s).\n"
                     "vyr: the show needs an X11 or Wayland session; set DISPLAY, or run it under "
                     "xvfb-run. To render it without a display, use -capture or -frames.\n",
                     vyr::DisplayError());
        return vyr::kExitFailure;
    }
    if (display != vyr::DisplayStatus::Ready) return vyr::kExitFailure;

    vyr::Letterboxed = true;
    vyr::StartMusic(); // a failure ends the program with the sound error box
    vyr::CheckModuleFile(vyr::MusicFileName);
    vyr::OpenShowArchive(ArchivePath.c_str());
    vyr::LoadAssets();
    vyr::RegisterScenes();
    vyr::TickCallback.store(vyr::AdvanceTickCounters, std::memory_order_relaxed);
    vyr::RenderCallback.store(vyr::SceneUfoIntro, std::memory_order_relaxed);
    // The drawing threads sleep between frames, so the sound thread finds a
    // core whenever its buffer needs filling.
    vyr::StartWorkers(threads);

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

    vyr::ShowKeyHook = OnShowKey;
    vyr::EndOfShowHook = OnEndOfShow;
    if (!seeking) {
        vyr::StartFrameClock(60);
        vyr::PlayMusic();
    } else {
        StartAt(point);
    }

    // From here a signal ends the show like Escape does, so the screen saver
    // and the desktop are given back; the status still tells it was a signal.
    vyr::HoldInterrupts(true);
    vyr::ShowEndCheck = MusicOverWithoutEnd;
    const bool ended = vyr::RunMessageLoop();
    const bool musicCutShort = MusicOverWithoutEnd();
    vyr::StopMusic();
    if (const char* stats = std::getenv("VYR_STATS"); stats && std::strcmp(stats, "1") == 0) {
        // Whether the drawing threads ever kept the sound from its core.
        const vyr::MidasServiceStats st = vyr::MidasServiceStatistics();
        std::fprintf(stderr,
                     "vyr: sound: %lld buffers of %.1f ms, %lld asked for late, longest gap %.1f ms; "
                     "%d drawing threads\n",
                     static_cast<long long>(st.buffers), static_cast<double>(st.periodMicros) / 1000.0,
                     static_cast<long long>(st.late), static_cast<double>(st.longestGapMicros) / 1000.0, threads);
    }
    // Clock joined, screen saver restored, fullscreen given back.
    vyr::ShutdownDisplay();
    vyr::StopWorkers();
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
    FindDataSet();
    if (cl.Given(vyr::Opt::List)) return vyr::ListScenes(vyr::MusicFileName);

    const double seekSeconds = cl.Number(vyr::Opt::Seek, 0);
    const auto threads = static_cast<std::int32_t>(
        cl.Number(vyr::Opt::Threads, cl.Given(vyr::Opt::Bench) ? 1 : vyr::DefaultWorkerCount()));
    if (cl.modes == vyr::kModeLive) {
        vyr::WindowScaleAsked = static_cast<std::int32_t>(cl.Number(vyr::Opt::Scale, 0));
        if (cl.Given(vyr::Opt::Sharp) && cl.Given(vyr::Opt::Smooth)) {
            std::fprintf(stderr, "vyr: -sharp and -smooth cannot go together\n%s\n", vyr::UsageLine().c_str());
            return vyr::kExitUsage;
        }
        vyr::DisplayScaling.store(cl.Given(vyr::Opt::Sharp)    ? vyr::ScalingMode::Sharp
                                  : cl.Given(vyr::Opt::Smooth) ? vyr::ScalingMode::Smooth
                                                               : vyr::ScalingMode::Auto);
        vyr::ClockPaced.store(cl.Given(vyr::Opt::Paced), std::memory_order_relaxed);
        if (cl.Given(vyr::Opt::Latency))
            vyr::MIDASsetOption(vyr::MidasOptionLatency, static_cast<std::intptr_t>(cl.Number(vyr::Opt::Latency, 0)));
        Live.loop = cl.Given(vyr::Opt::Loop);
        // A seek past the end is a command-line error, told before a window opens.
        // A module that cannot be played is left for the live start-up to report.
        if (seekSeconds > 0) {
            const int status = vyr::CheckSeek(seekSeconds, vyr::MusicFileName, error);
            if (status == vyr::kExitUsage) {
                std::fprintf(stderr, "vyr: %s\n", error.c_str());
                return status;
            }
        }
        return RunLive(seekSeconds, sceneName, threads);
    }

    vyr::OfflineOptions offline;
    offline.archivePath = ArchivePath.c_str();
    offline.modulePath = ModulePath.c_str();
    offline.sceneName = sceneName;
    offline.captureFile = cl.Text(vyr::Opt::Capture);
    offline.framesDir = cl.Text(vyr::Opt::Frames);
    offline.hashesFile = cl.Text(vyr::Opt::Hashes);
    offline.crop = cl.Given(vyr::Opt::Crop);
    offline.outWidth = static_cast<std::int32_t>(cl[vyr::Opt::Size].number);
    offline.outHeight = static_cast<std::int32_t>(cl[vyr::Opt::Size].number2);
    offline.lossless = cl.Given(vyr::Opt::Lossless);
    offline.crf = static_cast<std::int32_t>(cl.Number(vyr::Opt::Crf, 18));
    if (offline.lossless && cl.Given(vyr::Opt::Crf)) {
        std::fprintf(stderr, "vyr: -crf sets the H.264 quality; -lossless writes FFV1 instead\n");
        return vyr::kExitUsage;
    }
    offline.bench = cl.Given(vyr::Opt::Bench);
    offline.every = static_cast<std::int32_t>(cl.Number(vyr::Opt::Every, 1));
    offline.benchCount = static_cast<std::int32_t>(cl.Number(vyr::Opt::Count, 0));
    offline.threads = threads;
    if (!offline.bench) {
        offline.seekSeconds = seekSeconds;
        offline.untilSeconds = cl.Number(vyr::Opt::Until, -1);
    }
    return vyr::RunOffline(offline);
}

} // namespace

int main(int argc, char** argv) { return Flushed(Run(argc, argv)); }
