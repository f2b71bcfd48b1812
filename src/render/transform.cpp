// Object transform, projection and vertex lighting. Matrices are built in
// float32 once per object; every vertex then goes through 20.12 fixed point.
#include <cmath>
#include <cstdlib>

#include "core/shared_state.h"
#include "core/simd.h"
#include "host/frame.h"
#include "render/fixed_arith.h"
#include "render/render.h"
#include "render/transform_internal.h"
#include "world/vecmath.h"

namespace vyr {

using detail::WAdd;
using detail::WDiv;
using detail::WMul;
using detail::WSub;

Vec3i LightCam[MaxLights];

namespace {
Vec3i FogCam[MaxLights];
float FogC[MaxLights];
} // namespace

void ToFixedMatrix(FixedMatrix& dst, const Matrix4& m) {
    for (int k = 0; k < 16; ++k) {
        // Truncation toward zero is the C++ conversion; values beyond the
        // int32 range would be undefined, so they saturate instead.
        const float v = m.m[k] * 4096.0f;
        if (v >= 2147483647.0f) dst.m[k] = 2147483647;
        else if (v <= -2147483648.0f) dst.m[k] = -2147483647 - 1;
        else if (v != v) dst.m[k] = 0;
        else dst.m[k] = static_cast<std::int32_t>(v);
    }
}

std::int32_t ApplyFixedRow(const FixedMatrix& f, std::int32_t r, const Vec3i& p) {
    const std::int32_t* row = f.m + 4 * r;
    const std::int32_t sum =
        WAdd(WAdd(WAdd(WMul(row[0], p.x), WMul(row[1], p.y)), WMul(row[2], p.z)), row[3]);
    return sum / 4096;
}

Vec3i ApplyFixed(const FixedMatrix& f, const Vec3i& p) {
    return Vec3i{ApplyFixedRow(f, 0, p), ApplyFixedRow(f, 1, p), ApplyFixedRow(f, 2, p)};
}

namespace detail {

void BuildViewMatrix(Matrix4& v, const Camera& camera) {
    Matrix4 t;
    TranslationMatrix(t, Vec3{-camera.Position.x, -camera.Position.y, -camera.Position.z});
    MatMul(v, t, camera.Matrix);
}

void BuildObjectMatrix(Matrix4& m, const MeshObject& obj, const Camera& camera, float sx, float sy,
                  float sz, float px, float py, float pz, const Quat& q) {
    Matrix4 t;
    TranslationMatrix(m, Vec3{-obj.Origin.x, -obj.Origin.y, -obj.Origin.z});
    MatMul(m, m, obj.LocalMatrix);
    ScaleMatrix(t, Vec3{sx, sy, sz});
    MatMul(m, m, t);
    QuatToMatrix(t, q);
    MatMul(m, m, t);
    TranslationMatrix(t, Vec3{px - camera.Position.x, py - camera.Position.y, pz - camera.Position.z});
    MatMul(m, m, t);
    MatMul(m, m, camera.Matrix);
}

// True when every corner lies behind the eye, beyond one side of the view,
// or beyond the far depth.
bool BoxRejected(const MeshObject& obj, const FixedMatrix& f, std::int32_t focalX,
                 std::int32_t focalY, std::int32_t cx, std::int32_t cy) {
    int behind = 0, left = 0, right = 0, above = 0, below = 0, far = 0;
    for (const Vec3i& c : obj.BoxCorners) {
        const Vec3i p = ApplyFixed(f, c);
        if (p.z <= 0) {
            ++behind;
            continue;
        }
        const std::int32_t X = WAdd(WMul(focalX, p.x) / p.z, cx);
        const std::int32_t Y = WAdd(WMul(focalY, p.y) / p.z, cy);
        if (X < 0) ++left;
        if (X >= FrameWidth) ++right;
        if (Y < 0) ++above;
        if (Y >= FrameHeight) ++below;
        if (p.z > FarDepth && !obj.NoFarCull) ++far;
    }
    return behind == 8 || left == 8 || right == 8 || above == 8 || below == 8 || far == 8;
}

} // namespace detail

namespace {

using detail::BoxRejected;

void TransformSprites(MeshObject& obj, const Camera& camera, std::int32_t cx, std::int32_t cy) {
    Matrix4 v;
    detail::BuildViewMatrix(v, camera);
    FixedMatrix fv;
    ToFixedMatrix(fv, v);
    if (obj.BoxCull && obj.RenderMode != ModeHalo &&
        BoxRejected(obj, fv, camera.FocalX, camera.FocalY, cx, cy)) {
        obj.Visible = 0;
        return;
    }
    obj.Visible = 1;
    const std::int32_t n = obj.VertexCount;
    ScreenVertex* sv = obj.ScreenVertices;
    const std::int32_t* shade = obj.Shade;
    for (std::int32_t i = 0; i < n; ++i) {
        const Vec3i p = ApplyFixed(fv, obj.Vertices[i]);
        sv[i].z = p.z;
        if (p.z <= 0) {
            sv[i + 3 * n].z = 0;
            continue;
        }
        std::int32_t s;
        if (obj.RenderMode == ModeHalo) {
            // A zero divisor would trap; such a halo is simply drawn at its
            // maximum size.
            s = shade[0] != 0 ? WDiv(p.z, shade[0]) : shade[1];
            if (shade[1] < s) s = shade[1];
        } else {
            s = WMul(shade[i], shade[n]) / p.z;
        }
        const std::int32_t h = s / 2;
        const std::int32_t x0 = WSub(WAdd(WMul(camera.FocalX, p.x) / p.z, cx), h);
        const std::int32_t y0 = WAdd(WAdd(WMul(camera.FocalY, p.y) / p.z, cy), h);
        sv[i] = ScreenVertex{x0, y0, p.z};
        sv[i + n] = ScreenVertex{WAdd(x0, s), y0, p.z};
        sv[i + 2 * n] = ScreenVertex{x0, WSub(y0, s), p.z};
        sv[i + 3 * n] = ScreenVertex{WAdd(x0, s), WSub(y0, s), p.z};
    }
}

std::int32_t Clamp255(std::int32_t v) { return v > 255 ? 255 : v; }

// Length of glowing fog volume in front of the vertex, in levels.
std::int32_t FogAmount(const Vec3i& p, const FogLight* fogLights, std::int32_t count) {
    std::int32_t acc = 0;
    const float A = static_cast<float>(WAdd(WAdd(WMul(p.x, p.x), WMul(p.y, p.y)), WMul(p.z, p.z)));
    for (std::int32_t k = 0; k < count; ++k) {
        const Vec3i& L = FogCam[k];
        const float B = static_cast<float>(
            WMul(2, WAdd(WAdd(WMul(L.x, p.x), WMul(L.y, p.y)), WMul(L.z, p.z))));
        const float D = B * B - FogC[k] * A;
        if (!(D > 0.0f)) continue;
        const float s = std::sqrt(D);
        const float k2 = 0.5f / A;
        const float t1 = (B + s) * k2;
        const float t0 = (B - s) * k2;
        const float tNear = t0 < t1 ? t0 : t1;
        const float tFar = t0 < t1 ? t1 : t0;
        if (tFar <= 0.0f) continue;
        const std::int32_t divisor = fogLights[k].Divisor;
        // A zero divisor would trap; such a sphere adds nothing.
        if (divisor == 0) continue;
        const float z = static_cast<float>(p.z);
        const std::int32_t zNear = tNear <= 0.0f ? 0 : static_cast<std::int32_t>(z * tNear);
        if (tFar < 1.0f) {
            const std::int32_t zFar = static_cast<std::int32_t>(z * tFar);
            acc = WAdd(acc, WDiv(std::abs(WSub(zFar, zNear)), divisor));
        } else if (tNear < 1.0f) {
            acc = WAdd(acc, WDiv(std::abs(WSub(p.z, zNear)), divisor));
        }
    }
    return Clamp255(acc);
}

// One light's diffuse term g = ((N.d) * 512) div (d.d); dd == 0 is a light
// sitting on the vertex.
struct LightTerm {
    bool OnVertex;
    std::int32_t G;
};

LightTerm LightAt(const Vec3i& p, const Vec3i& n, const Vec3i& light) {
    const Vec3i d{WSub(p.x, light.x), WSub(p.y, light.y), WSub(p.z, light.z)};
    const std::int32_t dd = WAdd(WAdd(WMul(d.x, d.x), WMul(d.y, d.y)), WMul(d.z, d.z));
    if (dd == 0) return {true, 0};
    const std::int32_t nd = WAdd(WAdd(WMul(n.x, d.x), WMul(n.y, d.y)), WMul(n.z, d.z));
    return {false, WDiv(WMul(nd, 512), dd)};
}

std::int32_t Contribution(std::int32_t weight, std::int32_t g) {
    return WMul(WSub(0, weight), g) / 512;
}

// A run of up to kBlock vertices in camera space and, where in front of the
// eye, the fog length at each.
constexpr std::int32_t kBlock = 8;
struct VertexBlock {
    Vec3i p[kBlock];
    std::int32_t fog[kBlock];
};

using BlockFn = void (*)(const FixedMatrix& f, const Vec3i* v, std::int32_t n, const FogLight* fogLights,
                         std::int32_t fogCount, VertexBlock& out);

// One vertex at a time.
void CameraBlockPlain(const FixedMatrix& f, const Vec3i* v, std::int32_t n, const FogLight* fogLights,
                      std::int32_t fogCount, VertexBlock& out) {
    for (std::int32_t j = 0; j < n; ++j) {
        const Vec3i p = ApplyFixed(f, v[j]);
        out.p[j] = p;
        out.fog[j] = fogCount > 0 && p.z > 0 ? FogAmount(p, fogLights, fogCount) : 0;
    }
}

// The vector helpers are always inlined into one function per instruction
// set, so the calling convention of their vector values never applies.
#pragma GCC diagnostic ignored "-Wpsabi"

// Square roots of four or eight lanes through the four-lane form, which is
// usable outside the functions compiled for AVX2 (the body below is one).
VYR_SIMD_INLINE simd::F32x4 SqrtLanes(const simd::F32x4& x) { return simd::Sqrt(x); }
#if VYR_SIMD_HAS_AVX2
VYR_SIMD_INLINE simd::F32x8 SqrtLanes(const simd::F32x8& x) {
    const simd::F32x4 lo = simd::Sqrt(simd::F32x4{x[0], x[1], x[2], x[3]});
    const simd::F32x4 hi = simd::Sqrt(simd::F32x4{x[4], x[5], x[6], x[7]});
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3, 4, 5, 6, 7);
}
#endif

// ApplyFixed on W points a lane each: the same wrapping row sums and
// truncating division by 4096, lane by lane.
template <typename U, typename I>
VYR_SIMD_INLINE void ApplyFixedLanes(const FixedMatrix& f, const U& x, const U& y, const U& z, I& px, I& py, I& pz) {
    const std::uint32_t* m = reinterpret_cast<const std::uint32_t*>(f.m);
    px = reinterpret_cast<I>(m[0] * x + m[1] * y + m[2] * z + m[3]) / 4096;
    py = reinterpret_cast<I>(m[4] * x + m[5] * y + m[6] * z + m[7]) / 4096;
    pz = reinterpret_cast<I>(m[8] * x + m[9] * y + m[10] * z + m[11]) / 4096;
}

// W vertices a lane each, with the one-vertex operations lane by lane: the
// wrapping row sums and the truncating division of ApplyFixed, then
// FogAmount's float operations in the same order (no fused multiply-add: the
// build never contracts; square root and division are correctly rounded on
// every path) and its branches as lane masks. A sphere no lane's line of
// sight meets is passed over. The truncating division by the sphere's
// divisor is done in double precision, which is exact: a quotient of two
// 32-bit integers is never rounded across a whole number (the numerator is
// far below 2^53); a divisor of -1, whose one quotient that does not fit
// wraps, negates. Lanes past n repeat the last vertex; lanes behind the eye
// compute values nobody reads.
template <typename U, typename I, typename F, typename F64, int W>
VYR_SIMD_INLINE void CameraBlockBody(const FixedMatrix& f, const Vec3i* v, std::int32_t n, const FogLight* fogLights,
                                     std::int32_t fogCount, VertexBlock& out) {
    for (std::int32_t base = 0; base < n; base += W) {
        U x, y, z;
        for (int j = 0; j < W; ++j) {
            const Vec3i& q = v[base + j < n ? base + j : n - 1];
            x[j] = static_cast<std::uint32_t>(q.x);
            y[j] = static_cast<std::uint32_t>(q.y);
            z[j] = static_cast<std::uint32_t>(q.z);
        }
        I px, py, pz;
        ApplyFixedLanes(f, x, y, z, px, py, pz);
        const U ux = reinterpret_cast<U>(px), uy = reinterpret_cast<U>(py), uz = reinterpret_cast<U>(pz);
        U acc = U{} + 0u;
        if (fogCount > 0) {
            const F zero = F{} + 0.0f, one = F{} + 1.0f;
            const F A = __builtin_convertvector(reinterpret_cast<I>(ux * ux + uy * uy + uz * uz), F);
            const F k2 = (F{} + 0.5f) / A;
            const F zf = __builtin_convertvector(pz, F);
            for (std::int32_t k = 0; k < fogCount; ++k) {
                const U lx = U{} + static_cast<std::uint32_t>(FogCam[k].x);
                const U ly = U{} + static_cast<std::uint32_t>(FogCam[k].y);
                const U lz = U{} + static_cast<std::uint32_t>(FogCam[k].z);
                const F B = __builtin_convertvector(reinterpret_cast<I>(2u * (lx * ux + ly * uy + lz * uz)), F);
                const F D = B * B - (F{} + FogC[k]) * A;
                I hit = D > zero;
                const std::int32_t divisor = fogLights[k].Divisor;
                if (simd::MaskBits(hit) == 0 || divisor == 0) continue;
                const F s = SqrtLanes(D);
                const F t1 = (B + s) * k2;
                const F t0 = (B - s) * k2;
                const I nearFirst = t0 < t1;
                const F tNear = nearFirst ? t0 : t1;
                const F tFar = nearFirst ? t1 : t0;
                hit &= ~(tFar <= zero);
                const I zNear = tNear <= zero ? I{} + 0 : __builtin_convertvector(zf * tNear, I);
                const I farInside = tFar < one;
                const I end = farInside ? __builtin_convertvector(zf * tFar, I) : pz;
                hit &= farInside | (tNear < one);
                const U d = reinterpret_cast<U>(end) - reinterpret_cast<U>(zNear);
                const U length = reinterpret_cast<I>(d) < 0 ? 0u - d : d;
                U add;
                if (divisor == -1) {
                    add = 0u - length;
                } else {
                    const F64 quotient = __builtin_convertvector(reinterpret_cast<I>(length), F64) /
                                         static_cast<double>(divisor);
                    add = reinterpret_cast<U>(__builtin_convertvector(quotient, I));
                }
                acc += add & reinterpret_cast<U>(hit);
            }
        }
        const I fog = reinterpret_cast<I>(acc);
        const I clamped = fog > 255 ? I{} + 255 : fog;
        for (int j = 0; j < W && base + j < n; ++j) {
            out.p[base + j] = Vec3i{px[j], py[j], pz[j]};
            out.fog[base + j] = clamped[j];
        }
    }
}

typedef double F64x4 __attribute__((vector_size(32)));
void CameraBlock4(const FixedMatrix& f, const Vec3i* v, std::int32_t n, const FogLight* fogLights,
                  std::int32_t fogCount, VertexBlock& out) {
    CameraBlockBody<simd::U32x4, simd::I32x4, simd::F32x4, F64x4, 4>(f, v, n, fogLights, fogCount, out);
}

#if VYR_SIMD_HAS_AVX2
typedef double F64x8 __attribute__((vector_size(64)));

VYR_TARGET_AVX2 void CameraBlockAvx2(const FixedMatrix& f, const Vec3i* v, std::int32_t n, const FogLight* fogLights,
                                     std::int32_t fogCount, VertexBlock& out) {
    CameraBlockBody<simd::U32x8, simd::I32x8, simd::F32x8, F64x8, 8>(f, v, n, fogLights, fogCount, out);
}
#endif

// Chosen once per object: the path does not change while it is transformed.
BlockFn ChooseCameraBlock() {
    switch (simd::ActivePath()) {
    case simd::Path::Plain: return CameraBlockPlain;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: return CameraBlockAvx2;
#endif
    default: return CameraBlock4;
    }
}

// The coloured lighting of a run of up to kBlock vertices: each vertex's
// normal in camera space and its red, green and blue levels, from the
// vertices' camera positions in a VertexBlock and the lights in camera space
// (LightCam).
struct ColourBlock {
    Vec3i n[kBlock];
    std::int32_t r[kBlock], g[kBlock], b[kBlock];
};

using ColourFn = void (*)(const FixedMatrix& fn, const Vec3i* normals, const VertexBlock& at, std::int32_t n,
                          const Light* lights, std::int32_t lightCount, std::int32_t ambientR, std::int32_t ambientG,
                          std::int32_t ambientB, ColourBlock& out);

// One vertex at a time.
void ColourLightPlain(const FixedMatrix& fn, const Vec3i* normals, const VertexBlock& at, std::int32_t n,
                      const Light* lights, std::int32_t lightCount, std::int32_t ambientR, std::int32_t ambientG,
                      std::int32_t ambientB, ColourBlock& out) {
    for (std::int32_t j = 0; j < n; ++j) {
        const Vec3i nrm = ApplyFixed(fn, normals[j]);
        out.n[j] = nrm;
        std::int32_t r = ambientR, g = ambientG, b = ambientB;
        for (std::int32_t k = 0; k < lightCount; ++k) {
            const LightTerm t = LightAt(at.p[j], nrm, LightCam[k]);
            if (t.OnVertex) {
                r = WAdd(r, 255);
                g = WAdd(g, 255);
                b = WAdd(b, 255);
                continue;
            }
            const std::int32_t cr = Contribution(lights[k].Red, t.G);
            const std::int32_t cg = Contribution(lights[k].Green, t.G);
            const std::int32_t cb = Contribution(lights[k].Blue, t.G);
            if (cr > 0) r = WAdd(r, cr);
            if (cg > 0) g = WAdd(g, cg);
            if (cb > 0) b = WAdd(b, cb);
        }
        out.r[j] = Clamp255(r);
        out.g[j] = Clamp255(g);
        out.b[j] = Clamp255(b);
    }
}

// W vertices a lane each with the one-vertex operations lane by lane: the
// wrapping products and sums, the truncating divisions by 4096 and 512, and
// LightAt's truncating division done in double precision, exact for 32-bit
// operands as in the fog length. Its divisor, a wrapping sum of three
// squares, is never -1 (squares are 0, 1 or 4 modulo 8, so such a sum is
// never 7), so the one quotient that does not fit never arises; a light on
// the vertex (a divisor of 0) adds 255 to each level. Lanes past n repeat
// the last vertex. A level adds only a positive term c / 512, so the
// truncating division is taken as an arithmetic shift: for c >= 0 the two
// agree, and for c < 0 both are at most 0 and the lane adds nothing.
template <typename U, typename I, typename F64, int W>
VYR_SIMD_INLINE void ColourLightBody(const FixedMatrix& fn, const Vec3i* normals, const VertexBlock& at,
                                     std::int32_t n, const Light* lights, std::int32_t lightCount,
                                     std::int32_t ambientR, std::int32_t ambientG, std::int32_t ambientB,
                                     ColourBlock& out) {
    for (std::int32_t base = 0; base < n; base += W) {
        U x, y, z, px, py, pz;
        for (int j = 0; j < W; ++j) {
            const std::int32_t v = base + j < n ? base + j : n - 1;
            x[j] = static_cast<std::uint32_t>(normals[v].x);
            y[j] = static_cast<std::uint32_t>(normals[v].y);
            z[j] = static_cast<std::uint32_t>(normals[v].z);
            px[j] = static_cast<std::uint32_t>(at.p[v].x);
            py[j] = static_cast<std::uint32_t>(at.p[v].y);
            pz[j] = static_cast<std::uint32_t>(at.p[v].z);
        }
        I cx, cy, cz;
        ApplyFixedLanes(fn, x, y, z, cx, cy, cz);
        const U nx = reinterpret_cast<U>(cx), ny = reinterpret_cast<U>(cy), nz = reinterpret_cast<U>(cz);
        U r = U{} + static_cast<std::uint32_t>(ambientR);
        U g = U{} + static_cast<std::uint32_t>(ambientG);
        U b = U{} + static_cast<std::uint32_t>(ambientB);
        for (std::int32_t k = 0; k < lightCount; ++k) {
            const U dx = px - static_cast<std::uint32_t>(LightCam[k].x);
            const U dy = py - static_cast<std::uint32_t>(LightCam[k].y);
            const U dz = pz - static_cast<std::uint32_t>(LightCam[k].z);
            const I dd = reinterpret_cast<I>(dx * dx + dy * dy + dz * dz);
            const U num = (nx * dx + ny * dy + nz * dz) * 512u;
            const I on = dd == 0;
            const I divisor = on ? I{} + 1 : dd;
            const F64 q = __builtin_convertvector(reinterpret_cast<I>(num), F64) / __builtin_convertvector(divisor, F64);
            const U term = reinterpret_cast<U>(__builtin_convertvector(q, I));
            auto add = [&](U& level, std::int32_t weight) {
                const I c = reinterpret_cast<I>((0u - static_cast<std::uint32_t>(weight)) * term) >> 9;
                const U lit = reinterpret_cast<U>(c) & reinterpret_cast<U>(c > 0) & ~reinterpret_cast<U>(on);
                level += lit | (reinterpret_cast<U>(on) & 255u);
            };
            add(r, lights[k].Red);
            add(g, lights[k].Green);
            add(b, lights[k].Blue);
        }
        const I top = I{} + 255;
        const I cr = reinterpret_cast<I>(r), cg = reinterpret_cast<I>(g), cb = reinterpret_cast<I>(b);
        const I rr = cr > top ? top : cr, gg = cg > top ? top : cg, bb = cb > top ? top : cb;
        for (int j = 0; j < W && base + j < n; ++j) {
            out.n[base + j] = Vec3i{cx[j], cy[j], cz[j]};
            out.r[base + j] = rr[j];
            out.g[base + j] = gg[j];
            out.b[base + j] = bb[j];
        }
    }
}

void ColourLight4(const FixedMatrix& fn, const Vec3i* normals, const VertexBlock& at, std::int32_t n,
                  const Light* lights, std::int32_t lightCount, std::int32_t ambientR, std::int32_t ambientG,
                  std::int32_t ambientB, ColourBlock& out) {
    ColourLightBody<simd::U32x4, simd::I32x4, F64x4, 4>(fn, normals, at, n, lights, lightCount, ambientR, ambientG,
                                                        ambientB, out);
}

#if VYR_SIMD_HAS_AVX2
VYR_TARGET_AVX2 void ColourLightAvx2(const FixedMatrix& fn, const Vec3i* normals, const VertexBlock& at,
                                     std::int32_t n, const Light* lights, std::int32_t lightCount,
                                     std::int32_t ambientR, std::int32_t ambientG, std::int32_t ambientB,
                                     ColourBlock& out) {
    ColourLightBody<simd::U32x8, simd::I32x8, F64x8, 8>(fn, normals, at, n, lights, lightCount, ambientR, ambientG,
                                                        ambientB, out);
}
#endif

ColourFn ChooseColourLight() {
    switch (simd::ActivePath()) {
    case simd::Path::Plain: return ColourLightPlain;
#if VYR_SIMD_HAS_AVX2
    case simd::Path::Avx2: return ColourLightAvx2;
#endif
    default: return ColourLight4;
    }
}

void TransformMesh(MeshObject& obj, const Camera& camera, const Light* lights,
                   const FogLight* fogLights, std::int32_t lightCount, std::int32_t fogLightCount,
                   float sx, float sy, float sz, float px, float py, float pz, const Quat& q,
                   std::int32_t cx, std::int32_t cy) {
    Matrix4 m;
    detail::BuildObjectMatrix(m, obj, camera, sx, sy, sz, px, py, pz, q);
    FixedMatrix fm;
    ToFixedMatrix(fm, m);
    if (obj.BoxCull && BoxRejected(obj, fm, camera.FocalX, camera.FocalY, cx, cy)) {
        obj.Visible = 0;
        return;
    }
    obj.Visible = 1;

    // Lighting set-up: lights and fog spheres into camera space once per object.
    if (lightCount > MaxLights) lightCount = MaxLights;
    if (fogLightCount > MaxLights) fogLightCount = MaxLights;
    if (lightCount < 0) lightCount = 0;
    if (fogLightCount < 0) fogLightCount = 0;
    const bool lit = obj.Lit != 0;
    const bool fog = obj.FogLit != 0 && fogLightCount >= 1;
    const bool env = obj.EnvMapped != 0 || obj.RenderMode == ModeEnvTexture;
    const bool coloured = obj.RenderMode == ModeColourLight;

    FixedMatrix fv, fe, fn;
    if ((lit && lightCount >= 1) || fog) {
        Matrix4 v;
        detail::BuildViewMatrix(v, camera);
        ToFixedMatrix(fv, v);
    }
    if (lit && lightCount >= 1) {
        for (std::int32_t k = 0; k < lightCount; ++k)
            LightCam[k] = ApplyFixed(fv, Vec3i{lights[k].X, lights[k].Y, lights[k].Z});
    }
    if (fog) {
        for (std::int32_t k = 0; k < fogLightCount; ++k) {
            const FogLight& f = fogLights[k];
            const Vec3i c = ApplyFixed(fv, Vec3i{f.X, f.Y, f.Z});
            FogCam[k] = c;
            const std::int32_t cc = WAdd(WAdd(WMul(c.x, c.x), WMul(c.y, c.y)), WMul(c.z, c.z));
            FogC[k] = static_cast<float>(WMul(4, WSub(cc, WMul(f.Radius, f.Radius))));
        }
    }
    if (env || lit || obj.RenderMode == ModeBump) {
        Matrix4 r;
        QuatToMatrix(r, q);
        Matrix4 e;
        MatMul(e, r, camera.Matrix);
        ToFixedMatrix(fe, e);
        Matrix4 nm;
        MatMul(nm, obj.LocalMatrix, r);
        MatMul(nm, nm, camera.Matrix);
        ToFixedMatrix(fn, nm);
    }
    if (obj.RenderMode == ModeBump) {
        obj.BumpAxisUCam = ApplyFixed(fn, obj.BumpAxisU);
        NormalizeFixed(obj.BumpAxisUCam);
        obj.BumpAxisVCam = ApplyFixed(fn, obj.BumpAxisV);
        NormalizeFixed(obj.BumpAxisVCam);
    }

    const std::int32_t ambient = Relaxed(AmbientLevel);
    const std::int32_t ambientR = Relaxed(AmbientRed);
    const std::int32_t ambientG = Relaxed(AmbientGreen);
    const std::int32_t ambientB = Relaxed(AmbientBlue);

    const BlockFn cameraBlock = ChooseCameraBlock();
    const ColourFn colourLight = ChooseColourLight();
    VertexBlock block;
    ColourBlock colours;
    for (std::int32_t i = 0; i < obj.VertexCount; ++i) {
        const std::int32_t j = i % kBlock;
        if (j == 0) {
            const std::int32_t left = obj.VertexCount - i < kBlock ? obj.VertexCount - i : kBlock;
            cameraBlock(fm, obj.Vertices + i, left, fogLights, fog ? fogLightCount : 0, block);
            if (lit && coloured)
                colourLight(fn, obj.VertexNormals + i, block, left, lights, lightCount, ambientR, ambientG, ambientB,
                            colours);
        }
        const Vec3i p = block.p[j];
        obj.ScreenVertices[i].z = p.z;
        obj.CameraVertices[i] = p;
        if (p.z <= 0) continue;
        obj.ScreenVertices[i].x = WAdd(WMul(camera.FocalX, p.x) / p.z, cx);
        obj.ScreenVertices[i].y = WAdd(WMul(camera.FocalY, p.y) / p.z, cy);

        if (env) {
            const Vec3i& n = obj.VertexNormals[i];
            obj.EnvCoords[i] = TexCoord{WAdd(ApplyFixedRow(fe, 0, n), 128),
                                        WAdd(ApplyFixedRow(fe, 1, n), 128)};
        }
        if (fog) obj.FogShade[i] = block.fog[j];
        if (lit && coloured) {
            obj.CameraNormals[i] = colours.n[j];
            obj.ShadeRed[i] = colours.r[j];
            obj.ShadeGreen[i] = colours.g[j];
            obj.ShadeBlue[i] = colours.b[j];
        } else if (lit) {
            const Vec3i n = ApplyFixed(fn, obj.VertexNormals[i]);
            obj.CameraNormals[i] = n;
            std::int32_t acc = ambient;
            for (std::int32_t k = 0; k < lightCount; ++k) {
                const LightTerm t = LightAt(p, n, LightCam[k]);
                if (t.OnVertex) {
                    acc = WAdd(acc, 255);
                    continue;
                }
                const std::int32_t c = Contribution(lights[k].Intensity, t.G);
                if (c > 0) acc = WAdd(acc, c);
            }
            obj.Shade[i] = Clamp255(acc);
        }
    }
}

} // namespace

void TransformObject(MeshObject& obj, const Camera& camera, const Light* lights,
                     const FogLight* fogLights, std::int32_t lightCount,
                     std::int32_t fogLightCount, float sx, float sy, float sz, float px,
                     float py, float pz, const Quat& q) {
    const std::int32_t cx = FrameWidth / 2;
    const std::int32_t cy = FrameHeight / 2;
    const std::int32_t mode = obj.RenderMode;
    if (mode == ModeParticleAdd || mode == ModeParticleBurn || mode == ModeHalo)
        TransformSprites(obj, camera, cx, cy);
    else
        TransformMesh(obj, camera, lights, fogLights, lightCount, fogLightCount, sx, sy, sz, px,
                      py, pz, q, cx, cy);
}

} // namespace vyr
