#include "host/frame.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#define VYR_X86 1
#endif

namespace vyr {

namespace {

bool DetectMmx() {
#ifdef VYR_X86
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid fails when the processor lacks the identification
    // instruction or function 1.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx >> 23) & 1u;
#else
    return false;
#endif
}

constexpr std::int32_t kFullHeight = 480;

std::uint8_t* Bytes(Pixel565* p) { return reinterpret_cast<std::uint8_t*>(p); }

} // namespace

Pixel565* FrameBuffer = nullptr;
std::int32_t FrameWidth = 640;
std::int32_t FrameHeight = kFullHeight;
bool Letterboxed = false;
bool MmxPresent = DetectMmx();

void CopyPixels(const void* src, void* dst, std::uint32_t byteCount) {
    auto* s = static_cast<const std::uint8_t*>(src);
    auto* d = static_cast<std::uint8_t*>(dst);
#ifdef VYR_X86
    if (MmxPresent) {
        // Wide steps first, then the tail byte by byte: exactly byteCount.
        std::uint32_t wide = byteCount & ~7u;
        std::uint32_t i = 0;
        for (; i + 16 <= wide; i += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        if (i < wide) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i)));
            i += 8;
        }
        for (std::uint32_t k = 0; k < (byteCount & 7u); ++k) d[i + k] = s[i + k];
        return;
    }
#endif
    // Whole words, then one pixel if the count leaves one.
    std::uint32_t words = byteCount / 4;
    for (std::uint32_t w = 0; w < words; ++w) std::memcpy(d + w * 4, s + w * 4, 4);
    std::uint32_t done = words * 4;
    for (std::uint32_t k = 0; k < (byteCount & 2u); ++k) d[done + k] = s[done + k];
}

void ClearPixels(void* dst, std::uint32_t byteCount) {
    auto* d = static_cast<std::uint8_t*>(dst);
#ifdef VYR_X86
    if (MmxPresent) {
        std::uint32_t wide = byteCount & ~7u;
        std::uint32_t i = 0;
        const __m128i zero = _mm_setzero_si128();
        for (; i + 16 <= wide; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), zero);
        if (i < wide) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), zero);
            i += 8;
        }
        for (std::uint32_t k = 0; k < (byteCount & 7u); ++k) d[i + k] = 0;
        return;
    }
#endif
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
