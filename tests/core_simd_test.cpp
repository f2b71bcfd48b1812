// Choosing the vector path: VYR_SIMD words, refusals on stderr, switching.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/simd.h"

namespace {

using vyr::simd::Path;

// Flushes and rewinds before reading, because the stream's position sits at the end of what was
// written; without the rewind fgets would find nothing. Text longer than the buffer arrives in
// pieces that are joined back together.
std::string Captured(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) text += buf;
    return text;
}

// A path this build or this processor cannot run, if there is one.
bool ForeignPath(Path& path) {
    // Returns the first path, in this order, that CanRun refuses. When every path can run, path is
    // left as it was.
    for (Path p : {Path::Simd128, Path::Neon, Path::Avx2, Path::Sse2})
        if (!vyr::simd::CanRun(p)) {
            path = p;
            return true;
        }
    return false;
}

TEST(SimdChoice, RequestsAreTakenOrRefusedWithAReason) {
    const Path best = vyr::simd::BestPath();
    // Starts as Plain so that PathName gets a valid path even when no foreign one exists.
    Path foreign = Path::Plain;
    const bool haveForeign = ForeignPath(foreign);
    const std::string foreignName = vyr::simd::PathName(foreign);
    struct Case {
        const char* request;
        Path want;
        const char* message; // a part of what stderr gets; null: nothing
    };
    // When no foreign path exists, the last case becomes a second unset request that expects the
    // best path and no message.
    const Case cases[] = {
        {nullptr, best, nullptr},
        {"", best, nullptr},
        {"plain", Path::Plain, nullptr},
        {"Plain", Path::Plain, nullptr},
        {vyr::simd::PathName(best), best, nullptr},
        {"avx512", best, "VYR_SIMD=avx512 names no vector path (plain, sse2, avx2, neon, simd128)"},
        {"plain ", best, "names no vector path"},
        {"sse", best, "VYR_SIMD=sse names no vector path"},
        {"NEON", vyr::simd::CanRun(Path::Neon) ? Path::Neon : best,
         vyr::simd::CanRun(Path::Neon) ? nullptr : "cannot run the neon path"},
        {"SIMD128", vyr::simd::CanRun(Path::Simd128) ? Path::Simd128 : best,
         vyr::simd::CanRun(Path::Simd128) ? nullptr : "cannot run the simd128 path"},
        {haveForeign ? foreignName.c_str() : nullptr, best,
         haveForeign ? "this processor cannot run the" : nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request ? c.request : "(unset)");
        // Each case gets its own temporary file, so each captured text comes from one ChoosePath
        // call.
        std::FILE* err = std::tmpfile();
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(vyr::simd::ChoosePath(c.request, err), c.want);
        const std::string said = Captured(err);
        std::fclose(err);
        if (c.message) {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
            // A refusal must also name the path used in its place, which is always the best one.
            EXPECT_NE(said.find(std::string("using ") + vyr::simd::PathName(best)), std::string::npos) << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
}

TEST(SimdChoice, EveryMachineRunsPlainAndItsOwnBaseline) {
    EXPECT_TRUE(vyr::simd::CanRun(Path::Plain));
#if defined(__x86_64__)
    EXPECT_TRUE(vyr::simd::CanRun(Path::Sse2));
    EXPECT_FALSE(vyr::simd::CanRun(Path::Neon));
    EXPECT_FALSE(vyr::simd::CanRun(Path::Simd128));
    EXPECT_TRUE(vyr::simd::PackedIntegerUnit());
#elif defined(__aarch64__)
    EXPECT_TRUE(vyr::simd::CanRun(Path::Neon));
    EXPECT_FALSE(vyr::simd::CanRun(Path::Sse2));
    EXPECT_FALSE(vyr::simd::CanRun(Path::Avx2));
    EXPECT_EQ(vyr::simd::BestPath(), Path::Neon);
    // The packed forms are computed here too, so the frames match x86-64.
    EXPECT_TRUE(vyr::simd::PackedIntegerUnit());
#endif
    // Whatever BestPath picks must itself pass CanRun.
    EXPECT_TRUE(vyr::simd::CanRun(vyr::simd::BestPath()));
}

TEST(SimdChoice, UsePathSwitchesOnlyToPathsTheProcessorRuns) {
    // The active path is saved and restored at the end, so switching it here does not carry over
    // into later tests in the same process.
    const Path before = vyr::simd::ActivePath();
    ASSERT_TRUE(vyr::simd::UsePath(Path::Plain));
    EXPECT_EQ(vyr::simd::ActivePath(), Path::Plain);
    Path foreign;
    if (ForeignPath(foreign)) {
        // A refused switch must leave Plain active rather than half-applying the foreign path.
        EXPECT_FALSE(vyr::simd::UsePath(foreign));
        EXPECT_EQ(vyr::simd::ActivePath(), Path::Plain);
    }
    ASSERT_TRUE(vyr::simd::UsePath(before));
    EXPECT_EQ(vyr::simd::ActivePath(), before);
}

} // namespace
