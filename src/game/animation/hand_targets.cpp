// Hand targets: the right hand springs toward its hold target (optionally
// carried by the chest), the left hand holds the light with jumps of the
// light's pose smoothed away, a forward swing on the way, torso clearance
// and a sideways push clear of the right forearm.
#include <algorithm>
#include <cmath>

#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"

namespace hv::anim {
namespace {

constexpr float kPi = 3.14159265f;

glm::mat4 Compose(const glm::quat& q, const glm::vec3& p) {
  glm::mat4 m = glm::mat4_cast(q);
  m[3] = glm::vec4(p, 1.0f);
  return m;
}

// Shorter-way slerp, linear above |cos| 0.9999999.
glm::quat Slerp(const glm::quat& a, glm::quat b, float t) {
  float d = glm::dot(a, b);
  if (d < 0.0f) {
    b = -b;
    d = -d;
  }
  // The two rotations are almost equal here, so sin(theta) is close to zero and the division below
  // would lose its precision.
  if (d > 0.9999999f) return NormalizedOrIdentity(a * (1.0f - t) + b * t);
  const float theta = std::acos(d);
  return (a * std::sin((1.0f - t) * theta) + b * std::sin(t * theta)) / std::sin(theta);
}

// Position and rotation are blended apart, because mixing the matrices directly would shear and
// shrink the axes. The result carries no scale.
glm::mat4 Blend(const glm::mat4& a, const glm::mat4& b, float t) {
  return Compose(Slerp(MatrixRotation(a), MatrixRotation(b), t), glm::mix(glm::vec3(a[3]), glm::vec3(b[3]), t));
}

constexpr const char* kLeftHandJoints[10] = {"SKL_013_LHAND", "SKL_104_LF21", "SKL_106_LF23", "SKL_107_LF31",
                                             "SKL_109_LF33",  "SKL_111_LF41", "SKL_113_LF43", "SKL_114_LF51",
                                             "SKL_116_LF53",  "SKL_103_LF12"};

}  // namespace

// Outside full-body mode a target is solved at once. In full-body mode a damped weight leads the
// hand in and out, and the cached target lets it ease away after the target is gone.
void PlayerAnimator::PoseRightHand(const glm::mat4* rightHandTarget) {
  glm::mat4 target(1.0f);
  // Without a target of its own, a chest hold bends the hand from where the
  // motion has it toward the chest-carried frame.
  const std::int32_t handBone = PosedBone("SKL_023_RHAND");
  const bool chestHeld = chestHoldWeight > 0.0f && chestValid_;
  const bool given = rightHandTarget != nullptr || (chestHeld && handBone >= 0);
  if (given) {
    target = rightHandTarget != nullptr ? *rightHandTarget : bones_[static_cast<std::size_t>(handBone)];
    if (chestHeld) target = Blend(target, chest_ * chestHoldMatrix, std::clamp(chestHoldWeight, 0.0f, 1.0f));
  }
  if (!fullBody) {
    if (given) SolveArm(1, target, true);
    return;
  }
  if (handBone < 0) return;
  const glm::mat4 hand = bones_[static_cast<std::size_t>(handBone)];
  const float wanted = given ? 1.0f : 0.0f;
  if (snapThisTick_) {
    rightHandTargetWeight_ = wanted;
    rightHandTargetVelocity_ = 0.0f;
  }
  DampWeight(rightHandTargetWeight_, rightHandTargetVelocity_, wanted, handHoldRate, elapsed_);
  if (given) cachedRightTarget_ = target;
  const float w = rightHandTargetWeight_;
  if (w >= 1.0f) {
    armWeights[1] = 1.0f;
    SolveArm(1, cachedRightTarget_, true);
  } else if (w > 0.0f) {
    armWeights[1] = w;
    // Blends from the pose the hand had on entry, so weight 0 meets the motion without a step. The
    // weight is stored first because SolveArm reads it.
    SolveArm(1, Blend(hand, cachedRightTarget_, w), true);
  } else {
    // Forgets the smoothed pole, so the next hold starts from the elbow the motion has then and
    // not from an old one.
    smoothedPoleValid_[1] = false;
  }
}

// Passes the provider the hand's present pose and gets back whether there is a light and where.
// Later steps depend on state from earlier calls: the smoothed light, the swing axis and the
// forearm push.
void PlayerAnimator::HoldLight(const LightProvider& provider) {
  const std::int32_t il = PosedBone("SKL_013_LHAND");
  if (il < 0) return;
  const glm::mat4 left = bones_[static_cast<std::size_t>(il)];
  glm::mat4 wanted(1.0f);
  const bool light = provider(left, wanted);
  if (!fullBody) {
    if (light) SolveArm(0, wanted, true);
    return;
  }
  const float dt = elapsed_;
  const float target = light ? 1.0f : 0.0f;
  if (snapThisTick_) {
    leftLightWeight_ = target;
    leftLightVelocity_ = 0.0f;
    lightOffset_ = glm::vec3(0.0f);
    lightRotation_ = IdentityQuat();
    hadLight_ = light;
  }
  const float weightBefore = leftLightWeight_;
  DampWeight(leftLightWeight_, leftLightVelocity_, target, handHoldRate, dt);

  // Earlier jumps fade to about 87.5 percent per 1/60 second. This comes before a jump of this
  // tick is added, so that one starts at full size.
  const float f = std::exp(-8.0f * dt);
  lightOffset_ *= f;
  if (lightRotation_.w < 0.0f) lightRotation_ = -lightRotation_;
  lightRotation_ = Slerp(IdentityQuat(), lightRotation_, f);

  if (light) {
    const glm::quat qw = MatrixRotation(wanted);
    const glm::vec3 pw(wanted[3]);
    // The light returns while the hand is still on its way back. The offset starts from the last
    // smoothed pose, so the hand does not leap.
    if (!hadLight_ && weightBefore > 0.03f) {
      lightOffset_ = glm::vec3(smoothedLight_[3]) - pw;
      lightRotation_ = NormalizedOrIdentity(MatrixRotation(smoothedLight_) * glm::inverse(qw));
    }
    if (hadLight_ && previousLightValid_) {
      const glm::quat qp = MatrixRotation(previousLight_);
      const float angle = 2.0f * std::acos(std::min(1.0f, std::fabs(glm::dot(qw, qp))));
      // A turn above 0.3 or a move above 0.04 in one tick counts as a jump and goes into the
      // offset. The smoothed pose stays where it was: after a jump of 0.10 the offset holds 0.10
      // back and then fades. Smaller moves pass straight through.
      if (angle > 0.3f) lightRotation_ = NormalizedOrIdentity(lightRotation_ * qp * glm::inverse(qw));
      const glm::vec3 moved = glm::vec3(previousLight_[3]) - pw;
      if (glm::length(moved) > 0.04f) lightOffset_ += moved;
    }
    previousLight_ = wanted;
    previousLightValid_ = true;
    smoothedLight_ = Compose(lightRotation_ * qw, pw + lightOffset_);
    hadLight_ = true;
  } else {
    hadLight_ = false;
    previousLightValid_ = false;
  }

  // While the light is gone and the weight falls, smoothedLight_ keeps its last value and the hand
  // eases away from there.
  const float k = leftLightWeight_;
  if (k <= 0.0f) {
    smoothedPoleValid_[0] = false;
    smoothedForearmValid_ = false;
    return;
  }
  // Rotation: the turn from the hand onto the light, kept turning the same
  // way across ticks.
  const glm::quat d = NormalizedOrIdentity(MatrixRotation(smoothedLight_) * glm::inverse(MatrixRotation(left)));
  glm::vec3 axis(d.x, d.y, d.z);
  float angle = 2.0f * std::acos(std::clamp(d.w, -1.0f, 1.0f));
  glm::quat turn = IdentityQuat();
  if (glm::length(axis) >= 1e-5f) {
    axis = glm::normalize(axis);
    // Near a half turn the shorter way can switch sides between ticks. If the last axis is recent
    // and now reversed, the longer way is taken: 3.1 about the flipped axis becomes about 3.18
    // about the old one.
    if ((posings_ == lightSwingStamp_ || posings_ == lightSwingStamp_ + 1) && angle > 2.0f &&
        glm::dot(axis, lightSwingAxis_) < 0.0f) {
      axis = -axis;
      angle = 2.0f * kPi - angle;
    }
    lightSwingAxis_ = axis;
    lightSwingStamp_ = posings_;
    const float h = 0.5f * angle * k;
    turn = glm::quat(std::cos(h), axis.x * std::sin(h), axis.y * std::sin(h), axis.z * std::sin(h));
  }
  glm::vec3 position = glm::mix(glm::vec3(left[3]), glm::vec3(smoothedLight_[3]), k);
  // Bows the path forward. The swing is zero at both ends and peaks at 0.035 when k is 0.5.
  position.z += 0.14f * k * (1.0f - k);
  const float t = std::min(1.0f, 3.0f * k);
  glm::vec3 push;
  TorsoPushOut(push, position, t * 0.075f + (1.0f - t) * 0.058f * ArmClearanceScale(), 0.0f, 0.0f);
  // The torso push fades out as k goes from 0.85 to 0.98, so it no longer shifts the hand once the
  // light is held.
  const float fade = 1.0f - std::clamp((k - 0.85f) / 0.13f, 0.0f, 1.0f);
  glm::vec3 flat(fade * push.x, 0.0f, fade * push.z);
  // Drops a sideways push that points toward x = 0, which would drive the hand across the body
  // instead of out of it.
  if ((flat.x > 0.0f && position.x < 0.0f) || (flat.x < 0.0f && position.x > 0.0f)) flat.x = 0.0f;
  glm::vec3 smoothed;
  SmoothVector(smoothed, lightPushState_, flat, dt);
  position += smoothed;

  glm::vec3 n(0.0f), m(1.0f, 0.0f, 0.0f);
  float segment = 0.0f;
  bool haveForearm = false;
  if (armPositionsValid_ && armPositionsFullBody_) {
    const glm::vec3 along = handPosition_ - forearmPosition_;
    segment = glm::length(along);
    if (segment >= 0.001f) {
      n = along / segment;
      const glm::vec3 x(1.0f, 0.0f, 0.0f);
      const glm::vec3 across = x - glm::dot(n, x) * n;
      m = glm::length(across) >= 0.001f ? glm::normalize(across) : x;
      // Uses the push left by an earlier call. The amount is corrected below, once the solved hand
      // can be measured.
      position += forearmPush_ * m;
      haveForearm = true;
    }
  }
  armWeights[0] = k;
  SolveLeftArm(Compose(turn * MatrixRotation(left), position));

  const float s = std::min(dt, 0.05f);
  if (k < 0.98f && haveForearm) {
    const glm::vec3 v = glm::normalize(glm::cross(m, n));
    float handFactor = 1.0f;
    float need = -1.0f;
    for (const char* name : kLeftHandJoints) {
      const std::int32_t b = PosedBone(name);
      if (b < 0) continue;
      const glm::vec3 dv = BonePosition(b) - forearmPosition_;
      const float u = glm::dot(dv, n) / segment;
      // The hand is first in the list, so its factor is set before the fingers use it. It is 1 up
      // to 0.85 of the forearm's length and 0 from 0.95, which ends the push for a hand beyond the
      // wrist end.
      if (b == il) handFactor = std::clamp((0.95f - u) / 0.1f, 0.0f, 1.0f);
      const float o = std::fabs(glm::dot(dv, v));
      if (o > 0.11f || u < -0.1f || u > 1.5f) continue;
      const float r = std::clamp((0.11f - o) / 0.04f, 0.0f, 1.0f) * handFactor;
      // Subtracts the sideways room a joint already has from what it needs, so a full factor with
      // 0.05 of room asks for 0.028 more. If no joint is in range, need stays at -1 and the push
      // is released.
      need = std::max(need, 0.078f * r * r * (3.0f - 2.0f * r) - glm::dot(dv, m));
    }
    // Rises quickly, by two thirds of the need at 1/60 second, but falls by at most 0.3 per
    // second, so the hand does not flutter at the edge.
    forearmPush_ += need > 0.0f ? std::min(1.0f, 40.0f * s) * need : std::max(-0.3f * s, need);
    forearmPush_ = std::clamp(forearmPush_, 0.0f, 0.3f);
  } else {
    forearmPush_ = std::max(0.0f, forearmPush_ - 0.5f * s);
  }
}

}  // namespace hv::anim
