// Gathering the faces that can be seen and ordering them by depth for the
// painter's method.
#include <cstdint>
#include <utility>

#include "core/simd.h"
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
// Three words past the list's room let the AVX2 partition read whole vectors
// up to three words beyond a range's end (what it reads there is ignored).
std::uint64_t SortWords[MaxVisibleFaces + 3];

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

#if VYR_SIMD_HAS_AVX2
// Bit t: whether word from + t (t < size <= 64) lies past bound, under it or,
// Over, above it; read four words at a time.
template <bool Over>
VYR_TARGET_AVX2 VYR_SIMD_INLINE std::uint64_t BeyondBits(const std::uint64_t* a, std::int32_t from, std::int32_t size,
                                                         const __m256i& bound) {
    std::uint64_t m = 0;
    for (std::int32_t t = 0; t < size; t += 4) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + from + t));
        const __m256i beyond = Over ? _mm256_cmpgt_epi64(w, bound) : _mm256_cmpgt_epi64(bound, w);
        m |= static_cast<std::uint64_t>(_mm256_movemask_pd(_mm256_castsi256_pd(beyond))) << t;
    }
    return m;
}

// PartitionBlocks with each block's stops found four words at a time, held as
// bits (bit t: word t of the block, counted upwards from the block's lowest
// word on both sides); the k-th stop from the left is the k-th lowest bit of
// the left block, the k-th from the right the k-th highest of the right
// block, so the swaps and the state handed on are PartitionBlocks' own. The
// vectors may read up to three words past a block (past the range's end on
// either side), whose bits are dropped.
VYR_TARGET_AVX2 void PartitionBlocksAvx2(std::uint64_t* a, std::int32_t& iRef, std::int32_t& jRef,
                                         std::int64_t below, std::int64_t above) {
    static_assert(kBlock == 64, "a block's stops fill one 64-bit word");
    std::int32_t i = iRef, j = jRef;
    std::uint64_t leftStops = 0, rightStops = 0;
    std::int32_t leftBase = i, rightBase = j;
    const __m256i belowV = _mm256_set1_epi64x(below), aboveV = _mm256_set1_epi64x(above);
    for (;;) {
        // One side at least has used up its stops.
        const bool scanLeft = leftStops == 0, scanRight = rightStops == 0;
        std::int32_t size = (j - i + 1) / ((scanLeft ? 1 : 0) + (scanRight ? 1 : 0));
        if (size > kBlock) size = kBlock;
        if (size <= 0) break;
        const std::uint64_t inBlock = size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << size) - 1;
        if (scanLeft) {
            leftBase = i;
            leftStops = ~BeyondBits<false>(a, i, size, belowV) & inBlock;
            i += size;
        }
        if (scanRight) {
            rightBase = j - size + 1;
            rightStops = ~BeyondBits<true>(a, rightBase, size, aboveV) & inBlock;
            j -= size;
        }
        while (leftStops != 0 && rightStops != 0) {
            const std::int32_t l = __builtin_ctzll(leftStops), r = 63 - __builtin_clzll(rightStops);
            leftStops &= leftStops - 1;
            rightStops ^= std::uint64_t{1} << r;
            std::swap(a[leftBase + l], a[rightBase + r]);
        }
    }
    iRef = leftStops != 0 ? leftBase + __builtin_ctzll(leftStops) : i;
    jRef = rightStops != 0 ? rightBase + 63 - __builtin_clzll(rightStops) : j;
}
#endif

// The scheme on ranges of two to four words, whose outcome depends only on
// how their depths compare: a table gives, for each pattern, where each word
// ends up, found by running the scheme itself (on separate arrays) over
// every pattern once, at compile time. Such ranges are most of the scheme's
// turns, and their scans' branches go either way.
struct SmallOrders {
    std::uint8_t three[64][3];
    std::uint8_t four[256][4];
};

// The scheme on depths d[lo .. hi], moving each word's place p with it.
constexpr void SchemeOn(std::int32_t* d, std::uint8_t* p, std::int32_t lo, std::int32_t hi) {
    for (;;) {
        std::int32_t i = lo, j = hi;
        const std::int32_t pivot = d[(lo + hi) / 2];
        do {
            while (d[i] < pivot) ++i;
            while (d[j] > pivot) --j;
            if (i <= j) {
                std::swap(d[i], d[j]);
                std::swap(p[i], p[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) SchemeOn(d, p, lo, j);
        if (i >= hi) return;
        lo = i;
    }
}

// A range's pattern: for each word, how many depths lie under its own, in
// two bits a word from the lowest.
template <int N>
constexpr std::int32_t PatternOf(const std::int32_t* d) {
    std::int32_t code = 0;
    for (int i = 0; i < N; ++i) {
        std::int32_t under = 0;
        for (int k = 0; k < N; ++k) under += d[k] < d[i] ? 1 : 0;
        code |= under << (2 * i);
    }
    return code;
}

// Every pattern of N depths is among the N^N choices of 0 .. N - 1.
template <int N>
constexpr void FillOrders(std::uint8_t (*order)[N]) {
    std::int32_t choices = 1;
    for (int k = 0; k < N; ++k) choices *= N;
    for (std::int32_t c = 0; c < choices; ++c) {
        std::int32_t d[N] = {};
        std::uint8_t p[N] = {};
        for (std::int32_t k = 0, rest = c; k < N; ++k, rest /= N) {
            d[k] = rest % N;
            p[k] = static_cast<std::uint8_t>(k);
        }
        const std::int32_t code = PatternOf<N>(d);
        SchemeOn(d, p, 0, N - 1);
        for (int k = 0; k < N; ++k) order[code][k] = p[k];
    }
}

constexpr SmallOrders MakeSmallOrders() {
    SmallOrders t{};
    FillOrders<3>(t.three);
    FillOrders<4>(t.four);
    return t;
}
constexpr SmallOrders kSmallOrders = MakeSmallOrders();

inline std::int32_t DepthOf(std::uint64_t w) { return static_cast<std::int32_t>(w >> 32); }
inline std::int32_t Under(std::int32_t a, std::int32_t b) { return a < b ? 1 : 0; }

// The scheme on a[0 .. n - 1], 2 <= n <= 4, without a branch on the depths.
inline void SortSmall(std::uint64_t* a, std::int32_t n) {
    if (n == 2) {
        // The scheme exchanges two words unless the second is deeper.
        const std::uint64_t x = a[0], y = a[1];
        const bool swap = DepthOf(y) <= DepthOf(x);
        a[0] = swap ? y : x;
        a[1] = swap ? x : y;
        return;
    }
    const std::uint64_t w[4] = {a[0], a[1], a[2], n == 4 ? a[3] : 0};
    const std::int32_t d0 = DepthOf(w[0]), d1 = DepthOf(w[1]), d2 = DepthOf(w[2]);
    if (n == 3) {
        const std::int32_t code = (Under(d1, d0) + Under(d2, d0)) | (Under(d0, d1) + Under(d2, d1)) << 2 |
                                  (Under(d0, d2) + Under(d1, d2)) << 4;
        const std::uint8_t* to = kSmallOrders.three[code];
        a[0] = w[to[0]];
        a[1] = w[to[1]];
        a[2] = w[to[2]];
        return;
    }
    const std::int32_t d3 = DepthOf(w[3]);
    const std::int32_t code = (Under(d1, d0) + Under(d2, d0) + Under(d3, d0)) |
                              (Under(d0, d1) + Under(d2, d1) + Under(d3, d1)) << 2 |
                              (Under(d0, d2) + Under(d1, d2) + Under(d3, d2)) << 4 |
                              (Under(d0, d3) + Under(d1, d3) + Under(d2, d3)) << 6;
    const std::uint8_t* to = kSmallOrders.four[code];
    a[0] = w[to[0]];
    a[1] = w[to[1]];
    a[2] = w[to[2]];
    a[3] = w[to[3]];
}

template <bool Avx2>
void SortWordsRange(std::uint64_t* a, std::int32_t lo, std::int32_t hi) {
    // The drawing order of equal depths is whatever this exact partition
    // scheme leaves, so it is kept as it is rather than replaced by std::sort.
    for (;;) {
        if (hi - lo < 4) {
            SortSmall(a + lo, hi - lo + 1);
            return;
        }
        std::int32_t i = lo;
        std::int32_t j = hi;
        const std::uint64_t pivot = a[(lo + hi) / 2] & 0xFFFFFFFF00000000ull;
        const std::int64_t below = KeyOf(pivot);
        const std::int64_t above = KeyOf(pivot | 0xFFFFFFFFull);
        if (hi - lo + 1 >= kBlockRange) {
#if VYR_SIMD_HAS_AVX2
            if constexpr (Avx2) PartitionBlocksAvx2(a, i, j, below, above);
            else
#endif
                PartitionBlocks(a, i, j, below, above);
        }
        do {
            while (KeyOf(a[i]) < below) ++i;
            while (KeyOf(a[j]) > above) --j;
            if (i <= j) {
                std::swap(a[i], a[j]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) SortWordsRange<Avx2>(a, lo, j);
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
#if VYR_SIMD_HAS_AVX2
    if (simd::ActivePath() == simd::Path::Avx2)
        SortWordsRange<true>(a, lo, hi);
    else
#endif
        SortWordsRange<false>(a, lo, hi);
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
