// The per-architecture vector layer. Every kernel that has vector forms
// (texture fills, whole-screen transitions and the warp, cloth collision)
// asks ActivePath() which one to run, so the path is chosen in one place:
//
//   plain  one pixel or face at a time, portable C++ (every machine)
//   sse2   16-byte vectors, the x86-64 baseline
//   avx2   32-byte vectors and gathers, x86-64 processors that have AVX2
//   neon   16-byte vectors, aarch64 (Advanced SIMD is part of the baseline)
//   simd128 16-byte vectors, WebAssembly compiled with -msimd128 (every
//          engine that loads such a module runs them)
//
// The best path the processor runs is taken unless VYR_SIMD names another;
// a path the processor cannot run, or an unknown word, is refused on stderr
// and the best path is used instead. Every path gives the same bits: the
// vector forms perform, lane by lane, the operations of the one-lane form.
//
// Writing a kernel: write its body once as a template over the vector width,
// using the vector types below (GCC/Clang vector extensions; the compiler
// lowers them to SSE2, NEON, wasm simd128 or scalar code), instantiate it
// per path, and switch on ActivePath(). A body instantiated for AVX2 goes in
// a function marked VYR_TARGET_AVX2 that only exists #if VYR_SIMD_HAS_AVX2;
// its helpers must be VYR_SIMD_INLINE so they are compiled for AVX2 too.
// Instruction-set headers are included here and nowhere else.
#pragma once

#include <cstdint>
#include <cstdio>

#if defined(__x86_64__)
#define VYR_SIMD_HAS_SSE2 1
#define VYR_SIMD_HAS_AVX2 1
#define VYR_TARGET_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>
#else
#define VYR_SIMD_HAS_SSE2 0
#define VYR_SIMD_HAS_AVX2 0
#endif

#if defined(__aarch64__)
#define VYR_SIMD_HAS_NEON 1
#else
#define VYR_SIMD_HAS_NEON 0
#endif

#if defined(__wasm_simd128__)
#define VYR_SIMD_HAS_SIMD128 1
#include <wasm_simd128.h>
#else
#define VYR_SIMD_HAS_SIMD128 0
#endif

#define VYR_SIMD_INLINE inline __attribute__((always_inline))

namespace vyr::simd {

enum class Path : std::uint8_t { Plain, Sse2, Avx2, Neon, Simd128 };

// "plain", "sse2", "avx2", "neon", "simd128".
const char* PathName(Path path);

// A path by its name, in any letter case; false for any other word.
bool ParsePath(const char* word, Path& path);

// Whether this build has the path and this processor can run it.
bool CanRun(Path path);

// The fastest path this processor runs.
Path BestPath();

// The path for a VYR_SIMD value (null or empty: the best). A word that names
// no path or a path this processor cannot run is refused with a line on err
// (when err is not null) and the best path is returned.
Path ChoosePath(const char* request, std::FILE* err);

// The path in use: chosen from VYR_SIMD on first use, then fixed unless
// UsePath changes it.
Path ActivePath();

// Switch paths between frames (tests, benchmarks). Refuses, returning false
// and changing nothing, a path this processor cannot run.
bool UsePath(Path path);

// Whether the processor has the 64-bit packed-integer unit the pixel
// operations' packed forms were made for. On x86 the identification
// instruction says; the other machines built for compute the packed forms
// with their own vector unit or in portable code, with the same results.
bool PackedIntegerUnit();

// Vector types. 16 bytes: one SSE2 or NEON register; 32 bytes: one AVX2
// register (two 16-byte registers elsewhere). Whole-vector loads and stores
// go through std::memcpy, which compiles to unaligned vector moves.
typedef std::uint16_t U16x8 __attribute__((vector_size(16)));
typedef std::uint16_t U16x16 __attribute__((vector_size(32)));
typedef std::int16_t I16x8 __attribute__((vector_size(16)));
typedef std::int16_t I16x16 __attribute__((vector_size(32)));
typedef std::uint32_t U32x4 __attribute__((vector_size(16)));
typedef std::uint32_t U32x8 __attribute__((vector_size(32)));
typedef std::int32_t I32x1 __attribute__((vector_size(4)));
typedef std::int32_t I32x4 __attribute__((vector_size(16)));
typedef std::int32_t I32x8 __attribute__((vector_size(32)));
typedef float F32x1 __attribute__((vector_size(4)));
typedef float F32x4 __attribute__((vector_size(16)));
typedef float F32x8 __attribute__((vector_size(32)));

// Bit j set where lane j of a comparison mask is set. Every lane must be all
// ones or all zeros (what comparisons and their &, |, ~ give): only one bit
// of each lane is looked at.
VYR_SIMD_INLINE std::uint32_t MaskBits(const I32x1& m) { return m[0] != 0 ? 1u : 0u; }

VYR_SIMD_INLINE std::uint32_t MaskBits(const I32x4& m) {
#if VYR_SIMD_HAS_SSE2
    return static_cast<std::uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(m)));
#elif VYR_SIMD_HAS_SIMD128
    return static_cast<std::uint32_t>(wasm_i32x4_bitmask(reinterpret_cast<v128_t>(m)));
#else
    return (m[0] != 0 ? 1u : 0u) | (m[1] != 0 ? 2u : 0u) | (m[2] != 0 ? 4u : 0u) | (m[3] != 0 ? 8u : 0u);
#endif
}

VYR_SIMD_INLINE std::uint32_t MaskBits(const I32x8& m) {
    const I32x4 lo = __builtin_shufflevector(m, m, 0, 1, 2, 3);
    const I32x4 hi = __builtin_shufflevector(m, m, 4, 5, 6, 7);
    return MaskBits(lo) | MaskBits(hi) << 4;
}

// Square root of every lane, correctly rounded as std::sqrt is.
VYR_SIMD_INLINE F32x1 Sqrt(const F32x1& x) { return F32x1{__builtin_sqrtf(x[0])}; }

VYR_SIMD_INLINE F32x4 Sqrt(const F32x4& x) {
#if VYR_SIMD_HAS_SSE2
    return reinterpret_cast<F32x4>(_mm_sqrt_ps(reinterpret_cast<__m128>(x)));
#else
    return F32x4{__builtin_sqrtf(x[0]), __builtin_sqrtf(x[1]), __builtin_sqrtf(x[2]), __builtin_sqrtf(x[3])};
#endif
}

#if VYR_SIMD_HAS_SIMD128
// Lane j of the result is base[idx[j]]. WebAssembly has no gather: four
// loads straight into the lanes (setting lanes one by one in a loop would go
// through memory and stall on every lane).
VYR_SIMD_INLINE F32x4 Gather(const float* base, const I32x4& idx) {
    return F32x4{base[idx[0]], base[idx[1]], base[idx[2]], base[idx[3]]};
}
#endif

#if VYR_SIMD_HAS_AVX2
// Call it only from VYR_TARGET_AVX2 code.
VYR_TARGET_AVX2 VYR_SIMD_INLINE F32x8 Sqrt(const F32x8& x) {
    return reinterpret_cast<F32x8>(_mm256_sqrt_ps(reinterpret_cast<__m256>(x)));
}

// Lane j of the result is base[idx[j]]. Call it only from VYR_TARGET_AVX2 code.
VYR_TARGET_AVX2 VYR_SIMD_INLINE F32x8 Gather(const float* base, const I32x8& idx) {
    return reinterpret_cast<F32x8>(_mm256_i32gather_ps(base, reinterpret_cast<__m256i>(idx), 4));
}

// out[j] = table[idx[j]] for eight 32-bit indices into a table of 16-bit
// entries, zero-extended. The aligned-down 32-bit words are gathered (never a
// byte outside the table) and the wanted half shifted down. Call it only from
// VYR_TARGET_AVX2 code.
VYR_TARGET_AVX2 VYR_SIMD_INLINE void Gather16(const std::uint16_t* table, const U32x8& idx, U32x8& out) {
    const __m256i i = reinterpret_cast<__m256i>(idx);
    const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_srli_epi32(i, 1), 4);
    const __m256i sh = _mm256_slli_epi32(_mm256_and_si256(i, _mm256_set1_epi32(1)), 4);
    const __m256i r = _mm256_and_si256(_mm256_srlv_epi32(w, sh), _mm256_set1_epi32(0xFFFF));
    out = reinterpret_cast<U32x8>(r);
}
#endif

} // namespace vyr::simd
