#include "game/stages/player_controller.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "render/scene/camera.h"

namespace hv::game {

PlayerController::PlayerController(float bodyRadius)
    : moveValues{0.5f, 1.0f, 0.4f, 0.75f, 0.4f, 0.75f, 0.25f, 0.5f, 13.0f, 108.75f, 108.75f, 1.0f / 30.0f},
      body{bodyRadius, 0.8f, 0.5f, 9.8f, 0.25f, 0.005f, 0.4f, -100.0f} {}

void PlayerController::Update(float, const InputState&, const CollisionMesh&, const PlayerTickOptions& options) {
  ++updates;
  lastOptions = options;
}

void PlayerController::LookWhileHeld(const InputState&) {}

void PlayerController::PlaceAt(const glm::mat4& world) {
  position = glm::vec3(world[3]);
  heading = std::atan2(world[2][0], world[2][2]);
  lookYaw = heading;
  lookPitch = 0.0f;
}

Camera& PlayerController::MakeCamera(Camera& out) const {
  out = Camera{};
  out.position = position + glm::vec3(0.0f, eyeHeight, 0.0f);
  out.yaw = lookYaw;
  out.pitch = lookPitch;
  out.roll = roll;
  const float focal = moveValues[8] > 0.0f ? moveValues[8] : 13.0f;
  out.fieldOfView = 2.0f * std::atan(12.0f / (focal * zoom));
  return out;
}

glm::mat4& PlayerController::PoseMatrix(glm::mat4& out) const {
  out = glm::rotate(glm::translate(glm::mat4(1.0f), position), heading, glm::vec3(0.0f, 1.0f, 0.0f));
  return out;
}

}  // namespace hv::game
