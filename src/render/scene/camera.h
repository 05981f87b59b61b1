// The view record that the game fills (from the player, a cutscene, the free
// camera) and that scene building, the renderer and the effects read: plain
// data of nine floats with its view math.
#pragma once

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv {

struct Camera {
  glm::vec3 position{0.0f};  // eye position in world space, metres
  float yaw = 0.0f;          // radians about world Y; 0 looks along -Z
  float pitch = 0.0f;        // radians; positive looks up
  float roll = 0.0f;         // radians, turns the up vector about the view axis
  float fieldOfView = 1.0f;  // vertical, radians
  float nearPlane = 0.05f;
  float farPlane = 100.0f;

  // The unit view direction from yaw and pitch.
  glm::vec3 Forward() const {
    return glm::normalize(glm::vec3(-std::cos(pitch) * std::sin(yaw), std::sin(pitch), -std::cos(pitch) * std::cos(yaw)));
  }

  // The unit up direction: +Y at pitch 0, turned about the forward vector by
  // roll (a positive roll tilts it toward the camera's right).
  glm::vec3 Up() const {
    glm::vec3 up(std::sin(pitch) * std::sin(yaw), std::cos(pitch), std::sin(pitch) * std::cos(yaw));
    if (roll != 0.0f || std::isnan(roll)) {
      const glm::quat turn = glm::angleAxis(roll, Forward());
      up = turn * up;
    }
    return glm::normalize(up);
  }

  // Widens (or narrows) the field of view by `radians`, kept within 20 to 120
  // degrees; 0 leaves it untouched.
  void AddFieldOfView(float radians) {
    if (radians == 0.0f) return;
    fieldOfView = std::clamp(fieldOfView + radians, 0.349066f, 2.094395f);
  }

  // The right-handed look-at matrix (column-major) toward position + forward.
  glm::mat4 ViewMatrix() const {
    const glm::vec3 f = Forward();
    const glm::vec3 s = glm::normalize(glm::cross(f, Up()));
    const glm::vec3 u = glm::cross(s, f);
    glm::mat4 m(1.0f);
    m[0][0] = s.x;
    m[1][0] = s.y;
    m[2][0] = s.z;
    m[0][1] = u.x;
    m[1][1] = u.y;
    m[2][1] = u.z;
    m[0][2] = -f.x;
    m[1][2] = -f.y;
    m[2][2] = -f.z;
    m[3][0] = -glm::dot(s, position);
    m[3][1] = -glm::dot(u, position);
    m[3][2] = glm::dot(f, position);
    return m;
  }
};

}  // namespace hv
