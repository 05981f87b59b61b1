// The ground outlines of the street's parked cars and other solid obstacles:
// a fixed table of oriented rectangles. The street's walls are built from
// their edges, and survival mode keeps spawn points out of them.
//
// A footprint covers the points p with d = p - centre (x and z only),
// across = d.x * ax + d.z * az and along = d.z * ax - d.x * az, where
// |across| < halfWidth and alongLow < along < alongHigh (all strict: a point on
// an edge is outside). Pure data; any thread.
#pragma once

#include <span>

namespace hv::game {

struct BlockedArea {
  float centreX = 0.0f, centreZ = 0.0f;
  float axisX = 1.0f, axisZ = 0.0f;  // unit across axis
  float halfWidth = 0.0f;
  float alongLow = 0.0f, alongHigh = 0.0f;

  bool Contains(float x, float z) const;
};

// The ten footprints: rows 0-6 parked cars, rows 7-9 small obstacles.
std::span<const BlockedArea> BlockedAreas();

}  // namespace hv::game
