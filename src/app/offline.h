// The offline driver: the show driven by a virtual clock instead of wall
// time. Every video frame is exactly one tick (1/60 s); the module's audio
// is rendered in lock-step (800 stereo frames at 48 kHz per video frame), so
// syncs fire when playback reaches their row and channel fades are heard at
// their tick. Nothing depends on machine speed: two runs give the same
// frames bit for bit.
#pragma once

#include <cstdint>
#include <string>

#include "core/types.h"

namespace vyr {

constexpr std::int32_t kOfflineRate = 48000;
constexpr std::int32_t kTicksPerSecond = 60;
constexpr std::int32_t kAudioPerFrame = kOfflineRate / kTicksPerSecond;

struct OfflineOptions {
    const char* captureFile = nullptr; // video with sound through ffmpeg
    const char* framesDir = nullptr;   // numbered PNG files
    const char* hashesFile = nullptr;  // one line per frame: number and ViewHash
    std::int32_t every = 1;            // with framesDir: every Nth frame
    bool crop = false;                 // the 640x360 view instead of 640x480
    std::int32_t outWidth = 0;         // with capture or frames: this size (0: the picture's own),
    std::int32_t outHeight = 0;        //   the picture scaled by a whole factor, centred on black
    bool lossless = false;             // with capture: FFV1 video and FLAC sound
    std::int32_t crf = 18;             // with capture: the H.264 quality
    double seekSeconds = 0;            // first frame written
    double untilSeconds = -1;          // last frame written (< 0: to the end)
    const char* sceneName = nullptr;   // start (and, for output, end) with this scene
    bool bench = false;
    std::int32_t benchCount = 0;       // with bench: at most this many frames per scene
    std::int32_t threads = 1;          // drawing threads (the frames are the same for any count)
    bool progress = true;              // the progress bar on stderr
    const char* archivePath = "vyr.dat";
    const char* modulePath = "state.xm";
    // Called for every frame of the show that is written (tests hash them).
    void (*onFrame)(std::int32_t frame, const Pixel565* screen, void* user) = nullptr;
    void* user = nullptr;
};

// What a run saw, for the caller and the tests.
struct OfflineResult {
    std::int32_t frames = 0;          // video frames of the whole show
    std::int32_t written = 0;         // frames handed to the output
    bool reachedEnd = false;          // the closing sync ended the run
    std::string error;                // empty when the run succeeded
};

// Runs the show offline. Returns the process exit status (kExitOk on
// success; see app/command_line.h).
int RunOffline(const OfflineOptions& options, OfflineResult* result = nullptr);

// The scene names the command line takes, in show order; and the name of a
// render procedure (nullptr when it is no scene). Names match in any letter case.
extern const char* const kSceneNames[16];
const char* SceneNameOf(void (*procedure)());
void (*SceneByName(const char* name))();

// Fast-forwards the show headless to `seconds` (or to the start of the named
// scene): every sync before that point applied, counters advanced, and the
// scene that is showing at that point run from its start without output, so
// its world state is what it would be. Leaves the module position and row
// the live player should start from. Used by the live -seek and -scene.
struct SeekPoint {
    std::int32_t frame = 0;
    std::int32_t position = 0;
    std::int32_t row = 0;
};
// Returns an exit status: kExitOk, kExitUsage (a seek past the end, an
// unknown scene) or kExitFailure, with the reason in error.
int PrepareLiveSeek(double seconds, const char* sceneName, const char* modulePath, SeekPoint& point,
                    std::string& error);

// The live seek run on the virtual clock instead of the live one: the same
// bring-up as PrepareLiveSeek, then `frames` frames played from the seek
// point, each handed to onFrame. What a live seek key shows can be compared
// with the continuous run this way. Returns an exit status as PrepareLiveSeek.
int PlayAfterLiveSeek(double seconds, const char* sceneName, const char* modulePath, std::int32_t frames,
                      SeekPoint& point, void (*onFrame)(std::int32_t frame, const Pixel565* screen, void* user),
                      void* user, std::string& error);

// Whether `seconds` lies within the show (a headless timing pass of the
// module, nothing loaded): kExitOk, kExitUsage with the show's length in
// error, or kExitFailure when the module cannot be played.
int CheckSeek(double seconds, const char* modulePath, std::string& error);

// Prints the scenes in show order with their start times and lengths, and
// the show's length (the timing pass of the module). Returns an exit status.
int ListScenes(const char* modulePath);

// 64-bit FNV-1a over the bytes (little-endian pixels) of the 640 x 360 view
// that starts 60 rows into a 640 x 480 screen. The guard of every frame.
std::uint64_t ViewHash(const Pixel565* screen);

// Writes a 640-wide RGB565 picture as an 8-bit RGB PNG.
bool WritePng565(const char* path, const Pixel565* pixels, std::int32_t width, std::int32_t height);

} // namespace vyr
