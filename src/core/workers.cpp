#include "core/workers.h"

#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace vyr {

namespace {

std::thread Threads[kMaxWorkers];
std::int32_t Count = 1;  // written only while no thread runs a job

// A job is published by bumping Generation (release) after storing it; the
// threads sleep on Generation and report back through Pending.
WorkerJob CurrentJob = nullptr;
void* CurrentContext = nullptr;
std::atomic<std::uint32_t> Generation{0};
std::atomic<std::int32_t> Pending{0};
std::atomic<bool> Stopping{false};

thread_local bool InJob = false;

void RunPart(WorkerJob job, void* context, std::int32_t part, std::int32_t parts) {
    InJob = true;
    RowPhase = part;
    RowStride = parts;
    job(context, part, parts);
    RowPhase = 0;
    RowStride = 1;
    InJob = false;
}

void WorkerLoop(std::int32_t part, std::uint32_t seen) {
    for (;;) {
        // Sleeps in the kernel once a short spin has not seen a new job, so
        // an idle drawing thread leaves its core to the sound thread.
        Generation.wait(seen, std::memory_order_acquire);
        seen = Generation.load(std::memory_order_acquire);
        if (Stopping.load(std::memory_order_acquire)) return;
        RunPart(CurrentJob, CurrentContext, part, Count);
        if (Pending.fetch_sub(1, std::memory_order_acq_rel) == 1) Pending.notify_one();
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
    const std::uint32_t now = Generation.load(std::memory_order_relaxed);
    for (std::int32_t i = 1; i < count; ++i) Threads[i] = std::thread(WorkerLoop, i, now);
    return count;
}

void StopWorkers() {
    if (Count == 1) return;
    Stopping.store(true, std::memory_order_release);
    Generation.fetch_add(1, std::memory_order_release);
    Generation.notify_all();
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
    if (InJob || Count == 1) {
        // Nested or alone: the caller owns whatever rows it owns already.
        const bool outer = InJob;
        if (outer) {
            job(context, 0, 1);
        } else {
            RunPart(job, context, 0, 1);
        }
        return;
    }
    const std::int32_t parts = Count;
    CurrentJob = job;
    CurrentContext = context;
    Pending.store(parts - 1, std::memory_order_relaxed);
    Generation.fetch_add(1, std::memory_order_release);
    Generation.notify_all();
    RunPart(job, context, 0, parts);
    for (std::int32_t p; (p = Pending.load(std::memory_order_acquire)) != 0;)
        Pending.wait(p, std::memory_order_acquire);
}

} // namespace vyr
