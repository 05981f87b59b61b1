// The player's body and hands each frame: the chest flashlight on the posed
// chest, the finger poses on the gun and the chest switch, the hold
// parameters and hand directions the player animator takes, the right
// hand's override, the left hand's target, the held item seen from outside
// and the long gun's outline. Everything here reads the held pose, the
// night's state parts and the posed body and changes none of them.
//
// Frames are column-major 4x4 matrices; a right factor of a product acts in
// the frame built so far, a left one in the outer frame. Body space is the
// body model's (+z forward, +y up, +x the body's left).
#include "game/survival/player/night_body_pose.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "core/math/transform_blend.h"
#include "game/animation/pose_math.h"
#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/survival/models/mesh_builder.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_player.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_frames.h"
#include "render/scene/gpu_mesh.h"

namespace hv::game {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr const char* kChestBone = "SKL_002_CHEST";
constexpr const char* kRightHandBone = "SKL_023_RHAND";

using survival_frames::Euler;
using survival_frames::IsLongGun;
using survival_frames::Turn;
using survival_frames::ViewFrame;
using HandDirection = NightArmsState::HandDirection;
using LongGunOutline = NightArmsState::LongGunOutline;

const glm::vec3 kX(1.0f, 0.0f, 0.0f), kY(0.0f, 1.0f, 0.0f), kZ(0.0f, 0.0f, 1.0f);

float S(float x) { return NightHeldPose::Smoothstep(x); }

// The axes are stored as given, neither normalised nor made orthogonal, so the constants passed in
// must already form the wanted frame. The last row makes x, y and z directions and o a position.
glm::mat4 Columns(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z, const glm::vec3& o) {
  return glm::mat4(glm::vec4(x, 0.0f), glm::vec4(y, 0.0f), glm::vec4(z, 0.0f), glm::vec4(o, 1.0f));
}

// The fallback comes back unchanged for a vector with almost no length, so callers pass one that
// is already a unit vector.
glm::vec3 UnitOr(const glm::vec3& v, const glm::vec3& fallback) {
  const float length = glm::length(v);
  return length > 1e-12f ? v / length : fallback;
}

// k is not clamped: 0 gives a, 1 gives b, and a weight outside that range extrapolates.
glm::vec4 Mix(const glm::vec4& a, const glm::vec4& b, float k) { return a * (1.0f - k) + b * k; }
glm::vec3 Mix(const glm::vec3& a, const glm::vec3& b, float k) { return a * (1.0f - k) + b * k; }

// The free hand on the chest flashlight's switch (in the flashlight's frame)
// and in the first-person view frame; the press pushes it in.
glm::mat4 HandOnSwitch(float press) {
  // Only the origin's z depends on the press: it goes from 0.0685665 at 0 to 0.0565665 at 1, along
  // the flashlight's own z axis.
  return Columns({-0.5609826f, 0.771351f, -0.3005264f}, {0.1804695f, 0.4682515f, 0.864969f},
                 {0.8079166f, 0.4309967f, -0.4018862f}, {0.0471127f, -0.0647504f, 0.0685665f - 0.012f * press});
}
glm::mat4 HandOnSwitchInView(float press) {
  // Here the press shifts all three coordinates, from (0.195, -0.135, 0.345) at 0 to (0.177,
  // -0.151, 0.293) at 1, while the hand's turn stays fixed.
  return Columns({-0.3005264f, 0.5609826f, -0.771351f}, {0.380585f, 0.8120935f, 0.4423336f},
                 {0.8745506f, -0.1606317f, -0.4575571f},
                 {0.195f - 0.018f * press, -0.135f - 0.016f * press, 0.345f - 0.052f * press});
}

// The switch press: the thumb and first fingers out, the last two curled.
const FingerPose kSwitchPress = {{{{0.16f, 0.22f, 0.28f, 0.14f},
                                       {-0.04f, 0.18f, 0.24f, 0.16f},
                                       {0.02f, 0.24f, 0.3f, 0.2f},
                                       {0.06f, 0.66f, 0.74f, 0.48f},
                                       {0.1f, 0.74f, 0.8f, 0.52f}}},
                                     true};
// The support hand's curls seen from outside: long guns, the others.
const FingerPose kLongSupport = {{{{0.08f, 0.28f, 0.36f, 0.22f},
                                       {-0.06f, 0.735f, 0.63f, 0.445f},
                                       {-0.01f, 0.77f, 0.66f, 0.47f},
                                       {0.03f, 0.805f, 0.69f, 0.495f},
                                       {0.08f, 0.84f, 0.72f, 0.52f}}},
                                     true};
const FingerPose kHandGunSupport = {{{{-0.04f, -0.1f, 0.14f, 0.04f},
                                          {-0.05f, 0.56f, 0.78f, 0.44f},
                                          {0.02f, 0.66f, 0.86f, 0.52f},
                                          {0.05f, 0.68f, 0.8f, 0.48f},
                                          {0.08f, 0.7f, 0.72f, 0.44f}}},
                                        true};

}  // namespace

NightBodyPose::NightBodyPose(const Game& game, CollisionMesh& walkCollision, const NightHeldPose& held,
                             const NightRulesState& rules, const NightPlayerState& player,
                             const NightWeaponsState& weapons, const NightArmsState& arms,
                             const NightStageQueries& stage, const SurvivalRagdoll& playerRagdoll)
    : game_(game),
      walkCollision_(walkCollision),
      held_(held),
      rules_(rules),
      player_(player),
      weapons_(weapons),
      arms_(arms),
      stage_(stage),
      playerRagdoll_(playerRagdoll) {}

// ---- the posed body

namespace {

// A bone of the posed body in its model space: the test seam's, else the
// game's player animator in use (the draw-pose animator in that view).
bool PosedBone(const NightHeldPose& held, const Game& game, const char* name, glm::mat4& out) {
  if (held.posedBodySeam != nullptr) return held.posedBodySeam->BoneMatrix(name, out);
  // Nothing is written to out here, and some callers pass an uninitialised matrix, so the result
  // must be tested before the matrix is read.
  if (game.player == nullptr) return false;
  // The same choice as WithBody makes for the gun's placement. The two must agree, or the hand
  // would be fitted to a different pose from the one the gun was placed on.
  const anim::PlayerAnimator& animator = game.third.drawPose ? game.player->bodyAnimator : game.player->walkAnimator;
  return animator.BoneMatrix(name, out);
}

// The push (body space) that moves a body-space point out of the torso.
glm::vec3 PosedClearance(const NightHeldPose& held, const Game& game, const glm::vec3& point, float margin) {
  if (held.posedBodySeam != nullptr) return held.posedBodySeam->Clearance(point, margin);
  // Without a player there is no torso to avoid, and a zero push leaves the point where it is.
  if (game.player == nullptr) return glm::vec3(0.0f);
  const anim::PlayerAnimator& animator = game.third.drawPose ? game.player->bodyAnimator : game.player->walkAnimator;
  glm::vec3 push(0.0f);
  animator.TorsoPushOut(push, point, margin, 0.0f, 0.0f);
  return push;
}

// Stays the identity without a player, in which case body space and the world coincide.
glm::mat4 BodyMatrix(const Game& game) {
  glm::mat4 body(1.0f);
  if (game.player != nullptr) PlayerBodyMatrix(*game.player, body);
  return body;
}

}  // namespace

// Gives the chest flashlight's frame in the world. A false result leaves out untouched and also
// decides who owns the left hand: LeftHandTarget gives up on it, and HandOverBody then stores no
// left finger pose.
bool NightBodyPose::DemoChestMatrix(glm::mat4& out) const {
  const ChestFlashlight& light = arms_.armory.flashlight;
  if (!rules_.active || light.mesh == nullptr) return false;
  glm::mat4 chest(1.0f);
  if (player_.waking && player_.wakeThirdPerson) {
    // The demo actor's matrix is used as it comes, while the animator's bone in the other branch
    // is in model space and has to be multiplied by the body matrix first.
    if (game_.demos == nullptr || !game_.demos->ActorBoneMatrix(kWakeDemo, kChestBone, chest)) return false;
  } else {
    glm::mat4 bone;
    if (!PosedBone(held_, game_, kChestBone, bone)) return false;
    chest = BodyMatrix(game_) * bone;
  }
  // Read from the right: the clip point is moved to the origin, turned, then carried to the mount.
  // The clip therefore lands on the mount whatever the mount's turn is.
  out = chest * Translation(light.mount) * Euler(light.mount_turn) * Translation(-light.clip);
  return true;
}

// ---- finger poses

void NightBodyPose::GunGripFingers(FingerPose& out, const GunRig& gun) const {
  // Layers the right hand's pose: the rig's grip, the trigger finger, the reload keys, then the
  // limits for the outside view. The order matters, as later steps override earlier ones. thumb
  // and index are references into out, so changing them changes the pose.
  out = gun.fingers;
  glm::vec4& thumb = out.fingers[0];
  glm::vec4& index = out.fingers[1];
  const float raised = S(player_.gunRaised);
  if (gun.trigger_index_present) index = Mix(index, gun.trigger_index, raised);
  ReloadPose keyed;
  const bool posed = held_.SampleReloadKeys(keyed);
  if (posed) thumb = Mix(thumb, keyed.right_thumb, keyed.thumb);
  const bool longGun = IsLongGun(weapons_.weapon);
  // Uncurls the thumb to zero as the sights come up. Seen from outside, the long gun branch below
  // replaces the thumb, so this shows in the first-person view.
  if (longGun) thumb *= 1.0f - S(player_.sightsBlend);
  if (held_.BodySeenFromOutside()) {
    if (HandGun(weapons_.weapon)) {
      // Keeps the thumb closed on the grip: its y has only a lower limit, z and w are held within
      // a range, and x keeps the rig's value.
      thumb.y = std::max(thumb.y, 0.58f);
      thumb.z = std::clamp(thumb.z, -0.35f, 0.25f);
      thumb.w = std::clamp(thumb.w, -0.15f, 0.25f);
    } else if (longGun) {
      thumb = glm::vec4(0.22f, 1.93f, 1.62f, 1.4f);
      // Blended in a second time because the fixed thumb just assigned has discarded the earlier
      // keyed blend.
      if (posed) thumb = Mix(thumb, keyed.right_thumb, keyed.thumb);
      // Half of the extra curl is there at rest and all of it when raised: the y component gains
      // 0.25 with the gun down and 0.5 with it up. Slot 2 keeps its index finger as it is.
      if (weapons_.weapon != 2) index += (0.5f * raised + 0.5f) * glm::vec4(0.0f, 0.5f, 0.7f, 0.5f);
    }
    // Lower limits for y, z and w of the last three fingers. A long gun's y of 0.4 becomes 0.5,
    // while 0.7 stays, so a rig that closes the hand further is respected.
    const glm::vec3 least = longGun ? glm::vec3(0.5f, 0.32f, 0.2f) : glm::vec3(0.52f, 0.36f, 0.24f);
    for (std::size_t f = 2; f < 5; ++f) {
      glm::vec4& finger = out.fingers[f];
      finger.y = std::max(finger.y, least.x);
      finger.z = std::max(finger.z, least.y);
      finger.w = std::max(finger.w, least.z);
    }
  }
  out.set = true;
}

// The constant already has its set flag on, so LeftHandFingers need not raise it as it does after
// FlareThrowFingers.
void NightBodyPose::SwitchPressFingers(FingerPose& out) const { out = kSwitchPress; }

void NightBodyPose::SupportFingers(FingerPose& out, const GunRig& gun) const {
  const bool outside = held_.BodySeenFromOutside();
  // The outside view uses fixed curls chosen by gun kind; the first-person view uses the ones from
  // the rig.
  out = outside ? (IsLongGun(weapons_.weapon) ? kLongSupport : kHandGunSupport) : gun.support_fingers;
  ReloadPose keyed;
  if (held_.SampleReloadKeys(keyed)) {
    // keyed.hand is the weight of the reload keys: at 0 the support grip stays, at 1 the keyed
    // fingers replace it.
    for (std::size_t f = 0; f < 5; ++f) out.fingers[f] = Mix(out.fingers[f], keyed.fingers.fingers[f], keyed.hand);
    if (outside) {
      // The index finger closes with the middle one around what the hand feeds.
      glm::vec4& index = out.fingers[1];
      const glm::vec4& middle = out.fingers[2];
      // Must follow the keyed blend, since it reads the middle finger's final curls. At a hand
      // weight of 1 the index goes 85% of the way: a y of 0.4 beside a middle finger at 0.8
      // becomes 0.74. Its x is kept, so the finger does not move sideways.
      const float k = 0.85f * keyed.hand;
      index = glm::vec4(index.x, Mix(glm::vec3(index.y, index.z, index.w), glm::vec3(middle.y, middle.z, middle.w), k));
    }
  }
  out.set = true;
}

// ---- the hold parameters and the hands' directions

namespace {

// How far the run has the gun carried low, 0..1.
float RunCarry(float sprint) { return S((sprint - 0.1f) / 0.45f); }

}  // namespace

float NightBodyPose::GunHoldRaise() const {
  if (!rules_.active || !HoldsGun(weapons_.weapon) || rules_.dead) return 0.0f;
  // Running takes the raise away: at a sprint level of 0.1 the shoulder level counts in full, and
  // at 0.55 nothing is left of it.
  return held_.ShoulderLevel() * (1.0f - RunCarry(player_.SprintLevel()));
}

float NightBodyPose::GunHoldLift() const {
  if (!rules_.active || !HoldsGun(weapons_.weapon) || rules_.dead) return 0.0f;
  // The lift with the gun down. A hand gun stays at 0.38 until the reload level passes about 0.63,
  // then climbs to 0.6 at a full reload.
  const float b = IsLongGun(weapons_.weapon) ? 0.48f : std::max(0.6f * player_.reloadLevel, 0.38f);
  const float c = RunCarry(player_.SprintLevel());
  const float d = held_.ShoulderLevel();
  // Two nested blends: the shoulder level moves the lift from b to 0.9, then the run moves the
  // result to 0.34. A long gun half raised and standing still gets 0.45 + 0.24 = 0.69.
  return (0.9f * d + (1.0f - d) * b) * (1.0f - c) + 0.34f * c;
}

glm::vec2 NightBodyPose::GunCarryOffset() const {
  if (!rules_.active || !HoldsGun(weapons_.weapon) || rules_.dead) return glm::vec2(0.0f);
  const float c = RunCarry(player_.SprintLevel());
  const bool longGun = IsLongGun(weapons_.weapon);
  const glm::vec2 xy = longGun ? glm::vec2(0.3f, 0.05f) : glm::vec2(0.16f, 0.04f);
  const float k = longGun ? 0.65f : 0.25f;
  // Overlapping actions can add up to more than 1. Without the cap, two weights of 0.7 would make
  // the last factor below -0.4 and throw the offset to the opposite side.
  const float actions = std::min(
      1.0f, held_.ShoveThrustWeight() + held_.ShoveWindupWeight() + held_.PipeSwingWeight() + held_.FlareThrowWeight());
  // A product, so a full reload, raise, swap or action brings the offset to zero on its own. A
  // full run only shrinks it: a long gun's (0.3, 0.05) becomes (0.195, 0.0325).
  return xy * (1.0f - player_.reloadLevel) * (1.0f - held_.ShoulderLevel()) * (k * c + (1.0f - c)) *
         (1.0f - S(weapons_.swapTimer)) * (1.0f - actions);
}

// The first matching case wins, in the order pipe, shove, long gun, hand gun, bare reach. A hand
// that its case does not set keeps its flag off. HandOverBody uses the directions and weight only
// for the outside view.
void NightBodyPose::HandDirections(bool& twoHanded, float& kick, HandDirection& left, HandDirection& right,
                                   float& weight) const {
  const bool longGun = IsLongGun(weapons_.weapon);
  // twoHanded and kick are written before any early return because HandOverBody passes the
  // animator's own fields for them, in both views.
  twoHanded = longGun;
  kick = player_.recoilLift;
  weight = 1.0f;
  left = HandDirection{};
  right = HandDirection{};
  const auto setLeft = [&left](const glm::vec3& d) { left = {d, true}; };
  const auto setRight = [&right](const glm::vec3& d) { right = {d, true}; };
  const float reach = held_.FlashlightReach();
  const glm::vec3 reachDirection(0.75f, -0.78f, 0.12f);
  const auto reachBlend = [&] {
    // Reads the left direction as it stands, so it has to be called after setLeft. A full reach
    // replaces that direction entirely.
    if (reach > 0.0f) setLeft(left.direction * (1.0f - reach) + reach * reachDirection);
  };
  const float c = RunCarry(player_.SprintLevel());

  if (held_.PipeHoldWeight() > 0.0f) {
    // The strike brings the y from 0.25 at a melee time of 0.15 down to -0.9 at 0.3. The left hand
    // gets no direction here.
    setRight({-0.85f, 0.25f - 1.15f * S((weapons_.meleeTime - 0.15f) / 0.15f), -0.15f});
    return;
  }
  // A long gun keeps its usual directions until the thrust passes 0.3, while a hand gun switches
  // at the first sign of a shove and directs only the right hand.
  if (held_.ShoveThrustWeight() > (longGun ? 0.3f : 0.0f)) {
    if (longGun) {
      setRight({-0.85f, -0.35f, -0.1f});
      setLeft({0.85f, -0.35f, -0.1f});
    } else {
      setRight({-0.5f, -0.4f, -0.8f});
    }
    return;
  }
  if (longGun && !rules_.dead) {
    // l and u add up to 1, so each pair of products below is a blend between the reload direction
    // and the ordinary one.
    const float l = S(player_.reloadLevel), u = 1.0f - l;
    if (weapons_.reloadTimer > 0.0f) {
      setRight({-0.64f * u - 0.36f * l, -0.82f * u - 0.95f * l, -0.22f * u - 0.16f * l});
      setLeft({0.65f, -0.8f, -0.18f});
    } else {
      const float f = GunHoldRaise();
      const bool low = f < 0.3f;
      // The share of the running carry. GunHoldRaise is itself reduced by the run, so at a full
      // run f is 0 and g is 1, which leaves (-0.48, -0.9, -0.18) for the right hand and (0.44,
      // -0.92, -0.16) for the left.
      const float g = c * (1.0f - S(f));
      const float a = low ? 0.42f : 0.45f;
      const glm::vec2 xy = glm::vec2(-0.36f * l - a * u, -0.95f * l - 0.92f * u) * (1.0f - g) + glm::vec2(-0.48f, -0.9f) * g;
      setRight({xy, (-0.18f * u - 0.16f * l) * (1.0f - g) - 0.18f * g});
      const glm::vec2 yz = (low ? glm::vec2(-0.94f, -0.18f) : glm::vec2(-0.98f, 0.02f)) * (1.0f - g) +
                           glm::vec2(-0.92f, -0.16f) * g;
      setLeft({(low ? 0.4f : 0.36f) * (1.0f - g) + 0.44f * g, yz.x, yz.y});
    }
    reachBlend();
    return;
  }
  if (HandGun(weapons_.weapon) && !rules_.dead) {
    const float f = GunHoldRaise();
    const float t = player_.reloadLevel;
    // The reload directions apply only while the gun is down. At a full reload the hands mirror
    // each other, with x at -0.8 and 0.8 and the same y and z.
    if (f < 0.1f && t > 0.02f) {
      const glm::vec3 r(-0.46f * (1.0f - t) - 0.8f * t, -0.9f * (1.0f - t) - 0.6f * t, -0.2f * (1.0f - t) - 0.1f * t);
      setRight(r);
      setLeft({0.5f * (1.0f - t) + 0.8f * t, r.y, r.z});
    } else {
      // u is the raised share and B the lowered one; C is the running share and D what remains.
      // Both pairs add up to 1, so the sums below blend three directions. A full run gives the
      // right hand (-0.3, -0.94, -0.18).
      const float u = S(f), B = 1.0f - u, C = c * B, D = 1.0f - C;
      const float v = weapons_.weapon == 3 ? 0.55f : 0.45f;
      const glm::vec3 r(D * (-0.12f * u - 0.28f * B) - 0.3f * C, D * (-0.95f * B - 0.98f * u) - 0.94f * C,
                        (-0.08f * u - 0.18f * B) * D - 0.18f * C);
      setRight(r);
      setLeft({(0.28f * B + v * u) * D + 0.32f * C, (-0.95f * B - 0.95f * u) * D - 0.94f * C, r.z});
    }
    reachBlend();
    return;
  }
  // With no gun there is no earlier direction to blend from, so any reach above zero gives the
  // full reach direction.
  if (!rules_.dead && reach > 0.0f) setLeft(reachDirection);
}

// ---- the flashlight hand

float NightBodyPose::FlashlightHandOnChest(glm::mat4& out) const {
  const float reach = held_.FlashlightReach();
  glm::mat4 light;
  // A return of 0 means out was not written, so the caller has to check the weight before using
  // the matrix.
  if (!(reach > 0.0f) || !DemoChestMatrix(light)) return 0.0f;
  out = light * HandOnSwitch(held_.FlashlightPress());
  return reach;
}

float NightBodyPose::FlashlightHandInView(const Camera& camera, glm::mat4& out) const {
  const float reach = held_.FlashlightReach();
  if (!(reach > 0.0f)) return 0.0f;
  // Hangs on the camera alone, so unlike the hand on the chest it needs neither the flashlight's
  // mesh nor a chest bone.
  out = ViewFrame(camera) * HandOnSwitchInView(held_.FlashlightPress());
  return reach;
}

// ---- the held item and the right hand

glm::mat4& NightBodyPose::HeldItemMatrix(glm::mat4& out, const Camera& camera) const {
  glm::mat4 hand;
  if (held_.BodySeenFromOutside() && HoldsGun(weapons_.weapon) && !rules_.dead && !(held_.PipeSwingWeight() > 0.02f) &&
      !(held_.PipeHoldWeight() > 0.02f) && PosedBone(held_, game_, kRightHandBone, hand)) {
    glm::mat4 onGun;
    held_.HandOnGunFrame(onGun);
    // RightHandMatrix finds the hand from the gun; this solves the same relation for the gun. The
    // item then sits in the hand as the animator posed it, even where the arm did not reach its
    // target.
    out = BodyMatrix(game_) * hand * glm::inverse(onGun);
    // The lower limit on the total keeps the division below from blowing up. The progress p runs
    // from 0 to 1: with 1.2 left of 2.0 it is 0.4.
    if (weapons_.reloadTimer > 0.0f && weapons_.reloadTotal > 0.05f) {
      const float p = std::clamp(1.0f - weapons_.reloadTimer / weapons_.reloadTotal, 0.0f, 1.0f);
      switch (held_.HeldReloadStyle()) {
        case 3: {
          // An envelope that rises over p from 0.05 to 0.19 and falls from 0.81 to 0.95. It scales
          // every term of the motion, so the gun leaves the hand's pose and returns to it without
          // a jump.
          const float e = S((p - 0.05f) / 0.14f) * S((0.95f - p) / 0.14f);
          out = out * Translation({0.0f, (0.11f + 0.02f * std::sin(4.0f * kPi * p)) * e, 0.22f * e}) *
                Turn(0.72f * e * std::sin(kPi * p), kY) * Turn(-0.25f * e * std::cos(2.0f * kPi * p), kX) *
                Turn(0.48f * e * std::sin(2.0f * kPi * p), kZ);
          break;
        }
        case 2: {
          // The spin takes place over p from 0.64 to 0.96. It is one whole turn and the sine
          // offsets are zero at both ends, so the gun finishes where it began. At p = 0.8 it is
          // half way round and furthest out.
          const float u = S(std::clamp((p - 0.64f) / 0.32f, 0.0f, 1.0f));
          const float a = IsLongGun(weapons_.weapon) ? 0.1f : 0.04f;
          out = out * Translation({0.0f, 0.055f * std::sin(kPi * u), a * std::sin(kPi * u)}) * Turn(2.0f * kPi * u, kX);
          break;
        }
        case 1:
          // The tilt reaches 0.38 radians at p = 0.14, holds until 0.84 and is gone at 1.
          out = out * Turn(0.38f * S(p / 0.14f) * S((1.0f - p) / 0.16f), kZ);
          break;
        default:
          break;
      }
    }
    return out;
  }
  return held_.PoseArms(out, camera);
}

void NightBodyPose::GunModelMatrix(glm::mat4& out) const {
  const std::uint8_t slot = std::min<std::uint8_t>(weapons_.weapon, 5);
  const GunRig& rig = arms_.armory.guns[slot];
  // The lever's turn below multiplies this frame from the left, so it swings the hand about the
  // pivot in the gun's space, not about the hand's own origin.
  held_.GunHandFrame(out, rig);
  // The lever gun tips about its lever while the lever is worked.
  if (slot == 4 && weapons_.leverStroke > 0.0f)
    out = Translation(rig.lever_pivot) * Turn(-0.9f * weapons_.leverStroke, kX) * Translation(-rig.lever_pivot) * out;
}

bool NightBodyPose::RightHandMatrix(const glm::mat4& body, const Camera& camera, glm::mat4& out) const {
  if (!rules_.active || rules_.dead) return false;
  const bool gun = HoldsGun(weapons_.weapon);
  const Camera chosen = held_.ArmsCamera(camera);
  glm::mat4 strike;
  // If no swing matrix is available, control falls through to the ordinary gun grip; strike is
  // read only after a true result.
  if (held_.PipeHoldWeight() > 0.0f && held_.PipeSwingMatrix(chosen, strike)) {
    glm::mat4 handFrame;
    // The pipe is gripped with slot 1's hand frame, matching PipeStrikeFingers, which starts from
    // the same slot's fingers.
    held_.GunHandFrame(handFrame, arms_.armory.guns[1]);
    glm::mat4 hand = strike * handFrame;
    if (gun) {
      glm::mat4 onGun;
      GunModelMatrix(onGun);
      // With a gun out, the hand travels from its grip to the pipe as the hold weight grows. With
      // none, it is on the pipe at once.
      hand = BlendFrames(held_.PoseArms(camera) * onGun, hand, S(held_.PipeHoldWeight()));
    }
    out = glm::inverse(body) * hand;
    return true;
  }
  if (!gun) return false;
  glm::mat4 onGun;
  held_.HandOnGunFrame(onGun);
  // From the right: the hand on the gun, the gun in the world, then into body space, which is
  // where HandOverBody's override is expressed.
  out = glm::inverse(body) * held_.PoseArms(camera) * onGun;
  return true;
}

LongGunOutline& NightBodyPose::LongGunGripFrame(LongGunOutline& out, const glm::mat4& body,
                                                 const Camera& camera) const {
  // Cleared first, so each early return leaves the set flag off and no points from a previous
  // call.
  out = LongGunOutline{};
  if (!rules_.active || rules_.dead || !IsLongGun(weapons_.weapon)) return out;
  const GunRig& rig = arms_.armory.guns[weapons_.weapon];
  if (rig.body == nullptr) return out;
  const glm::mat4 m = glm::inverse(body) * held_.PoseArms(camera);
  const glm::vec3 low = rig.body->boundsMin, high = rig.body->boundsMax;
  const float gripY = rig.sight_rear.y - 0.1f;
  const auto at = [&m](const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); };
  // The third entry has a w of 0: it is a direction, turned by m but not moved, while the others
  // are positions. The first takes the lower of two heights, so with low.y at -0.12 and gripY at
  // -0.04 it sits at -0.057.
  out.points = {at({0.0f, std::min(low.y + 0.063f, gripY), low.z + 0.015f}), at({0.0f, gripY, rig.wrist.z}),
                glm::vec3(m * glm::vec4(0.0f, 0.055f, 0.0f, 0.0f)), at({0.0f, rig.pump_grip.y, rig.wrist.z}),
                at({0.0f, rig.pump_grip.y, high.z})};
  out.set = true;
  return out;
}

// ---- the left hand

bool NightBodyPose::LeftHandTarget(const Camera& camera, glm::mat4& out) const {
  // The left hand is the night's only while the chest flashlight hangs on
  // the chest: without it (no model, no chest bone) the game's own hold
  // keeps the hand.
  glm::mat4 chest;
  if (!rules_.active || rules_.dead || !held_.BodySeenFromOutside() || !DemoChestMatrix(chest)) return false;
  const glm::mat4 body = BodyMatrix(game_);
  const Camera chosen = held_.ArmsCamera(camera);

  // What may hold the hand: the flare throw, the reach to the chest switch,
  // the support grip, the shove.
  glm::mat4 flare(1.0f), reach(1.0f), support(1.0f), shove(1.0f);
  const float f = held_.FlareHandMatrix(chosen, flare);
  // A throw outranks the reach: while f is above zero r is forced to 0, so at most one of the two
  // is active below.
  const float r = f <= 0.0f ? FlashlightHandOnChest(reach) : 0.0f;
  bool grip = false;
  // The support grip is given up while a swap is pending or its timer is above 0.15, and also when
  // the support weight is under one half.
  if (HoldsGun(weapons_.weapon) && !weapons_.swapPending && weapons_.swapTimer <= 0.15f)
    grip = held_.SupportHandFrame(support) >= 0.5f;
  const float s = HandGun(weapons_.weapon) ? std::max(held_.ShoveThrustWeight(), held_.ShoveWindupWeight()) : 0.0f;
  // Built in body space and then carried into the world. As s grows the hand moves inward, up and
  // forward, from (0.31, 1.2, 0.36) to (0.03, 1.36, 0.6).
  if (s > 0.0f)
    shove = body * Columns({0.15f, 0.97f, 0.2f}, {0.0f, 0.2f, -0.98f}, {-0.9906f, 0.147f, 0.03f},
                           Mix(glm::vec3(0.31f, 1.2f, 0.36f), glm::vec3(0.03f, 1.36f, 0.6f), s));
  if (f <= 0.0f && !grip && r <= 0.0f && s <= 0.02f) return false;

  glm::mat4 target;
  if (!grip) {
    // Without a grip there is nothing to blend from, so the target starts at the acting pose and
    // the frame blends further down leave it there.
    target = f > 0.0f ? flare : r > 0.0f ? reach : shove;
  } else {
    ReloadPose keyed;
    // Fades the small grip corrections below as the reload keys take over the hand, so that they
    // do not offset the keyed motion.
    const float g = held_.SampleReloadKeys(keyed) ? 1.0f - keyed.hand : 1.0f;
    glm::mat4 held;
    HeldItemMatrix(held, camera);
    if (IsLongGun(weapons_.weapon)) {
      const float k = weapons_.weapon == 2 ? 0.004f : weapons_.weapon == 4 ? -0.012f : -0.008f;
      // The turns pivot about a point 0.08 along the hand's x axis. That point itself moves only
      // by k * g in y, while the rest of the hand rotates around it.
      target = held * support * Translation({0.08f, k * g, 0.0f}) * Turn(0.14f * g, kY) * Turn(0.05f * g, kZ) *
               Translation({-0.08f, 0.0f, 0.0f});
    } else {
      const bool revolver = weapons_.weapon == 3;
      const glm::vec3 o = revolver ? glm::vec3(0.002f, 0.008f, 0.005f) : glm::vec3(0.003f, 0.001f, 0.003f);
      const float a = revolver ? -0.04f : -0.03f;
      // Here the offset stands to the left of the support frame, so it shifts the hand along the
      // gun's axes; the long gun's shift is along the hand's own.
      target = held * Translation(g * o) * support * Translation({0.03f, 0.0f, 0.0f}) * Turn(a * g, kY) *
               Turn(-0.02f * g, kZ) * Translation({-0.03f, 0.0f, 0.0f});
    }
  }

  if (f > 0.0f) {
    target = BlendFrames(target, flare, S(f));
  } else if (r > 0.0f) {
    // On its way to the chest the hand swings out in an arc.
    const glm::vec3 left = UnitOr(glm::vec3(body[0]), kX), forward = UnitOr(glm::vec3(body[2]), kZ);
    // Worked out before the blend below overwrites the target's position. The factor 4r(1 - r) is
    // 0 at both ends and 1 at r = 0.5, where the hand is 0.045 to the left and 0.055 forward of
    // the straight path.
    const glm::vec3 point = glm::vec3(target[3]) * (1.0f - r) + glm::vec3(reach[3]) * r +
                            4.0f * r * (1.0f - r) * (0.045f * left + 0.055f * forward);
    target = BlendFrames(target, reach, r);
    target[3] = glm::vec4(point, 1.0f);
  }
  // The shove replaces the grip outright instead of blending with it, but gives way to a throw or
  // a reach. The 0.02 threshold is the one at which LeftHandFingers opens the hand.
  if (f <= 0.0f && r <= 0.0f && s > 0.02f) target = shove;

  // The reach's margin shrinks as the hand arrives, to 0.0225 at half way, and the push stops at
  // 0.85: the switch is on the chest, and a push out of the torso would hold the hand away from
  // it.
  if (f > 0.0f || (r > 0.0f && r < 0.85f)) {
    const float margin = f > 0.0f ? 0.09f : 0.045f * (1.0f - r);
    const glm::vec3 inBody(glm::inverse(body) * target[3]);
    const glm::vec3 push = PosedClearance(held_, game_, inBody, margin);
    // The push is a body-space vector, so only the body's 3x3 part is applied; its position must
    // not be added again.
    target[3] += glm::vec4(glm::mat3(body) * push, 0.0f);
  }
  out = target;
  return true;
}

bool NightBodyPose::HeldLightAim(const Camera& camera, glm::vec3& point, glm::vec3& direction) const {
  if (!rules_.active || rules_.dead) return false;
  glm::mat4 held;
  HeldItemMatrix(held, camera);
  const glm::vec3 origin(held[3]), forward(held[2]);
  const float length = glm::length(forward);
  // One sum tests all three coordinates, as a NaN or an infinity in any of them carries through.
  // The negated comparison also rejects a NaN length. Both outputs are written only after these
  // checks.
  if (!std::isfinite(origin.x + origin.y + origin.z) || !(length > 1e-6f) || !std::isfinite(length)) return false;
  point = origin;
  direction = forward / length;
  return true;
}

}  // namespace hv::game
