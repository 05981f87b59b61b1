// The session's calls for the input script: look-at, fixed camera, script
// models and the date request.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "render/models/model_cache.h"

namespace hv::game {
namespace {
constexpr float kDegrees = 57.29578f;
}

// Yaw 0 looks along -Z: a point 5 units down -Z gives atan2(0, 5) = 0, and one 5 units along +X
// gives atan2(-5, 0), a quarter turn negative. Pitch is clamped to the controller's limits, so a
// point straight overhead is only approached.
void Game::LookAt(const glm::vec3& point) {
  if (!player) return;
  const glm::vec3 d = point - player->eye;
  const float yaw = std::atan2(-d.x, -d.z);
  const float pitch = std::clamp(std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), PlayerController::kPitchMin,
                                 PlayerController::kPitchMax);
  player->SetView(yaw, pitch);
  // The body's yaw faces the other way round from the view's in this controller.
  player->bodyYaw = player->targetBodyYaw = WrapAngle(yaw + 3.14159265f);
}

void Game::SetFixedCamera(const glm::vec3& position, const glm::vec4& forwardFov, const glm::vec3& up, bool flag) {
  // Cleared before CurrentCamera runs, so an earlier fixed camera is not in force during that
  // call. Whatever is not overwritten below, such as the field of view when w is not positive,
  // comes from that camera.
  overrideCameraOn = false;
  Camera camera;
  CurrentCamera(camera);
  glm::vec3 f(forwardFov);
  const float length = glm::length(f);
  // A zero direction falls back to -Z, which gives yaw 0 and pitch 0 instead of a division by
  // zero.
  f = length > 0.0f ? f / length : glm::vec3(0.0f, 0.0f, -1.0f);
  camera.pitch = std::asin(std::clamp(f.y, -1.0f, 1.0f));
  camera.yaw = std::atan2(-f.x, -f.z);
  camera.position = position;
  camera.roll = 0.0f;
  if (glm::length(up) > 0.5f) {
    // Roll is the signed angle about f from the camera's roll-free up to the wanted up, so
    // camera.roll must still be 0 when Up() is called. An up parallel to f has no projection and
    // leaves the roll at 0.
    const glm::vec3 projected = up - glm::dot(up, f) * f;
    const float projectedLength = glm::length(projected);
    if (projectedLength > 0.0f) {
      const glm::vec3 u1 = projected / projectedLength;
      const glm::vec3 u0 = camera.Up();
      camera.roll = std::atan2(glm::dot(glm::cross(u0, u1), f), glm::dot(u0, u1));
    }
  }
  // The w component is in degrees and the camera holds radians.
  if (forwardFov.w > 0.0f) camera.fieldOfView = forwardFov.w / kDegrees;
  overrideCamera = camera;
  overrideCameraOn = true;
  fixedCameraFlag = flag;
  LogInfo("input script: camera at ({:.3f} {:.3f} {:.3f}) yaw {:.2f} pitch {:.2f} roll {:.2f} fov {:.1f}", position.x,
          position.y, position.z, camera.yaw * kDegrees, camera.pitch * kDegrees, camera.roll * kDegrees,
          camera.fieldOfView * kDegrees);
}

// One key is recorded per reference taken, so a model added twice under the same key is also
// released twice. The mesh pointer itself is not owned here.
void Game::AddScriptModel(GpuMesh* model, const glm::mat4& world, std::string_view key) {
  scriptModels.emplace_back(model, world);
  if (models != nullptr && !key.empty()) {
    models->AddRef(key);
    scriptModelKeys.emplace_back(key);
  }
}

void Game::ClearScriptModels() {
  // The mesh pointers go before their references are released, so the list never holds a model
  // that its key no longer keeps.
  scriptModels.clear();
  if (models != nullptr)
    for (const std::string& key : scriptModelKeys) models->Release(key);
  scriptModelKeys.clear();
}

void Game::RequestNerithDate(std::string_view reason) { dateRequest = std::string(reason); }

}  // namespace hv::game
