// Collection of visible faces and the depth sort.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render_fixture.h"
#include "simd_paths.h"

namespace vyr {
namespace {

using test::Mesh;
using test::ViewSize;

// One object with one face whose screen corners are given directly.
struct OneFace {
    Mesh mesh{3, 1};
    OneFace(ScreenVertex a, ScreenVertex b, ScreenVertex c) {
        mesh.Screen[0] = a;
        mesh.Screen[1] = b;
        mesh.Screen[2] = c;
        mesh.Faces[0] = Face{0, 1, 2, 7};
    }
    std::int32_t Collect() {
        FaceList.Count = 777;
        CollectVisibleFaces(&mesh.Obj, 1);
        return FaceList.Count;
    }
};

TEST(CollectVisibleFaces, AcceptanceRules) {
    ViewSize view(640, 360);
    struct Case {
        const char* what;
        ScreenVertex a, b, c;
        std::uint8_t doubleSided, noFarCull;
        std::int32_t count;
    };
    const Case cases[] = {
        {"counter-clockwise on screen", {0, 0, 10}, {0, 10, 10}, {10, 0, 10}, 0, 0, 1},
        {"clockwise", {0, 0, 10}, {10, 0, 10}, {0, 10, 10}, 0, 0, 0},
        {"clockwise, double sided", {0, 0, 10}, {10, 0, 10}, {0, 10, 10}, 1, 0, 1},
        {"degenerate (zero area)", {0, 0, 10}, {5, 5, 10}, {10, 10, 10}, 0, 0, 0},
        {"one corner at depth 0", {0, 0, 10}, {0, 10, 0}, {10, 0, 10}, 1, 0, 0},
        {"one corner behind", {0, 0, 10}, {0, 10, -4}, {10, 0, 10}, 1, 1, 0},
        {"all at the far depth", {0, 0, 40000}, {0, 10, 40000}, {10, 0, 50000}, 0, 0, 0},
        {"far, NoFarCull", {0, 0, 40000}, {0, 10, 40000}, {10, 0, 50000}, 0, 1, 1},
        {"one corner at 39999", {0, 0, 40000}, {0, 10, 39999}, {10, 0, 40000}, 0, 0, 1},
        {"wholly above", {0, -30, 10}, {0, -20, 10}, {10, -30, 10}, 0, 0, 0},
        {"wholly below", {0, 360, 10}, {0, 370, 10}, {10, 360, 10}, 0, 0, 0},
        {"wholly left", {-20, 0, 10}, {-20, 10, 10}, {-1, 0, 10}, 0, 0, 0},
        {"wholly right", {640, 0, 10}, {640, 10, 10}, {650, 0, 10}, 0, 0, 0},
        {"touching the last row", {0, 359, 10}, {0, 370, 10}, {10, 359, 10}, 0, 0, 1},
        {"spanning left to right", {-100, 0, 10}, {-100, 10, 10}, {900, 0, 10}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        OneFace f(c.a, c.b, c.c);
        f.mesh.Obj.DoubleSided = c.doubleSided;
        f.mesh.Obj.NoFarCull = c.noFarCull;
        EXPECT_EQ(f.Collect(), c.count) << c.what;
    }
}

TEST(CollectVisibleFaces, RecordsMeanDepthAndReference) {
    ViewSize view(640, 360);
    Mesh empty(0, 0);
    OneFace f({0, 0, 10}, {0, 10, 11}, {10, 0, 15});
    MeshObject objects[2] = {empty.Obj, f.mesh.Obj};
    CollectVisibleFaces(objects, 2);
    ASSERT_EQ(FaceList.Count, 1);
    EXPECT_EQ(FaceList.Depth[0], 12);  // 36 div 3
    EXPECT_EQ(FaceList.Ref[0].ObjectIndex, 1);
    EXPECT_EQ(FaceList.Ref[0].FaceIndex, 0);
}

TEST(CollectVisibleFaces, EmptyOrRejectedWorldLeavesNothing) {
    ViewSize view(640, 360);
    FaceList.Count = 5;
    CollectVisibleFaces(nullptr, 0);
    EXPECT_EQ(FaceList.Count, 0);
    OneFace f({0, 0, 10}, {0, 10, 10}, {10, 0, 10});
    f.mesh.Obj.BoxCull = 1;
    f.mesh.Obj.Visible = 0;
    EXPECT_EQ(f.Collect(), 0);
    f.mesh.Obj.Visible = 1;
    EXPECT_EQ(f.Collect(), 1);
}

TEST(CollectVisibleFaces, SortsAscendingWithTheQuicksortTieOrder) {
    ViewSize view(640, 360);
    // Four faces whose mean depths are 5, 3, 9, 3.
    const std::int32_t depths[4] = {5, 3, 9, 3};
    Mesh mesh(12, 4);
    for (int f = 0; f < 4; ++f) {
        mesh.Screen[3 * f] = ScreenVertex{0, 0, depths[f]};
        mesh.Screen[3 * f + 1] = ScreenVertex{0, 10, depths[f]};
        mesh.Screen[3 * f + 2] = ScreenVertex{10, 0, depths[f]};
        mesh.Faces[f] = Face{static_cast<std::uint16_t>(3 * f), static_cast<std::uint16_t>(3 * f + 1),
                             static_cast<std::uint16_t>(3 * f + 2), 0};
    }
    CollectVisibleFaces(&mesh.Obj, 1);
    ASSERT_EQ(FaceList.Count, 4);
    const std::int32_t sortedDepth[4] = {3, 3, 5, 9};
    // The partition leaves the second 3 (face 3) ahead of the first (face 1),
    // so drawing from the end goes 9, 5, then face 1, then face 3.
    const std::uint16_t sortedFace[4] = {3, 1, 0, 2};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(FaceList.Depth[k], sortedDepth[k]) << k;
        EXPECT_EQ(FaceList.Ref[k].FaceIndex, sortedFace[k]) << k;
    }
}

TEST(SortFaceList, AgreesWithAnyAscendingOrderOnLargeInput) {
    static VisibleFaceList list;
    list.Count = 5000;
    std::uint32_t seed = 12345;
    for (int k = 0; k < list.Count; ++k) {
        seed = seed * 1103515245u + 12345u;
        list.Depth[k] = static_cast<std::int32_t>((seed >> 8) % 300);
        list.Ref[k] = FaceRef{static_cast<std::uint16_t>(list.Depth[k]), static_cast<std::uint16_t>(k)};
    }
    SortFaceList(list, 0, list.Count - 1);
    for (int k = 1; k < list.Count; ++k) ASSERT_LE(list.Depth[k - 1], list.Depth[k]) << k;
    // Depth and Ref moved together.
    for (int k = 0; k < list.Count; ++k) ASSERT_EQ(list.Ref[k].ObjectIndex, list.Depth[k]) << k;
}

// The tie order the show's frames depend on, written out independently on
// separate depth and reference arrays: Hoare's scans around the middle
// element's depth, the left part first, the right part as the next turn.
void TieOrderSort(std::vector<std::int32_t>& d, std::vector<FaceRef>& r, std::int32_t lo, std::int32_t hi) {
    while (true) {
        std::int32_t i = lo, j = hi;
        const std::int32_t pivot = d[static_cast<std::size_t>((lo + hi) / 2)];
        do {
            while (d[static_cast<std::size_t>(i)] < pivot) ++i;
            while (d[static_cast<std::size_t>(j)] > pivot) --j;
            if (i <= j) {
                std::swap(d[static_cast<std::size_t>(i)], d[static_cast<std::size_t>(j)]);
                std::swap(r[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) TieOrderSort(d, r, lo, j);
        if (i >= hi) return;
        lo = i;
    }
}

// Every size from 2 to 40 and some larger (up to a few thousand, the size of
// a busy frame's list), depths from a handful of values
// (ties everywhere, every pattern of two and three) to a wide signed range,
// sorted as a whole and as a sub-range with words left untouched around it,
// on every vector path.
TEST(SortFaceList, KeepsTheTieOrderOfThePartitionScheme) {
    static VisibleFaceList list;
    testing::OnEveryPath([](simd::Path) {
        std::mt19937 rng(4242);
        for (const std::int32_t spread : {1, 2, 3, 5, 40, 2000000000}) {
            for (std::int32_t n = 2; n <= 4400; n += n < 40 ? 1 : n < 300 ? 37 : 1367) {
                for (int round = 0; round < 6; ++round) {
                    const std::int32_t lo = round % 2 == 0 ? 0 : 3;
                    const std::int32_t count = lo + n + (round % 2 == 0 ? 0 : 2);
                    std::vector<std::int32_t> d(static_cast<std::size_t>(count));
                    std::vector<FaceRef> r(static_cast<std::size_t>(count));
                    for (std::int32_t k = 0; k < count; ++k) {
                        const std::int64_t v = static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(spread)) -
                                               (spread > 100 ? spread / 2 : 0);
                        d[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(v);
                        // Few object numbers, so that face 0 of object 0 (a
                        // reference of all zero bits) often takes part in ties.
                        r[static_cast<std::size_t>(k)] =
                            FaceRef{static_cast<std::uint16_t>(rng() % 3), static_cast<std::uint16_t>(k)};
                        list.Depth[k] = d[static_cast<std::size_t>(k)];
                        list.Ref[k] = r[static_cast<std::size_t>(k)];
                    }
                    list.Count = count;
                    TieOrderSort(d, r, lo, lo + n - 1);
                    SortFaceList(list, lo, lo + n - 1);
                    for (std::int32_t k = 0; k < count; ++k) {
                        ASSERT_EQ(list.Depth[k], d[static_cast<std::size_t>(k)]) << "spread " << spread << " n " << n << " at " << k;
                        ASSERT_EQ(list.Ref[k].FaceIndex, r[static_cast<std::size_t>(k)].FaceIndex)
                            << "spread " << spread << " n " << n << " at " << k;
                        ASSERT_EQ(list.Ref[k].ObjectIndex, r[static_cast<std::size_t>(k)].ObjectIndex) << k;
                    }
                }
            }
        }
    });
}

// Every way two to six depths can compare (each choice of depths 0 .. n - 1
// for n words), on every vector path.
TEST(SortFaceList, KeepsTheTieOrderForEveryPatternOfAFewWords) {
    static VisibleFaceList list;
    testing::OnEveryPath([](simd::Path) {
        for (std::int32_t n = 2; n <= 6; ++n) {
            std::int32_t choices = 1;
            for (std::int32_t k = 0; k < n; ++k) choices *= n;
            for (std::int32_t c = 0; c < choices; ++c) {
                std::vector<std::int32_t> d(static_cast<std::size_t>(n));
                std::vector<FaceRef> r(static_cast<std::size_t>(n));
                for (std::int32_t k = 0, rest = c; k < n; ++k, rest /= n) {
                    d[static_cast<std::size_t>(k)] = rest % n;
                    r[static_cast<std::size_t>(k)] = FaceRef{0, static_cast<std::uint16_t>(k)};
                    list.Depth[k] = d[static_cast<std::size_t>(k)];
                    list.Ref[k] = r[static_cast<std::size_t>(k)];
                }
                list.Count = n;
                TieOrderSort(d, r, 0, n - 1);
                SortFaceList(list, 0, n - 1);
                for (std::int32_t k = 0; k < n; ++k)
                    ASSERT_EQ(list.Ref[k].FaceIndex, r[static_cast<std::size_t>(k)].FaceIndex)
                        << "n " << n << " depths " << c << " at " << k;
            }
        }
    });
}

TEST(CollectVisibleFaces, StopsAtTheListCapacity) {
    ViewSize view(640, 360);
    const int faces = MaxVisibleFaces + 50;
    Mesh mesh(3, faces);
    mesh.Screen[0] = ScreenVertex{0, 0, 10};
    mesh.Screen[1] = ScreenVertex{0, 10, 10};
    mesh.Screen[2] = ScreenVertex{10, 0, 10};
    for (int f = 0; f < faces; ++f) mesh.Faces[f] = Face{0, 1, 2, 0};
    CollectVisibleFaces(&mesh.Obj, 1);
    EXPECT_EQ(FaceList.Count, MaxVisibleFaces);
    // The faces kept are the first ones in collection order.
    std::int32_t maxFace = 0;
    for (int k = 0; k < FaceList.Count; ++k)
        maxFace = std::max<std::int32_t>(maxFace, FaceList.Ref[k].FaceIndex);
    EXPECT_EQ(maxFace, MaxVisibleFaces - 1);
}

} // namespace
} // namespace vyr
