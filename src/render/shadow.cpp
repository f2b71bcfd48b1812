// The spotlight's shadow map: depth fillers, the light-view projection, the
// caster list and the visible cone of light.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/fmath.h"
#include "core/simd.h"
#include "fx/blend.h"
#include "host/frame.h"
#include "render/fixed_arith.h"
#include "render/raster_core.h"
#include "render/render.h"
#include "render/transform_internal.h"
#include "world/vecmath.h"

namespace vyr {

using detail::WAdd;
using detail::WMul;

std::uint16_t* ShadowMap = nullptr;

void InitShadowMap() {
    if (ShadowMap == nullptr) ShadowMap = new std::uint16_t[ShadowMapSize * ShadowMapSize]();
}

namespace {

using WCore = Raster<AttrKind::Plain>;
using WUVCore = Raster<AttrKind::Plain, AttrKind::Fixed, AttrKind::Fixed>;
using WUVSCore = Raster<AttrKind::Plain, AttrKind::Fixed, AttrKind::Fixed, AttrKind::Fixed>;

constexpr std::int32_t MapEntries = ShadowMapSize * ShadowMapSize;

inline std::uint32_t Texel(std::int32_t u, std::int32_t v) {
    return ((static_cast<std::uint32_t>(u) >> 8) & 0xFFu) |
           (static_cast<std::uint32_t>(v) & 0xFF00u);
}

inline std::int32_t ClampGrid(std::int32_t c) { return c < 0 ? 0 : (c > 255 ? 255 : c); }

template <typename PixelFn>
inline void DepthTexturedTriangle(Pixel565* target, std::int32_t x0, std::int32_t y0,
                                  std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                  std::int32_t y2, std::int32_t w0, std::int32_t w1,
                                  std::int32_t w2, std::int32_t u0, std::int32_t v0,
                                  std::int32_t u1, std::int32_t v1, std::int32_t u2,
                                  std::int32_t v2, PixelFn pixel) {
    std::uint16_t* depth = DepthBuffer;
    if (depth == nullptr) return;
    const std::int32_t width = FrameWidth;
    WUVCore::Triangle({x0, y0, {w0, u0, v0}}, {x1, y1, {w1, u1, v1}}, {x2, y2, {w2, u2, v2}},
                      [&](const WUVCore::Span& sp) {
                          const std::int32_t first = sp.y * width + sp.xLeft;
                          // A view larger than the buffer keeps its rows
                          // beyond the buffer undrawn instead of writing past it.
                          if (sp.y * width + sp.xRight > DepthBufferEntries) return;
                          Pixel565* p = target + first;
                          std::uint16_t* dp = depth + first;
                          std::int32_t w = sp.value[0], u = sp.value[1], v = sp.value[2];
                          const std::int32_t dw = sp.step[0], du = sp.step[1], dv = sp.step[2];
                          for (std::int32_t n = sp.xRight - sp.xLeft; n > 0; --n) {
                              pixel(p, dp, static_cast<std::uint16_t>(w >> 16), Texel(u, v));
                              ++p;
                              ++dp;
                              w += dw;
                              u += du;
                              v += dv;
                          }
                      });
}

// One span of the depth pass, L entries at a time: each entry keeps the
// larger of itself and w shr 16. An entry (0..65535) is replaced only by a
// depth at least as large, which is then 0..32767, so the signed maximum of
// the two is the rule.
template <int L>
struct DepthLanes {
    typedef std::uint16_t U16 __attribute__((vector_size(2 * L)));
    typedef std::uint32_t U32 __attribute__((vector_size(4 * L)));
    typedef std::int32_t I32 __attribute__((vector_size(4 * L)));
};

template <int L>
VYR_SIMD_INLINE void DepthSpanBody(std::uint16_t* e, std::uint32_t w, std::uint32_t dw, std::int32_t n,
                                   std::int32_t room) {
    using U16 = typename DepthLanes<L>::U16;
    using U32 = typename DepthLanes<L>::U32;
    using I32 = typename DepthLanes<L>::I32;
    if constexpr (L > 1) {
        U32 lane;
        for (int k = 0; k < L; ++k) lane[k] = static_cast<std::uint32_t>(k);
        // Unsigned lanes wrap as the one-entry steps do.
        U32 W = w + lane * dw;
        const std::uint32_t groupStep = dw * static_cast<std::uint32_t>(L);
        // A short last group is done as a whole group where the row has room
        // (room: entries from e to the row's end), the entries past the span
        // written back as they were: this thread owns the row. One entry at
        // a time, its test is a branch on the map's contents, which the
        // processor mispredicts often enough to cost more than the group.
        for (; n > 0 && (n >= L || room >= L); n -= L, room -= L, e += L) {
            U16 old16;
            std::memcpy(&old16, e, sizeof old16);
            const I32 old = __builtin_convertvector(old16, I32);
            const I32 d = reinterpret_cast<I32>(W) >> 16;
            I32 kept = d >= old ? d : old;
            if (n < L) kept = reinterpret_cast<I32>(lane < static_cast<std::uint32_t>(n)) ? kept : old;
            const U16 out = __builtin_convertvector(kept, U16);
            std::memcpy(e, &out, sizeof out);
            W += groupStep;
        }
        w = W[0];
    } else {
        (void)room;
    }
    // The plain path, and the last few entries of a row.
    for (; n > 0; --n, ++e) {
        const std::int32_t d = static_cast<std::int32_t>(w) >> 16;
        if (d >= static_cast<std::int32_t>(*e)) *e = static_cast<std::uint16_t>(d);
        w += dw;
    }
}

#if VYR_SIMD_HAS_AVX2
// One span of the shadow-light pass, eight pixels at a time with the
// one-pixel rule lane by lane. Lanes past the span's end repeat its last
// pixel, so no table is read where the one-pixel walk would not read; a last
// partial group is written as a whole group where the row has room (the
// pixels past the span written back as they were read: this thread owns the
// row), in pieces at the row's end.
VYR_TARGET_AVX2 inline void ShadowLightSpanAvx2(Pixel565* p, std::int32_t n, std::int32_t room,
                                                const std::uint16_t* map, const std::uint8_t* idx,
                                                const Pixel565* shade, std::uint32_t w, std::uint32_t u,
                                                std::uint32_t v, std::uint32_t s, std::uint32_t dw, std::uint32_t du,
                                                std::uint32_t dv, std::uint32_t ds) {
    using simd::I32x8;
    using simd::U16x8;
    using simd::U32x8;
    const U32x8 lane = {0, 1, 2, 3, 4, 5, 6, 7};
    const U32x8 last = U32x8{} + static_cast<std::uint32_t>(n - 1);
    const I32x8 zero = {}, top = I32x8{} + 255;
    for (std::int32_t done = 0; done < n; done += 8) {
        const std::int32_t left = n - done;
        U32x8 k = lane + static_cast<std::uint32_t>(done);
        k = k < last ? k : last;
        // Unsigned lanes wrap as the one-pixel steps do.
        I32x8 gu = reinterpret_cast<I32x8>(u + k * du) >> 8, gv = reinterpret_cast<I32x8>(v + k * dv) >> 8;
        gu = gu < zero ? zero : (gu > top ? top : gu);
        gv = gv < zero ? zero : (gv > top ? top : gv);
        const U32x8 t = reinterpret_cast<U32x8>(gu + gv * 256);
        const I32x8 d = reinterpret_cast<I32x8>(w + k * dw) >> 16;
        U32x8 m;
        simd::Gather16(map, t, m);
        const I32x8 lit = d >= reinterpret_cast<I32x8>(m);
        Pixel565* at = p + done;
        const bool whole = left >= 8 || room - done >= 8;
        if (simd::MaskBits(lit) == 0) continue; // the whole group is in shadow
        const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(idx),
                                                     _mm256_srli_epi32(reinterpret_cast<__m256i>(t), 2), 4);
        const __m256i byteShift =
            _mm256_slli_epi32(_mm256_and_si256(reinterpret_cast<__m256i>(t), _mm256_set1_epi32(3)), 3);
        const U32x8 i = reinterpret_cast<U32x8>(
            _mm256_and_si256(_mm256_srlv_epi32(words, byteShift), _mm256_set1_epi32(0xFF)));
        U32x8 c;
        simd::Gather16(shade, (((s + k * ds) >> 8) & 0xFFu) * 256u + i, c);
        U16x8 q16;
        if (whole) {
            std::memcpy(&q16, at, sizeof q16);
        } else {
            q16 = U16x8{};
            std::memcpy(&q16, at, sizeof(Pixel565) * static_cast<std::size_t>(left));
        }
        const U32x8 q = __builtin_convertvector(q16, U32x8);
        const U32x8 added = AddBlend8(c, q);
        U32x8 take = reinterpret_cast<U32x8>(lit) & reinterpret_cast<U32x8>(c != 0u);
        if (left < 8) take &= reinterpret_cast<U32x8>(lane < static_cast<std::uint32_t>(left));
        const U16x8 out = __builtin_convertvector((added & take) | (q & ~take), U16x8);
        std::memcpy(at, &out, whole ? sizeof out : sizeof(Pixel565) * static_cast<std::size_t>(left));
    }
}
#endif

// The depth pass over one face, its span body chosen at compile time: L
// entries at a time.
template <int L>
VYR_SIMD_INLINE void ShadowDepthBody(std::uint16_t* map, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                     std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t w0,
                                     std::int32_t w1, std::int32_t w2) {
    const std::int32_t width = FrameWidth;
    WCore::Triangle({x0, y0, {w0}}, {x1, y1, {w1}}, {x2, y2, {w2}}, [&](const WCore::Span& sp) {
        // The map is addressed with the view's row length; a view left larger
        // than the map keeps whatever falls beyond it undrawn.
        const std::int32_t first = sp.y * width + sp.xLeft;
        if (first - sp.xLeft + sp.xRight > MapEntries) return;
        // The row ends at the view's width or at the map's end, if sooner.
        const std::int32_t rowEnd = first - sp.xLeft + width;
        DepthSpanBody<L>(map + first, static_cast<std::uint32_t>(sp.value[0]), static_cast<std::uint32_t>(sp.step[0]),
                         sp.xRight - sp.xLeft, (rowEnd < MapEntries ? rowEnd : MapEntries) - first);
    });
}

void ShadowDepthOneLane(std::uint16_t* map, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        std::int32_t x2, std::int32_t y2, std::int32_t w0, std::int32_t w1, std::int32_t w2) {
    ShadowDepthBody<1>(map, x0, y0, x1, y1, x2, y2, w0, w1, w2);
}

void ShadowDepthWide(std::uint16_t* map, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2, std::int32_t w0, std::int32_t w1, std::int32_t w2) {
    ShadowDepthBody<4>(map, x0, y0, x1, y1, x2, y2, w0, w1, w2);
}

#if VYR_SIMD_HAS_AVX2
// Flattened: the core, the span loop and the eight-entry walk in one body.
// The pass's spans are short (about twenty a face): a call per span cost as
// much as its entries.
VYR_TARGET_AVX2 __attribute__((flatten)) void ShadowDepthAvx2(std::uint16_t* map, std::int32_t x0, std::int32_t y0,
                                                              std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                                              std::int32_t y2, std::int32_t w0, std::int32_t w1,
                                                              std::int32_t w2) {
    ShadowDepthBody<8>(map, x0, y0, x1, y1, x2, y2, w0, w1, w2);
}
#endif

} // namespace

void FillShadowDepth(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                     std::int32_t x2, std::int32_t y2, std::int32_t w0, std::int32_t w1,
                     std::int32_t w2) {
    std::uint16_t* map = ShadowMap;
    if (map == nullptr) return;
    switch (simd::ActivePath()) {
    case simd::Path::Plain: ShadowDepthOneLane(map, x0, y0, x1, y1, x2, y2, w0, w1, w2); return;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: ShadowDepthAvx2(map, x0, y0, x1, y1, x2, y2, w0, w1, w2); return;
#endif
    default: ShadowDepthWide(map, x0, y0, x1, y1, x2, y2, w0, w1, w2); return;
    }
}

namespace {

// Wide: spans take the eight-pixel walk (AVX2 only: the body is then
// flattened into an AVX2 function, the walk inlined into the span loop).
template <bool Wide>
inline void ShadowLightBody(Pixel565* target, const Texture& envTex, std::int32_t x0, std::int32_t y0,
                            std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::int32_t w0,
                            std::int32_t w1, std::int32_t w2, std::int32_t u0, std::int32_t v0, std::int32_t u1,
                            std::int32_t v1, std::int32_t u2, std::int32_t v2, std::int32_t s0, std::int32_t s1,
                            std::int32_t s2) {
    const std::uint16_t* map = ShadowMap;
    if (s0 > 128) s0 = 128;
    if (s1 > 128) s1 = 128;
    if (s2 > 128) s2 = 128;
    const std::uint8_t* idx = envTex.Indices;
    const Pixel565* shade = envTex.ShadeTable;
    const std::int32_t width = FrameWidth;
    WUVSCore::Triangle(
        {x0, y0, {w0, u0, v0, s0}}, {x1, y1, {w1, u1, v1, s1}}, {x2, y2, {w2, u2, v2, s2}},
        [&](const WUVSCore::Span& sp) {
            Pixel565* p = target + sp.y * width + sp.xLeft;
            std::int32_t w = sp.value[0], u = sp.value[1], v = sp.value[2], s = sp.value[3];
            const std::int32_t dw = sp.step[0], du = sp.step[1], dv = sp.step[2],
                               ds = sp.step[3];
#if VYR_SIMD_HAS_AVX2
            if constexpr (Wide) {
                ShadowLightSpanAvx2(p, sp.xRight - sp.xLeft, width - sp.xLeft, map, idx, shade,
                                    static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(u),
                                    static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(s),
                                    static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(du),
                                    static_cast<std::uint32_t>(dv), static_cast<std::uint32_t>(ds));
                return;
            }
#endif
            for (std::int32_t n = sp.xRight - sp.xLeft; n > 0; --n) {
                // Light-space samples outside the map are held to its border.
                const std::uint32_t t = static_cast<std::uint32_t>(ClampGrid(u >> 8)) +
                                        256u * static_cast<std::uint32_t>(ClampGrid(v >> 8));
                const std::int32_t d = w >> 16;
                if (d >= static_cast<std::int32_t>(map[t])) {
                    const std::uint32_t c =
                        shade[((static_cast<std::uint32_t>(s) >> 8) & 0xFFu) * 256 + idx[t]];
                    if (c != 0) *p = AddBlend(c, *p);
                }
                ++p;
                w += dw;
                u += du;
                v += dv;
                s += ds;
            }
        });
}

#if VYR_SIMD_HAS_AVX2
// Flattened: the core, the span loop and the eight-pixel walk in one body,
// without a call and its fourteen arguments per span.
VYR_TARGET_AVX2 __attribute__((flatten)) void ShadowLightAvx2(
    Pixel565* target, const Texture& envTex, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
    std::int32_t x2, std::int32_t y2, std::int32_t w0, std::int32_t w1, std::int32_t w2, std::int32_t u0,
    std::int32_t v0, std::int32_t u1, std::int32_t v1, std::int32_t u2, std::int32_t v2, std::int32_t s0,
    std::int32_t s1, std::int32_t s2) {
    ShadowLightBody<true>(target, envTex, x0, y0, x1, y1, x2, y2, w0, w1, w2, u0, v0, u1, v1, u2, v2, s0, s1, s2);
}
#endif

} // namespace

void FillShadowLight(Pixel565* target, const Texture& envTex, std::int32_t x0, std::int32_t y0,
                     std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                     std::int32_t w0, std::int32_t w1, std::int32_t w2, std::int32_t u0,
                     std::int32_t v0, std::int32_t u1, std::int32_t v1, std::int32_t u2,
                     std::int32_t v2, std::int32_t s0, std::int32_t s1, std::int32_t s2) {
    if (ShadowMap == nullptr) return;
#if VYR_SIMD_HAS_AVX2
    if (simd::ActivePath() == simd::Path::Avx2) {
        ShadowLightAvx2(target, envTex, x0, y0, x1, y1, x2, y2, w0, w1, w2, u0, v0, u1, v1, u2, v2, s0, s1, s2);
        return;
    }
#endif
    ShadowLightBody<false>(target, envTex, x0, y0, x1, y1, x2, y2, w0, w1, w2, u0, v0, u1, v1, u2, v2, s0, s1, s2);
}

void FillDepthTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                      std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                      std::int32_t w0, std::int32_t w1, std::int32_t w2, std::int32_t u0,
                      std::int32_t v0, std::int32_t u1, std::int32_t v1, std::int32_t u2,
                      std::int32_t v2) {
    const Pixel565* src = tex.Pixels;
    DepthTexturedTriangle(target, x0, y0, x1, y1, x2, y2, w0, w1, w2, u0, v0, u1, v1, u2, v2,
                          [src](Pixel565* p, std::uint16_t* dp, std::uint16_t d, std::uint32_t t) {
                              if (d > *dp) {
                                  *dp = d;
                                  *p = src[t];
                              }
                          });
}

void FillDepthAddTexture(Pixel565* target, const Texture& tex, std::int32_t x0, std::int32_t y0,
                         std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                         std::int32_t w0, std::int32_t w1, std::int32_t w2, std::int32_t u0,
                         std::int32_t v0, std::int32_t u1, std::int32_t v1, std::int32_t u2,
                         std::int32_t v2) {
    const Pixel565* src = tex.Pixels;
    DepthTexturedTriangle(target, x0, y0, x1, y1, x2, y2, w0, w1, w2, u0, v0, u1, v1, u2, v2,
                          [src](Pixel565* p, std::uint16_t* dp, std::uint16_t d,
                                     std::uint32_t t) {
                              if (d >= *dp) *p = AddBlend(src[t], *p);
                          });
}

void TransformAuxObject(MeshObject& obj, const Camera& lightCamera, float sx, float sy,
                        float sz, float px, float py, float pz, const Quat& q) {
    switch (obj.RenderMode) {
    case ModeDots:
    case ModeWire:
    case ModeAddTexture:
    case ModeParticleAdd:
    case ModeParticleBurn:
    case ModeHalo:
        obj.AuxPass = 0;
        return;
    default:
        break;
    }
    Matrix4 m;
    detail::BuildObjectMatrix(m, obj, lightCamera, sx, sy, sz, px, py, pz, q);
    FixedMatrix fm;
    ToFixedMatrix(fm, m);
    if (obj.BoxCull &&
        detail::BoxRejected(obj, fm, lightCamera.FocalX, lightCamera.FocalY, 128, 128)) {
        obj.AuxPass = 0;
        return;
    }
    obj.AuxPass = 1;
    for (std::int32_t i = 0; i < obj.VertexCount; ++i) {
        const Vec3i p = ApplyFixed(fm, obj.Vertices[i]);
        Vec3i& a = obj.AuxVertices[i];
        a.z = p.z;
        if (p.z <= 0) continue;
        a.x = ClampGrid(WAdd(WMul(lightCamera.FocalX, p.x) / p.z, 128));
        a.y = ClampGrid(WAdd(WMul(lightCamera.FocalY, p.y) / p.z, 128));
    }
}

void GatherAuxFaces(MeshObject* objects, std::int32_t objectCount) {
    VisibleFaceList& list = FaceList;
    list.Count = 0;
    for (std::int32_t o = 0; o < objectCount; ++o) {
        const MeshObject& obj = objects[o];
        if (!obj.AuxPass) continue;
        const Vec3i* av = obj.AuxVertices;
        for (std::int32_t f = 0; f < obj.FaceCount; ++f) {
            const Face& face = obj.Faces[f];
            const Vec3i& a = av[face.A];
            const Vec3i& b = av[face.B];
            const Vec3i& c = av[face.C];
            if (a.z <= 0 || b.z <= 0 || c.z <= 0) continue;
            if (!obj.NoFarCull && a.z >= FarDepth && b.z >= FarDepth && c.z >= FarDepth) continue;
            // Coordinates are clamped to 0..255 by the light-view transform,
            // so these sums cannot overflow.
            const std::int32_t sumX = a.x + b.x + c.x;
            const std::int32_t sumY = a.y + b.y + c.y;
            if (sumX < 4 || sumX > 761 || sumY < 4 || sumY > 761) continue;
            if (list.Count >= MaxVisibleFaces) continue;
            list.Depth[list.Count] = WAdd(WAdd(a.z, b.z), c.z) / 3;
            list.Ref[list.Count] =
                FaceRef{static_cast<std::uint16_t>(o), static_cast<std::uint16_t>(f)};
            ++list.Count;
        }
    }
}

void CollectAuxFaces(MeshObject* objects, std::int32_t objectCount) {
    GatherAuxFaces(objects, objectCount);
    if (FaceList.Count > 0) SortFaceList(FaceList, 0, FaceList.Count - 1);
}

void BuildLightCone(MeshObject& cone, const Camera& lightCamera) {
    const std::uint16_t* map = ShadowMap;
    Matrix4 v;
    detail::BuildViewMatrix(v, lightCamera);
    Matrix4 w;
    InvertRigid(w, v);
    FixedMatrix fw;
    ToFixedMatrix(fw, w);
    const std::int32_t n = cone.VertexCount;
    const std::int32_t faces = cone.FaceCount;
    const std::int32_t P = cone.Shade[0];
    // A zero parameter or focal length would trap; the cone then keeps its
    // previous shape.
    if (n < 2 || faces <= 0 || P <= 0 || lightCamera.FocalX == 0 || lightCamera.FocalY == 0)
        return;
    const std::int32_t full = 32767 / P;
    for (std::int32_t k = 0; k <= n - 2; ++k) {
        // Real division: the last rim vertex lands on the first and closes the rim.
        const double a = 360.0 / faces * k / 180.0 * 3.14159265358979323846;
        const std::int32_t c = static_cast<std::int32_t>(Sin(a) * 120.0 + 128.0);
        const std::int32_t r = static_cast<std::int32_t>(Cos(a) * 120.0 + 128.0);
        const std::int32_t m = map != nullptr ? map[ClampGrid(r) * 256 + ClampGrid(c)] : 0;
        const std::int32_t z = P < m ? 32767 / m : full;
        if (z > 0 && full > 0) cone.MapCoords[k].V = WMul(z, 255) / full;
        cone.MapCoords[k].U = (k & 1) != 0 ? cone.MapCoords[k].V : 0;
        const Vec3i p{WMul(c - 128, z) / lightCamera.FocalX, WMul(r - 128, z) / lightCamera.FocalY,
                      z};
        cone.Vertices[k] = ApplyFixed(fw, p);
    }
    cone.Vertices[n - 1] = Vec3i{static_cast<std::int32_t>(lightCamera.Position.x),
                                 static_cast<std::int32_t>(lightCamera.Position.y),
                                 static_cast<std::int32_t>(lightCamera.Position.z)};
}

void ProjectWithCamera(MeshObject& obj, const Camera& camera) {
    Matrix4 v;
    detail::BuildViewMatrix(v, camera);
    FixedMatrix fv;
    ToFixedMatrix(fv, v);
    obj.Visible = 1;
    const std::int32_t cx = FrameWidth / 2;
    const std::int32_t cy = FrameHeight / 2;
    for (std::int32_t i = 0; i < obj.VertexCount; ++i) {
        const Vec3i p = ApplyFixed(fv, obj.Vertices[i]);
        ScreenVertex& s = obj.ScreenVertices[i];
        s.z = p.z;
        if (p.z <= 0) continue;
        s.x = WAdd(WMul(camera.FocalX, p.x) / p.z, cx);
        s.y = WAdd(WMul(camera.FocalY, p.y) / p.z, cy);
    }
}

} // namespace vyr
