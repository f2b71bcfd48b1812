// The feedback warp's distortion: for every view pixel, the 10.6 fixed-point
// source position it is sampled from. Built once at load, possibly in slices.
#pragma once

#include <cstdint>

namespace vyr {

// Index of the next entry to compute; 0 when no build is under way.
extern std::int32_t WarpBuildPos;

// Computes `count` entries from *progress on (W*H must be a multiple of 4;
// the table holds W*H*2 16-bit values), advances *progress and returns it to 0
// once the table is complete.
void BuildWarpTable(std::uint16_t* table, std::int32_t width, std::int32_t height,
                    std::int32_t* progress, std::int32_t count, float strength, float blend,
                    bool bulge);

} // namespace vyr
