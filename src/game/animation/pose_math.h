// Small helpers shared by the player animator's posing stages.
#pragma once

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "core/math/quat_math.h"

namespace hv::anim {

// rotate(axis, angle) = (axis·sin(angle/2), cos(angle/2)); `axis` unit length.
inline glm::quat AxisAngle(const glm::vec3& axis, float angle) {
  const float s = std::sin(angle * 0.5f);
  return glm::quat(std::cos(angle * 0.5f), axis.x * s, axis.y * s, axis.z * s);
}

// x²(3 − 2x) of x clamped to [0, 1].
inline float Smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}

// The unit rotation of a matrix's 3×3 part; the identity when degenerate.
inline glm::quat MatrixRotation(const glm::mat4& m) { return NormalizedOrIdentity(glm::quat_cast(glm::mat3(m))); }

// The arm bones per side (0 left, 1 right).
inline constexpr const char* kUpperArmBones[2] = {"SKL_011_LUARM", "SKL_021_RUARM"};
inline constexpr const char* kForearmBones[2] = {"SKL_012_LFARM", "SKL_022_RFARM"};
inline constexpr const char* kHandBones[2] = {"SKL_013_LHAND", "SKL_023_RHAND"};

}  // namespace hv::anim
