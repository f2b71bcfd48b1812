#include "host/frame_clock.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace vyr {

std::atomic<std::int32_t> TickRate{0};
std::atomic<std::int32_t> LastTickTime{0};
std::atomic<ClockProc> TickCallback{nullptr};
std::atomic<bool> TickEnabled{false};
std::atomic<ClockProc> RenderCallback{nullptr};
std::atomic<bool> RenderEnabled{false};
std::atomic<bool> ClockStarted{false};
std::atomic<bool> ClockStopRequested{false};
std::atomic<bool> ClockPaused{false};
std::atomic<bool> ClockPaced{false};
std::atomic<FramePacerProc> FramePacer{nullptr};
std::atomic<MillisecondSource> ClockMilliseconds{&MonotonicMilliseconds};

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

pthread_t ClockThread;
bool ClockJoined = false;
bool TickedSinceFrame = true;   // clock thread only: paced mode draws once per tick

// Scenes were written for a thread that may grow to 32 MiB of stack.
constexpr std::size_t kClockStackBytes = 32u << 20;

// Two's-complement 32-bit arithmetic, wrapping like the machine words the
// tick count lives in (the tick count itself wraps after 49.7 days).
std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
std::int32_t Sub(std::int32_t a, std::int32_t b) {
    return Wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int32_t Add(std::int32_t a, std::int32_t b) {
    return Wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Mul(std::int32_t a, std::int32_t b) {
    return Wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

std::int32_t Now() { return Wrap(ClockMilliseconds.load(kRelaxed)()); }

void* ClockThreadMain(void*) {
    while (!ClockStopRequested.load(kRelaxed)) FrameClockStep();
    return nullptr;
}

} // namespace

std::uint32_t MonotonicMilliseconds() {
    using namespace std::chrono;
    static const steady_clock::time_point origin = steady_clock::now();
    auto ms = duration_cast<milliseconds>(steady_clock::now() - origin).count();
    return static_cast<std::uint32_t>(ms);
}

void InitFrameClock() {
    TickEnabled.store(false, kRelaxed);
    RenderEnabled.store(false, kRelaxed);
}

void PrimeFrameClock(std::int32_t ticksPerSecond) {
    TickRate.store(ticksPerSecond, kRelaxed);
    LastTickTime.store(Now(), kRelaxed);
}

void StartFrameClock(std::int32_t ticksPerSecond) {
    if (ClockStarted.load(kRelaxed) && !ClockJoined) return;  // one clock thread at a time
    PrimeFrameClock(ticksPerSecond);
    ClockStopRequested.store(false, kRelaxed);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kClockStackBytes);
    int err = pthread_create(&ClockThread, &attr, &ClockThreadMain, nullptr);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        // Same as a show whose music never enables the callbacks: nothing
        // runs, the window still answers Escape.
        std::fprintf(stderr, "vyr: cannot start the frame clock thread (error %d)\n", err);
        return;
    }
    ClockJoined = false;
    ClockStarted.store(true, kRelaxed);
}

void FrameClockStep() {
    if (ClockPaused.load(kRelaxed)) {
        // Nothing moves; on resume the ticks count from then.
        LastTickTime.store(Now(), kRelaxed);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return;
    }
    std::int32_t now = Now();
    std::int32_t last = LastTickTime.load(kRelaxed);
    std::int32_t rate = TickRate.load(kRelaxed);

    std::int32_t n = Mul(Sub(now, last), rate) / 1000;
    if (n > 0) {
        for (std::int32_t i = 0; i < n; ++i) {
            if (!TickEnabled.load(kRelaxed)) continue;
            if (ClockProc tick = TickCallback.load(kRelaxed)) tick();
        }
        // The fraction of a millisecond of the issued ticks is dropped on
        // purpose: one tick at 60/s advances 16 ms, two 33, three 50.
        LastTickTime.store(Add(last, Mul(n, 1000) / rate), kRelaxed);
        TickedSinceFrame = true;
    }
    if (ClockPaced.load(kRelaxed)) {
        if (!TickedSinceFrame) {
            // Sleep to about when the next tick falls due.
            const std::int32_t due = Add(last, 1000 / (rate > 0 ? rate : 60) + 1);
            const std::int32_t wait = Sub(due, now);
            std::this_thread::sleep_for(std::chrono::milliseconds(wait > 0 && wait < 50 ? wait : 1));
            return;
        }
        TickedSinceFrame = false;
    }
    if (RenderEnabled.load(kRelaxed)) {
        if (ClockProc render = RenderCallback.load(kRelaxed)) {
            render();
            TickedSinceFrame = false;
            if (ClockPaced.load(kRelaxed))
                if (FramePacerProc pace = FramePacer.load(kRelaxed)) pace();
        }
    }
}

void StopFrameClock() { ClockStopRequested.store(true, kRelaxed); }

void JoinFrameClock() {
    StopFrameClock();
    if (!ClockStarted.load(kRelaxed) || ClockJoined) return;
    pthread_join(ClockThread, nullptr);
    ClockJoined = true;
}

} // namespace vyr
