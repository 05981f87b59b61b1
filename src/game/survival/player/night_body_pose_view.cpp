// What a running night does to the rendered camera: the run bob, the gun's
// kick pushing the eye back, the chest-light reach's dip, the view after the
// fall (the eye sinking to the ground, or the camera circling the fallen
// body in third person) and the wake-up camera; the eye kept out of walls and above floors the stage
// queries' (street/night_stage_queries.h). Game::ViewCamera (game_view.cpp)
// applies them in its order.
//
// Main thread only (the game's tick and frame); no locks.
#include <algorithm>
#include <cmath>
#include <optional>

#include <glm/geometric.hpp>

#include "game/animation/pose_math.h"
#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/ragdoll/survival_ragdoll.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/street/night_stage_queries.h"
#include "game/survival/wake/wake_camera.h"

namespace hv::game {

namespace {

// The bones of the wake-up demo's body the wake-up camera looks at.
constexpr const char* kWakeChestBone = "SKL_002_CHEST";
constexpr const char* kWakeHeadBone = "SKL_004_HEAD";

// The camera's right: the view direction crossed with the camera's up.
glm::vec3 CameraRight(const Camera& camera) { return glm::normalize(glm::cross(camera.Forward(), camera.Up())); }

}  // namespace

float NightBodyPose::ViewKick() const {
  const float back = weapons_.gunKick.x;
  switch (weapons_.weapon) {
    case 2:  // shotgun
    case 4:  // lever-action rifle
    case 5:  // double-barrelled shotgun
      return 0.6f * back;
    case 3:  // revolver
      return 0.25f * back;
    default:  // the handgun and the flashlight
      return 0.0f;
  }
}

float NightBodyPose::FlashlightViewWeight() const {
  return 0.65f * held_.FlashlightPress() + 0.35f * held_.FlashlightReach();
}

void NightBodyPose::FallCamera(Camera& camera) const {
  if (!rules_.active || !rules_.dead) return;
  CollisionMesh& mesh = walkCollision_;
  const bool bodyOrbit = game_.third.on && game_.third.shown && !game_.freeCamera;

  if (!bodyOrbit) {
    // The eye sinks from where it was at the fall to just above the ground,
    // tipping forward (short of a wall ahead) and rolling onto its side.
    const float b = player_.deathFall * player_.deathFall;
    float c = 0.0f;
    if (player_.deathFall >= 1.0f) {
      const float t = player_.deadTime - 0.9f;
      c = 0.03f * std::sin(22.0f * t) * std::exp(-6.0f * t);
    }
    const glm::vec3 fwd(-std::sin(camera.yaw), 0.0f, -std::cos(camera.yaw));
    float f = 0.35f * b;
    if (f > 0.01f) {
      RayHit hit;
      if (mesh.Raycast(player_.deathEye, fwd, 0.24f + f, hit, false)) f = std::clamp(hit.distance - 0.24f, 0.0f, f);
    }
    glm::vec3 eye(player_.deathEye.x + fwd.x * f, player_.deathEye.y, player_.deathEye.z + fwd.z * f);
    const float g = stage_.GroundHeight(eye, player_.deathGround);
    eye.y = std::max(c, 0.0f) + player_.deathEye.y * (1.0f - b) + (std::max(g, player_.deathGround) + 0.2f) * b;
    camera.position = eye;
    camera.roll += 1.3f * b + 2.0f * c;
    camera.pitch = camera.pitch * (1.0f - b) + 0.08f * b;
    return;
  }

  // Third person: the camera swings behind and beside the fallen body and
  // turns to look at it, pulled in where a wall stands between.
  if (playerRagdoll_.active == 0) return;
  const float a = anim::Smoothstep(player_.deadTime / 1.35f);
  const glm::vec3 p = playerRagdoll_.Point(1);
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 right = CameraRight(camera);
  glm::vec3 back(-forward.x, 0.0f, -forward.z);
  const float flat = glm::length(back);
  back = flat > 0.001f ? back * (2.15f / flat) : glm::vec3(0.0f, 0.0f, -2.15f);
  glm::vec3 wanted = p + back + 0.45f * right;
  wanted.y = p.y + 1.05f + 0.45f * right.y;

  const glm::vec3 start = p + glm::vec3(0.0f, 0.25f, 0.0f);
  const glm::vec3 toWanted = wanted - start;
  const float length = glm::length(toWanted);
  if (length > 0.25f) {
    const glm::vec3 dir = toWanted / length;
    RayHit hit;
    // 0.18 m short of the wall, on the body's side even when the wall is
    // nearer than that (a floor under the distance would put the eye
    // through a wall close behind the body, out of reach of ClearWalls).
    if (mesh.Raycast(start, dir, length + 0.15f, hit, false)) wanted = start + dir * std::max(hit.distance - 0.18f, 0.0f);
  }
  const float n = 0.72f * a;
  camera.position = camera.position * (1.0f - n) + wanted * n;

  const glm::vec3 toBody = p + glm::vec3(0.0f, 0.08f, 0.0f) - camera.position;
  const float distance = glm::length(toBody);
  if (!(distance > 1e-6f)) return;
  const glm::vec3 d = toBody / distance;
  const float targetYaw = std::atan2(-d.x, -d.z);
  const float targetPitch = std::asin(std::clamp(d.y, -1.0f, 1.0f));
  camera.yaw += 0.65f * a * WrapPi(targetYaw - camera.yaw);
  camera.pitch = camera.pitch * (1.0f - 0.75f * a) + 0.75f * a * targetPitch;
}

void NightBodyPose::WakeCamera(Camera& camera) const {
  if (!rules_.active || !player_.waking || game_.demos == nullptr) return;
  // The wake-up demo must have started: before that it shows nothing to follow.
  const RunningDemo* demo = nullptr;
  for (const auto& d : game_.demos->demos)
    if (d->name == kWakeDemo && !d->finished) {
      demo = d.get();
      break;
    }
  if (demo == nullptr || !demo->started) return;

  WakeView view;
  view.point = player_.wakePos;
  view.heading = player_.wakeYaw;
  view.frame = game_.demos->CurrentFrame(kWakeDemo);
  glm::mat4 bone;
  if (game_.demos->ActorBoneMatrix(kWakeDemo, kWakeChestBone, bone)) view.chest = glm::vec3(bone[3]);
  if (game_.demos->ActorBoneMatrix(kWakeDemo, kWakeHeadBone, bone)) view.head = glm::vec3(bone[3]);
  CollisionMesh& mesh = walkCollision_;
  const WakeRayCast cast = [&mesh](const glm::vec3& origin, const glm::vec3& direction,
                                   float maxDistance) -> std::optional<float> {
    RayHit hit;
    if (!mesh.Raycast(origin, direction, maxDistance, hit, false)) return std::nullopt;
    return hit.distance;
  };
  PlaceWakeCamera(view, cast, camera);
}

glm::vec4& NightBodyPose::ViewBob(glm::vec4& out) const {
  const float b = RunLevel() * player_.walkLevel;
  if (!(b > 0.0f)) {
    out = glm::vec4(0.0f);
    return out;
  }
  const float phi = player_.bobPhase;
  out = glm::vec4(0.007f * b * std::cos(phi), 0.011f * b * std::cos(2.0f * phi), 0.0045f * b * std::sin(phi),
                  0.0022f * b * std::sin(2.0f * phi));
  return out;
}

}  // namespace hv::game
