// The held item seen from the eyes: the gun (or the empty hand with the
// chest flashlight) hung from the view camera through a stack of procedural
// layers, the table of its hip and sight placements, the free hand's press
// on the chest flashlight's switch (the reach itself runs in the fight:
// night_flashlight_reach.cpp), and the shoulder level the arms read.
//
// The item's model space and the view frame share one convention: +z
// forward along the view, +y up, +x to the viewer's left. A turn multiplied
// on the left of the orientation acts in the view frame, one on the right
// in the item's own frame.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/math/quat_math.h"
#include "game/animation/pose_math.h"
#include "game/survival/draws/night_arms.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_frames.h"

namespace hv::game {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

using survival_frames::IsLongGun;

glm::quat Rx(float a) { return anim::AxisAngle({1.0f, 0.0f, 0.0f}, a); }
glm::quat Ry(float a) { return anim::AxisAngle({0.0f, 1.0f, 0.0f}, a); }
glm::quat Rz(float a) { return anim::AxisAngle({0.0f, 0.0f, 1.0f}, a); }

using survival_frames::ViewFrame;

}  // namespace

const HeldPose& NightHeldPose::HeldPoseRow(std::uint8_t kind) {
  // By weapon kind: the flashlight, handgun, shotgun, revolver, lever gun, double.
  static constexpr std::array<HeldPose, 6> kHeldPoses = {{
      {0.30f, 0.16f, -0.15f, 0.36f, 0.0f, 0.035f, 0.075f, -0.10f, 0.0f},
      {0.47f, 0.105f, -0.115f, 0.38f, 0.0f, 0.035f, 0.075f, -0.10f, 0.0f},
      {0.34f, 0.12f, -0.16f, 0.17f, 1.0f, 0.035f, 0.03f, -0.10f, 0.03f},
      {0.49f, 0.115f, -0.135f, 0.41f, 0.15f, -0.05f, 0.075f, -0.10f, 0.0f},
      {0.36f, 0.12f, -0.16f, 0.17f, 1.0f, 0.035f, 0.03f, -0.10f, 0.0f},
      {0.34f, 0.12f, -0.16f, 0.17f, 1.0f, 0.035f, 0.03f, -0.10f, 0.0f},
  }};
  return kHeldPoses[std::min<std::size_t>(kind, 5)];
}

float NightHeldPose::ShoulderLevel() const { return player_.shoulder; }

float NightHeldPose::FlashlightPress() const {
  const float t = weapons_.flashlightReachTime;
  if (t < 0.16f || t > 0.32f || rules_.dead) return 0.0f;
  if (t < 0.23f) return Smoothstep((t - 0.16f) / 0.07f);
  return 1.0f - Smoothstep((t - 0.23f) / 0.09f);
}

void NightHeldPose::ReloadStyleMotion(int style, float progress, bool longGun, double clock, glm::vec3& p,
                                      glm::quat& q) {
  const float P = progress;
  if (style == 3) {
    // A circling flourish through the whole reload.
    const float e = Smoothstep((P - 0.06f) / 0.14f) * Smoothstep((0.94f - P) / 0.14f);
    const float j1 = 0.012f * std::sin(4.0f * kPi * P);
    const float j2 = 0.002f * std::sin(42.0f * clock);
    const float turnY = std::sin(kPi * P), turnX = -std::cos(2.0f * kPi * P), turnZ = std::sin(2.0f * kPi * P);
    if (longGun) {
      p += e * glm::vec3(0.055f + j2, 0.05f + j1, 0.085f);
      q = q * Ry(0.24f * e * turnY) * Rx(0.1f * e * turnX) * Rz(0.18f * e * turnZ);
    } else {
      p += e * glm::vec3(-0.018f + j2, 0.062f + j1, 0.105f);
      q = q * Ry(0.42f * e * turnY) * Rx(0.16f * e * turnX) * Rz(0.32f * e * turnZ);
    }
  } else if (style == 2) {
    // A settle at the start and one flip end over end in the last third.
    const float s = P < 0.24f ? std::sin(kPi * P / 0.24f) : 0.0f;
    const float u = Smoothstep((P - 0.64f) / 0.32f);
    const float b = std::sin(kPi * u);
    if (longGun) {
      p += glm::vec3(0.035f * b, 0.052f * b + 0.015f * s, 0.115f * b);
      q = q * Rx(2.0f * kPi * u) * Rz(0.16f * b + 0.2f * s);
    } else {
      p += glm::vec3(-0.015f * b, 0.048f * b + 0.016f * s, 0.045f * b);
      q = q * Rx(2.0f * kPi * u) * Rz(0.22f * b + 0.26f * s);
    }
  } else if (style == 1) {
    // A tilt held through the reload with a nod near its end.
    const float e = Smoothstep(P / 0.14f) * Smoothstep((1.0f - P) / 0.16f);
    const float k = P > 0.76f && P < 0.96f ? std::sin(kPi * (P - 0.76f) / 0.2f) : 0.0f;
    p += glm::vec3(-0.025f * e, 0.024f * e + 0.015f * k, 0.025f * e - 0.025f * k);
    q = q * Rx(-0.14f * e - 0.18f * k) * Rz(0.48f * e);
  }
}

void NightHeldPose::ActionMotion(bool longGun, float shove, float pipeSwing, float flare, glm::vec3& p, glm::quat& q) {
  if (longGun) {
    p += shove * glm::vec3(0.08f, 0.03f, 0.04f);
    q = Ry(0.5f * shove) * q * Rz(-0.45f * shove);
  } else {
    p += shove * glm::vec3(0.06f, 0.02f, 0.08f);
    q = Ry(0.4f * shove) * q * Rz(-0.35f * shove);
  }
  // The pipe swing drops the held item out of the way.
  p += pipeSwing * glm::vec3(0.1f, -0.36f, -0.06f);
  q = Rx(0.7f * pipeSwing) * q;
  p += flare * glm::vec3(-0.02f, -0.03f, 0.0f);
  q = q * Rz(0.12f * flare);
}

glm::mat4& NightHeldPose::PoseHeldItem(glm::mat4& out, const Camera& camera) const {
  const std::uint8_t kind = std::min<std::uint8_t>(weapons_.weapon, 5);
  const GunRig& rig = arms_.armory.guns[kind];
  const HeldPose& row = HeldPoseRow(kind);
  const bool longGun = IsLongGun(kind);

  // Through the sights: the sight line turned level with the view, the rear
  // sight on the view axis sightDistance ahead of the eye.
  const glm::vec3 rear = rig.sight_rear + glm::vec3(0.0f, row.rearSightLift, 0.0f);
  const glm::vec3 line = rig.sight_front - rear;
  const glm::quat sightTurn = Rx(std::atan2(line.y, line.z));
  const glm::vec3 rearTurned = sightTurn * rear;
  const glm::vec3 sightPlace(-rearTurned.x, -rearTurned.y, row.sightDistance - rearTurned.z);
  // At the hip.
  const glm::quat hipTurn = Ry(row.hipYaw) * Rx(row.hipPitch) * Rz(row.hipRoll);
  const glm::vec3 hipPlace(-row.hipRight, row.hipUp, row.hipForward);

  const float a = Smoothstep(weapons_.aim);
  glm::vec3 p = a * sightPlace + (1.0f - a) * hipPlace;
  glm::quat q = anim::SlerpShorterArc(hipTurn, sightTurn, a);

  // A long gun aimed without the sights rests on the shoulder.
  if (longGun) {
    const float g = (1.0f - Smoothstep(player_.sightsBlend)) * a;
    p += g * glm::vec3(-0.12f, -0.1f, -0.02f);
    q = Ry(0.025f * g) * q * Rz(-0.28f * g);
  }

  // Walking bob, breathing and the look's sway.
  const float run = player_.SprintLevel();
  const float amp = (1.0f - 0.8f * weapons_.aim) * (0.015f * run + 0.007f) * player_.walkLevel;
  p.x -= 1.25f * amp * std::cos(player_.bobPhase);
  p.y -= amp * std::fabs(std::sin(player_.bobPhase));
  p.y += 0.0012f * std::sin(1.7f * rules_.clock) * (1.0f - 0.6f * weapons_.aim);
  p.x += 0.05f * player_.sway.x;
  p.y += 0.04f * player_.sway.y - 0.012f * std::fabs(player_.sway.x);
  q = Ry(-0.9f * player_.sway.x) * Rx(0.7f * player_.sway.y) * Rz(-0.45f * player_.sway.x - player_.roll) * q;

  // Running, lowered for a swap (muzzle down), sunk with the fall.
  p += run * glm::vec3(0.05f, -0.07f, -0.04f);
  q = Ry(0.55f * run) * Rx(0.45f * run) * q;
  const float lowered = Smoothstep(weapons_.swapTimer);
  p.y -= 0.26f * lowered;
  q = Rx(0.6f * lowered) * q;
  if (rules_.dead) p.y -= 0.5f * Smoothstep(player_.deathFall);

  // The gun's own reload motion.
  ReloadPose key;
  if (SampleReloadKeys(key)) {
    p += key.at;
    glm::mat4 turn;
    EulerXyzMatrix(turn, key.turn);
    q = q * glm::quat_cast(glm::mat3(turn));
  }
  const bool reloading = weapons_.reloadTimer > 0.0f;
  if (kind == 1 && reloading && weapons_.reloadFromEmpty) {
    // The slide snaps forward once the new magazine is in.
    const float e = weapons_.reloadTotal - weapons_.reloadTimer;
    if (e >= 1.1f) q = q * Rx(-0.12f * std::exp(-14.0f * (e - 1.1f)));
  }
  if (reloading && weapons_.reloadTotal > 0.05f)
    ReloadStyleMotion(HeldReloadStyle(), std::clamp(1.0f - weapons_.reloadTimer / weapons_.reloadTotal, 0.0f, 1.0f),
                      longGun, rules_.clock, p, q);

  // The pump's or the lever's stroke, less through the sights.
  float stroke = 0.0f;
  if (kind == 2 && weapons_.pumpPending) stroke = 0.5f * Smoothstep(weapons_.actionStroke);
  if (kind == 4) stroke = Smoothstep(weapons_.leverStroke);
  if (stroke > 0.0f) {
    stroke *= 1.0f - 0.55f * Smoothstep(player_.sightsBlend);
    p += stroke * glm::vec3(0.03f, 0.07f, 0.02f);
    q = q * Rx(0.05f * stroke) * Rz(0.3f * stroke);
  }

  ActionMotion(longGun, ShoveThrustWeight(), PipeSwingWeight(), FlareThrowWeight(), p, q);

  // The gun dips as the free hand reaches past it for the chest switch.
  const float reach = kind != 0 ? FlashlightReach() : 0.0f;
  if (reach > 0.0f) {
    const float press = FlashlightPress();
    if (longGun) {
      p += reach * glm::vec3(-0.012f, -0.018f - 0.005f * press, -0.008f);
      q = q * Rx(0.065f * reach) * Rz(-0.085f * reach);
    } else {
      p += reach * glm::vec3(-0.006f, -0.011f - 0.003f * press, -0.004f);
      q = q * Rx(0.035f * reach) * Rz(-0.055f * reach);
    }
  }

  // Recoil: back along the item's own axis and up about its pivot, the
  // stock of a long gun with a body, the revolver's wrist, else the origin.
  const float back = weapons_.gunKick.x, up = weapons_.gunKick.y;
  glm::vec3 pivot(0.0f);
  if (longGun && rig.body != nullptr)
    pivot = {0.0f, rig.sight_rear.y - 0.08f, rig.body->boundsMin.z + 0.015f};
  else if (kind == 3)
    pivot = rig.wrist;
  const glm::quat kick = Rx(-up);
  q = anim::NormalizedOrIdentity(q);
  p -= q * glm::vec3(0.0f, 0.0f, back);
  p += q * (pivot - kick * pivot);

  glm::mat4 local = glm::mat4_cast(anim::NormalizedOrIdentity(q * kick));
  local[3] = glm::vec4(p, 1.0f);
  out = ViewFrame(camera) * local;
  return out;
}

}  // namespace hv::game
