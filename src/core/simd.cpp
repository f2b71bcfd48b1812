#include "core/simd.h"

#include <atomic>
#include <cstdlib>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace vyr::simd {

namespace {

constexpr Path kPaths[] = {Path::Plain, Path::Sse2, Path::Avx2, Path::Neon, Path::Simd128};

bool ProcessorHasAvx2() {
#if VYR_SIMD_HAS_AVX2
    // Also false when the operating system does not save the 32-byte
    // registers.
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

bool ProcessorHasNeon() {
#if VYR_SIMD_HAS_NEON && defined(__linux__) && defined(HWCAP_ASIMD)
    return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0;
#else
    return VYR_SIMD_HAS_NEON != 0;
#endif
}

// Not yet chosen: no Path has this value.
constexpr std::uint8_t kUnchosen = 0xFF;
std::atomic<std::uint8_t> active{kUnchosen};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

} // namespace

const char* PathName(Path path) {
    switch (path) {
    case Path::Plain: return "plain";
    case Path::Sse2: return "sse2";
    case Path::Avx2: return "avx2";
    case Path::Neon: return "neon";
    case Path::Simd128: return "simd128";
    }
    return "plain";
}

bool ParsePath(const char* word, Path& path) {
    if (word == nullptr) return false;
    for (Path p : kPaths)
        if (SameWord(word, PathName(p))) {
            path = p;
            return true;
        }
    return false;
}

bool CanRun(Path path) {
    switch (path) {
    case Path::Plain: return true;
    case Path::Sse2: return VYR_SIMD_HAS_SSE2 != 0;
    case Path::Avx2: return ProcessorHasAvx2();
    case Path::Neon: return ProcessorHasNeon();
    // A wasm engine refuses a module with vector instructions it lacks, so
    // a build that has them runs them.
    case Path::Simd128: return VYR_SIMD_HAS_SIMD128 != 0;
    }
    return false;
}

Path BestPath() {
    if (CanRun(Path::Avx2)) return Path::Avx2;
    if (CanRun(Path::Sse2)) return Path::Sse2;
    if (CanRun(Path::Neon)) return Path::Neon;
    if (CanRun(Path::Simd128)) return Path::Simd128;
    return Path::Plain;
}

Path ChoosePath(const char* request, std::FILE* err) {
    const Path best = BestPath();
    if (request == nullptr || *request == '\0') return best;
    Path wanted;
    if (!ParsePath(request, wanted)) {
        if (err)
            std::fprintf(err, "vyr: VYR_SIMD=%s names no vector path (plain, sse2, avx2, neon, simd128); using %s\n",
                         request, PathName(best));
        return best;
    }
    if (!CanRun(wanted)) {
        if (err)
            std::fprintf(err, "vyr: VYR_SIMD=%s: this processor cannot run the %s path; using %s\n", request,
                         PathName(wanted), PathName(best));
        return best;
    }
    return wanted;
}

Path ActivePath() {
    std::uint8_t p = active.load(std::memory_order_relaxed);
    if (p == kUnchosen) {
        // Chosen once even when two threads get here first: the refusal is
        // said once.
        static const Path chosen = ChoosePath(std::getenv("VYR_SIMD"), stderr);
        std::uint8_t expected = kUnchosen;
        active.compare_exchange_strong(expected, static_cast<std::uint8_t>(chosen), std::memory_order_relaxed);
        p = active.load(std::memory_order_relaxed);
    }
    return static_cast<Path>(p);
}

bool UsePath(Path path) {
    if (!CanRun(path)) return false;
    ActivePath(); // a VYR_SIMD refusal is still said, once
    active.store(static_cast<std::uint8_t>(path), std::memory_order_relaxed);
    return true;
}

bool PackedIntegerUnit() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid fails when the processor lacks the identification
    // instruction or function 1.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx >> 23) & 1u;
#else
    // The packed forms are what every x86-64 processor runs; computing them
    // here too keeps the frames the same on every machine.
    return true;
#endif
}

} // namespace vyr::simd
