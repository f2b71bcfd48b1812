#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "host/display.h"
#include "host/frame.h"
#include "host/frame_mailbox.h"

namespace {

constexpr int kW = 640, kH = 480;

// Saves and restores the frame globals each test changes.
class FrameGlobals : public ::testing::Test {
protected:
    std::vector<vyr::Pixel565> block = std::vector<vyr::Pixel565>(kW * kH, 0xABCD);
    vyr::Pixel565* savedBuffer = vyr::FrameBuffer;
    bool savedLetterboxed = vyr::Letterboxed;
    bool savedMmx = vyr::MmxPresent;
    void SetUp() override {
        vyr::FrameBuffer = block.data();
        vyr::FrameWidth = kW;
        vyr::FrameHeight = kH;
        vyr::Letterboxed = true;
    }
    void TearDown() override {
        vyr::FrameBuffer = savedBuffer;
        vyr::FrameHeight = kH;
        vyr::Letterboxed = savedLetterboxed;
        vyr::MmxPresent = savedMmx;
    }
};

TEST_F(FrameGlobals, LetterboxedClearLeavesTheBarsAlone) {
    vyr::EnterLetterboxView();
    EXPECT_EQ(vyr::FrameBuffer, block.data() + 60 * kW);
    EXPECT_EQ(vyr::FrameHeight, 360);
    for (bool mmx : {false, true}) {
        vyr::MmxPresent = mmx;
        std::fill(block.begin(), block.end(), 0xABCD);
        vyr::ClearPixels(vyr::FrameBuffer, vyr::kViewBytes);
        for (int y = 0; y < kH; ++y) {
            vyr::Pixel565 want = (y >= 60 && y < 420) ? 0 : 0xABCD;
            for (int x = 0; x < kW; x += 639)
                ASSERT_EQ(block[y * kW + x], want) << "row " << y << " mmx " << mmx;
        }
    }
    vyr::PresentFrame();  // no display here: only the view is undone
    EXPECT_EQ(vyr::FrameBuffer, block.data());
    EXPECT_EQ(vyr::FrameHeight, 480);
}

TEST_F(FrameGlobals, ViewMovesOnlyWhenLetterboxed) {
    vyr::Letterboxed = false;
    vyr::EnterLetterboxView();
    EXPECT_EQ(vyr::FrameBuffer, block.data());
    EXPECT_EQ(vyr::FrameHeight, 480);
    vyr::LeaveLetterboxView();
    EXPECT_EQ(vyr::FrameBuffer, block.data());

    vyr::Letterboxed = true;
    // Entering twice moves once (the offset is computed from the height);
    // presenting without entering must not move the pointer off the block.
    vyr::EnterLetterboxView();
    vyr::EnterLetterboxView();
    EXPECT_EQ(vyr::FrameBuffer, block.data() + 60 * kW);
    vyr::LeaveLetterboxView();
    EXPECT_EQ(vyr::FrameBuffer, block.data());
    vyr::PresentFrame();
    EXPECT_EQ(vyr::FrameBuffer, block.data());
    EXPECT_EQ(vyr::FrameHeight, 480);
}

// Copies/clears count bytes at a given misalignment between guard bytes and
// checks that exactly those bytes changed.
TEST_F(FrameGlobals, PixelMoversTouchExactlyTheCount) {
    const std::uint32_t counts[] = {0, 2, 4, 6, 8, 10, 14, 16, 18, 22, 30, 34, 1282, 614400};
    const std::uint32_t offsets[] = {0, 1, 2, 3, 8};
    const std::size_t guard = 32;
    for (bool mmx : {false, true}) {
        vyr::MmxPresent = mmx;
        for (std::uint32_t n : counts) {
            for (std::uint32_t off : offsets) {
                std::vector<std::uint8_t> src(n + 2 * guard + 16), dst(n + 2 * guard + 16);
                for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 7 + 1);
                std::fill(dst.begin(), dst.end(), 0xEE);
                std::uint8_t* d = dst.data() + guard + off;
                const std::uint8_t* s = src.data() + guard + (off ^ 1);  // src and dst differ in alignment
                vyr::CopyPixels(s, d, n);
                for (std::size_t i = 0; i < dst.size(); ++i) {
                    std::size_t rel = i - (guard + off);
                    bool inside = i >= guard + off && rel < n;
                    std::uint8_t want = inside ? s[rel] : 0xEE;
                    ASSERT_EQ(dst[i], want) << "copy n=" << n << " off=" << off << " mmx=" << mmx << " at " << i;
                }
                std::fill(dst.begin(), dst.end(), 0xEE);
                vyr::ClearPixels(d, n);
                for (std::size_t i = 0; i < dst.size(); ++i) {
                    std::size_t rel = i - (guard + off);
                    bool inside = i >= guard + off && rel < n;
                    ASSERT_EQ(dst[i], inside ? 0 : 0xEE) << "clear n=" << n << " off=" << off << " mmx=" << mmx << " at " << i;
                }
            }
        }
    }
}

TEST(ProcessorTest, MmxReportedOnX86) {
#if defined(__x86_64__)
    // Every 64-bit x86 processor has MMX (and SSE2).
    EXPECT_TRUE(vyr::MmxPresent);
#else
    GTEST_SKIP() << "not an x86-64 build";
#endif
}

std::vector<vyr::Pixel565> Filled(vyr::Pixel565 v) { return std::vector<vyr::Pixel565>(kW * kH, v); }

TEST(FrameMailbox, LatestFrameWinsAndIsTakenOnce) {
    while (vyr::MailboxTake()) {
    }
    auto a = Filled(0x1111), b = Filled(0x2222), c = Filled(0x3333);
    vyr::MailboxPut(a.data());
    vyr::MailboxPut(b.data());
    const vyr::Pixel565* got = vyr::MailboxTake();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got[0], 0x2222);
    EXPECT_EQ(got[kW * kH - 1], 0x2222);
    EXPECT_EQ(vyr::MailboxTake(), nullptr);
    EXPECT_EQ(vyr::MailboxLastTaken(), got);

    // The slot being shown is never the one the writer fills next: a put
    // while a frame is on screen leaves that frame intact.
    vyr::MailboxPut(c.data());
    vyr::MailboxPut(a.data());
    EXPECT_EQ(got[0], 0x2222);
    const vyr::Pixel565* next = vyr::MailboxTake();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next[0], 0x1111);
}

TEST(FrameMailbox, ReaderNeverSeesATornFrame) {
    while (vyr::MailboxTake()) {
    }
    // One writer puts uniform frames of increasing value; every frame the
    // reader takes is uniform and no older than the previous one.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<vyr::Pixel565> f(kW * kH);
        for (int v = 1; v <= 300; ++v) {
            std::fill(f.begin(), f.end(), static_cast<vyr::Pixel565>(v));
            vyr::MailboxPut(f.data());
        }
        done = true;
    });
    int last = 0, taken = 0;
    while (!done.load() || last < 300) {
        const vyr::Pixel565* p = vyr::MailboxTake();
        if (!p) continue;
        ++taken;
        for (int i = 0; i < kW * kH; i += 997) ASSERT_EQ(p[i], p[0]) << "torn frame";
        ASSERT_EQ(p[kW * kH - 1], p[0]);
        ASSERT_GT(p[0], last);
        last = p[0];
    }
    writer.join();
    EXPECT_EQ(last, 300);
    EXPECT_GT(taken, 0);
}

} // namespace
