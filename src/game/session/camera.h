// A camera as the game fills it: position, yaw, pitch and roll (radians),
// vertical field of view (radians), near and far planes. Yaw 0 and pitch 0
// look along -z; positive pitch looks up.
#pragma once

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace hv {

struct Camera {
  glm::vec3 position{0.0f};
  float yaw = 0.0f;
  float pitch = 0.0f;
  float roll = 0.0f;
  float fov = 1.0f;
  float nearPlane = 0.05f;
  float farPlane = 1000.0f;

  // The unit view direction.
  glm::vec3& Forward(glm::vec3& out) const {
    out = glm::normalize(glm::vec3(-std::cos(pitch) * std::sin(yaw), std::sin(pitch), -std::cos(pitch) * std::cos(yaw)));
    return out;
  }
  glm::vec3 Forward() const {
    glm::vec3 f;
    return Forward(f);
  }
  // The unit up direction of the view (roll not applied).
  glm::vec3 Up() const {
    const glm::vec3 f = Forward();
    const glm::vec3 right = glm::normalize(glm::vec3(std::cos(yaw), 0.0f, -std::sin(yaw)));
    return glm::normalize(glm::cross(right, f));
  }
};

}  // namespace hv
