// The player's body and hands the night hands the game each frame, and what
// a running night does to the rendered camera: the chest flashlight on the
// posed chest, the finger poses of both hands, the run levels, the hold
// parameters and hand directions, the held item and the right hand seen
// from outside, the left hand's target, the long gun's outline, the run bob
// and the gun's kick on the eye, the fall's and the wake-up's cameras. It
// owns nothing; it reads the held pose, the rules', the player's, weapons'
// and arms' state, the stage queries' ground, the fallen player's ragdoll
// and the game (its player body, camera mode, demos and walk mesh), and
// changes none of them. SurvivalNight inherits it: the night's tick, draws,
// arm and held draws and chest light call it; the game (its view camera and
// mirrored body), the effect quads and the tests reach it through the night.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/survival/draws/night_arms.h"
#include "game/survival/models/armory_models.h"
#include "render/scene/camera.h"

namespace hv::anim {
class PlayerAnimator;
}  // namespace hv::anim

namespace hv::game {

class CollisionMesh;
class Game;
class NightHeldPose;
class NightStageQueries;
struct NightPlayerState;
struct NightRulesState;
struct NightWeaponsState;
struct SurvivalRagdoll;

class NightBodyPose {
 public:
  // Reads `game` (its player, camera mode and demos) and casts the fall's
  // and the wake-up's rays into `walkCollision`; the other parts are read
  // only, and need not be built yet when this is.
  NightBodyPose(const Game& game, CollisionMesh& walkCollision, const NightHeldPose& held,
                const NightRulesState& rules, const NightPlayerState& player, const NightWeaponsState& weapons,
                const NightArmsState& arms, const NightStageQueries& stage, const SurvivalRagdoll& playerRagdoll);

  // ---- Body and hands each frame (night_body_pose.cpp): what the night
  // hands the game for the player's body seen from outside and for the
  // hands in both views. Directions and outlines are in the body's model
  // space (+z forward, +y up, +x the body's left).
  // The chest flashlight's world matrix, its clip point on the mount of the
  // posed chest (the wake-up demo's body while it shows in third person);
  // false without a night, the flashlight's model or the chest bone.
  bool DemoChestMatrix(glm::mat4& out) const;
  // The finger poses: the grip on a gun, the press on the chest switch and
  // the support grip on a gun. Seen from outside fixed curls fill in what
  // the drawn body's hands need.
  void GunGripFingers(FingerPose& out, const GunRig& gun) const;
  void SwitchPressFingers(FingerPose& out) const;
  void SupportFingers(FingerPose& out, const GunRig& gun) const;
  // The flare's fingers through a throw and the pipe's grip, both from the
  // handgun's grip as the rig gives it.
  void FlareThrowFingers(FingerPose& out) const;
  void PipeStrikeFingers(FingerPose& out) const;
  // The hands' finger poses (night_body_hands.cpp): the right hand's (the
  // pipe's or the gun's grip) and the left hand's (the chest switch, the
  // shove, the flare or the support grip).
  void RightHandFingers(FingerPose& out) const;
  void LeftHandFingers(FingerPose& out) const;
  // The smoothed run level while running and standing, else 0.
  float PlayerBodyLevel() const;
  // PlayerBodyLevel between 10/33 and 1, eased to 0..1.
  float PlayerBodyBlend() const;
  // clamp((moveSpeed - 1) / 1.65, 0, 1) while running and standing, else 0.
  float RunLevel() const;
  // Writes this tick's body parameters, hand directions, right-hand
  // override and finger poses into `animator` (`outside`: the body is seen
  // from outside the eyes); `body` the player's body matrix.
  void HandOverBody(anim::PlayerAnimator& animator, bool outside, const glm::mat4& body, const Camera& camera) const;
  // The held gun's raise to the shoulder, the lift of the arms and the
  // carry offset of a lowered gun; 0 without a gun, while idle or fallen.
  float GunHoldRaise() const;
  float GunHoldLift() const;
  glm::vec2 GunCarryOffset() const;
  // The hands' directions by the action that runs (the pipe strike, a
  // shove, a long gun or a hand gun, the reach), with the two-handed flag,
  // the kick and the weight.
  void HandDirections(bool& twoHanded, float& kick, NightArmsState::HandDirection& left,
                      NightArmsState::HandDirection& right, float& weight) const;
  // The held item's world matrix: seen from outside on the posed right
  // hand with the reload style's flourish, else PoseArms'.
  glm::mat4& HeldItemMatrix(glm::mat4& out, const Camera& camera) const;
  // The left hand's world target seen from outside while the chest
  // flashlight hangs (DemoChestMatrix): the flare throw, the reach for the
  // chest switch, the support grip or the shove frame.
  bool LeftHandTarget(const Camera& camera, glm::mat4& out) const;
  // The free hand on the chest switch (on the chest flashlight) and in the
  // first-person view; both return the reach weight, 0 when none runs.
  float FlashlightHandOnChest(glm::mat4& out) const;
  float FlashlightHandInView(const Camera& camera, glm::mat4& out) const;
  // The held long gun's outline in body space; not set otherwise.
  NightArmsState::LongGunOutline& LongGunGripFrame(NightArmsState::LongGunOutline& out, const glm::mat4& body,
                                                   const Camera& camera) const;
  // The right hand's frame on the held gun, tipped with a working lever.
  void GunModelMatrix(glm::mat4& out) const;
  // The right hand in body space: on the gun, or swinging the pipe; false
  // without either and after a fall.
  bool RightHandMatrix(const glm::mat4& body, const Camera& camera, glm::mat4& out) const;
  // Where the held light is and where it points: the held item's origin and
  // forward axis while the night's arm pose is valid.
  bool HeldLightAim(const Camera& camera, glm::vec3& point, glm::vec3& direction) const;

  // ---- View camera (night_body_pose_view.cpp): what a running night does
  // to the camera the game renders; Game::ViewCamera calls these in its
  // order (the eye's clearance, ClearWalls, is the stage queries').
  // How far the gun's kick pushes the eye back: 0.6 of the kick's back
  // distance for the shotgun, lever gun and double, 0.25 for the revolver,
  // nothing for the handgun and the flashlight.
  // The run bob (side sway, vertical bob, roll, pitch): zero while standing,
  // walking at 1 m/s or slower and after the fall.
  glm::vec4& ViewBob(glm::vec4& out) const;
  float ViewKick() const;
  // After the fall: the eye sinks to the ground and rolls over, or, in third
  // person with the body shown, the camera circles the fallen body.
  void FallCamera(Camera& camera) const;
  // The chest-light reach's weight on the view: 0.65 of the press and 0.35
  // of the reach.
  float FlashlightViewWeight() const;
  // The wake-up camera (wake/wake_camera.h) over `camera` while the night
  // runs, the wake-up runs and its demo has started; else `camera` stays.
  void WakeCamera(Camera& camera) const;

 private:
  const Game& game_;
  CollisionMesh& walkCollision_;
  const NightHeldPose& held_;
  const NightRulesState& rules_;
  const NightPlayerState& player_;
  const NightWeaponsState& weapons_;
  const NightArmsState& arms_;
  const NightStageQueries& stage_;
  const SurvivalRagdoll& playerRagdoll_;
};

}  // namespace hv::game
