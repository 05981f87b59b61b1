// The shove's, the pipe's and the flare's poses: the action clocks turned
// into blend weights, the body's lean and view offset, the pipe hand's keyed
// swing, the flare hand's throw, the items' places in the hands and the
// camera all of them are built from. Nothing here changes the night.
//
// Hand places are given in the view frame: columns the viewer's left, up,
// forward and the eye, in metres (x left, y up, z forward).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "core/math/quat_math.h"
#include "game/session/game.h"
#include "game/survival/models/mesh_builder.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_frames.h"

namespace hv::game {

namespace {

using survival_frames::IsLongGun;
using survival_frames::Turn;
using survival_frames::ViewFrame;

float S(float x) { return NightHeldPose::Smoothstep(x); }

// Rises over [0, up] and falls over [down, down + fall].
float Envelope(float t, float up, float down, float fall) { return S(t / up) * (1.0f - S((t - down) / fall)); }

// One key of the pipe's swing: its local y points along `a`, its local z
// along `b` (made square to `a`).
struct SwingKey {
  float time;
  glm::vec3 position, a, b;
};

glm::quat KeyRotation(const SwingKey& key) {
  const glm::vec3 y = glm::normalize(key.a);
  const glm::vec3 z = glm::normalize(key.b - glm::dot(key.b, y) * y);
  return anim::NormalizedOrIdentity(glm::quat_cast(glm::mat3(glm::cross(y, z), y, z)));
}

// The swing seen from outside the body: wider, over the shoulder.
constexpr std::array<SwingKey, 8> kOutsideSwing{{
    {0.0f, {-0.26f, -0.5f, 0.25f}, {-0.15f, -0.9f, -0.4f}, {0.0f, -0.4f, 0.9f}},
    {0.07f, {-0.3f, -0.25f, 0.08f}, {-0.25f, 0.1f, -0.95f}, {0.1f, -0.95f, 0.1f}},
    {0.15f, {-0.3f, 0.1f, -0.02f}, {-0.35f, 0.6f, -0.72f}, {0.4f, 0.6f, 0.5f}},
    {0.185f, {-0.22f, 0.04f, 0.34f}, {-0.6f, 0.65f, 0.45f}, {0.75f, 0.0f, 0.6f}},
    {0.22f, {-0.02f, -0.22f, 0.5f}, {0.3f, -0.05f, 0.95f}, {0.6f, -0.75f, -0.15f}},
    {0.32f, {0.22f, -0.46f, 0.4f}, {0.62f, -0.5f, -0.6f}, {0.2f, -0.7f, -0.6f}},
    {0.44f, {0.1f, -0.58f, 0.4f}, {0.3f, -0.75f, -0.3f}, {-0.1f, -0.6f, -0.7f}},
    {0.56f, {-0.12f, -0.58f, 0.34f}, {-0.05f, -0.9f, -0.3f}, {0.0f, -0.4f, 0.9f}},
}};

// The swing seen from the eyes: tighter, kept in view.
constexpr std::array<SwingKey, 6> kEyeSwing{{
    {0.0f, {-0.26f, -0.5f, 0.25f}, {-0.15f, -0.9f, -0.4f}, {0.0f, -0.4f, 0.9f}},
    {0.14f, {-0.25f, -0.03f, 0.17f}, {-0.45f, 0.55f, -0.7f}, {0.3f, 0.3f, 0.9f}},
    {0.18f, {-0.18f, -0.06f, 0.32f}, {-0.35f, 0.7f, 0.6f}, {0.6f, -0.3f, 0.6f}},
    {0.22f, {-0.04f, -0.13f, 0.42f}, {0.75f, 0.25f, 0.6f}, {0.9f, -0.4f, 0.0f}},
    {0.32f, {0.18f, -0.32f, 0.36f}, {0.85f, -0.25f, -0.45f}, {0.1f, -0.45f, -0.9f}},
    {0.56f, {0.26f, -0.65f, 0.22f}, {0.5f, -0.6f, -0.6f}, {-0.3f, -0.6f, -0.7f}},
}};

// Each segment's easing: 0 smoothstep, 1 easing out u(2 - u), 2 easing in
// u², 3 linear.
constexpr std::array<int, 7> kOutsideEasing{0, 1, 2, 3, 1, 0, 0};
constexpr std::array<int, 5> kEyeEasing{0, 1, 1, 1, 0};

float Ease(int kind, float u) {
  switch (kind) {
    case 0: return S(u);
    case 1: return u * (2.0f - u);
    case 2: return u * u;
    default: return u;
  }
}

// The swing's place and turn at time t: the segment ending at the first
// key t does not pass (the last one beyond the keys).
template <std::size_t N>
void SampleSwing(const std::array<SwingKey, N>& keys, const std::array<int, N - 1>& easing, float t, glm::vec3& p,
                 glm::quat& q) {
  std::size_t k = N - 2;
  for (std::size_t j = 1; j < N; ++j) {
    if (t <= keys[j].time) {
      k = j - 1;
      break;
    }
  }
  const SwingKey& from = keys[k];
  const SwingKey& to = keys[k + 1];
  const float u = std::clamp((t - from.time) / (to.time - from.time), 0.0f, 1.0f);
  const float e = Ease(easing[k], u);
  p = glm::mix(from.position, to.position, e);
  q = anim::NormalizedOrIdentity(anim::SlerpShorterArc(KeyRotation(from), KeyRotation(to), e));
}

}  // namespace

float NightHeldPose::ShoveWindupWeight() const {
  if (weapons_.meleeTime < 0.0f || weapons_.meleePipe) return 0.0f;
  return weapons_.meleeWindup > 0.0f ? S(1.0f - weapons_.meleeWindup / 0.15f) : 1.0f - S(weapons_.meleeTime / 0.06f);
}

float NightHeldPose::ShoveThrustWeight() const {
  if (weapons_.meleeTime < 0.0f || weapons_.meleePipe || weapons_.meleeWindup > 0.0f) return 0.0f;
  return Envelope(weapons_.meleeTime, 0.1f, 0.16f, 0.24f);
}

float NightHeldPose::PipeSwingWeight() const {
  return weapons_.meleeTime < 0.0f || !weapons_.meleePipe ? 0.0f : Envelope(weapons_.meleeTime, 0.08f, 0.42f, 0.14f);
}

float NightHeldPose::PipeHoldWeight() const {
  return weapons_.meleeTime < 0.0f || !weapons_.meleePipe ? 0.0f : Envelope(weapons_.meleeTime, 0.05f, 0.44f, 0.12f);
}

float NightHeldPose::FlareThrowWeight() const {
  return weapons_.flareTimer < 0.0f ? 0.0f : Envelope(weapons_.flareTimer, 0.08f, 0.42f, 0.13f);
}

float NightHeldPose::MeleeLean() const {
  if (weapons_.meleeTime < 0.0f || rules_.dead) return 0.0f;
  const float t = weapons_.meleeTime;
  if (weapons_.meleePipe)
    return 0.24f * S((t - 0.15f) / 0.08f) * (1.0f - S((t - 0.3f) / 0.26f)) - 0.05f * Envelope(t, 0.15f, 0.15f, 0.07f);
  return 0.2f * ShoveThrustWeight() - 0.05f * ShoveWindupWeight();
}

glm::vec3 NightHeldPose::MeleeBodyOffset() const {
  glm::vec3 o(0.0f);
  if (weapons_.meleeTime >= 0.0f) {
    const float t = weapons_.meleeTime;
    if (weapons_.meleePipe) {
      // A: the wind-up's pull back and down; B: the blow's reach across.
      const float a = Envelope(t, 0.15f, 0.15f, 0.07f);
      const float b = S((t - 0.15f) / 0.08f) * (1.0f - S((t - 0.32f) / 0.24f));
      o = {0.38f * b - 0.1f * a, 0.8f * b - 0.7f * a, 0.14f * b - 0.1f * a};
    } else {
      const float thrust = ShoveThrustWeight(), windup = ShoveWindupWeight();
      const bool longGun = IsLongGun(weapons_.weapon);
      const glm::vec2 push = longGun ? glm::vec2(0.3f, 0.5f) : glm::vec2(0.26f, -0.42f);
      const glm::vec2 back = longGun ? glm::vec2(-0.07f, -0.32f) : glm::vec2(-0.05f, 0.3f);
      const glm::vec2 xy = thrust * push + windup * back;
      o = {xy.x, xy.y, thrust * (longGun ? 0.06f : 0.0f)};
    }
  }
  if (weapons_.flareTimer >= 0.0f) {
    const float f = weapons_.flareTimer;
    const float h1 = S((f - 0.16f) / 0.12f) * (1.0f - S((f - 0.3f) * 4.0f));
    const float h2 = Envelope(f, 0.16f, 0.16f, 0.1f);
    o += glm::vec3(0.14f * h1 + 0.04f * h2, 0.22f * h2 - 0.26f * h1, -0.05f * h1);
  }
  const float lowered = S(weapons_.swapTimer);
  o += glm::vec3((0.42f * weapons_.weaponHeft + 0.08f) * lowered, -0.1f * lowered, 0.0f);
  return o;
}

bool NightHeldPose::PipeSwingMatrix(const Camera& camera, glm::mat4& out) const {
  if (weapons_.meleeTime < 0.0f || !weapons_.meleePipe) return false;
  const float t = weapons_.meleeTime;
  const bool outside = BodySeenFromOutside();
  glm::vec3 p;
  glm::quat q;
  if (outside) {
    SampleSwing(kOutsideSwing, kOutsideEasing, t, p, q);
    // A long gun slung in the other hand keeps the follow-through nearer.
    if (IsLongGun(weapons_.weapon) && t > 0.22f) {
      const float w = 0.65f * S((t - 0.22f) / 0.08f) * (1.0f - S((t - 0.44f) / 0.12f));
      p = glm::mix(p, glm::vec3(0.06f, -0.3f, 0.44f), w);
    }
  } else {
    SampleSwing(kEyeSwing, kEyeEasing, t, p, q);
  }
  out = ViewFrame(camera) * Translation(p) * glm::mat4_cast(q);
  return true;
}

glm::mat4 NightHeldPose::PipeInHandMatrix() const {
  return Translation({0.0f, -0.05f, -0.018f}) *
         Turn(weapons_.pipeTwist - 0.5f * std::numbers::pi_v<float>, {1.0f, 0.0f, 0.0f});
}

float NightHeldPose::FlareHandMatrix(const Camera& camera, glm::mat4& out) const {
  const float f = weapons_.flareTimer;
  if (f < 0.0f) return 0.0f;
  const bool outside = BodySeenFromOutside();
  const glm::vec3 rest = outside ? glm::vec3(0.33f, -0.68f, 0.2f) : glm::vec3(0.27f, -0.68f, 0.18f);
  const glm::vec3 windup = outside ? glm::vec3(0.42f, -0.62f, -0.08f) : glm::vec3(0.34f, -0.66f, -0.22f);
  const glm::vec3 release(0.2f, -0.22f, 0.46f);
  glm::vec3 p;
  if (f < 0.16f) {
    p = glm::mix(rest, windup, S(f / 0.16f));
  } else if (f < 0.28f) {
    const float u = (f - 0.16f) / 0.12f;
    p = glm::mix(windup, release, S(u));
    // Seen from outside the arm swings wide of the body on the way over.
    if (outside) p.x += 0.4f * u * (1.0f - u);
  } else {
    p = glm::mix(release, rest, S((f - 0.28f) / 0.14f));
  }
  // glm::quat takes (w, x, y, z).
  const glm::quat held(0.0f, 0.70710677f, 0.0f, 0.70710677f);
  const glm::quat thrown(-0.5f, 0.5f, 0.5f, 0.5f);
  const glm::quat q = anim::NormalizedOrIdentity(anim::SlerpShorterArc(held, thrown, S((f - 0.27f) / 0.13f)));
  out = ViewFrame(camera) * Translation(p) * glm::mat4_cast(q);
  return FlareThrowWeight();
}

glm::mat4 NightHeldPose::FlareInHandMatrix() {
  // A quarter turn about +y: the flare's x runs along the hand's -z.
  return Translation({0.065f, -0.028f, -0.005f}) * Turn(0.5f * std::numbers::pi_v<float>, {0.0f, 1.0f, 0.0f});
}

Camera NightHeldPose::ArmsCamera(const Camera& tick) const {
  if (!BodySeenFromOutside() || game_.player == nullptr) return tick;
  Camera eye = game_.player->MakeCamera();
  eye.position += game_.player->cameraOffset;
  return eye;
}

std::array<float, 20> NightHeldPose::ArmPoseCopy() const {
  std::array<float, 20> out = weapons_.handPose;
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = weapons_.handPose[8 + i];
  return out;
}

std::array<float, 20> NightHeldPose::FlareFollowThroughPose() const {
  // The hand opens from the grip to let the flare go.
  static constexpr std::array<float, 20> kReleased{0.25f, 0.15f, 0.2f, 0.1f,  -0.04f, 0.18f, 0.22f,
                                                   0.12f, 0.0f,  0.26f, 0.3f, 0.16f,  0.03f, 0.34f,
                                                   0.36f, 0.2f,  0.06f, 0.42f, 0.4f,  0.24f};
  const float w = S((weapons_.flareTimer - 0.26f) / 0.07f);
  std::array<float, 20> out = ArmPoseCopy();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = out[i] * (1.0f - w) + kReleased[i] * w;
  return out;
}

}  // namespace hv::game
