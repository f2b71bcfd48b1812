// The whole-view 2D effects against memcpy of the same bytes, pixman's
// compositing on r5g6b5 images and OpenCV's bilinear remap. After the
// benchmark table, every whole-view operation's time is printed as a multiple
// of memcpy's time in the same run, so the figure means the same on a loaded
// machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <pixman.h>

#include "fx/fx.h"
#include "host/frame.h"
#include "render/fill_basic.h"

namespace {

using namespace vyr;

// The view size shared by every whole-view benchmark.
constexpr int W = 640, H = 360;
// 640 × 360 pixels × 2 bytes = 460,800 bytes, the amount each whole-view call produces and the
// basis of every throughput figure.
constexpr std::uint32_t kBytes = W * H * 2;

struct Data {
    std::vector<Pixel565> a, b, dst, block;
    std::vector<std::uint8_t> mask;
    std::vector<std::uint16_t> warp;
    Data() : a(W * 481), b(W * 481), dst(W * 481), block(W * 480), mask(W * H), warp(2 * W * H) {
        InitBlendTables();
        std::mt19937 rng(1);
        for (auto& p : a) p = static_cast<Pixel565>(rng());
        for (auto& p : b) p = static_cast<Pixel565>(rng() & 0x7BEF);
        for (auto& m : mask) m = static_cast<std::uint8_t>(rng());
        std::int32_t pos = 0;
        // Fills warp, which has room for two 16-bit entries per view pixel; BM_OpenCvRemap reads
        // the same table.
        BuildWarpTable(warp.data(), W, H, &pos, W * H, 0.4f, 0.25f, false);
        // The view starts 60 rows into the 480-row block, leaving 60 rows above it and 60 below
        // (60 + 360 + 60 = 480).
        FrameBuffer = block.data() + 60 * W;
        FrameWidth = W;
        FrameHeight = H;
    }
};
// The buffers, blend tables and frame globals are built once, by whichever benchmark runs first.
Data& D() {
    static Data d;
    return d;
}

// Every whole-view benchmark reports iterations × kBytes, so its bytes per second compares
// directly with BM_Memcpy's.
void Done(benchmark::State& s) { s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations()) * kBytes); }

void BM_Memcpy(benchmark::State& s) {
    auto& d = D();
    for (auto _ : s) {
        std::memcpy(d.dst.data(), d.a.data(), kBytes);
        // ClobberMemory makes the compiler treat the destination as read, so the copy cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_Memcpy);

void BM_CrossFade(benchmark::State& s) {
    auto& d = D();
    // MmxPresent is a global read by CrossFade; argument 1 and argument 0 time the same call with
    // the flag set and cleared, and the flag keeps the last value afterwards.
    MmxPresent = s.range(0) != 0;
    for (auto _ : s) {
        CrossFade(d.dst.data(), d.a.data(), d.b.data(), 100, kBytes);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_CrossFade)->ArgName("mmx")->Arg(1)->Arg(0);

void BM_AddSaturate(benchmark::State& s) {
    auto& d = D();
    for (auto _ : s) {
        AddSaturate(d.dst.data(), d.a.data(), d.b.data(), kBytes);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_AddSaturate);

void BM_FadeAdd(benchmark::State& s) {
    auto& d = D();
    for (auto _ : s) {
        FadeAdd(d.dst.data(), d.a.data(), d.b.data(), 100, kBytes);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_FadeAdd);

// The masked operations choose every pixel without a branch, so writing into
// the same target again costs the same as the first time.
void BM_MaskBlend(benchmark::State& s) {
    auto& d = D();
    // The destination starts as a copy of a, before the timed loop; later iterations blend into
    // the already blended result.
    std::memcpy(d.dst.data(), d.a.data(), kBytes);
    for (auto _ : s) {
        MaskBlend(d.dst.data(), d.b.data(), d.mask.data(), 128, kBytes);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_MaskBlend);

void BM_MaskCopy(benchmark::State& s) {
    auto& d = D();
    for (auto _ : s) {
        MaskCopy(d.dst.data(), d.b.data(), d.mask.data(), 128, kBytes);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_MaskCopy);

void BM_MaskFill(benchmark::State& s) {
    auto& d = D();
    for (auto _ : s) {
        MaskFill(d.dst.data(), d.mask.data(), 0xFFFF, 128, kBytes);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_MaskFill);

void BM_FlipCopy(benchmark::State& s) {
    auto& d = D();
    for (auto _ : s) {
        // FlipCopy and MirrorCopy take the source first and the destination second, the reverse of
        // the blend calls.
        FlipCopy(d.a.data(), d.dst.data(), W, H);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_FlipCopy);

void BM_MirrorCopy(benchmark::State& s) {
    auto& d = D();
    for (auto _ : s) {
        MirrorCopy(d.a.data(), d.dst.data(), W, H);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_MirrorCopy);

void BM_WarpImage(benchmark::State& s) {
    auto& d = D();
    MmxPresent = s.range(0) != 0;
    for (auto _ : s) {
        WarpImage(d.dst.data(), d.a.data(), d.warp.data(), kBytes);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_WarpImage)->ArgName("mmx")->Arg(1)->Arg(0);

void BM_DrawSprite(benchmark::State& s) {
    auto& d = D();
    // A picture the size of the view, built over the pixels of b.
    const Picture pic{W, H, d.b.data()};
    const std::int32_t type = static_cast<std::int32_t>(s.range(0));
    for (auto _ : s) {
        // Draws into the view through FrameBuffer, placed at the view's centre; the argument picks
        // the blit type listed on the registration below.
        DrawSprite(FrameBuffer, W / 2, H / 2, 100, 100, pic, type);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_DrawSprite)->ArgName("type")->Arg(BlitOpaque)->Arg(BlitAddKeyed)->Arg(BlitScaledAddKeyed);

void BM_FillGouraud1000(benchmark::State& s) {
    // Called only for its side effects: the blend tables and the FrameBuffer, FrameWidth and
    // FrameHeight globals that FillGouraud draws into.
    D();
    std::vector<Pixel565> ramp(256);
    // A 256-entry ramp rising from 0 to 255 × 257 = 65535.
    for (int i = 0; i < 256; ++i) ramp[i] = static_cast<Pixel565>(i * 257);
    Texture tex;
    tex.Ramp = ramp.data();
    std::mt19937 rng(2);
    std::vector<std::int32_t> v(1000 * 9);
    for (int t = 0; t < 1000; ++t) {
        // rng() % 680 − 20 gives centres from −20 to 659 and rng() % 400 − 20 gives −20 to 379, so
        // some triangles cross the view's edges.
        const int cx = static_cast<int>(rng() % 680) - 20, cy = static_cast<int>(rng() % 400) - 20;
        for (int k = 0; k < 3; ++k) {
            // Each corner lies within ±30 of its centre; the third value of each corner is a shade
            // from 0 to 255.
            v[t * 9 + k * 3] = cx + static_cast<int>(rng() % 61) - 30;
            v[t * 9 + k * 3 + 1] = cy + static_cast<int>(rng() % 61) - 30;
            v[t * 9 + k * 3 + 2] = static_cast<int>(rng() % 256);
        }
    }
    for (auto _ : s) {
        for (int t = 0; t < 1000; ++t) {
            // Nine values per triangle, x, y and shade for each corner; the call passes the three
            // positions first, then the three shades.
            const std::int32_t* p = &v[t * 9];
            FillGouraud(FrameBuffer, tex, p[0], p[1], p[3], p[4], p[6], p[7], p[2], p[5], p[8]);
        }
        benchmark::ClobberMemory();
    }
    // Counted in triangles rather than bytes, 1000 per iteration.
    s.SetItemsProcessed(static_cast<std::int64_t>(s.iterations()) * 1000);
}
BENCHMARK(BM_FillGouraud1000);

// pixman on the same r5g6b5 buffers.
void PixmanComposite(benchmark::State& s, pixman_op_t op, bool halfMask) {
    auto& d = D();
    // The pixman images wrap the existing b and dst buffers with a row stride of W × 2 bytes, so
    // pixman reads and writes the same memory as the project's own operations.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_r5g6b5, W, H,
                                                   reinterpret_cast<std::uint32_t*>(d.b.data()), W * 2);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_r5g6b5, W, H,
                                                   reinterpret_cast<std::uint32_t*>(d.dst.data()), W * 2);
    // pixman colours use 16 bits per channel, so an alpha of 0x8000 is about half of 0xFFFF.
    pixman_color_t half{0, 0, 0, 0x8000};
    pixman_image_t* mask = halfMask ? pixman_image_create_solid_fill(&half) : nullptr;
    for (auto _ : s) {
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    // Each image created above is released with unref once timing ends.
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
    Done(s);
}
void BM_PixmanAdd(benchmark::State& s) { PixmanComposite(s, PIXMAN_OP_ADD, false); }
void BM_PixmanOver(benchmark::State& s) { PixmanComposite(s, PIXMAN_OP_OVER, false); }
// OVER of an opaque r5g6b5 source is a copy; through a 50 % mask it is a cross-fade.
void BM_PixmanOverHalfMask(benchmark::State& s) { PixmanComposite(s, PIXMAN_OP_OVER, true); }
BENCHMARK(BM_PixmanAdd);
BENCHMARK(BM_PixmanOver);
BENCHMARK(BM_PixmanOverHalfMask);

// OpenCV's bilinear remap through the same warp positions, on 8-bit RGB.
void BM_OpenCvRemap(benchmark::State& s) {
    auto& d = D();
    // The source has one row more than the view, filled with random 8-bit RGB.
    cv::Mat src(H + 1, W, CV_8UC3), dst(H, W, CV_8UC3);
    cv::randu(src, 0, 255);
    cv::Mat mapX(H, W, CV_32FC1), mapY(H, W, CV_32FC1);
    for (int i = 0; i < W * H; ++i) {
        // The warp table stores positions in groups of four pixels: four X entries, then four Y
        // entries. g is the first pixel of i's group and k its place in it; for i = 5, g = 4 and k
        // = 1, so X comes from warp[9] and Y from warp[13].
        const int g = i - i % 4, k = i % 4;
        mapX.at<float>(i / W, i % W) = d.warp[2 * g + k] / 64.0f;
        mapY.at<float>(i / W, i % W) = d.warp[2 * g + 4 + k] / 64.0f;
    }
    cv::Mat fixedXY, fixedFrac;
    // convertMaps turns the float maps into OpenCV's fixed-point form once, before the timed loop,
    // so remap takes its fixed-point path.
    cv::convertMaps(mapX, mapY, fixedXY, fixedFrac, CV_16SC2);
    for (auto _ : s) {
        cv::remap(src, dst, fixedXY, fixedFrac, cv::INTER_LINEAR);
        benchmark::ClobberMemory();
    }
    Done(s);
}
BENCHMARK(BM_OpenCvRemap);

// The console table, then each whole-view operation (and each peer on the
// same bytes) as a multiple of BM_Memcpy's time per iteration (processor
// time, which other work on the machine disturbs less than wall time).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Records the CPU time of each successful plain-iteration run, skipping aggregates such as
    // means, then lets the console reporter print the table as usual.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times_.emplace_back(r.benchmark_name(), r.GetAdjustedCPUTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double memcpyTime = 0.0;
        // If BM_Memcpy appears more than once, the last recorded time is used.
        for (const auto& [name, t] : times_)
            if (name == "BM_Memcpy") memcpyTime = t;
        // With no memcpy time, because it failed or was filtered out, no ratio table is printed.
        if (memcpyTime <= 0.0) return;
        std::printf("\nwhole-view operations (640 x 360, %u bytes) as a multiple of memcpy in this run:\n", kBytes);
        for (const auto& [name, t] : times_) {
            if (name == "BM_Memcpy" || !WholeView(name)) continue;
            // Adding 3 to the name skips its BM_ prefix.
            std::printf("  %-28s %6.2f x memcpy\n", name.c_str() + 3, t / memcpyTime);
        }
        std::fflush(stdout);
    }

private:
    // Prefix match through rfind(op, 0) == 0, so names with arguments such as BM_CrossFade/mmx:1
    // count, BM_Mask covers the three masked operations and BM_Pixman covers the three pixman
    // runs; DrawSprite and FillGouraud are not listed.
    static bool WholeView(const std::string& name) {
        for (const char* op : {"BM_CrossFade", "BM_AddSaturate", "BM_FadeAdd", "BM_Mask", "BM_FlipCopy",
                               "BM_MirrorCopy", "BM_WarpImage", "BM_Pixman", "BM_OpenCvRemap"})
            if (name.rfind(op, 0) == 0) return true;
        return false;
    }
    std::vector<std::pair<std::string, double>> times_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments the library does not recognise end the program with status 1 before any benchmark
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
