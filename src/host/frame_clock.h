// The frame clock: one worker thread that turns elapsed milliseconds into
// whole ticks (TickCallback once per tick) and then draws one frame
// (RenderCallback once per loop), as fast as the machine allows.
//
// Every word here is shared between the main thread (start, stop), the clock
// thread (reads all, runs the callbacks) and the sound thread (the sync
// sequencer flips the enable flags and swaps RenderCallback), so each is a
// relaxed atomic: a reader sees the old or the new value.
#pragma once

#include <atomic>
#include <cstdint>

namespace vyr {

using ClockProc = void (*)();
// Milliseconds since an arbitrary origin, wrapping at 2^32 (like a system
// tick count). The default source is a monotonic clock.
using MillisecondSource = std::uint32_t (*)();

extern std::atomic<std::int32_t> TickRate;      // ticks per second
extern std::atomic<std::int32_t> LastTickTime;  // ms up to which ticks were issued
extern std::atomic<ClockProc> TickCallback;
extern std::atomic<bool> TickEnabled;
extern std::atomic<ClockProc> RenderCallback;
extern std::atomic<bool> RenderEnabled;
extern std::atomic<bool> ClockStarted;          // the thread has been created
extern std::atomic<bool> ClockStopRequested;    // read once per loop
// Paused: no ticks and no frames; the time paused is skipped, not caught up.
extern std::atomic<bool> ClockPaused;
// Paced: at most one frame per tick, and each only once the previous one has
// been shown (FramePacer waits for that). Ticks still follow the wall clock,
// so scene time is the same; the machine idles between frames.
extern std::atomic<bool> ClockPaced;
using FramePacerProc = void (*)();
extern std::atomic<FramePacerProc> FramePacer;

// Where the clock reads the time; tests install their own.
extern std::atomic<MillisecondSource> ClockMilliseconds;
std::uint32_t MonotonicMilliseconds();

// Module initialisation: both enable flags false.
void InitFrameClock();
// TickRate and LastTickTime as StartFrameClock sets them, without a thread.
void PrimeFrameClock(std::int32_t ticksPerSecond);
// Primes the clock and starts the thread; sets ClockStarted. A clock that
// has been joined may be started again (the live show's seeks).
void StartFrameClock(std::int32_t ticksPerSecond);
// One loop of the clock thread: the elapsed ticks, then one frame.
void FrameClockStep();
// Asks the thread to leave its loop; never waits (may be called from any
// thread, including from inside a callback).
void StopFrameClock();
// Stops the thread and waits for it to end; main thread, at shutdown only.
void JoinFrameClock();

} // namespace vyr
