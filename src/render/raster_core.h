// The scan-conversion core every triangle filler is built on.
//
// A filler is the core plus two choices: which attributes travel with the
// vertices (and how each is stored and stepped), and what happens to the
// pixels of one horizontal span. The core sorts the three vertices by row,
// walks the edges down the rows, cuts every row into one span,
// clips it against FrameWidth x FrameHeight, and hands the span (its row, its
// clipped column range, and every attribute's value at the first pixel with
// its per-pixel step) to the filler's span functor, which is inlined.
//
// Attribute kinds (one template argument per attribute, in vertex order):
//   AttrKind::Fixed - light levels, texture coordinates: the edges carry
//                     value x 4096 (20.12), spans work in 8.8 (edge div 16).
//   AttrKind::Fine  - held in 20.12 on the edges AND in spans (the bump
//                     filler's u, v, whose bump offset is a 20.12 quantity).
//   AttrKind::Plain - inverse depth w: a plain integer on edges and spans.
//
// Every division truncates toward zero; the multiplications and additions
// that trace edges wrap like 32-bit machine arithmetic, so absurd vertex
// coordinates give absurd pictures but never undefined behaviour.
//
// How to write a filler (this is FillGouraud, one level per vertex):
//
//   void FillGouraud(Pixel565* target, const Texture& tex,
//                    int32_t x0, int32_t y0, int32_t x1, int32_t y1,
//                    int32_t x2, int32_t y2, int32_t s0, int32_t s1, int32_t s2) {
//       using Core = Raster<AttrKind::Fixed>;          // one 20.12 -> 8.8 attribute
//       const Pixel565* ramp = tex.Ramp;
//       const int32_t width = FrameWidth;
//       Core::Triangle({x0, y0, {s0}}, {x1, y1, {s1}}, {x2, y2, {s2}},
//           [&](const Core::Span& sp) {
//               Pixel565* p = target + sp.y * width + sp.xLeft;
//               int32_t s = sp.value[0];
//               const int32_t ds = sp.step[0];
//               for (int32_t n = sp.xRight - sp.xLeft; n > 0; --n) {
//                   *p++ = ramp[s >> 8];
//                   s += ds;
//               }
//           });
//   }
//
// A texture filler adds two Fixed attributes (u, v) and reads texel
// TexelIndex(u, v); a depth filler puts an AttrKind::Plain attribute first.
// The span functor is called only for non-empty spans (xLeft < xRight), with
// 0 <= xLeft < xRight <= FrameWidth and 0 <= y < FrameHeight - 1, and only
// for the rows this thread owns (core/workers.h).
#pragma once

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>
#include <cstdint>

#include "core/simd.h"
#include "core/types.h"
#include "core/workers.h"
#include "host/frame.h"

namespace vyr {

enum class AttrKind : std::uint8_t { Fixed, Fine, Plain };

// The tallest view the core fills: rows from here down are left alone.
constexpr std::int32_t kEdgeRows = 1024;

// Texel of a 256 x 256 image at 8.8 coordinates u, v (floor of each).
inline std::int32_t TexelIndex(std::int32_t u, std::int32_t v) {
    return (u >> 8) + (v >> 8) * 256;
}

namespace raster_detail {
inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
inline std::int32_t WrapMul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
// Truncating division that cannot trap (INT_MIN / -1 wraps like the rest).
inline std::int32_t Div(std::int32_t a, std::int32_t b) {
    if (b == -1) return WrapSub(0, a);
    return a / b;
}
// Triangle's default row test: every row is cut.
struct CutEveryRow {
    template <typename Edge>
    bool operator()(const Edge&, const Edge&) const {
        return false;
    }
};

// LaneTriangle's default cover: nothing is drawn over yet, every span is
// drawn whole.
//
// A cover tells the walk which pixels are already settled, so that their
// spans cost no divisions. Hidden(y, xLeft, xRight) says, only reading,
// whether every pixel of the clipped span is settled; Take(y, xLeft,
// xRight) is asked once for each visible span before its divisions and
// leaves the row out when true (it may note which pixels the span functor
// is to draw). With WalksDown, the rows above the first one that is not
// Hidden are passed over by their x alone: the attributes are set up from
// that row on, and not at all when every row is hidden.
struct NothingCovered {
    static constexpr bool WalksDown = false;
    bool Hidden(std::int32_t, std::int32_t, std::int32_t) const { return false; }
    bool Take(std::int32_t, std::int32_t, std::int32_t) { return false; }
};

// 1 / n for span lengths n of 1 .. 1023, rounded up: above 1 / n by less than
// 2^-50 of it. For |d| < 2^31 the product d * r, rounded, is then at least
// d / n (in size) and above it by less than 2^-18, while a quotient that is
// not whole lies at least 1 / n > 2^-10 below the next whole number: its
// truncation is d div n exactly, for either sign.
struct SpanReciprocals {
    double r[1024];
};
constexpr SpanReciprocals MakeSpanReciprocals() {
    SpanReciprocals t{};
    for (int n = 1; n < 1024; ++n) t.r[n] = (1.0 / n) * (1.0 + 0x1p-51);
    return t;
}
inline constexpr SpanReciprocals kSpanReciprocals = MakeSpanReciprocals();
} // namespace raster_detail

template <AttrKind... Kinds>
struct Raster {
    static constexpr int N = static_cast<int>(sizeof...(Kinds));
    static constexpr AttrKind Kind[N > 0 ? N : 1] = {Kinds...};

    struct Vertex {
        std::int32_t x = 0, y = 0;
        std::array<std::int32_t, N> a{};
    };

    // One clipped span: pixels xLeft .. xRight - 1 of row y. value holds every
    // attribute at pixel xLeft (8.8, 20.12 or plain by kind), step its change
    // per pixel.
    struct Span {
        std::int32_t y;
        std::int32_t xLeft, xRight;
        std::array<std::int32_t, N> value;
        std::array<std::int32_t, N> step;
    };

    static std::int32_t ViewRows() {
        return FrameHeight < kEdgeRows ? FrameHeight : kEdgeRows;
    }

    // One edge from P to Q walked down the rows: X and the attributes at the
    // current row (x and Fixed, Fine attributes x 4096) and their change
    // over `stride` rows (this thread's next row).
    struct Edge {
        std::int32_t X, dX;
        std::array<std::int32_t, N> A, dA;
    };

    // The edge at row r (Q.y > P.y): P's values plus r - P.y steps, every
    // product and sum wrapping like the machine word, which equals stepping
    // row by row from P.
    static Edge EdgeAt(const Vertex& P, const Vertex& Q, std::int32_t r, std::int32_t stride) {
        using namespace raster_detail;
        const std::int32_t dy = WrapSub(Q.y, P.y);
        const std::int32_t rows = WrapSub(r, P.y);
        Edge e;
        EdgeXAt(P, Q, r, stride, e.X, e.dX);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            const std::int32_t d = WrapSub(Q.a[k], P.a[k]);
            const std::int32_t dA = Div(Kind[k] == AttrKind::Plain ? d : WrapMul(d, 4096), dy);
            const std::int32_t a = Kind[k] == AttrKind::Plain ? P.a[k] : WrapMul(P.a[k], 4096);
            e.A[k] = WrapAdd(a, WrapMul(dA, rows));
            e.dA[k] = WrapMul(dA, stride);
        }
        return e;
    }

    // EdgeAt's X and dX alone.
    static void EdgeXAt(const Vertex& P, const Vertex& Q, std::int32_t r, std::int32_t stride, std::int32_t& X,
                        std::int32_t& dX) {
        using namespace raster_detail;
        const std::int32_t d = Div(WrapMul(WrapSub(Q.x, P.x), 4096), WrapSub(Q.y, P.y));
        X = WrapAdd(WrapMul(P.x, 4096), WrapMul(d, WrapSub(r, P.y)));
        dX = WrapMul(d, stride);
    }

    // The edge one owned row further down.
    static void Step(Edge& e) {
        using namespace raster_detail;
        e.X = WrapAdd(e.X, e.dX);
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) e.A[k] = WrapAdd(e.A[k], e.dA[k]);
    }

    // Whether the face's rows (p0 .. p2, sorted) span fewer than 2^31 and
    // every Fixed attribute lies in 0 .. 2^19 - 1. Then no edge's row count,
    // product or sum wraps and every value an edge traces lies between its
    // two end values (x 4096): attributes are never negative, so their
    // truncating division by 16 is a plain shift with the same result, and
    // every pixel of a span takes values between its two edges' values / 16
    // (the step, truncated toward zero, stays within their difference over
    // the span's length), also where the span is clipped.
    static bool AttrsInRange(const Vertex& p0, const Vertex& p1, const Vertex& p2) {
        constexpr std::uint32_t kLimit = 1u << 19;
        bool ok = static_cast<std::uint32_t>(p2.y) - static_cast<std::uint32_t>(p0.y) < 0x80000000u;
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            if (Kind[k] != AttrKind::Fixed) continue;
            ok = ok && (static_cast<std::uint32_t>(p0.a[k]) | static_cast<std::uint32_t>(p1.a[k]) |
                        static_cast<std::uint32_t>(p2.a[k])) < kLimit;
        }
        return ok;
    }

    // Whether, on top of that, every vertex lies inside the view's columns
    // (0 .. width inclusive): every traced x lies between its edge's end
    // columns, so no span needs clipping and x / 4096 is a shift too.
    static bool ColumnsInside(const Vertex& p0, const Vertex& p1, const Vertex& p2, std::int32_t width) {
        constexpr std::uint32_t kLimit = 1u << 19;
        const std::uint32_t w = static_cast<std::uint32_t>(width);
        return w < kLimit && static_cast<std::uint32_t>(p0.x) <= w && static_cast<std::uint32_t>(p1.x) <= w &&
               static_cast<std::uint32_t>(p2.x) <= w;
    }

    // Fill the triangle: the span functor sees every visible, non-empty span
    // of this thread's rows from the top row down. Side A is the two edges
    // through the middle vertex (the upper one above its row), side B the
    // long edge; both are walked along with the rows.
    //
    // skip(a, b), when given, is asked for each row of a face whose
    // attributes are AttrsInRange before its span is cut: true leaves the row
    // out. It sees the row's two edges, whose A[k] / 16 bound every value the
    // row's pixels would take; a filler that draws nothing for such values
    // saves the row's divisions.
    template <typename SpanFn, typename SkipFn = raster_detail::CutEveryRow>
    static void Triangle(Vertex p0, Vertex p1, Vertex p2, SpanFn&& span, SkipFn&& skip = SkipFn{}) {
        if (p0.y > p1.y) std::swap(p0, p1);
        if (p1.y > p2.y) std::swap(p1, p2);
        if (p0.y > p1.y) std::swap(p0, p1);
        const std::int32_t rows = ViewRows();
        if (p2.y < 0 || p0.y >= rows) return;

        const std::int32_t top = p0.y < 0 ? 0 : p0.y;
        const std::int32_t bottom = p2.y >= rows ? rows - 1 : p2.y;
        std::int32_t r = FirstOwnedRow(top);
        if (r >= bottom) return;
        const std::int32_t width = FrameWidth;
        const bool attrs = AttrsInRange(p0, p1, p2);
        const bool inside = attrs && ColumnsInside(p0, p1, p2, width);
        const std::int32_t stride = RowStride;
        Edge b = EdgeAt(p0, p2, r, stride);
        // Rows above the middle vertex take side A from the upper edge.
        const bool upper = r < p1.y;
        Edge a = upper ? EdgeAt(p0, p1, r, stride) : EdgeAt(p1, p2, r, stride);
        std::int32_t segmentEnd = upper && p1.y < bottom ? p1.y : bottom;
        Span sp;
        for (;;) {
            for (; r < segmentEnd; r += stride, Step(a), Step(b)) {
                if (attrs && skip(static_cast<const Edge&>(a), static_cast<const Edge&>(b))) continue;
                // One call of the span functor for both kinds of face keeps
                // it inlined here; the test of `inside` goes the same way for
                // every row of the face.
                if (!(inside ? Cut<true>(a, b, width, sp) : Cut<false>(a, b, width, sp))) continue;
                sp.y = r;
                span(static_cast<const Span&>(sp));
            }
            if (r >= bottom) return;
            // Past the middle vertex: side A continues on the lower edge.
            a = EdgeAt(p1, p2, r, stride);
            segmentEnd = bottom;
        }
    }

#if VYR_SIMD_HAS_AVX2
    // An edge of LaneTriangle: x (20.12) as a scalar, the attributes (20.12)
    // in the first N lanes of one vector, each with its change over `stride`
    // rows.
    struct LaneEdge {
        std::int32_t X, dX;
        simd::U32x8 A, dA;
    };

    // Triangle for AVX2 callers, for the faces whose attributes are
    // AttrsInRange (nearly all faces); returns false, drawing nothing, for
    // any other face, which the caller hands to Triangle. A row's edges step
    // by one vector add each; its span's values are the left edge's lanes
    // / 16 (a shift: never negative here) and its steps the lanes'
    // differences divided by the span's length through the rounded-up
    // reciprocal above, in double lanes (spans under 1024 pixels; longer
    // ones divide lane by lane). The rows, the edges at each row and every
    // span, clipped as Cut clips it, are Triangle's.
    //
    // span(y, xLeft, xRight, value, step) gets the span's attributes as
    // arrays of N, or, where it takes them so, as the first N lanes of two
    // vectors (the others zero); skip(a, b), asked before each row is cut,
    // gets the two edges' attribute lanes (20.12, never negative here) and
    // leaves the row out when true, as Triangle's row test does. cover (see
    // NothingCovered) is asked about each span's clipped columns before its
    // divisions.
    template <typename SpanFn, typename SkipFn, typename Cover = raster_detail::NothingCovered>
    VYR_TARGET_AVX2 static bool LaneTriangle(Vertex p0, Vertex p1, Vertex p2, SpanFn&& span, SkipFn&& skip,
                                             Cover&& cover = Cover{}) {
        static_assert(N >= 1 && N <= 8);
        static_assert(((Kinds == AttrKind::Fixed) && ...), "the lanes hold 20.12 attributes shifted to 8.8");
        if (p0.y > p1.y) std::swap(p0, p1);
        if (p1.y > p2.y) std::swap(p1, p2);
        if (p0.y > p1.y) std::swap(p0, p1);
        if (!AttrsInRange(p0, p1, p2)) return false;
        const std::int32_t rows = ViewRows();
        if (p2.y < 0 || p0.y >= rows) return true;
        const std::int32_t width = FrameWidth;
        // Inside the columns of a view under 1024 wide, no span is clipped
        // or 1024 long, and x / 4096 is a shift too.
        if (width < 1024 && ColumnsInside(p0, p1, p2, width))
            LaneRows<true>(p0, p1, p2, width, rows, span, skip, cover);
        else
            LaneRows<false>(p0, p1, p2, width, rows, span, skip, cover);
        return true;
    }
#endif

private:
#if VYR_SIMD_HAS_AVX2
    VYR_TARGET_AVX2 static LaneEdge Lanes(const Edge& e) {
        LaneEdge l{e.X, e.dX, simd::U32x8{}, simd::U32x8{}};
        for (int k = 0; k < N; ++k) {
            l.A[k] = static_cast<std::uint32_t>(e.A[k]);
            l.dA[k] = static_cast<std::uint32_t>(e.dA[k]);
        }
        return l;
    }

    // The span of row r between edge points xa and xb (20.12), clipped to the
    // view: [xLeft, xRight), empty when xLeft >= xRight. Cut's columns:
    // its ends meet, or both lie on one side, exactly where this is empty.
    template <bool Inside>
    static void Columns(std::int32_t xa, std::int32_t xb, std::int32_t width, std::int32_t& xLeft,
                        std::int32_t& xRight) {
        const std::int32_t xA = DivPow2<Inside, 12>(xa), xB = DivPow2<Inside, 12>(xb);
        xLeft = xA < xB ? xA : xB;
        xRight = xA < xB ? xB : xA;
        if constexpr (!Inside) {
            xLeft = xLeft < 0 ? 0 : xLeft;
            xRight = xRight > width ? width : xRight;
        }
    }

    // The first of this thread's rows from r (an owned row) on whose clipped
    // span is neither empty nor Hidden, found by walking the edges' x alone
    // as LaneRows walks them; bottom when there is none.
    template <bool Inside, typename Cover>
    static std::int32_t FirstSeenRow(const Vertex& p0, const Vertex& p1, const Vertex& p2, std::int32_t r,
                                     std::int32_t bottom, std::int32_t width, const Cover& cover) {
        using namespace raster_detail;
        const std::int32_t stride = RowStride;
        std::int32_t aX, adX, bX, bdX;
        EdgeXAt(p0, p2, r, stride, bX, bdX);
        const bool upper = r < p1.y;
        if (upper)
            EdgeXAt(p0, p1, r, stride, aX, adX);
        else
            EdgeXAt(p1, p2, r, stride, aX, adX);
        std::int32_t segmentEnd = upper && p1.y < bottom ? p1.y : bottom;
        for (;;) {
            for (; r < segmentEnd; r += stride, aX = WrapAdd(aX, adX), bX = WrapAdd(bX, bdX)) {
                std::int32_t xLeft, xRight;
                Columns<Inside>(aX, bX, width, xLeft, xRight);
                if (xLeft < xRight && !cover.Hidden(r, xLeft, xRight)) return r;
            }
            if (r >= bottom) return bottom;
            EdgeXAt(p1, p2, r, stride, aX, adX);
            segmentEnd = bottom;
        }
    }

    // LaneTriangle's walk of the rows of a face (sorted, AttrsInRange, not
    // wholly above or below the view).
    template <bool Inside, typename SpanFn, typename SkipFn, typename Cover>
    VYR_TARGET_AVX2 static void LaneRows(const Vertex& p0, const Vertex& p1, const Vertex& p2, std::int32_t width,
                                         std::int32_t rows, SpanFn& span, SkipFn& skip, Cover& cover) {
        using namespace raster_detail;
        using simd::U32x8;
        const std::int32_t top = p0.y < 0 ? 0 : p0.y;
        const std::int32_t bottom = p2.y >= rows ? rows - 1 : p2.y;
        std::int32_t r = FirstOwnedRow(top);
        if (r >= bottom) return;
        if constexpr (std::remove_reference_t<Cover>::WalksDown) {
            // EdgeAt at a later row is the edge stepped down to it.
            r = FirstSeenRow<Inside>(p0, p1, p2, r, bottom, width, cover);
            if (r >= bottom) return;
        }
        const std::int32_t stride = RowStride;
        LaneEdge b = Lanes(EdgeAt(p0, p2, r, stride));
        const bool upper = r < p1.y;
        LaneEdge a = Lanes(upper ? EdgeAt(p0, p1, r, stride) : EdgeAt(p1, p2, r, stride));
        std::int32_t segmentEnd = upper && p1.y < bottom ? p1.y : bottom;
        alignas(32) std::int32_t value[8] = {}, step[8] = {};
        for (;;) {
            for (; r < segmentEnd;
                 r += stride, a.X = WrapAdd(a.X, a.dX), a.A += a.dA, b.X = WrapAdd(b.X, b.dX), b.A += b.dA) {
                if (skip(static_cast<const U32x8&>(a.A), static_cast<const U32x8&>(b.A))) continue;
                const std::int32_t xA = DivPow2<Inside, 12>(a.X), xB = DivPow2<Inside, 12>(b.X);
                if (xA == xB) continue;
                const bool aLeft = xA < xB;
                // The unclipped span: its length divides the steps, its left
                // end places the first value.
                const std::int32_t xFrom = aLeft ? xA : xB;
                std::int32_t xLeft, xRight;
                Columns<Inside>(a.X, b.X, width, xLeft, xRight);
                if (!Inside && xLeft >= xRight) continue;
                if (cover.Take(r, xLeft, xRight)) continue;
                const U32x8 from = (aLeft ? a.A : b.A) >> 4;
                const U32x8 to = (aLeft ? b.A : a.A) >> 4;
                // Both ends lie within +-2^19: len is at least 1 and the
                // attributes' differences are under 2^31 in size.
                const std::int32_t len = (aLeft ? xB : xA) - xFrom;
                if (Inside || len < 1024) {
                    const __m256i d = reinterpret_cast<__m256i>(to - from);
                    const __m256d rec = _mm256_set1_pd(kSpanReciprocals.r[len]);
                    const __m128i lo =
                        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(d)), rec));
                    if constexpr (N > 4) {
                        const __m128i hi = _mm256_cvttpd_epi32(
                            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)), rec));
                        _mm256_store_si256(reinterpret_cast<__m256i*>(step), _mm256_set_m128i(hi, lo));
                    } else {
                        _mm_store_si128(reinterpret_cast<__m128i*>(step), lo);
                    }
                } else {
                    for (int k = 0; k < N; ++k)
                        step[k] = WrapSub(static_cast<std::int32_t>(to[k]), static_cast<std::int32_t>(from[k])) / len;
                }
                if constexpr (Inside) {
                    _mm256_store_si256(reinterpret_cast<__m256i*>(value), reinterpret_cast<__m256i>(from));
                } else {
                    // Cut's clipping of the values: the first pixel kept is
                    // -xFrom steps on.
                    U32x8 at = from;
                    if (xFrom < 0) {
                        U32x8 st;
                        std::memcpy(&st, step, sizeof st);
                        at -= st * static_cast<std::uint32_t>(xFrom);
                    }
                    _mm256_store_si256(reinterpret_cast<__m256i*>(value), reinterpret_cast<__m256i>(at));
                }
                if constexpr (std::is_invocable_v<SpanFn&, std::int32_t, std::int32_t, std::int32_t, const U32x8&,
                                                  const U32x8&>) {
                    U32x8 at, by;
                    std::memcpy(&at, value, sizeof at);
                    std::memcpy(&by, step, sizeof by);
                    span(r, xLeft, xRight, static_cast<const U32x8&>(at), static_cast<const U32x8&>(by));
                } else {
                    span(r, xLeft, xRight, static_cast<const std::int32_t*>(value),
                         static_cast<const std::int32_t*>(step));
                }
            }
            if (r >= bottom) return;
            a = Lanes(EdgeAt(p1, p2, r, stride));
            segmentEnd = bottom;
        }
    }
#endif

    // Truncating division by a power of two; a shift where the caller has
    // proved the value non-negative.
    template <bool NonNegative, int Shift>
    static std::int32_t DivPow2(std::int32_t v) {
        if constexpr (NonNegative)
            return v >> Shift;
        else
            return v / (1 << Shift);
    }

    // The span between the edges' current points, clipped to the view, in
    // sp (all but its row); false when it has no pixel. Inside: the face is
    // AttrsInRange and ColumnsInside. (A third cut for faces crossing the
    // view's sides with attributes in range, shifts for the attributes only,
    // saved under 1% of the instructions where such faces are common and
    // cost more than that in the fillers it made GCC compile worse.)
    template <bool Inside>
    static bool Cut(const Edge& a, const Edge& b, std::int32_t width, Span& sp) {
        using namespace raster_detail;
        const std::int32_t xA = DivPow2<Inside, 12>(a.X);
        const std::int32_t xB = DivPow2<Inside, 12>(b.X);
        if (xA == xB) return false;
        const Edge& from = xA < xB ? a : b;
        const Edge& to = xA < xB ? b : a;
        std::int32_t xLeft = xA < xB ? xA : xB;
        std::int32_t xRight = xA < xB ? xB : xA;
        // Both ends lie within +-2^19, so len is at least 1 and never
        // overflows: the plain division cannot trap.
        const std::int32_t len = xRight - xLeft;
#pragma GCC unroll 8
        for (int k = 0; k < N; ++k) {
            std::int32_t s = from.A[k];
            std::int32_t e = to.A[k];
            if (Kind[k] == AttrKind::Fixed) {
                s = DivPow2<Inside, 4>(s);
                e = DivPow2<Inside, 4>(e);
            }
            sp.value[k] = s;
            sp.step[k] = WrapSub(e, s) / len;
        }
        if constexpr (!Inside) {
            if (xLeft < 0) {
                if (xRight < 0) return false;
#pragma GCC unroll 8
                for (int k = 0; k < N; ++k) sp.value[k] = WrapSub(sp.value[k], WrapMul(sp.step[k], xLeft));
                xLeft = 0;
            }
            if (xRight >= width) {
                if (xLeft >= width) return false;
                xRight = width;
            }
            if (xLeft == xRight) return false;
        }
        sp.xLeft = xLeft;
        sp.xRight = xRight;
        return true;
    }
};

} // namespace vyr
