// Hips, torso, neck and head of a player body: hip turn, torso steadying,
// idle breathing, the view offset spread over the spine, the held-item
// posture, the lean and the head look.
#include <algorithm>
#include <cmath>

#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"

namespace hv::anim {
namespace {

// Angles are in radians; the quaternion holds the half angle, with w first.
glm::quat Rx(float a) { return glm::quat(std::cos(a * 0.5f), std::sin(a * 0.5f), 0.0f, 0.0f); }
glm::quat Ry(float a) { return RotateY(a); }
glm::quat Rz(float a) { return glm::quat(std::cos(a * 0.5f), 0.0f, 0.0f, std::sin(a * 0.5f)); }

constexpr float kPi = 3.14159265f;

}  // namespace

// Turns the hips by -x and turns everything from the spine up back by x about the same point, so
// the upper body keeps its place and heading. The legs do turn, which is why held feet are solved
// again afterwards.
void PlayerAnimator::TurnHips(float x) {
  const std::int32_t waist = PosedBone("SKL_000_WAIST");
  const std::int32_t spine = PosedBone("SKL_001_SPINE");
  if (waist < 0 || spine < 0) return;
  const glm::vec3 w = BonePosition(waist);
  RotateSubtree(waist, Ry(-x), w);
  RotateSubtree(spine, Ry(x), w);
  for (int side = 0; side < 2; ++side)
    if (footHold.enabled[side]) SolveLeg(side, footHold.target[side], x);
}

// Turns the chest about its own long axis to cancel the sideways twist, and evens out its vertical
// bobbing. x is the strength, clamped to 0 to 1.
void PlayerAnimator::SteadyTorso(float x) {
  const float w = std::clamp(x, 0.0f, 1.0f);
  const std::int32_t spine = PosedBone("SKL_001_SPINE");
  const std::int32_t chest = PosedBone("SKL_002_CHEST");
  const std::int32_t neck = PosedBone("SKL_003_NECK");
  if (spine < 0 || chest < 0 || neck < 0) return;
  const glm::mat4& cm = bones_[static_cast<std::size_t>(chest)];
  const glm::vec3 c0 = glm::normalize(glm::vec3(cm[0]));
  const glm::vec3 c1 = glm::normalize(glm::vec3(cm[1]));
  // Turning c0 about c1 by e gives c0 * cos(e) + k * sin(e), so k is what c0 becomes after a
  // quarter turn. The axes are copies, so the rotations below do not change them midway.
  const glm::vec3 k = glm::cross(c1, c0);
  if (std::fabs(c0.z) + std::fabs(k.z) > 0.0001f) {
    // Solves for the turn at which the z part of c0 vanishes. Two solutions lie half a turn apart,
    // and the next line picks the one where c0 points to positive x: 2.5 becomes about -0.64.
    float e = std::atan2(-c0.z, k.z);
    if (c0.x * std::cos(e) + k.x * std::sin(e) < 0.0f) e = e > 0.0f ? e - kPi : e + kPi;
    RotateSubtree(spine, AxisAngle(c1, w * e * 0.5f), BonePosition(spine));
    RotateSubtree(chest, AxisAngle(c1, w * e * 0.5f), BonePosition(chest));
    // The neck undoes both halves, so the head keeps its heading.
    RotateSubtree(neck, AxisAngle(c1, -w * e), BonePosition(neck));
  }
  const float c = bones_[static_cast<std::size_t>(chest)][3].y;
  // The first call starts the average at the present height, so there is no lift to begin with.
  if (!chestHeightSet_) {
    chestHeight_ = c;
    chestHeightSet_ = true;
  }
  chestHeight_ += (c - chestHeight_) * (1.0f - std::exp(-2.0f * elapsed_));
  // The average trails the chest at a rate of 2 per second. A chest 0.02 below it is lifted 0.017
  // at full strength, and the spine's subtree alone moves, leaving the hips in place.
  const float lift = std::clamp(0.85f * w * (chestHeight_ - c), -0.04f, 0.04f);
  if (lift == 0.0f) return;
  MarkSubtree(spine);
  for (std::size_t i = 0; i < subtree_.size(); ++i)
    if (subtree_[i]) bones_[i][3].y += lift;
}

// Advances idleTime_ and idleWeight_, which LookHead also uses, so it should run first for the
// head to see this tick's values.
void PlayerAnimator::Breathe() {
  const std::int32_t waist = PosedBone("SKL_000_WAIST");
  const std::int32_t spine = PosedBone("SKL_001_SPINE");
  const std::int32_t chest = PosedBone("SKL_002_CHEST");
  const std::int32_t neck = PosedBone("SKL_003_NECK");
  const std::int32_t head = PosedBone("SKL_004_HEAD");
  if (waist < 0 || spine < 0 || chest < 0 || neck < 0 || head < 0) return;
  const float dt = elapsed_;
  // The cap keeps a long tick from making the sway jump. Above 0.25 s the weight goes straight to
  // its target instead.
  const float dtc = std::min(dt, 0.05f);
  idleTime_ += dtc;
  const bool standing = kind_ == ClipKind::kLoop && slot_ == kStandSlot;
  // Any nonzero lean, however small, ends the idle sway.
  const float target =
      standing && appliedRun_ < 0.05f && holdWeight < 0.1f && torsoLean == glm::vec3(0.0f) ? 1.0f : 0.0f;
  if (snapThisTick_ || dt > 0.25f)
    idleWeight_ = target;
  else
    idleWeight_ += (target - idleWeight_) * (1.0f - std::exp(-6.0f * dtc));
  const float h = idleWeight_;
  // The sways' sines take the clock as a double, so their arguments stay
  // exact however long the game has run.
  const double t = idleTime_;
  const float sway = static_cast<float>(std::sin(0.55 * t));
  const float breath = static_cast<float>(std::sin(1.75 * t));
  const float twist = static_cast<float>(std::sin(0.62 * t));
  if (h > 0.001f) {
    const Skeleton& sk = PlayerMotionSet::Shared().skeleton;
    const std::int32_t feet[4] = {FindPlayerBone("SKL_032_LFOOT"), FindPlayerBone("SKL_042_RFOOT"),
                                  FindPlayerBone("SKL_033_LTOE"), FindPlayerBone("SKL_043_RTOE")};
    const glm::vec3 shift(0.014f * sway * h, -0.018f * h, 0.0f);
    // Climbs the parents of each bone up to the waist and skips those at or below a foot or toe,
    // so the feet stay planted while the body sways and sinks. The guard ends the climb even if
    // the parent list loops.
    for (std::size_t i = 0; i < bones_.size(); ++i) {
      bool excluded = false;
      std::int32_t b = static_cast<std::int32_t>(i);
      for (std::size_t guard = 0; b >= 0 && b != waist && guard <= sk.parents.size(); ++guard) {
        if (std::find(std::begin(feet), std::end(feet), b) != std::end(feet)) {
          excluded = true;
          break;
        }
        if (static_cast<std::size_t>(b) >= sk.parents.size()) break;
        b = sk.parents[static_cast<std::size_t>(b)];
      }
      if (!excluded) bones_[i][3] += glm::vec4(shift, 0.0f);
    }
    const float roll = 0.018f * sway * h;
    RotateSubtree(waist, Rz(roll), BonePosition(waist));
    // Gives back 60 percent of the roll, so the upper body tilts less than the hips.
    RotateSubtree(spine, Rz(-0.6f * roll), BonePosition(spine));
  }
  // Breathing goes on in every state and drops to 30 percent at a full run; only the twist depends
  // on the idle weight.
  const float m = 1.0f - 0.7f * std::clamp(appliedRun_, 0.0f, 1.0f);
  RotateSubtree(chest, Rx(-0.014f * breath * m) * Ry(0.009f * twist * h), BonePosition(chest));
  RotateSubtree(neck, Rx(0.01f * breath * m), BonePosition(neck));
}

// Spine and chest together take the whole yaw and pitch. The neck then returns all of the yaw and
// 0.7 of the pitch: for v.y = 0.5 the torso pitches 0.5, and about 0.15 is left at the neck.
void PlayerAnimator::FollowView(const glm::vec2& v) {
  const std::int32_t spine = PosedBone("SKL_001_SPINE");
  const std::int32_t chest = PosedBone("SKL_002_CHEST");
  const std::int32_t neck = PosedBone("SKL_003_NECK");
  if (spine < 0 || chest < 0 || neck < 0) return;
  const float a = v.x, b = v.y;
  RotateSubtree(spine, Ry(-0.45f * a) * Rx(0.6f * b), BonePosition(spine));
  RotateSubtree(chest, Ry(-0.55f * a) * Rx(0.4f * b), BonePosition(chest));
  RotateSubtree(neck, Ry(a) * Rx(-0.7f * b), BonePosition(neck));
}

// a scales the whole posture, so 0 adds no rotation. b is a pitch that bends the torso by half and
// is taken off the neck in full.
void PlayerAnimator::PoseHold(float a, float b) {
  const std::int32_t spine = PosedBone("SKL_001_SPINE");
  const std::int32_t neck = PosedBone("SKL_003_NECK");
  if (spine < 0 || neck < 0) return;
  const float dt = elapsed_;
  const float target = std::clamp(holdSide, -0.65f, 0.65f);
  if (snapThisTick_ || dt > 0.25f)
    holdSideFiltered_ = target;
  else
    holdSideFiltered_ += (target - holdSideFiltered_) * (1.0f - std::exp(-24.0f * std::min(dt, 0.05f)));
  const float h = std::clamp(holdRaise, 0.0f, 1.0f);
  const float f = std::clamp(b, -1.2f, 1.2f);
  const float l = (0.16f - 0.03f * h - 0.5f * f - holdTilt) * a;
  const float e = holdSideFiltered_ * a;
  // Raising the item turns the torso further, from 0.12 to 0.80 rad at a = 1.
  const float o = -(0.12f + 0.68f * h) * a;
  RotateSubtree(spine, Ry(0.45f * o + 0.3f * e) * Rx(0.6f * l), BonePosition(spine));
  RotateNamed("SKL_002_CHEST", Ry(0.55f * o + 0.5f * e) * Rx(0.4f * l));
  // Subtracting o and l cancels the torso's turn and bend, so holdTilt does not reach the head's
  // pitch. The side turn is shared 0.3, 0.5 and 0.2 and arrives at the neck in full.
  RotateSubtree(neck, Ry(0.2f * e - o) * Rx((0.14f - 0.04f * h - f) * a - l), BonePosition(neck));
  RotateNamed("SKL_004_HEAD", Rz(0.04f * h * a));
  RotateNamed("SKL_020_RSHLD", Ry((0.12f - 0.02f * h) * a) * Rz(-0.07f * h * a));
  RotateNamed("SKL_010_LSHLD", Ry(-(0.14f + 0.06f * h) * a));
}

// The neck counters the lean in part: half of the pitch and a fifth of the yaw remain, and the
// roll is cancelled.
void PlayerAnimator::LeanTorso(const glm::vec3& v) {
  const std::int32_t spine = PosedBone("SKL_001_SPINE");
  const std::int32_t neck = PosedBone("SKL_003_NECK");
  if (spine < 0 || neck < 0) return;
  RotateSubtree(spine, Ry(0.4f * v.y) * Rx(0.4f * v.x) * Rz(0.4f * v.z), BonePosition(spine));
  RotateNamed("SKL_002_CHEST", Ry(0.6f * v.y) * Rx(0.6f * v.x) * Rz(0.6f * v.z));
  RotateSubtree(neck, Ry(-0.8f * v.y) * Rx(-0.5f * v.x) * Rz(-v.z), BonePosition(neck));
}

void PlayerAnimator::LookHead() {
  const std::int32_t neck = PosedBone("SKL_003_NECK");
  const std::int32_t head = PosedBone("SKL_004_HEAD");
  if (neck < 0 || head < 0) return;
  const float dt = elapsed_;
  // A held item fades out both the look and the idle drift.
  const float k = std::clamp(1.0f - holdWeight, 0.0f, 1.0f);
  const glm::vec2 target(std::clamp(headLookTarget.x, -0.42f, 0.42f) * k,
                         std::clamp(headLookTarget.y, -0.24f, 0.28f) * k);
  if (snapThisTick_ || dt > 0.25f)
    headLook_ = target;
  else
    headLook_ += (target - headLook_) * (1.0f - std::exp(-10.0f * std::min(dt, 0.05f)));
  // The drift is added after the smoothing, so it never builds up in headLook_.
  const float v = headLook_.x + 0.024f * static_cast<float>(std::sin(0.41 * idleTime_)) * idleWeight_ * k;
  const float u = headLook_.y;
  if (std::fabs(v) <= 0.0001f && std::fabs(u) <= 0.0001f) return;
  // The neck takes 42 percent and the head the other 58, which it adds to what it inherits.
  RotateSubtree(neck, Ry(0.42f * v) * Rx(-0.42f * u), BonePosition(neck));
  RotateSubtree(head, Ry(0.58f * v) * Rx(-0.58f * u), BonePosition(head));
}

}  // namespace hv::anim
