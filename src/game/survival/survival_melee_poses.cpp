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
#include "game/survival/survival_frames.h"
#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

using survival_frames::IsLongGun;
using survival_frames::Turn;
using survival_frames::ViewFrame;

float S(float x) { return SurvivalNight::Smoothstep(x); }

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

float SurvivalNight::ShoveWindupWeight() const {
  if (meleeTime < 0.0f || meleePipe) return 0.0f;
  return meleeWindup > 0.0f ? S(1.0f - meleeWindup / 0.15f) : 1.0f - S(meleeTime / 0.06f);
}

float SurvivalNight::ShoveThrustWeight() const {
  if (meleeTime < 0.0f || meleePipe || meleeWindup > 0.0f) return 0.0f;
  return Envelope(meleeTime, 0.1f, 0.16f, 0.24f);
}

float SurvivalNight::PipeSwingWeight() const {
  return meleeTime < 0.0f || !meleePipe ? 0.0f : Envelope(meleeTime, 0.08f, 0.42f, 0.14f);
}

float SurvivalNight::PipeHoldWeight() const {
  return meleeTime < 0.0f || !meleePipe ? 0.0f : Envelope(meleeTime, 0.05f, 0.44f, 0.12f);
}

float SurvivalNight::FlareThrowWeight() const {
  return flareTimer < 0.0f ? 0.0f : Envelope(flareTimer, 0.08f, 0.42f, 0.13f);
}

float SurvivalNight::MeleeLean() const {
  if (meleeTime < 0.0f || dead) return 0.0f;
  const float t = meleeTime;
  if (meleePipe)
    return 0.24f * S((t - 0.15f) / 0.08f) * (1.0f - S((t - 0.3f) / 0.26f)) - 0.05f * Envelope(t, 0.15f, 0.15f, 0.07f);
  return 0.2f * ShoveThrustWeight() - 0.05f * ShoveWindupWeight();
}

glm::vec3 SurvivalNight::MeleeBodyOffset() const {
  glm::vec3 o(0.0f);
  if (meleeTime >= 0.0f) {
    const float t = meleeTime;
    if (meleePipe) {
      // A: the wind-up's pull back and down; B: the blow's reach across.
      const float a = Envelope(t, 0.15f, 0.15f, 0.07f);
      const float b = S((t - 0.15f) / 0.08f) * (1.0f - S((t - 0.32f) / 0.24f));
      o = {0.38f * b - 0.1f * a, 0.8f * b - 0.7f * a, 0.14f * b - 0.1f * a};
    } else {
      const float thrust = ShoveThrustWeight(), windup = ShoveWindupWeight();
      const bool longGun = IsLongGun(weapon);
      const glm::vec2 push = longGun ? glm::vec2(0.3f, 0.5f) : glm::vec2(0.26f, -0.42f);
      const glm::vec2 back = longGun ? glm::vec2(-0.07f, -0.32f) : glm::vec2(-0.05f, 0.3f);
      const glm::vec2 xy = thrust * push + windup * back;
      o = {xy.x, xy.y, thrust * (longGun ? 0.06f : 0.0f)};
    }
  }
  if (flareTimer >= 0.0f) {
    const float f = flareTimer;
    const float h1 = S((f - 0.16f) / 0.12f) * (1.0f - S((f - 0.3f) * 4.0f));
    const float h2 = Envelope(f, 0.16f, 0.16f, 0.1f);
    o += glm::vec3(0.14f * h1 + 0.04f * h2, 0.22f * h2 - 0.26f * h1, -0.05f * h1);
  }
  const float lowered = S(swapTimer);
  o += glm::vec3((0.42f * weaponHeft + 0.08f) * lowered, -0.1f * lowered, 0.0f);
  return o;
}

bool SurvivalNight::PipeSwingMatrix(const Camera& camera, glm::mat4& out) const {
  if (meleeTime < 0.0f || !meleePipe) return false;
  const float t = meleeTime;
  const bool outside = BodySeenFromOutside();
  glm::vec3 p;
  glm::quat q;
  if (outside) {
    SampleSwing(kOutsideSwing, kOutsideEasing, t, p, q);
    // A long gun slung in the other hand keeps the follow-through nearer.
    if (IsLongGun(weapon) && t > 0.22f) {
      const float w = 0.65f * S((t - 0.22f) / 0.08f) * (1.0f - S((t - 0.44f) / 0.12f));
      p = glm::mix(p, glm::vec3(0.06f, -0.3f, 0.44f), w);
    }
  } else {
    SampleSwing(kEyeSwing, kEyeEasing, t, p, q);
  }
  out = ViewFrame(camera) * Translation(p) * glm::mat4_cast(q);
  return true;
}

glm::mat4 SurvivalNight::PipeInHandMatrix() const {
  return Translation({0.0f, -0.05f, -0.018f}) * Turn(pipeTwist - 0.5f * std::numbers::pi_v<float>, {1.0f, 0.0f, 0.0f});
}

float SurvivalNight::FlareHandMatrix(const Camera& camera, glm::mat4& out) const {
  const float f = flareTimer;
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

glm::mat4 SurvivalNight::FlareInHandMatrix() {
  // A quarter turn about +y: the flare's x runs along the hand's -z.
  return Translation({0.065f, -0.028f, -0.005f}) * Turn(0.5f * std::numbers::pi_v<float>, {0.0f, 1.0f, 0.0f});
}

Camera SurvivalNight::ArmsCamera(const Camera& tick) const {
  if (!BodySeenFromOutside() || game.player == nullptr) return tick;
  Camera eye = game.player->MakeCamera();
  eye.position += game.player->cameraOffset;
  return eye;
}

std::array<float, 20> SurvivalNight::ArmPoseCopy() const {
  std::array<float, 20> out = handPose;
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = handPose[8 + i];
  return out;
}

std::array<float, 20> SurvivalNight::FlareFollowThroughPose() const {
  // The hand opens from the grip to let the flare go.
  static constexpr std::array<float, 20> kReleased{0.25f, 0.15f, 0.2f, 0.1f,  -0.04f, 0.18f, 0.22f,
                                                   0.12f, 0.0f,  0.26f, 0.3f, 0.16f,  0.03f, 0.34f,
                                                   0.36f, 0.2f,  0.06f, 0.42f, 0.4f,  0.24f};
  const float w = S((flareTimer - 0.26f) / 0.07f);
  std::array<float, 20> out = ArmPoseCopy();
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = out[i] * (1.0f - w) + kReleased[i] * w;
  return out;
}

}  // namespace hv::game
