// Where the picture goes on the screen or in the window, and the window
// scale that fits the desktop: pure arithmetic, no display needed.
#include <gtest/gtest.h>

#include "host/display.h"

namespace {

using vyr::Placement;
using vyr::ScalingMode;

TEST(Placement, WholeFactorsWhenTheyFillTheScreenElseSmooth) {
    struct Case {
        const char* what;
        int w, h, outW, outH;
        ScalingMode mode;
        Placement want;
    } cases[] = {
        // The 16:9 view fills 16:9 screens by a whole factor: x2, x3, x4.
        {"720p", 640, 360, 1280, 720, ScalingMode::Auto, {0, 0, 1280, 720, true}},
        {"1080p", 640, 360, 1920, 1080, ScalingMode::Auto, {0, 0, 1920, 1080, true}},
        {"1440p", 640, 360, 2560, 1440, ScalingMode::Auto, {0, 0, 2560, 1440, true}},
        // 16:10: x3 still covers 90% of the screen.
        {"1920x1200", 640, 360, 1920, 1200, ScalingMode::Auto, {0, 60, 1920, 1080, true}},
        // 1366x768: x2 would leave 12% black: smooth, width filled.
        {"1366x768", 640, 360, 1366, 768, ScalingMode::Auto, {0, 0, 1365, 768, false}},
        {"1366x768 sharp", 640, 360, 1366, 768, ScalingMode::Sharp, {43, 24, 1280, 720, true}},
        {"720p smooth", 640, 360, 1280, 720, ScalingMode::Smooth, {0, 0, 1280, 720, false}},
        // A 4:3 screen: the view fills the width, bars above and below.
        {"1024x768", 640, 360, 1024, 768, ScalingMode::Auto, {0, 96, 1024, 576, false}},
        // A window at its own size, then resized: the whole buffer, centred.
        {"window x1", 640, 480, 640, 480, ScalingMode::Auto, {0, 0, 640, 480, true}},
        {"window wide", 640, 480, 1000, 500, ScalingMode::Auto, {166, 0, 667, 500, false}},
        {"window tall", 640, 480, 700, 1000, ScalingMode::Auto, {0, 237, 700, 525, false}},
        // Smaller than the picture: shrunk smoothly, or 1:1 when sharp is forced.
        {"small", 640, 480, 320, 240, ScalingMode::Auto, {0, 0, 320, 240, false}},
        {"empty", 640, 480, 0, 0, ScalingMode::Auto, {0, 0, 0, 0, true}},
    };
    for (const Case& c : cases) {
        const Placement p = vyr::PlacePicture(c.w, c.h, c.outW, c.outH, c.mode);
        EXPECT_EQ(p.x, c.want.x) << c.what;
        EXPECT_EQ(p.y, c.want.y) << c.what;
        EXPECT_EQ(p.w, c.want.w) << c.what;
        EXPECT_EQ(p.h, c.want.h) << c.what;
        EXPECT_EQ(p.sharp, c.want.sharp) << c.what;
    }
}

TEST(Placement, WindowScaleIsCutToTheDesktop) {
    struct Case {
        int asked, usableW, usableH, want;
    } cases[] = {
        {8, 1280, 720, 1},   // 5120x3840 asked on 720p
        {0, 1280, 720, 1},   // auto: 1280x960 does not fit 720 rows
        {0, 1920, 1050, 2},  // auto on a 1080p desktop with a panel
        {0, 3840, 2100, 4},
        {2, 3840, 2100, 2},  // asked and fits: as asked
        {0, 600, 400, 1},    // nothing fits: still one
        {0, 8000, 8000, 8},  // never past 8
    };
    for (const Case& c : cases)
        EXPECT_EQ(vyr::FitWindowScale(c.asked, c.usableW, c.usableH), c.want)
            << c.asked << " on " << c.usableW << "x" << c.usableH;
}

} // namespace
