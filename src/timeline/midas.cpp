// The sound layer over libxmp and SDL audio. One playback engine (Playback)
// serves the live device, the silent real-time player and the offline
// renderer, so syncs are found and fired the same way in all three.
#include "timeline/midas.h"

#ifdef __EMSCRIPTEN__
// xmp.h includes this inside its extern "C" block, where its C++ half does
// not compile; included first, it is already there.
#include <emscripten.h>
#endif
#include <xmp.h>

// The browser build has neither SDL nor threads: there the page plays the
// offline engine's output through Web Audio, and background play is refused.
#ifndef __EMSCRIPTEN__
#define VYR_DEVICE_AUDIO 1
#include <SDL.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <unistd.h>

namespace vyr {

// ---------------------------------------------------------------------------
// Reading the sync commands out of the file.
// ---------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kSyncEffect = 32;   // W
constexpr std::size_t kXmHeaderFields = 60;
constexpr std::int32_t kMaxPatterns = 256;
constexpr std::int32_t kMaxChannels = XMP_MAX_CHANNELS;

std::uint32_t Read16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t Read32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

struct PatternSpan {
    std::size_t Data;     // first byte of the packed data
    std::size_t Size;     // packed bytes actually present in the file
    std::int32_t Rows;
};

} // namespace

std::int32_t ScanXmSyncs(const std::uint8_t* data, std::size_t size, XmSyncCommand* out,
                         std::int32_t capacity) {
    if (!data || size < kXmHeaderFields + 20) return 0;
    if (std::memcmp(data, "Extended Module: ", 17) != 0) return 0;
    // Older layouts keep the patterns after the instruments; only 1.04 is read.
    if (Read16(data + 58) < 0x0104) return 0;
    const std::uint64_t headerSize = Read32(data + 60);
    const std::uint32_t songLength = Read16(data + 64);
    const std::int32_t channels = static_cast<std::int32_t>(Read16(data + 68));
    const std::int32_t patterns = static_cast<std::int32_t>(Read16(data + 70));
    if (channels < 1 || channels > kMaxChannels || patterns > kMaxPatterns) return 0;
    const std::uint64_t patternsStart = kXmHeaderFields + headerSize;
    // The order table sits inside the header at offset 80.
    std::uint32_t orders = std::min<std::uint32_t>(songLength, 256);
    if (headerSize < 20) return 0;
    orders = static_cast<std::uint32_t>(std::min<std::uint64_t>(orders, headerSize - 20));
    orders = static_cast<std::uint32_t>(std::min<std::uint64_t>(orders, size > 80 ? size - 80 : 0));

    PatternSpan spans[kMaxPatterns];
    std::int32_t known = 0;
    std::uint64_t at = patternsStart;
    for (; known < patterns; ++known) {
        if (at + 9 > size) break;
        const std::uint64_t length = Read32(data + at);
        const std::int32_t rows = static_cast<std::int32_t>(Read16(data + at + 5));
        const std::uint64_t packed = Read16(data + at + 7);
        if (length < 9) break;
        const std::uint64_t start = at + length;
        if (start > size) break;
        spans[known].Data = static_cast<std::size_t>(start);
        spans[known].Size = static_cast<std::size_t>(std::min<std::uint64_t>(packed, size - start));
        spans[known].Rows = rows;
        at = start + packed;
    }

    std::int32_t found = 0;
    for (std::uint32_t pos = 0; pos < orders; ++pos) {
        const std::int32_t pattern = data[80 + pos];
        if (pattern >= known) continue;   // missing or damaged pattern: empty
        const PatternSpan& s = spans[pattern];
        const std::uint8_t* p = data + s.Data;
        const std::uint8_t* end = p + s.Size;
        for (std::int32_t row = 0; row < s.Rows && p < end; ++row) {
            for (std::int32_t ch = 0; ch < channels && p < end; ++ch) {
                std::uint8_t field[5] = {0, 0, 0, 0, 0};
                std::uint8_t mask = 0x1F;
                if (*p & 0x80) {
                    mask = *p++ & 0x1F;
                }
                bool whole = true;
                for (int f = 0; f < 5; ++f) {
                    if (!(mask & (1 << f))) continue;
                    if (p >= end) {
                        whole = false;
                        break;
                    }
                    field[f] = *p++;
                }
                // A cell cut off by the end of the data is not a command.
                if (!whole || field[3] != kSyncEffect) continue;
                if (out && found < capacity) {
                    out[found] = XmSyncCommand{static_cast<std::int32_t>(pos), row, ch, field[4]};
                }
                ++found;
            }
        }
    }
    return found;
}

// ---------------------------------------------------------------------------
// Loaded modules.
// ---------------------------------------------------------------------------

struct MidasModuleRecord {
    xmp_context Ctx = nullptr;
    std::vector<XmSyncCommand> Syncs;   // by position, row, channel
    std::int32_t Channels = 0;
    bool Playing = false;
};

namespace {

// Fills `why` with the reason a module could not be loaded. Returns null on failure.
MidasModuleRecord* LoadModuleRecord(const char* path, std::int32_t* code, char* why,
                                    std::size_t whyCapacity) {
    if (!path) {
        *code = MidasErrorFileOpen;
        std::snprintf(why, whyCapacity, "no module file name given");
        return nullptr;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        *code = MidasErrorFileOpen;
        std::snprintf(why, whyCapacity, "cannot open module \"%s\": %s", path, std::strerror(errno));
        return nullptr;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    bool readError = false;
    for (;;) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
        bytes.insert(bytes.end(), chunk, chunk + n);
        if (n < sizeof chunk) {
            readError = std::ferror(f) != 0;
            break;
        }
    }
    const int savedErrno = errno;
    std::fclose(f);
    if (readError) {
        *code = MidasErrorFileOpen;
        std::snprintf(why, whyCapacity, "cannot read module \"%s\": %s", path, std::strerror(savedErrno));
        return nullptr;
    }

    auto* m = new (std::nothrow) MidasModuleRecord;
    if (!m) {
        *code = MidasErrorNoMemory;
        std::snprintf(why, whyCapacity, "out of memory loading \"%s\"", path);
        return nullptr;
    }
    m->Ctx = xmp_create_context();
    if (!m->Ctx) {
        delete m;
        *code = MidasErrorNoMemory;
        std::snprintf(why, whyCapacity, "out of memory loading \"%s\"", path);
        return nullptr;
    }
    const int r = bytes.empty() ? -XMP_ERROR_FORMAT
                                : xmp_load_module_from_memory(m->Ctx, bytes.data(), static_cast<long>(bytes.size()));
    if (r != 0) {
        xmp_free_context(m->Ctx);
        delete m;
        *code = MidasErrorBadModule;
        const char* reason = r == -XMP_ERROR_FORMAT ? "not a module format the player knows"
                             : r == -XMP_ERROR_LOAD  ? "the module data is damaged"
                                                     : "the player could not load it";
        std::snprintf(why, whyCapacity, "cannot load module \"%s\": %s%s", path, reason,
                      bytes.empty() ? " (empty file)" : "");
        return nullptr;
    }
    xmp_module_info info;
    xmp_get_module_info(m->Ctx, &info);
    m->Channels = info.mod ? info.mod->chn : 0;
    const std::int32_t count = ScanXmSyncs(bytes.data(), bytes.size(), nullptr, 0);
    m->Syncs.resize(static_cast<std::size_t>(count));
    ScanXmSyncs(bytes.data(), bytes.size(), m->Syncs.data(), count);
    return m;
}

void FreeModuleRecord(MidasModuleRecord* m) {
    if (!m) return;
    xmp_release_module(m->Ctx);
    xmp_free_context(m->Ctx);
    delete m;
}

// ---------------------------------------------------------------------------
// The playback engine: renders a module tick by tick and fires its syncs.
// ---------------------------------------------------------------------------

struct Playback {
    MidasModuleRecord* Module = nullptr;
    bool Loop = false;
    bool Ended = true;
    std::int32_t LastPos = -1;
    std::int32_t LastRow = -1;
    // The row in play began before a sync callback was registered: the
    // callback registered just after the module started must still see the
    // first row's syncs (sync 0 starts the show).
    bool RowUndelivered = false;
    // The row sought to by a live seek was heard already: the show was
    // brought up through it, its syncs applied. They do not fire again.
    bool RowHeard = false;
    const std::int16_t* Pending = nullptr;   // rendered tick not yet handed out
    std::int32_t PendingFrames = 0;
    std::int64_t FramesRendered = 0;
    std::int64_t TickFrame = 0;              // first frame of the tick being played
    std::atomic<MIDASsyncCallback> Callback{nullptr};
    std::atomic<std::int32_t> Fade[kMaxChannels];
    std::int32_t AppliedVolume[kMaxChannels];
    xmp_frame_info Info;
};

// Continues playback at (position, row); the rows in between never fire.
bool PlaybackSeek(Playback* pb, std::int32_t position, std::int32_t row) {
    xmp_context ctx = pb->Module->Ctx;
    // Asked for position 0, the player restarts the song at its next tick
    // (and says -1), where no row can be set. A player still in position 0
    // (just started: the live seek's case) only needs the row.
    xmp_frame_info now{};
    xmp_get_frame_info(ctx, &now);
    const bool there = position == 0 && now.pos == 0;
    if ((!there && xmp_set_position(ctx, position) < 0) || (row > 0 && xmp_set_row(ctx, row) < 0)) return false;
    pb->Pending = nullptr;
    pb->PendingFrames = 0;
    pb->LastPos = -1;
    pb->LastRow = -1;
    pb->RowUndelivered = false;
    pb->RowHeard = false;
    pb->Ended = false;
    return true;
}

// The player's master volume in percent. At its default of 100 the mixer
// plays a module about 2.4 dB louder than other module players do (the
// show's music measures -14.1 LUFS here against -16.5 elsewhere); 79 (-2 dB)
// brings the show's own sound to the -16 LUFS the music is written for, with
// its true peak below -3 dBFS.
constexpr int kPlayerVolume = 79;

bool PlaybackStart(Playback* pb, MidasModuleRecord* m, std::int32_t rate, bool loop,
                   std::int32_t interpolation) {
    if (xmp_start_player(m->Ctx, rate, 0) != 0) return false;
    xmp_set_player(m->Ctx, XMP_PLAYER_INTERP, interpolation);
    xmp_set_player(m->Ctx, XMP_PLAYER_VOLUME, kPlayerVolume);
    pb->Module = m;
    pb->Loop = loop;
    pb->Ended = false;
    pb->LastPos = -1;
    pb->LastRow = -1;
    pb->RowUndelivered = false;
    pb->RowHeard = false;
    pb->Pending = nullptr;
    pb->PendingFrames = 0;
    pb->FramesRendered = 0;
    for (std::int32_t c = 0; c < kMaxChannels; ++c) {
        pb->Fade[c].store(64, std::memory_order_relaxed);
        pb->AppliedVolume[c] = 100;
    }
    return true;
}

void PlaybackStop(Playback* pb) {
    if (pb->Module) xmp_end_player(pb->Module->Ctx);
    pb->Module = nullptr;
    pb->Ended = true;
    pb->Pending = nullptr;
    pb->PendingFrames = 0;
}

void PlaybackSetFade(Playback* pb, std::uint32_t channel, std::uint32_t fade) {
    if (!pb->Module || channel >= static_cast<std::uint32_t>(pb->Module->Channels)) return;
    pb->Fade[channel].store(static_cast<std::int32_t>(std::min<std::uint32_t>(fade, 64)),
                            std::memory_order_relaxed);
}

// Every sync of one row, in channel order.
void FireRow(Playback* pb, std::int32_t pos, std::int32_t row) {
    const MIDASsyncCallback cb = pb->Callback.load(std::memory_order_relaxed);
    pb->RowUndelivered = !cb;
    if (!cb) return;
    const auto& syncs = pb->Module->Syncs;
    auto it = std::lower_bound(syncs.begin(), syncs.end(), std::make_pair(pos, row),
                               [](const XmSyncCommand& s, const std::pair<std::int32_t, std::int32_t>& k) {
                                   return s.Position < k.first || (s.Position == k.first && s.Row < k.second);
                               });
    for (; it != syncs.end() && it->Position == pos && it->Row == row; ++it)
        cb(it->Number, static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(row));
}

// Plays the next tick into libxmp's buffer. False once the song is over.
bool PlaybackTick(Playback* pb) {
    xmp_context ctx = pb->Module->Ctx;
    for (std::int32_t c = 0; c < pb->Module->Channels; ++c) {
        // Fade 0..64 onto the player's channel volume 0..100.
        const std::int32_t volume = pb->Fade[c].load(std::memory_order_relaxed) * 100 / 64;
        if (volume != pb->AppliedVolume[c]) {
            xmp_channel_vol(ctx, c, volume);
            pb->AppliedVolume[c] = volume;
        }
    }
    if (xmp_play_frame(ctx) != 0) return false;
    xmp_get_frame_info(ctx, &pb->Info);
    // The player wraps to the restart position at the end of the song and
    // counts a loop; without looping that tick is already past the end.
    if (!pb->Loop && pb->Info.loop_count > 0) return false;
    const std::int32_t pos = pb->Info.pos;
    const std::int32_t row = pb->Info.row;
    // A row visit begins at its first tick; a jump back onto the same row is
    // a new visit too.
    if (pb->Info.frame == 0 || pos != pb->LastPos || row != pb->LastRow) {
        pb->LastPos = pos;
        pb->LastRow = row;
        if (pb->RowHeard) {
            pb->RowHeard = false;
            pb->RowUndelivered = false;
        } else {
            FireRow(pb, pos, row);
        }
    } else if (pb->RowUndelivered && pb->Callback.load(std::memory_order_relaxed)) {
        FireRow(pb, pos, row);
    }
    pb->Pending = static_cast<const std::int16_t*>(pb->Info.buffer);
    pb->PendingFrames = pb->Info.buffer_size / 4;
    return true;
}

// Fills `frames` stereo frames; silence past the end. Returns music frames.
std::int32_t PlaybackRender(Playback* pb, std::int16_t* out, std::int32_t frames) {
    std::int32_t done = 0;
    while (done < frames) {
        if (pb->PendingFrames == 0) {
            pb->TickFrame = pb->FramesRendered + done;
            if (pb->Ended || !pb->Module || !PlaybackTick(pb)) {
                pb->Ended = true;
                break;
            }
            continue;
        }
        const std::int32_t n = std::min(pb->PendingFrames, frames - done);
        if (out) std::memcpy(out + 2 * done, pb->Pending, static_cast<std::size_t>(n) * 4);
        pb->Pending += 2 * n;
        pb->PendingFrames -= n;
        done += n;
    }
    if (out && done < frames)
        std::memset(out + 2 * done, 0, static_cast<std::size_t>(frames - done) * 4);
    pb->FramesRendered += done;
    return done;
}

// ---------------------------------------------------------------------------
// Library state for the live calls.
// ---------------------------------------------------------------------------

constexpr std::int32_t kLiveRate = 44100;
constexpr std::int32_t kBufferFrames = 1024;
constexpr MIDASmodulePlayHandle kPlayHandle = 1;   // one module plays at a time

std::atomic<std::int32_t> gLastError{MidasOk};
char gErrorDetail[512];
std::int32_t gErrorDetailCode = MidasOk;

bool gStarted = false;
bool gInitialised = false;
bool gBackground = false;
std::int32_t gInterpolation = XMP_INTERP_LINEAR;
std::int32_t gRate = kLiveRate;

std::mutex gPlayLock;            // guards gLive between the audio thread and the callers
Playback gLive;
bool gLivePlaying = false;       // under gPlayLock

#ifdef VYR_DEVICE_AUDIO
SDL_AudioDeviceID gDevice = 0;
#else
std::uint32_t gDevice = 0;       // never opened
#endif
bool gManualDevice = false;      // tests drive the device (MidasRenderDevice)
std::atomic<bool> gPaused{false};
std::atomic<bool> gSilent{false};
std::atomic<bool> gSilentStop{false};
std::thread gSilentThread;
bool gSaidSilent = false;

bool SetError(std::int32_t code, const char* detail = nullptr) {
    gLastError.store(code, std::memory_order_relaxed);
    gErrorDetailCode = detail ? code : MidasOk;
    if (detail) std::snprintf(gErrorDetail, sizeof gErrorDetail, "%s", detail);
    return false;
}

// --- Syncs delivered when heard ----------------------------------------------
// A row is mixed well before it reaches the speaker: the buffer being filled
// plays after what the device still holds. So the player only notes each sync
// with the stream frame its row starts at; the delivery thread hands it to the
// show's callback once that frame is heard. Heard = the frame that started
// the latest device buffer, plus the time since that buffer was asked for,
// minus the output latency.

struct HeldSync {
    std::uint32_t Number, Position, Row;
    std::int64_t Frame;
};
constexpr std::int32_t kHeldCapacity = 1024;

std::mutex gHeldLock;                        // the ring and the anchor
// Never destroyed: a copy of the process (the message box is shown from a
// forked child) can leave through exit() while its copy of this variable
// still counts a waiter from a thread the copy does not have, and destroying
// it would wait for that waiter for ever.
std::condition_variable& gHeldWake = *new std::condition_variable;
HeldSync gHeld[kHeldCapacity];
std::int32_t gHeldFirst = 0, gHeldCount = 0;
bool gAnchored = false;                      // no buffer asked for since start, seek or resume
std::int64_t gAnchorFrame = 0;               // stream frame that began the latest buffer
std::int64_t gAnchorMicros = 0;              // when that buffer was asked for
std::int64_t gPlayStartFrame = 0;            // stream frame of the last start or seek
// Frames handed to the device since the start, silence past the song's end
// included (the player's own count stops there), and how far that count is
// ahead of the player's at the buffer being mixed.
std::int64_t gStreamFrames = 0;              // under gPlayLock
std::int64_t gStreamAhead = 0;               // under gPlayLock
std::atomic<MIDASsyncCallback> gShowCallback{nullptr};
std::atomic<std::int32_t> gLatencyMicros{0};
std::int32_t gLatencyAsked = -1;             // MidasOptionLatency; < 0: estimate
std::thread gDeliveryThread;
bool gDeliveryStop = false;                  // under gHeldLock

std::int64_t SteadyMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t NowMicros() {
    const auto clock = MidasMicroseconds.load(std::memory_order_relaxed);
    return clock ? clock() : SteadyMicros();
}

// The player's callback on the audio thread (gPlayLock held): note, don't call.
void HoldSync(std::uint32_t number, std::uint32_t position, std::uint32_t row) {
    std::lock_guard<std::mutex> lock(gHeldLock);
    if (gHeldCount == kHeldCapacity) return;   // a show with this many syncs in flight is broken
    gHeld[(gHeldFirst + gHeldCount) % kHeldCapacity] =
        HeldSync{number, position, row, gLive.TickFrame + gStreamAhead};
    ++gHeldCount;
    gHeldWake.notify_one();
}

// gHeldLock held. The frame heard at `now` (-1: not known yet).
std::int64_t HeardFrameLocked(std::int64_t now) {
    if (!gAnchored || gPaused.load(std::memory_order_relaxed)) return -1;
    const std::int64_t since = now - gAnchorMicros - gLatencyMicros.load(std::memory_order_relaxed);
    return gAnchorFrame + since * gRate / 1000000;
}

// Calls the show's callback for every held sync heard by now, in order.
// The callback runs without the lock (it may take its time).
void DeliverHeard() {
    for (;;) {
        HeldSync due;
        {
            std::lock_guard<std::mutex> lock(gHeldLock);
            if (gHeldCount == 0 || gHeld[gHeldFirst].Frame > HeardFrameLocked(NowMicros())) return;
            due = gHeld[gHeldFirst];
            gHeldFirst = (gHeldFirst + 1) % kHeldCapacity;
            --gHeldCount;
        }
        if (MIDASsyncCallback cb = gShowCallback.load(std::memory_order_relaxed)) cb(due.Number, due.Position, due.Row);
    }
}

std::int64_t gHeardLast = 0;                 // heard frames since start or seek, as last known

// Kept while paused and until the device asks again after a resume.
void UpdateHeardLocked() {
    const std::int64_t heard = HeardFrameLocked(NowMicros());
    if (heard >= 0) gHeardLast = std::max<std::int64_t>(heard - gPlayStartFrame, gHeardLast);
}

void DropHeldSyncs() {
    std::lock_guard<std::mutex> lock(gHeldLock);
    gHeardLast = 0;
    gHeldFirst = 0;
    gHeldCount = 0;
    gAnchored = false;
}

void DeliveryLoop() {
    std::unique_lock<std::mutex> lock(gHeldLock);
    while (!gDeliveryStop) {
        if (gHeldCount == 0) {
            gHeldWake.wait(lock);
            continue;
        }
        const std::int64_t heard = HeardFrameLocked(NowMicros());
        if (heard < 0 || gHeld[gHeldFirst].Frame > heard) {
            // Sleep until the head is due by the current anchor; a new buffer
            // or a resume re-anchors, so look again at least every 10 ms.
            std::int64_t wait = 10000;
            if (heard >= 0) wait = std::min<std::int64_t>(wait, (gHeld[gHeldFirst].Frame - heard) * 1000000 / gRate + 1);
            gHeldWake.wait_for(lock, std::chrono::microseconds(std::max<std::int64_t>(wait, 200)));
            continue;
        }
        lock.unlock();
        DeliverHeard();
        lock.lock();
    }
}

// How steadily the output's thread is served: every buffer it asks for is
// timed against the one before. A buffer asked for more than half a period
// late means the thread waited for a core (or the mixer took that long).
std::atomic<std::int64_t> gServiceLast{0};  // microseconds; 0: no buffer yet or resumed
std::atomic<std::int64_t> gServiceBuffers{0};
std::atomic<std::int64_t> gServiceLate{0};
std::atomic<std::int64_t> gServiceLongest{0};
std::atomic<std::int64_t> gServicePeriod{0};

void NoteService(std::int32_t frames) {
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    const std::int64_t prev = gServiceLast.exchange(now, std::memory_order_relaxed);
    gServiceBuffers.fetch_add(1, std::memory_order_relaxed);
    const std::int64_t period = static_cast<std::int64_t>(frames) * 1000000 / std::max(gRate, 1);
    gServicePeriod.store(period, std::memory_order_relaxed);
    if (prev == 0) return;
    const std::int64_t gap = now - prev;
    if (gap > period + period / 2) gServiceLate.fetch_add(1, std::memory_order_relaxed);
    if (gap > gServiceLongest.load(std::memory_order_relaxed)) gServiceLongest.store(gap, std::memory_order_relaxed);
}

void RenderLive(std::int16_t* out, std::int32_t frames) {
    NoteService(frames);
    std::lock_guard<std::mutex> lock(gPlayLock);
    if (gLivePlaying) {
        {
            std::lock_guard<std::mutex> held(gHeldLock);
            gAnchorFrame = gStreamFrames;
            gAnchorMicros = NowMicros();
            gAnchored = true;
        }
        gStreamAhead = gStreamFrames - gLive.FramesRendered;
        PlaybackRender(&gLive, out, frames);
        gStreamFrames += frames;
        gHeldWake.notify_one();
    } else if (out) {
        std::memset(out, 0, static_cast<std::size_t>(frames) * 4);
    }
}

// What the device adds between asking for a buffer and playing its first
// frame: the buffer it still plays, and about as much in the sound server.
// Drivers that write at once (to a file) or nowhere add nothing.
[[maybe_unused]] std::int32_t EstimateLatencyMicros(const char* driver, std::int32_t bufferFrames, std::int32_t rate) {
    if (!driver || std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0) return 0;
    return static_cast<std::int32_t>(2LL * bufferFrames * 1000000 / rate);
}

#ifdef VYR_DEVICE_AUDIO
void AudioCallback(void*, Uint8* stream, int bytes) {
    RenderLive(reinterpret_cast<std::int16_t*>(stream), bytes / 4);
}
#endif

// No device: render and discard at the pace of a monotonic clock, so the
// syncs arrive when they would be heard.
// A process that ends while the music plays (the X library exits when the
// window system goes away) must not destroy the threads below while they
// run: that aborts the process. They are stopped and waited for first; one
// that is itself ending the process is let go.
// A copy of the process (a message box may be shown from a forked child)
// has none of them running: it lets them go instead of waiting for ever.
pid_t gThreadsProcess = 0;

void StopThreadsAtExit() {
    if (getpid() != gThreadsProcess) {
        // Not even a lock is touched: one may have been held at the fork.
        if (gSilentThread.joinable()) gSilentThread.detach();
        if (gDeliveryThread.joinable()) gDeliveryThread.detach();
        return;
    }
    const std::thread::id self = std::this_thread::get_id();
    auto finish = [self](std::thread& t) {
        if (!t.joinable()) return;
        if (t.get_id() == self) t.detach();
        else t.join();
    };
    gSilentStop.store(true, std::memory_order_relaxed);
    finish(gSilentThread);
    {
        std::lock_guard<std::mutex> lock(gHeldLock);
        gDeliveryStop = true;
    }
    gHeldWake.notify_one();
    finish(gDeliveryThread);
}

void SilentLoop() {
    using Clock = std::chrono::steady_clock;
    static std::int16_t scratch[kBufferFrames * 2];
    const auto start = Clock::now();
    std::int64_t frames = 0;
    auto origin = start;
    while (!gSilentStop.load(std::memory_order_relaxed)) {
        if (gPaused.load(std::memory_order_relaxed)) {
            // Time paused is not played: the pace restarts from the resume.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            origin = Clock::now() - std::chrono::microseconds(frames * 1000000 / gRate);
            continue;
        }
        RenderLive(scratch, kBufferFrames);
        frames += kBufferFrames;
        std::this_thread::sleep_until(origin + std::chrono::microseconds(frames * 1000000 / gRate));
    }
}

} // namespace

bool MIDASstartup() {
    gStarted = true;
    gLastError.store(MidasOk, std::memory_order_relaxed);
    return true;
}

bool MIDASsetOption(std::int32_t option, std::intptr_t value) {
    if (option == MidasOptionMixingMode) gInterpolation = value ? XMP_INTERP_SPLINE : XMP_INTERP_LINEAR;
    if (option == MidasOptionLatency) {
        gLatencyAsked = value < 0 ? -1 : static_cast<std::int32_t>(std::min<std::intptr_t>(value, 10000));
        if (gLatencyAsked >= 0) gLatencyMicros.store(gLatencyAsked * 1000, std::memory_order_relaxed);
    }
    return true;
}

bool MIDASinit() {
    if (!gStarted) return SetError(MidasErrorNotInitialised, "the sound library was not started up");
    gInitialised = true;
    return true;
}

bool MIDASstartBackgroundPlay(std::uint32_t) {
    if (!gInitialised) return SetError(MidasErrorNotInitialised, "the sound library is not initialised");
    if (gBackground) return true;
#ifndef VYR_DEVICE_AUDIO
    return SetError(MidasErrorPlayer, "no background play in the browser; the page plays the music");
#endif
    static const bool stopAtExit = std::atexit(StopThreadsAtExit) == 0;
    (void)stopAtExit;
    gThreadsProcess = getpid();
    gRate = kLiveRate;
    for (auto* counter : {&gServiceLast, &gServiceBuffers, &gServiceLate, &gServiceLongest})
        counter->store(0, std::memory_order_relaxed);
    gSilent.store(false, std::memory_order_relaxed);
    gPaused.store(false, std::memory_order_relaxed);
    DropHeldSyncs();
    gDeliveryStop = false;
    std::int32_t estimate = 0;
    if (gManualDevice) {
        // The test drives the device and the delivery itself.
    }
#ifdef VYR_DEVICE_AUDIO
    else if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        SDL_AudioSpec have{};
        want.freq = kLiveRate;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = kBufferFrames;
        want.callback = AudioCallback;
        gDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (gDevice == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        else estimate = EstimateLatencyMicros(SDL_GetCurrentAudioDriver(), have.samples, have.freq);
    }
#endif
    if (gLatencyAsked < 0) gLatencyMicros.store(estimate, std::memory_order_relaxed);
    if (gManualDevice) {
    } else if (gDevice != 0) {
#ifdef VYR_DEVICE_AUDIO
        SDL_PauseAudioDevice(gDevice, 0);
#endif
    } else {
        if (!gSaidSilent) {
#ifdef VYR_DEVICE_AUDIO
            std::fprintf(stderr, "vyr: no audio device (%s); the music plays silently\n", SDL_GetError());
#endif
            gSaidSilent = true;
        }
        gSilent.store(true, std::memory_order_relaxed);
        gSilentStop.store(false, std::memory_order_relaxed);
        gSilentThread = std::thread(SilentLoop);
    }
    if (!gManualDevice) gDeliveryThread = std::thread(DeliveryLoop);
    gBackground = true;
    return true;
}

MIDASmodule MIDASloadModule(const char* fileName) {
    if (!gInitialised) {
        SetError(MidasErrorNotInitialised, "the sound library is not initialised");
        return nullptr;
    }
    std::int32_t code = MidasOk;
    char why[512];
    MidasModuleRecord* m = LoadModuleRecord(fileName, &code, why, sizeof why);
    if (!m) SetError(code, why);
    return m;
}

MIDASmodulePlayHandle MIDASplayModule(MIDASmodule module, bool loopSong) {
    if (!gInitialised) {
        SetError(MidasErrorNotInitialised, "the sound library is not initialised");
        return 0;
    }
    if (!module) {
        SetError(MidasErrorBadHandle);
        return 0;
    }
    std::lock_guard<std::mutex> lock(gPlayLock);
    if (gLivePlaying) {
        SetError(MidasErrorAlreadyPlaying);
        return 0;
    }
    gLive.Callback.store(nullptr, std::memory_order_relaxed);
    gShowCallback.store(nullptr, std::memory_order_relaxed);
    DropHeldSyncs();
    if (!PlaybackStart(&gLive, module, gRate, loopSong, gInterpolation)) {
        SetError(MidasErrorPlayer);
        return 0;
    }
    module->Playing = true;
    gLivePlaying = true;
    gStreamFrames = 0;
    {
        std::lock_guard<std::mutex> held(gHeldLock);
        gPlayStartFrame = 0;
    }
    return kPlayHandle;
}

bool MidasSeekModule(MIDASmodulePlayHandle playHandle, std::int32_t position, std::int32_t row) {
    std::lock_guard<std::mutex> lock(gPlayLock);
    if (playHandle != kPlayHandle || !gLivePlaying) return SetError(MidasErrorBadHandle);
    if (!PlaybackSeek(&gLive, position, row)) return SetError(MidasErrorPlayer);
    gLive.RowHeard = true;
    // Syncs of the old place that were not heard yet never will be.
    DropHeldSyncs();
    std::lock_guard<std::mutex> held(gHeldLock);
    gPlayStartFrame = gStreamFrames;
    return true;
}

bool MIDASsetMusicSyncCallback(MIDASmodulePlayHandle playHandle, MIDASsyncCallback callback) {
    if (playHandle != kPlayHandle) return SetError(MidasErrorBadHandle);
    gShowCallback.store(callback, std::memory_order_relaxed);
    gLive.Callback.store(callback ? HoldSync : nullptr, std::memory_order_relaxed);
    return true;
}

bool MIDASfadeMusicChannel(MIDASmodulePlayHandle playHandle, std::uint32_t channel, std::uint32_t fade) {
    if (playHandle != kPlayHandle) return SetError(MidasErrorBadHandle);
    std::lock_guard<std::mutex> lock(gPlayLock);
    if (gLivePlaying) PlaybackSetFade(&gLive, channel, fade);
    return true;
}

bool MIDASstopModule(MIDASmodulePlayHandle playHandle) {
    std::lock_guard<std::mutex> lock(gPlayLock);
    if (playHandle != kPlayHandle || !gLivePlaying) return SetError(MidasErrorBadHandle);
    gLive.Module->Playing = false;
    PlaybackStop(&gLive);
    gLivePlaying = false;
    DropHeldSyncs();
    return true;
}

bool MIDASfreeModule(MIDASmodule module) {
    if (!module) return SetError(MidasErrorBadHandle);
    if (module->Playing) MIDASstopModule(kPlayHandle);
    FreeModuleRecord(module);
    return true;
}

bool MIDASstopBackgroundPlay() {
    if (!gBackground) return SetError(MidasErrorNotPlaying, "background play is not running");
#ifdef VYR_DEVICE_AUDIO
    if (gDevice != 0) {
        SDL_CloseAudioDevice(gDevice);
        gDevice = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
#endif
    if (gSilentThread.joinable()) {
        gSilentStop.store(true, std::memory_order_relaxed);
        gSilentThread.join();
    }
    if (gDeliveryThread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(gHeldLock);
            gDeliveryStop = true;
        }
        gHeldWake.notify_one();
        gDeliveryThread.join();
    }
    DropHeldSyncs();
    gSilent.store(false, std::memory_order_relaxed);
    gBackground = false;
    return true;
}

bool MIDASclose() {
    if (!gInitialised) return SetError(MidasErrorNotInitialised, "the sound library is not initialised");
    if (gBackground) MIDASstopBackgroundPlay();
    {
        std::lock_guard<std::mutex> lock(gPlayLock);
        if (gLivePlaying) {
            gLive.Module->Playing = false;
            PlaybackStop(&gLive);
            gLivePlaying = false;
        }
    }
    gInitialised = false;
    gStarted = false;
    return true;
}

std::int32_t MIDASgetLastError() { return gLastError.load(std::memory_order_relaxed); }

const char* MIDASgetErrorMessage(std::int32_t errorCode) {
    if (errorCode != MidasOk && errorCode == gErrorDetailCode) return gErrorDetail;
    switch (errorCode) {
    case MidasOk: return "no error";
    case MidasErrorNotInitialised: return "the sound library is not initialised";
    case MidasErrorFileOpen: return "cannot open the module file";
    case MidasErrorBadModule: return "the module cannot be loaded";
    case MidasErrorNoMemory: return "out of memory";
    case MidasErrorBadHandle: return "invalid module or play handle";
    case MidasErrorAlreadyPlaying: return "a module is already playing";
    case MidasErrorPlayer: return "the player could not start the module";
    case MidasErrorNotPlaying: return "background play is not running";
    default: return "unknown sound error";
    }
}

bool MidasPlaysSilently() { return gSilent.load(std::memory_order_relaxed); }

std::atomic<std::int64_t (*)()> MidasMicroseconds{nullptr};

void MidasUseManualDevice(bool manual) { gManualDevice = manual; }

void MidasRenderDevice(std::int16_t* stereoOut, std::int32_t frames) { RenderLive(stereoOut, frames); }

void MidasDeliverHeardSyncs() { DeliverHeard(); }

std::int32_t MidasLatencyMilliseconds() { return gLatencyMicros.load(std::memory_order_relaxed) / 1000; }

MidasServiceStats MidasServiceStatistics() {
    return {gServiceBuffers.load(std::memory_order_relaxed), gServiceLate.load(std::memory_order_relaxed),
            gServicePeriod.load(std::memory_order_relaxed), gServiceLongest.load(std::memory_order_relaxed)};
}

void MidasPause(bool paused) {
    if (paused == gPaused.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard<std::mutex> lock(gHeldLock);
        if (paused) UpdateHeardLocked();
        gPaused.store(paused, std::memory_order_relaxed);
        gServiceLast.store(0, std::memory_order_relaxed);  // a pause is no late buffer
        // After a resume the device is asked again before anything is heard.
        if (!paused) gAnchored = false;
    }
#ifdef VYR_DEVICE_AUDIO
    if (gDevice != 0) SDL_PauseAudioDevice(gDevice, paused ? 1 : 0);
#endif
    gHeldWake.notify_one();
}

bool MidasPaused() { return gPaused.load(std::memory_order_relaxed); }

double MidasHeardSeconds() {
    std::lock_guard<std::mutex> lock(gHeldLock);
    UpdateHeardLocked();
    return static_cast<double>(gHeardLast) / gRate;
}

bool MidasModuleEnded(MIDASmodulePlayHandle playHandle) {
    std::lock_guard<std::mutex> lock(gPlayLock);
    return playHandle != kPlayHandle || !gLivePlaying || gLive.Ended;
}

// ---------------------------------------------------------------------------
// Offline playback on the caller's thread.
// ---------------------------------------------------------------------------

namespace {
Playback gOffline;
MidasModuleRecord* gOfflineModule = nullptr;
char gOfflineError[512] = "";
}

bool SoundOfflineOpen(const char* path, std::int32_t sampleRate) {
    SoundOfflineClose();
    if (sampleRate < XMP_MIN_SRATE || sampleRate > XMP_MAX_SRATE) {
        std::snprintf(gOfflineError, sizeof gOfflineError, "sample rate %d outside %d..%d",
                      static_cast<int>(sampleRate), XMP_MIN_SRATE, XMP_MAX_SRATE);
        return false;
    }
    std::int32_t code = MidasOk;
    gOfflineModule = LoadModuleRecord(path, &code, gOfflineError, sizeof gOfflineError);
    if (!gOfflineModule) return false;
    if (!PlaybackStart(&gOffline, gOfflineModule, sampleRate, false, XMP_INTERP_SPLINE)) {
        std::snprintf(gOfflineError, sizeof gOfflineError, "the player could not start \"%s\"", path);
        FreeModuleRecord(gOfflineModule);
        gOfflineModule = nullptr;
        return false;
    }
    gOfflineError[0] = 0;
    return true;
}

void SoundOfflineSetSyncCallback(MIDASsyncCallback callback) {
    gOffline.Callback.store(callback, std::memory_order_relaxed);
}

std::int32_t SoundOfflineRender(std::int16_t* stereoOut, std::int32_t frames) {
    if (frames <= 0) return 0;
    if (!gOfflineModule) {
        if (stereoOut) std::memset(stereoOut, 0, static_cast<std::size_t>(frames) * 4);
        return 0;
    }
    return PlaybackRender(&gOffline, stereoOut, frames);
}

bool SoundOfflineSeek(std::int32_t position, std::int32_t row) {
    if (!gOfflineModule) {
        std::snprintf(gOfflineError, sizeof gOfflineError, "no offline module is open");
        return false;
    }
    if (!PlaybackSeek(&gOffline, position, row)) {
        std::snprintf(gOfflineError, sizeof gOfflineError, "cannot seek to position %d row %d",
                      static_cast<int>(position), static_cast<int>(row));
        return false;
    }
    return true;
}

bool SoundOfflineEnded() { return !gOfflineModule || gOffline.Ended; }

std::int64_t SoundOfflineFramesRendered() { return gOffline.FramesRendered; }

void SoundOfflinePosition(std::int32_t& position, std::int32_t& row) {
    position = gOffline.LastPos < 0 ? 0 : gOffline.LastPos;
    row = gOffline.LastRow < 0 ? 0 : gOffline.LastRow;
}

void SoundOfflineFadeChannel(std::uint32_t channel, std::uint32_t fade) {
    if (gOfflineModule) PlaybackSetFade(&gOffline, channel, fade);
}

void SoundOfflineClose() {
    if (!gOfflineModule) return;
    PlaybackStop(&gOffline);
    FreeModuleRecord(gOfflineModule);
    gOfflineModule = nullptr;
}

const char* SoundOfflineError() { return gOfflineError; }

} // namespace vyr
