// Arm clearance: probes of one arm against the torso tube push the hand and
// the elbow out by smoothed amounts, and the arm is re-posed as a two-bone
// chain to reach them.
#include <algorithm>
#include <cmath>

#include "game/animation/player_animator.h"
#include "game/animation/pose_math.h"

namespace hv::anim {
namespace {

constexpr const char* kKnee[2] = {"SKL_031_LLEG", "SKL_041_RLEG"};
constexpr const char* kFingertips[2][5] = {
    {"SKL_106_LF23", "SKL_109_LF33", "SKL_113_LF43", "SKL_116_LF53", "SKL_103_LF12"},
    {"SKL_206_RF23", "SKL_209_RF33", "SKL_213_RF43", "SKL_216_RF53", "SKL_203_RF12"}};

// Keeps `best` unless `candidate` is strictly longer.
void Longest(glm::vec3& best, const glm::vec3& candidate) {
  if (glm::dot(candidate, candidate) > glm::dot(best, best)) best = candidate;
}

}  // namespace

// Leaves the pose untouched when one of the three bones is missing or a segment has almost no
// length, since the directions below divide by those lengths.
void PlayerAnimator::ClearArmFromBody(int side) {
  side &= 1;
  const std::int32_t iu = PosedBone(kUpperArmBones[side]), ie = PosedBone(kForearmBones[side]), ih = PosedBone(kHandBones[side]);
  if (iu < 0 || ie < 0 || ih < 0) return;
  const glm::vec3 s = BonePosition(iu), e = BonePosition(ie), h = BonePosition(ih);
  const float l1 = glm::length(e - s), l2 = glm::length(h - e);
  if (l1 < 0.0001f || l2 < 0.0001f) return;
  const float v = ArmClearanceScale();
  const float sigma = side == 0 ? 1.0f : -1.0f;

  // Measures how far the knee stands out from the waist along the waist's flattened x axis, beyond
  // 0.13. The sign makes outward positive on both sides, so a knee 0.20 out gives 0.07. It stays
  // zero when a bone is missing.
  float knee = 0.0f;
  const std::int32_t waist = PosedBone("SKL_000_WAIST"), kneeBone = PosedBone(kKnee[side]);
  if (waist >= 0 && kneeBone >= 0) {
    const glm::vec3 c0(bones_[static_cast<std::size_t>(waist)][0]);
    const glm::vec2 flat(c0.x, c0.z);
    if (glm::length(flat) > 0.0001f) {
      const glm::vec2 w = glm::normalize(flat);
      const glm::vec3 rel = BonePosition(kneeBone) - BonePosition(waist);
      knee = std::max(sigma * (rel.x * w.x + rel.z * w.y) - 0.13f, 0.0f);
    }
  }

  // The longest push wins instead of the sum, so several probes sunk into the same spot do not
  // throw the hand out several times over.
  glm::vec3 push(0.0f), probe;
  TorsoPushOut(probe, h, 0.058f * v, knee, sigma);
  Longest(push, probe);
  TorsoPushOut(probe, h + 0.085f * sigma * glm::vec3(bones_[static_cast<std::size_t>(ih)][0]), 0.04f * v, knee, sigma);
  Longest(push, probe);
  TorsoPushOut(probe, 0.5f * (e + h), 0.072f * v, knee, sigma);
  Longest(push, probe);
  for (const char* tip : kFingertips[side]) {
    const std::int32_t b = PosedBone(tip);
    if (b < 0) continue;
    TorsoPushOut(probe, BonePosition(b), 0.022f * v, knee, sigma);
    Longest(push, probe);
  }
  glm::vec3 filtered;
  SmoothVector(filtered, handPush_[side], push, elapsed_);

  glm::vec3 elbowPush;
  TorsoPushOut(elbowPush, e, 0.07f * v, 0.0f, 0.0f);
  TorsoPushOut(probe, 0.8f * e + 0.2f * h, 0.07f * v, 0.0f, 0.0f);
  // With the hand still, this point moves only 0.8 as far as the elbow, so its push is scaled by
  // 1.3 to clear it by moving the elbow.
  Longest(elbowPush, 1.3f * probe);
  SmoothVector(filtered, elbowPush_[side], elbowPush, elapsed_);

  // Both smoothed pushes were advanced before this test, so they keep settling on ticks that leave
  // the arm alone.
  if (glm::dot(handPush_[side], handPush_[side]) < 1e-8f && glm::dot(elbowPush_[side], elbowPush_[side]) < 1e-8f)
    return;
  const glm::vec3 t = h + handPush_[side];
  const float l = glm::length(t - s);
  if (l < 0.0001f) return;
  const glm::vec3 j = (t - s) / l;
  glm::vec3 m = e + elbowPush_[side] - s;
  m -= j * glm::dot(j, m);
  if (glm::length(m) < 0.00001f) return;
  m = glm::normalize(m);
  // Keeps the two-bone triangle solvable. Segments of 0.30 and 0.25 allow 0.0501 to 0.5499, and a
  // farther target leaves the hand short of it.
  const float d = l > l1 + l2 - 0.0001f ? l1 + l2 - 0.0001f : std::max(std::fabs(l1 - l2) + 0.0001f, l);
  const float cosA = std::clamp((l1 * l1 + d * d - l2 * l2) / (2.0f * l1 * d), -1.0f, 1.0f);
  const float sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
  const glm::vec3 x = s + j * (l1 * cosA) + m * (l1 * sinA);
  glm::quat q;
  RotationBetween(q, (e - s) / l1, glm::normalize(x - s));
  RotateSubtree(iu, q, s);
  // The first rotation has already carried the hand along, so its position is read again here. The
  // earlier h would give the wrong turn.
  RotationBetween(q, glm::normalize(BonePosition(ih) - x), glm::normalize(s + j * d - x));
  RotateSubtree(ie, q, x);
}

}  // namespace hv::anim
