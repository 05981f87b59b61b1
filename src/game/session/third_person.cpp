// The third-person solver: once per tick it decides how far behind, how far
// to the right and how high the camera stands, keeping it inside the
// hallway's walls (rays on the line-check collision) and off other
// characters, and blends the view in by a weight. The view camera
// (game_camera.cpp) turns these values into the rendered camera.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

// The environment is read at the first call and kept. Any value turns the trace on, even "0" or an
// empty one.
bool ThirdTrace() {
  static const bool on = std::getenv("HV_THIRD_TRACE") != nullptr;
  return on;
}

// Allowed when the variable is unset or empty; a value that begins with '0' forbids it.
bool DrawPoseAllowed() {
  static const bool allowed = [] {
    const char* text = std::getenv("HV_THIRD_DRAWPOSE");
    return text == nullptr || text[0] != '0';
  }();
  return allowed;
}

// The hit distance of a ray on the mesh, or `length` without a hit.
float Room(CollisionMesh& mesh, const glm::vec3& origin, const glm::vec3& direction, float length, bool& hit) {
  RayHit result;
  hit = mesh.Raycast(origin, direction, length, result, false);
  return hit ? result.distance : length;
}

float Room(CollisionMesh& mesh, const glm::vec3& origin, const glm::vec3& direction, float length) {
  bool hit = false;
  return Room(mesh, origin, direction, length, hit);
}

// Where the ray from m along -forward first meets a vertical cylinder of
// radius 0.42 around c (horizontal plane only); negative for no meeting.
float CylinderHit(const glm::vec3& m, const glm::vec3& back, const glm::vec3& c) {
  constexpr float kRadius = 0.42f;
  const glm::vec2 rel(m.x - c.x, m.z - c.z);
  const float c0 = glm::dot(rel, rel) - kRadius * kRadius;
  // Starting inside the cylinder counts as a meeting at distance 0.
  if (c0 <= 0.0f) return 0.0f;
  const glm::vec2 d(back.x, back.z);
  // `d` is not normalised, so the result is a distance along the full 3D ray even when the view is
  // tilted. A nearly vertical ray has almost no horizontal part and is dropped to avoid dividing
  // by about zero.
  const float a = glm::dot(d, d);
  if (a < 1e-3f) return -1.0f;
  const float b = glm::dot(rel, d);
  const float disc = b * b - a * c0;
  if (disc < 0.0f) return -1.0f;
  // The smaller root is the entry point: a character 2 m straight behind gives 2 - 0.42 = 1.58. It
  // is negative when the cylinder lies the other way.
  return (-b - std::sqrt(disc)) / a;
}

// The last part of the view's blend-in, from weight 0.58 to 1, eased.
float BodyBlend(float weight) {
  const float s = std::clamp((weight - 0.58f) / 0.42f, 0.0f, 1.0f);
  return 3.0f * s * s - 2.0f * s * s * s;
}

}  // namespace

// Eases `value` towards `target` independently of tick length, faster when shrinking (12) than
// when growing (3). The cap is applied after the easing, so a new wall limits the value at once:
// 1.6 with target and cap 0.5 returns 0.5, while 0.5 towards 1.6 reaches about 0.6 after 1/30 s.
// Unsettled values jump to the target.
float Approach(bool settled, float dt, float value, float target, float cap) {
  if (settled) {
    const float k = value > target ? 12.0f : 3.0f;
    value += (1.0f - std::exp(-k * std::max(dt, 0.0f))) * (target - value);
  } else {
    value = target;
  }
  return std::min(value, cap);
}

// A repeated call with the same value leaves a running blend alone. A real change starts from
// weight 0 and unsettled, so the next solve jumps to its targets instead of easing from old ones.
void Game::SetThirdPerson(bool on) {
  if (third.on == on) return;
  third.on = on;
  third.drawPose = on && DrawPoseAllowed();
  if (player) player->EnableBodyPose(third.drawPose);
  third.weight = 0.0f;
  third.shown = third.blocked = third.settled = false;
  LogInfo("third person: {}", on ? "on" : "off");
}

glm::vec3 Game::ThirdPersonPivot() const { return glm::vec3(player->PoseMatrix()[3]) + glm::vec3(0.0f, 1.6f, 0.0f); }

// Uses the shoulder, lift and distance last solved by UpdateThirdPerson, but the yaw and pitch
// given here.
glm::vec3 Game::ThirdPersonPosition(float yaw, float pitch) const {
  return ThirdPersonPivot() + glm::vec3(0.0f, third.lift, 0.0f) + third.shoulder * ViewRight(yaw) -
         third.distance * ViewForward(yaw, pitch);
}

float Game::ThirdPersonBodyWeight() const {
  if (bodyView) return showBody || (third.shown && !overrideCameraOn) ? 1.0f : 0.0f;
  if (!third.on || !third.shown) return 0.0f;
  return BodyBlend(third.weight);
}

float Game::OutsideViewLevel() const {
  if (freeCamera) return third.drawPose ? 1.0f : 0.0f;
  return third.on && third.drawPose ? BodyBlend(third.weight) : 0.0f;
}

// The order matters: side room sets the wanted distance and shoulder, shoulder and lift set the
// point the backward rays start from, and the free distance then decides whether the view may
// blend in.
void Game::UpdateThirdPerson(float dt) {
  ThirdPersonState& t = third;
  const bool nightActive = night && night->active;
  Camera demoCamera;
  const bool demoCameraOn = demos->MakeCamera(demoCamera) || player->handBackPending != 0;
  if (!t.on || player->spawned == 0 || overrideCameraOn || demos->DemoHoldingPlayer() != nullptr || demoCameraOn ||
      puzzles->PeepholeTheaterRuns()) {
    // Clearing `settled` makes the first tick after the interruption jump to fresh values.
    t.weight = 0.0f;
    t.shown = false;
    t.settled = false;
    return;
  }
  const float step = std::max(dt, 0.0f);

  Camera camera;
  CurrentCamera(camera);
  const glm::vec3 pivot = ThirdPersonPivot();
  const glm::vec3 right = ViewRight(camera.yaw);
  const glm::vec3 forward = ViewForward(camera.yaw, camera.pitch);

  const float roomRight = Room(lineCollision, pivot, right, 2.0f);
  const float roomLeft = Room(lineCollision, pivot, -right, 2.0f);
  // 0 with 2 m or more of room across, 1 with 1 m or less; 0.75 m on both sides gives 0.5.
  const float tightTarget = std::clamp(2.0f - roomRight - roomLeft, 0.0f, 1.0f);
  t.tight = t.settled ? t.tight + (1.0f - std::exp(-4.0f * step)) * (tightTarget - t.tight) : tightTarget;

  const float pitch = camera.pitch;
  const float limit = pitch >= 0.0f ? 1.22173f : -0.959931f;
  // The limit has the sign of the pitch, so `p` runs from 0 when level to 1 at 70 degrees one way
  // or 55 the other.
  const float p = std::clamp(pitch / limit, 0.0f, 1.0f);
  const float far = pitch >= 0.0f ? 1.0f : 1.2f;
  const float n = 0.0f;  // the night's camera pull: the night has no such value yet
  // A level view with `tight` 0.5 wants 1.6 * 0.85 = 1.36 m.
  const float want = ((1.0f - p) * 1.6f + p * far) * (1.0f - 0.3f * t.tight) * (1.0f - 0.24f * n);

  bool aheadHit = false;
  const float ahead = Room(lineCollision, camera.position, camera.Forward(), 12.0f, aheadHit);
  // The lower bound of 0.4 keeps the logarithm below finite.
  const float r = aheadHit ? std::max(0.4f, ahead) : 12.0f;
  if (t.settled && t.roomAhead > 0.0f) {
    // Easing the logarithm makes equal ratios take equal time: 12 m to 6 m is as quick as 2 m to 1
    // m.
    const float old = std::log(t.roomAhead);
    t.roomAhead = std::exp(old + (1.0f - std::exp(-8.0f * step)) * (std::log(r) - old));
  } else {
    t.roomAhead = r;
  }

  // Reads the previous tick's distance, as this tick's needs the shoulder first. A close camera
  // moves further aside: 0.46 m gives 0.5, which adds 0.11 m to the shoulder target.
  const float near = t.settled ? std::clamp((0.8f - t.distance) / 0.68f, 0.0f, 1.0f) : 0.0f;
  const float shoulderCap = std::max(roomRight - 0.15f, 0.0f);
  const float shoulderTarget = std::min(shoulderCap, 0.22f * n + 0.36f * (1.0f - 0.4f * t.tight) + 0.22f * near);
  t.shoulder = Approach(t.settled, dt, t.shoulder, shoulderTarget, shoulderCap);

  bool ceilingHit = false;
  const float up = Room(lineCollision, pivot, glm::vec3(0.0f, 1.0f, 0.0f), 0.25f, ceilingHit);
  // Keeps 0.15 m below a ceiling: a hit at 0.2 m leaves 0.05 m of lift.
  const float liftCap = std::max(ceilingHit ? up - 0.15f : 0.1f, 0.0f);
  t.lift = Approach(t.settled, dt, t.lift, std::min(liftCap, 0.1f), liftCap);

  const glm::vec3 m = pivot + t.shoulder * right + glm::vec3(0.0f, t.lift, 0.0f);
  float free = want;
  const glm::vec3 back = -forward;
  // Looks past the wanted distance by the wall margin, so a wall just behind the camera's place
  // also pulls it in.
  const float probe = want + 0.15f;
  bool hit = false;
  float d = Room(lineCollision, m, back, probe, hit);
  if (hit) free = std::min(free, d - 0.15f);
  const glm::vec3 upAxis = glm::normalize(glm::cross(right, forward));
  // Four parallel rays around the middle one catch edges and corners that it would miss.
  for (const glm::vec3& side : {0.12f * right, -0.12f * right, 0.12f * upAxis, -0.12f * upAxis}) {
    d = Room(lineCollision, m + side, back, probe, hit);
    if (hit) free = std::min(free, d - 0.05f);
  }

  t.characters.clear();
  objects->CharacterPositions(t.characters);
  for (const glm::vec3& c : t.characters) {
    const float f = CylinderHit(m, back, c);
    // Negative results mean no meeting, and characters beyond the present reach cannot shorten it.
    if (!(f >= 0.0f) || !(f < free + 0.15f)) continue;
    // The ray runs along -forward, so its height at `f` decides whether it passes over or under
    // the character.
    const float y = m.y - f * forward.y;
    if (!(y > c.y - 0.2f && y < c.y + 1.85f)) continue;
    free = std::min(free, f - 0.05f);
    if (ThirdTrace())
      LogInfo("third person: character at ({:.2f} {:.2f} {:.2f}) holds the camera to {:.2f} m", c.x, c.y, c.z,
              std::max(free, 0.0f));
  }
  // The margins can push the distance below zero, for instance when the start point is inside a
  // character's cylinder.
  free = std::max(free, 0.0f);

  // Blocking starts below 0.3 m from the pivot but ends at 0.38 m or more; between them the old
  // state stays, so the view does not flicker in and out at the border.
  if (free < 0.12f) {
    t.blocked = true;
  } else {
    const float fromPivot = glm::length(m - free * forward - pivot);
    if (fromPivot < 0.3f)
      t.blocked = true;
    else if (fromPivot >= 0.38f && free >= std::min(0.9f * want, 0.3f))
      t.blocked = false;
  }

  // With `free` as both target and cap, the camera comes in at once and goes back out gradually.
  t.distance = Approach(t.settled, dt, t.distance, free, free);
  t.settled = true;

  float rate = 1.0f / 0.6f;
  // The night's own lock on the fallen player holds the stick, not the view:
  // the camera stays outside to circle the body.
  const std::int32_t stickLocks = nightActive && night->dead ? player->padLocks.MaskExcept('B', "SurvivalDead")
                                                             : player->padLocks.Mask('B');
  // Blending in takes 0.6 s, blending out 0.25 s.
  if (player->zoom > 1.0001f || (stickLocks & 1) != 0 || t.blocked) rate = -4.0f;
  t.weight = std::clamp(t.weight + rate * step, 0.0f, 1.0f);

  Camera view;
  ViewCamera(view, true);
  // Measured after the new weight is set. At night the weight must also pass 0.58, the point where
  // BodyBlend leaves 0.
  t.shown = glm::length(view.position - camera.position) > 0.35f && (!nightActive || t.weight > 0.58f);

  if (ThirdTrace()) {
    LogInfo("third person: weight {:.2f} shown {} distance {:.2f} (want {:.2f} free {:.2f}) shoulder {:.2f} lift {:.2f} "
            "room {:.2f} {:.2f} tight {:.2f}{}",
            t.weight, t.shown, t.distance, want, free, t.shoulder, t.lift, roomLeft, roomRight, t.tight,
            t.blocked ? " blocked" : "");
    LogInfo("third person: {} close {:.2f} characters {}", player->PoseDescription(), near, t.characters.size());
  }
}

}  // namespace hv::game
