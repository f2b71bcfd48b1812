// The sync sequencer: every sync number against the whole shared state, the
// per-tick rules of the counters, the closing fade, and the sound error path.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/shared_state.h"
#include "host/frame_clock.h"
#include "timeline/sync.h"

namespace vyr {
namespace {

// Each fake stands for one scene, so the render callback a sync installs can be told apart by
// address; FakeOther is what Scramble installs and matches no table entry.
void FakeUfoIntro() {}
void FakeHangar() {}
void FakeFogTube() {}
void FakeCreditsWarp() {}
void FakePsycho() {}
void FakeTwist() {}
void FakeTitleWarp() {}
void FakeBumpObjects() {}
void FakeMandalaWarp() {}
void FakeMirrorRoom() {}
void FakeShadow() {}
void FakePortraitWarp() {}
void FakeGreetings() {}
void FakeFlex() {}
void FakeWarpOut() {}
void FakeKaleidoscope() {}
void FakeOther() {}

// Every counter a sync or tick may write; the order here is the index into State::Counters, and
// the lookups below search this array by address.
std::atomic<std::int32_t>* const kCounters[] = {
    &UfoIntroTime, &HangarTime, &HangarPrevTime, &HangarWipeOut, &HangarFadeOut, &HangarWipeIn,
    &FogTubeTime, &CreditsWarpTime, &PsychoTime, &PsychoPrevTime, &PsychoWipe, &TwistTime,
    &TwistPrevTime, &TitleWarpTime, &BumpObjectsTime, &MandalaWarpTime, &MirrorRoomTime,
    &MirrorRoomPrevTime, &MirrorRoomFade, &ShadowTime, &ShadowWipeA, &ShadowWipeB,
    &PortraitWarpTime, &GreetingsTime, &GreetingsPrevTime, &GreetingsFade, &FlexTime,
    &FlexPrevTime, &KaleidoscopeTime, &KaleidoscopePrevTime, &MusicFadeLevel,
    &AmbientLevel, &AmbientRed, &AmbientGreen, &AmbientBlue};
std::atomic<bool>* const kFlags[] = {&UfoIntroTrailOn, &ShadowWipeAUp, &ShadowWipeBDown, &MusicFading,
                                     &TickEnabled, &RenderEnabled};

// Everything a sync may touch, as plain values.
struct State {
    std::vector<std::int32_t> Counters;
    std::vector<bool> Flags;
    ClockProc Render;
    // The defaulted equality compares counters, flags and render procedure together, so one
    // comparison catches a write anywhere in the state.
    bool operator==(const State&) const = default;
};

State Snapshot() {
    State s;
    for (auto* c : kCounters) s.Counters.push_back(c->load());
    for (auto* f : kFlags) s.Flags.push_back(f->load());
    s.Render = RenderCallback.load();
    return s;
}

// A distinct, recognisable value in every word, so that a stray write shows.
void Scramble() {
    // Counters get 1000, 1001 and so on in kCounters order, flags all false and the render
    // callback FakeOther, so a sync that stores 0, true or a fake changes a visible value.
    std::int32_t v = 1000;
    for (auto* c : kCounters) c->store(v++);
    for (auto* f : kFlags) f->store(false);
    RenderCallback.store(FakeOther);
}

class SyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Syncs that start a scene install its entry from this table, so here each installs a fake
        // instead of drawing code.
        Scenes = SceneTable{FakeUfoIntro,  FakeHangar,       FakeFogTube,  FakeCreditsWarp,
                            FakePsycho,    FakeTwist,        FakeTitleWarp, FakeBumpObjects,
                            FakeMandalaWarp, FakeMirrorRoom, FakeShadow,   FakePortraitWarp,
                            FakeGreetings, FakeFlex,         FakeWarpOut,  FakeKaleidoscope};
        Scramble();
    }
    void TearDown() override {
        // Leaves ticks and rendering disabled, no render callback, and the real fade function back
        // in the hook that ClosingFadeSends63DownTo0ThenStops replaces, since these globals
        // outlive each test.
        ResetTickCounters();
        RenderCallback.store(nullptr);
        TickEnabled.store(false);
        RenderEnabled.store(false);
        FadeMusicChannelHook = MIDASfadeMusicChannel;
    }
};

struct Change {
    std::atomic<std::int32_t>* Counter = nullptr;
    std::atomic<bool>* Flag = nullptr;
    std::int32_t Value = 0;
};
Change C(std::atomic<std::int32_t>& c, std::int32_t v) { return {&c, nullptr, v}; }
Change F(std::atomic<bool>& f, bool v) { return {nullptr, &f, v ? 1 : 0}; }

// Position is the order position passed with the sync; several numbers act only at one position,
// and the same number at a neighbouring position must change nothing.
struct SyncCase {
    std::uint32_t Sync;
    std::uint32_t Position;
    ClockProc Scene;               // null: render procedure unchanged
    std::vector<Change> Changes;   // everything else stays as it was
};

TEST_F(SyncTest, EverySyncChangesExactlyItsTableRow) {
    // Position gates: 0x06 acts only at 30, 0x13 only at 67, 0x20 only at 87, 0x21 only at 89, and
    // 0x17 sets ShadowWipeB at 86 but starts the portrait scene at 90. Among the outside numbers,
    // 0x102 at 12 and 0xFFFFFFFF would act if only the low byte were compared.
    const std::vector<SyncCase> cases = {
        {0x00, 0, nullptr, {C(UfoIntroTime, 0), F(UfoIntroTrailOn, true), F(TickEnabled, true), F(RenderEnabled, true)}},
        {0x01, 5, nullptr, {F(UfoIntroTrailOn, false)}},
        {0x02, 12, FakeHangar, {C(HangarTime, 0), C(HangarPrevTime, 0), C(AmbientLevel, 50)}},
        {0x03, 14, nullptr, {C(HangarWipeOut, 256)}},
        {0x04, 20, nullptr, {C(HangarFadeOut, 256)}},
        {0x05, 22, FakeFogTube, {C(FogTubeTime, 0)}},
        {0x06, 30, FakeCreditsWarp, {C(CreditsWarpTime, 0)}},
        {0x06, 29, nullptr, {}},
        {0x06, 31, nullptr, {}},
        {0x07, 47, FakePsycho, {C(PsychoTime, 0), C(PsychoPrevTime, 0)}},
        {0x08, 54, FakeTwist, {C(TwistTime, 0), C(TwistPrevTime, 0)}},
        {0x09, 53, nullptr, {C(PsychoWipe, 0)}},
        {0x10, 60, FakeTitleWarp, {C(TitleWarpTime, 0)}},
        {0x11, 16, nullptr, {C(HangarWipeIn, 0)}},
        {0x12, 63, FakeBumpObjects, {C(BumpObjectsTime, 0), C(AmbientLevel, 90)}},
        {0x13, 67, FakeMandalaWarp, {C(MandalaWarpTime, 0)}},
        {0x13, 66, nullptr, {}},
        {0x14, 70, FakeMirrorRoom, {C(MirrorRoomTime, 0), C(MirrorRoomPrevTime, 0), C(AmbientRed, 65),
                                    C(AmbientGreen, 65), C(AmbientBlue, 65)}},
        {0x15, 78, nullptr, {C(MirrorRoomFade, 200)}},
        {0x16, 80, FakeShadow, {C(ShadowTime, 0), C(AmbientLevel, 0), F(ShadowWipeAUp, true), F(ShadowWipeBDown, true)}},
        {0x17, 86, nullptr, {C(ShadowWipeB, 128)}},
        {0x17, 90, FakePortraitWarp, {C(PortraitWarpTime, 0)}},
        {0x17, 88, nullptr, {}},
        {0x17, 0, nullptr, {}},
        {0x18, 82, nullptr, {C(ShadowWipeA, 0)}},
        {0x19, 84, nullptr, {C(ShadowWipeA, 85), F(ShadowWipeAUp, false)}},
        {0x20, 87, nullptr, {C(ShadowWipeB, 0), F(ShadowWipeBDown, false)}},
        {0x20, 86, nullptr, {}},
        {0x21, 89, nullptr, {C(ShadowWipeB, 128), F(ShadowWipeBDown, true)}},
        {0x21, 90, nullptr, {}},
        {0x22, 94, FakeGreetings, {C(GreetingsTime, 0), C(GreetingsPrevTime, 0)}},
        {0x23, 102, FakeFlex, {C(FlexTime, 0), C(FlexPrevTime, 0)}},
        {0x29, 100, nullptr, {C(GreetingsFade, 256)}},
        {0x30, 110, FakeWarpOut, {}},
        {0x31, 112, FakeKaleidoscope, {C(KaleidoscopeTime, 0), C(KaleidoscopePrevTime, 0)}},
        {0xFE, 120, nullptr, {F(MusicFading, true)}},
        {0xFF, 123, QuitShow, {}},
        // Numbers outside the table, including the gaps between its ranges
        // and values that would match if only the low byte were looked at.
        {10, 30, nullptr, {}},
        {0x0F, 0, nullptr, {}},
        {0x1A, 86, nullptr, {}},
        {0x24, 0, nullptr, {}},
        {0x28, 0, nullptr, {}},
        {0x2A, 0, nullptr, {}},
        {0x32, 0, nullptr, {}},
        {100, 0, nullptr, {}},
        {0xFD, 0, nullptr, {}},
        {0x100, 0, nullptr, {}},
        {0x102, 12, nullptr, {}},
        {0xFFFFFFFFu, 0, nullptr, {}},
    };
    for (const SyncCase& c : cases) {
        SCOPED_TRACE("sync " + std::to_string(c.Sync) + " at position " + std::to_string(c.Position));
        Scramble();
        // Flags the sync sets to false must be seen to change.
        for (const Change& ch : c.Changes)
            if (ch.Flag && !ch.Value) ch.Flag->store(true);
        // The expected state is taken after that pre-setting, then each listed change is written
        // into it; everything not listed must keep its scrambled value.
        State expected = Snapshot();
        for (const Change& ch : c.Changes) {
            if (ch.Counter) {
                for (std::size_t i = 0; i < std::size(kCounters); ++i)
                    if (kCounters[i] == ch.Counter) expected.Counters[i] = ch.Value;
            } else {
                for (std::size_t i = 0; i < std::size(kFlags); ++i)
                    if (kFlags[i] == ch.Flag) expected.Flags[i] = ch.Value != 0;
            }
        }
        if (c.Scene) expected.Render = c.Scene;
        SyncCallback(c.Sync, c.Position, 7);
        EXPECT_TRUE(Snapshot() == expected);
    }
}

TEST_F(SyncTest, RowIsIgnoredAndSyncZeroRestartsTheIntro) {
    // Rows 0, 3 and 12 are passed to show they change nothing. Sync 0 resets UfoIntroTime without
    // installing a scene, so 50 ticks give 50, sync 1 only clears the trail, and a second sync 0
    // starts time and trail over.
    SyncCallback(0, 0, 0);
    for (int i = 0; i < 50; ++i) AdvanceTickCounters();
    SyncCallback(1, 10, 3);
    EXPECT_FALSE(UfoIntroTrailOn.load());
    EXPECT_EQ(UfoIntroTime.load(), 50);
    SyncCallback(0, 0, 12);
    EXPECT_EQ(UfoIntroTime.load(), 0);
    EXPECT_TRUE(UfoIntroTrailOn.load());
    EXPECT_EQ(RenderCallback.load(), FakeOther);   // sync 0 keeps the installed scene
}

TEST_F(SyncTest, NullSceneEntryLeavesRenderProcedure) {
    // With the hangar entry null, sync 2 still resets HangarTime but leaves the scrambled
    // FakeOther as the render callback.
    Scenes.Hangar = nullptr;
    SyncCallback(2, 12, 0);
    EXPECT_EQ(RenderCallback.load(), FakeOther);
    EXPECT_EQ(HangarTime.load(), 0);
}

TEST_F(SyncTest, EveryCounterStepsByItsRule) {
    // Every word gets a distinct start value; the tick must move each by its
    // own rule and leave the PrevTime counters to their scenes.
    const std::vector<std::pair<std::atomic<std::int32_t>*, std::int32_t>> rules = {
        {&UfoIntroTime, +1},    {&HangarTime, +1},       {&HangarPrevTime, 0},     {&HangarWipeOut, -1},
        {&HangarFadeOut, -1},   {&HangarWipeIn, +1},     {&FogTubeTime, +1},       {&CreditsWarpTime, +1},
        {&PsychoTime, +1},      {&PsychoPrevTime, 0},    {&PsychoWipe, +1},        {&TwistTime, +1},
        {&TwistPrevTime, 0},    {&TitleWarpTime, +1},    {&BumpObjectsTime, +1},   {&MandalaWarpTime, +1},
        {&MirrorRoomTime, +1},  {&MirrorRoomPrevTime, 0}, {&MirrorRoomFade, -1},   {&ShadowTime, +1},
        {&PortraitWarpTime, +1}, {&GreetingsTime, +1},   {&GreetingsPrevTime, 0},  {&GreetingsFade, -1},
        {&FlexTime, +1},        {&FlexPrevTime, 0},      {&KaleidoscopeTime, +1},  {&KaleidoscopePrevTime, 0},
        {&MusicFadeLevel, 0},   {&AmbientLevel, 0}};
    // Left out of the rules: the shadow wipes, whose direction depends on their flags, and the
    // ambient colour words. MusicFadeLevel stays put with MusicFading false from Scramble.
    const State before = Snapshot();
    AdvanceTickCounters();
    for (const auto& [counter, step] : rules) {
        std::size_t i = 0;
        while (kCounters[i] != counter) ++i;
        EXPECT_EQ(counter->load(), before.Counters[i] + step) << "counter #" << i;
    }
}

TEST_F(SyncTest, ShadowWipesFollowTheirDirectionFlags) {
    // With both flags false A counts down and B up; AUp reverses A and BDown reverses B, each on
    // its own, checked over three ticks from 10.
    struct Case { bool AUp, BDown; std::int32_t StepA, StepB; };
    for (const Case& c : {Case{false, false, -1, +1}, Case{true, true, +1, -1},
                          Case{true, false, +1, +1}, Case{false, true, -1, -1}}) {
        ShadowWipeAUp.store(c.AUp);
        ShadowWipeBDown.store(c.BDown);
        ShadowWipeA.store(10);
        ShadowWipeB.store(10);
        for (int i = 0; i < 3; ++i) AdvanceTickCounters();
        EXPECT_EQ(ShadowWipeA.load(), 10 + 3 * c.StepA) << c.AUp << c.BDown;
        EXPECT_EQ(ShadowWipeB.load(), 10 + 3 * c.StepB) << c.AUp << c.BDown;
    }
    // The shadow sync turns both the right way, sync 25 turns A back down,
    // and sync 32 at position 87 turns B up from 0.
    SyncCallback(0x16, 80, 0);
    // Trace: 0x16 sets both flags the other way, 0x18 puts A at 0 so one tick gives 1; 0x19 sets A
    // to 85 falling, giving 84; 0x17 at 86 puts B at 128, still falling from 0x16, giving 127;
    // 0x20 at 87 puts B at 0 rising, giving 1.
    SyncCallback(0x18, 82, 0);
    AdvanceTickCounters();
    EXPECT_EQ(ShadowWipeA.load(), 1);
    SyncCallback(0x19, 84, 0);
    AdvanceTickCounters();
    EXPECT_EQ(ShadowWipeA.load(), 84);
    SyncCallback(0x17, 86, 0);
    AdvanceTickCounters();
    EXPECT_EQ(ShadowWipeB.load(), 127);
    SyncCallback(0x20, 87, 0);
    AdvanceTickCounters();
    EXPECT_EQ(ShadowWipeB.load(), 1);
}

TEST_F(SyncTest, IdleCountersStayFarAwayWithoutTheirSyncs) {
    ResetTickCounters();
    SetIdleTickCounters();
    // 14400 ticks; each expected value is the idle start moved one per tick in that counter's
    // direction, so none is clamped, reset or turned during that span.
    const int showTicks = 4 * 60 * 60;   // four minutes
    for (int i = 0; i < showTicks; ++i) AdvanceTickCounters();
    EXPECT_EQ(HangarFadeOut.load(), IdleCountDown - showTicks);
    EXPECT_EQ(HangarWipeOut.load(), IdleCountDown - showTicks);
    EXPECT_EQ(HangarWipeIn.load(), IdleCountUp + showTicks);
    EXPECT_EQ(ShadowWipeA.load(), IdleCountUp - showTicks);   // A runs down until the shadow sync
    EXPECT_EQ(ShadowWipeB.load(), IdleCountDown + showTicks);
}

struct FadeCall { MIDASmodulePlayHandle Handle; std::uint32_t Channel, Fade; };
std::vector<FadeCall> gFadeCalls;
// Stands in for the music fade call: records each call and reports success.
bool RecordFade(MIDASmodulePlayHandle h, std::uint32_t channel, std::uint32_t fade) {
    gFadeCalls.push_back({h, channel, fade});
    return true;
}

TEST_F(SyncTest, ClosingFadeSends63DownTo0ThenStops) {
    ResetTickCounters();
    gFadeCalls.clear();
    FadeMusicChannelHook = RecordFade;
    MusicPlayHandle = 7;
    for (int i = 0; i < 10; ++i) AdvanceTickCounters();
    EXPECT_TRUE(gFadeCalls.empty()) << "no fade before sync 254";

    SyncCallback(0xFE, 120, 0);
    for (int i = 0; i < 300; ++i) AdvanceTickCounters();
    // 300 ticks but only 255 of them fade: the level runs 254 down to 0, one step a tick, each
    // tick sending level div 4 to all 24 channels in order, and at 0 no more calls go out. Tick 0
    // sends 254 / 4 = 63, tick 3 sends 251 / 4 = 62.
    ASSERT_EQ(gFadeCalls.size(), 255u * 24u);
    for (std::size_t tick = 0; tick < 255; ++tick) {
        const std::uint32_t level = 254 - static_cast<std::uint32_t>(tick);
        for (std::uint32_t ch = 0; ch < 24; ++ch) {
            const FadeCall& call = gFadeCalls[tick * 24 + ch];
            ASSERT_EQ(call.Channel, ch);
            ASSERT_EQ(call.Fade, level / 4) << "tick " << tick;
            ASSERT_EQ(call.Handle, 7u);
        }
    }
    EXPECT_EQ(gFadeCalls[0].Fade, 63u);
    EXPECT_EQ(gFadeCalls[3 * 24].Fade, 62u);
    EXPECT_EQ(MusicFadeLevel.load(), 0);
    MusicPlayHandle = 0;
}

// --- Sound errors ----------------------------------------------------------

std::string gBoxText;
// Prints the box text to stderr because EXPECT_EXIT matches its pattern against the dying child's
// stderr; gBoxText is set only inside that child.
void RecordBox(const char* text) {
    gBoxText = text;
    std::fprintf(stderr, "box: %s\n", text);
}

TEST(SoundErrorTest, MissingModuleEndsWithBoxNamingTheFile) {
    SoundErrorBoxHook = RecordBox;
    // StartMusic must fail to open this file, show the box with the path and the system's error
    // text, and exit with 1; EXPECT_EXIT runs it in a child process so the test binary goes on.
    MusicFileName = "/nonexistent-dir/state.xm";
    EXPECT_EXIT(StartMusic(), ::testing::ExitedWithCode(1),
                "box: midas sound error : cannot open module \"/nonexistent-dir/state.xm\": No such file");
}

TEST(SoundErrorTest, NotAModuleIsReported) {
    const std::string path = ::testing::TempDir() + "/vyr_not_a_module.xm";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("this is plain text, not music", f);
    std::fclose(f);
    ASSERT_TRUE(MIDASstartup());
    ASSERT_TRUE(MIDASinit());
    // A file of plain text is rejected at load with null, and the error text must name both the
    // path and the reason.
    EXPECT_EQ(MIDASloadModule(path.c_str()), nullptr);
    EXPECT_EQ(MIDASgetLastError(), MidasErrorBadModule);
    const std::string text = MIDASgetErrorMessage(MIDASgetLastError());
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("not a module"), std::string::npos) << text;
    EXPECT_TRUE(MIDASclose());
    EXPECT_FALSE(MIDASclose()) << "a second close reports that nothing is open";
}

TEST(SoundErrorTest, TextIsCutTo255Characters) {
    const std::string longName = "/" + std::string(400, 'x') + ".xm";
    ASSERT_TRUE(MIDASstartup());
    ASSERT_TRUE(MIDASinit());
    EXPECT_EQ(MIDASloadModule(longName.c_str()), nullptr);
    char text[400];
    // The error left by the failed load of the 404-character name is cut to 255 characters though
    // the buffer holds 400; the return value is the length written.
    EXPECT_EQ(SoundErrorText(text, sizeof text), 255);
    EXPECT_EQ(std::strlen(text), 255u);
    EXPECT_EQ(std::string(text).rfind("midas sound error : cannot open module \"/xxx", 0), 0u) << text;
    // A small buffer still gets a terminated prefix.
    char small[8];
    // 7 characters plus the terminator, and the return value counts just those 7.
    EXPECT_EQ(SoundErrorText(small, sizeof small), 7);
    EXPECT_STREQ(small, "midas s");
    MIDASclose();
}

TEST(SoundErrorTest, CallsOutOfOrderAreErrors) {
    // Closes whatever an earlier test left open, ignoring the result, so every following call runs
    // before startup.
    MIDASclose();
    EXPECT_FALSE(MIDASinit()) << "init before startup";
    EXPECT_EQ(MIDASgetLastError(), MidasErrorNotInitialised);
    EXPECT_FALSE(MIDASstopBackgroundPlay());
    EXPECT_EQ(MIDASplayModule(nullptr, false), 0u);
    EXPECT_FALSE(MIDASstopModule(1));
    EXPECT_FALSE(MIDASfreeModule(nullptr));
    EXPECT_STRNE(MIDASgetErrorMessage(MIDASgetLastError()), "");
}

TEST(SoundErrorTest, ShutdownFailureEndsTheProgram) {
    SoundErrorBoxHook = RecordBox;
    MusicPlayHandle = 0;   // nothing plays: the first shutdown call fails
    EXPECT_EXIT(StopMusic(), ::testing::ExitedWithCode(1), "box: midas sound error : ");
}

// A process that ends while the music plays (the window system gone: the X
// library exits) ends with its status, not in an abort from the sound
// layer's threads still running.
TEST(SoundErrorTest, ExitWhileTheMusicPlaysEndsWithItsStatus) {
    // In the child, a failed startup exits with 3 so it cannot pass for the expected 1; std::exit
    // then runs exit handlers and static destructors while background play runs, and the empty
    // pattern accepts any stderr.
    EXPECT_EXIT(
        {
            if (!MIDASstartup() || !MIDASinit() || !MIDASstartBackgroundPlay(0)) std::_Exit(3);
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
}

// A sound error while the show runs ends the program with the clock thread
// stopped first: no frame is drawn while the program's state is torn down.
std::atomic<bool> gExiting{false};
// Render callback: does nothing until MarkExiting has run; a call after that means the clock drew
// during exit, and _Exit(2) ends the child at once so the expected status 1 is missed.
void DrawUnlessExiting() {
    if (!gExiting.load()) return;
    std::fputs("a frame was drawn during exit\n", stderr);
    std::_Exit(2);
}
// Registered with atexit in the child, so it runs while the program exits and makes any later
// frame fatal.
void MarkExiting() {
    gExiting.store(true);
    // Time for a clock thread still running to draw (a machine too busy to
    // let it run hides the fault; it never fails a sound program).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(SoundErrorTest, ErrorWhileTheClockRunsStopsItBeforeExiting) {
    SoundErrorBoxHook = RecordBox;
    // StopMusic with handle 0 fails, shows the box and exits with 1 while the clock, started with
    // 60, has a render callback enabled; the child ends with 1 only if no frame arrives during
    // MarkExiting's wait.
    EXPECT_EXIT(
        {
            std::atexit(MarkExiting);
            RenderCallback.store(DrawUnlessExiting);
            RenderEnabled.store(true);
            StartFrameClock(60);
            MusicPlayHandle = 0;
            StopMusic();
        },
        ::testing::ExitedWithCode(1), "box: midas sound error : ");
}

} // namespace
} // namespace vyr
