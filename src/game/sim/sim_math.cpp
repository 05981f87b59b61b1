/*
 * Converts between quaternions, rotation vectors and matrices, and finds the closest points of two
 * segments. The functions keep no state, and near-zero lengths get their own branches so that they
 * do not lead to a division by zero.
 */
#include "game/sim/sim_math.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>

#include "core/math/quat_math.h"

namespace hv::anim {

glm::vec3 RotationVector(const glm::quat& a, const glm::quat& b) {
  const float len2 = a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w;
  const glm::quat inverse = len2 > 0.0f ? glm::conjugate(a) / len2 : IdentityQuat();
  glm::quat r = b * inverse;
  // r and -r are the same rotation, but a negative w means a turn above 180 degrees. A 270 degree
  // turn has w = -0.707; negated, it becomes 90 degrees the other way.
  if (r.w < 0.0f) r = -r;
  const glm::vec3 v(r.x, r.y, r.z);
  const float s = glm::length(v);
  if (s < 1e-7f) return v * 2.0f;
  return v * (2.0f * std::atan2(s, r.w) / s);
}

glm::quat IntegrateRotation(const glm::quat& q, const glm::vec3& v) {
  const glm::quat spin = glm::quat(0.0f, v.x, v.y, v.z) * q;
  return NormalizedOrIdentity(glm::quat(q.w + 0.5f * spin.w, q.x + 0.5f * spin.x, q.y + 0.5f * spin.y,
                                        q.z + 0.5f * spin.z));
}

glm::quat QuatFromMatrix(const glm::mat4& m) {
  glm::mat3 r(m);
  for (int i = 0; i < 3; ++i) {
    const float len = glm::length(r[i]);
    if (len >= 1e-8f) r[i] /= len;
  }
  return NormalizedOrIdentity(glm::quat_cast(r));
}

glm::quat ShortestArc(const glm::vec3& a, const glm::vec3& b) {
  const float d = glm::dot(a, b);
  // Near opposite vectors both 1 + d and the cross product vanish, leaving no axis. One is made
  // from the x axis, or from z when a lies along x.
  if (d < -0.999999f) {
    glm::vec3 axis = glm::cross(glm::vec3(1.0f, 0.0f, 0.0f), a);
    if (glm::dot(axis, axis) < 1e-6f) axis = glm::cross(glm::vec3(0.0f, 0.0f, 1.0f), a);
    axis = glm::normalize(axis);
    return glm::quat(-4.371139e-8f, axis.x, axis.y, axis.z);
  }
  const glm::vec3 c = glm::cross(a, b);
  return NormalizedOrIdentity(glm::quat(1.0f + d, c.x, c.y, c.z));
}

SegmentPoints SegmentClosestPoints(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2,
                                   const glm::vec3& q2) {
  const glm::vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const float a = glm::dot(d1, d1), e = glm::dot(d2, d2), f = glm::dot(d2, r);
  float s = 0.0f, t = 0.0f;
  if (a <= 1e-9f && e <= 1e-9f) {
    s = t = 0.0f;
  } else if (a <= 1e-9f) {
    s = 0.0f;
    t = std::clamp(f / e, 0.0f, 1.0f);
  } else {
    const float c = glm::dot(d1, r);
    if (e <= 1e-9f) {
      t = 0.0f;
      s = std::clamp(-c / a, 0.0f, 1.0f);
    } else {
      const float b = glm::dot(d1, d2);
      const float denominator = a * e - b * b;
      // Parallel segments have no single closest pair, so s starts at p1.
      s = denominator > 1e-9f ? std::clamp((b * f - c * e) / denominator, 0.0f, 1.0f) : 0.0f;
      t = (b * s + f) / e;
      // s was found for an unclamped t. Once t is moved to an end of the second segment, s must be
      // solved again for that end point.
      if (t < 0.0f) {
        t = 0.0f;
        s = std::clamp(-c / a, 0.0f, 1.0f);
      } else if (t > 1.0f) {
        t = 1.0f;
        s = std::clamp((b - c) / a, 0.0f, 1.0f);
      }
    }
  }
  return {p1 + d1 * s, p2 + d2 * t};
}

}  // namespace hv::anim
