// The player's body and hands each frame, handed over: the finger poses of
// both hands, which pick the flare's and the pipe's fingers
// (flares/survival_flares.h) or the grips, the body's run levels, and the
// hand-over of the body parameters, hand directions, right-hand override and
// finger poses into one animator. Everything here reads the night's parts
// and changes nothing but the animator HandOverBody writes.
#include <algorithm>
#include <cstddef>

#include "game/animation/pose_math.h"
#include "game/animation/player_animator.h"
#include "game/survival/flares/survival_flares.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"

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

void NightBodyPose::RightHandFingers(FingerPose& out) const {
  if (rules_.active && held_.PipeHoldWeight() > 0.0f) {
    PipeStrikeFingers(out);
    out.set = true;
  } else if (HoldsGun(weapons_.weapon)) {
    GunGripFingers(out, arms_.armory.guns[weapons_.weapon]);
  } else {
    out = FingerPose{};
  }
}

void NightBodyPose::LeftHandFingers(FingerPose& out) const {
  if (rules_.active && held_.FlashlightReach() > 0.02f) {
    SwitchPressFingers(out);
  } else if (held_.BodySeenFromOutside() && HandGun(weapons_.weapon) && std::max(held_.ShoveThrustWeight(), held_.ShoveWindupWeight()) > 0.02f) {
    out = kShoveHand;
  } else if (held_.FlareThrowWeight() > 0.0f) {
    FlareThrowFingers(out);
    out.set = true;
  } else if (HoldsGun(weapons_.weapon)) {
    SupportFingers(out, arms_.armory.guns[weapons_.weapon]);
  } else {
    out = FingerPose{};
  }
}

// ---- the hand-over to the animator

void NightBodyPose::HandOverBody(anim::PlayerAnimator& animator, bool outside, const glm::mat4& body,
                                 const Camera& camera) const {
  anim::PlayerAnimator::SurvivalHold& hold = animator.survivalHold;
  animator.bodyParameters[3] = PlayerBodyBlend();
  animator.bodyParameters[1] = outside ? PlayerBodyLevel() : 0.0f;
  hold.raise = outside ? GunHoldRaise() : 0.0f;
  hold.carry = outside ? GunCarryOffset() : glm::vec2(0.0f);
  hold.lift = outside ? GunHoldLift() : 0.0f;
  hold.shove = outside ? held_.ShoveThrustWeight() : 0.0f;
  hold.shoveImpact = outside ? held_.ShoveWindupWeight() : 0.0f;
  hold.pipeSwing = outside ? held_.PipeSwingWeight() : 0.0f;
  hold.pipeStrike = outside ? held_.PipeHoldWeight() : 0.0f;

  NightArmsState::HandDirection left, right;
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

// ---- the flare's and the pipe's fingers: both hands take the handgun's grip
// as the rig gives it.

void NightBodyPose::FlareThrowFingers(FingerPose& out) const {
  SurvivalFlares::ThrowFingers(arms_.armory.guns[1].fingers, weapons_.flareTimer, out);
}
void NightBodyPose::PipeStrikeFingers(FingerPose& out) const {
  SurvivalFlares::PipeFingers(arms_.armory.guns[1].fingers, out);
}

// ---- the body's run levels

float NightBodyPose::PlayerBodyLevel() const { return rules_.active && !rules_.dead ? player_.runBlend : 0.0f; }

float NightBodyPose::PlayerBodyBlend() const {
  return anim::Smoothstep((PlayerBodyLevel() - 0.30303028f) / 0.69696975f);
}

float NightBodyPose::RunLevel() const {
  return rules_.active && !rules_.dead ? std::clamp((player_.moveSpeed - 1.0f) / 1.65f, 0.0f, 1.0f) : 0.0f;
}

}  // namespace hv::game
