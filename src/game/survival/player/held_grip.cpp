// Grip frames: where the right and left hands hold the held gun, where the
// left hand reaches on the body seen from outside, the gun carried against
// the chest, the double's opening, and the two frame builders every pose
// function uses. Frames are column-major 4x4 matrices in the gun's model
// space unless said otherwise; a right factor of a product acts in the
// frame built so far (a hand's own axes), a left one in the gun's.
#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "core/math/quat_math.h"
#include "game/animation/pose_math.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/models/mesh_builder.h"
#include "game/survival/models/survival_files.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_frames.h"

namespace hv::game {

namespace {

using survival_frames::Euler;
using survival_frames::IsLongGun;
using survival_frames::Turn;

glm::mat4 Columns(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z) {
  glm::mat4 m(1.0f);
  m[0] = glm::vec4(x, 0.0f);
  m[1] = glm::vec4(y, 0.0f);
  m[2] = glm::vec4(z, 0.0f);
  return m;
}

// A wrist bend: the turn about the point 8 cm along the hand's -x.
glm::mat4 WristBend(float yTurn, float zTurn) {
  return Translation({-0.08f, 0.0f, 0.0f}) * Turn(yTurn, {0.0f, 1.0f, 0.0f}) * Turn(zTurn, {0.0f, 0.0f, 1.0f}) *
         Translation({0.08f, 0.0f, 0.0f});
}

// The reload's wrist bend per weapon slot (about the hand's y, then z).
constexpr float kReloadBend[6][2] = {{0.0f, 0.0f},   {-0.4f, 0.0f},  {0.0f, 0.0f},
                                     {-0.5f, -0.5f}, {-0.12f, 0.04f}, {-0.45f, -0.45f}};

glm::vec3 Point(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// v over its length; zero for a vector too short to have a direction.
glm::vec3 UnitOrZero(const glm::vec3& v) {
  const float length = glm::length(v);
  return length > 1e-12f ? v / length : glm::vec3(0.0f);
}

}  // namespace

void NightHeldPose::LookBasis(glm::mat4& out, const glm::vec3& o, const glm::vec3& f, const glm::vec3& u) {
  const float forwardLength = glm::length(f);
  // A zero forward has no direction: the frame keeps looking along +z.
  const glm::vec3 z = forwardLength > 1e-12f ? f / forwardLength : glm::vec3(0.0f, 0.0f, 1.0f);
  const glm::vec3 side = glm::cross(u, z);
  const float sideLength = glm::length(side);
  glm::vec3 x;
  if (sideLength > 1e-4f) {
    x = side / sideLength;
  } else {
    // Up along forward: the world x, squared to z; a forward along x itself
    // takes the horizontal axis that keeps y up.
    x = glm::vec3(1.0f, 0.0f, 0.0f) - z * z.x;
    const float length = glm::length(x);
    x = length > 1e-4f ? x / length : glm::vec3(0.0f, 0.0f, z.x > 0.0f ? -1.0f : 1.0f);
  }
  out = Columns(x, glm::cross(z, x), z);
  out[3] = glm::vec4(o, 1.0f);
}

void NightHeldPose::AxisRotation(glm::mat4& out, float angle, const glm::vec3& axis) {
  out = glm::mat4_cast(anim::AxisAngle(axis, angle));
}

void NightHeldPose::EulerXyzMatrix(glm::mat4& out, const glm::vec3& angles) {
  out = glm::mat4_cast(anim::AxisAngle({1.0f, 0.0f, 0.0f}, angles.x) * anim::AxisAngle({0.0f, 1.0f, 0.0f}, angles.y) *
                       anim::AxisAngle({0.0f, 0.0f, 1.0f}, angles.z));
}

float NightHeldPose::Smoothstep(float x) { return anim::Smoothstep(x); }

void NightHeldPose::BlendTowardPose(bool captured, const ReloadPose& pose, const glm::mat4& in, glm::mat4& out) {
  const float w = pose.hand;
  if (!captured || !(w > 0.0f)) {
    out = in;
    return;
  }
  const glm::quat from = anim::MatrixRotation(in);
  const glm::quat turned = anim::NormalizedOrIdentity(anim::SlerpShorterArc(from, pose.palm, w));
  const glm::vec3 origin = glm::mix(glm::vec3(in[3]), pose.left, w);
  out = glm::mat4_cast(turned);
  out[3] = glm::vec4(origin, 1.0f);
}

void NightHeldPose::GunHandFrame(glm::mat4& out, const GunRig& rig) {
  static const glm::mat4 kHandInGun = Columns({0.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  out = Translation(rig.wrist) * Turn(rig.rake, {1.0f, 0.0f, 0.0f}) * Euler(rig.grip_turn) * kHandInGun;
}

void NightHeldPose::HandOnGunFrame(glm::mat4& out) const {
  const std::uint8_t slot = std::min<std::uint8_t>(weapons_.weapon, 5);
  const GunRig& rig = arms_.armory.guns[slot];
  GunHandFrame(out, rig);
  // The lever gun's hand rides the lever about its pivot.
  if (slot == 4 && weapons_.leverStroke > 0.0f)
    out = Translation(rig.lever_pivot) * Turn(-0.9f * weapons_.leverStroke, {1.0f, 0.0f, 0.0f}) *
          Translation(-rig.lever_pivot) * out;
  if (slot == 3)
    out = out * WristBend(0.32f * player_.shoulder, 0.08f * player_.shoulder);
  else if (slot == 4 || slot == 5)
    out = out * WristBend(-0.16f * player_.shoulder, -0.14f * player_.shoulder);
  ReloadPose pose;
  const float reloading = SampleReloadKeys(pose) ? Smoothstep(player_.reloadLevel) : 0.0f;
  out = out * WristBend(kReloadBend[slot][0] * reloading, kReloadBend[slot][1] * reloading);
  if (IsLongGun(slot)) {
    const float m = std::max(Smoothstep(player_.reloadLevel), player_.shoulder);
    out = out * WristBend(0.1f * (1.0f - m) - 0.24f * m, -0.2f * (1.0f - m));
  }
}

float NightHeldPose::SupportHandFrame(glm::mat4& out) const {
  if (weapons_.weapon == 0) return 0.0f;
  const std::uint8_t slot = std::min<std::uint8_t>(weapons_.weapon, 5);
  const GunRig& rig = arms_.armory.guns[slot];
  const float run = BodySeenFromOutside() ? 0.0f : player_.SprintLevel();
  const float m = std::max({run, Smoothstep(weapons_.swapTimer), rules_.dead ? 1.0f : 0.0f});
  ReloadPose pose;
  const bool posed = SampleReloadKeys(pose);
  const float weight = (1.0f - m) * (posed ? 1.0f - pose.away : 1.0f);

  glm::mat4 frame;
  if (IsLongGun(slot)) {
    // The left hand rides with the pump and with the double's barrels.
    static const glm::mat4 kLongHand = Columns({0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    glm::mat4 opening;
    BreakActionMatrix(opening);
    const glm::vec3 grip =
        rig.pump_grip + rig.support - glm::vec3(0.0f, 0.0f, rig.pump_travel * weapons_.actionStroke);
    frame = opening * Translation(grip) * Euler(rig.support_turn) * kLongHand;
  } else {
    static const glm::mat4 kHandGunHand = Columns({0.0f, -0.42f, 0.91f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.91f, 0.42f});
    frame = Translation(rig.support) * Euler(rig.support_turn) * kHandGunHand;
  }
  BlendTowardPose(posed, pose, frame, out);
  return weight;
}

bool NightHeldPose::SupportHandTarget(const Camera& camera, glm::vec3& point, glm::vec3& direction) const {
  if (!rules_.active || weapons_.weapon == 0 || weapons_.weapon > 5 || rules_.dead || !BodySeenFromOutside())
    return false;
  const GunRig& rig = arms_.armory.guns[weapons_.weapon];
  glm::mat4 held;
  PoseArms(held, camera);
  glm::vec3 local;
  if (IsLongGun(weapons_.weapon)) {
    glm::mat4 opening;
    BreakActionMatrix(opening);
    const glm::vec3 grip = rig.pump_grip;
    point = Point(held * opening,
                  {grip.x, grip.y - 0.046f, grip.z - rig.pump_travel * weapons_.actionStroke - 0.02f});
    direction = UnitOrZero(glm::vec3(held[2]));
    return true;
  }
  const float elapsed = weapons_.reloadTotal - weapons_.reloadTimer;
  if (weapons_.weapon == 1 && weapons_.reloadTimer > 0.0f) {
    // The left hand takes the magazine out and seats the next one.
    const float seated = weapons_.reloadFromEmpty ? 0.62f : 0.6f;
    if (elapsed < 0.22f || elapsed > 0.12f + seated) return false;
    const float k = elapsed < seated - 0.18f ? 0.16f : 0.16f * weapons_.magazineOut;
    local = rig.magazine_base + glm::vec3(0.0f, -0.024f, -0.006f) + k * rig.magazine_drop;
  } else if (weapons_.weapon == 3 && weapons_.reloadTimer > 0.0f) {
    // The left hand under the swung-out cylinder, moving in as it loads.
    if (elapsed < 0.65f || elapsed > 1.35f) return false;
    const float u = Smoothstep((elapsed - 0.75f) / 0.45f);
    local = {rig.cylinder_axis.x + rig.cylinder_swing.x * weapons_.cylinderOpen, rig.cylinder_axis.y - 0.03f,
             rig.cylinder_axis.z - 0.07f - 0.09f * (1.0f - u)};
  } else {
    // The left hand cups the grip of a raised hand gun.
    if (player_.shoulder < 0.6f) return false;
    local = {0.006f, -0.105f, -0.055f};
  }
  point = Point(held, local);
  direction = UnitOrZero(glm::vec3(held[2]));
  return true;
}

bool NightHeldPose::CarriedGunPose(glm::mat4& out, glm::vec3& leftPole, glm::vec3& rightPole, float& weight) const {
  weight = CarryIdleWeight();
  const CarryPoses& poses = arms_.armory.guns[std::min<std::uint8_t>(weapons_.weapon, 5)].carried;
  if (!poses.present) return false;
  // The walking speed 1 + 1.65 r on the 1.5..2.65 m/s scale of a sprint.
  const float r = rules_.active && !rules_.dead ? player_.runBlend : 0.0f;
  const float x = std::clamp((1.65f * r + 1.0f - 1.5f) / 1.15f, 0.0f, 1.0f);
  const float l = Smoothstep((x - 0.1f) / 0.45f);
  const CarryPose& a = poses.ready;
  const CarryPose& b = poses.run;
  const glm::quat qa = survival_files::QuatFromRotation(glm::mat3(a.gun));
  const glm::quat qb = survival_files::QuatFromRotation(glm::mat3(b.gun));
  out = glm::mat4_cast(anim::NormalizedOrIdentity(anim::SlerpShorterArc(qa, qb, l)));
  out[3] = glm::vec4(glm::mix(glm::vec3(a.gun[3]), glm::vec3(b.gun[3]), l), 1.0f);
  leftPole = UnitOrZero(glm::mix(a.left_pole, b.left_pole, l));
  rightPole = UnitOrZero(glm::mix(a.right_pole, b.right_pole, l));
  return true;
}

float NightHeldPose::CarryIdleWeight() const {
  if (!rules_.active || rules_.dead || weapons_.weapon == 0 || weapons_.weapon > 5 || !BodySeenFromOutside())
    return 0.0f;
  if (!arms_.armory.guns[weapons_.weapon].carried.present) return 0.0f;
  if (PipeHoldWeight() > 0.0f || weapons_.meleeTime >= 0.0f) return 0.0f;
  float w = 1.0f;
  for (const float x : {player_.shoulder, player_.reloadLevel, weapons_.swapTimer, PipeSwingWeight(),
                        ShoveThrustWeight(), ShoveWindupWeight(), FlashlightReach()})
    w *= 1.0f - Smoothstep(x);
  return std::clamp(w, 0.0f, 1.0f);
}

void NightHeldPose::BreakActionMatrix(glm::mat4& out) const {
  if (weapons_.weapon != 5 || !(weapons_.breakOpen > 0.0f)) {
    out = glm::mat4(1.0f);
    return;
  }
  const glm::vec3& hinge = arms_.armory.guns[5].hinge;
  out = Translation(hinge) * Turn(0.6f * weapons_.breakOpen, {1.0f, 0.0f, 0.0f}) * Translation(-hinge);
}

bool NightHeldPose::SampleReloadKeys(ReloadPose& out) const {
  const std::vector<ReloadKey>& keys = arms_.armory.guns[std::min<std::uint8_t>(weapons_.weapon, 5)].reload_keys;
  const std::size_t n = keys.size();
  if (n == 0 || !(weapons_.reloadPoseWeight > 0.0f)) return false;
  const std::size_t m = std::max<std::size_t>(n, 2);
  const float c = weapons_.reloadPoseTime;
  std::size_t j = m - 1;
  for (std::size_t i = 1; i + 1 < m; ++i)
    if (c <= keys[std::min(i, n - 1)].t) {
      j = i;
      break;
    }
  const ReloadKey& a = keys[j - 1];
  const ReloadKey& b = keys[std::min(n - 1, j)];
  const float u = b.t > a.t ? Smoothstep((c - a.t) / (b.t - a.t)) : 1.0f;
  const float s = Smoothstep(weapons_.reloadPoseWeight);
  const auto mix = [u](const auto& x, const auto& y) { return x * (1.0f - u) + y * u; };
  out.at = mix(a.at, b.at) * s;
  out.turn = mix(a.turn, b.turn) * s;
  out.hand = mix(a.hand, b.hand) * s;
  out.thumb = mix(a.thumb, b.thumb) * s;
  out.open = mix(a.open, b.open) * s;
  out.left = mix(a.left, b.left);
  out.away = mix(a.away, b.away);
  out.elbow = mix(a.elbow, b.elbow);
  for (std::size_t f = 0; f < out.fingers.fingers.size(); ++f)
    out.fingers.fingers[f] = mix(a.fingers.fingers[f], b.fingers.fingers[f]);
  out.right_thumb = mix(a.right_thumb, b.right_thumb);
  out.item = mix(a.item, b.item);
  out.seat = mix(a.seat, b.seat);
  out.spent = mix(a.spent, b.spent);
  out.palm = anim::SlerpShorterArc(a.palm, b.palm, u);
  return true;
}

float NightHeldPose::FlashlightReach() const {
  const float t = weapons_.flashlightReachTime;
  if (t < 0.0f || rules_.dead) return 0.0f;
  if (t < 0.17f) return Smoothstep(t / 0.17f);
  if (t < 0.3f) return 1.0f;
  return 1.0f - Smoothstep((t - 0.3f) / 0.22f);
}

}  // namespace hv::game
