// The wake-up camera (wake_camera.h).
#include "game/survival/wake/wake_camera.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "render/scene/camera.h"

namespace hv::game {
namespace {

float SmoothStep(float x) {
  const float c = std::clamp(x, 0.0f, 1.0f);
  return c * c * (3.0f - 2.0f * c);
}

}  // namespace

void PlaceWakeCamera(const WakeView& view, const WakeRayCast& cast, Camera& camera) {
  const float f = static_cast<float>(std::max(0.0, view.frame));
  const float d = SmoothStep((f - 160.0f) / 560.0f);  // the get-up
  const float e = SmoothStep((f - 620.0f) / 235.0f);  // the hand-over to the upright eye

  // The point on the body: the raised wake point, or the chest drawn a little
  // toward the head when the demo's bones are known.
  glm::vec3 body = view.point + glm::vec3(0.0f, 0.32f * (1.0f - d) + 1.32f * d, 0.0f);
  if (view.chest) body = view.head ? 0.55f * *view.chest + 0.45f * *view.head : *view.chest;
  const glm::vec3 target = body + glm::vec3(0.0f, 0.15f, 0.0f);

  const glm::vec3 forward(std::sin(view.heading), 0.0f, std::cos(view.heading));
  const glm::vec3 side(std::cos(view.heading), 0.0f, -std::sin(view.heading));
  const float a = 0.78f * (1.0f - d) + 0.44f * d;  // aside
  const float b = 2.05f * (1.0f - d) + 1.72f * d;  // behind
  const float h = 0.68f * (1.0f - d) + 1.56f * d;  // up from the wake point

  glm::vec3 orbit = body - a * side - b * forward;
  orbit.y = view.point.y + h;
  glm::vec3 upright = view.point - 0.36f * side - 1.6f * forward;
  upright.y = view.point.y + 1.7f;
  glm::vec3 position = orbit * (1.0f - e) + upright * e;
  glm::vec3 ahead = view.point + 14.0f * forward;
  ahead.y = view.point.y + 1.6f;
  const glm::vec3 aim = (body + 0.25f * forward) * (1.0f - e) + ahead * e;

  // A wall between the body and the camera pulls the camera in.
  const glm::vec3 back = position - target;
  const float distance = glm::length(back);
  if (cast && distance > 0.2f) {
    const glm::vec3 ray = back / distance;
    if (const std::optional<float> hit = cast(target, ray, distance + 0.15f))
      position = target + ray * std::max(*hit - 0.18f, 0.35f);
  }

  camera.position = position;
  const glm::vec3 toAim = aim - position;
  const float length = glm::length(toAim);
  if (length > 1e-6f) {
    const glm::vec3 dir = toAim / length;
    camera.yaw = std::atan2(-dir.x, -dir.z);
    camera.pitch = std::asin(std::clamp(dir.y, -1.0f, 1.0f));
  }
  camera.roll = 0.0f;
  camera.fieldOfView = kWakeFieldOfView;
}

}  // namespace hv::game
