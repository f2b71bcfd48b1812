// Words shared between the threads of the show that belong to no single
// module: written by the sync sequencer on the sound thread, read by the
// renderer on the clock thread. Relaxed atomics: a reader sees the old or the
// new value, never a torn one.
#pragma once

#include <atomic>
#include <cstdint>

namespace vyr {

inline std::atomic<std::int32_t> AmbientLevel{128};
inline std::atomic<std::int32_t> AmbientRed{128};
inline std::atomic<std::int32_t> AmbientGreen{128};
inline std::atomic<std::int32_t> AmbientBlue{128};

inline std::int32_t Relaxed(const std::atomic<std::int32_t>& a) {
    return a.load(std::memory_order_relaxed);
}

} // namespace vyr
