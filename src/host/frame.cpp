#include "host/frame.h"

#include <cstring>

#include "core/simd.h"

namespace vyr {

namespace {

constexpr std::int32_t kFullHeight = 480;

std::uint8_t* Bytes(Pixel565* p) { return reinterpret_cast<std::uint8_t*>(p); }

} // namespace

Pixel565* FrameBuffer = nullptr;
std::int32_t FrameWidth = 640;
std::int32_t FrameHeight = kFullHeight;
bool Letterboxed = false;
bool MmxPresent = simd::PackedIntegerUnit();

namespace {

bool Overlap(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t n) {
    const auto x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
    return x < y + n && y < x + n;
}

} // namespace

void CopyPixels(const void* src, void* dst, std::uint32_t byteCount) {
    auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
    if (MmxPresent) {
        // 64-bit steps, then the tail byte by byte: exactly byteCount bytes,
        // which is what the library copy does fastest. Overlapping blocks
        // keep the forward 8-byte order.
        if (!Overlap(s, d, byteCount)) {
            std::memcpy(d, s, byteCount);
            return;
        }
        const std::uint32_t wide = byteCount & ~7u;
        std::uint32_t i = 0;
        for (; i < wide; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            std::memcpy(d + i, &w, 8);
        }
        for (; i < byteCount; ++i) d[i] = s[i];
        return;
    }
    // Whole words, then one pixel if the count leaves one.
    std::uint32_t words = byteCount / 4;
    for (std::uint32_t w = 0; w < words; ++w) std::memcpy(d + w * 4, s + w * 4, 4);
    std::uint32_t done = words * 4;
    for (std::uint32_t k = 0; k < (byteCount & 2u); ++k) d[done + k] = s[done + k];
}

void ClearPixels(void* dst, std::uint32_t byteCount) {
    auto* d = static_cast<std::uint8_t*>(dst);
    if (MmxPresent) {
        // 64-bit zero stores and the tail bytes: every one of byteCount.
        std::memset(d, 0, byteCount);
        return;
    }
    std::uint32_t words = byteCount / 4;
    const std::uint32_t zero = 0;
    for (std::uint32_t w = 0; w < words; ++w) std::memcpy(d + w * 4, &zero, 4);
    std::uint32_t done = words * 4;
    for (std::uint32_t k = 0; k < (byteCount & 2u); ++k) d[done + k] = 0;
}

void EnterLetterboxView() {
    if (!Letterboxed) return;
    // Computed from the current height, so entering twice moves nothing more.
    std::int32_t offset = FrameWidth * FrameHeight - (FrameWidth * FrameWidth * 9) / 16;
    FrameBuffer = reinterpret_cast<Pixel565*>(Bytes(FrameBuffer) + offset);
    FrameHeight = (FrameWidth * 9) / 16;
}

void LeaveLetterboxView() {
    if (!Letterboxed) return;
    // Only a view that was entered is moved back: presenting a frame that
    // never entered it must not walk the pointer off the front of the block.
    bool entered = FrameHeight != kFullHeight;
    FrameHeight = kFullHeight;
    if (!entered) return;
    std::int32_t offset = FrameWidth * kFullHeight - (FrameWidth * FrameWidth * 9) / 16;
    FrameBuffer = reinterpret_cast<Pixel565*>(Bytes(FrameBuffer) - offset);
}

} // namespace vyr
