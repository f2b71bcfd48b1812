// Affine texture fillers on the shared scan-conversion core. u and v step in
// 8.8 (the bump filler in 20.12). Each coordinate is taken modulo 256 when the
// texel is read, so coordinates a producer let slip outside 0..255 tile the
// texture instead of reading past it; for in-range coordinates the address is
// exactly (u shr 8) + 256 * (v shr 8).
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <utility>
#include <type_traits>

#include "core/simd.h"
#include "fx/blend.h"
#include "host/frame.h"
#include "render/raster_core.h"
#include "render/render.h"

namespace vyr {

namespace {

using UV = Raster<AttrKind::Fixed, AttrKind::Fixed>;
using UVS = Raster<AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed>;
using UVRGB = Raster<AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed,
                     AttrKind::Fixed>;
using BumpCore = Raster<AttrKind::Fine, AttrKind::Fine, AttrKind::Fixed>;

inline std::uint32_t Texel(std::int32_t u, std::int32_t v) {
    return ((static_cast<std::uint32_t>(u) >> 8) & 0xFFu) |
           (static_cast<std::uint32_t>(v) & 0xFF00u);
}

inline std::uint32_t TexelFine(std::int32_t u, std::int32_t v) {
    return ((static_cast<std::uint32_t>(u) >> 12) & 0xFFu) |
           ((static_cast<std::uint32_t>(v) >> 4) & 0xFF00u);
}

// Whether a span's u and v stay inside 0 .. 255.255 over all n pixels. Both
// are linear along the span, so its two ends bound them.
inline bool SpanInside(std::int32_t u, std::int32_t v, std::int32_t du, std::int32_t dv,
                       std::int32_t n) {
    const std::int64_t last = n - 1;
    const std::int64_t ue = u + du * last, ve = v + dv * last;
    return static_cast<std::uint32_t>(u) <= 0xFFFFu && static_cast<std::uint32_t>(v) <= 0xFFFFu &&
           ue >= 0 && ue <= 0xFFFF && ve >= 0 && ve <= 0xFFFF;
}

// One row's span [xl, xr) against a cover map row (0 <= xl < xr <= the
// map's width): TakeSpan marks the whole span and says whether none, all or
// only part of it was unmarked before; for a part, SpanCover holds the
// unmarked pixels word by word from the span's first word. Nearly every span
// lies in one word and is marked whole or not at all, so that case is kept
// small enough to sit in the span loops; the rest is out of line.
enum class Open { None, All, Part };

struct SpanCover {
    std::int32_t first, last;
    std::uint64_t open[CoverWords];
};

__attribute__((noinline)) inline Open TakeWideSpan(std::uint64_t* drawn, std::int32_t xl, std::int32_t xr,
                                                   SpanCover& c) {
    const SpanWords s = WordsOf(xl, xr);
    c.first = s.first;
    c.last = s.last;
    bool none = true, all = true;
    for (std::int32_t w = s.first; w <= s.last; ++w) {
        const std::uint64_t m = s.Mask(w);
        const std::uint64_t o = m & ~drawn[w];
        drawn[w] |= m;
        c.open[w - s.first] = o;
        none = none && o == 0;
        all = all && o == m;
    }
    return none ? Open::None : (all ? Open::All : Open::Part);
}

inline Open TakeSpan(std::uint64_t* drawn, std::int32_t xl, std::int32_t xr, SpanCover& c) {
    const SpanWords s = WordsOf(xl, xr);
    if (s.first != s.last) return TakeWideSpan(drawn, xl, xr, c);
    const std::uint64_t m = s.head & s.tail;
    const std::uint64_t was = drawn[s.first];
    drawn[s.first] = was | m;
    if ((was & m) == 0) return Open::All;
    if ((was & m) == m) return Open::None;
    c.first = c.last = s.first;
    c.open[0] = m & ~was;
    return Open::Part;
}

// The first run of unmarked pixels of a span partly marked at or after
// column x: false when none is left. The open bits outside the span are
// clear, so every run ends inside it.
inline bool NextOpenRun(const SpanCover& c, std::int32_t x, std::int32_t xr, std::int32_t& from, std::int32_t& to) {
    if (x >= xr) return false;
    const std::int32_t words = c.last - c.first;
    std::int32_t w = (x >> 6) - c.first;
    std::uint64_t o = c.open[w] & (~std::uint64_t{0} << (x & 63));
    while (o == 0) {
        if (w == words) return false;
        o = c.open[++w];
    }
    from = ((c.first + w) << 6) + __builtin_ctzll(o);
    std::uint64_t shut = ~c.open[w] & (~std::uint64_t{0} << (from & 63));
    while (shut == 0 && w < words) shut = ~c.open[++w];
    // Open up to the last word's bit 63: the span ends there.
    to = shut == 0 ? xr : ((c.first + w) << 6) + __builtin_ctzll(shut);
    return true;
}

// run(from, to) for each run of unmarked pixels of the span, left to right.
template <typename RunFn>
inline void ForOpenRuns(Open open, const SpanCover& c, std::int32_t xl, std::int32_t xr, RunFn&& run) {
    if (open == Open::All) {
        run(xl, xr);
        return;
    }
    std::int32_t from = xl, to = xl;
    while (open == Open::Part && NextOpenRun(c, to, xr, from, to)) run(from, to);
}

// The runs of a span partly marked, each handed on as a span of its own whose
// first values are the span's stepped on to it (k steps at once, wrapping as
// the one-pixel steps do). Rare (a face's edge across a nearer one), so out
// of line, away from the span loops it would crowd.
template <int N, typename SpanFn>
__attribute__((noinline)) void SpanPartlyOpen(const SpanCover& c, std::int32_t y, std::int32_t xl, std::int32_t xr,
                                              const std::int32_t* value, const std::int32_t* step, SpanFn& span) {
    ForOpenRuns(Open::Part, c, xl, xr, [&](std::int32_t from, std::int32_t to) {
        const std::uint32_t k = static_cast<std::uint32_t>(from - xl);
        std::int32_t v[N];
        for (int i = 0; i < N; ++i)
            v[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(value[i]) +
                                             static_cast<std::uint32_t>(step[i]) * k);
        span(y, from, to, static_cast<const std::int32_t*>(v), step);
    });
}

// A nearest-first fill's cover for the triangle core: the pixels marked in
// the map are settled. Each span the walk takes is marked, and its pixels
// that were open before are drawn by Draw (the whole span or its runs).
struct MapCover {
    static constexpr bool WalksDown = true;
    CoverMap& map;
    Open open = Open::All;
    SpanCover spans{};

    bool Hidden(std::int32_t y, std::int32_t xl, std::int32_t xr) const { return RowDrawn(map.Drawn[y], xl, xr); }
    bool Take(std::int32_t y, std::int32_t xl, std::int32_t xr) {
        open = TakeSpan(map.Drawn[y], xl, xr, spans);
        return open == Open::None;
    }
    // The span taken last, given its values at xl and steps as arrays of N.
    template <int N, typename SpanFn>
    void Draw(std::int32_t y, std::int32_t xl, std::int32_t xr, const std::int32_t* value, const std::int32_t* step,
              SpanFn& span) const {
        if (open == Open::All)
            span(y, xl, xr, value, step);
        else
            SpanPartlyOpen<N>(spans, y, xl, xr, value, step, span);
    }
    // The same with its values and steps in vector lanes (the lane walk's):
    // each open run from its first pixel's values, k steps on (wrapping as
    // the one-pixel steps do).
    template <typename Lanes, typename SpanFn>
    void DrawLanes(std::int32_t y, std::int32_t xl, std::int32_t xr, const Lanes& value, const Lanes& step,
                   SpanFn span) const {
        if (open == Open::All) {
            span(y, xl, xr, value, step);
            return;
        }
        ForOpenRuns(Open::Part, spans, xl, xr, [&](std::int32_t from, std::int32_t to) {
            span(y, from, to, value + step * static_cast<std::uint32_t>(from - xl), step);
        });
    }
};

#if VYR_SIMD_HAS_AVX2
namespace avx2 {

using simd::U16x8;
using simd::U32x8;

// The eight-pixel helpers shared with the other AVX2 fills (defined below).
VYR_TARGET_AVX2 VYR_SIMD_INLINE U32x8 TexelIndex8(const U32x8& u, const U32x8& v);
VYR_TARGET_AVX2 VYR_SIMD_INLINE void StorePixels(Pixel565* p, const U32x8& px, std::int32_t n);
VYR_TARGET_AVX2 VYR_SIMD_INLINE void StoreGroup(Pixel565* p, const U32x8& q, std::int32_t left, std::int32_t room);

// StoreGroup for a group held in eight 16-bit lanes.
VYR_TARGET_AVX2 VYR_SIMD_INLINE void StoreGroup16(Pixel565* p, const __m128i& q, std::int32_t left,
                                                  std::int32_t room) {
    if (left >= 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), q);
    } else if (room >= 8) {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i inside = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<short>(left)),
                                               _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_blendv_epi8(old, q, inside));
    } else {
        StorePixels(p, reinterpret_cast<U32x8>(_mm256_cvtepu16_epi32(q)), left);
    }
}

// The texels at eight indices (each under 65,536), in eight 16-bit lanes,
// read one at a time: on the processors the show is measured on, a gather
// instruction costs more than the eight loads and the insertions together.
VYR_TARGET_AVX2 VYR_SIMD_INLINE __m128i Texels8(const Pixel565* src, const U32x8& index) {
    const __m256i i = reinterpret_cast<__m256i>(index);
    const __m128i lo = _mm256_castsi256_si128(i), hi = _mm256_extracti128_si256(i, 1);
    __m128i t = _mm_cvtsi32_si128(src[_mm_cvtsi128_si32(lo)]);
    t = _mm_insert_epi16(t, src[_mm_extract_epi32(lo, 1)], 1);
    t = _mm_insert_epi16(t, src[_mm_extract_epi32(lo, 2)], 2);
    t = _mm_insert_epi16(t, src[_mm_extract_epi32(lo, 3)], 3);
    t = _mm_insert_epi16(t, src[_mm_cvtsi128_si32(hi)], 4);
    t = _mm_insert_epi16(t, src[_mm_extract_epi32(hi, 1)], 5);
    t = _mm_insert_epi16(t, src[_mm_extract_epi32(hi, 2)], 6);
    return _mm_insert_epi16(t, src[_mm_extract_epi32(hi, 3)], 7);
}

// RowOutside for the u and v lanes (0 and 1) of two edges: below and
// aboveLess hold the box's below and above - 1 in the same lanes.
VYR_TARGET_AVX2 inline bool RowOutside2(const U32x8& a, const U32x8& b, const __m128i& below,
                                      const __m128i& aboveLess) {
    const __m128i a4 = _mm256_castsi256_si128(reinterpret_cast<__m256i>(a));
    const __m128i b4 = _mm256_castsi256_si128(reinterpret_cast<__m256i>(b));
    const __m128i lo = _mm_min_epi32(a4, b4), hi = _mm_max_epi32(a4, b4);
    const __m128i out = _mm_or_si128(
        _mm_cmpgt_epi32(below, hi),
        _mm_and_si128(_mm_cmpgt_epi32(lo, aboveLess), _mm_cmpgt_epi32(_mm_set1_epi32(1 << 20), hi)));
    return (_mm_movemask_ps(_mm_castsi128_ps(out)) & 3) != 0;
}

// A span of the copying (or, Additive, the additive) fill eight pixels at a
// time (Texels8): n pixels from p, `room` left in the row.
// Each lane's texel is read modulo 256 in u and v as the one-pixel loop reads
// it, and the unsigned lane steps wrap as its steps do, so a span of any
// coordinates can take it; returns how many pixels it drew, the one-pixel
// loop doing the rest.
//
// A group costs about the same whatever its length, while the one-pixel
// loop costs a mispredicted exit on nearly every short span (the lengths of
// a face's rows change from row to row). So copied spans of 5 pixels or more
// are drawn here, their last partial group stored whole where the row has
// room (measured on the scenes of small faces: from 2 pixels on, the groups
// of the shortest spans cost more than the loop's exits; from 9 on, the
// exits of the 5-8 pixel spans show). The additive fill keeps the one-pixel
// loop for spans under 8 pixels
// (a group and a blend of 8 lanes cost more than a few table reads) and for
// the pixels at a row's end, where a whole group of the row could not be
// read.
template <bool Additive>
VYR_TARGET_AVX2 inline std::int32_t SpanGroups(Pixel565* p, const Pixel565* src, std::uint32_t u,
                                               std::uint32_t v, std::uint32_t du, std::uint32_t dv,
                                               std::int32_t n, std::int32_t room) {
    if (n < (Additive ? 8 : 5)) return 0;
    const U32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    U32x8 U = u + lane * du, V = v + lane * dv;
    const std::uint32_t dU = du * 8u, dV = dv * 8u;
    for (std::int32_t done = 0; done < n; done += 8, U += dU, V += dV) {
        const std::int32_t left = n - done;
        if (Additive && room - done < 8) return done;
        const __m128i t = Texels8(src, TexelIndex8(U, V));
        if constexpr (Additive) {
            const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + done));
            // Black texels and the lanes past the span keep their pixel.
            const __m128i keep = _mm_or_si128(
                _mm_cmpeq_epi16(t, _mm_setzero_si128()),
                _mm_cmpgt_epi16(_mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8), _mm_set1_epi16(static_cast<short>(left))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + done), _mm_blendv_epi8(AddBlend16x8(t, q), q, keep));
        } else {
            StoreGroup16(p + done, t, left, room - done);
        }
    }
    return n;
}

} // namespace avx2
#endif

// Narrows [lo, hi) (0 <= lo <= hi) towards the pixels n whose a + n * d
// lies in first .. last, dropping only pixels certainly outside. The float
// quotients are off by less than 2^-6 (the numerators are below 2^16, exact
// in a float, and two roundings cost 2^-23 of at most 2^16), so floor(from)
// is never past the first pixel inside and floor(to) + 2 never before the
// end.
inline void KeepBetween(std::int32_t a, std::int32_t d, std::int32_t first, std::int32_t last,
                        std::int32_t& lo, std::int32_t& hi) {
    if (d == 0) {
        if (a < first || a > last) hi = lo;
        return;
    }
    const float r = 1.0f / static_cast<float>(d);
    float from = static_cast<float>(first - a) * r, to = static_cast<float>(last - a) * r;
    if (d < 0) std::swap(from, to);
    const float fl = static_cast<float>(lo), fh = static_cast<float>(hi);
    from = from > fl ? (from < fh ? from : fh) : fl;
    to += 2.0f;
    to = to < fh ? (to > from ? to : from) : fh;
    // Both are now in lo .. hi, not negative: truncation is the floor.
    lo = static_cast<std::int32_t>(from);
    hi = static_cast<std::int32_t>(to);
}

// Whether a row whose pixels take coordinates between an edge value a and b
// (20.12, not negative: the core's AttrsInRange rows) reads only texel
// columns (or rows) outside first .. last, given as below = first x 4096 and
// above = (last + 1) x 4096: a value's integer part is under first exactly
// when the value is under below, and over last when it is at least above.
// Up to 0xFFFF.FF (8.8) no coordinate tiles, so the texel's column is the
// value's integer part and lies between those of a and b.
inline bool RowOutside(std::int32_t a, std::int32_t b, std::int32_t below, std::int32_t above) {
    const std::int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    return hi < below || (lo >= above && hi < (1 << 20));
}

// Runs pixel(p, texelIndex) over every pixel of a u, v textured triangle.
// wide(p, u, v, du, dv, n, room) may take a leading part of any span (n
// pixels from p, room left in the row, u and v as the one-pixel loop steps
// them) and returns how many pixels it drew. With a box (a fill that
// leaves the pixel alone where the texel is zero), the pixels of an in-range
// span whose texels lie outside the box are not visited: every texel there
// is zero. Lanes (AVX2 callers): the faces the core's lane walk takes are
// walked by it.
template <bool Lanes = false, typename PixelFn, typename WideFn>
inline void TexturedTriangle(Pixel565* target, std::int32_t x0, std::int32_t y0,
                             std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2, std::int32_t u0, std::int32_t v0,
                             std::int32_t u1, std::int32_t v1, std::int32_t u2,
                             std::int32_t v2, PixelFn pixel, WideFn wide,
                             const TexelBox* box = nullptr) {
    const std::int32_t width = FrameWidth;
    if (box != nullptr && box->UMin == 0 && box->VMin == 0 && box->UMax == 255 && box->VMax == 255)
        box = nullptr;
    // The box in the edges' 20.12 for RowOutside, worked out once a face.
    std::array<std::int32_t, 4> rowBox{};
    if (box != nullptr)
        rowBox = {box->UMin * 4096, (box->UMax + 1) * 4096, box->VMin * 4096, (box->VMax + 1) * 4096};
    auto span = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const std::int32_t* value,
                    const std::int32_t* step) {
        Pixel565* p = target + y * width + xLeft;
        std::int32_t n = xRight - xLeft;
        const std::int32_t du = step[0], dv = step[1];
        // Unsigned steps: a span that runs off the 32-bit range
        // wraps like the machine word instead of being undefined.
        std::uint32_t u = static_cast<std::uint32_t>(value[0]);
        std::uint32_t v = static_cast<std::uint32_t>(value[1]);
        std::int32_t room = width - xLeft;
        // Narrowing a span costs about what drawing a few of
        // its pixels does, so spans under 8 pixels are drawn
        // whole.
        if (box != nullptr && n >= 8 && SpanInside(value[0], value[1], du, dv, n)) {
            std::int32_t lo = 0, hi = n;
            KeepBetween(value[0], du, box->UMin * 256, box->UMax * 256 + 255, lo, hi);
            KeepBetween(value[1], dv, box->VMin * 256, box->VMax * 256 + 255, lo, hi);
            p += lo;
            room -= lo;
            n = hi - lo;
            u += static_cast<std::uint32_t>(du) * static_cast<std::uint32_t>(lo);
            v += static_cast<std::uint32_t>(dv) * static_cast<std::uint32_t>(lo);
        }
        {
            const std::int32_t done =
                wide(p, u, v, static_cast<std::uint32_t>(du), static_cast<std::uint32_t>(dv), n, room);
            p += done;
            n -= done;
            u += static_cast<std::uint32_t>(du) * static_cast<std::uint32_t>(done);
            v += static_cast<std::uint32_t>(dv) * static_cast<std::uint32_t>(done);
        }
        for (; n > 0; --n) {
            pixel(p, ((u >> 8) & 0xFFu) | (v & 0xFF00u));
            ++p;
            u += static_cast<std::uint32_t>(du);
            v += static_cast<std::uint32_t>(dv);
        }
    };
#if VYR_SIMD_HAS_AVX2
    if constexpr (Lanes) {
        // RowOutside on the u and v lanes at once, in the lower half only
        // (the lane walk's values are never negative, so the signed
        // comparisons are the unsigned ones; lo >= above is lo > above - 1,
        // above being at least 4096).
        using simd::U32x8;
        const __m128i below = _mm_setr_epi32(rowBox[0], rowBox[2], 0, 0);
        const __m128i aboveLess = _mm_setr_epi32(rowBox[1] - 1, rowBox[3] - 1, 0, 0);
        auto outside = [box, below, aboveLess](const U32x8& a, const U32x8& b) {
            return box != nullptr && avx2::RowOutside2(a, b, below, aboveLess);
        };
        if (UV::LaneTriangle({x0, y0, {u0, v0}}, {x1, y1, {u1, v1}}, {x2, y2, {u2, v2}}, span, outside)) return;
    }
#endif
    UV::Triangle({x0, y0, {u0, v0}}, {x1, y1, {u1, v1}}, {x2, y2, {u2, v2}},
                 [&](const UV::Span& sp) { span(sp.y, sp.xLeft, sp.xRight, sp.value.data(), sp.step.data()); },
                 // A row that reads only texels outside the box leaves every
                 // pixel as it was: it is not cut at all.
                 [box, rowBox](const UV::Edge& a, const UV::Edge& b) {
                     return box != nullptr && (RowOutside(a.A[0], b.A[0], rowBox[0], rowBox[1]) ||
                                               RowOutside(a.A[1], b.A[1], rowBox[2], rowBox[3]));
                 });
}

template <typename PixelFn>
inline void TexturedTriangle(Pixel565* target, std::int32_t x0, std::int32_t y0,
                             std::int32_t x1, std::int32_t y1, std::int32_t x2,
                             std::int32_t y2, std::int32_t u0, std::int32_t v0,
                             std::int32_t u1, std::int32_t v1, std::int32_t u2,
                             std::int32_t v2, PixelFn pixel) {
    TexturedTriangle(target, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, pixel,
                     [](Pixel565*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t,
                        std::int32_t) { return std::int32_t{0}; });
}

} // namespace

namespace {

// The wide functor of TexturedTriangle for the copying (or additive) fill:
// the eight-pixel groups on the AVX2 copies (Wide), nothing elsewhere.
template <bool Wide, bool Additive>
inline auto WideTexels(const Pixel565* src) {
    return [src](Pixel565* p, std::uint32_t u, std::uint32_t v, std::uint32_t du, std::uint32_t dv, std::int32_t n,
                 std::int32_t room) {
#if VYR_SIMD_HAS_AVX2
        if constexpr (Wide) return avx2::SpanGroups<Additive>(p, src, u, v, du, dv, n, room);
#endif
        (void)p, (void)src, (void)u, (void)v, (void)du, (void)dv, (void)n, (void)room;
        return std::int32_t{0};
    };
}

// The copying and the additive fill; Wide: drawn on the AVX2 path, whose
// eight-pixel groups take most spans (SpanGroups). Built whole for
// that path (below) so that the kernel is inlined into the span loop: a call
// there would cost a span of a few pixels as much as its pixels, and the
// edges walked along the rows would be kept in memory across it.
template <bool Wide>
inline void TextureBody(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                        std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0,
                        std::int32_t u1, std::int32_t v1, std::int32_t u2, std::int32_t v2) {
    const Pixel565* src = tex.Pixels;
    TexturedTriangle<Wide>(
        target, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2,
        [src](Pixel565* p, std::uint32_t t) { *p = src[t]; },
        WideTexels<Wide, false>(src));
}

template <bool Wide>
inline void AddTextureBody(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                           std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0,
                           std::int32_t u1, std::int32_t v1, std::int32_t u2, std::int32_t v2) {
    const Pixel565* src = tex.Pixels;
    // Zero texels keep the pixel; chosen without a branch, since textures mix
    // black and colour unpredictably.
    TexturedTriangle<Wide>(
        target, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2,
        [src](Pixel565* p, std::uint32_t t) {
            const std::uint32_t c = src[t];
            const Pixel565 q = *p;
            const Pixel565 a = AddBlend(c, q);
            *p = c != 0 ? a : q;
        },
        WideTexels<Wide, true>(src),
        &tex.NonZero);
}

#if VYR_SIMD_HAS_AVX2
VYR_TARGET_AVX2 __attribute__((flatten)) void TextureAvx2(Pixel565* target, const Texture& tex, std::int32_t x0,
                                                          std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                                          std::int32_t x2, std::int32_t y2, std::int32_t u0,
                                                          std::int32_t v0, std::int32_t u1, std::int32_t v1,
                                                          std::int32_t u2, std::int32_t v2) {
    TextureBody<true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
}

VYR_TARGET_AVX2 __attribute__((flatten)) void AddTextureAvx2(Pixel565* target, const Texture& tex, std::int32_t x0,
                                                             std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                                             std::int32_t x2, std::int32_t y2, std::int32_t u0,
                                                             std::int32_t v0, std::int32_t u1, std::int32_t v1,
                                                             std::int32_t u2, std::int32_t v2) {
    AddTextureBody<true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
}
#endif

} // namespace

void FillTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                 std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                 std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                 std::int32_t u2, std::int32_t v2) {
#if VYR_SIMD_HAS_AVX2
    if (simd::ActivePath() == simd::Path::Avx2) {
        TextureAvx2(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
        return;
    }
#endif
    TextureBody<false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
}

void FillHalfTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                     std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                     std::int32_t u2, std::int32_t v2) {
    const Pixel565* src = tex.Pixels;
    TexturedTriangle(target, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2,
                     [src](Pixel565* p, std::uint32_t t) { *p = HalfBlend(src[t], *p); });
}

void FillAddTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                    std::int32_t u2, std::int32_t v2) {
#if VYR_SIMD_HAS_AVX2
    if (simd::ActivePath() == simd::Path::Avx2) {
        AddTextureAvx2(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
        return;
    }
#endif
    AddTextureBody<false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
}

void FillBurnTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                     std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                     std::int32_t u2, std::int32_t v2) {
    const Pixel565* src = tex.Pixels;
    TexturedTriangle(target, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2,
                     [src](Pixel565* p, std::uint32_t t) {
                         *p = BurnBlend(src[t], *p);
                     });
}

void FillKeyedTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                      std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                      std::int32_t u2, std::int32_t v2) {
    const Pixel565* src = tex.Pixels;
    TexturedTriangle(target, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2,
                     [src](Pixel565* p, std::uint32_t t) {
                         const Pixel565 c = src[t];
                         if (c != 0) *p = c;
                     });
}

void FillLitTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                    std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                    std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                    std::int32_t u2, std::int32_t v2, std::int32_t level) {
    const std::uint8_t* idx = tex.Indices;
    // Levels come from the dispatch as 0..255; the mask keeps a stray value
    // inside the table.
    const Pixel565* row = tex.ShadeTable + (static_cast<std::uint32_t>(level) & 0xFFu) * 256;
    TexturedTriangle(target, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2,
                     [idx, row](Pixel565* p, std::uint32_t t) { *p = row[idx[t]]; });
}

void FillShadedTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                       std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                       std::int32_t u2, std::int32_t v2, std::int32_t s0, std::int32_t s1,
                       std::int32_t s2) {
    const std::uint8_t* idx = tex.Indices;
    const Pixel565* shade = tex.ShadeTable;
    const std::int32_t width = FrameWidth;
    UVS::Triangle({x0, y0, {u0, v0, s0}}, {x1, y1, {u1, v1, s1}}, {x2, y2, {u2, v2, s2}},
                  [&](const UVS::Span& sp) {
                      Pixel565* p = target + sp.y * width + sp.xLeft;
                      std::int32_t u = sp.value[0], v = sp.value[1], s = sp.value[2];
                      const std::int32_t du = sp.step[0], dv = sp.step[1], ds = sp.step[2];
                      for (std::int32_t n = sp.xRight - sp.xLeft; n > 0; --n) {
                          *p++ = shade[((static_cast<std::uint32_t>(s) >> 8) & 0xFFu) * 256 +
                                       idx[Texel(u, v)]];
                          u += du;
                          v += dv;
                          s += ds;
                      }
                  });
}

namespace {

#if VYR_SIMD_HAS_AVX2
namespace avx2 {

using simd::U16x8;
using simd::U32x8;
using simd::I32x8;

// table[idx[j]] for signed indices: the same 16-bit entry the one-pixel code
// reads, whatever the sign (the aligned-down word holding it is gathered).
VYR_TARGET_AVX2 VYR_SIMD_INLINE U32x8 GatherSigned16(const std::uint16_t* table, const I32x8& idx) {
    const __m256i i = reinterpret_cast<__m256i>(idx);
    const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_srai_epi32(i, 1), 4);
    const __m256i sh = _mm256_slli_epi32(_mm256_and_si256(i, _mm256_set1_epi32(1)), 4);
    return reinterpret_cast<U32x8>(_mm256_and_si256(_mm256_srlv_epi32(w, sh), _mm256_set1_epi32(0xFFFF)));
}

// Texel index of 8.8 coordinates, as Texel() does.
VYR_TARGET_AVX2 VYR_SIMD_INLINE U32x8 TexelIndex8(const U32x8& u, const U32x8& v) {
    return ((u >> 8) & 0xFFu) | (v & 0xFF00u);
}

// Writes the first n (1..8) pixels of px at p and nothing beyond them.
VYR_TARGET_AVX2 VYR_SIMD_INLINE void StorePixels(Pixel565* p, const U32x8& px, std::int32_t n) {
    const __m256i v = reinterpret_cast<__m256i>(px);
    // Values are 16-bit, so the saturating pack is a plain narrowing; the
    // permute puts the two halves' results in order.
    __m128i packed = _mm256_castsi256_si128(_mm256_permute4x64_epi64(
        _mm256_packus_epi32(v, v), 0x08));
    if (n == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
        return;
    }
    if (n & 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), packed);
        packed = _mm_srli_si128(packed, 8);
        p += 4;
    }
    if (n & 2) {
        const std::uint32_t two = static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
        std::memcpy(p, &two, sizeof two);
        packed = _mm_srli_si128(packed, 4);
        p += 2;
    }
    if (n & 1) *p = static_cast<Pixel565>(_mm_cvtsi128_si32(packed));
}

// Stores a group of a span whose first `left` pixels are the span's (the
// rest, if any, lie past its end) at p, with `room` pixels left in the row.
// A last, partial group is written as a whole group when the row has room,
// the pixels past the span written back as they were read: this thread owns
// the whole row, and a fixed-size store keeps short spans free of a store
// per length. Only at the row's end are the pixels stored in pieces.
VYR_TARGET_AVX2 VYR_SIMD_INLINE void StoreGroup(Pixel565* p, const U32x8& q, std::int32_t left, std::int32_t room) {
    if (left >= 8) {
        StorePixels(p, q, 8);
    } else if (room >= 8) {
        const U32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
        U16x8 old16;
        std::memcpy(&old16, p, sizeof old16);
        const U32x8 old = __builtin_convertvector(old16, U32x8);
        const U32x8 beyond = reinterpret_cast<U32x8>(lane >= static_cast<std::uint32_t>(left));
        StorePixels(p, (old & beyond) | (q & ~beyond), 8);
    } else {
        StorePixels(p, q, left);
    }
}

// The last group of a span when it holds four pixels or fewer: the same
// operations on four lanes, whose gathers cost about half those of eight.
using simd::U32x4;
using simd::I32x4;

VYR_TARGET_AVX2 VYR_SIMD_INLINE U32x4 Gather16x4(const std::uint16_t* table, const I32x4& idx) {
    const __m128i i = reinterpret_cast<__m128i>(idx);
    const __m128i w = _mm_i32gather_epi32(reinterpret_cast<const int*>(table), _mm_srai_epi32(i, 1), 4);
    const __m128i sh = _mm_slli_epi32(_mm_and_si128(i, _mm_set1_epi32(1)), 4);
    return reinterpret_cast<U32x4>(_mm_and_si128(_mm_srlv_epi32(w, sh), _mm_set1_epi32(0xFFFF)));
}

// Writes the first `left` (1..4) pixels of q at p, as StoreGroup does.
VYR_TARGET_AVX2 VYR_SIMD_INLINE void StoreGroup4(Pixel565* p, const U32x4& q, std::int32_t left, std::int32_t room) {
    if (room >= 4) {
        const U32x4 lane = {0, 1, 2, 3};
        const __m128i old16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
        const U32x4 old = reinterpret_cast<U32x4>(_mm_cvtepu16_epi32(old16));
        const U32x4 beyond = reinterpret_cast<U32x4>(lane >= static_cast<std::uint32_t>(left));
        const __m128i v = reinterpret_cast<__m128i>((old & beyond) | (q & ~beyond));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi32(v, v));
        return;
    }
    for (std::int32_t k = 0; k < left; ++k) p[k] = static_cast<Pixel565>(q[k]);
}

// One span of a face drawn with both overlays (texture, additive
// environment where its texel is not zero, additive fog), eight pixels at a
// time with the one-pixel operations lane by lane. The lanes of a last,
// partial group repeat the span's last pixel, so no table is read at an
// address the one-pixel walk would not read; StoreGroup writes that group
// whole where it can (short spans are most of these faces). Inlined into the
// span loop of an AVX2 copy of the filler (below): the call and its arguments
// cost as much as the pixels of the shortest spans.
VYR_TARGET_AVX2 inline void FogLayersSpan(Pixel565* p, std::int32_t n, std::int32_t room, const Pixel565* src,
                                          const Pixel565* envSrc, const Pixel565* ramp, std::uint32_t u,
                                          std::uint32_t v, std::uint32_t du, std::uint32_t dv, std::uint32_t eu,
                                          std::uint32_t ev, std::uint32_t deu, std::uint32_t dev, std::uint32_t s,
                                          std::uint32_t ds) {
    const U32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const U32x8 last = U32x8{} + static_cast<std::uint32_t>(n - 1);
    for (std::int32_t done = 0; done < n; done += 8) {
        const std::int32_t left = n - done;
        if (left <= 4) {
            const U32x4 lane4 = {0, 1, 2, 3};
            U32x4 k = lane4 + static_cast<std::uint32_t>(done);
            const U32x4 last4 = U32x4{} + static_cast<std::uint32_t>(n - 1);
            k = k < last4 ? k : last4;
            const U32x4 t = ((u + k * du) >> 8 & 0xFFu) | ((v + k * dv) & 0xFF00u);
            const U32x4 te = ((eu + k * deu) >> 8 & 0xFFu) | ((ev + k * dev) & 0xFF00u);
            U32x4 q = Gather16x4(src, reinterpret_cast<I32x4>(t));
            q = AddBlendLanes(Gather16x4(envSrc, reinterpret_cast<I32x4>(te)), q);
            const I32x4 level = reinterpret_cast<I32x4>(s + k * ds) >> 8;
            q = AddBlendLanes(Gather16x4(ramp, level), q);
            StoreGroup4(p + done, q, left, room - done);
            return;
        }
        U32x8 k = lane + static_cast<std::uint32_t>(done);
        k = k < last ? k : last;
        // Unsigned lanes wrap as the one-pixel steps do.
        U32x8 q, e;
        simd::Gather16(src, TexelIndex8(u + k * du, v + k * dv), q);
        simd::Gather16(envSrc, TexelIndex8(eu + k * deu, ev + k * dev), e);
        // A black environment texel keeps the pixel where the add would drop
        // its lowest bits; the fog's add drops them anyway, so with fog after
        // it the add alone gives the same pixel.
        q = AddBlend8(e, q);
        const I32x8 level = reinterpret_cast<I32x8>(s + k * ds) >> 8;
        q = AddBlend8(GatherSigned16(ramp, level), q);
        StoreGroup(p + done, q, left, room - done);
    }
}

// FogLayersSpan for the spans of the core's lane walk, whose values and
// steps come as the walk's lanes (u, v, the environment's u, v, the fog
// level): each attribute's eight pixels are stepped by one add a group
// instead of worked out from the pixel number. The walk's faces have every
// attribute in 0 .. 2^19 - 1, so a span's fog values (8.8) lie between its
// first and last pixel's, both under 2^27, and so does each step in size:
// the lanes past the span's end, at most 7 steps on, stay under 2^31 and
// the fog value of each lane follows the line exactly. Clamped between the
// first and last pixel's values, the lanes past the end read the last
// pixel's ramp entry, as FogLayersSpan has them do, and the others are
// unchanged.
// Lane k of x in every lane; the low four lanes of x.
VYR_TARGET_AVX2 VYR_SIMD_INLINE U32x8 EveryLane(const U32x8& x, int k) {
    return reinterpret_cast<U32x8>(_mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(x), _mm256_set1_epi32(k)));
}
template <typename Lanes>
VYR_TARGET_AVX2 VYR_SIMD_INLINE I32x4 LowLanes(const Lanes& x) {
    return reinterpret_cast<I32x4>(_mm256_castsi256_si128(reinterpret_cast<__m256i>(x)));
}

VYR_TARGET_AVX2 inline void FogLayersLaneSpan(Pixel565* p, std::int32_t n, std::int32_t room, const Pixel565* src,
                                              const Pixel565* envSrc, const Pixel565* ramp, const U32x8& value,
                                              const U32x8& step) {
    // A span of a few pixels (a third of them: the faces' tips and
    // edges) costs less one pixel at a time than a group's set-up and reads.
    if (n <= 4) {
        std::uint32_t u = value[0], v = value[1], eu = value[2], ev = value[3], s = value[4];
        for (std::int32_t k = 0; k < n; ++k) {
            const Pixel565 q =
                AddBlend(envSrc[((eu >> 8) & 0xFFu) | (ev & 0xFF00u)], src[((u >> 8) & 0xFFu) | (v & 0xFF00u)]);
            p[k] = AddBlend(ramp[s >> 8], q);
            u += step[0], v += step[1], eu += step[2], ev += step[3], s += step[4];
        }
        return;
    }
    const U32x8 pixel = {0, 1, 2, 3, 4, 5, 6, 7};
    const U32x8 du = EveryLane(step, 0), dv = EveryLane(step, 1), deu = EveryLane(step, 2),
                dev = EveryLane(step, 3), ds = EveryLane(step, 4);
    U32x8 u = EveryLane(value, 0) + pixel * du, v = EveryLane(value, 1) + pixel * dv;
    U32x8 eu = EveryLane(value, 2) + pixel * deu, ev = EveryLane(value, 3) + pixel * dev;
    const U32x8 s0 = EveryLane(value, 4);
    I32x8 s = reinterpret_cast<I32x8>(s0 + pixel * ds);
    const I32x8 first = reinterpret_cast<I32x8>(s0);
    const I32x8 last = reinterpret_cast<I32x8>(s0 + ds * static_cast<std::uint32_t>(n - 1));
    const I32x8 lo = first < last ? first : last, hi = first < last ? last : first;
    for (std::int32_t done = 0;; done += 8) {
        const std::int32_t left = n - done;
        const I32x8 level = (s < lo ? lo : (s > hi ? hi : s)) >> 8;
        if (left <= 4) {
            U32x4 q = Gather16x4(src, LowLanes(TexelIndex8(u, v)));
            q = AddBlendLanes(Gather16x4(envSrc, LowLanes(TexelIndex8(eu, ev))), q);
            q = AddBlendLanes(Gather16x4(ramp, LowLanes(level)), q);
            StoreGroup4(p + done, q, left, room - done);
            return;
        }
        U32x8 q, e;
        simd::Gather16(src, TexelIndex8(u, v), q);
        simd::Gather16(envSrc, TexelIndex8(eu, ev), e);
        q = AddBlend8(e, q);
        q = AddBlend8(GatherSigned16(ramp, level), q);
        StoreGroup(p + done, q, left, room - done);
        if (left <= 8) return;
        u += du << 3;
        v += dv << 3;
        eu += deu << 3;
        ev += dev << 3;
        s += reinterpret_cast<I32x8>(ds << 3);
    }
}

// The overlaid faces' five attributes: u, v, the environment's u, v, and the
// fog level.
using Layers = Raster<AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed>;

// Layers::Triangle with the faces whose attributes are in range (nearly all)
// taken by the core's lane walk, the five attributes stepping in one vector.
// span(y, xLeft, xRight, value, step) as there, with arrays or lanes; the
// cover as LaneTriangle's, also for the faces the lane walk leaves.
template <typename SpanFn, typename Cover = raster_detail::NothingCovered>
VYR_TARGET_AVX2 inline void LayersTriangle(Layers::Vertex p0, Layers::Vertex p1, Layers::Vertex p2, SpanFn&& span,
                                           Cover&& cover = Cover{}) {
    if (Layers::LaneTriangle(p0, p1, p2, span, raster_detail::CutEveryRow{}, cover)) return;
    Layers::Triangle(p0, p1, p2, [&](const Layers::Span& sp) {
        if (cover.Take(sp.y, sp.xLeft, sp.xRight)) return;
        if constexpr (std::is_invocable_v<SpanFn&, std::int32_t, std::int32_t, std::int32_t, const U32x8&,
                                          const U32x8&>) {
            U32x8 value{}, step{};
            for (int k = 0; k < 5; ++k) {
                value[k] = static_cast<std::uint32_t>(sp.value[k]);
                step[k] = static_cast<std::uint32_t>(sp.step[k]);
            }
            span(sp.y, sp.xLeft, sp.xRight, value, step);
        } else {
            span(sp.y, sp.xLeft, sp.xRight, sp.value.data(), sp.step.data());
        }
    });
}

} // namespace avx2
#endif

// Wide: spans take the eight-pixel walk (faces with both overlays on AVX2
// only: a texture with its environment alone is mostly spans of a few pixels
// with texels far apart, where the one-pixel walk is as quick). Covering:
// only the pixels the cover map leaves unmarked are drawn, and every span is
// marked (a face without either overlay is FillTexture's copy). Lanes (AVX2
// callers, Covering): the faces the core's lane walk takes are walked by it.
template <bool Env, bool Fog, bool Wide, bool Covering = false, bool Lanes = false>
inline void TextureLayersBody(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                              std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                              std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                              std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0,
                              std::int32_t ev0, std::int32_t eu1, std::int32_t ev1, std::int32_t eu2,
                              std::int32_t ev2, std::int32_t s0, std::int32_t s1, std::int32_t s2,
                              CoverMap* cover = nullptr) {
    // Attributes: u, v, then the environment's u, v, then the level.
    using Core = std::conditional_t<
        Env, std::conditional_t<Fog, Raster<AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed>,
                                Raster<AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed>>,
        std::conditional_t<Fog, Raster<AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed>,
                                Raster<AttrKind::Fixed, AttrKind::Fixed>>>;
    constexpr int N = Core::N;
    typename Core::Vertex a{x0, y0, {}}, b{x1, y1, {}}, c{x2, y2, {}};
    a.a[0] = u0, a.a[1] = v0, b.a[0] = u1, b.a[1] = v1, c.a[0] = u2, c.a[1] = v2;
    if constexpr (Env) {
        a.a[2] = eu0, a.a[3] = ev0, b.a[2] = eu1, b.a[3] = ev1, c.a[2] = eu2, c.a[3] = ev2;
    }
    if constexpr (Fog) {
        a.a[N - 1] = s0, b.a[N - 1] = s1, c.a[N - 1] = s2;
    }
    const Pixel565* src = tex.Pixels;
    const Pixel565* envSrc = Env ? env->Pixels : nullptr;
    const Pixel565* ramp = tex.Ramp;
    const std::int32_t width = FrameWidth;
    // Pixels xLeft .. xRight - 1 of row y, the attributes at xLeft.
    auto draw = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const std::int32_t* value,
                    const std::int32_t* step) {
        Pixel565* p = target + y * width + xLeft;
        // Unsigned texture steps wrap like the separate fillers' do.
        std::uint32_t u = static_cast<std::uint32_t>(value[0]), v = static_cast<std::uint32_t>(value[1]);
        const std::uint32_t du = static_cast<std::uint32_t>(step[0]), dv = static_cast<std::uint32_t>(step[1]);
        std::uint32_t eu = 0, ev = 0, deu = 0, dev = 0;
        if constexpr (Env) {
            eu = static_cast<std::uint32_t>(value[2]), ev = static_cast<std::uint32_t>(value[3]);
            deu = static_cast<std::uint32_t>(step[2]), dev = static_cast<std::uint32_t>(step[3]);
        }
        std::int32_t s = Fog ? value[N - 1] : 0;
        const std::int32_t ds = Fog ? step[N - 1] : 0;
        std::int32_t n = xRight - xLeft;
#if VYR_SIMD_HAS_AVX2
        if constexpr (Wide) {
            static_assert(Env && Fog);
            avx2::FogLayersSpan(p, xRight - xLeft, width - xLeft, src, envSrc, ramp, u, v, du, dv, eu, ev, deu, dev,
                                static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(ds));
            return;
        }
        if constexpr (Lanes && !Env && !Fog) {
            // The copy alone: FillTexture's eight-pixel groups.
            const std::int32_t done = avx2::SpanGroups<false>(p, src, u, v, du, dv, n, width - xLeft);
            p += done;
            n -= done;
            u += du * static_cast<std::uint32_t>(done);
            v += dv * static_cast<std::uint32_t>(done);
        }
#endif
        for (; n > 0; --n, ++p) {
            Pixel565 q = src[((u >> 8) & 0xFFu) | (v & 0xFF00u)];
            u += du;
            v += dv;
            if constexpr (Env) {
                const std::uint32_t e = envSrc[((eu >> 8) & 0xFFu) | (ev & 0xFF00u)];
                const Pixel565 added = AddBlend(e, q);
                // With fog after it, a black texel's add gives the pixel the
                // fog's add makes of it anyway (both drop the lowest bits).
                q = (Fog || e != 0) ? added : q;
                eu += deu;
                ev += dev;
            }
            if constexpr (Fog) {
                q = AddBlend(ramp[s >> 8], q);
                s += ds;
            }
            *p = q;
        }
    };
    if constexpr (Covering) {
        MapCover map{*cover};
        auto drawOpen = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const std::int32_t* value,
                            const std::int32_t* step) { map.Draw<N>(y, xLeft, xRight, value, step, draw); };
#if VYR_SIMD_HAS_AVX2
        if constexpr (Lanes) {
            if (Core::LaneTriangle(a, b, c, drawOpen, raster_detail::CutEveryRow{}, map)) return;
        }
#endif
        Core::Triangle(a, b, c, [&](const typename Core::Span& sp) {
            if (!map.Take(sp.y, sp.xLeft, sp.xRight)) drawOpen(sp.y, sp.xLeft, sp.xRight, sp.value.data(), sp.step.data());
        });
    } else {
        Core::Triangle(a, b, c, [&](const typename Core::Span& sp) {
            draw(sp.y, sp.xLeft, sp.xRight, sp.value.data(), sp.step.data());
        });
    }
}

template <bool Env, bool Fog>
void TextureLayers(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                   std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                   std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                   std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0,
                   std::int32_t ev0, std::int32_t eu1, std::int32_t ev1, std::int32_t eu2,
                   std::int32_t ev2, std::int32_t s0, std::int32_t s1, std::int32_t s2) {
    TextureLayersBody<Env, Fog, false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0,
                                       eu1, ev1, eu2, ev2, s0, s1, s2);
}

template <bool Env, bool Fog>
void TextureLayersCovering(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                           std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                           std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                           std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0,
                           std::int32_t ev0, std::int32_t eu1, std::int32_t ev1, std::int32_t eu2,
                           std::int32_t ev2, std::int32_t s0, std::int32_t s1, std::int32_t s2, CoverMap& cover) {
    TextureLayersBody<Env, Fog, false, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0,
                                             ev0, eu1, ev1, eu2, ev2, s0, s1, s2, &cover);
}

#if VYR_SIMD_HAS_AVX2
// Flattened: the core's lane walk and the one-pixel span loop in one body.
template <bool Env, bool Fog>
VYR_TARGET_AVX2 __attribute__((flatten)) void TextureLayersCoveringAvx2(
    Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
    std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
    std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0, std::int32_t ev0, std::int32_t eu1,
    std::int32_t ev1, std::int32_t eu2, std::int32_t ev2, std::int32_t s0, std::int32_t s1, std::int32_t s2,
    CoverMap& cover) {
    TextureLayersBody<Env, Fog, false, true, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env,
                                                   eu0, ev0, eu1, ev1, eu2, ev2, s0, s1, s2, &cover);
}

template <bool Covering>
VYR_TARGET_AVX2 inline void FogLayersAvx2Body(
    Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
    std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
    std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0, std::int32_t ev0, std::int32_t eu1,
    std::int32_t ev1, std::int32_t eu2, std::int32_t ev2, std::int32_t s0, std::int32_t s1, std::int32_t s2,
    CoverMap* cover) {
    const Pixel565* src = tex.Pixels;
    const Pixel565* envSrc = env->Pixels;
    const Pixel565* ramp = tex.Ramp;
    const std::int32_t width = FrameWidth;
    auto span = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const std::int32_t* value,
                    const std::int32_t* step) {
        auto w = [](std::int32_t x) { return static_cast<std::uint32_t>(x); };
        avx2::FogLayersSpan(target + y * width + xLeft, xRight - xLeft, width - xLeft, src, envSrc, ramp, w(value[0]),
                            w(value[1]), w(step[0]), w(step[1]), w(value[2]), w(value[3]), w(step[2]), w(step[3]),
                            w(value[4]), w(step[4]));
    };
    const avx2::Layers::Vertex a{x0, y0, {u0, v0, eu0, ev0, s0}}, b{x1, y1, {u1, v1, eu1, ev1, s1}},
        c{x2, y2, {u2, v2, eu2, ev2, s2}};
    if constexpr (Covering) {
        MapCover map{*cover};
        using simd::U32x8;
        auto laneSpan = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const U32x8& value,
                            const U32x8& step) {
            avx2::FogLayersLaneSpan(target + y * width + xLeft, xRight - xLeft, width - xLeft, src, envSrc, ramp,
                                    value, step);
        };
        auto draw = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const U32x8& value,
                        const U32x8& step) { map.DrawLanes(y, xLeft, xRight, value, step, laneSpan); };
        if (avx2::Layers::LaneTriangle(a, b, c, draw, raster_detail::CutEveryRow{}, map)) return;
        avx2::Layers::Triangle(a, b, c, [&](const avx2::Layers::Span& sp) {
            if (!map.Take(sp.y, sp.xLeft, sp.xRight))
                map.Draw<avx2::Layers::N>(sp.y, sp.xLeft, sp.xRight, sp.value.data(), sp.step.data(), span);
        });
    } else {
        (void)cover;
        avx2::LayersTriangle(a, b, c, span);
    }
}

// Flattened: the core, the span loop and the eight-pixel walk in one body.
VYR_TARGET_AVX2 __attribute__((flatten)) void FogLayersAvx2(
    Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
    std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
    std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0, std::int32_t ev0, std::int32_t eu1,
    std::int32_t ev1, std::int32_t eu2, std::int32_t ev2, std::int32_t s0, std::int32_t s1, std::int32_t s2) {
    FogLayersAvx2Body<false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0, eu1, ev1,
                             eu2, ev2, s0, s1, s2, nullptr);
}

VYR_TARGET_AVX2 __attribute__((flatten)) void FogLayersCoveringAvx2(
    Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
    std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
    std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0, std::int32_t ev0, std::int32_t eu1,
    std::int32_t ev1, std::int32_t eu2, std::int32_t ev2, std::int32_t s0, std::int32_t s1, std::int32_t s2,
    CoverMap& cover) {
    FogLayersAvx2Body<true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0, eu1, ev1,
                            eu2, ev2, s0, s1, s2, &cover);
}
#endif

} // namespace

void FillTextureLayers(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                       std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                       std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                       std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0,
                       std::int32_t ev0, std::int32_t eu1, std::int32_t ev1, std::int32_t eu2,
                       std::int32_t ev2, bool fog, std::int32_t s0, std::int32_t s1, std::int32_t s2) {
#if VYR_SIMD_HAS_AVX2
    if (env != nullptr && fog && simd::ActivePath() == simd::Path::Avx2) {
        FogLayersAvx2(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0, eu1, ev1, eu2,
                      ev2, s0, s1, s2);
        return;
    }
#endif
    if (env != nullptr && fog)
        TextureLayers<true, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0,
                                  eu1, ev1, eu2, ev2, s0, s1, s2);
    else if (env != nullptr)
        TextureLayers<true, false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0,
                                   eu1, ev1, eu2, ev2, s0, s1, s2);
    else if (fog)
        TextureLayers<false, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0,
                                   eu1, ev1, eu2, ev2, s0, s1, s2);
    else
        FillTexture(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2);
}

void FillTextureLayersCovering(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                               std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                               std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                               std::int32_t u2, std::int32_t v2, const Texture* env, std::int32_t eu0,
                               std::int32_t ev0, std::int32_t eu1, std::int32_t ev1, std::int32_t eu2,
                               std::int32_t ev2, bool fog, std::int32_t s0, std::int32_t s1, std::int32_t s2,
                               CoverMap& cover) {
#if VYR_SIMD_HAS_AVX2
    if (simd::ActivePath() == simd::Path::Avx2) {
        if (env != nullptr && fog)
            FogLayersCoveringAvx2(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0, eu1,
                                  ev1, eu2, ev2, s0, s1, s2, cover);
        else if (env != nullptr)
            TextureLayersCoveringAvx2<true, false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env,
                                                   eu0, ev0, eu1, ev1, eu2, ev2, s0, s1, s2, cover);
        else if (fog)
            TextureLayersCoveringAvx2<false, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env,
                                                   eu0, ev0, eu1, ev1, eu2, ev2, s0, s1, s2, cover);
        else
            TextureLayersCoveringAvx2<false, false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2,
                                                    env, eu0, ev0, eu1, ev1, eu2, ev2, s0, s1, s2, cover);
        return;
    }
#endif
    if (env != nullptr && fog)
        TextureLayersCovering<true, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0, ev0,
                                          eu1, ev1, eu2, ev2, s0, s1, s2, cover);
    else if (env != nullptr)
        TextureLayersCovering<true, false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0,
                                           ev0, eu1, ev1, eu2, ev2, s0, s1, s2, cover);
    else if (fog)
        TextureLayersCovering<false, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0,
                                           ev0, eu1, ev1, eu2, ev2, s0, s1, s2, cover);
    else
        TextureLayersCovering<false, false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, env, eu0,
                                            ev0, eu1, ev1, eu2, ev2, s0, s1, s2, cover);
}

void FillFlatCovering(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                      std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t level, CoverMap& cover) {
    const Pixel565 colour = tex.Ramp[level];
    const std::int32_t width = FrameWidth;
    Raster<>::Triangle({x0, y0, {}}, {x1, y1, {}}, {x2, y2, {}}, [&](const Raster<>::Span& sp) {
        SpanCover c;
        const Open open = TakeSpan(cover.Drawn[sp.y], sp.xLeft, sp.xRight, c);
        ForOpenRuns(open, c, sp.xLeft, sp.xRight, [&](std::int32_t from, std::int32_t to) {
            std::fill(target + sp.y * width + from, target + sp.y * width + to, colour);
        });
    });
}

namespace {

#if VYR_SIMD_HAS_AVX2
namespace avx2 {

// A span of a colour-light face, eight pixels at a time, each channel
// computed from the texel's light palette entry (LightTexels: one gather,
// where reading the index and then the palette took two, the second waiting
// on the first) instead of read from its channel tables (three reads a pixel
// from 192 KiB). Per channel the tables hold clamp(palette + half level -
// 63, 0, 63), halved for red and blue; that is the arithmetic done here, in
// the bytes of each 32-bit lane. Lanes past the span's end step on: every
// address they form is masked into the texture, so no lane reads outside it.
VYR_TARGET_AVX2 inline void ColourLightSpan(Pixel565* p, std::int32_t n, std::int32_t room,
                                            const std::uint32_t* texels,
                                            std::uint32_t u, std::uint32_t v, std::uint32_t r, std::uint32_t g,
                                            std::uint32_t b, std::uint32_t du, std::uint32_t dv, std::uint32_t dr,
                                            std::uint32_t dg, std::uint32_t db) {
    const U32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    U32x8 U = u + lane * du, V = v + lane * dv, R = r + lane * dr, G = g + lane * dg, B = b + lane * db;
    const std::uint32_t du8 = du * 8u, dv8 = dv * 8u, dr8 = dr * 8u, dg8 = dg * 8u, db8 = db * 8u;
    // Red, green and blue in bytes 0, 1 and 2 of each lane.
    const __m256i below = _mm256_set1_epi32(0x003E3F3E);
    const __m256i top = _mm256_set1_epi32(0x003F3F3F);
    const __m256i keep = _mm256_set1_epi32(0x003E3F3E);
    const __m256i weights = _mm256_set1_epi32(0x00010120);
    const __m256i redGreenBlue = _mm256_set1_epi32(0x00010040);
    for (std::int32_t done = 0; done < n; done += 8) {
        const U32x8 t = ((U >> 8) & 0xFFu) | (V & 0xFF00u);
        const U32x8 entry = reinterpret_cast<U32x8>(
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), reinterpret_cast<__m256i>(t), 4));
        // The three levels in bytes 0-2, each halved with ties to even: l / 2
        // rounded down, plus one where both l and l / 2 are odd. At most 128,
        // and an entry's bytes at most 127, so no byte carries into the next.
        const U32x8 level = ((R >> 8) & 0xFFu) | (G & 0xFF00u) | ((B << 8) & 0xFF0000u);
        const U32x8 half = (level >> 1) & 0x7F7F7Fu;
        const U32x8 sum = entry + half + (level & half & 0x010101u);
        // For red and blue, clamp(sum - 62, 0, 63) is twice the table's
        // clamp(sum / 2 - 31, 0, 31) plus a low bit, which the mask drops.
        // Then red * 32 + green in one 16-bit half (red still doubled: 64 R
        // + G), 2 B in the other, and (64 R + G) * 64 + 2 B halved is the
        // pixel.
        __m256i c = _mm256_min_epu8(_mm256_subs_epu8(reinterpret_cast<__m256i>(sum), below), top);
        c = _mm256_and_si256(c, keep);
        c = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(c, weights), redGreenBlue), 1);
        StoreGroup(p + done, reinterpret_cast<U32x8>(c), n - done, room - done);
        U += du8;
        V += dv8;
        R += dr8;
        G += dg8;
        B += db8;
    }
}

// ColourLightSpan for a face whose fifteen vertex attributes all lie in
// 0 .. 255: then every pixel's u, v and levels lie in 0 .. 0xFF00 (8.8),
// between the face's vertex values, and two of them share a 32-bit lane,
// v * 65536 + u and r * 65536 + b, stepped by one wrapping add: the lower
// half never leaves 0 .. 0xFFFF at a pixel of the span, so it never carries
// into the upper one. A byte shuffle then takes each lane's texel (the
// whole parts of u and v) and its red and blue levels at once. Lanes past
// the span's end may wrap across the halves; their texel is still one of
// the texture's and their pixels are not stored. Short: a span of 1 .. 8
// pixels, one group whose store writes nothing past the span's end, so it
// needs no room in the row.
// Lanes u, v, r, g, b (then zeros) as v * 65536 + u, r * 65536 + b, g.
VYR_TARGET_AVX2 VYR_SIMD_INLINE __m256i PairedAttrs(const U32x8& x) {
    const __m256i q = reinterpret_cast<__m256i>(x);
    const __m256i low = _mm256_permutevar8x32_epi32(q, _mm256_setr_epi32(0, 4, 3, 5, 5, 5, 5, 5));
    const __m256i high = _mm256_permutevar8x32_epi32(q, _mm256_setr_epi32(1, 2, 5, 5, 5, 5, 5, 5));
    return _mm256_add_epi32(low, _mm256_slli_epi32(high, 16));
}

VYR_TARGET_AVX2 VYR_SIMD_INLINE U32x8 LaneOf(const __m256i& x, int k) {
    return reinterpret_cast<U32x8>(_mm256_permutevar8x32_epi32(x, _mm256_set1_epi32(k)));
}

// The value and step come as the walker's lanes (u, v, r, g, b, then zeros)
// and are paired in lanes: v * 65536 + u, r * 65536 + b and g.
template <bool Short>
VYR_TARGET_AVX2 inline void ColourLightPackedSpan(Pixel565* p, std::int32_t n, std::int32_t room,
                                                  const std::uint32_t* texels, const U32x8& value,
                                                  const U32x8& step) {
    const __m256i at = PairedAttrs(value), by = PairedAttrs(step);
    const U32x8 dUV = LaneOf(by, 0), dRB = LaneOf(by, 1), dG = LaneOf(by, 2);
    const U32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    U32x8 UV = LaneOf(at, 0) + lane * dUV;
    U32x8 RB = LaneOf(at, 1) + lane * dRB;
    U32x8 G = LaneOf(at, 2) + lane * dG;
    const U32x8 dUV8 = dUV << 3, dRB8 = dRB << 3, dG8 = dG << 3;
    const __m256i texelBytes = _mm256_set_epi8(-1, -1, 15, 13, -1, -1, 11, 9, -1, -1, 7, 5, -1, -1, 3, 1,
                                               -1, -1, 15, 13, -1, -1, 11, 9, -1, -1, 7, 5, -1, -1, 3, 1);
    const __m256i redBlueBytes = _mm256_set_epi8(-1, 13, -1, 15, -1, 9, -1, 11, -1, 5, -1, 7, -1, 1, -1, 3,
                                                 -1, 13, -1, 15, -1, 9, -1, 11, -1, 5, -1, 7, -1, 1, -1, 3);
    const __m256i below = _mm256_set1_epi32(0x003E3F3E);
    const __m256i top = _mm256_set1_epi32(0x003F3F3F);
    const __m256i keep = _mm256_set1_epi32(0x003E3F3E);
    const __m256i weights = _mm256_set1_epi32(0x00010120);
    const __m256i redGreenBlue = _mm256_set1_epi32(0x00010040);
    for (std::int32_t done = 0; done < n; done += 8) {
        const __m256i t = _mm256_shuffle_epi8(reinterpret_cast<__m256i>(UV), texelBytes);
        const U32x8 entry =
            reinterpret_cast<U32x8>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), t, 4));
        const U32x8 level =
            reinterpret_cast<U32x8>(_mm256_shuffle_epi8(reinterpret_cast<__m256i>(RB), redBlueBytes)) |
            (G & 0xFF00u);
        const U32x8 half = (level >> 1) & 0x7F7F7Fu;
        const U32x8 sum = entry + half + (level & half & 0x010101u);
        __m256i c = _mm256_min_epu8(_mm256_subs_epu8(reinterpret_cast<__m256i>(sum), below), top);
        c = _mm256_and_si256(c, keep);
        c = _mm256_srli_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(c, weights), redGreenBlue), 1);
        if (Short) {
            // One group of 1..8 pixels stored without a branch on its
            // length: whole pixel pairs by a masked store, then the last
            // pixel (again, when n is even).
            const __m128i q = _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(c, c), 0x08));
            const __m128i pairs = _mm_cmpgt_epi32(_mm_set1_epi32(n >> 1), _mm_setr_epi32(0, 1, 2, 3));
            _mm_maskstore_epi32(reinterpret_cast<int*>(p), pairs, q);
            alignas(16) std::uint16_t last[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), q);
            p[n - 1] = last[n - 1];
            return;
        }
        StoreGroup(p + done, reinterpret_cast<U32x8>(c), n - done, room - done);
        UV += dUV8;
        RB += dRB8;
        G += dG8;
    }
}

} // namespace avx2
#endif

// Wide: spans computed from the light texels, eight pixels at a time
// (AVX2). A face whose attributes all lie in 0 .. 255 (every face the show
// draws) and whose rows span fewer than 2^31 (so the core's edges never
// wrap) takes the packed walk for every span: most of its spans are a few
// pixels long, and a group of them costs less than the one-pixel loop's
// exit, mispredicted on nearly every such span. Other faces draw spans of 8
// pixels or more from the texels, shorter ones from the channel tables.
//
// Covering: only the pixels of each span the cover map leaves unmarked are
// drawn, and every span is marked. A run of open pixels starts k pixels into
// its span with the values k steps on, wrapping as the one-pixel steps do:
// the same bits as the whole span's walk gives that pixel, paired lanes
// included (k steps of a paired lane are the pair's k steps, modulo 2^32).
template <bool Wide, bool Covering = false>
inline void ColourLightBody(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                            std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                            std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                            std::int32_t u2, std::int32_t v2, std::int32_t r0, std::int32_t r1,
                            std::int32_t r2, std::int32_t g0, std::int32_t g1, std::int32_t g2,
                            std::int32_t b0, std::int32_t b1, std::int32_t b2, CoverMap* cover = nullptr) {
    const std::uint8_t* idx = tex.Indices;
    const std::uint8_t* red = tex.ChannelTables;
    const std::uint8_t* green = red + 65536;
    const std::uint8_t* blue = red + 2 * 65536;
    const std::uint32_t* texels = tex.LightTexels;
    const std::int32_t width = FrameWidth;
    const std::int64_t rowsTop = std::min({y0, y1, y2}), rowsBottom = std::max({y0, y1, y2});
    const bool packed =
        Wide && rowsBottom - rowsTop < 0x80000000LL &&
        (static_cast<std::uint32_t>(u0) | static_cast<std::uint32_t>(v0) | static_cast<std::uint32_t>(u1) |
                 static_cast<std::uint32_t>(v1) | static_cast<std::uint32_t>(u2) | static_cast<std::uint32_t>(v2) |
                 static_cast<std::uint32_t>(r0) | static_cast<std::uint32_t>(r1) | static_cast<std::uint32_t>(r2) |
                 static_cast<std::uint32_t>(g0) | static_cast<std::uint32_t>(g1) | static_cast<std::uint32_t>(g2) |
                 static_cast<std::uint32_t>(b0) | static_cast<std::uint32_t>(b1) | static_cast<std::uint32_t>(b2)) <
                    256u;
    auto spanFn = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const std::int32_t* value,
                      const std::int32_t* step) {
        Pixel565* p = target + y * width + xLeft;
#if VYR_SIMD_HAS_AVX2
        if constexpr (Wide) {
            if (xRight - xLeft >= 8) {
                auto w = [](std::int32_t x) { return static_cast<std::uint32_t>(x); };
                avx2::ColourLightSpan(p, xRight - xLeft, width - xLeft, texels, w(value[0]), w(value[1]),
                                      w(value[2]), w(value[3]), w(value[4]), w(step[0]), w(step[1]),
                                      w(step[2]), w(step[3]), w(step[4]));
                return;
            }
        }
#else
        (void)texels;
        (void)packed;
#endif
        std::int32_t u = value[0], v = value[1];
        std::int32_t r = value[2], g = value[3], b = value[4];
        const std::int32_t du = step[0], dv = step[1];
        const std::int32_t dr = step[2], dg = step[3], db = step[4];
        for (std::int32_t n = xRight - xLeft; n > 0; --n) {
            const std::uint32_t i = idx[Texel(u, v)];
            const std::uint32_t cr = red[((static_cast<std::uint32_t>(r) >> 8) & 0xFFu) * 256 + i];
            const std::uint32_t cg = green[((static_cast<std::uint32_t>(g) >> 8) & 0xFFu) * 256 + i];
            const std::uint32_t cb = blue[((static_cast<std::uint32_t>(b) >> 8) & 0xFFu) * 256 + i];
            *p++ = static_cast<Pixel565>((cr << 8) | (cg << 5) | cb);
            u += du;
            v += dv;
            r += dr;
            g += dg;
            b += db;
        }
    };
    const UVRGB::Vertex a{x0, y0, {u0, v0, r0, g0, b0}}, b{x1, y1, {u1, v1, r1, g1, b1}},
        c{x2, y2, {u2, v2, r2, g2, b2}};
    if constexpr (Covering) {
        MapCover map{*cover};
        auto drawOpen = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const std::int32_t* value,
                            const std::int32_t* step) { map.Draw<UVRGB::N>(y, xLeft, xRight, value, step, spanFn); };
#if VYR_SIMD_HAS_AVX2
        if constexpr (Wide) {
            if (packed) {
                using simd::U32x8;
                auto packedSpan = [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const U32x8& value,
                                      const U32x8& step) {
                    Pixel565* p = target + y * width + xLeft;
                    if (xRight - xLeft <= 8)
                        avx2::ColourLightPackedSpan<true>(p, xRight - xLeft, width - xLeft, texels, value, step);
                    else
                        avx2::ColourLightPackedSpan<false>(p, xRight - xLeft, width - xLeft, texels, value, step);
                };
                avx2::LayersTriangle(
                    a, b, c,
                    [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight, const U32x8& value,
                        const U32x8& step) { map.DrawLanes(y, xLeft, xRight, value, step, packedSpan); },
                    map);
                return;
            }
            avx2::LayersTriangle(a, b, c, drawOpen, map);
            return;
        }
#endif
        UVRGB::Triangle(a, b, c, [&](const UVRGB::Span& sp) {
            if (!map.Take(sp.y, sp.xLeft, sp.xRight)) drawOpen(sp.y, sp.xLeft, sp.xRight, sp.value.data(), sp.step.data());
        });
        return;
    }
#if VYR_SIMD_HAS_AVX2
    // The same spans as the core's, the five attributes stepped in vector
    // lanes and each span's five divisions done at once.
    if constexpr (Wide) {
        if (packed) {
            avx2::LayersTriangle(a, b, c, [&](std::int32_t y, std::int32_t xLeft, std::int32_t xRight,
                                              const simd::U32x8& value, const simd::U32x8& step) {
                Pixel565* p = target + y * width + xLeft;
                if (xRight - xLeft <= 8)
                    avx2::ColourLightPackedSpan<true>(p, xRight - xLeft, width - xLeft, texels, value, step);
                else
                    avx2::ColourLightPackedSpan<false>(p, xRight - xLeft, width - xLeft, texels, value, step);
            });
            return;
        }
        avx2::LayersTriangle(a, b, c, spanFn);
        return;
    }
#endif
    (void)cover;
    UVRGB::Triangle(a, b, c, [&](const UVRGB::Span& sp) {
        spanFn(sp.y, sp.xLeft, sp.xRight, sp.value.data(), sp.step.data());
    });
}

#if VYR_SIMD_HAS_AVX2
// Flattened: the core, the span loop and the eight-pixel walk in one body.
VYR_TARGET_AVX2 __attribute__((flatten)) void ColourLightAvx2(
    Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
    std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
    std::int32_t u2, std::int32_t v2, std::int32_t r0, std::int32_t r1, std::int32_t r2, std::int32_t g0,
    std::int32_t g1, std::int32_t g2, std::int32_t b0, std::int32_t b1, std::int32_t b2) {
    ColourLightBody<true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, r0, r1, r2, g0, g1, g2,
                          b0, b1, b2);
}

VYR_TARGET_AVX2 __attribute__((flatten)) void ColourLightCoveringAvx2(
    Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
    std::int32_t x2, std::int32_t y2, std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
    std::int32_t u2, std::int32_t v2, std::int32_t r0, std::int32_t r1, std::int32_t r2, std::int32_t g0,
    std::int32_t g1, std::int32_t g2, std::int32_t b0, std::int32_t b1, std::int32_t b2, CoverMap& cover) {
    ColourLightBody<true, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, r0, r1, r2, g0, g1,
                                g2, b0, b1, b2, &cover);
}
#endif

} // namespace

void FillColourLight(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                     std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                     std::int32_t u2, std::int32_t v2, std::int32_t r0, std::int32_t r1,
                     std::int32_t r2, std::int32_t g0, std::int32_t g1, std::int32_t g2,
                     std::int32_t b0, std::int32_t b1, std::int32_t b2) {
#if VYR_SIMD_HAS_AVX2
    if (tex.LightTexels != nullptr && simd::ActivePath() == simd::Path::Avx2) {
        ColourLightAvx2(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, r0, r1, r2, g0, g1, g2,
                        b0, b1, b2);
        return;
    }
#endif
    ColourLightBody<false>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, r0, r1, r2, g0, g1, g2,
                           b0, b1, b2);
}

void FillColourLightCovering(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                             std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                             std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
                             std::int32_t u2, std::int32_t v2, std::int32_t r0, std::int32_t r1,
                             std::int32_t r2, std::int32_t g0, std::int32_t g1, std::int32_t g2,
                             std::int32_t b0, std::int32_t b1, std::int32_t b2, CoverMap& cover) {
#if VYR_SIMD_HAS_AVX2
    if (tex.LightTexels != nullptr && simd::ActivePath() == simd::Path::Avx2) {
        ColourLightCoveringAvx2(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, r0, r1, r2, g0, g1,
                                g2, b0, b1, b2, cover);
        return;
    }
#endif
    ColourLightBody<false, true>(target, tex, x0, y0, x1, y1, x2, y2, u0, v0, u1, v1, u2, v2, r0, r1, r2, g0, g1,
                                 g2, b0, b1, b2, &cover);
}

void MarkTexelsUnread(CoverMap& map, const MeshObject& obj) {
    // The first and last column read in each texture row.
    std::int32_t lo[256], hi[256];
    std::fill(std::begin(lo), std::end(lo), 256);
    std::fill(std::begin(hi), std::end(hi), -1);
    auto read = [&](std::uint32_t row, std::int32_t a, std::int32_t b) {
        lo[row] = std::min(lo[row], a);
        hi[row] = std::max(hi[row], b);
    };
    const bool drawn = !(obj.BoxCull && !obj.Visible);
    const ScreenVertex* sv = obj.ScreenVertices;
    const TexCoord* mc = obj.MapCoords;
    for (std::int32_t f = 0; drawn && f < obj.FaceCount; ++f) {
        const Face& face = obj.Faces[f];
        const std::int32_t a = face.A, b = face.B, c = face.C;
        if (sv[a].z <= 0 || sv[b].z <= 0 || sv[c].z <= 0) continue;
        UV::Triangle({sv[a].x, sv[a].y, {mc[a].U, mc[a].V}}, {sv[b].x, sv[b].y, {mc[b].U, mc[b].V}},
                     {sv[c].x, sv[c].y, {mc[c].U, mc[c].V}}, [&](const UV::Span& sp) {
                         const std::int32_t n = sp.xRight - sp.xLeft;
                         std::uint32_t u = static_cast<std::uint32_t>(sp.value[0]);
                         std::uint32_t v = static_cast<std::uint32_t>(sp.value[1]);
                         const std::uint32_t du = static_cast<std::uint32_t>(sp.step[0]);
                         const std::uint32_t dv = static_cast<std::uint32_t>(sp.step[1]);
                         // On the texture, u and v run from one end of the
                         // span to the other without wrapping: the pixels in
                         // each texture row are one run, whose columns run
                         // from its first pixel's to its last's.
                         if (SpanInside(sp.value[0], sp.value[1], sp.step[0], sp.step[1], n)) {
                             const std::int64_t u0 = sp.value[0], v0 = sp.value[1], su = sp.step[0],
                                                sv = sp.step[1];
                             for (std::int64_t k = 0; k < n;) {
                                 const std::int64_t vk = v0 + sv * k, row = vk >> 8;
                                 // The run's last pixel: v stays in the row.
                                 std::int64_t last = n - 1;
                                 if (sv > 0) last = std::min(last, (row * 256 + 255 - v0) / sv);
                                 if (sv < 0) last = std::min(last, (v0 - row * 256) / -sv);
                                 const std::int32_t ca = static_cast<std::int32_t>((u0 + su * k) >> 8);
                                 const std::int32_t cb = static_cast<std::int32_t>((u0 + su * last) >> 8);
                                 read(static_cast<std::uint32_t>(row), std::min(ca, cb), std::max(ca, cb));
                                 k = last + 1;
                             }
                             return;
                         }
                         for (std::int32_t k = 0; k < n; ++k, u += du, v += dv) {
                             const std::int32_t col = static_cast<std::int32_t>((u >> 8) & 0xFFu);
                             read((v >> 8) & 0xFFu, col, col);
                         }
                     });
    }
    for (std::int32_t r = 0; r < 256; ++r) {
        std::uint64_t* row = map.Drawn[r];
        std::fill(row, row + 4, ~std::uint64_t{0});
        if (lo[r] > hi[r]) continue;
        const SpanWords s = WordsOf(lo[r], hi[r] + 1);
        for (std::int32_t w = s.first; w <= s.last; ++w)
            row[w] &= ~s.Mask(w);
    }
}

void FillBump(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
              std::int32_t u0, std::int32_t v0, std::int32_t u1, std::int32_t v1,
              std::int32_t u2, std::int32_t v2, std::int32_t s0, std::int32_t s1,
              std::int32_t s2, std::int32_t bumpU, std::int32_t bumpV) {
    const std::uint8_t* idx = tex.Indices;
    const Pixel565* shade = tex.ShadeTable;
    const std::uint8_t* height = HeightMapOf(tex);
    const std::int32_t width = FrameWidth;
    BumpCore::Triangle(
        {x0, y0, {u0, v0, s0}}, {x1, y1, {u1, v1, s1}}, {x2, y2, {u2, v2, s2}},
        [&](const BumpCore::Span& sp) {
            Pixel565* p = target + sp.y * width + sp.xLeft;
            std::int32_t u = sp.value[0], v = sp.value[1], s = sp.value[2];
            const std::int32_t du = sp.step[0], dv = sp.step[1], ds = sp.step[2];
            for (std::int32_t n = sp.xRight - sp.xLeft; n > 0; --n) {
                const std::uint32_t t = TexelFine(u, v);
                const std::uint32_t t2 = TexelFine(static_cast<std::int32_t>(
                                                       static_cast<std::uint32_t>(u) + bumpU),
                                                   static_cast<std::int32_t>(
                                                       static_cast<std::uint32_t>(v) + bumpV));
                std::int32_t l = s + (static_cast<std::int32_t>(height[t2]) -
                                      static_cast<std::int32_t>(height[t])) * 128;
                if (l < 0) l = 0;
                if (l >= 65535) l = 65535;
                *p++ = shade[(l >> 8) * 256 + idx[t]];
                u += du;
                v += dv;
                s += ds;
            }
        });
}

} // namespace vyr
