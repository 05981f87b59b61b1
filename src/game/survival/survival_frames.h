// Small shared pieces of the held-gun and arm posing: which slots hold a
// long gun, and value forms of the held pose's rotation builders.
#pragma once

#include <cstdint>

#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/player/night_held_pose.h"
#include "render/scene/camera.h"

namespace hv::game::survival_frames {

// The shotgun, the lever gun and the double are held with both hands at the
// shoulder.
inline bool IsLongGun(std::uint8_t slot) { return slot == 2 || slot == 4 || slot == 5; }

// A turn of `angle` radians about `axis`.
inline glm::mat4 Turn(float angle, const glm::vec3& axis) {
  glm::mat4 m;
  NightHeldPose::AxisRotation(m, angle, axis);
  return m;
}

// Rx(a.x) · Ry(a.y) · Rz(a.z) for the angles a.
inline glm::mat4 Euler(const glm::vec3& angles) {
  glm::mat4 m;
  NightHeldPose::EulerXyzMatrix(m, angles);
  return m;
}

// The view frame of a camera: columns the viewer's left, up, forward and
// the eye.
inline glm::mat4 ViewFrame(const Camera& camera) {
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 up = camera.Up();
  return glm::mat4(glm::vec4(glm::normalize(glm::cross(up, forward)), 0.0f), glm::vec4(up, 0.0f),
                   glm::vec4(forward, 0.0f), glm::vec4(camera.position, 1.0f));
}

}  // namespace hv::game::survival_frames
