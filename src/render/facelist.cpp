// Gathering the faces that can be seen and ordering them by depth for the
// painter's method.
#include <cstdint>
#include <utility>

#include "host/frame.h"
#include "render/fixed_arith.h"
#include "render/render.h"

namespace vyr {

VisibleFaceList FaceList;

namespace {

// Depth and reference travel as one 64-bit word while sorting (depth in the
// high half), so every exchange moves one word instead of two. The partition
// compares only the depth half: "below the pivot depth" is "below pivot << 32",
// "above it" is "above (pivot << 32) | all low bits", whatever the reference.
std::uint64_t SortWords[MaxVisibleFaces];

inline std::int64_t KeyOf(std::uint64_t w) { return static_cast<std::int64_t>(w); }

// Hoare's partition in blocks. The scheme swaps the k-th word from the left
// that is not below the pivot depth with the k-th word from the right that is
// not above it, for as long as the two scans have not met; so the stopping
// places of a whole block on each side can be found first, without a branch
// per word (on random depths every such branch is a coin toss), and then
// exchanged in pairs. A block is scanned only out of the unscanned middle, so
// no swap reaches a word the other side has yet to scan, and the swaps are
// exactly the scheme's; blocks shrink with the middle down to one word. The
// meeting of the scans is left to the word-by-word loop, handed the state the
// scheme has at that point: i on the first stop not yet swapped (or the first
// word not yet scanned), j likewise; the words passed over are all below (or
// above) the pivot, as the scheme's own scans would have passed them.
constexpr std::int32_t kBlock = 64;
// Below this many words the word-by-word loop alone is as quick.
constexpr std::int32_t kBlockRange = 8;

void PartitionBlocks(std::uint64_t* a, std::int32_t& iRef, std::int32_t& jRef, std::int64_t below,
                     std::int64_t above) {
    std::int32_t i = iRef, j = jRef;
    std::uint8_t left[kBlock], right[kBlock];
    std::int32_t leftCount = 0, leftNext = 0, rightCount = 0, rightNext = 0;
    std::int32_t leftBase = i, rightBase = j;
    for (;;) {
        // One side at least has used up its stops.
        const bool scanLeft = leftNext == leftCount, scanRight = rightNext == rightCount;
        std::int32_t size = (j - i + 1) / ((scanLeft ? 1 : 0) + (scanRight ? 1 : 0));
        if (size > kBlock) size = kBlock;
        if (size <= 0) break;
        if (scanLeft) {
            leftBase = i;
            leftCount = 0;
            leftNext = 0;
            for (std::int32_t t = 0; t < size; ++t) {
                left[leftCount] = static_cast<std::uint8_t>(t);
                leftCount += KeyOf(a[i + t]) >= below;
            }
            i += size;
        }
        if (scanRight) {
            rightBase = j;
            rightCount = 0;
            rightNext = 0;
            for (std::int32_t t = 0; t < size; ++t) {
                right[rightCount] = static_cast<std::uint8_t>(t);
                rightCount += KeyOf(a[j - t]) <= above;
            }
            j -= size;
        }
        const std::int32_t pairs =
            leftCount - leftNext < rightCount - rightNext ? leftCount - leftNext : rightCount - rightNext;
        for (std::int32_t t = 0; t < pairs; ++t)
            std::swap(a[leftBase + left[leftNext + t]], a[rightBase - right[rightNext + t]]);
        leftNext += pairs;
        rightNext += pairs;
    }
    iRef = leftNext < leftCount ? leftBase + left[leftNext] : i;
    jRef = rightNext < rightCount ? rightBase - right[rightNext] : j;
}

void SortWordsRange(std::uint64_t* a, std::int32_t lo, std::int32_t hi) {
    // The drawing order of equal depths is whatever this exact partition
    // scheme leaves, so it is kept as it is rather than replaced by std::sort.
    for (;;) {
        std::int32_t i = lo;
        std::int32_t j = hi;
        const std::uint64_t pivot = a[(lo + hi) / 2] & 0xFFFFFFFF00000000ull;
        const std::int64_t below = KeyOf(pivot);
        const std::int64_t above = KeyOf(pivot | 0xFFFFFFFFull);
        if (hi - lo + 1 >= kBlockRange) PartitionBlocks(a, i, j, below, above);
        do {
            while (KeyOf(a[i]) < below) ++i;
            while (KeyOf(a[j]) > above) --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) SortWordsRange(a, lo, j);
        // The second recursion is the loop's next turn.
        if (i >= hi) return;
        lo = i;
    }
}

} // namespace

void SortFaceList(VisibleFaceList& list, std::int32_t lo, std::int32_t hi) {
    if (lo >= hi) return;
    std::uint64_t* a = SortWords;
    for (std::int32_t k = lo; k <= hi; ++k) {
        const FaceRef r = list.Ref[k];
        a[k] = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(list.Depth[k])) << 32) |
               (static_cast<std::uint32_t>(r.ObjectIndex) << 16) | r.FaceIndex;
    }
    SortWordsRange(a, lo, hi);
    for (std::int32_t k = lo; k <= hi; ++k) {
        const std::uint64_t w = a[k];
        list.Depth[k] = static_cast<std::int32_t>(static_cast<std::uint32_t>(w >> 32));
        list.Ref[k] = FaceRef{static_cast<std::uint16_t>(w >> 16), static_cast<std::uint16_t>(w)};
    }
}

void CollectVisibleFaces(MeshObject* objects, std::int32_t objectCount) {
    using detail::WMul;
    using detail::WSub;
    VisibleFaceList& list = FaceList;
    list.Count = 0;
    const std::int32_t w = FrameWidth;
    const std::int32_t h = FrameHeight;
    for (std::int32_t o = 0; o < objectCount; ++o) {
        const MeshObject& obj = objects[o];
        if (obj.BoxCull && !obj.Visible) continue;
        const ScreenVertex* sv = obj.ScreenVertices;
        for (std::int32_t f = 0; f < obj.FaceCount; ++f) {
            const Face& face = obj.Faces[f];
            const ScreenVertex& a = sv[face.A];
            const ScreenVertex& b = sv[face.B];
            const ScreenVertex& c = sv[face.C];
            if (a.z <= 0 || b.z <= 0 || c.z <= 0) continue;
            if (!obj.NoFarCull && a.z >= FarDepth && b.z >= FarDepth && c.z >= FarDepth) continue;
            if (!obj.DoubleSided) {
                const std::int32_t cross = WSub(WMul(WSub(b.y, a.y), WSub(c.x, a.x)),
                                                WMul(WSub(c.y, a.y), WSub(b.x, a.x)));
                if (cross <= 0) continue;
            }
            if (a.y < 0 && b.y < 0 && c.y < 0) continue;
            if (a.y >= h && b.y >= h && c.y >= h) continue;
            if (a.x < 0 && b.x < 0 && c.x < 0) continue;
            if (a.x >= w && b.x >= w && c.x >= w) continue;
            if (list.Count >= MaxVisibleFaces) continue;
            // Depths are below 2^31 / 3 in practice; the sum wraps like the
            // 32-bit word it is.
            list.Depth[list.Count] = detail::WAdd(detail::WAdd(a.z, b.z), c.z) / 3;
            list.Ref[list.Count] = FaceRef{static_cast<std::uint16_t>(o), static_cast<std::uint16_t>(f)};
            ++list.Count;
        }
    }
    if (list.Count > 0) SortFaceList(list, 0, list.Count - 1);
}

} // namespace vyr
