// The vector paths this processor runs, for tests that compare them, and a
// guard that puts the chosen path back.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/simd.h"

namespace vyr::testing {

inline std::vector<simd::Path> RunnablePaths() {
    std::vector<simd::Path> paths;
    for (simd::Path p : {simd::Path::Plain, simd::Path::Sse2, simd::Path::Avx2, simd::Path::Neon, simd::Path::Simd128})
        if (simd::CanRun(p)) paths.push_back(p);
    return paths;
}

// Runs fn() once on every path this processor runs, each under a trace that
// names the path; the chosen path is restored afterwards.
template <typename Fn>
void OnEveryPath(Fn fn) {
    const simd::Path saved = simd::ActivePath();
    for (simd::Path p : RunnablePaths()) {
        SCOPED_TRACE(std::string("vector path ") + simd::PathName(p));
        ASSERT_TRUE(simd::UsePath(p));
        fn(p);
    }
    simd::UsePath(saved);
}

// Runs fn() on the plain path, the reference the vector paths are held to,
// and gives back what it returns; the chosen path is restored afterwards.
template <typename Fn>
auto OnPlainPath(Fn fn) {
    struct Restore {
        simd::Path saved = simd::ActivePath();
        ~Restore() { simd::UsePath(saved); }
    } restore;
    EXPECT_TRUE(simd::UsePath(simd::Path::Plain));
    return fn();
}

} // namespace vyr::testing
