#include "fx/transitions.h"

#include <cstddef>
#include <cstring>

#include "core/simd.h"
#include "core/workers.h"
#include "fx/blend.h"
#include "host/frame.h"

namespace vyr {

namespace {

// Eight pixels, one 16-bit lane each, fill one 16-byte register; sixteen
// fill one AVX2 register in the functions compiled for AVX2; the one-lane form
// is the plain path and serves the pixels after the last full register. The
// operations are written once over the wrapper Px<Bytes>.
using simd::I16x16;
using simd::I16x8;
using simd::U16x16;
using simd::U16x8;

template <int Bytes>
struct Lane;
template <>
struct Lane<2> {
    using U = std::uint16_t;
    using I = std::int16_t;
};
template <>
struct Lane<16> {
    using U = U16x8;
    using I = I16x8;
};
template <>
struct Lane<32> {
    using U = U16x16;
    using I = I16x16;
};

#define VYR_INLINE VYR_SIMD_INLINE

// The helpers over Px<32> are always inlined into the AVX2 functions, so the
// calling convention of their vector values never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

template <int B>
struct Px {
    using T = typename Lane<B>::U;
    static constexpr std::uint32_t Lanes = B / 2;
    T v;
};

template <int B>
VYR_INLINE Px<B> Make(auto x) {
    return {static_cast<typename Px<B>::T>(x)};
}
template <int B>
VYR_INLINE Px<B> operator+(Px<B> a, Px<B> b) { return Make<B>(a.v + b.v); }
template <int B>
VYR_INLINE Px<B> operator-(Px<B> a, Px<B> b) { return Make<B>(a.v - b.v); }
template <int B>
VYR_INLINE Px<B> operator+(Px<B> a, std::uint16_t k) { return Make<B>(a.v + k); }
template <int B>
VYR_INLINE Px<B> operator-(Px<B> a, std::uint16_t k) { return Make<B>(a.v - k); }
template <int B>
VYR_INLINE Px<B> operator*(Px<B> a, std::uint16_t k) { return Make<B>(a.v * k); }
template <int B>
VYR_INLINE Px<B> operator&(Px<B> a, std::uint16_t k) { return Make<B>(a.v & k); }
template <int B>
VYR_INLINE Px<B> operator|(Px<B> a, Px<B> b) { return Make<B>(a.v | b.v); }
template <int B>
VYR_INLINE Px<B> operator>>(Px<B> a, int s) { return Make<B>(a.v >> s); }
template <int B>
VYR_INLINE Px<B> operator<<(Px<B> a, int s) { return Make<B>(a.v << s); }
template <int B>
VYR_INLINE Px<B> Min(Px<B> a, std::uint16_t k) {
    const typename Px<B>::T m = a.v - a.v + k;
    return Make<B>(a.v < m ? a.v : m);
}
template <int B>
VYR_INLINE Px<B> Load(const Pixel565* p) {
    Px<B> x;
    std::memcpy(&x.v, p, B);
    return x;
}
template <int B>
VYR_INLINE void Store(Pixel565* p, Px<B> x) { std::memcpy(p, &x.v, B); }
template <int B>
VYR_INLINE Px<B> Red(Px<B> p) { return p >> 11; }
template <int B>
VYR_INLINE Px<B> Green(Px<B> p) { return (p >> 5) & 63; }
template <int B>
VYR_INLINE Px<B> Blue(Px<B> p) { return p & 31; }
template <int B>
VYR_INLINE Px<B> Pack(Px<B> r, Px<B> g, Px<B> b) { return (r << 11) | ((g & 63) << 5) | (b & 31); }

// Per-pixel arithmetic in unsigned 16-bit lanes; the same expressions serve
// one lane or a register of them.
struct CrossFadeBiased {
    std::uint16_t level;
    template <int B>
    VYR_INLINE Px<B> operator()(Px<B> p, Px<B> q) const {
        const std::uint16_t L = level, bias = static_cast<std::uint16_t>(level >> 2);
        auto mix = [&](Px<B> a, Px<B> b) { return a + ((((b - a) + 64) * L) >> 8) - bias; };
        return Pack(mix(Red(p), Red(q)), mix(Green(p), Green(q)), mix(Blue(p), Blue(q)));
    }
};

struct AddSat {
    template <int B>
    VYR_INLINE Px<B> operator()(Px<B> a, Px<B> b) const {
        return Pack(Min(Red(a) + Red(b), 31), Min(Green(a) + Green(b), 63),
                    Min(Blue(a) + Blue(b), 31));
    }
};

struct FadeAddOp {
    std::uint16_t level;
    template <int B>
    VYR_INLINE Px<B> operator()(Px<B> base, Px<B> src) const {
        const std::uint16_t L = level;
        const Px<B> r = (Red(src) * L) >> 8, g = (Green(src) * L) >> 8, b = (Blue(src) * L) >> 8;
        return Pack(Min(Red(base) + r, 31), Min(Green(base) + g, 63), Min(Blue(base) + b, 31));
    }
};

// BurnBlend computed per channel: each channel of a and b with its lowest bit
// dropped, summed, less 30 (62 for green) and stopped at zero, which is what
// the burn table holds for the halved sum.
struct BurnOp {
    template <int B>
    VYR_INLINE Px<B> operator()(Px<B> a, Px<B> b) const {
        auto less = [](Px<B> x, std::uint16_t k) { return x - Min(x, k); };
        const Px<B> r = (Red(a) & 0x1E) + (Red(b) & 0x1E);
        const Px<B> g = (Green(a) & 0x3E) + (Green(b) & 0x3E);
        const Px<B> bl = (Blue(a) & 0x1E) + (Blue(b) & 0x1E);
        return Pack(less(r, 30), less(g, 62), less(bl, 30));
    }
};

// dst[i] = op(a[i], b[i]) for pixels 0 .. n - 1. Each block is loaded whole
// before it is stored, so dst may be a or b itself.
template <int Bytes, class Op>
VYR_INLINE void RunBinary(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t n,
                          Op op) {
    constexpr std::uint32_t lanes = Px<Bytes>::Lanes;
    std::uint32_t i = 0;
    for (; i + lanes <= n; i += lanes) Store(dst + i, op(Load<Bytes>(a + i), Load<Bytes>(b + i)));
    for (; i < n; ++i) dst[i] = op(Px<2>{a[i]}, Px<2>{b[i]}).v;
}

template <class Op>
void RunOneLane(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t n, Op op) {
    RunBinary<2>(dst, a, b, n, op);
}

template <class Op>
void RunWide(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t n, Op op) {
    RunBinary<16>(dst, a, b, n, op);
}

#if VYR_SIMD_HAS_AVX2
template <class Op>
VYR_TARGET_AVX2 void RunAvx2(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t n, Op op) {
    RunBinary<32>(dst, a, b, n, op);
}
#endif

template <class Op>
void Run(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t n, Op op) {
    switch (simd::ActivePath()) {
    case simd::Path::Plain: RunOneLane(dst, a, b, n, op); return;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: RunAvx2(dst, a, b, n, op); return;
#endif
    default: RunWide(dst, a, b, n, op); return;
    }
}

// Pixels covered by the four-pixel operations: whole groups of four.
inline std::uint32_t GroupPixels(std::uint32_t byteCount) { return (byteCount / 8) * 4; }

void CrossFadeExact(Pixel565* dst, const Pixel565* first, const Pixel565* second,
                    std::int32_t level, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::int32_t p = first[i], q = second[i];
        auto mix = [&](std::int32_t a, std::int32_t b) { return a + (((b - a) * level) >> 8); };
        const std::int32_t r = mix(p >> 11, q >> 11);
        const std::int32_t g = mix((p >> 5) & 63, (q >> 5) & 63);
        const std::int32_t b = mix(p & 31, q & 31);
        dst[i] = static_cast<Pixel565>((r << 11) | (g << 5) | b);
    }
}

// The masked operations' lanes: a mask byte per 16-bit pixel lane. AddBlendComputed
// (fx/blend.h) in 16-bit lanes loses red's carry out of the lane; it shows as
// the sum wrapping below an input.
typedef std::uint8_t U8x8 __attribute__((vector_size(8)));
typedef std::uint8_t U8x16 __attribute__((vector_size(16)));
template <int Bytes>
struct MaskLane;
template <>
struct MaskLane<16> {
    using M = U8x8;
};
template <>
struct MaskLane<32> {
    using M = U8x16;
};

// The three masked operations: where the mask byte <= L, the pixel becomes
// the colour (Fill), the source pixel (Copy), or the AddBlend of a non-zero
// source pixel (Blend); elsewhere it stays.
enum class Masked { Fill, Copy, Blend };

template <int B, Masked Kind>
VYR_INLINE void MaskedRun(Pixel565* dst, const Pixel565* src, Pixel565 colour, const std::uint8_t* mask,
                          std::uint32_t L, std::uint32_t n) {
    std::uint32_t i = 0;
    if constexpr (B > 2) {
        using U = typename Lane<B>::U;
        using M = typename MaskLane<B>::M;
        constexpr std::uint32_t lanes = B / 2;
        const std::uint16_t level = static_cast<std::uint16_t>(L);
        for (; i + lanes <= n; i += lanes) {
            U s = U{} + colour, d;
            M m8;
            if constexpr (Kind != Masked::Fill) std::memcpy(&s, src + i, sizeof s);
            std::memcpy(&d, dst + i, sizeof d);
            std::memcpy(&m8, mask + i, sizeof m8);
            const U m = __builtin_convertvector(m8, U);
            U take = reinterpret_cast<U>(m <= level);
            U value = s;
            if constexpr (Kind == Masked::Blend) {
                const U a = s & 0xF7DE, sum = a + (d & 0xF7DE);
                const U carry = sum & 0x0820;
                const U red = reinterpret_cast<U>(sum < a) & 0xF800;
                value = (sum & ~carry) | (carry - (carry >> 5)) | ((carry >> 6) & 0x20) | red;
                take &= reinterpret_cast<U>(s != 0);
            }
            const U out = (value & take) | (d & ~take);
            std::memcpy(dst + i, &out, sizeof out);
        }
    }
    for (; i < n; ++i) {
        const std::uint32_t s = Kind == Masked::Fill ? colour : src[i], d = dst[i];
        std::uint32_t take = 0u - static_cast<std::uint32_t>(mask[i] <= L);
        std::uint32_t value = s;
        if constexpr (Kind == Masked::Blend) {
            value = AddBlend(s, d);
            take &= 0u - static_cast<std::uint32_t>(s != 0);
        }
        dst[i] = static_cast<Pixel565>((value & take) | (d & ~take));
    }
}

#if VYR_SIMD_HAS_AVX2
template <Masked Kind>
VYR_TARGET_AVX2 void MaskedAvx2(Pixel565* dst, const Pixel565* src, Pixel565 colour, const std::uint8_t* mask,
                                std::uint32_t L, std::uint32_t n) {
    MaskedRun<32, Kind>(dst, src, colour, mask, L, n);
}
#endif

template <Masked Kind>
void RunMasked(Pixel565* dst, const Pixel565* src, Pixel565 colour, const std::uint8_t* mask, std::uint32_t L,
            std::uint32_t n) {
    switch (simd::ActivePath()) {
    case simd::Path::Plain: MaskedRun<2, Kind>(dst, src, colour, mask, L, n); return;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: MaskedAvx2<Kind>(dst, src, colour, mask, L, n); return;
#endif
    default: MaskedRun<16, Kind>(dst, src, colour, mask, L, n); return;
    }
}

} // namespace

static void CrossFadeWhole(Pixel565* dst, const Pixel565* first, const Pixel565* second, std::int32_t level,
               std::uint32_t byteCount) {
    if (level <= 0) {
        if (dst != first) CopyPixels(first, dst, byteCount);
        return;
    }
    if (level >= 255) {
        if (dst != second) CopyPixels(second, dst, byteCount);
        return;
    }
    if (MmxPresent)
        Run(dst, first, second, GroupPixels(byteCount),
            CrossFadeBiased{static_cast<std::uint16_t>(level)});
    else
        CrossFadeExact(dst, first, second, level, byteCount / 2);
}

static void AddSaturateWhole(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t byteCount) {
    Run(dst, a, b, GroupPixels(byteCount), AddSat{});
}

static void FadeAddWhole(Pixel565* dst, const Pixel565* base, const Pixel565* src, std::int32_t level,
             std::uint32_t byteCount) {
    if (level <= 0) {
        if (dst != base) CopyPixels(base, dst, byteCount);
        return;
    }
    if (level >= 255) {
        AddSaturateWhole(dst, base, src, byteCount);
        return;
    }
    Run(dst, base, src, GroupPixels(byteCount), FadeAddOp{static_cast<std::uint16_t>(level)});
}

// The masked operations rewrite every pixel (with itself where the mask holds
// it back) and choose by bit masks: a wipe mask is noise to a branch
// predictor.
static void MaskFillWhole(Pixel565* dst, const std::uint8_t* mask, std::uint32_t colour, std::int32_t level,
              std::uint32_t byteCount) {
    if (level < 0) return;
    const std::uint32_t n = byteCount / 2;
    const Pixel565 c = static_cast<Pixel565>(colour);
    if (level > 255) {
        for (std::uint32_t i = 0; i < n; ++i) dst[i] = c;
        return;
    }
    RunMasked<Masked::Fill>(dst, nullptr, c, mask, static_cast<std::uint32_t>(level), n);
}

static void MaskCopyWhole(Pixel565* dst, const Pixel565* src, const std::uint8_t* mask, std::int32_t level,
              std::uint32_t byteCount) {
    if (level < 0) return;
    if (level >= 255) {
        CopyPixels(src, dst, byteCount);
        return;
    }
    RunMasked<Masked::Copy>(dst, src, 0, mask, static_cast<std::uint32_t>(level), byteCount / 2);
}

static void MaskBlendWhole(Pixel565* dst, const Pixel565* src, const std::uint8_t* mask, std::int32_t level,
               std::uint32_t byteCount) {
    if (level < 0) return;
    if (level >= 255) {
        AddSaturateWhole(dst, dst, src, byteCount);
        return;
    }
    RunMasked<Masked::Blend>(dst, src, 0, mask, static_cast<std::uint32_t>(level), byteCount / 2);
}

void BurnPixels(Pixel565* dst, const Pixel565* src, std::uint32_t n) {
    Run(dst, src, dst, n, BurnOp{});
}

void FlipCopy(const Pixel565* src, Pixel565* dst, std::int32_t width, std::int32_t height) {
    if (width <= 0) return;
    const std::uint32_t rowBytes = static_cast<std::uint32_t>(width) * 2;
    for (std::int32_t r = 0; r < height; ++r)
        CopyPixels(src + static_cast<std::ptrdiff_t>(r) * width,
                   dst + static_cast<std::ptrdiff_t>(height - 1 - r) * width, rowBytes);
}

void MirrorCopy(const Pixel565* src, Pixel565* dst, std::int32_t width, std::int32_t height) {
    if (width <= 0) return;
    for (std::int32_t r = 0; r < height; ++r) {
        const Pixel565* s = src + static_cast<std::ptrdiff_t>(r) * width;
        Pixel565* d = dst + static_cast<std::ptrdiff_t>(r) * width;
        for (std::int32_t x = 0; x < width; ++x) d[width - 1 - x] = s[x];
    }
}

// ---- the warp ------------------------------------------------------------

namespace {

// Bilinear filter of one channel: arithmetic shifts.
inline std::int32_t Lerp6(std::int32_t a, std::int32_t b, std::int32_t f) {
    return a + (((b - a) * f) >> 6);
}

inline Pixel565 WarpPixel(const Pixel565* src, std::uint32_t sx, std::uint32_t sy) {
    const std::int32_t width = FrameWidth;
    const Pixel565* p = src + static_cast<std::ptrdiff_t>(sy >> 6) * width + (sx >> 6);
    const std::int32_t fx = static_cast<std::int32_t>(sx & 63), fy = static_cast<std::int32_t>(sy & 63);
    const std::int32_t p00 = p[0], p01 = p[1], p10 = p[640], p11 = p[641];
    auto channel = [&](int shift, std::int32_t m) {
        const std::int32_t a = (p00 >> shift) & m, b = (p01 >> shift) & m;
        const std::int32_t c = (p10 >> shift) & m, d = (p11 >> shift) & m;
        const std::int32_t top = Lerp6(a, b, fx), bottom = Lerp6(c, d, fx);
        return Lerp6(top, bottom, fy) & m;
    };
    return static_cast<Pixel565>((channel(11, 31) << 11) | (channel(5, 63) << 5) | channel(0, 31));
}

void WarpPlain(Pixel565* dst, const Pixel565* src, const std::uint16_t* table,
               std::uint32_t groups) {
    for (std::uint32_t g = 0; g < groups; ++g, table += 8, dst += 4)
        for (int k = 0; k < 4; ++k) dst[k] = WarpPixel(src, table[k], table[4 + k]);
}

// A register of pixels (two or four table groups) per step: the corner
// quadruples are gathered with ordinary loads, then filtered lane-wise.
template <int Bytes>
VYR_INLINE void WarpVectorBody(Pixel565* dst, const Pixel565* src, const std::uint16_t* table,
                               std::uint32_t groups) {
    using U16 = typename Lane<Bytes>::U;
    using I16 = typename Lane<Bytes>::I;
    constexpr int lanes = Bytes / 2;
    constexpr std::uint32_t step = lanes / 4;
    const std::ptrdiff_t width = FrameWidth;
    std::uint32_t g = 0;
    for (; g + step <= groups; g += step, table += 8 * step, dst += lanes) {
        alignas(32) std::int16_t c00[lanes], c01[lanes], c10[lanes], c11[lanes], fx[lanes], fy[lanes];
        for (int j = 0; j < lanes; ++j) {
            const std::uint16_t sx = table[(j >> 2) * 8 + (j & 3)];
            const std::uint16_t sy = table[(j >> 2) * 8 + 4 + (j & 3)];
            const Pixel565* p = src + (sy >> 6) * width + (sx >> 6);
            c00[j] = static_cast<std::int16_t>(p[0]);
            c01[j] = static_cast<std::int16_t>(p[1]);
            c10[j] = static_cast<std::int16_t>(p[640]);
            c11[j] = static_cast<std::int16_t>(p[641]);
            fx[j] = static_cast<std::int16_t>(sx & 63);
            fy[j] = static_cast<std::int16_t>(sy & 63);
        }
        U16 a, b, c, d;
        I16 vfx, vfy;
        std::memcpy(&a, c00, Bytes);
        std::memcpy(&b, c01, Bytes);
        std::memcpy(&c, c10, Bytes);
        std::memcpy(&d, c11, Bytes);
        std::memcpy(&vfx, fx, Bytes);
        std::memcpy(&vfy, fy, Bytes);
        // Fields are cut out of the pixel bits unsigned, then filtered signed.
        auto channel = [&](int shift, std::uint16_t m) -> Px<Bytes> {
            const I16 ca = (I16)((a >> shift) & m), cb = (I16)((b >> shift) & m);
            const I16 cc = (I16)((c >> shift) & m), cd = (I16)((d >> shift) & m);
            const I16 top = ca + (((cb - ca) * vfx) >> 6);
            const I16 bottom = cc + (((cd - cc) * vfx) >> 6);
            return {(U16)(top + (((bottom - top) * vfy) >> 6)) & m};
        };
        const U16 out = (channel(11, 31).v << 11) | (channel(5, 63).v << 5) | channel(0, 31).v;
        std::memcpy(dst, &out, Bytes);
    }
    for (; g < groups; ++g, table += 8, dst += 4)
        for (int k = 0; k < 4; ++k) dst[k] = WarpPixel(src, table[k], table[4 + k]);
}

void WarpVector16(Pixel565* dst, const Pixel565* src, const std::uint16_t* table, std::uint32_t groups) {
    WarpVectorBody<16>(dst, src, table, groups);
}

#if VYR_SIMD_HAS_AVX2
VYR_TARGET_AVX2 void WarpVectorAvx2(Pixel565* dst, const Pixel565* src, const std::uint16_t* table,
                                    std::uint32_t groups) {
    WarpVectorBody<32>(dst, src, table, groups);
}
#endif

} // namespace

static void WarpImageWhole(Pixel565* dst, const Pixel565* src, const std::uint16_t* table,
               std::uint32_t byteCount) {
    const std::uint32_t groups = byteCount / 8;
    if (!MmxPresent) {
        WarpPlain(dst, src, table, groups);
        return;
    }
    switch (simd::ActivePath()) {
    case simd::Path::Plain: WarpPlain(dst, src, table, groups); return;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: WarpVectorAvx2(dst, src, table, groups); return;
#endif
    default: WarpVector16(dst, src, table, groups); return;
    }
}

} // namespace vyr

namespace vyr {

namespace {

// Below this a job costs more than it saves (a sprite's row, a quarter view).
constexpr std::uint32_t kBandMinBytes = 32768;
constexpr std::int32_t kRowBytes = 1280;

inline bool Apart(const void* dst, const void* src, std::uint32_t srcBytes, std::uint32_t dstBytes) {
    const auto d = reinterpret_cast<std::uintptr_t>(dst), s = reinterpret_cast<std::uintptr_t>(src);
    return src == nullptr || s == d || s + srcBytes <= d || d + dstBytes <= s;
}

// Runs op(offsetBytes, bytes) over bands of whole rows, one band per drawing
// thread, when every source is either the destination itself or lies apart
// from it (then no band reads what another writes); otherwise, or when the
// run is short, over the whole run at once. Only the last band can end in a
// part of a four-pixel group, as the whole run would.
template <typename Op>
void InBands(std::uint32_t byteCount, bool apart, Op op) {
    if (!apart || byteCount < kBandMinBytes || WorkerCount() == 1) {
        op(0u, byteCount);
        return;
    }
    ForEachWorker([&](std::int32_t part, std::int32_t parts) {
        const IndexRange r = PartOf(static_cast<std::int32_t>(byteCount), kRowBytes, part, parts);
        if (r.end > r.begin)
            op(static_cast<std::uint32_t>(r.begin), static_cast<std::uint32_t>(r.end - r.begin));
    });
}

template <typename T>
inline T* At(T* p, std::uint32_t offsetBytes) {
    return p == nullptr ? p : p + offsetBytes / 2;
}

} // namespace

void CrossFade(Pixel565* dst, const Pixel565* first, const Pixel565* second, std::int32_t level,
               std::uint32_t byteCount) {
    InBands(byteCount, Apart(dst, first, byteCount, byteCount) && Apart(dst, second, byteCount, byteCount),
            [&](std::uint32_t o, std::uint32_t n) { CrossFadeWhole(At(dst, o), At(first, o), At(second, o), level, n); });
}

void AddSaturate(Pixel565* dst, const Pixel565* a, const Pixel565* b, std::uint32_t byteCount) {
    InBands(byteCount, Apart(dst, a, byteCount, byteCount) && Apart(dst, b, byteCount, byteCount),
            [&](std::uint32_t o, std::uint32_t n) { AddSaturateWhole(At(dst, o), At(a, o), At(b, o), n); });
}

void FadeAdd(Pixel565* dst, const Pixel565* base, const Pixel565* src, std::int32_t level,
             std::uint32_t byteCount) {
    InBands(byteCount, Apart(dst, base, byteCount, byteCount) && Apart(dst, src, byteCount, byteCount),
            [&](std::uint32_t o, std::uint32_t n) { FadeAddWhole(At(dst, o), At(base, o), At(src, o), level, n); });
}

// The mask has one byte per pixel: its offset is half the pixels' one.
void MaskFill(Pixel565* dst, const std::uint8_t* mask, std::uint32_t colour, std::int32_t level,
              std::uint32_t byteCount) {
    InBands(byteCount, Apart(dst, mask, byteCount / 2, byteCount), [&](std::uint32_t o, std::uint32_t n) {
        MaskFillWhole(At(dst, o), mask + o / 2, colour, level, n);
    });
}

void MaskCopy(Pixel565* dst, const Pixel565* src, const std::uint8_t* mask, std::int32_t level,
              std::uint32_t byteCount) {
    InBands(byteCount, Apart(dst, src, byteCount, byteCount) && Apart(dst, mask, byteCount / 2, byteCount),
            [&](std::uint32_t o, std::uint32_t n) { MaskCopyWhole(At(dst, o), At(src, o), mask + o / 2, level, n); });
}

void MaskBlend(Pixel565* dst, const Pixel565* src, const std::uint8_t* mask, std::int32_t level,
               std::uint32_t byteCount) {
    InBands(byteCount, Apart(dst, src, byteCount, byteCount) && Apart(dst, mask, byteCount / 2, byteCount),
            [&](std::uint32_t o, std::uint32_t n) { MaskBlendWhole(At(dst, o), At(src, o), mask + o / 2, level, n); });
}

// The warp reads its source anywhere in the view and the row below it, so the
// bands run apart only when the destination lies outside all of that; the
// table holds eight entries per four pixels.
void WarpImage(Pixel565* dst, const Pixel565* src, const std::uint16_t* table, std::uint32_t byteCount) {
    const bool apart = src != dst && Apart(dst, src, byteCount + 2 * kRowBytes + 4, byteCount);
    InBands(byteCount, apart, [&](std::uint32_t o, std::uint32_t n) {
        WarpImageWhole(At(dst, o), src, table + o / 8 * 8, n);
    });
}

} // namespace vyr
