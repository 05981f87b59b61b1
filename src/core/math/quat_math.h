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

// a towards b by t along the shorter arc (b negated when the dot product is
// negative); a plain lerp when the cosine is above 0.9999999. Not
// normalised: callers that need a unit result normalise it.
inline glm::quat SlerpShorterArc(const glm::quat& a, glm::quat b, float t) {
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (c < 0.0f) {
    b = -b;
    c = -c;
  }
  if (c > 0.9999999f) return a * (1.0f - t) + b * t;
  const float angle = std::acos(c);
  const float s = std::sqrt(1.0f - c * c);  // sin(angle), angle in [0, pi/2]
  return (a * std::sin((1.0f - t) * angle) + b * std::sin(t * angle)) / s;
}

}  // namespace hv::anim
