#include "core/workers.h"

#include <atomic>
#include <chrono>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vyr {

namespace {

std::thread Threads[kMaxWorkers];
std::int32_t Count = 1;  // written only while no job runs

// A job's parts are taken, not assigned: every thread (the caller too) takes
// the next part until none is left. A thread that wakes late finds nothing
// to do, and the caller never waits for a thread that has not started, which
// matters on a machine whose cores are busy with other programs.
//
// Ticket holds the job's number (high half) and its next part (low half);
// a part is taken by moving the ticket on from the value it was read as, so
// a thread that read the job of an earlier ticket takes nothing with it.
std::atomic<std::uint64_t> Ticket{0};
std::atomic<WorkerJob> CurrentJob{nullptr};
std::atomic<void*> CurrentContext{nullptr};
std::atomic<std::int32_t> CurrentParts{1};
std::atomic<std::int32_t> Done{0};
std::atomic<bool> Stopping{false};

thread_local bool InJob = false;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

// The jobs of one frame follow each other closely: a thread that watches for
// the next one a little while catches it without the kernel's wake-up, and
// only then sleeps, so an idle thread never holds a core for long.
constexpr auto kSpin = std::chrono::microseconds(50);

template <typename T>
void SpinThenWait(const std::atomic<T>& word, T old) {
    const auto until = std::chrono::steady_clock::now() + kSpin;
    for (int i = 1;; ++i) {
        if (word.load(std::memory_order_acquire) != old) return;
        CpuRelax();
        if (i % 32 == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    word.wait(old, std::memory_order_acquire);
}

void RunPart(WorkerJob job, void* context, std::int32_t part, std::int32_t parts) {
    InJob = true;
    RowPhase = part;
    RowStride = parts;
    job(context, part, parts);
    RowPhase = 0;
    RowStride = 1;
    InJob = false;
}

// Takes and runs parts of the job `ticket` belongs to while any is left.
void TakeParts(std::uint64_t ticket) {
    for (;;) {
        const WorkerJob job = CurrentJob.load(std::memory_order_relaxed);
        void* const context = CurrentContext.load(std::memory_order_relaxed);
        const std::int32_t parts = CurrentParts.load(std::memory_order_relaxed);
        const auto part = static_cast<std::int32_t>(ticket & 0xFFFFFFFFu);
        if (part >= parts) return;
        if (!Ticket.compare_exchange_weak(ticket, ticket + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire))
            continue;  // ticket now holds the current value: read its job again
        RunPart(job, context, part, parts);
        if (Done.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) Done.notify_all();
        ticket = Ticket.load(std::memory_order_acquire);
    }
}

void WorkerLoop(std::uint64_t seen) {
    for (;;) {
        // Until the ticket moves: a short watch, then asleep in the kernel.
        SpinThenWait(Ticket, seen);
        if (Stopping.load(std::memory_order_acquire)) return;
        TakeParts(Ticket.load(std::memory_order_acquire));
        // All parts of the job are taken; the next move is the next job (or
        // one already published, whose first part taken wakes this thread).
        seen = Ticket.load(std::memory_order_acquire);
    }
}

// A program that leaves without StopWorkers (an early return from main)
// still joins its threads: a joinable std::thread would abort the exit.
struct JoinAtExit {
    ~JoinAtExit() { StopWorkers(); }
} joinAtExit;

} // namespace

std::int32_t StartWorkers(std::int32_t count) {
    StopWorkers();
#if defined(__EMSCRIPTEN__)
    count = 1;  // the browser build has no threads
#endif
    if (count < 1) count = 1;
    if (count > kMaxWorkers) count = kMaxWorkers;
    Count = count;
    const std::uint64_t now = Ticket.load(std::memory_order_relaxed);
    for (std::int32_t i = 1; i < count; ++i) Threads[i] = std::thread(WorkerLoop, now);
    return count;
}

void StopWorkers() {
    if (Count == 1) return;
    Stopping.store(true, std::memory_order_release);
    // A new job number with no parts: every thread wakes and sees the stop.
    CurrentParts.store(0, std::memory_order_relaxed);
    Ticket.store(((Ticket.load(std::memory_order_relaxed) >> 32) + 1) << 32, std::memory_order_release);
    Ticket.notify_all();
    for (std::int32_t i = 1; i < Count; ++i) Threads[i].join();
    Stopping.store(false, std::memory_order_relaxed);
    Count = 1;
}

std::int32_t WorkerCount() { return InJob ? 1 : Count; }

std::int32_t DefaultWorkerCount() {
    std::int32_t n = 0;
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
#endif
    if (n <= 0) n = static_cast<std::int32_t>(std::thread::hardware_concurrency());
    if (n < 1) n = 1;
    return n > kMaxWorkers ? kMaxWorkers : n;
}

void RunWorkers(WorkerJob job, void* context) {
    if (InJob) {
        job(context, 0, 1);  // nested: the caller keeps the rows it owns
        return;
    }
    if (Count == 1) {
        RunPart(job, context, 0, 1);
        return;
    }
    const std::int32_t parts = Count;
    CurrentJob.store(job, std::memory_order_relaxed);
    CurrentContext.store(context, std::memory_order_relaxed);
    CurrentParts.store(parts, std::memory_order_relaxed);
    Done.store(0, std::memory_order_relaxed);
    const std::uint64_t ticket = ((Ticket.load(std::memory_order_relaxed) >> 32) + 1) << 32;
    Ticket.store(ticket, std::memory_order_release);
    Ticket.notify_all();
    TakeParts(ticket);
    // Only parts another thread has taken are left: it is running them.
    for (std::int32_t d; (d = Done.load(std::memory_order_acquire)) != parts;) SpinThenWait(Done, d);
}

} // namespace vyr
