// Two-pixel blends at one bit less precision. The tables are built once at
// start-up (InitBlendTables) and only read afterwards.
#pragma once

#include <cstdint>

#include "core/simd.h"
#include "core/types.h"

namespace vyr {

extern Pixel565* AddTable;   // 65,536 entries
extern Pixel565* BurnTable;  // 65,536 entries

void InitBlendTables();

inline std::uint32_t HalvedSum(std::uint32_t p, std::uint32_t q) {
    return ((p & 0xF7DEu) + (q & 0xF7DEu)) >> 1;
}
inline Pixel565 HalfBlend(std::uint32_t p, std::uint32_t q) {
    return static_cast<Pixel565>(HalvedSum(p, q));
}
inline Pixel565 AddBlend(std::uint32_t p, std::uint32_t q) {
    return AddTable[HalvedSum(p, q)];
}
inline Pixel565 BurnBlend(std::uint32_t p, std::uint32_t q) {
    return BurnTable[HalvedSum(p, q)];
}

// AddBlend and BurnBlend computed instead of read: the tables double each
// channel of the halved sum, which is the channel's sum of p and q with its
// lowest bits dropped, and saturate it (AddTable) or take 30 (62 for green)
// off it and stop at zero (BurnTable). Equal to the tables for all 2^32 pairs
// (checked once in full; the blend tables' test checks every first pixel
// against a sample of second ones). One pixel at a time the table read is as
// quick; the vector kernels use this arithmetic lane by lane, where a table
// would need a gather per lane.
//
// With the lowest bit of every channel cleared, the plain sum of the two
// words leaves each channel's carry in the lowest bit of the channel above
// (bit 5, bit 11, bit 16), where neither input had a bit: those carries say
// which channels saturate.
inline Pixel565 AddBlendComputed(std::uint32_t p, std::uint32_t q) {
    const std::uint32_t s = (p & 0xF7DEu) + (q & 0xF7DEu);
    const std::uint32_t carry = s & 0x10820u;
    // carry - (carry >> 5) fills blue (0x1F), green's upper five bits and red
    // (0xF800); green's lowest bit comes from its own carry.
    const std::uint32_t full = (carry - (carry >> 5)) | ((carry >> 6) & 0x20u);
    return static_cast<Pixel565>((s & ~carry) | full);
}
#if VYR_SIMD_HAS_AVX2
// AddBlendComputed on pixels held in 32-bit lanes (the vector kernels).
template <typename Lanes>
VYR_TARGET_AVX2 VYR_SIMD_INLINE Lanes AddBlendLanes(const Lanes& p, const Lanes& q) {
    const Lanes s = (p & 0xF7DEu) + (q & 0xF7DEu);
    const Lanes carry = s & 0x10820u;
    return (s & ~carry) | (carry - (carry >> 5)) | ((carry >> 6) & 0x20u);
}
VYR_TARGET_AVX2 VYR_SIMD_INLINE simd::U32x8 AddBlend8(const simd::U32x8& p, const simd::U32x8& q) {
    return AddBlendLanes(p, q);
}
// AddBlendComputed on eight pixels in 16-bit lanes. Red's carry would leave
// the lane, so red's saturation is told by the saturating sum instead: it
// reaches 0xFFFF exactly when the plain sum does not fit (a sum of two even
// numbers is never 0xFFFF itself).
VYR_TARGET_AVX2 VYR_SIMD_INLINE __m128i AddBlend16x8(const __m128i& p, const __m128i& q) {
    const __m128i keep = _mm_set1_epi16(static_cast<short>(0xF7DE));
    const __m128i a = _mm_and_si128(p, keep), b = _mm_and_si128(q, keep);
    const __m128i s = _mm_add_epi16(a, b);
    const __m128i redFull = _mm_cmpeq_epi16(_mm_adds_epu16(a, b), _mm_set1_epi16(-1));
    const __m128i carry = _mm_and_si128(s, _mm_set1_epi16(0x0820));
    const __m128i full = _mm_or_si128(
        _mm_or_si128(_mm_sub_epi16(carry, _mm_srli_epi16(carry, 5)),
                     _mm_and_si128(_mm_srli_epi16(carry, 6), _mm_set1_epi16(0x20))),
        _mm_and_si128(redFull, _mm_set1_epi16(static_cast<short>(0xF800))));
    return _mm_or_si128(_mm_andnot_si128(carry, s), full);
}
#endif
inline Pixel565 BurnBlendComputed(std::uint32_t p, std::uint32_t q) {
    const std::uint32_t s = (p & 0xF7DEu) + (q & 0xF7DEu);
    // Each channel's full sum (even): blue with its carry, green and red
    // without the carry from the channel below.
    const std::int32_t r = static_cast<std::int32_t>((s >> 11) & 0x3Eu) - 30;
    const std::int32_t g = static_cast<std::int32_t>((s >> 5) & 0x7Eu) - 62;
    const std::int32_t b = static_cast<std::int32_t>(s & 0x3Fu) - 30;
    return static_cast<Pixel565>(((r > 0 ? r : 0) << 11) | ((g > 0 ? g : 0) << 5) | (b > 0 ? b : 0));
}

} // namespace vyr
