// The reference the survival enemy benches measure against: each enemy's
// record stepped along x and its pose slot copied into a palette, nothing
// else. The step flips its sign each call, so the records stay put.
#pragma once

#include <algorithm>
#include <vector>

#include <glm/mat4x4.hpp>

#include "game/survival/survival_night.h"

namespace hv::bench {

// One step of the bare walk over every enemy of `night`; returns a sum of
// what it wrote, for the caller to check and keep.
inline float BareWalkStep(game::SurvivalNight& night, std::vector<glm::mat4>& palette, float& sign, float tick) {
  float sum = 0.0f;
  sign = -sign;
  for (auto& e : night.enemies) {
    e.position.x += sign * tick * e.speed;
    const auto& slot = night.poseSlots[e.poseSlot];
    std::copy(slot.begin(), slot.end(), palette.begin());
    sum += e.position.x + palette.back()[3][3];
  }
  return sum;
}

}  // namespace hv::bench
