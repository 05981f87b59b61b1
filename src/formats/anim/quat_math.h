// Small quaternion helpers of the animation code. Quaternions are glm::quat
// (Hamilton products; q * v rotates v by v + 2w (u x v) + 2 u x (u x v));
// packed values are glm::vec4 in the order x, y, z, w.
#pragma once

#include <cmath>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec4.hpp>

namespace hv::anim {

inline glm::quat IdentityQuat() { return glm::quat(1.0f, 0.0f, 0.0f, 0.0f); }

inline glm::quat ToQuat(const glm::vec4& v) { return glm::quat(v.w, v.x, v.y, v.z); }
inline glm::vec4 ToVec4(const glm::quat& q) { return glm::vec4(q.x, q.y, q.z, q.w); }

// q divided by its length; the identity when the length is not above 0 (or
// not a number).
inline glm::quat NormalizedOrIdentity(const glm::quat& q) {
  const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(len > 0.0f)) return IdentityQuat();
  const float inv = 1.0f / len;
  return glm::quat(q.w * inv, q.x * inv, q.y * inv, q.z * inv);
}

inline glm::quat NormalizedOrIdentity(const glm::vec4& v) { return NormalizedOrIdentity(ToQuat(v)); }

}  // namespace hv::anim
