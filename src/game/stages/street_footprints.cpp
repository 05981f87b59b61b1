/*
 * Holds the fixed obstacle table and tests a ground point against one rectangle by turning its
 * offset into the rectangle's own axes.
 */
#include "game/stages/street_footprints.h"

#include <array>
#include <cmath>

namespace hv::game {

namespace {

constexpr std::array<BlockedArea, 10> kBlockedAreas{{
    {-6.254f, 98.931f, 0.997f, -0.075f, 1.30f, -2.46f, 2.83f},
    {9.902f, 36.506f, -0.115f, 0.993f, 1.30f, -2.46f, 2.83f},
    {-11.609f, 35.193f, 0.080f, 0.997f, 1.30f, -2.46f, 2.83f},
    {-13.562f, 65.791f, 0.995f, 0.096f, 1.30f, -2.46f, 2.83f},
    {6.959f, 82.962f, -0.966f, -0.259f, 1.30f, -2.46f, 2.83f},
    {8.493f, 45.809f, -0.174f, -0.985f, 1.30f, -2.46f, 2.83f},
    {9.264f, 40.513f, 0.259f, -0.966f, 1.34f, -2.75f, 2.63f},
    {-11.97f, 119.2f, 1.0f, 0.0f, 0.50f, -0.50f, 0.50f},
    {6.6f, 28.5f, 1.0f, 0.0f, 0.50f, -0.50f, 0.50f},
    {-12.87f, 76.4f, 1.0f, 0.0f, 0.74f, -1.09f, 1.09f},
}};

}  // namespace

bool BlockedArea::Contains(float x, float z) const {
  // Row 0, one unit along x from its centre: across is 0.997 and along 0.075, so it is inside. At
  // two units across is 1.994, past 1.30, so it is outside.
  const float dx = x - centreX, dz = z - centreZ;
  const float across = dx * axisX + dz * axisZ;
  const float along = dz * axisX - dx * axisZ;
  return std::abs(across) < halfWidth && alongLow < along && along < alongHigh;
}

std::span<const BlockedArea> BlockedAreas() { return kBlockedAreas; }

}  // namespace hv::game
