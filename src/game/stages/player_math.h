// Small maths the player's walk and its drawn body share.
#pragma once

#include <cmath>

#include <glm/vec3.hpp>

namespace hv::game {

// Turns a body-frame vector by the heading about +Y.
inline glm::vec3 TurnY(const glm::vec3& v, float yaw) {
  const float c = std::cos(yaw), s = std::sin(yaw);
  return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

// One axis of a critically damped spring.
inline void Spring(float& value, float& velocity, float target, float stiffness, float time) {
  const float x = stiffness * time;
  const float k = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = value - target;
  const float temp = (velocity + stiffness * change) * time;
  velocity = (velocity - stiffness * temp) * k;
  value = target + (change + temp) * k;
}

}  // namespace hv::game
