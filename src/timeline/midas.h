// The sound layer: the calls the show makes on its sound library, with their
// meaning kept (names, argument order, results), played over libxmp with SDL
// audio output. Only this layer talks to libxmp.
//
// Sync commands are effect W (number 32) in the module's pattern data; the
// parameter is the sync number. The layer finds them by reading the module
// itself and calls the registered sync callback when their row is heard:
// the player notes each sync as it mixes the row, and a delivery thread calls
// back once the output latency has passed; once per row visit, in channel
// order. Rows that jumps and breaks skip never fire.
//
// Without an audio device the module plays silently at real-time pace on a
// thread of its own, firing the same syncs at the same times.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vyr {

struct MidasModuleRecord;                       // a loaded module (opaque)
using MIDASmodule = MidasModuleRecord*;         // null: load failed
using MIDASmodulePlayHandle = std::uint32_t;    // 0: play failed
using MIDASsyncCallback = void (*)(std::uint32_t syncNumber, std::uint32_t position,
                                   std::uint32_t row);

// Options the show sets. The window and DirectSound options are accepted and
// have no effect here; the mixing mode selects interpolation (0 plain,
// 1 high quality).
constexpr std::int32_t MidasOptionDsoundMode = 5;
constexpr std::int32_t MidasOptionDsoundWindow = 6;
constexpr std::int32_t MidasOptionMixingMode = 11;
// Milliseconds between a row being mixed and being heard (< 0: estimated from
// the device when background play starts). Syncs are delivered that late.
constexpr std::int32_t MidasOptionLatency = 100;

// Error codes of MIDASgetLastError (0: none).
enum MidasError : std::int32_t {
    MidasOk = 0,
    MidasErrorNotInitialised = 1,   // call out of order (before init / after close)
    MidasErrorFileOpen = 2,         // module file missing or unreadable
    MidasErrorBadModule = 3,        // not a module libxmp can play
    MidasErrorNoMemory = 4,
    MidasErrorBadHandle = 5,        // unknown module or play handle
    MidasErrorAlreadyPlaying = 6,   // one module plays at a time
    MidasErrorPlayer = 7,           // libxmp refused to start
    MidasErrorNotPlaying = 8,       // background play not started / already stopped
};

bool MIDASstartup();
bool MIDASsetOption(std::int32_t option, std::intptr_t value);
bool MIDASinit();
// Opens the audio device (or, failing that, the silent real-time player).
// pollRate is accepted for its meaning; playback is driven by the device.
bool MIDASstartBackgroundPlay(std::uint32_t pollRate);
MIDASmodule MIDASloadModule(const char* fileName);
// loopSong false: playback stops at the end of the song and stays silent.
MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, bool loopSong);
// The callback runs on the layer's delivery thread when the sync's row is
// heard (mixed, plus the output latency): it must be quick and must not call
// back into this layer.
bool MIDASsetMusicSyncCallback(MIDASmodulePlayHandle playHandle, MIDASsyncCallback callback);
// fade 0 (silent) .. 64 (unchanged); channels past the module's count are ignored.
bool MIDASfadeMusicChannel(MIDASmodulePlayHandle playHandle, std::uint32_t channel,
                           std::uint32_t fade);
bool MIDASstopModule(MIDASmodulePlayHandle playHandle);
bool MIDASfreeModule(MIDASmodule module);
bool MIDASstopBackgroundPlay();
bool MIDASclose();
std::int32_t MIDASgetLastError();
// Zero-terminated text; for the most recent error it names the file and the
// reason where there is one.
const char* MIDASgetErrorMessage(std::int32_t errorCode);

// --- Beyond the library's calls ---------------------------------------------

// Continues the playing module at (position, row): the live show's seek.
// The show has been brought up through that row already, so its syncs do
// not fire again; those of the rows after it do.
bool MidasSeekModule(MIDASmodulePlayHandle playHandle, std::int32_t position, std::int32_t row);
// True once background play runs without a device (the silent real-time player).
bool MidasPlaysSilently();
// True when the module started by MIDASplayModule has reached its end.
bool MidasModuleEnded(MIDASmodulePlayHandle playHandle);
// Pauses (true) or resumes the output; held syncs wait with it.
void MidasPause(bool paused);
bool MidasPaused();
// Seconds of the module heard since it was started or last seeked.
double MidasHeardSeconds();
// The output latency in use (asked for or estimated).
std::int32_t MidasLatencyMilliseconds();
// Since background play started: the buffers the output asked for, those
// asked for more than half a period after the one before (the output's
// thread kept waiting: a real device may have run dry), the period and the
// longest gap between two buffers (pauses left out), in microseconds.
struct MidasServiceStats {
    std::int64_t buffers, late, periodMicros, longestGapMicros;
};
MidasServiceStats MidasServiceStatistics();

// For tests: the clock the delivery reads (microseconds, monotonic; null:
// the steady clock), and a
// device the test drives itself: with MidasUseManualDevice(true) before
// MIDASstartBackgroundPlay nothing is opened and no thread runs; each
// MidasRenderDevice is one buffer asked for now, and MidasDeliverHeardSyncs
// calls back the syncs heard by now.
extern std::atomic<std::int64_t (*)()> MidasMicroseconds;
void MidasUseManualDevice(bool manual);
void MidasRenderDevice(std::int16_t* stereoOut, std::int32_t frames);
void MidasDeliverHeardSyncs();

// One sync command found in a module's pattern data.
struct XmSyncCommand {
    std::int32_t Position;   // order position
    std::int32_t Row;
    std::int32_t Channel;
    std::uint32_t Number;    // the W parameter
};

// Reads the sync commands out of an XM file image. Every read is bounds
// checked; a damaged or hostile file yields the syncs found before the damage.
// Writes at most `capacity` commands (out may be null), ordered by position,
// row, channel; returns how many there are in all. A file that is not XM 1.04
// yields 0.
std::int32_t ScanXmSyncs(const std::uint8_t* data, std::size_t size, XmSyncCommand* out,
                         std::int32_t capacity);

// The length an XM 1.04 file's own headers give it: header, every pattern,
// every instrument with its sample headers and sample data. Read as far as
// the image goes, so an image cut short gives more than its size (the player
// takes such a file and plays its samples cut short). 0 for no XM 1.04.
std::uint64_t XmDescribedSize(const std::uint8_t* data, std::size_t size);

// Offline playback for capture: audio rendered in lock-step on the caller's
// thread, syncs fired (on that thread) when playback reaches their row.
// Independent of the live calls above; one offline module at a time.
bool SoundOfflineOpen(const char* path, std::int32_t sampleRate);
void SoundOfflineSetSyncCallback(MIDASsyncCallback callback);
// Renders `frames` stereo frames (interleaved signed 16-bit) into stereoOut
// (null: rendered and dropped, syncs still fire); past the end of the module
// the rest is silence. Returns the frames that
// carried music (< frames once the module has ended).
std::int32_t SoundOfflineRender(std::int16_t* stereoOut, std::int32_t frames);
// Continues playback at (position, row); syncs before that point do not fire.
bool SoundOfflineSeek(std::int32_t position, std::int32_t row);
bool SoundOfflineEnded();
// Stereo frames rendered since open (seeks do not reset it).
std::int64_t SoundOfflineFramesRendered();
// Where offline playback stands: the position and row of the last tick
// rendered (0, 0 before the first).
void SoundOfflinePosition(std::int32_t& position, std::int32_t& row);
// Fade of one channel, as MIDASfadeMusicChannel.
void SoundOfflineFadeChannel(std::uint32_t channel, std::uint32_t fade);
void SoundOfflineClose();
// Error text of the last failed offline call.
const char* SoundOfflineError();

} // namespace vyr
