/*
 * Moves the camera first, along the axes of its current angles, and only then applies the turn, so
 * a turn shows in the flight direction one call later.
 */
#include "game/extras/free_camera.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace hv {
namespace {

// Just short of a quarter turn (about 1.571): the pitch's cosine stays above zero, about 0.02, so
// yaw can still swing the view.
constexpr float kPitchLimit = 1.55f;

}  // namespace

void MoveFreeCamera(Camera& camera, const FreeCameraInput& input, float seconds, bool invertYaw, bool invertPitch,
                    float speedScale) {
  const float cp = std::cos(camera.pitch);
  const glm::vec3 view = glm::normalize(
      glm::vec3(-cp * std::sin(camera.yaw), std::sin(camera.pitch), -cp * std::cos(camera.yaw)));
  const glm::vec3 right = glm::normalize(glm::cross(view, camera.Up()));
  const float speed = (input.fast ? 6.0f : 1.5f) * speedScale * seconds;
  camera.position += speed * (input.moveSideways * right + input.moveForward * view +
                              input.rise * glm::vec3(0.0f, 1.0f, 0.0f));
  const float yawTurn = 2.5f * seconds * input.stickX + input.lookYaw;
  const float pitchTurn = 2.5f * seconds * input.stickY + input.lookPitch;
  camera.yaw -= invertYaw ? -yawTurn : yawTurn;
  camera.pitch -= invertPitch ? -pitchTurn : pitchTurn;
  camera.pitch = std::clamp(camera.pitch, -kPitchLimit, kPitchLimit);
}

}  // namespace hv
