// The drawing threads. A frame is drawn by one thread or by several that
// share its rows: each thread walks every triangle and every line but writes
// only the rows it owns (interleaved: row y belongs to thread y mod count),
// so every row sees its drawing operations in the same order whatever the
// count, and the frame is the same bit for bit. Whole-view operations are cut
// into bands of rows instead; simulations cut their loops by index and
// combine the parts in index order.
//
// The threads are created once (StartWorkers) and sleep between jobs; the
// thread that draws the frame runs part 0 of every job itself and returns
// when every part is done. A job started from inside a job runs whole on the
// calling thread.
#pragma once

#include <cstdint>

namespace vyr {

// Most threads a job is shared between (the calling thread included).
constexpr std::int32_t kMaxWorkers = 16;

// This thread's share of the rows: row y is drawn here when
// (y - RowPhase) mod RowStride == 0. Outside a job: phase 0, stride 1.
inline thread_local std::int32_t RowPhase = 0;
inline thread_local std::int32_t RowStride = 1;

inline bool OwnsRow(std::int32_t y) {
    if (RowStride == 1) return true;
    std::int32_t m = (y - RowPhase) % RowStride;
    return m == 0;
}

// The first row at or after `top` that this thread owns.
inline std::int32_t FirstOwnedRow(std::int32_t top) {
    if (RowStride == 1) return top;
    std::int32_t m = (RowPhase - top) % RowStride;
    if (m < 0) m += RowStride;
    return top + m;
}

// Creates the threads for jobs shared `count` ways (1..kMaxWorkers; 1: no
// thread). Stops the previous ones first. Returns the count in effect.
std::int32_t StartWorkers(std::int32_t count);
// Ends and joins the threads (jobs then run on the caller alone).
void StopWorkers();
// How many ways a job is shared now (1 inside a job).
std::int32_t WorkerCount();
// The count a machine's processors suggest: every core, at most kMaxWorkers.
std::int32_t DefaultWorkerCount();

using WorkerJob = void (*)(void* context, std::int32_t part, std::int32_t parts);

// Runs job(context, part, parts) for part = 0 .. parts - 1, each on its own
// thread (part 0 on the caller), with RowPhase = part and RowStride = parts
// during the call, and returns when all have returned.
void RunWorkers(WorkerJob job, void* context);

template <typename F>
void ForEachWorker(F&& f) {
    RunWorkers([](void* c, std::int32_t part, std::int32_t parts) { (*static_cast<F*>(c))(part, parts); },
               static_cast<void*>(&f));
}

// The part of [0, count) that part `part` of `parts` takes, in whole
// multiples of `grain` (the last part takes what is left).
struct IndexRange {
    std::int32_t begin, end;
};
inline IndexRange PartOf(std::int32_t count, std::int32_t grain, std::int32_t part, std::int32_t parts) {
    const std::int32_t units = count / grain;
    const std::int32_t b = static_cast<std::int32_t>(static_cast<std::int64_t>(units) * part / parts) * grain;
    const std::int32_t e =
        part + 1 == parts ? count : static_cast<std::int32_t>(static_cast<std::int64_t>(units) * (part + 1) / parts) * grain;
    return {b, e};
}

} // namespace vyr
