#include "app/offline.h"

#ifndef __EMSCRIPTEN__
#include <png.h>
#endif
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/startup.h"
#include "archive/archive.h"
#include "core/simd.h"
#include "core/workers.h"
#include "host/frame.h"
#include "host/frame_clock.h"
#include "host/interrupt.h"
#include "scenes/assets.h"
#include "scenes/scenes.h"
#include "timeline/midas.h"
#include "timeline/sync.h"

extern char** environ;

namespace vyr {

const char* const kSceneNames[16] = {"intro",   "hangar",    "fog",    "credits",  "psycho",   "twist",
                                     "title",   "bump",      "mandala", "mirror",  "shadow",   "portrait",
                                     "greetings", "flex",    "warpout", "kaleidoscope"};

namespace {

using Proc = void (*)();

const Proc kSceneProcs[16] = {SceneUfoIntro,    SceneHangar,      SceneFogTube,     SceneCreditsWarp,
                              ScenePsycho,      SceneTwist,       SceneTitleWarp,   SceneBumpObjects,
                              SceneMandalaWarp, SceneMirrorRoom,  SceneShadow,      ScenePortraitWarp,
                              SceneGreetings,   SceneFlex,        SceneWarpOut,     SceneKaleidoscope};

// Safety net: a module that never sends its closing sync ends the run this
// long after its music has ended.
constexpr std::int32_t kGraceFrames = 10 * kTicksPerSecond;

bool FadeOffline(MIDASmodulePlayHandle, std::uint32_t channel, std::uint32_t fade) {
    SoundOfflineFadeChannel(channel, fade);
    return true;
}

// One video frame of the virtual clock: its audio (which fires the syncs that
// playback reaches), one tick, then at most one render call.
struct Clock {
    std::int16_t audio[kAudioPerFrame * 2];
    std::int32_t frame = 0;
    std::int32_t silentFrames = 0;

    // The tick comes first, as in the live clock's loop; the syncs that this
    // frame's audio reaches then act before the frame is drawn, so a scene's
    // first frame sees its counters just reset (time 0).
    // Returns false once the music has been over for a while.
    bool AdvanceAudioAndTick() {
        if (TickEnabled.load(std::memory_order_relaxed)) {
            if (Proc tick = TickCallback.load(std::memory_order_relaxed)) tick();
        }
        const std::int32_t music = SoundOfflineRender(audio, kAudioPerFrame);
        silentFrames = music < kAudioPerFrame ? silentFrames + 1 : 0;
        return silentFrames < kGraceFrames;
    }
    // The render procedure due this frame, or nullptr (callbacks still off).
    Proc Due() const {
        if (!RenderEnabled.load(std::memory_order_relaxed)) return nullptr;
        return RenderCallback.load(std::memory_order_relaxed);
    }
};

bool OpenOfflineSound(const char* modulePath, std::string& error) {
    if (!SoundOfflineOpen(modulePath, kOfflineRate)) {
        error = std::string("midas sound error : ") + SoundOfflineError();
        return false;
    }
    SoundOfflineSetSyncCallback(SyncCallback);
    FadeMusicChannelHook = FadeOffline;
    return true;
}

// Processor time of the process in milliseconds (the drawing threads': the
// offline run has no other): on a busy machine the wall clock also counts the
// time other programs held the cores.
double ProcessMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Back to the state of the show right after loading: counters and flags at
// their start values with the loading's resting values, callbacks off.
void RewindShow() {
    ResetTickCounters();
    SetIdleTickCounters();
    TickEnabled.store(false, std::memory_order_relaxed);
    RenderEnabled.store(false, std::memory_order_relaxed);
    RenderCallback.store(SceneUfoIntro, std::memory_order_relaxed);
    ResetAmbientLevels();
}

// The timing pass: plays the module headless with the real sequencer but
// draws nothing, recording which render procedure each frame would show.
struct Timeline {
    std::vector<Proc> due;        // per frame, nullptr before sync 0
    std::vector<std::int32_t> row; // per frame, the module's position x 256 + row at its end
    std::int32_t total = 0;       // frames of the whole show
    bool reachedEnd = false;
};

bool RunTimingPass(const char* modulePath, Timeline& timeline, std::string& error) {
    if (!OpenOfflineSound(modulePath, error)) return false;
    RewindShow();
    Clock clock;
    while (!InterruptSignal()) {
        if (!clock.AdvanceAudioAndTick()) break;
        const Proc due = clock.Due();
        if (due == QuitShow) {
            timeline.reachedEnd = true;
            break;
        }
        timeline.due.push_back(due);
        std::int32_t position = 0, row = 0;
        SoundOfflinePosition(position, row);
        timeline.row.push_back(position * 256 + row);
    }
    timeline.total = static_cast<std::int32_t>(timeline.due.size());
    SoundOfflineClose();
    return true;
}

// The sound of frames first..last as the render pass will hear it: the same
// ticks and syncs, the same channel fades, no drawing.
bool RenderSoundtrack(const char* modulePath, std::int32_t first, std::int32_t last, std::FILE* out,
                      std::string& error) {
    if (!OpenOfflineSound(modulePath, error)) return false;
    RewindShow();
    Clock clock;
    bool ok = true;
    for (std::int32_t f = 0; f <= last && ok && !InterruptSignal(); ++f) {
        clock.AdvanceAudioAndTick();
        if (clock.Due() == QuitShow) break;
        if (f >= first) ok = std::fwrite(clock.audio, sizeof clock.audio, 1, out) == 1;
    }
    SoundOfflineClose();
    if (!ok || std::fflush(out) != 0) {
        error = "cannot write the sound to a temporary file";
        return false;
    }
    return true;
}

// How long the opening of a scene reads the picture before it: its
// cross-fade (at least 1/2 of a level per tick: 128 ticks) or the warp
// feedback of what was on the screen, with room to spare.
constexpr std::int32_t kOpeningFrames = 256;

// First frame of the stretch of frames that shows the same procedure as
// frame f (the scene's start, counted from its last switch).
std::int32_t StretchStart(const Timeline& t, std::int32_t f) {
    if (f >= t.total) f = t.total - 1;
    if (f < 0) return 0;
    std::int32_t s = f;
    while (s > 0 && t.due[s - 1] == t.due[f]) --s;
    return s;
}

// The first frame to draw so that frame f comes out as in the continuous run
// (the frames before it only step their particles). A scene's opening frames
// read the previous scene's picture (cross-fades from the last warp frame,
// warp feedback streaming the last 3D frame outward), so the previous stretch
// is drawn too; and when that one is a warp scene, still showing its own
// predecessor's picture at its end, that one as well.
std::int32_t DrawStart(const Timeline& t, std::int32_t f) {
    std::int32_t s = StretchStart(t, f);
    if (s == 0 || !t.due[s - 1]) return s;
    s = StretchStart(t, s - 1);
    if (s == 0 || !t.due[s - 1] || !SceneFeedsBack(t.due[s])) return s;
    return StretchStart(t, s - 1);
}

std::int32_t SceneFirstFrame(const Timeline& t, Proc scene) {
    for (std::int32_t f = 0; f < t.total; ++f)
        if (t.due[f] == scene) return f;
    return -1;
}

std::int32_t SceneLastFrame(const Timeline& t, std::int32_t first) {
    std::int32_t f = first;
    while (f + 1 < t.total && t.due[f + 1] == t.due[first]) ++f;
    return f;
}

// ---------------------------------------------------------------------------
// Outputs

// Video goes through a pipe, the sound from a file written before ffmpeg
// starts: ffmpeg reads its inputs in an order of its own, and two pipes fed
// from one loop can leave it waiting for sound while the loop waits for it to
// take the next picture.
class FfmpegSink {
public:
    bool Open(const char* file, std::int32_t width, std::int32_t height, const char* soundFile, bool lossless,
              std::int32_t crf, int errorFd, std::string& error) {
#ifdef __EMSCRIPTEN__
        // A page cannot start programs; captures are made by the native build.
        (void)file, (void)width, (void)height, (void)soundFile, (void)lossless, (void)crf, (void)errorFd;
        error = "capture needs the ffmpeg program, which the browser build cannot start";
        return false;
#else
        int video[2];
        if (pipe(video) != 0) {
            error = "cannot create a pipe for ffmpeg";
            return false;
        }
        char size[32];
        std::snprintf(size, sizeof size, "%dx%d", width, height);
        char rate[16];
        std::snprintf(rate, sizeof rate, "%d", kOfflineRate);
        char quality[16];
        std::snprintf(quality, sizeof quality, "%d", crf);
        // The pictures come as 8-bit RGB, expanded from 565 as the PNG frames
        // are, so a lossless capture holds exactly the -frames pictures.
        std::vector<const char*> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y",
                                         "-f", "rawvideo", "-pixel_format", "rgb24", "-video_size", size,
                                         "-framerate", "60", "-i", "pipe:0",
                                         "-f", "s16le", "-ar", rate, "-ac", "2", "-i", soundFile};
        if (lossless) {
            for (const char* a : {"-c:v", "ffv1", "-level", "3", "-pix_fmt", "bgr0", "-c:a", "flac"})
                args.push_back(a);
        } else {
            for (const char* a : {"-c:v", "libx264", "-preset", "veryfast", "-crf", static_cast<const char*>(quality),
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k"})
                args.push_back(a);
        }
        for (const char* a : {"-shortest", file}) args.push_back(a);
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, video[0], 0);
        posix_spawn_file_actions_addclose(&actions, video[1]);
        // Its messages are shown after the progress line, not inside it.
        if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, 2);
        // In a process group of its own, Ctrl+C at the terminal reaches only
        // vyr, which then closes the pipe so that ffmpeg finishes a playable
        // file with the frames so far.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        const int rc = posix_spawnp(&pid_, "ffmpeg", &actions, &attributes, const_cast<char* const*>(args.data()),
                                    environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(video[0]);
        if (rc != 0) {
            close(video[1]);
            error = "the ffmpeg program was not found; install it (Debian package: ffmpeg)";
            return false;
        }
        // ffmpeg gone early must show as a failed write, not end the program.
        signal(SIGPIPE, SIG_IGN);
        videoFd_ = video[1];
        return true;
#endif
    }

    bool WriteVideo(const void* data, std::size_t bytes) { return WriteAll(videoFd_, data, bytes); }

    bool Close() {
        if (videoFd_ >= 0) close(videoFd_);
        videoFd_ = -1;
        int status = 0;
        if (pid_ > 0) {
            pid_t r;
            while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
            }
            if (r < 0) return false;
        }
        pid_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    static bool WriteAll(int fd, const void* data, std::size_t bytes) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (bytes > 0) {
            const ssize_t n = write(fd, p, bytes);
            if (n < 0 && errno == EINTR && !InterruptSignal()) continue;
            if (n <= 0) return false;
            p += n;
            bytes -= static_cast<std::size_t>(n);
        }
        return true;
    }

    pid_t pid_ = -1;
    int videoFd_ = -1;
};

// 8 bits from 5 or 6: the top bits repeated below, so white stays 255.
std::uint8_t Expand5(std::uint32_t v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t Expand6(std::uint32_t v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// The written picture: the 640-wide source scaled by the largest whole factor
// that fits the asked size (nearest neighbour: square pixels) and centred on
// black, as 8-bit RGB. Without an asked size, the source as it is.
struct OutputPicture {
    std::int32_t width = 0, height = 0, factor = 1, x0 = 0, y0 = 0;
    std::vector<std::uint8_t> rgb;   // allocated once, before the first frame

    bool Setup(std::int32_t srcW, std::int32_t srcH, std::int32_t askedW, std::int32_t askedH, std::string& error) {
        width = askedW > 0 ? askedW : srcW;
        height = askedH > 0 ? askedH : srcH;
        factor = std::min(width / srcW, height / srcH);
        if (factor < 1) {
            error = "-size " + std::to_string(width) + "x" + std::to_string(height) + " is smaller than the " +
                    std::to_string(srcW) + " x " + std::to_string(srcH) + " picture";
            return false;
        }
        x0 = (width - srcW * factor) / 2;
        y0 = (height - srcH * factor) / 2;
        rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
        return true;
    }
    void Fill(const Pixel565* src, std::int32_t srcW, std::int32_t srcH) {
        for (std::int32_t y = 0; y < srcH; ++y) {
            std::uint8_t* row = rgb.data() + (static_cast<std::size_t>(y0 + y * factor) * width + x0) * 3;
            std::uint8_t* p = row;
            for (std::int32_t x = 0; x < srcW; ++x) {
                const Pixel565 c = src[static_cast<std::size_t>(y) * srcW + x];
                const std::uint8_t r = Expand5(c >> 11), g = Expand6((c >> 5) & 63), b = Expand5(c & 31);
                for (std::int32_t k = 0; k < factor; ++k) {
                    *p++ = r;
                    *p++ = g;
                    *p++ = b;
                }
            }
            const std::size_t bytes = static_cast<std::size_t>(srcW) * factor * 3;
            for (std::int32_t k = 1; k < factor; ++k) std::memcpy(row + static_cast<std::size_t>(k) * width * 3, row, bytes);
        }
    }
};

bool WritePngRgb(const char* path, const std::uint8_t* rgb, std::int32_t width, std::int32_t height);

// A temporary file that is removed when it goes out of scope.
struct TempFile {
    std::string path;
    std::FILE* file = nullptr;
    bool Create(const char* what, std::string& error) {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/vyr-" + what + "-XXXXXX";
        const int fd = mkstemp(path.data());
        if (fd >= 0) file = fdopen(fd, "wb");
        if (!file) {
            if (fd >= 0) close(fd);
            error = std::string("cannot create a temporary file for the ") + what + " in " + path + ": " +
                    std::strerror(errno);
            path.clear();
            return false;
        }
        return true;
    }
    ~TempFile() {
        if (file) std::fclose(file);
        if (!path.empty()) unlink(path.c_str());
    }
};

// On a terminal: one bar redrawn in place. Elsewhere (a log): a plain line
// every tenth of the way. Either way a message printed while the bar is up
// starts on a line of its own (Break).
class Progress {
public:
    Progress(bool enabled, std::int32_t total)
        : enabled_(enabled), terminal_(isatty(STDERR_FILENO) == 1), total_(std::max(1, total)),
          start_(std::chrono::steady_clock::now()) {}

    void Update(std::int32_t done) {
        if (!enabled_) return;
        const std::int32_t percent = static_cast<std::int32_t>(static_cast<std::int64_t>(done) * 100 / total_);
        if (!terminal_) {
            if (percent / 10 > lastTenth_) {
                lastTenth_ = percent / 10;
                std::fprintf(stderr, "vyr: %3d%% (%d of %d frames, %.1f fps)\n", lastTenth_ * 10, done, total_, Fps(done));
            }
            return;
        }
        if (done != total_ && done % 30 != 0) return;
        const double fps = Fps(done);
        const double left = fps > 0 ? (total_ - done) / fps : 0;
        constexpr std::int32_t kWidth = 30;
        const std::int32_t filled = static_cast<std::int32_t>(static_cast<std::int64_t>(done) * kWidth / total_);
        char bar[kWidth + 1];
        for (std::int32_t i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = 0;
        std::fprintf(stderr, "\r[%s] %3d%%  %6.1f fps  %4.0f s left ", bar, percent, fps, left);
        std::fflush(stderr);
        open_ = true;
    }

    void Break() {
        if (open_) std::fputc('\n', stderr);
        open_ = false;
    }

    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    double Fps(std::int32_t done) const {
        const double s = Seconds();
        return s > 0 ? done / s : 0;
    }

    bool enabled_;
    bool terminal_;
    std::int32_t total_;
    std::chrono::steady_clock::time_point start_;
    std::int32_t lastTenth_ = 0;
    bool open_ = false;
};

const char* SignalName(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

// mkdir -p: every missing directory along the path.
bool MakeDirectories(const char* path) {
    std::string p(path);
    for (std::size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        const std::string part = p.substr(0, i);
        struct stat st;
        if (stat(part.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
        } else if (mkdir(part.c_str(), 0755) != 0) {
            return false;
        }
    }
    return true;
}

// Saturates: a time far past any show is still a frame number past its end.
std::int32_t SecondsToFrame(double seconds) {
    const double frame = std::floor(seconds * kTicksPerSecond + 0.5);
    if (!(frame > 0)) return 0;
    if (frame >= 2147483647.0) return 2147483647;
    return static_cast<std::int32_t>(frame);
}

std::string ShowLength(std::int32_t frames) {
    char text[96];
    std::snprintf(text, sizeof text, "the show is %.2f s long", static_cast<double>(frames) / kTicksPerSecond);
    return text;
}

void NoteModuleEndsEarly(const char* modulePath, std::int32_t frames) {
    char reason[160];
    std::snprintf(reason, sizeof reason,
                  "the music ends after %.2f s without the show's closing sync: cut short or damaged",
                  static_cast<double>(std::max(0, frames - kGraceFrames)) / kTicksPerSecond);
    NoteDataFault(modulePath, reason);
}

bool SameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

double Median(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

} // namespace

const char* SceneNameOf(Proc procedure) {
    for (std::int32_t i = 0; i < 16; ++i)
        if (kSceneProcs[i] == procedure) return kSceneNames[i];
    return nullptr;
}

Proc SceneByName(const char* name) {
    for (std::int32_t i = 0; i < 16; ++i)
        if (name && SameName(kSceneNames[i], name)) return kSceneProcs[i];
    return nullptr;
}

std::uint64_t ViewHash(const Pixel565* screen) {
    const Pixel565* view = screen + 60 * 640;
    std::uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < 640 * 360; ++i) {
        h = (h ^ (view[i] & 0xFFu)) * 1099511628211ull;
        h = (h ^ (view[i] >> 8)) * 1099511628211ull;
    }
    return h;
}

bool WritePng565(const char* path, const Pixel565* pixels, std::int32_t width, std::int32_t height) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::size_t i = 0; i < static_cast<std::size_t>(width) * static_cast<std::size_t>(height); ++i) {
        const Pixel565 p = pixels[i];
        rgb[i * 3 + 0] = Expand5(p >> 11);
        rgb[i * 3 + 1] = Expand6((p >> 5) & 63);
        rgb[i * 3 + 2] = Expand5(p & 31);
    }
    return WritePngRgb(path, rgb.data(), width, height);
}

namespace {

bool WritePngRgb(const char* path, const std::uint8_t* rgb, std::int32_t width, std::int32_t height) {
#ifdef __EMSCRIPTEN__
    // The browser build carries no PNG library: its frames are read from the
    // page's canvas instead.
    (void)path, (void)rgb, (void)width, (void)height;
    return false;
#else
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int32_t y = 0; y < height; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
#endif
}

} // namespace

int RunOffline(const OfflineOptions& options, OfflineResult* result) {
    OfflineResult local;
    OfflineResult& out = result ? *result : local;
    out = OfflineResult{};
    Progress* bar = nullptr;
    auto fail = [&](const std::string& message, int status = kExitFailure) {
        out.error = message;
        if (bar) bar->Break();
        std::fprintf(stderr, "vyr: %s\n", message.c_str());
        return status;
    };
    // A signal is held while the run can end cleanly: ffmpeg told the video
    // is over, temporary files removed. The status still says it was a signal.
    struct Hold {
        bool was = HoldInterrupts(true);
        ~Hold() { HoldInterrupts(was); }
    } hold;
    auto interrupted = [&](std::int32_t frame) {
        const int signal = InterruptSignal();
        return fail(std::string("stopped by ") + SignalName(signal) + " at frame " + std::to_string(frame) + "; " +
                        std::to_string(out.written) + " frames written",
                    kExitSignal + signal);
    };

    Proc onlyScene = nullptr;
    if (options.sceneName) {
        onlyScene = SceneByName(options.sceneName);
        if (!onlyScene) {
            std::string names;
            for (const char* n : kSceneNames) names += std::string(" ") + n;
            return fail(std::string("unknown scene \"") + options.sceneName + "\"; the scenes are:" + names,
                        kExitUsage);
        }
    }

    // Headless start-up and loading, as the live program does them.
    InitModulesHeadless();
    Letterboxed = true;
    {
        std::string error;
        if (!OpenOfflineSound(options.modulePath, error)) return fail(error);
        SoundOfflineClose();
    }
    ClearDataFaults();
    CheckModuleFile(options.modulePath);
    OpenShowArchive(options.archivePath);
    const auto loadStart = std::chrono::steady_clock::now();
    LoadAssets();
    const double loadSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - loadStart).count();
    RegisterScenes();
    TickCallback.store(AdvanceTickCounters, std::memory_order_relaxed);
    struct Workers {
        std::int32_t count;
        ~Workers() { StopWorkers(); }
    } workers{StartWorkers(options.threads)};

    // What the screen shows: the loading picture until the first scene frame.
    std::vector<Pixel565> screen(FrameBuffer, FrameBuffer + 640 * 480);

    Timeline timeline;
    {
        std::string error;
        if (!RunTimingPass(options.modulePath, timeline, error)) return fail(error);
        if (InterruptSignal()) return interrupted(0);
        if (!timeline.reachedEnd) NoteModuleEndsEarly(options.modulePath, timeline.total);
    }
    out.frames = timeline.total;
    out.reachedEnd = timeline.reachedEnd;

    // The frames to write, and the first frame that must be drawn so that the
    // scene showing at the first written frame has run from its start.
    std::int32_t first = SecondsToFrame(options.seekSeconds);
    std::int32_t last = options.untilSeconds >= 0 ? SecondsToFrame(options.untilSeconds) : timeline.total - 1;
    if (first >= timeline.total)
        return fail("-seek is past the end: " + ShowLength(timeline.total), kExitUsage);
    if (onlyScene) {
        const std::int32_t start = SceneFirstFrame(timeline, onlyScene);
        if (start < 0) return fail(std::string("the module never shows the scene \"") + options.sceneName + "\"");
        first = std::max(first, start);
        if (options.untilSeconds < 0) last = SceneLastFrame(timeline, start);
    }
    last = std::min(last, timeline.total - 1);
    if (last < first)
        return fail("nothing to write: the chosen stretch ends before it starts (see -seek, -scene, -until)",
                    kExitUsage);
    // The benchmark times a scene's own frames; exactness is not its concern.
    const std::int32_t drawFrom = options.bench ? StretchStart(timeline, first) : DrawStart(timeline, first);

    TempFile sound;
    if (options.captureFile) {
        std::string error;
        if (!sound.Create("sound", error) || !RenderSoundtrack(options.modulePath, first, last, sound.file, error))
            return fail(error);
        if (InterruptSignal()) return interrupted(first);
    }
    {
        std::string error;
        if (!OpenOfflineSound(options.modulePath, error)) return fail(error);
    }
    RewindShow();

    const std::int32_t outHeight = options.crop ? 360 : 480;
    const std::int32_t outRow0 = options.crop ? 60 : 0;
    OutputPicture picture;
    {
        std::string error;
        if (!picture.Setup(640, outHeight, options.outWidth, options.outHeight, error)) return fail(error, kExitUsage);
    }
    FfmpegSink ffmpeg;
    TempFile ffmpegLog;
    // ffmpeg's own messages, shown after the progress line.
    auto ffmpegMessages = [&] {
        if (!ffmpegLog.file) return std::string();
        std::string text;
        char chunk[1024];
        std::rewind(ffmpegLog.file);
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, ffmpegLog.file)) > 0) text.append(chunk, n);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text.empty() ? text : ":\n" + text;
    };
    if (options.captureFile) {
        std::string error;
        if (!ffmpegLog.Create("ffmpeg", error) ||
            !ffmpeg.Open(options.captureFile, picture.width, picture.height, sound.path.c_str(), options.lossless,
                         options.crf, fileno(ffmpegLog.file), error))
            return fail(error);
    }
    if (options.framesDir && !MakeDirectories(options.framesDir))
        return fail(std::string("cannot create the directory ") + options.framesDir + ": " + std::strerror(errno));
    std::FILE* hashes = nullptr;
    if (options.hashesFile) {
        hashes = std::strcmp(options.hashesFile, "-") == 0 ? stdout : std::fopen(options.hashesFile, "w");
        if (!hashes) return fail(std::string("cannot create ") + options.hashesFile + ": " + std::strerror(errno));
    }
    struct CloseHashes {
        std::FILE*& f;
        ~CloseHashes() {
            if (f && f != stdout) std::fclose(f);
        }
    } closeHashes{hashes};

    struct SceneTimes {
        std::vector<double> ms;  // wall clock
        std::vector<double> cpu; // the drawing threads' processor time
    };
    std::vector<SceneTimes> benchTimes(16);
    std::vector<std::int32_t> benchCounts(16, 0);

    Clock clock;
    Progress progress(options.progress && !options.bench, last - first + 1);
    bar = &progress;
    std::int32_t stoppedAt = -1;
    for (std::int32_t f = 0; f < timeline.total && f <= last; ++f) {
        if (InterruptSignal()) {
            stoppedAt = f;
            break;
        }
        clock.AdvanceAudioAndTick();
        const Proc due = clock.Due();
        if (due == QuitShow) break;
        if (due && due != QuitShow && f < drawFrom) StepSceneParticles(due);
        if (due && f >= drawFrom) {
            bool draw = true;
            std::int32_t sceneIndex = -1;
            for (std::int32_t i = 0; i < 16; ++i)
                if (kSceneProcs[i] == due) sceneIndex = i;
            if (options.bench && options.benchCount > 0 && sceneIndex >= 0 &&
                benchCounts[sceneIndex] >= options.benchCount)
                draw = false;
            if (draw) {
                const double c0 = ProcessMilliseconds();
                const auto t0 = std::chrono::steady_clock::now();
                due();
                const auto t1 = std::chrono::steady_clock::now();
                const double c1 = ProcessMilliseconds();
                if (sceneIndex >= 0) {
                    benchTimes[sceneIndex].ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
                    benchTimes[sceneIndex].cpu.push_back(c1 - c0);
                    ++benchCounts[sceneIndex];
                }
                // After a scene's frame FrameBuffer is back at the top of the
                // buffer it presented.
                std::copy(FrameBuffer, FrameBuffer + 640 * 480, screen.begin());
            }
        }
        if (f < first) continue;
        const Pixel565* view = screen.data() + outRow0 * 640;
        if (options.onFrame) options.onFrame(f, screen.data(), options.user);
        if (options.captureFile) {
            picture.Fill(view, 640, outHeight);
            if (!ffmpeg.WriteVideo(picture.rgb.data(), picture.rgb.size())) {
                if (InterruptSignal()) {
                    stoppedAt = f;
                    break;
                }
                ffmpeg.Close();
                return fail("ffmpeg stopped reading" + ffmpegMessages());
            }
        }
        if (options.framesDir && (f - first) % std::max(1, options.every) == 0) {
            char path[4096];
            std::snprintf(path, sizeof path, "%s/frame_%06d.png", options.framesDir, f);
            picture.Fill(view, 640, outHeight);
            if (!WritePngRgb(path, picture.rgb.data(), picture.width, picture.height))
                return fail(std::string("cannot write ") + path + ": " + std::strerror(errno));
        }
        if (hashes && std::fprintf(hashes, "%d %016llx\n", f,
                                   static_cast<unsigned long long>(ViewHash(screen.data()))) < 0)
            return fail(std::string("cannot write ") + options.hashesFile + ": " + std::strerror(errno));
        ++out.written;
        progress.Update(f - first + 1);
    }
    progress.Break();
    SoundOfflineClose();
    if (options.captureFile && !ffmpeg.Close() && stoppedAt < 0)
        return fail("ffmpeg failed to write " + std::string(options.captureFile) + ffmpegMessages());
    if (stoppedAt >= 0) return interrupted(stoppedAt);
    if (hashes) {
        const bool ok = std::fflush(hashes) == 0 && !std::ferror(hashes) && (hashes == stdout || std::fclose(hashes) == 0);
        if (hashes != stdout) hashes = nullptr;
        if (!ok) return fail(std::string("cannot write ") + options.hashesFile + ": " + std::strerror(errno));
    }
    if (options.progress && !options.bench) {
        std::string outputs;
        for (const char* o : {options.captureFile, options.framesDir, options.hashesFile})
            if (o) outputs += std::string(outputs.empty() ? "" : ", ") + (std::strcmp(o, "-") == 0 ? "stdout" : o);
        std::fprintf(stderr, "vyr: %d frames (%.2f s of the show from %.2f s) written to %s in %.1f s\n", out.written,
                     static_cast<double>(out.written) / kTicksPerSecond, static_cast<double>(first) / kTicksPerSecond,
                     outputs.c_str(), progress.Seconds());
    }

    if (options.bench) {
        std::printf("vector path: %s\n", simd::PathName(simd::ActivePath()));
        std::printf("loading: %.1f ms\n", loadSeconds * 1000.0);
        std::printf("drawing threads: %d\n", workers.count);
        std::printf("%-13s %7s %9s %9s %9s %9s\n", "scene", "frames", "median", "p95", "cpu", "fps");
        for (std::int32_t i = 0; i < 16; ++i) {
            const auto& ms = benchTimes[i].ms;
            if (ms.empty()) continue;
            const double median = Median(ms, 0.5), p95 = Median(ms, 0.95);
            std::printf("%-13s %7zu %9.3f %9.3f %9.3f %9.0f\n", kSceneNames[i], ms.size(), median, p95,
                        Median(benchTimes[i].cpu, 0.5), median > 0 ? 1000.0 / median : 0.0);
        }
    }
    return StatusAfterDataFaults(kExitOk);
}

namespace {

// The timing pass on its own, before anything is loaded: it needs the sync
// handlers, not the pictures and worlds.
bool TimeShow(const char* modulePath, Timeline& timeline, std::string& error) {
    InitModulesHeadless();
    RegisterScenes();
    TickCallback.store(AdvanceTickCounters, std::memory_order_relaxed);
    const bool ok = RunTimingPass(modulePath, timeline, error);
    RewindShow();
    return ok;
}

} // namespace

int CheckSeek(double seconds, const char* modulePath, std::string& error) {
    Timeline timeline;
    if (!TimeShow(modulePath, timeline, error)) return kExitFailure;
    if (SecondsToFrame(seconds) < timeline.total) return kExitOk;
    error = "-seek is past the end: " + ShowLength(timeline.total);
    return kExitUsage;
}

int ListScenes(const char* modulePath) {
    Timeline timeline;
    std::string error;
    if (!TimeShow(modulePath, timeline, error)) {
        std::fprintf(stderr, "vyr: %s\n", error.c_str());
        return kExitFailure;
    }
    std::printf("%-13s %9s %9s\n", "scene", "start s", "length s");
    for (std::int32_t i = 0; i < 16; ++i) {
        const std::int32_t first = SceneFirstFrame(timeline, kSceneProcs[i]);
        if (first < 0) {
            std::printf("%-13s %9s %9s\n", kSceneNames[i], "-", "-");
            continue;
        }
        const std::int32_t length = SceneLastFrame(timeline, first) - first + 1;
        std::printf("%-13s %9.2f %9.2f\n", kSceneNames[i], static_cast<double>(first) / kTicksPerSecond,
                    static_cast<double>(length) / kTicksPerSecond);
    }
    std::printf("%s\n", ShowLength(timeline.total).c_str());
    return kExitOk;
}

namespace {

// The live seek's bring-up: the show as loading left it, then run headless
// up to the frame before the seek point, with the sound left open there.
int BringUpTo(double seconds, const char* sceneName, const char* modulePath, SeekPoint& point, Clock& clock,
              std::int32_t& showFrames, std::string& error) {
    Proc scene = nullptr;
    if (sceneName) {
        scene = SceneByName(sceneName);
        if (!scene) {
            error = std::string("unknown scene \"") + sceneName + "\"; the scenes are:";
            for (const char* n : kSceneNames) error += std::string(" ") + n;
            return kExitUsage;
        }
    }
    // The live show seeks again and again (keys): the module's timing is
    // worked out once.
    static Timeline timeline;
    static std::string timedModule;
    if (timedModule != modulePath || timeline.total == 0) {
        timeline = Timeline{};
        if (!RunTimingPass(modulePath, timeline, error)) return kExitFailure;
        timedModule = modulePath;
        if (!timeline.reachedEnd) NoteModuleEndsEarly(modulePath, timeline.total);
    }
    showFrames = timeline.total;
    std::int32_t target = SecondsToFrame(seconds);
    if (target >= timeline.total) {
        error = "-seek is past the end: " + ShowLength(timeline.total);
        return kExitUsage;
    }
    if (scene) {
        const std::int32_t first = SceneFirstFrame(timeline, scene);
        if (first < 0) {
            error = std::string("the module never shows the scene \"") + sceneName + "\"";
            return kExitFailure;
        }
        target = std::max(target, first);
    } else if (target > 1) {
        // The music starts again at the top of the row playing at the seek
        // point: the picture starts there too (the frame right after the
        // row began), or it would run ahead of the music by up to a row.
        const std::int32_t row = timeline.row[target - 1];
        std::int32_t began = target - 1;
        while (began > 0 && timeline.row[began - 1] == row) --began;
        target = began + 1;
    }
    // The scenes before are drawn only when the start point lies in the
    // opening seconds that read them (a seek key deep into a long scene
    // should not wait for the scene before it as well).
    const std::int32_t stretch = StretchStart(timeline, target);
    const std::int32_t drawFrom = target - stretch < kOpeningFrames ? DrawStart(timeline, target) : stretch;

    if (!OpenOfflineSound(modulePath, error)) return kExitFailure;
    RestoreLoadedState();
    RewindShow();
    for (std::int32_t f = 0; f < target; ++f) {
        clock.AdvanceAudioAndTick();
        const Proc due = clock.Due();
        if (!due || due == QuitShow) continue;
        if (f >= drawFrom)
            due();
        else
            StepSceneParticles(due);
    }
    point.frame = target;
    SoundOfflinePosition(point.position, point.row);
    return kExitOk;
}

void CloseBringUpSound() {
    SoundOfflineClose();
    FadeMusicChannelHook = MIDASfadeMusicChannel;
}

} // namespace

int PrepareLiveSeek(double seconds, const char* sceneName, const char* modulePath, SeekPoint& point,
                    std::string& error) {
    Clock clock;
    std::int32_t showFrames = 0;
    const int status = BringUpTo(seconds, sceneName, modulePath, point, clock, showFrames, error);
    if (status == kExitOk) CloseBringUpSound();
    return status;
}

int PlayAfterLiveSeek(double seconds, const char* sceneName, const char* modulePath, std::int32_t frames,
                      SeekPoint& point, void (*onFrame)(std::int32_t frame, const Pixel565* screen, void* user),
                      void* user, std::string& error) {
    Clock clock;
    std::int32_t showFrames = 0;
    const int status = BringUpTo(seconds, sceneName, modulePath, point, clock, showFrames, error);
    if (status != kExitOk) return status;
    for (std::int32_t f = point.frame; f < point.frame + frames && f < showFrames; ++f) {
        clock.AdvanceAudioAndTick();
        const Proc due = clock.Due();
        if (due == QuitShow) break;
        if (due) due();
        onFrame(f, FrameBuffer, user);
    }
    CloseBringUpSound();
    return kExitOk;
}

} // namespace vyr
