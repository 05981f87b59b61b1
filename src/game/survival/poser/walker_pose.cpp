// The doll's and the giant's posing: the shared walk clip with small
// procedural layers. The doll sways and lifts its arms toward the player;
// the giant raises both hands above its head in the wind-up and brings them
// down on the player in the blow.
#include <algorithm>
#include <cmath>

#include "game/survival/poser/survival_poser.h"

namespace hv::game {

using survival_pose::Slerp;
using survival_pose::SmoothStep;
using survival_pose::TurnX;
using survival_pose::TurnY;
using survival_pose::TurnZ;

void SurvivalPoser::TurnFingers(std::size_t side, float angle) {
  const glm::quat r = TurnZ(angle);
  for (const auto& segment : fingers[side])
    for (const std::int32_t bone : segment) TurnLocal(bone, r);
}

bool SurvivalPoser::PoseWalker(double phase, float armRaise, const glm::vec3& target, const glm::vec2& look,
                               float windUp, float strike, float sway) {
  if (!valid) return false;
  std::fill(scales.begin(), scales.end(), glm::vec3(1.0f));
  SampleWalk(phase, 1.0f);

  if (std::fabs(sway) > 0.001f) {
    const float l = std::clamp(sway, -1.0f, 1.0f);
    TurnLocal(spine, TurnX(0.08f * std::fabs(l)) * TurnZ(0.06f * l));
    TurnLocal(neck, TurnZ(0.14f * l) * TurnY(0.08f * l));
  }
  // Always, sway or not: the arm layers below read the upper arms' model
  // positions of this enemy, not those the previous one left.
  UpdateModelSpace();

  const float m = SmoothStep(std::max(windUp, strike));
  const auto arm = [this](Limb limb, std::size_t side) { return limbs[limb][side]; };
  if (!(m > 0.0f)) {
    if (armRaise > 0.0f) {
      const float w = SmoothStep(armRaise);
      for (std::size_t side = 0; side < 2; ++side) {
        const float s = side == 0 ? 1.0f : -1.0f;
        const std::size_t upper = static_cast<std::size_t>(arm(kUpperArm, side));
        const std::size_t fore = static_cast<std::size_t>(arm(kForearm, side));
        const glm::quat keptUpper = pose.rotations[upper], keptFore = pose.rotations[fore];
        const glm::vec3 shoulder = modelPositions[upper];
        const glm::vec3 dir = survival_pose::NormalizedOrZero(target + glm::vec3(0.12f * s, 0.0f, 0.0f) - shoulder);
        SolveTwoBone(arm(kUpperArm, side), arm(kForearm, side), arm(kHand, side), shoulder + 0.5f * dir,
                     glm::vec3(0.4f * s, -1.0f, -0.2f), glm::vec3(0.0f, 0.0f, -1.0f));
        pose.rotations[upper] = Slerp(keptUpper, pose.rotations[upper], w);
        pose.rotations[fore] = Slerp(keptFore, pose.rotations[fore], w);
        UpdateModelSpaceBelow(upper);
      }
      TurnFingers(0, -0.3f * armRaise);
      TurnFingers(1, 0.3f * armRaise);
    }
  } else {
    const float sc = SmoothStep(windUp), sd = SmoothStep(strike);
    TurnLocal(spine, TurnX(0.45f * sd - 0.25f * sc * (1.0f - sd)));
    UpdateModelSpace();
    for (std::size_t side = 0; side < 2; ++side) {
      const float s = side == 0 ? 1.0f : -1.0f;
      const std::size_t upper = static_cast<std::size_t>(arm(kUpperArm, side));
      const std::size_t fore = static_cast<std::size_t>(arm(kForearm, side));
      const glm::vec3 u = modelPositions[upper];
      const glm::quat keptUpper = pose.rotations[upper], keptFore = pose.rotations[fore];
      // The raised goal's x is measured from the body's centre line, so the
      // two hands meet above the head.
      const glm::vec3 goal((target.x + 0.08f * s) * sd + 0.06f * s * (1.0f - sd),
                           target.y * sd + (u.y + 0.62f) * (1.0f - sd), target.z * sd + (u.z + 0.12f) * (1.0f - sd));
      SolveTwoBone(arm(kUpperArm, side), arm(kForearm, side), arm(kHand, side), goal, glm::vec3(s, -0.3f, -0.3f),
                   glm::vec3(0.0f, 0.0f, -1.0f));
      pose.rotations[upper] = Slerp(keptUpper, pose.rotations[upper], m);
      pose.rotations[fore] = Slerp(keptFore, pose.rotations[fore], m);
      UpdateModelSpaceBelow(upper);
    }
    TurnFingers(0, -0.9f * m);
    TurnFingers(1, 0.9f * m);
  }

  ApplyLook(look);
  UpdateModelSpace();
  return true;
}

}  // namespace hv::game
