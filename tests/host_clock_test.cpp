#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <cstdint>
#include <vector>

#include "host/frame_clock.h"

namespace {

std::uint32_t FakeNow = 0;
std::uint32_t FakeMilliseconds() { return FakeNow; }

std::vector<char> Calls;   // 't' per tick, 'A'/'B' per render
std::vector<std::uint32_t> TickTimes;

void RecordTick() {
    Calls.push_back('t');
    TickTimes.push_back(FakeNow);
}
void RenderB() { Calls.push_back('B'); }
void RenderA() {
    Calls.push_back('A');
    vyr::RenderCallback.store(&RenderB, std::memory_order_relaxed);
}

int Count(char c) {
    int n = 0;
    for (char x : Calls) n += (x == c);
    return n;
}

class FrameClock : public ::testing::Test {
protected:
    void SetUp() override {
        vyr::ClockMilliseconds.store(&FakeMilliseconds);
        Calls.clear();
        TickTimes.clear();
        vyr::InitFrameClock();
        vyr::TickCallback.store(&RecordTick);
        vyr::RenderCallback.store(&RenderB);
    }
    void TearDown() override {
        vyr::InitFrameClock();
        vyr::ClockMilliseconds.store(&vyr::MonotonicMilliseconds);
    }
    void Enable() {
        vyr::TickEnabled.store(true);
        vyr::RenderEnabled.store(true);
    }
};

TEST_F(FrameClock, FirstTickAfter17MsThenEvery16) {
    FakeNow = 5000;
    vyr::PrimeFrameClock(60);
    EXPECT_EQ(vyr::LastTickTime.load(), 5000);
    Enable();
    for (FakeNow = 5000; FakeNow <= 6000; ++FakeNow) vyr::FrameClockStep();
    ASSERT_GE(TickTimes.size(), 10u);
    EXPECT_EQ(TickTimes[0], 5017u);
    for (std::size_t i = 1; i < TickTimes.size(); ++i)
        EXPECT_EQ(TickTimes[i] - TickTimes[i - 1], 16u) << "tick " << i;
    // Taking ticks one at a time runs fast: 62.5 per second, not 60.
    EXPECT_EQ(TickTimes.size(), 62u);
    // One render per loop, ticks or not.
    EXPECT_EQ(Count('B'), 1001);
}

TEST_F(FrameClock, TicksAndAdvanceForElapsedTime) {
    struct Case {
        std::int32_t elapsed;
        int ticks;
        std::int32_t advance;
    };
    // The issued ticks' fraction of a millisecond is dropped: 16, 33, 50.
    const Case cases[] = {
        {0, 0, 0},   {16, 0, 0},  {17, 1, 16},  {33, 1, 16},  {34, 2, 33},
        {50, 3, 50}, {66, 3, 50}, {67, 4, 66},  {1000, 60, 1000}, {-5, 0, 0},
    };
    Enable();
    for (const auto& c : cases) {
        FakeNow = 100000;
        vyr::PrimeFrameClock(60);
        Calls.clear();
        FakeNow = static_cast<std::uint32_t>(100000 + c.elapsed);
        vyr::FrameClockStep();
        EXPECT_EQ(Count('t'), c.ticks) << "elapsed " << c.elapsed;
        EXPECT_EQ(vyr::LastTickTime.load(), 100000 + c.advance) << "elapsed " << c.elapsed;
        EXPECT_EQ(Count('B'), 1) << "elapsed " << c.elapsed;
    }
}

TEST_F(FrameClock, StallIssuesAllTicksBeforeOneFrame) {
    FakeNow = 20000;
    vyr::PrimeFrameClock(60);
    Enable();
    FakeNow = 21000;
    vyr::FrameClockStep();
    ASSERT_EQ(Calls.size(), 61u);
    EXPECT_EQ(Count('t'), 60);
    EXPECT_EQ(Calls.back(), 'B');
    EXPECT_EQ(vyr::LastTickTime.load(), 21000);
    // Nothing left over: the next loop at the same time issues no tick.
    Calls.clear();
    vyr::FrameClockStep();
    EXPECT_EQ(Count('t'), 0);
}

TEST_F(FrameClock, TickTimeWrapsLikeA32BitCounter) {
    FakeNow = 0xFFFFFFF0u;  // 16 ms before the counter wraps
    vyr::PrimeFrameClock(60);
    Enable();
    FakeNow = 1;            // 17 ms later
    vyr::FrameClockStep();
    EXPECT_EQ(Count('t'), 1);
    EXPECT_EQ(vyr::LastTickTime.load(), 0);
}

TEST_F(FrameClock, IdleUntilEnabledButTimeStillAdvances) {
    FakeNow = 3000;
    vyr::PrimeFrameClock(60);
    FakeNow = 4000;
    vyr::FrameClockStep();
    EXPECT_TRUE(Calls.empty());
    EXPECT_EQ(vyr::LastTickTime.load(), 4000);

    // No burst after enabling: the first loop sees only what elapsed since.
    Enable();
    FakeNow = 4017;
    vyr::FrameClockStep();
    EXPECT_EQ(Count('t'), 1);
    EXPECT_EQ(Count('B'), 1);
}

TEST_F(FrameClock, EachFlagGatesItsOwnCallback) {
    FakeNow = 0;
    vyr::PrimeFrameClock(60);
    vyr::TickEnabled.store(true);
    FakeNow = 50;
    vyr::FrameClockStep();
    EXPECT_EQ(Count('t'), 3);
    EXPECT_EQ(Count('B'), 0);

    Calls.clear();
    vyr::TickEnabled.store(false);
    vyr::RenderEnabled.store(true);
    FakeNow = 100;
    vyr::FrameClockStep();
    EXPECT_EQ(Count('t'), 0);
    EXPECT_EQ(Count('B'), 1);
    EXPECT_EQ(vyr::LastTickTime.load(), 100);
}

TEST_F(FrameClock, RenderReplacementTakesEffectNextLoop) {
    FakeNow = 0;
    vyr::PrimeFrameClock(60);
    Enable();
    vyr::RenderCallback.store(&RenderA);
    vyr::FrameClockStep();
    vyr::FrameClockStep();
    vyr::FrameClockStep();
    EXPECT_EQ(std::string(Calls.begin(), Calls.end()), "ABB");
}

TEST_F(FrameClock, MissingCallbacksAreSkipped) {
    FakeNow = 0;
    vyr::PrimeFrameClock(60);
    Enable();
    vyr::TickCallback.store(nullptr);
    vyr::RenderCallback.store(nullptr);
    FakeNow = 1000;
    vyr::FrameClockStep();
    EXPECT_EQ(vyr::LastTickTime.load(), 1000);
}

std::atomic<int> ThreadFrames{0};
void CountFrame() { ThreadFrames.fetch_add(1, std::memory_order_relaxed); }

TEST_F(FrameClock, ThreadRunsUntilAskedToStopAndJoins) {
    vyr::ClockMilliseconds.store(&vyr::MonotonicMilliseconds);
    vyr::RenderCallback.store(&CountFrame);
    vyr::RenderEnabled.store(true);
    vyr::StartFrameClock(60);
    ASSERT_TRUE(vyr::ClockStarted.load());
    while (ThreadFrames.load() < 100) {
    }
    vyr::StopFrameClock();  // returns at once; the loop sees it next round
    vyr::JoinFrameClock();
    int after = ThreadFrames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ThreadFrames.load(), after);  // the thread is gone, not idling
    vyr::JoinFrameClock();                  // a second join is harmless
}

// Paused: neither ticks nor frames, and the paused time is skipped on resume
// (no burst of catch-up ticks). Paced: at most one frame per tick, each
// after the pacer (the wait for the screen), with the ticks on wall time.
std::atomic<int> PacerCalls{0};
void CountPacer() { PacerCalls.fetch_add(1); }

TEST_F(FrameClock, PauseSkipsTheTimeAndPacedDrawsOncePerTick) {
    FakeNow = 1000;
    vyr::PrimeFrameClock(60);
    Enable();
    vyr::ClockPaused.store(true);
    FakeNow += 5000;
    for (int i = 0; i < 3; ++i) vyr::FrameClockStep();
    EXPECT_TRUE(Calls.empty());
    vyr::ClockPaused.store(false);
    FakeNow += 17;
    vyr::FrameClockStep();
    EXPECT_EQ(std::string(Calls.begin(), Calls.end()), "tB") << "one tick for the 17 ms after the resume";

    Calls.clear();
    vyr::FramePacer.store(&CountPacer);
    PacerCalls = 0;
    vyr::ClockPaced.store(true);
    vyr::FrameClockStep();   // no tick since the last frame: nothing drawn
    vyr::FrameClockStep();
    EXPECT_TRUE(Calls.empty());
    FakeNow += 17;
    vyr::FrameClockStep();
    vyr::FrameClockStep();
    FakeNow += 50;   // three ticks late: all three, one frame
    vyr::FrameClockStep();
    EXPECT_EQ(std::string(Calls.begin(), Calls.end()), "tBtttB");
    EXPECT_EQ(PacerCalls.load(), 2);
    vyr::ClockPaced.store(false);
    vyr::FramePacer.store(nullptr);
    vyr::FrameClockStep();
    vyr::FrameClockStep();
    EXPECT_EQ(Count('B'), 4) << "the default loop draws every round";
}

TEST_F(FrameClock, AJoinedClockStartsAgain) {
    vyr::ClockMilliseconds.store(&vyr::MonotonicMilliseconds);
    vyr::RenderCallback.store(&CountFrame);
    vyr::RenderEnabled.store(true);
    for (int round = 0; round < 2; ++round) {
        const int before = ThreadFrames.load();
        vyr::StartFrameClock(60);
        while (ThreadFrames.load() < before + 10) {
        }
        vyr::JoinFrameClock();
    }
    const int after = ThreadFrames.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ThreadFrames.load(), after);
}

} // namespace
