// Rotation and segment helpers of the rig simulation. Quaternions are
// glm::quat (w, x, y, z in the constructor; Hamilton products).
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::anim {

// The rotation vector (unit axis x angle, radians) turning a into b the
// shorter way: r = b a^-1, negated when its w is negative, then its vector
// part x 2 atan2(s, w) / s (x 2 when s < 1e-7).
glm::vec3 RotationVector(const glm::quat& a, const glm::quat& b);

// normalise(q + 0.5 (v, 0) q): q turned by the small rotation vector v.
glm::quat IntegrateRotation(const glm::quat& q, const glm::vec3& v);

// The unit quaternion of a matrix's rotation after each of its first three
// columns is divided by its length (columns shorter than 1e-8 kept as they are).
glm::quat QuatFromMatrix(const glm::mat4& m);

// The unit quaternion turning unit vector a onto unit vector b the shortest
// way; a half turn about an axis perpendicular to a when they are opposite.
glm::quat ShortestArc(const glm::vec3& a, const glm::vec3& b);

// The closest points of segment p1-q1 and segment p2-q2 (either may be a
// point).
struct SegmentPoints {
  glm::vec3 onFirst{0.0f};
  glm::vec3 onSecond{0.0f};
};
SegmentPoints SegmentClosestPoints(const glm::vec3& p1, const glm::vec3& q1, const glm::vec3& p2, const glm::vec3& q2);

}  // namespace hv::anim
