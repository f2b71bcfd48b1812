/*
 * Keyframe tracks hold fixed-capacity key arrays that are appended in frame order and sampled at
 * an integer frame. Vector tracks need ComputeTangents after the last AddKey before cubic sampling
 * of three or more keys. Rotation tracks blend neighbouring quaternions with Slerp.
 */
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "world/tracks.h"

#include <cmath>

#include "world/vecmath.h"

namespace vyr {

namespace {

// (a - f0) / (f1 - f0) rounded once to float32; the differences are formed
// wide so that extreme frame numbers cannot overflow.
float SegmentFraction(std::int32_t a, std::int32_t f0, std::int32_t f1) {
    // Keys at frames 10 and 20 sampled at 15 give 0.5.
    const double num = static_cast<double>(static_cast<std::int64_t>(a) - f0);
    const double den = static_cast<double>(static_cast<std::int64_t>(f1) - f0);
    return static_cast<float>(num / den);
}

} // namespace

void InitKeyTrack(KeyTrack& track, std::int32_t n) {
    if (n < 0) n = 0;
    track.Capacity = n;
    track.Count = 0;
    // Value-initialisation leaves every Tangent at zero until ComputeTangents runs.
    track.Keys = new Key[static_cast<std::size_t>(n)]();
}

void AddKey(KeyTrack& track, std::int32_t frame, float tangentScale, float x, float y, float z) {
    if (track.Count >= track.Capacity) return;
    Key& k = track.Keys[track.Count];
    k.Frame = frame;
    k.TangentScale = tangentScale;
    k.Value = Vec3{x, y, z};
    ++track.Count;
}

// The tangent is the neighbours' difference times the key's own scale: values 0, 10, 30 with scale
// 0.5 give a middle tangent of 15. End keys get zero, so the curve flattens there.
void ComputeTangents(KeyTrack& track) {
    const std::int32_t n = track.Count;
    if (n <= 2) return;
    Key* k = track.Keys;
    for (std::int32_t i = 1; i <= n - 2; ++i) {
        const float s = k[i].TangentScale;
        k[i].Tangent.x = (k[i + 1].Value.x - k[i - 1].Value.x) * s;
        k[i].Tangent.y = (k[i + 1].Value.y - k[i - 1].Value.y) * s;
        k[i].Tangent.z = (k[i + 1].Value.z - k[i - 1].Value.z) * s;
    }
    k[0].Tangent = Vec3{};
    k[n - 1].Tangent = Vec3{};
}

void SampleKeyTrack(const KeyTrack& track, std::int32_t a, float& x, float& y, float& z) {
    const std::int32_t n = track.Count;
    const Key* k = track.Keys;
    if (n <= 0) return;
    if (n == 1) {
        x = k[0].Value.x; y = k[0].Value.y; z = k[0].Value.z;
        return;
    }
    // Two keys blend linearly and ignore tangents; a frame before the first key gives t below 0
    // and extrapolates, so frame 5 with keys at 10 and 20 uses t = -0.5.
    if (n == 2) {
        if (a <= k[1].Frame) {
            const float t = SegmentFraction(a, k[0].Frame, k[1].Frame);
            x = k[0].Value.x + (k[1].Value.x - k[0].Value.x) * t;
            y = k[0].Value.y + (k[1].Value.y - k[0].Value.y) * t;
            z = k[0].Value.z + (k[1].Value.z - k[0].Value.z) * t;
        } else {
            x = k[1].Value.x; y = k[1].Value.y; z = k[1].Value.z;
        }
        return;
    }
    // Keys must rise in frame order for a segment to match. Any frame outside every segment,
    // including one before the first key, takes the last key's value.
    for (std::int32_t i = 0; i <= n - 2; ++i) {
        if (k[i].Frame <= a && a < k[i + 1].Frame) {
            const float t = SegmentFraction(a, k[i].Frame, k[i + 1].Frame);
            const float t2 = t * t;
            const float t3 = t2 * t;
            // Hermite basis: t = 0 returns p's value and t = 1 returns q's value, and tangents are
            // in units per segment, not per frame.
            const float h1 = 2.0f * t3 - 3.0f * t2 + 1.0f;
            const float h2 = -2.0f * t3 + 3.0f * t2;
            const float h3 = t3 - 2.0f * t2 + t;
            const float h4 = t3 - t2;
            const Key& p = k[i];
            const Key& q = k[i + 1];
            x = h1 * p.Value.x + h2 * q.Value.x + h3 * p.Tangent.x + h4 * q.Tangent.x;
            y = h1 * p.Value.y + h2 * q.Value.y + h3 * p.Tangent.y + h4 * q.Tangent.y;
            z = h1 * p.Value.z + h2 * q.Value.z + h3 * p.Tangent.z + h4 * q.Tangent.z;
            return;
        }
    }
    x = k[n - 1].Value.x; y = k[n - 1].Value.y; z = k[n - 1].Value.z;
}

void InitRotTrack(RotTrack& track, std::int32_t n) {
    if (n < 0) n = 0;
    track.Capacity = n;
    track.Count = 0;
    track.Keys = new RotKey[static_cast<std::size_t>(n)]();
}

void AddRotKey(RotTrack& track, std::int32_t frame, const Quat& q) {
    if (track.Count >= track.Capacity) return;
    track.Keys[track.Count].Frame = frame;
    track.Keys[track.Count].Q = q;
    ++track.Count;
}

void SampleRotTrack(const RotTrack& track, std::int32_t a, Quat& q) {
    const std::int32_t n = track.Count;
    const RotKey* k = track.Keys;
    if (n <= 0) return;
    if (n == 1) { q = k[0].Q; return; }
    for (std::int32_t i = 0; i <= n - 2; ++i) {
        if (k[i].Frame <= a && a < k[i + 1].Frame) {
            const float t = SegmentFraction(a, k[i].Frame, k[i + 1].Frame);
            const float dw = k[i + 1].Q.w - k[i].Q.w;
            // Whole turns of the w difference, rounded toward zero: dw = 7 gives spin 1 and dw =
            // -7 gives -1.
            const double turns = static_cast<double>(dw) / (2.0 * 3.14159265358979323846);
            const float spin = static_cast<float>(dw > 0.0f ? std::floor(turns) : std::ceil(turns));
            q = Slerp(k[i].Q, k[i + 1].Q, spin, t);
            return;
        }
    }
    q = k[n - 1].Q;
}

} // namespace vyr
