// The two layers over a doll's, stretched's or giant's pose: the lean of
// the upper body toward a push, and the slumped pose a dying enemy folds
// into when it does not follow the physics.
#include <cmath>

#include <glm/geometric.hpp>

#include "game/survival/poser/survival_poser.h"

namespace hv::game {

using survival_pose::Normalized;
using survival_pose::TurnY;

namespace {

// The slumped pose's local rotations, (w, x, y, z) in glm's order.
const glm::quat kSlumpLeftUpperArm(0.860089362f, -0.0952471495f, 0.174348742f, 0.469868958f);
const glm::quat kSlumpLeftForearm(0.968912423f, 0.0f, 0.247403964f, 0.0f);
const glm::quat kSlumpLeftThigh(0.959719598f, 0.270783573f, -0.0203469321f, 0.0721142367f);
const glm::quat kSlumpLeg(0.889292717f, -0.457338452f, 0.0f, 0.0f);
const glm::quat kSlumpRightUpperArm(0.860089362f, -0.0952471495f, -0.174348742f, -0.469868958f);
const glm::quat kSlumpRightForearm(0.968912423f, 0.0f, -0.247403964f, 0.0f);
const glm::quat kSlumpRightThigh(0.959719598f, 0.270783573f, 0.0203469321f, -0.0721142367f);
const glm::quat kSlumpSpine(0.997188807f, -0.0749297068f, 0.0f, 0.0f);
const glm::quat kSlumpNeck(0.984726548f, -0.174108133f, 0.0f, 0.0f);
const glm::quat kSlumpHead(0.955363154f, -0.218659088f, 0.0443243906f, 0.19366169f);

}  // namespace

void SurvivalPoser::TurnInModelSpace(std::int32_t bone, const glm::quat& turn) {
  if (!HasBone(bone)) return;
  SetModelRotation(bone, turn * ModelRotation(bone));
  UpdateModelSpaceBelow(static_cast<std::size_t>(bone));
}

void SurvivalPoser::ApplyLean(const glm::vec2& push, float twist) {
  if (!valid || !std::isfinite(push.x) || !std::isfinite(push.y) || !std::isfinite(twist)) return;
  const float m = glm::length(push);
  if (std::fabs(twist) < 0.0001f && m < 0.0001f) return;
  // Tipping about the horizontal axis across the push carries the top of
  // the body along it.
  const glm::vec3 axis = m <= 0.0001f ? glm::vec3(1.0f, 0.0f, 0.0f)
                                      : survival_pose::NormalizedOrZero(glm::vec3(push.y, 0.0f, -push.x));
  const auto tilt = [&axis](float angle) { return Normalized(glm::angleAxis(angle, axis)); };

  TurnInModelSpace(spine, tilt(0.35f * m));
  if (std::fabs(twist) > 0.0001f) {
    // Both from the model rotations before the twist: the arm, hanging from
    // the chest, ends turned by the chest's twist and its own.
    const std::int32_t arm = limbs[kUpperArm][twist > 0.0f ? 0 : 1];
    const glm::quat chestModel = TurnY(twist) * ModelRotation(chest);
    const glm::quat armModel = TurnY(0.65f * twist) * ModelRotation(arm);
    SetModelRotation(chest, chestModel);
    SetModelRotation(arm, armModel);
    UpdateModelSpaceBelow(static_cast<std::size_t>(chest));
  }
  TurnInModelSpace(chest, tilt(0.45f * m));
  TurnInModelSpace(neck, tilt(0.38f * m));
  TurnInModelSpace(head, tilt(0.88f * m));
}

void SurvivalPoser::Collapse(float t) {
  if (!valid || !(t > 0.0f)) return;
  const float w = survival_pose::SmoothStep(t);
  SlerpLocal(limbs[kUpperArm][0], kSlumpLeftUpperArm, w);
  SlerpLocal(limbs[kForearm][0], kSlumpLeftForearm, w);
  SlerpLocal(limbs[kThigh][0], kSlumpLeftThigh, w);
  SlerpLocal(limbs[kLeg][0], kSlumpLeg, w);
  SlerpLocal(limbs[kUpperArm][1], kSlumpRightUpperArm, w);
  SlerpLocal(limbs[kForearm][1], kSlumpRightForearm, w);
  SlerpLocal(limbs[kThigh][1], kSlumpRightThigh, w);
  SlerpLocal(limbs[kLeg][1], kSlumpLeg, w);
  SlerpLocal(spine, kSlumpSpine, w);
  SlerpLocal(neck, kSlumpNeck, w);
  SlerpLocal(head, kSlumpHead, w);
  UpdateModelSpace();
}

}  // namespace hv::game
