// Keyframe tracks: three-float keys sampled with a cubic Hermite spline
// (Catmull-Rom tangents in key-index space) and absolute-orientation
// rotation keys sampled with Slerp. Frames are a scene's tick counter.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace vyr {

// Empty track with room for n keys. A previous key array is not released.
void InitKeyTrack(KeyTrack& track, std::int32_t n);
// Appends a key if there is room; a full track is left unchanged.
void AddKey(KeyTrack& track, std::int32_t frame, float tangentScale, float x, float y, float z);
// Fills the tangents of a track of three or more keys.
void ComputeTangents(KeyTrack& track);
// An empty track leaves x, y, z untouched.
void SampleKeyTrack(const KeyTrack& track, std::int32_t frame, float& x, float& y, float& z);

void InitRotTrack(RotTrack& track, std::int32_t n);
void AddRotKey(RotTrack& track, std::int32_t frame, const Quat& q);
// An empty track leaves q untouched.
void SampleRotTrack(const RotTrack& track, std::int32_t frame, Quat& q);

} // namespace vyr
