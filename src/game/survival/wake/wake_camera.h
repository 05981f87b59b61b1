// The wake-up camera: while the night's wake-up demo plays the player lying
// on the street and getting up, the frame's camera looks at the waking body
// from close by, rises with it and then glides into the upright player's
// eye line, where the first-person camera takes over.
//
// It follows the demo's frame counter only (no state of its own): up to
// frame 160 it looks at the lying body from low beside it, the get-up runs
// to frame 720 and the hand-over from frame 620 to 855. A wall behind the
// body pulls the camera in along the ray from the look target, never nearer
// than 0.35 m to it.
//
// World space, metres, radians, y up; yaw 0 looks along -z.
// Threads: any; it keeps nothing.
#pragma once

#include <functional>
#include <optional>

#include <glm/vec3.hpp>

namespace hv {
struct Camera;
}  // namespace hv

namespace hv::game {

// What the wake-up camera reads of one frame.
struct WakeView {
  glm::vec3 point{0.0f};  // where the player lies (the wake point)
  float heading = 0.0f;   // the wake heading: forward is (sin, 0, cos)
  double frame = 0.0;     // the wake-up demo's current frame (below 0 counts as 0)
  std::optional<glm::vec3> chest;  // the demo body's chest bone in the world, when known
  std::optional<glm::vec3> head;   // its head bone, when known (used only with the chest)
};

// The first hit along a ray (origin, unit direction, max distance): its
// distance, none without a hit. Empty: nothing clips the camera.
using WakeRayCast = std::function<std::optional<float>(const glm::vec3& origin, const glm::vec3& direction,
                                                       float maxDistance)>;

// The field of view of the wake-up camera (50 degrees).
inline constexpr float kWakeFieldOfView = 0.8727f;

// Writes the wake-up camera for `view` into `camera`: position, yaw, pitch,
// roll 0 and kWakeFieldOfView; the near and far planes are left as they are.
void PlaceWakeCamera(const WakeView& view, const WakeRayCast& cast, Camera& camera);

}  // namespace hv::game
