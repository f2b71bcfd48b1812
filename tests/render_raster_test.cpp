// The scan-conversion core and the flat and Gouraud fillers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "fx_view.h"
#include "render/fill_basic.h"
#include "render/raster_core.h"

namespace vyr {
namespace {

using vyr::testing::ViewTest;

class RasterTest : public ViewTest {
protected:
    void SetUp() override {
        ViewTest::SetUp();
        for (int i = 0; i < 256; ++i) ramp_[i] = static_cast<Pixel565>(i == 0 ? 0xFFFF : i);
        tex_.Ramp = ramp_.data();
        Fill(0);
    }
    // Columns [first, last] filled in row y, or {-1, -1} when the row is empty;
    // fails the test if the filled pixels are not one contiguous run.
    std::pair<int, int> RowRun(int y) {
        int first = -1, last = -1;
        for (int x = 0; x < FrameWidth; ++x) {
            if (At(x, y) == 0) continue;
            if (first < 0) first = x;
            EXPECT_TRUE(last < 0 || last == x - 1) << "gap in row " << y;
            last = x;
        }
        return {first, last};
    }
    std::array<Pixel565, 256> ramp_{};
    Texture tex_;
};

TEST_F(RasterTest, DegenerateAndOffViewTrianglesDrawNothing) {
    struct Case {
        int x0, y0, x1, y1, x2, y2;
    } cases[] = {
        {10, 50, 100, 50, 300, 50},      // three vertices on one row
        {10, -50, 100, -20, 50, -1},     // wholly above
        {10, 480, 100, 500, 50, 600},    // wholly below
        {-300, 10, -100, 50, -1, 90},    // wholly left
        {640, 10, 900, 50, 700, 90},     // wholly right
    };
    for (const Case& c : cases) {
        FillFlat(FrameBuffer, tex_, c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, 7);
        EXPECT_EQ(CountNot(0), 0) << c.x0 << "," << c.y0;
    }
}

TEST_F(RasterTest, FlatTopFillsFromTopRowAndStopsAboveBottomVertex) {
    FillFlat(FrameBuffer, tex_, 30, 10, 10, 10, 10, 20, 7);  // caller's order is free
    for (int y = 10; y < 20; ++y) {
        auto [first, last] = RowRun(y);
        EXPECT_EQ(first, 10) << y;
        EXPECT_EQ(last, 30 - 2 * (y - 10) - 1) << y;
    }
    EXPECT_EQ(RowRun(9).first, -1);
    EXPECT_EQ(RowRun(20).first, -1);
    EXPECT_EQ(At(10, 10), 7);
}

TEST_F(RasterTest, FlatBottomLeavesMiddleRowEmpty) {
    FillFlat(FrameBuffer, tex_, 10, 10, 10, 20, 30, 20, 7);
    EXPECT_EQ(RowRun(10).first, -1);  // both sides start at x = 10
    for (int y = 11; y < 20; ++y) EXPECT_EQ(RowRun(y), std::make_pair(10, 10 + 2 * (y - 10) - 1)) << y;
    EXPECT_EQ(RowRun(20).first, -1);
}

TEST_F(RasterTest, ClippingAgainstEveryEdgeOfTheView) {
    UseView(640, 360);
    // Reaching below: the last filled row is FrameHeight - 2.
    FillFlat(FrameBuffer, tex_, 100, 300, 200, 300, 100, 500, 7);
    EXPECT_NE(RowRun(358).first, -1);
    EXPECT_EQ(RowRun(359).first, -1);
    Fill(0);
    // Starting above: the edge accumulators advance to row 0.
    FillFlat(FrameBuffer, tex_, 0, -10, 20, -10, 0, 10, 7);
    EXPECT_EQ(RowRun(0), std::make_pair(0, 9));
    EXPECT_EQ(RowRun(9), std::make_pair(0, 0));
    EXPECT_EQ(RowRun(10).first, -1);
    Fill(0);
    // A right end exactly at FrameWidth (and beyond it) draws the last column.
    FillFlat(FrameBuffer, tex_, 600, 0, 640, 0, 600, 4, 7);
    EXPECT_EQ(RowRun(0), std::make_pair(600, 639));
    Fill(0);
    FillFlat(FrameBuffer, tex_, 600, 0, 700, 0, 600, 4, 7);
    EXPECT_EQ(RowRun(0), std::make_pair(600, 639));
    EXPECT_EQ(block_[640], 0);  // nothing spilled into the next row
}

TEST_F(RasterTest, GouraudLeftClipAdvancesTheLevel) {
    // Row 0 runs from x = -5 (level 0) to x = 10 (level 15): 8.8 step 256.
    FillGouraud(FrameBuffer, tex_, -5, 0, 10, 0, -5, 10, 0, 15, 0);
    for (int x = 0; x < 10; ++x) EXPECT_EQ(At(x, 0), 5 + x) << x;
    EXPECT_EQ(At(10, 0), 0);
}

TEST_F(RasterTest, GouraudLevelIsFlooredNotRounded) {
    // 0 -> 3 over 8 pixels: 8.8 step 96; pixel n has level floor(96n / 256).
    FillGouraud(FrameBuffer, tex_, 0, 0, 8, 0, 0, 2, 1, 4, 1);
    const int expect[8] = {1, 1, 1, 2, 2, 2, 3, 3};
    for (int x = 0; x < 8; ++x) EXPECT_EQ(At(x, 0), expect[x]) << x;
}

TEST_F(RasterTest, GlassAndAdditiveBlends) {
    Fill(0xFFFF);
    tex_.Ramp[9] = 0x0000;
    FillGlass(FrameBuffer, tex_, 0, 0, 20, 0, 0, 10, 9);
    EXPECT_EQ(At(0, 0), 0x7BEF);
    EXPECT_EQ(At(19, 0), 0x7BEF);
    EXPECT_EQ(At(20, 0), 0xFFFF);

    Fill(0xF800);
    for (auto& c : ramp_) c = 0xF800;
    FillAddGouraud(FrameBuffer, tex_, 0, 0, 20, 0, 0, 10, 0, 255, 128);
    EXPECT_EQ(At(5, 3), 0xF800);
    Fill(0x0000);
    for (auto& c : ramp_) c = 0x1084;  // second-lowest bit of every channel
    FillAddGouraud(FrameBuffer, tex_, 0, 0, 20, 0, 0, 10, 0, 255, 128);
    EXPECT_EQ(At(5, 3), 0x1084);
}

// The core's other attribute kinds: w is traced and stepped as a plain
// integer, Fine attributes stay in 20.12 inside the span.
TEST_F(RasterTest, CoreAttributeKinds) {
    using Core = Raster<AttrKind::Plain, AttrKind::Fine, AttrKind::Fixed>;
    std::vector<Core::Span> spans;
    Core::Triangle({-5, 0, {0, 0, 0}}, {10, 0, {1500, 15, 15}}, {-5, 4, {0, 0, 0}},
                   [&](const Core::Span& s) { spans.push_back(s); });
    ASSERT_EQ(spans.size(), 3u);  // row 3 lies wholly left of the view
    const Core::Span& s = spans[0];
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.xLeft, 0);
    EXPECT_EQ(s.xRight, 10);
    EXPECT_EQ(s.step[0], 100);
    EXPECT_EQ(s.value[0], 500);
    EXPECT_EQ(s.step[1], 4096);
    EXPECT_EQ(s.value[1], 5 * 4096);
    EXPECT_EQ(s.step[2], 256);
    EXPECT_EQ(s.value[2], 5 * 256);
    // 20.12 -> 8.8 truncates toward zero, also for negative values.
    std::vector<Core::Span> neg;
    Core::Triangle({0, 0, {0, 0, 0}}, {3, 0, {0, 0, -1}}, {0, 3, {0, 0, 0}},
                   [&](const Core::Span& sp) { neg.push_back(sp); });
    ASSERT_FALSE(neg.empty());
    EXPECT_EQ(neg[0].step[2], -256 / 3);
}

// The spans the core must hand over, worked out the long way: every edge
// traced row by row into tables (side A: the upper edge, then the lower one
// over it from the middle vertex's row; side B: the long edge), each row then
// cut into a span from the two tables.
template <typename Core>
std::vector<typename Core::Span> SpansTracedRowByRow(typename Core::Vertex p0, typename Core::Vertex p1,
                                                     typename Core::Vertex p2, std::int32_t stride,
                                                     std::int32_t phase) {
    using namespace raster_detail;
    constexpr int N = Core::N;
    if (p0.y > p1.y) std::swap(p0, p1);
    if (p1.y > p2.y) std::swap(p1, p2);
    if (p0.y > p1.y) std::swap(p0, p1);
    const std::int32_t rows = FrameHeight;
    std::vector<typename Core::Span> out;
    if (p2.y < 0 || p0.y >= rows) return out;
    std::vector<std::array<std::int32_t, N + 1>> table[2];
    table[0].resize(static_cast<std::size_t>(rows));
    table[1].resize(static_cast<std::size_t>(rows));
    auto trace = [&](const typename Core::Vertex& P, const typename Core::Vertex& Q, int side) {
        const std::int32_t dy = WrapSub(Q.y, P.y);
        std::array<std::int32_t, N + 1> v{}, d{};
        v[0] = WrapMul(P.x, 4096);
        if (dy != 0) d[0] = Div(WrapMul(WrapSub(Q.x, P.x), 4096), dy);
        for (int k = 0; k < N; ++k) {
            const bool plain = Core::Kind[k] == AttrKind::Plain;
            v[k + 1] = plain ? P.a[k] : WrapMul(P.a[k], 4096);
            const std::int32_t diff = WrapSub(Q.a[k], P.a[k]);
            if (dy != 0) d[k + 1] = Div(plain ? diff : WrapMul(diff, 4096), dy);
        }
        if (Q.y < 0 || P.y >= rows) return;
        std::int32_t y = P.y;
        if (y < 0) {  // start at row 0, -P.y steps down
            for (int k = 0; k <= N; ++k) v[k] = WrapSub(v[k], WrapMul(d[k], P.y));
            y = 0;
        }
        if (dy == 0) {
            table[side][static_cast<std::size_t>(y)] = v;
            return;
        }
        for (; y < Q.y && y < rows - 1; ++y) {
            table[side][static_cast<std::size_t>(y)] = v;
            for (int k = 0; k <= N; ++k) v[k] = WrapAdd(v[k], d[k]);
        }
    };
    trace(p0, p1, 0);
    trace(p1, p2, 0);
    trace(p0, p2, 1);
    const std::int32_t bottom = p2.y >= rows ? rows - 1 : p2.y;
    for (std::int32_t y = p0.y < 0 ? 0 : p0.y; y < bottom; ++y) {
        if (((y - phase) % stride + stride) % stride != 0) continue;
        const auto& A = table[0][static_cast<std::size_t>(y)];
        const auto& B = table[1][static_cast<std::size_t>(y)];
        const std::int32_t xA = A[0] / 4096, xB = B[0] / 4096;
        if (xA == xB) continue;
        const auto& L = xA < xB ? A : B;
        const auto& R = xA < xB ? B : A;
        typename Core::Span sp{};
        std::int32_t xLeft = std::min(xA, xB), xRight = std::max(xA, xB);
        for (int k = 0; k < N; ++k) {
            const bool fixed = Core::Kind[k] == AttrKind::Fixed;
            const std::int32_t s = fixed ? L[k + 1] / 16 : L[k + 1], e = fixed ? R[k + 1] / 16 : R[k + 1];
            sp.value[k] = s;
            sp.step[k] = Div(WrapSub(e, s), xRight - xLeft);
        }
        if (xRight < 0 || xLeft >= FrameWidth) continue;
        if (xLeft < 0) {
            for (int k = 0; k < N; ++k) sp.value[k] = WrapSub(sp.value[k], WrapMul(sp.step[k], xLeft));
            xLeft = 0;
        }
        xRight = std::min(xRight, FrameWidth);
        if (xLeft == xRight) continue;  // ends exactly at the view's left edge
        sp.y = y;
        sp.xLeft = xLeft;
        sp.xRight = xRight;
        out.push_back(sp);
    }
    return out;
}

using TracedCore = Raster<AttrKind::Plain, AttrKind::Fine, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed>;

// Every thread's spans of one triangle (1, 2 and 3 threads) against the
// row-by-row tracing; returns how many spans were compared.
int ExpectSpansEqualTracing(const TracedCore::Vertex (&v)[3], int label) {
    const std::int32_t savedStride = RowStride, savedPhase = RowPhase;
    int compared = 0;
    for (const std::int32_t stride : {1, 2, 3}) {
        for (std::int32_t phase = 0; phase < stride; ++phase) {
            RowStride = stride;
            RowPhase = phase;
            std::vector<TracedCore::Span> got;
            TracedCore::Triangle(v[0], v[1], v[2], [&](const TracedCore::Span& s) { got.push_back(s); });
            RowStride = savedStride;
            RowPhase = savedPhase;
            const auto want = SpansTracedRowByRow<TracedCore>(v[0], v[1], v[2], stride, phase);
            EXPECT_EQ(got.size(), want.size()) << "triangle " << label << " stride " << stride;
            if (got.size() != want.size()) return compared;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const bool same = got[i].y == want[i].y && got[i].xLeft == want[i].xLeft &&
                                  got[i].xRight == want[i].xRight && got[i].value == want[i].value &&
                                  got[i].step == want[i].step;
                EXPECT_TRUE(same) << "triangle " << label << " stride " << stride << " row " << want[i].y
                                  << ": got x " << got[i].xLeft << ".." << got[i].xRight << " value "
                                  << ::testing::PrintToString(got[i].value) << " step "
                                  << ::testing::PrintToString(got[i].step) << ", want x " << want[i].xLeft
                                  << ".." << want[i].xRight << " value "
                                  << ::testing::PrintToString(want[i].value) << " step "
                                  << ::testing::PrintToString(want[i].step);
                if (!same) return compared;
            }
            compared += static_cast<int>(got.size());
        }
    }
    return compared;
}

// The core walks its edges along with the rows; every span it hands over
// must equal the row-by-row tracing's, for triangles of every shape (flat
// tops and bottoms, one-row slivers, vertices far off the view and beyond
// the 32-bit range of x 4096), and for every thread's share of the rows.
TEST_F(RasterTest, SpansEqualTracingEveryEdgeRowByRow) {
    UseView(640, 360);
    std::mt19937 rng(2024);
    auto coord = [&](int shape, std::int32_t span) -> std::int32_t {
        switch (shape) {
        case 0: return static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(span + 80)) - 40;
        case 1: return static_cast<std::int32_t>(rng() % 5000) - 2500;
        default: return static_cast<std::int32_t>(rng());  // wraps when scaled
        }
    };
    int compared = 0;
    for (int t = 0; t < 1500; ++t) {
        const int shape = t % 10 < 7 ? 0 : (t % 10 < 9 ? 1 : 2);
        TracedCore::Vertex v[3];
        for (auto& p : v) {
            p.x = coord(shape, 640);
            p.y = coord(shape, 360);
            for (auto& a : p.a) a = static_cast<std::int32_t>(rng() % 70000) - 2000;
        }
        if (t % 7 == 0) v[1].y = v[0].y;  // flat top
        if (t % 7 == 1) v[2].y = v[1].y;  // flat bottom
        if (t % 11 == 0) v[2].y = v[0].y + 1;
        compared += ExpectSpansEqualTracing(v, t);
        if (HasFailure()) return;
    }
    EXPECT_GT(compared, 50000);
}

// Faces wholly inside the view's columns with small non-negative texture
// attributes are walked without clipping and with shifts for the truncating
// divisions. At and just past the limits of that case (columns 0 and
// FrameWidth, attributes 2^19 - 1 whose x 4096 is the largest positive word,
// 2^19 and -1 where the shift and the division part, faces 2^31 rows tall
// or more whose row counts wrap), the spans must still equal the tracing's.
TEST_F(RasterTest, SpansEqualTracingAtTheLimitsOfTheUnclippedWalk) {
    UseView(640, 360);
    std::mt19937 rng(77);
    const std::int32_t columns[] = {0, 1, 639, 640, -1, 641};
    const std::int32_t values[] = {0, 1, 15, 16, (1 << 19) - 1, 1 << 19, -1, -16, -17, 0x7FFFFFFF};
    int compared = 0;
    for (int t = 0; t < 1200; ++t) {
        TracedCore::Vertex v[3];
        for (auto& p : v) {
            // Mostly inside, now and then one step outside.
            p.x = rng() % 3 == 0 ? columns[rng() % (t % 4 == 0 ? 6 : 4)] : static_cast<std::int32_t>(rng() % 641);
            p.y = static_cast<std::int32_t>(rng() % 400) - 20;
            for (auto& a : p.a) {
                const std::uint32_t pick = rng() % 4;
                a = pick == 0 ? values[rng() % (t % 3 == 0 ? 10 : 6)]
                              : static_cast<std::int32_t>(rng() % (1u << 19));
            }
        }
        // Steep slivers and long flat spans reach the extremes of the steps.
        if (t % 5 == 0) v[1].y = v[0].y + 1;
        // Tall faces: from far above the view to far below it, some just
        // short of 2^31 rows, some just past it, some nearly 2^32 rows.
        if (t % 9 == 0) {
            const std::int32_t reaches[] = {0x3FFFFFFF, 0x40000001, 0x7FFFF000};
            const std::int32_t reach = reaches[(t / 9) % 3];
            v[0].y = -reach - static_cast<std::int32_t>(rng() % 4);
            v[2].y = reach + static_cast<std::int32_t>(rng() % 4);
        }
        compared += ExpectSpansEqualTracing(v, t);
        if (HasFailure()) return;
    }
    EXPECT_GT(compared, 50000);
}

TEST_F(RasterTest, SharedEdgeLeavesNoGapOrOverlap) {
    // Two triangles sharing the diagonal of a quad cover it exactly once:
    // a pixel added twice would read 0x2108, a gap would split a row.
    for (auto& c : ramp_) c = 0x1084;
    FillAddGouraud(FrameBuffer, tex_, 10, 10, 110, 13, 12, 90, 9, 9, 9);
    FillAddGouraud(FrameBuffer, tex_, 110, 13, 108, 92, 12, 90, 9, 9, 9);
    for (int y = 0; y < 100; ++y) {
        RowRun(y);
        for (int x = 0; x < 120; ++x) ASSERT_NE(At(x, y), 0x2108) << x << "," << y;
    }
    EXPECT_EQ(At(60, 50), 0x1084);
}

} // namespace
} // namespace vyr
