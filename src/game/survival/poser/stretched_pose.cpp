// The stretched's posing: the shared walk clip on long thin proportions, a
// fixed crooked posture (bent forward, neck thrust out, head tipped far to
// one side) and a blow of the right arm.
#include <algorithm>
#include <cmath>

#include "game/survival/poser/survival_poser.h"

namespace hv::game {

using survival_pose::Slerp;
using survival_pose::SmoothStep;
using survival_pose::TurnX;
using survival_pose::TurnY;
using survival_pose::TurnZ;

namespace {

constexpr float kLegScale = 1.22f;
const glm::vec3 kSpineScale(0.84f, 1.1f, 0.84f);
const glm::vec3 kChestScale(0.86f, 1.08f, 0.84f);
const glm::vec3 kNeckScale(0.78f, 2.6f, 0.78f);
const glm::vec3 kUpperArmScale(1.85f, 0.74f, 0.74f);
const glm::vec3 kForearmScale(1.85f, 0.72f, 0.72f);
const glm::vec3 kHandScale(1.2f, 0.85f, 0.9f);
const glm::vec3 kFingerScale(1.65f, 0.8f, 0.8f);
const glm::vec3 kLegBoneScale(0.84f, kLegScale, 0.84f);
// The raised hand's place from the right upper arm: above, across the body
// side (negative x) and ahead.
const glm::vec3 kRaised(-0.25f, 1.25f, 0.25f);

}  // namespace

bool SurvivalPoser::PoseStretched(double phase, float windUp, float strike, const glm::vec3& target,
                                  const glm::vec2& look) {
  if (!valid) return false;
  std::fill(scales.begin(), scales.end(), glm::vec3(1.0f));
  const auto scale = [this](std::int32_t bone, const glm::vec3& v) {
    if (HasBone(bone)) scales[static_cast<std::size_t>(bone)] = v;
  };
  scale(spine, kSpineScale);
  scale(chest, kChestScale);
  scale(neck, kNeckScale);
  for (std::size_t side = 0; side < 2; ++side) {
    scale(limbs[kUpperArm][side], kUpperArmScale);
    scale(limbs[kForearm][side], kForearmScale);
    scale(limbs[kHand][side], kHandScale);
    scale(limbs[kThigh][side], kLegBoneScale);
    scale(limbs[kLeg][side], kLegBoneScale);
    for (const auto& segment : fingers[side])
      for (const std::int32_t bone : segment) scale(bone, kFingerScale);
  }

  SampleWalk(phase, kLegScale);
  TurnLocal(spine, TurnX(0.22f));
  TurnLocal(chest, TurnX(0.12f));
  TurnLocal(neck, TurnX(0.8f) * TurnZ(0.25f));
  TurnLocal(head, TurnZ(1.05f) * TurnY(-0.3f));
  UpdateModelSpace();

  const float w = SmoothStep(std::max(windUp, strike));
  if (w > 0.0f) {
    const std::size_t upper = static_cast<std::size_t>(limbs[kUpperArm][1]);
    const std::size_t fore = static_cast<std::size_t>(limbs[kForearm][1]);
    const glm::quat keptUpper = pose.rotations[upper], keptFore = pose.rotations[fore];
    const float ss = SmoothStep(strike);
    const glm::vec3 goal = (1.0f - ss) * (modelPositions[upper] + kRaised) + ss * target;
    SolveTwoBone(limbs[kUpperArm][1], limbs[kForearm][1], limbs[kHand][1], goal, glm::vec3(-0.6f, 0.2f, -1.0f),
                 glm::vec3(0.0f, 0.0f, -1.0f));
    pose.rotations[upper] = Slerp(keptUpper, pose.rotations[upper], w);
    pose.rotations[fore] = Slerp(keptFore, pose.rotations[fore], w);
  }

  ApplyLook(look);
  UpdateModelSpace();
  return true;
}

}  // namespace hv::game
