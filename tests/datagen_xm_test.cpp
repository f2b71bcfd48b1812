// The XM writer, checked by what plays its files: the show's own sound layer
// over libxmp (syncs, their order and times, the end of the song, fades) and
// an independent player (openmpt123).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datagen/xm_writer.h"
#include "timeline/midas.h"

namespace vyr {
namespace {

using datagen::XmAt;
using datagen::XmCell;
using datagen::XmInstrument;
using datagen::XmModule;
using datagen::XmPattern;

constexpr std::int32_t kChannels = 4;
constexpr std::int32_t kRate = 44100;
constexpr std::int32_t kTickFrames = kRate * 5 / 2 / 125;   // 882 at 125 BPM
constexpr std::int32_t kRowFrames = 6 * kTickFrames;        // speed 6: 120 ms
constexpr double kRowSeconds = 0.12;

XmCell Sync(std::uint8_t number) { return XmCell{0, 0, 0, datagen::XmSync, number}; }

XmInstrument Sine(bool sixteenBit, std::int32_t amplitude) {
    XmInstrument in;
    in.Name = sixteenBit ? "sine16" : "sine8";
    in.SixteenBit = sixteenBit;
    for (int i = 0; i < 64; ++i)
        in.Samples.push_back(static_cast<std::int16_t>(std::lround(amplitude * std::sin(i * 2 * M_PI / 64))));
    in.Loop = datagen::XmForwardLoop;
    in.LoopStart = 0;
    in.LoopLength = 64;
    in.VolumeEnvelope = {{0, 64}, {10, 48}, {40, 32}};
    in.VolumeSustain = 2;
    return in;
}

// Five positions of 8-row patterns with syncs in several channels, two in
// one row, one on the row of a pattern break, and syncs that the break and a
// position jump skip. The song wraps to 0 at its end if a player loops.
XmModule SyncTestModule() {
    XmModule m;
    m.Name = "sync test";
    m.Channels = kChannels;
    m.Instruments = {Sine(true, 12000), Sine(false, 90)};
    m.Orders = {0, 1, 2, 3, 4};
    m.Patterns.resize(5);
    for (XmPattern& p : m.Patterns) {
        p.Rows = 8;
        for (int row = 0; row < 8; row += 2) {
            XmCell& c = XmAt(p, kChannels, row, 0);
            c.Note = static_cast<std::uint8_t>(49 + row);
            c.Instrument = row % 4 ? 2 : 1;
        }
    }
    XmAt(m.Patterns[0], kChannels, 0, 3) = Sync(0x00);
    XmAt(m.Patterns[0], kChannels, 0, 1) = Sync(0x01);
    XmAt(m.Patterns[0], kChannels, 5, 2) = Sync(0x05);
    XmAt(m.Patterns[1], kChannels, 2, 3) = Sync(0x10);
    XmAt(m.Patterns[1], kChannels, 3, 1) = Sync(0x03);
    XmAt(m.Patterns[1], kChannels, 3, 2) = XmCell{0, 0, 0, datagen::XmPatternBreak, 0x04};
    XmAt(m.Patterns[1], kChannels, 6, 1) = Sync(0x99);   // after the break: never reached
    XmAt(m.Patterns[2], kChannels, 0, 2) = Sync(0x20);   // entered at row 4: skipped
    XmAt(m.Patterns[2], kChannels, 4, 1) = Sync(0x21);
    XmAt(m.Patterns[2], kChannels, 6, 3) = XmCell{0, 0, 0, datagen::XmPositionJump, 4};
    XmAt(m.Patterns[2], kChannels, 7, 3) = Sync(0x77);   // after the jump
    XmAt(m.Patterns[3], kChannels, 0, 1) = Sync(0x33);   // position 3 is jumped over
    XmAt(m.Patterns[4], kChannels, 1, 2) = Sync(0xFE);
    XmAt(m.Patterns[4], kChannels, 7, 3) = Sync(0xFF);
    return m;
}

struct Fired {
    std::uint32_t Number, Position, Row;
    double Rows;   // when it fired, in rows of 120 ms
};

// (number, position, row, row index of the play order at which it fires)
const std::vector<Fired> kExpected = {
    {0x01, 0, 0, 0}, {0x00, 0, 0, 0}, {0x05, 0, 5, 5}, {0x10, 1, 2, 10}, {0x03, 1, 3, 11},
    {0x21, 2, 4, 12}, {0xFE, 4, 1, 16}, {0xFF, 4, 7, 22}};
constexpr std::int32_t kSongRows = 23;   // 8 + 4 + 3 + 8

std::string WriteModule(const char* name) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(datagen::WriteXm(SyncTestModule(), bytes, &error)) << error;
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::mutex gFiredLock;
std::vector<Fired> gFired;
double (*gNow)() = nullptr;
void Record(std::uint32_t number, std::uint32_t position, std::uint32_t row) {
    std::lock_guard<std::mutex> lock(gFiredLock);
    gFired.push_back({number, position, row, gNow ? gNow() : 0.0});
}

void ExpectSequence(const std::vector<Fired>& got, const std::vector<Fired>& expected, double tolerance) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Number, expected[i].Number) << i;
        EXPECT_EQ(got[i].Position, expected[i].Position) << i;
        EXPECT_EQ(got[i].Row, expected[i].Row) << i;
        EXPECT_NEAR(got[i].Rows, expected[i].Rows, tolerance) << "sync " << expected[i].Number;
    }
}

// --- Offline, on this thread: exact to the tick ------------------------------

std::int64_t gChunkStart = 0;
double ChunkStartRows() { return static_cast<double>(gChunkStart) / kRowFrames; }

TEST(XmWriterPlayback, OfflineSyncsArriveOnTheirTicksAndTheSongEnds) {
    const std::string path = WriteModule("vyr_sync_offline.xm");
    ASSERT_TRUE(SoundOfflineOpen(path.c_str(), kRate)) << SoundOfflineError();
    gFired.clear();
    gNow = ChunkStartRows;
    SoundOfflineSetSyncCallback(Record);
    std::vector<std::int16_t> tick(2 * kTickFrames);
    std::int64_t music = 0;
    std::int32_t peak = 0;
    for (int i = 0; i < 2 * kSongRows * 6 && !SoundOfflineEnded(); ++i) {
        gChunkStart = SoundOfflineFramesRendered();
        music += SoundOfflineRender(tick.data(), kTickFrames);
        for (std::int16_t s : tick) peak = std::max<std::int32_t>(peak, std::abs(s));
    }
    gNow = nullptr;
    // Each tick is rendered in its own chunk, so a sync fires in the chunk
    // that starts exactly on its row.
    ExpectSequence(gFired, kExpected, 0.0);
    EXPECT_TRUE(SoundOfflineEnded());
    EXPECT_EQ(music, std::int64_t{kSongRows} * kRowFrames) << "the song neither stops early nor wraps";
    EXPECT_GT(peak, 1000) << "the notes are heard";
    std::vector<std::int16_t> after(2 * 512, 1);
    EXPECT_EQ(SoundOfflineRender(after.data(), 512), 0);
    for (std::int16_t s : after) ASSERT_EQ(s, 0);
    SoundOfflineClose();
}

TEST(XmWriterPlayback, OfflineSeekFiresOnlyFromTheNewPlace) {
    const std::string path = WriteModule("vyr_sync_seek.xm");
    ASSERT_TRUE(SoundOfflineOpen(path.c_str(), kRate));
    gFired.clear();
    SoundOfflineSetSyncCallback(Record);
    std::vector<std::int16_t> buffer(2 * 1000);
    SoundOfflineRender(buffer.data(), 1000);   // position 0 row 0 fires
    ASSERT_TRUE(SoundOfflineSeek(4, 1));
    while (!SoundOfflineEnded()) SoundOfflineRender(buffer.data(), 1000);
    ASSERT_EQ(gFired.size(), 4u);
    EXPECT_EQ(gFired[2].Number, 0xFEu);
    EXPECT_EQ(gFired[3].Number, 0xFFu);
    EXPECT_FALSE(SoundOfflineSeek(200, 0)) << "position past the order table";
    SoundOfflineClose();
}

double RenderLoudness(std::uint32_t fade, std::uint32_t channel) {
    const std::string path = WriteModule("vyr_fade.xm");
    EXPECT_TRUE(SoundOfflineOpen(path.c_str(), kRate));
    SoundOfflineFadeChannel(channel, fade);
    std::vector<std::int16_t> buffer(2 * kRowFrames * 4);
    SoundOfflineRender(buffer.data(), kRowFrames * 4);
    SoundOfflineClose();
    double sum = 0;
    for (std::int16_t s : buffer) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(buffer.size()));
}

TEST(XmWriterPlayback, ChannelFadeScalesTheChannel) {
    const double full = RenderLoudness(64, 0);
    ASSERT_GT(full, 100.0);
    EXPECT_NEAR(RenderLoudness(32, 0) / full, 0.5, 0.05);
    EXPECT_EQ(RenderLoudness(0, 0), 0.0);
    EXPECT_EQ(RenderLoudness(0, 40), full) << "a channel past the module's count is ignored";
}

// --- Live, through the background player ------------------------------------

// SDL's dummy device sleeps one buffer's time after each buffer it takes, so
// it runs slower than real time by the time spent rendering; in sanitizer
// builds that is a large share, and its times are not checked there. The
// silent player keeps to a monotonic clock and is checked in every build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::chrono::steady_clock::time_point gStart;
double SinceStartRows() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - gStart).count() / kRowSeconds;
}

// What the sound layer reports heard, in rows, at a wall-clock time in rows
// since the start: read from samples taken every 10 ms, between which it is
// taken as linear.
struct HeardSample {
    double wallRows, heardRows;
};
double HeardAt(const std::vector<HeardSample>& samples, double wallRows) {
    if (samples.empty()) return 0.0;
    if (wallRows <= samples.front().wallRows) return samples.front().heardRows;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const HeardSample& a = samples[i - 1];
        const HeardSample& b = samples[i];
        if (wallRows <= b.wallRows) {
            const double span = b.wallRows - a.wallRows;
            return span > 0 ? a.heardRows + (b.heardRows - a.heardRows) * (wallRows - a.wallRows) / span
                            : b.heardRows;
        }
    }
    return samples.back().heardRows;
}

// checkTimes: every sync is delivered within a row of when its row is heard
// by the output's own progress (the layer's heard position), which a loaded
// machine delays together with the music; against the wall clock it only has
// to be within a few rows, and so does the song's end.
void PlayLive(const char* driver, bool expectSilent, bool checkTimes) {
    setenv("SDL_AUDIODRIVER", driver, 1);
    const std::string path = WriteModule("vyr_sync_live.xm");
    ASSERT_TRUE(MIDASstartup());
    ASSERT_TRUE(MIDASinit());
    ASSERT_TRUE(MIDASstartBackgroundPlay(0));
    EXPECT_EQ(MidasPlaysSilently(), expectSilent);
    MIDASmodule module = MIDASloadModule(path.c_str());
    ASSERT_NE(module, nullptr) << MIDASgetErrorMessage(MIDASgetLastError());
    gFired.clear();
    gNow = SinceStartRows;
    std::vector<HeardSample> heard;
    heard.reserve(4096);
    gStart = std::chrono::steady_clock::now();
    const MIDASmodulePlayHandle handle = MIDASplayModule(module, false);
    ASSERT_NE(handle, 0u);
    ASSERT_TRUE(MIDASsetMusicSyncCallback(handle, Record));
    while (!MidasModuleEnded(handle) && SinceStartRows() < 3 * kSongRows) {
        heard.push_back({SinceStartRows(), MidasHeardSeconds() / kRowSeconds});
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const double endRows = SinceStartRows();
    heard.push_back({endRows, MidasHeardSeconds() / kRowSeconds});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));   // nothing after the end
    EXPECT_TRUE(MIDASstopModule(handle));
    EXPECT_TRUE(MIDASfreeModule(module));
    EXPECT_TRUE(MIDASstopBackgroundPlay());
    EXPECT_TRUE(MIDASclose());
    gNow = nullptr;
    std::lock_guard<std::mutex> lock(gFiredLock);
    // The sync for row 0 may be registered a moment after playback starts;
    // the first row is long enough for that.
    ExpectSequence(gFired, kExpected, checkTimes ? 4.0 : 1e9);
    if (!checkTimes) return;
    EXPECT_NEAR(endRows, kSongRows, 4.0);
    std::vector<Fired> byHeard = gFired;
    for (Fired& f : byHeard) f.Rows = HeardAt(heard, f.Rows);
    ExpectSequence(byHeard, kExpected, 1.0);
    EXPECT_NEAR(HeardAt(heard, endRows), kSongRows, 1.5) << "the song neither stops early nor wraps";
}

TEST(XmWriterPlayback, LiveDeviceDeliversTheSyncsInTime) { PlayLive("dummy", false, !kSanitized); }

TEST(XmWriterPlayback, WithoutADeviceTheSyncsStillArriveInTime) {
    PlayLive("vyr-no-such-audio-driver", true, true);
}

// --- Syncs are delivered when their row is heard, not when it is mixed -------
// A device driven by the test on an injected clock: a 1024-frame buffer is
// asked for whenever the previous one has played, and each sync must reach
// the show when the first frame of its row leaves the speaker: the buffer's
// request time, plus the row's place in the stream, plus the output latency.

std::int64_t gFakeMicros = 0;
std::int64_t FakeMicros() { return gFakeMicros; }
double FakeSeconds() { return static_cast<double>(gFakeMicros) / 1e6; }

// Stops the module and the sound layer started on the fake device, and gives
// the layer its own device and clock back.
void StopFakeDevice(MIDASmodulePlayHandle handle, MIDASmodule module) {
    EXPECT_TRUE(MIDASstopModule(handle));
    EXPECT_TRUE(MIDASfreeModule(module));
    EXPECT_TRUE(MIDASstopBackgroundPlay());
    EXPECT_TRUE(MIDASclose());
    MidasUseManualDevice(false);
    MidasMicroseconds.store(nullptr);
}

struct LatencyRun {
    std::vector<Fired> fired;   // Rows holds the delivery time in seconds here
    std::vector<double> heardAtPause;
    std::int64_t framesAtPause = 0;   // mixed before the pause
    double resumedAt = 0;
};

// Plays the whole module on the fake device; pauses for pauseSeconds once the
// clock passes pauseAt (pauseSeconds 0: no pause).
LatencyRun PlayOnFakeDevice(std::int32_t latencyMs, double pauseAt, double pauseSeconds) {
    const std::string path = WriteModule("vyr_sync_heard.xm");
    LatencyRun run;
    MidasUseManualDevice(true);
    MidasMicroseconds.store(FakeMicros);
    gFakeMicros = 1000000;   // any origin
    const std::int64_t origin = gFakeMicros;
    EXPECT_TRUE(MIDASstartup());
    EXPECT_TRUE(MIDASsetOption(MidasOptionLatency, latencyMs));
    EXPECT_TRUE(MIDASinit());
    EXPECT_TRUE(MIDASstartBackgroundPlay(0));
    EXPECT_EQ(MidasLatencyMilliseconds(), latencyMs);
    MIDASmodule module = MIDASloadModule(path.c_str());
    EXPECT_NE(module, nullptr);
    gFired.clear();
    gNow = [] { return FakeSeconds() - 1.0; };
    const MIDASmodulePlayHandle handle = MIDASplayModule(module, false);
    EXPECT_TRUE(MIDASsetMusicSyncCallback(handle, Record));
    std::vector<std::int16_t> buffer(1024 * 2);
    const std::int64_t bufferMicros = 1024LL * 1000000 / kRate;
    std::int64_t nextBuffer = gFakeMicros;
    bool paused = false, pausedOnce = false;
    std::int64_t resumeAt = 0;
    const std::int64_t end = origin + static_cast<std::int64_t>((kSongRows * kRowSeconds + pauseSeconds + 1.0) * 1e6);
    for (; gFakeMicros < end; gFakeMicros += 250) {
        if (!pausedOnce && pauseSeconds > 0 && gFakeMicros - origin >= pauseAt * 1e6) {
            MidasPause(true);
            paused = pausedOnce = true;
            resumeAt = gFakeMicros + static_cast<std::int64_t>(pauseSeconds * 1e6);
            run.heardAtPause.push_back(MidasHeardSeconds());
            run.resumedAt = static_cast<double>(resumeAt - origin) / 1e6;
        }
        if (paused && gFakeMicros >= resumeAt) {
            run.heardAtPause.push_back(MidasHeardSeconds());
            MidasPause(false);
            paused = false;
            nextBuffer = gFakeMicros;
        }
        if (!paused && gFakeMicros >= nextBuffer) {
            MidasRenderDevice(buffer.data(), 1024);
            nextBuffer += bufferMicros;
            if (!pausedOnce) run.framesAtPause += 1024;
        }
        MidasDeliverHeardSyncs();
    }
    StopFakeDevice(handle, module);
    gNow = nullptr;
    std::lock_guard<std::mutex> lock(gFiredLock);
    run.fired = gFired;
    return run;
}

TEST(XmWriterPlayback, EachSyncArrivesWhenItsRowIsHeard) {
    struct Case {
        std::int32_t latencyMs;
        double pauseAt, pauseSeconds;
    };
    // No latency (a device that plays what it is given at once), a sound
    // server's worth, a long one, and a pause in the middle of the song.
    for (const Case c : {Case{0, 0, 0}, Case{46, 0, 0}, Case{250, 0, 0}, Case{46, 1.35, 0.5}}) {
        SCOPED_TRACE(testing::Message() << "latency " << c.latencyMs << " ms, pause " << c.pauseSeconds << " s");
        const LatencyRun run = PlayOnFakeDevice(c.latencyMs, c.pauseAt, c.pauseSeconds);
        const double latency = c.latencyMs / 1000.0;
        ASSERT_EQ(run.fired.size(), kExpected.size()) << (run.fired.empty() ? 0 : run.fired.back().Number);
        for (std::size_t i = 0; i < kExpected.size(); ++i) {
            EXPECT_EQ(run.fired[i].Number, kExpected[i].Number);
            const std::int64_t frame = static_cast<std::int64_t>(kExpected[i].Rows) * kRowFrames;
            double heard = static_cast<double>(frame) / kRate + latency;
            if (c.pauseSeconds > 0 && heard > c.pauseAt) {
                // Mixed before the pause: its sound drained while paused, so
                // the picture catches up at the resume. Mixed after: the
                // stream goes on from the resume.
                heard = frame < run.framesAtPause
                            ? run.resumedAt
                            : run.resumedAt + latency + static_cast<double>(frame - run.framesAtPause) / kRate;
            }
            // Within one video frame (1/60 s) after the moment it is heard,
            // never before.
            EXPECT_GE(run.fired[i].Rows, heard - 1e-3) << "sync " << kExpected[i].Number << " early";
            EXPECT_LE(run.fired[i].Rows, heard + 1.0 / 60) << "sync " << kExpected[i].Number << " late";
        }
        if (c.pauseSeconds > 0) {
            // The heard position stands still while paused.
            ASSERT_EQ(run.heardAtPause.size(), 2u);
            EXPECT_NEAR(run.heardAtPause[0], c.pauseAt - latency, 1e-3);
            EXPECT_EQ(run.heardAtPause[1], run.heardAtPause[0]);
        }
    }
}

// A live seek lands on a row the show was brought up through: that row's
// syncs were applied and do not fire again; the rows after it fire as ever.
TEST(XmWriterPlayback, LiveSeekDoesNotFireTheRowSoughtToAgain) {
    const std::string path = WriteModule("vyr_sync_live_seek.xm");
    MidasUseManualDevice(true);
    MidasMicroseconds.store(FakeMicros);
    gFakeMicros = 1000000;
    ASSERT_TRUE(MIDASstartup());
    ASSERT_TRUE(MIDASsetOption(MidasOptionLatency, 0));
    ASSERT_TRUE(MIDASinit());
    ASSERT_TRUE(MIDASstartBackgroundPlay(0));
    MIDASmodule module = MIDASloadModule(path.c_str());
    ASSERT_NE(module, nullptr);
    gFired.clear();
    const MIDASmodulePlayHandle handle = MIDASplayModule(module, false);
    std::vector<std::int16_t> buffer(1024 * 2);
    MidasRenderDevice(buffer.data(), 1024);   // the device has started playing
    ASSERT_TRUE(MidasSeekModule(handle, 0, 5)) << MIDASgetErrorMessage(MIDASgetLastError());   // the row of sync 0x05
    ASSERT_TRUE(MIDASsetMusicSyncCallback(handle, Record));
    const std::int64_t bufferMicros = 1024LL * 1000000 / kRate;
    for (std::int32_t i = 0; i < (kSongRows * kRowFrames) / 1024 + 8; ++i) {
        MidasRenderDevice(buffer.data(), 1024);
        gFakeMicros += bufferMicros;
        MidasDeliverHeardSyncs();
    }
    StopFakeDevice(handle, module);
    std::vector<std::uint32_t> numbers;
    for (const Fired& f : gFired) numbers.push_back(f.Number);
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0x10, 0x03, 0x21, 0xFE, 0xFF}));
}

// --- An independent player ---------------------------------------------------

TEST(XmWriterPlayback, OpenMptPlaysTheSameLength) {
    const std::string path = WriteModule("vyr_openmpt.xm");
    // The position jump leaves position 3 unplayed, which that player counts
    // as a second sub-song; the song itself is the first.
    const std::string command = "openmpt123 --subsong 0 --info '" + path + "' 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char line[512];
    while (std::fgets(line, sizeof line, p)) text += line;
    ASSERT_EQ(pclose(p), 0) << text;
    int minutes = 0;
    double seconds = 0;
    const auto at = text.find("Duration...: ");
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "Duration...: %d:%lf", &minutes, &seconds), 2) << text;
    EXPECT_NEAR(minutes * 60 + seconds, kSongRows * kRowSeconds, kRowSeconds);
    EXPECT_NE(text.find("Channels...: 4"), std::string::npos) << text;
    EXPECT_NE(text.find("FastTracker 2 v1.04"), std::string::npos) << text;
}

// --- The writer itself --------------------------------------------------------

TEST(XmWriter, SameInputSameBytes) {
    std::vector<std::uint8_t> a, b;
    ASSERT_TRUE(datagen::WriteXm(SyncTestModule(), a));
    ASSERT_TRUE(datagen::WriteXm(SyncTestModule(), b));
    EXPECT_EQ(a, b);
}

TEST(XmWriter, SampleDataIsDeltaCoded) {
    // The last instrument's sample ends the file; undo the differences.
    for (bool sixteen : {false, true}) {
        XmModule m = SyncTestModule();
        m.Instruments.back() = XmInstrument{};
        m.Instruments.back().SixteenBit = sixteen;
        m.Instruments.back().Samples = {5, -7, 100, -128, 127, 0, static_cast<std::int16_t>(sixteen ? -30000 : -3),
                                         static_cast<std::int16_t>(sixteen ? 32767 : 1)};
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(datagen::WriteXm(m, bytes));
        const auto& want = m.Instruments.back().Samples;
        const std::size_t width = sixteen ? 2 : 1;
        std::size_t at = bytes.size() - want.size() * width;
        std::int32_t value = 0;
        for (std::int16_t expected : want) {
            const std::int32_t delta = sixteen ? static_cast<std::int16_t>(bytes[at] | (bytes[at + 1] << 8))
                                               : static_cast<std::int8_t>(bytes[at]);
            value = sixteen ? static_cast<std::int16_t>(value + delta) : static_cast<std::int8_t>(value + delta);
            EXPECT_EQ(value, expected) << (sixteen ? "16-bit" : "8-bit");
            at += width;
        }
    }
}

TEST(XmWriter, RefusesWhatAPlayerCannotRead) {
    struct Case { const char* What; void (*Break)(XmModule&); };
    const Case cases[] = {
        {"33 channels", [](XmModule& m) { m.Channels = 33; }},
        {"no orders", [](XmModule& m) { m.Orders.clear(); }},
        {"order names a missing pattern", [](XmModule& m) { m.Orders.push_back(9); }},
        {"restart past the orders", [](XmModule& m) { m.RestartPosition = 5; }},
        {"257 rows", [](XmModule& m) { m.Patterns[0].Rows = 257; }},
        {"cells past the rows", [](XmModule& m) { m.Patterns[0].Cells.resize(8 * kChannels + 1); }},
        {"missing instrument", [](XmModule& m) { m.Patterns[0].Cells[0].Instrument = 3; }},
        {"loop past the sample", [](XmModule& m) { m.Instruments[0].LoopLength = 65; }},
        {"envelope not increasing", [](XmModule& m) { m.Instruments[0].VolumeEnvelope[1].Tick = 0; }},
        {"sustain outside the envelope", [](XmModule& m) { m.Instruments[0].VolumeSustain = 3; }},
        {"effect 36", [](XmModule& m) { m.Patterns[0].Cells[0].Effect = 36; }},
    };
    for (const Case& c : cases) {
        XmModule m = SyncTestModule();
        c.Break(m);
        std::vector<std::uint8_t> bytes = {1, 2, 3};
        std::string error;
        EXPECT_FALSE(datagen::WriteXm(m, bytes, &error)) << c.What;
        EXPECT_TRUE(bytes.empty()) << c.What;
        EXPECT_FALSE(error.empty()) << c.What;
    }
}

// The size a module's headers describe is its whole size; cut anywhere, in
// its header, patterns, instrument headers or sample data, the file is
// shorter than described, and a file that is no XM describes nothing.
TEST(XmDescribedSize, MatchesTheWrittenFileAndExceedsEveryCut) {
    std::vector<std::uint8_t> xm;
    ASSERT_TRUE(datagen::WriteXm(SyncTestModule(), xm));
    ASSERT_GT(xm.size(), 400u);
    EXPECT_EQ(XmDescribedSize(xm.data(), xm.size()), xm.size());
    for (std::size_t cut : {std::size_t(80), std::size_t(336), xm.size() / 3, xm.size() / 2, xm.size() - 1}) {
        EXPECT_GT(XmDescribedSize(xm.data(), cut), cut) << "cut to " << cut << " of " << xm.size();
    }
    std::vector<std::uint8_t> notXm(xm);
    notXm[0] = 'X';
    EXPECT_EQ(XmDescribedSize(notXm.data(), notXm.size()), 0u);
    EXPECT_EQ(XmDescribedSize(xm.data(), 79), 0u);
}

} // namespace
} // namespace vyr
