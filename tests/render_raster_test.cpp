// The scan-conversion core and the flat and Gouraud fillers.
#include <gtest/gtest.h>

#include <array>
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
