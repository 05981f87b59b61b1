// A small street map model for the survival street's fences, written with
// our fmdl writer: eight ranges, of which 3 and 7 hold the fence (range 3 a
// panel of boards between z 1.8 and 5.777 with a post at its start, range 7
// a top rail over the same panel), the others a little geometry each, some
// of it inside the panel's z span. Our own content. Model coordinates: the
// fence runs along z, 17 m across at x = 0.
#pragma once

#include <cstdint>
#include <vector>

namespace hv::test {

inline constexpr char kStreetMapModelPath[] =
    "/Assets/qorv/environ/object/qorvsb/map/qorvsb_mapp001/scenes/qorvsb_mapp001.fmdl";

// Triangles of range 3's boards (z 2.0 .. 5.6), of its post (z 1.8 .. 2.0)
// and of range 7's rail.
inline constexpr int kFenceBoardTriangles = 4;
inline constexpr int kFencePostTriangles = 2;
inline constexpr int kFenceRailTriangles = 2;

std::vector<std::uint8_t> StreetMapModel();

}  // namespace hv::test
