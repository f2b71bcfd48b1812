#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "core/workers.h"

namespace {

// Every part of every job runs once, on its own rows, and the caller returns
// only after all of them; many jobs in a row catch a lost wake-up (a hang).
TEST(Workers, EveryPartRunsOnceWithItsRows) {
    for (std::int32_t n : {1, 2, 3, 5}) {
        ASSERT_EQ(vyr::StartWorkers(n), n);
        EXPECT_EQ(vyr::WorkerCount(), n);
        for (int job = 0; job < 300; ++job) {
            std::atomic<std::int32_t> seen[8] = {};
            std::atomic<std::int32_t> bad{0};
            vyr::ForEachWorker([&](std::int32_t part, std::int32_t parts) {
                if (parts != n || vyr::RowPhase != part || vyr::RowStride != parts) bad.fetch_add(1);
                // A job started inside a job runs whole on this thread, on this thread's rows.
                std::int32_t inner = 0;
                vyr::ForEachWorker([&](std::int32_t p, std::int32_t ps) {
                    inner += ps;
                    if (p != 0 || vyr::RowPhase != part) bad.fetch_add(1);
                });
                if (inner != 1) bad.fetch_add(1);
                seen[part].fetch_add(1);
            });
            ASSERT_EQ(bad.load(), 0) << n << " threads, job " << job;
            for (std::int32_t p = 0; p < 8; ++p) ASSERT_EQ(seen[p].load(), p < n ? 1 : 0) << n << " threads, part " << p;
        }
        EXPECT_EQ(vyr::RowStride, 1);
        vyr::StopWorkers();
        EXPECT_EQ(vyr::WorkerCount(), 1);
    }
}

TEST(Workers, CountsOutsideTheRangeAreClamped) {
    EXPECT_EQ(vyr::StartWorkers(0), 1);
    EXPECT_EQ(vyr::StartWorkers(vyr::kMaxWorkers + 5), vyr::kMaxWorkers);
    vyr::StopWorkers();
    EXPECT_GE(vyr::DefaultWorkerCount(), 1);
}

// Interleaved rows: every row, negative ones included, has exactly one owner,
// and FirstOwnedRow finds the owner's first row at or after any top.
TEST(Workers, RowsHaveOneOwner) {
    for (std::int32_t stride : {1, 2, 3, 4}) {
        for (std::int32_t y = -7; y < 20; ++y) {
            std::int32_t owners = 0;
            for (std::int32_t phase = 0; phase < stride; ++phase) {
                vyr::RowPhase = phase;
                vyr::RowStride = stride;
                if (vyr::OwnsRow(y)) ++owners;
                const std::int32_t first = vyr::FirstOwnedRow(y);
                EXPECT_TRUE(first >= y && first < y + stride && vyr::OwnsRow(first)) << stride << " " << phase << " " << y;
            }
            EXPECT_EQ(owners, 1) << "row " << y << ", stride " << stride;
        }
    }
    vyr::RowPhase = 0;
    vyr::RowStride = 1;
}

// Parts are contiguous, in order, whole multiples of the grain but the last,
// and together exactly the range.
TEST(Workers, PartsCoverTheRangeInWholeGrains) {
    const struct {
        std::int32_t count, grain, parts;
    } cases[] = {{460800, 1280, 2}, {460800, 1280, 3}, {460806, 1280, 3}, {5, 1, 3}, {100, 1280, 2}, {0, 1, 4}};
    for (const auto& c : cases) {
        std::int32_t next = 0;
        for (std::int32_t p = 0; p < c.parts; ++p) {
            const vyr::IndexRange r = vyr::PartOf(c.count, c.grain, p, c.parts);
            EXPECT_EQ(r.begin, next) << c.count << "/" << c.parts;
            EXPECT_LE(r.begin, r.end);
            if (p + 1 < c.parts) {
                EXPECT_EQ(r.end % c.grain, 0);
            }
            next = r.end;
        }
        EXPECT_EQ(next, c.count);
    }
}

} // namespace
