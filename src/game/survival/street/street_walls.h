// The street's 22 fixed wall lines (the street walk's fences and the bounds
// of a survival night), with the lines along which the night lays the street
// map's fence. World space, metres.
#pragma once

#include <cstdint>
#include <span>

namespace hv::game {

// One wall line: two ends (x, z), the side it faces (nx, nz) and a seventh
// value that is 0 in every record and not read.
struct StreetWall {
  float x0, z0, x1, z1, nx, nz, unused;
};

// The 22 lines, in their fixed order.
std::span<const StreetWall> StreetWalls();
// One byte per line of StreetWalls, in its order: 1 where a fence is laid
// along the line (nine of them).
std::span<const std::uint8_t> StreetWallFences();

}  // namespace hv::game
