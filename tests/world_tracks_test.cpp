/*
 * Checks the key-track and rotation-track samplers from world/tracks.h: tangent computation,
 * sampling between keys, clamping outside the key range, tracks with two, one or no keys, a full
 * track refusing another key, and rotation sampling between equal and unequal keys. Each key track
 * is built by MakeTrack in the order init, add keys, compute tangents, and is released by
 * OwnedTrack at scope end.
 */
#include <gtest/gtest.h>

#include <memory>

#include "world/tracks.h"
#include "world/vecmath.h"

using namespace vyr;

namespace {
// Tracks keep their keys for the whole run; the tests hand them back.
struct OwnedTrack : KeyTrack {
    // The test pairs the key array set up by InitKeyTrack with delete[] when the track goes out of
    // scope.
    ~OwnedTrack() { delete[] Keys; }
};
OwnedTrack MakeTrack(std::initializer_list<std::pair<int, float>> keys) {
    OwnedTrack t;
    InitKeyTrack(t, static_cast<std::int32_t>(keys.size()));
    // Each key stores x = v, y = 2v and z = -v, so y and z of a sample can be checked against x:
    // at frame 5, x 2.5 goes with y 5 and z -2.5.
    for (const auto& [f, v] : keys) AddKey(t, f, 0.5f, v, 2 * v, -v);
    ComputeTangents(t);
    return t;
}
float SampleX(const KeyTrack& t, int frame) {
    // x starts at 123, so a sampler that writes nothing, as on an empty track, shows up as 123.
    float x = 123, y = 0, z = 0;
    SampleKeyTrack(t, frame, x, y, z);
    return x;
}
} // namespace

TEST(WorldTracks, HermiteSegmentsAndClamping) {
    const OwnedTrack t = MakeTrack({{0, 0}, {10, 10}, {20, 40}});
    EXPECT_EQ(t.Keys[0].Tangent.x, 0.0f);
    // The expected middle tangent 20 equals half the difference of its neighbours, (40 - 0) / 2;
    // the end keys expect 0.
    EXPECT_EQ(t.Keys[1].Tangent.x, 20.0f);
    EXPECT_EQ(t.Keys[2].Tangent.x, 0.0f);
    EXPECT_EQ(SampleX(t, 5), 2.5f);
    EXPECT_EQ(SampleX(t, 0), 0.0f);
    EXPECT_EQ(SampleX(t, 10), 10.0f);
    // At or after the last key, and before the first: the last value.
    for (int f : {20, 1000, -5}) EXPECT_EQ(SampleX(t, f), 40.0f) << f;
    float x, y, z;
    SampleKeyTrack(t, 5, x, y, z);
    EXPECT_EQ(y, 5.0f);
    EXPECT_EQ(z, -2.5f);
}

TEST(WorldTracks, ShortTracks) {
    const OwnedTrack two = MakeTrack({{0, 0}, {10, 10}});
    EXPECT_EQ(SampleX(two, -5), -5.0f); // extrapolates before the first key
    EXPECT_EQ(SampleX(two, 4), 4.0f);
    EXPECT_EQ(SampleX(two, 15), 10.0f);
    const OwnedTrack one = MakeTrack({{7, 3}});
    for (int f : {-100, 7, 100}) EXPECT_EQ(SampleX(one, f), 3.0f);
    const OwnedTrack none = MakeTrack({});
    EXPECT_EQ(SampleX(none, 0), 123.0f);

    // A track initialized for one key keeps Count at 1 and its first key unchanged when a second
    // AddKey is made.
    OwnedTrack full = MakeTrack({{0, 1}});
    AddKey(full, 5, 0.5f, 9, 9, 9);
    EXPECT_EQ(full.Count, 1);
    EXPECT_EQ(full.Keys[0].Value.x, 1.0f);
}

TEST(WorldTracks, RotationTrack) {
    RotTrack r;
    InitRotTrack(r, 3);
    // The unique_ptr takes over the rotation key array and releases it at scope end.
    std::unique_ptr<RotKey[]> ownR(r.Keys);
    const Quat q0{1, 0, 0, 0};
    // A quarter turn about z, since 1.5707964 is pi/2 in float.
    const Quat q1 = AxisAngleToQuat(1.5707964f, 0, 0, 1);
    AddRotKey(r, 0, q1);
    AddRotKey(r, 10, q1);
    Quat out{5, 5, 5, 5};
    SampleRotTrack(r, 4, out); // equal keys: the linear branch returns the key
    EXPECT_FLOAT_EQ(out.w, q1.w); EXPECT_FLOAT_EQ(out.z, q1.z);

    RotTrack s;
    InitRotTrack(s, 2);
    std::unique_ptr<RotKey[]> ownS(s.Keys);
    // Sampling a track with no keys added leaves the output quaternion at its previous values.
    Quat untouched{5, 5, 5, 5};
    SampleRotTrack(s, 0, untouched);
    EXPECT_EQ(untouched.w, 5.0f);
    AddRotKey(s, 0, q0);
    AddRotKey(s, 10, q1);
    SampleRotTrack(s, 5, out);
    const Quat expect = Slerp(q0, q1, 0, 0.5f);
    EXPECT_EQ(out.w, expect.w); EXPECT_EQ(out.z, expect.z);
    SampleRotTrack(s, 10, out);
    EXPECT_EQ(out.z, q1.z);
    SampleRotTrack(s, -1, out); // before the first key: the last key
    EXPECT_EQ(out.z, q1.z);
}
