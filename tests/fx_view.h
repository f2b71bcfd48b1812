// A private 640 x 480 back buffer for the 2D-effect and raster tests: points
// the view globals at it and restores them afterwards.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "fx/blend.h"
#include "host/frame.h"

namespace vyr::testing {

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitBlendTables();
        savedBuffer_ = FrameBuffer;
        savedWidth_ = FrameWidth;
        savedHeight_ = FrameHeight;
        savedMmx_ = MmxPresent;
        block_.assign(640 * 481, 0);  // a spare row so reads one row below stay inside
        UseView(640, 480);
    }
    void TearDown() override {
        FrameBuffer = savedBuffer_;
        FrameWidth = savedWidth_;
        FrameHeight = savedHeight_;
        MmxPresent = savedMmx_;
    }
    void UseView(std::int32_t w, std::int32_t h) {
        FrameBuffer = block_.data();
        FrameWidth = w;
        FrameHeight = h;
    }
    void Fill(Pixel565 c) { std::fill(block_.begin(), block_.end(), c); }
    Pixel565& At(std::int32_t x, std::int32_t y) { return FrameBuffer[y * FrameWidth + x]; }
    // Number of pixels of the view that differ from c.
    int CountNot(Pixel565 c) {
        int n = 0;
        for (std::int32_t y = 0; y < FrameHeight; ++y)
            for (std::int32_t x = 0; x < FrameWidth; ++x) n += At(x, y) != c;
        return n;
    }

    std::vector<Pixel565> block_;

private:
    Pixel565* savedBuffer_ = nullptr;
    std::int32_t savedWidth_ = 0, savedHeight_ = 0;
    bool savedMmx_ = false;
};

} // namespace vyr::testing
