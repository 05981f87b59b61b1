// The player's body and hands each frame, the night's side: the finger
// poses of both hands, which pick the flare's and the pipe's fingers
// (flares/survival_flares.h) or the body pose's grips, and the hand-over of
// the body parameters, hand directions, right-hand override and finger poses
// into one animator. The chest flashlight, the grips, the hold parameters,
// the hands' frames and targets are the body pose's
// (player/night_body_pose.h); everything here reads the night and changes
// nothing but the animator HandOverBody writes.
#include <algorithm>
#include <cstddef>

#include "game/survival/survival_night.h"

namespace hv::game {

namespace {

// The open hand that shoves with a hand gun in the other.
const FingerPose kShoveHand = {{{{0.3f, 0.1f, 0.1f, 0.0f},
                                     {-0.05f, 0.12f, 0.12f, 0.06f},
                                     {0.0f, 0.12f, 0.12f, 0.06f},
                                     {0.03f, 0.14f, 0.14f, 0.08f},
                                     {0.08f, 0.18f, 0.16f, 0.1f}}},
                                   true};

}  // namespace

// ---- finger poses

void SurvivalNight::RightHandFingers(FingerPose& out) const {
  if (active && PipeHoldWeight() > 0.0f) {
    PipeStrikeFingers(out);
    out.set = true;
  } else if (HoldsGun(weapon)) {
    GunGripFingers(out, armory.guns[weapon]);
  } else {
    out = FingerPose{};
  }
}

void SurvivalNight::LeftHandFingers(FingerPose& out) const {
  if (active && FlashlightReach() > 0.02f) {
    SwitchPressFingers(out);
  } else if (BodySeenFromOutside() && HandGun(weapon) && std::max(ShoveThrustWeight(), ShoveWindupWeight()) > 0.02f) {
    out = kShoveHand;
  } else if (FlareThrowWeight() > 0.0f) {
    FlareThrowFingers(out);
    out.set = true;
  } else if (HoldsGun(weapon)) {
    SupportFingers(out, armory.guns[weapon]);
  } else {
    out = FingerPose{};
  }
}

// ---- the hand-over to the animator

void SurvivalNight::HandOverBody(anim::PlayerAnimator& animator, bool outside, const glm::mat4& body,
                                 const Camera& camera) const {
  anim::PlayerAnimator::SurvivalHold& hold = animator.survivalHold;
  animator.bodyParameters[3] = PlayerBodyBlend();
  animator.bodyParameters[1] = outside ? PlayerBodyLevel() : 0.0f;
  hold.raise = outside ? GunHoldRaise() : 0.0f;
  hold.carry = outside ? GunCarryOffset() : glm::vec2(0.0f);
  hold.lift = outside ? GunHoldLift() : 0.0f;
  hold.shove = outside ? ShoveThrustWeight() : 0.0f;
  hold.shoveImpact = outside ? ShoveWindupWeight() : 0.0f;
  hold.pipeSwing = outside ? PipeSwingWeight() : 0.0f;
  hold.pipeStrike = outside ? PipeHoldWeight() : 0.0f;

  HandDirection left, right;
  float weight = 0.0f;
  HandDirections(hold.twoHanded, hold.kick, left, right, weight);
  if (outside) {
    hold.handDirections = {left.direction, right.direction};
    hold.handDirectionsSet = {left.set, right.set};
    hold.handDirectionWeight = weight;
  } else {
    hold.handDirectionsSet = {false, false};
    hold.handDirectionWeight = 0.0f;
  }

  glm::mat4 rightHand(1.0f);
  hold.rightOverrideOn = outside && RightHandMatrix(body, camera, rightHand);
  hold.rightOverride = hold.rightOverrideOn ? rightHand : glm::mat4(1.0f);

  const auto store = [](const FingerPose& pose, anim::PlayerAnimator::StoredHandPose& to) {
    for (std::size_t f = 0; f < 5; ++f)
      for (int k = 0; k < 4; ++k) to.pose[f * 4 + static_cast<std::size_t>(k)] = pose.fingers[f][k];
    to.set = pose.set;
  };
  FingerPose fingers;
  glm::mat4 chest;
  if (outside && DemoChestMatrix(chest)) {
    LeftHandFingers(fingers);
    store(fingers, animator.handPoses[0]);
  } else {
    animator.handPoses[0].set = false;
  }
  RightHandFingers(fingers);
  store(fingers, animator.handPoses[1]);
}

}  // namespace hv::game
