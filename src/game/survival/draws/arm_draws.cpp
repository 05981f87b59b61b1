// The survival player's arms in the first-person view, once per drawn view:
// the player's body model placed under the camera (the rig), the held item,
// the hands and the left hand's actions turned into the player animator's
// inputs, the first-person skeleton posed into armPalette, the rig corrected
// from where the shoulders ended up, and the draws of the arms, of a flare
// in the left hand and of the reload item.
//
// Frames: the camera's forward, up and side (its right); the rig is the
// body model's world matrix. Held-item and model frames have +Z forward,
// +Y up and +X to the left.
//
// Threads: main thread only (the game's frame).
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "core/math/transform_blend.h"
#include "formats/model/fmdl.h"
#include "game/animation/pose_math.h"
#include "game/cutscenes/demo_player.h"
#include "game/session/game.h"
#include "game/survival/arms/left_hand_target.h"
#include "game/survival/draws/night_draws.h"
#include "game/survival/player/night_body_pose.h"
#include "game/survival/player/night_held_pose.h"
#include "game/survival/player/night_weapons.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_draw_tags.h"
#include "game/survival/survival_frames.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {
namespace {

using anim::Smoothstep;

// Metres, for each of armShift's three parts. The correction adds up over frames, so without this
// bound a pose that can't reach its goal would push the body ever further away.
constexpr float kShiftLimit = 0.15f;
// Radians, about 46 degrees either way.
constexpr float kTwistLimit = 0.8f;
constexpr glm::vec4 kRelaxedFinger{0.0f, 0.12f, 0.15f, 0.08f};

using survival_frames::IsLongGun;

glm::mat4 TurnY(float angle) { return glm::rotate(glm::mat4(1.0f), angle, glm::vec3(0.0f, 1.0f, 0.0f)); }

// A finger pose as the animator stores a hand pose: five fingers of four.
anim::PlayerAnimator::StoredHandPose Stored(const FingerPose& pose, bool set) {
  // Finger f's value k lands at f * 4 + k, so finger 2's last value is element 11.
  anim::PlayerAnimator::StoredHandPose out;
  for (std::size_t f = 0; f < 5; ++f)
    for (int k = 0; k < 4; ++k) out.pose[f * 4 + static_cast<std::size_t>(k)] = pose.fingers[f][k];
  out.set = set;
  return out;
}

// The zero vector stands for a direction with no horizontal part. With the camera straight up or
// down, the twist measurement below then gets a zero forward term instead of a division by zero.
glm::vec3 FlatUnit(glm::vec3 v) {
  v.y = 0.0f;
  const float length = glm::length(v);
  return length > 1e-6f ? v / length : glm::vec3(0.0f);
}

}  // namespace

// Read the product from the right: the body's eye point goes to the origin, the body turns to the
// camera's yaw, the eye is set at the camera less armShift, and armTwist turns the result about
// the neck. Only yaw turns the body, so looking up or down leaves it upright. The shift is
// subtracted, and the correction in AddArmDraws relies on that sign.
glm::mat4 NightDraws::ArmRig(const Camera& camera, const glm::vec3& eyeInBody) const {
  const glm::vec3 forward = camera.Forward();
  const glm::vec3 up = camera.Up();
  const glm::vec3 side = glm::normalize(glm::cross(forward, up));
  // The same offsets as the goal for the shoulders' midpoint in AddArmDraws. Twisting about this
  // point turns the shoulders without carrying their midpoint away; change both places together.
  const glm::vec3 neck = camera.position - 0.034f * forward - 0.216f * up - 0.003f * side;
  const glm::vec3 shift = arms_.armShift.x * side + arms_.armShift.y * up + arms_.armShift.z * forward;
  return glm::translate(glm::mat4(1.0f), neck) * TurnY(arms_.armTwist) *
         glm::translate(glm::mat4(1.0f), camera.position - shift - neck) *
         TurnY(camera.yaw + std::numbers::pi_v<float>) * glm::translate(glm::mat4(1.0f), -eyeInBody);
}

// Turns and moves the item in place and returns how strong the flourish is, which the caller uses
// to loosen the right hand's fingers. Styles other than 2 and 3 leave the item alone and return 0.
float NightDraws::ReloadFlourish(glm::mat4& item, int style, float timer, float total, bool longGun,
                                 const glm::vec3& forward, const glm::vec3& up) {
  // Written as negated comparisons so that a NaN also leaves here, and the division below never
  // sees a tiny total.
  if (!(timer > 0.0f) || !(total > 0.05f)) return 0.0f;
  constexpr float kPi = std::numbers::pi_v<float>;
  // w goes from 0 to 1 as the timer falls from total to 0.
  const float w = std::min(1.0f, std::max(0.0f, 1.0f - timer / total));
  const auto turn = [](float angle, const glm::vec3& axis) { return glm::rotate(glm::mat4(1.0f), angle, axis); };
  const glm::vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  if (style == 2) {
    // One full spin between w 0.64 and 0.96. With total 2 and timer 0.4, w is 0.8, j is 0.5 and k
    // is 1: the item is half way round and at its furthest offset. At j = 1 the turn is a whole
    // circle and k is back to 0, so the item ends where it began.
    const float j = Smoothstep((w - 0.64f) / 0.32f);
    const float k = std::sin(kPi * j);
    if (k > 0.001f) {
      const float a = longGun ? -0.16f : -0.22f;
      const float b = longGun ? 0.115f : 0.045f;
      const float c = longGun ? 0.065f : 0.055f;
      // Multiplied on the right, the turns are about the item's own origin and axes; the next line
      // then moves it along the camera's axes, back and down.
      item = item * turn(a * k, z) * turn(-2.0f * kPi * j, x);
      item[3] -= glm::vec4(b * k * forward + c * k * up, 0.0f);
    }
    return k;
  }
  if (style == 3) {
    // An envelope that rises over w 0.06 to 0.20 and falls over 0.80 to 0.94. The cosine turn
    // below isn't zero at either end of the reload, so without this factor the item would jump at
    // the start and the end.
    const float e = Smoothstep((w - 0.06f) / 0.14f) * Smoothstep((0.94f - w) / 0.14f);
    if (e > 0.001f) {
      const float a = longGun ? -0.24f : -0.42f;
      const float b = longGun ? 0.1f : 0.16f;
      const float c = longGun ? -0.18f : -0.32f;
      const float d = longGun ? 0.085f : 0.105f;
      const float h = longGun ? 0.19f : 0.14f;
      item = item * turn(c * std::sin(2.0f * kPi * w) * e, z) * turn(b * std::cos(2.0f * kPi * w) * e, x) *
             turn(a * std::sin(kPi * w) * e, y);
      item[3] -= glm::vec4(d * e * forward + h * e * up, 0.0f);
    }
    return e;
  }
  return 0.0f;
}

// Collects what the hands are asked to do and changes nothing. Weights and frames that aren't
// asked for keep the struct's defaults.
NightArmsState::ArmActions NightDraws::GatherArmActions(const Camera& camera) const {
  NightArmsState::ArmActions actions;
  actions.reloadStyle = held_.HeldReloadStyle();
  actions.strikeWeight = held_.PipeHoldWeight();
  if (actions.strikeWeight > 0.0f) actions.strikeHandFound = held_.PipeSwingMatrix(camera, actions.strikeHand);
  if (arms_.leftArmModel != nullptr) {
    actions.flareWeight = held_.FlareHandMatrix(camera, actions.flareHand);
    // A flare in progress rules out the flashlight reach. The support hold is asked for
    // regardless, so that the other two can blend over it.
    if (actions.flareWeight <= 0.0f) actions.reachWeight = body_.FlashlightHandInView(camera, actions.reachHand);
    actions.supportWeight = held_.SupportHandFrame(actions.supportFrame);
  }
  return actions;
}

void NightDraws::AddArmDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& item) {
  if (arms_.rightArmModel == nullptr || rules_.dead || game_.player == nullptr) return;
  AddArmDraws(out, camera, item, GatherArmActions(camera));
}

// Borrows the player's hand targets and both animators' hand inputs, poses the skeleton, then puts
// them back before drawing. A return added between the saving and the restoring would leave the
// arms' overrides in the player. The guard is repeated from the other overload because this one
// can be given its own actions.
void NightDraws::AddArmDraws(std::vector<DrawItem>& out, const Camera& camera, const glm::mat4& item,
                             const NightArmsState::ArmActions& actions) {
  if (arms_.rightArmModel == nullptr || rules_.dead || game_.player == nullptr) return;
  arms_.flareHandLightOn = false;
  PlayerController& player = *game_.player;
  const bool drawPose = game_.third.drawPose;
  anim::PlayerAnimator& animator = drawPose ? player.bodyAnimator : player.walkAnimator;
  anim::PlayerAnimator* const animators[2] = {&player.walkAnimator, &player.bodyAnimator};
  // Keeps the index inside the gun tables: a weapon number of 7 is treated as 5.
  const std::uint8_t held = std::min<std::uint8_t>(weapons_.weapon, 5);
  const GunRig& gun = arms_.armory.guns[held];
  const bool longGun = IsLongGun(held);

  const glm::vec3 forward = camera.Forward();
  const glm::vec3 up = camera.Up();
  const glm::vec3 side = glm::normalize(glm::cross(forward, up));
  const glm::mat4 bodyTransform = player.BodyTransform();
  const glm::vec3 eyeInBody = glm::vec3(glm::inverse(bodyTransform) * glm::vec4(player.eye, 1.0f));
  const glm::mat4 rig = ArmRig(camera, eyeInBody);
  // The animator takes its targets in the body model's space, while the item and the hand matrices
  // are in the world.
  const glm::mat4 toRig = glm::inverse(rig);

  // The held item with the reload flourish, for the hands only.
  glm::mat4 heldItem = item;
  const float flourish =
      ReloadFlourish(heldItem, actions.reloadStyle, weapons_.reloadTimer, weapons_.reloadTotal, longGun, forward, up);

  // The right hand on the item, or swinging the pipe.
  glm::mat4 gunModel(1.0f);
  body_.GunModelMatrix(gunModel);
  // Kept for the restore after the pose; the right hand's target, its switch and weight, and the
  // left action are all overwritten below.
  const glm::mat4 savedTarget = player.rightHandTarget;
  const bool savedTargetOn = player.rightHandTargetOn;
  const float savedWeight = player.rightHandTargetWeight;
  const float savedLeftAction = player.leftActionRunning;
  player.rightHandTarget = toRig * heldItem * gunModel;
  player.rightHandTargetOn = true;
  player.rightHandTargetWeight = 1.0f;
  const float strikeWeight = actions.strikeWeight;
  const bool strike = actions.strikeHandFound && strikeWeight > 0.0f;
  // The strike always uses gun 1's hand frame, whatever is held. The hand blends from its grip on
  // the held item to the swing; with nothing held both ends are the same, so it goes straight to
  // the swing.
  if (strike) {
    glm::mat4 handFrame(1.0f);
    NightHeldPose::GunHandFrame(handFrame, arms_.armory.guns[1]);
    const glm::mat4 target = actions.strikeHand * handFrame;
    const glm::mat4 grip = held != 0 ? heldItem * gunModel : target;
    player.rightHandTarget = toRig * BlendFrames(grip, target, Smoothstep(strikeWeight));
  }

  // The left hand's actions.
  const bool leftArm = arms_.leftArmModel != nullptr;
  // The weights are cut to zero without a left arm model and the flare is put before the reach
  // here too, since the actions may not come from GatherArmActions.
  const float flareWeight = leftArm ? actions.flareWeight : 0.0f;
  const float reachWeight = leftArm && flareWeight <= 0.0f ? actions.reachWeight : 0.0f;
  const float supportWeight = leftArm ? actions.supportWeight : 0.0f;
  const glm::mat4& flareHand = actions.flareHand;
  const glm::mat4& reachHand = actions.reachHand;
  const glm::mat4& supportFrame = actions.supportFrame;
  const bool leftAction = flareWeight > 0.0f || reachWeight > 0.0f || supportWeight > 0.0f;
  player.leftActionRunning = leftAction ? 1.0f : 0.0f;
  anim::LightProvider leftTarget;
  if (leftAction)
    leftTarget = LeftHandTargetFunction(camera, heldItem, rig, flareWeight, flareHand, reachWeight, reachHand,
                                        supportWeight, supportFrame);

  // Finger poses.
  FingerPose right;
  if (strike)
    body_.PipeStrikeFingers(right);
  else
    body_.GunGripFingers(right, gun);
  // At flourish 1 the grip is replaced wholly by the relaxed pose. A strike keeps its own fingers.
  if (flourish > 0.01f && !strike)
    for (glm::vec4& finger : right.fingers) finger = glm::mix(finger, kRelaxedFinger, flourish);
  FingerPose left;
  bool leftOn = true;
  // The fingers switch rather than blend. Over a support hold the flare's pose waits until its
  // weight passes 0.5; with no hold it starts at once. A flare at 0.3 with support at 1 keeps the
  // support fingers, and with support at 0 it takes the flare's.
  if (flareWeight > 0.5f || (flareWeight > 0.0f && supportWeight <= 0.0f))
    body_.FlareThrowFingers(left);
  else if (reachWeight > 0.15f || (reachWeight > 0.0f && supportWeight <= 0.0f))
    body_.SwitchPressFingers(left);
  else if (supportWeight > 0.0f)
    body_.SupportFingers(left, gun);
  else
    leftOn = false;

  // Elbow poles, hip-pose weights and hand settings.
  const float a = weapons_.aim;
  // A world direction for the elbow to point to, out and down: 0.6 side and -1.0 up from the hip,
  // 1.2 and -1.8 at full aim.
  glm::vec3 rightPole = (0.6f + 0.6f * a) * side - (1.0f + 0.8f * a) * up;
  float elbowSpread = 1.0f;
  // Moves from 1 towards the key's elbow value by its hand value: hand 0.5 and elbow 0.4 give 0.7.
  // Only the sideways part of the left pole is scaled.
  if (ReloadPose pose; held_.SampleReloadKeys(pose)) elbowSpread = 1.0f - pose.hand + pose.hand * pose.elbow;
  glm::vec3 leftPole = -(0.6f + 0.6f * a) * elbowSpread * side - (1.0f + 0.8f * a) * up;
  if (strike) {
    const float s = Smoothstep(strikeWeight);
    // The elbow starts a little raised and drops during the swing: the up part is 0.25 until
    // meleeTime 0.12, -0.375 at 0.22 and -1 from 0.32.
    const float g = Smoothstep((weapons_.meleeTime - 0.12f) / 0.2f);
    rightPole = (1.0f - s) * rightPole + s * (0.9f * side + (0.25f - 1.25f * g) * up - 0.2f * forward);
  }
  if (reachWeight > 0.0f)
    leftPole = (1.0f - reachWeight) * leftPole + reachWeight * (-0.92f * side - 1.15f * up + 0.15f * forward);
  // The 3x3 part only: poles are directions and must not pick up the rig's position.
  const glm::mat3 toRigAxes = glm::inverse(glm::mat3(rig));
  float hipPose = NightHeldPose::HeldPoseRow(held).hipPoseWeight;
  if (held == 0 || held == 1 || held == 3) hipPose *= 1.0f - Smoothstep(a);
  // Index 0 is the left hand and 1 the right. Whatever is set on the animators here must also be
  // cleared in the loop after the pose.
  for (anim::PlayerAnimator* each : animators) {
    each->handPoses[1] = Stored(right, true);
    each->handPoses[0] = Stored(left, leftOn);
    each->armPoleHints[0] = {toRigAxes * leftPole, true};
    each->armPoleHints[1] = {toRigAxes * rightPole, true};
    each->rightPoleHintWeight = 1.0f;
    each->hipPoseWeights = {reachWeight > 0.0f ? 0.0f : hipPose, strike ? 0.0f : hipPose};
    if (held >= 2) {
      each->handSettings[0] = {reachWeight <= 0.0f, {0.8f, 0.7f, 0.85f, 0.3f}};
      each->handSettings[1] = {!strike, {0.8f, 0.7f, 0.15f + 0.6f * Smoothstep(a), 0.25f}};
    }
  }

  // The pose.
  glm::mat4 body(1.0f);
  if (drawPose)
    PlayerBodyMatrix(player, body);
  else
    body = bodyTransform;
  // Held as a shared pointer until the function ends, because the pose call is given only the raw
  // pointer.
  const std::shared_ptr<anim::HelpBones> helpBones = game_.demos != nullptr ? game_.demos->PlayerHelpBones() : nullptr;
  NightArmsState::ArmPoseCall call;
  call.helpBones = helpBones.get();
  call.body = body;
  call.leftTarget = leftAction ? &leftTarget : nullptr;
  call.rightTarget = player.rightHandTargetOn ? &player.rightHandTarget : nullptr;
  call.rightWeight = player.rightHandTargetWeight;
  call.leftAction = player.leftActionRunning;
  // A poser set from outside replaces the animator's own Pose and gets the same inputs. The call's
  // pointers lead to locals and to the player's borrowed target, so they hold only during the
  // call.
  const bool posed = arms_.armPoser ? arms_.armPoser(animator, call, arms_.armPalette)
                                    : animator.Pose(call.helpBones, arms_.armPalette, false, nullptr, &call.body,
                                                    leftAction ? leftTarget : anim::LightProvider{}, call.rightTarget,
                                                    call.rightWeight, call.leftAction);
  if (posed) arms_.armPaletteStamp = NewBoneStamp();
  // Has to be taken before the player's own target is restored below.
  const glm::mat4 rightTarget = rig * player.rightHandTarget;  // for the diagnostics
  FingerPose rest;
  body_.RightHandFingers(rest);
  for (anim::PlayerAnimator* each : animators) {
    each->armPoleHints[0] = {};
    each->armPoleHints[1] = {};
    each->rightPoleHintWeight = 0.0f;
    each->hipPoseWeights = {};
    each->handSettings = {};
    each->handPoses[0].set = false;
    each->handPoses[1] = Stored(rest, false);
  }
  player.rightHandTarget = savedTarget;
  player.rightHandTargetOn = savedTargetOn;
  player.rightHandTargetWeight = savedWeight;
  player.leftActionRunning = savedLeftAction;

  // The rig for the next frame: the shoulders' midpoint settles 0.216 m
  // below, 0.003 m left of and 0.034 m behind the camera, further forward
  // and turned while a long gun is aimed.
  glm::mat4 leftUpper(1.0f), rightUpper(1.0f);
  if (posed && animator.BoneMatrix("SKL_011_LUARM", leftUpper) && animator.BoneMatrix("SKL_021_RUARM", rightUpper)) {
    const glm::vec3 l = glm::vec3(rig * glm::vec4(glm::vec3(leftUpper[3]) - animator.ShoulderOffset(0), 1.0f));
    const glm::vec3 r = glm::vec3(rig * glm::vec4(glm::vec3(rightUpper[3]) - animator.ShoulderOffset(1), 1.0f));
    const glm::vec3 d = 0.5f * (l + r) - camera.position;
    const float aimedLong = longGun ? Smoothstep(a) : 0.0f;
    // Adds the remaining error to the shift, which ArmRig subtracts. If the midpoint is 0.014 m
    // behind the camera and the goal is 0.034, the shift grows by 0.02 and the next rig sits 0.02
    // m further back. For a long gun at full aim the goal is 0.046 m in front.
    arms_.armShift.z =
        std::clamp(arms_.armShift.z + glm::dot(d, forward) - (0.08f * aimedLong - 0.034f), -kShiftLimit, kShiftLimit);
    arms_.armShift.x = std::clamp(arms_.armShift.x + glm::dot(d, side) + 0.003f, -kShiftLimit, kShiftLimit);
    arms_.armShift.y = std::clamp(arms_.armShift.y + glm::dot(d, up) + 0.216f, -kShiftLimit, kShiftLimit);
    const glm::vec3 across = r - l;
    // The shoulder line's horizontal angle from the camera's side, positive when the right
    // shoulder is further back. Aiming a long gun settles it at 0.45 rad instead of 0.
    const float phi = std::atan2(-glm::dot(across, FlatUnit(forward)), glm::dot(across, FlatUnit(side)));
    // The twist builds on its last value, so one NaN let in would stay for good.
    if (std::isfinite(phi))
      arms_.armTwist = std::clamp(arms_.armTwist + phi - 0.45f * aimedLong, -kTwistLimit, kTwistLimit);
  }

  WriteArmDiagnostics(
      {camera, item, rig, eyeInBody, animator, rightTarget, leftAction ? &leftTarget : nullptr, supportWeight});

  // The draws.
  glm::mat4 leftHand(1.0f);
  const bool leftHandFound = animator.BoneMatrix("SKL_013_LHAND", leftHand);
  if (leftHandFound) ReloadItemDraws(out, camera, rig * leftHand, item, 1);
  // The returned reference points into the vector and is good only until the next draw is added.
  const auto draw = [&](const GpuMesh* mesh, const glm::mat4& world, std::uint16_t number) -> DrawItem& {
    DrawItem& d = out.emplace_back();
    d.flags = 63;
    d.mesh = mesh;
    d.world = world;
    d.tint = glm::vec4(1.0f);
    d.materialOverride = -1;
    d.hideMask = 2;
    d.chase = false;
    d.unread = 1;
    d.handy = 1;
    d.survival = 0;
    d.armExclusion = 0;
    d.tag = NightDrawTag(DrawGroup::kArms, number);
    return d;
  };
  // The flare leaves the hand's draws once it is released. Its tip and light wait until flareTimer
  // reaches 0.1, and the light sits 0.16 m along the flare's +Z.
  if (flareWeight > 0.0f && !weapons_.flareReleased && arms_.armory.flare != nullptr && leftHandFound) {
    const glm::mat4 flare = rig * leftHand * NightHeldPose::FlareInHandMatrix();
    draw(arms_.armory.flare, flare, 8);
    if (weapons_.flareTimer >= 0.1f && arms_.armory.flare_tip_mesh != nullptr) {
      draw(arms_.armory.flare_tip_mesh.get(), flare, 9);
      arms_.flareHandLight = glm::vec3(flare * glm::vec4(0.0f, 0.0f, 0.16f, 1.0f));
      arms_.flareHandLightOn = true;
    }
  }
  // A skinned arm needs the palette: before the first pose there is none.
  if (arms_.armPalette.empty()) return;
  if (!arms_.armHiddenSubmeshesRead && arms_.models != nullptr && game_.demos != nullptr) {
    // Set before the lookup, so the attempt is made once even if no model entry is found.
    arms_.armHiddenSubmeshesRead = true;
    if (const ModelEntry* entry = arms_.models->Get(game_.demos->PlayerModelFile()); entry != nullptr && entry->model) {
      const std::set<std::uint64_t>& hidden = game_.demos->PlayerInvisibleMeshes();
      const std::vector<std::uint64_t> codes(hidden.begin(), hidden.end());
      arms_.armHiddenSubmeshes = SubmeshMaskUnderBones(*entry->model, codes);
    }
  }
  // The renderer skins with world matrices: the palette under the rig, once
  // for both arms.
  arms_.armDrawPalette.resize(arms_.armPalette.size());
  // Both arms' draw items keep a pointer to this array, so it must not be resized or refilled
  // while they are still to be read.
  for (std::size_t b = 0; b < arms_.armPalette.size(); ++b) arms_.armDrawPalette[b] = rig * arms_.armPalette[b];
  const auto drawArm = [&](const GpuMesh* mesh, std::uint16_t number) {
    DrawItem& d = draw(mesh, rig, number);
    d.bones = arms_.armDrawPalette.data();
    d.boneCount = static_cast<std::uint32_t>(arms_.armDrawPalette.size());
    d.boneStamp = arms_.armPaletteStamp;
    d.hiddenSubmeshes = arms_.armHiddenSubmeshes;
  };
  // An empty right hand isn't drawn unless it strikes. A gun without its own arm mesh falls back
  // to the plain one.
  if (held != 0 || strike)
    drawArm(arms_.gunArmModels[held][0] != nullptr ? arms_.gunArmModels[held][0] : arms_.rightArmModel, 0);
  const bool supportShows = supportWeight > 0.02f, flareShows = flareWeight > 0.02f, reachShows = reachWeight > 0.02f;
  if (arms_.leftArmModel != nullptr && (supportShows || flareShows || reachShows)) {
    const GpuMesh* mesh = arms_.leftArmModel;
    // The gun's own left mesh fits only the support hold; as soon as a flare or a reach shows, the
    // plain arm is used.
    if (supportShows && !flareShows && !reachShows && arms_.gunArmModels[held][1] != nullptr)
      mesh = arms_.gunArmModels[held][1];
    drawArm(mesh, 1);
  }
}

// Draws what the left hand carries during a keyed reload, between its place in the hand and its
// place on the gun. The hand matrix must be in the world, like the item.
void NightDraws::ReloadItemDraws(std::vector<DrawItem>& out, const Camera& /*camera*/, const glm::mat4& hand,
                                 const glm::mat4& item, int mode) {
  ReloadPose pose;
  // The order matters: the pose is filled by SampleReloadKeys before its item value is read.
  if (!(weapons_.reloadTimer > 0.0f) || !held_.SampleReloadKeys(pose) || !(pose.item >= 0.5f)) return;
  const std::uint8_t held = std::min<std::uint8_t>(weapons_.weapon, 5);
  const GunRig& gun = arms_.armory.guns[held];
  glm::mat4 turn(1.0f);
  NightHeldPose::EulerXyzMatrix(turn, gun.item_turn);
  const glm::mat4 inHand = hand * glm::translate(glm::mat4(1.0f), gun.item_at) * turn;
  const float seat = Smoothstep(pose.seat);
  const bool firstPerson = mode == 1;
  const auto at = [](const glm::mat4& frame, const glm::vec3& point) {
    return glm::translate(frame, point);  // the frame's rotation at one of its points
  };
  const glm::vec3 one(1.0f);
  switch (held) {
    case 1:
      AddBlendedItemDraw(seat, firstPerson, out, gun.magazine, inHand, item, one, 0);
      break;
    case 2:
      AddBlendedItemDraw(seat, firstPerson, out, arms_.armory.shell, inHand,
                         at(item, gun.loading_zeda + glm::vec3(0, 0, 0.05f)), one, 0);
      break;
    case 3: {
      // The loader's goal follows the cylinder as it swings out, by cylinderOpen times the swing.
      const glm::vec3 point =
          gun.cylinder_axis + weapons_.cylinderOpen * gun.cylinder_swing + glm::vec3(0.0f, 0.0f, -0.0105f);
      const GpuMesh* model =
          pose.spent > 0.5f ? arms_.armory.speed_loader_empty_mesh.get() : arms_.armory.speed_loader_mesh.get();
      AddBlendedItemDraw(seat, firstPerson, out, model, inHand, at(item, point), one, 0);
      break;
    }
    case 4:
      AddBlendedItemDraw(seat, firstPerson, out, arms_.armory.casing, inHand,
                         at(item, gun.loading_zeda + glm::vec3(0, 0, 0.04f)), glm::vec3(1.25f, 1.25f, 2.6f), 0);
      break;
    case 5: {
      glm::mat4 breakOpen(1.0f);
      held_.BreakActionMatrix(breakOpen);
      // The goals are taken on the opened barrels, so the shells follow the break. The two lie
      // 0.0115 m either side of the hand's item point and go to opposite barrels, numbered 0 and 1
      // to keep their draws apart.
      const glm::mat4 opened = item * breakOpen;
      const glm::vec3 across(gun.barrel_side, 0.0f, 0.0f);
      AddBlendedItemDraw(seat, firstPerson, out, arms_.armory.shell, at(inHand, glm::vec3(0.0115f, 0.0f, 0.0f)),
                         at(opened, gun.ejection + across), one, 0);
      AddBlendedItemDraw(seat, firstPerson, out, arms_.armory.shell, at(inHand, glm::vec3(-0.0115f, 0.0f, 0.0f)),
                         at(opened, gun.ejection - across), one, 1);
      break;
    }
    default:
      break;
  }
}

// Packs the weights and frames for MakeLeftHandTarget, where the support hold is called grip and
// the reach is called press. AddArmDraws passes the item with its flourish, so the left hand's
// target is built from the moved item.
anim::LightProvider NightDraws::LeftHandTargetFunction(const Camera& camera, const glm::mat4& item,
                                                       const glm::mat4& rig, float flareWeight,
                                                       const glm::mat4& flareHand, float reachWeight,
                                                       const glm::mat4& reachHand, float supportWeight,
                                                       const glm::mat4& supportFrame) const {
  ++arms_.leftHandTargetsMade;
  LeftHandInputs in;
  in.camera = camera;
  in.item = item;
  in.rig = rig;
  in.gripWeight = supportWeight;
  in.gripFrame = supportFrame;
  in.flareWeight = flareWeight;
  in.flareHand = flareHand;
  in.pressWeight = reachWeight;
  in.pressHand = reachHand;
  return MakeLeftHandTarget(in);
}

}  // namespace hv::game
