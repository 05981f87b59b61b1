// The held item's pose: where the item in the player's hand is each frame,
// from the eyes and seen from outside in the animated body's hands, where the
// hands grip it, the shove's, pipe's and flare's arm poses, and the camera
// mode that picks between the views. It owns the pose's seams and the aim
// point's cached ray; it reads the rules' clock and fall, the player's body,
// the weapons' clocks, the armory's gun rigs and the game's camera mode,
// player body and walk mesh, and changes none of them. SurvivalNight inherits
// it: the night's body and hands, arms, held draws and view call it, the
// folder classes and the game through the night.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "game/survival/models/armory_models.h"
#include "game/survival/player/night_weapons.h"
#include "render/scene/camera.h"

namespace hv::game {

class CollisionMesh;
class Game;
struct NightArmsState;
struct NightPlayerState;
struct NightRulesState;

class NightHeldPose {
 public:
  // Reads `game` (its camera mode and player) and casts the aim ray into
  // `walkCollision`; the state parts are read only, and need not be built
  // yet when this is.
  NightHeldPose(const Game& game, CollisionMesh& walkCollision, const NightRulesState& rules,
                const NightPlayerState& player, const NightWeaponsState& weapons, const NightArmsState& arms);

  // ---- The camera mode (night_held_pose.cpp)
  // The free camera, or third person with its body shown in the draw-pose view.
  bool BodySeenFromOutside() const;
  // The free camera shows the player's body (the game has no photo mode; in
  // the draw-pose view the game's body switch decides).
  bool FreeCameraShowsBody() const;
  // The held gun's reload style (0..3), as the progression's profile has it.
  int HeldReloadStyle() const;

  // ---- Grip frames (held_grip.cpp): where each hand holds the held
  // gun, in the gun's model space (+z along the barrel, +y up, +x its left)
  // unless said otherwise, and the gun carried against the chest.
  // The frame at `o` whose z axis is `f` and whose x axis is up x z, or the
  // world x axis (kept square to z) where up and forward are parallel.
  static void LookBasis(glm::mat4& out, const glm::vec3& o, const glm::vec3& f, const glm::vec3& u);
  // The right-handed turn by `angle` radians about the unit `axis`.
  static void AxisRotation(glm::mat4& out, float angle, const glm::vec3& axis);
  // Rx(a.x) * Ry(a.y) * Rz(a.z).
  static void EulerXyzMatrix(glm::mat4& out, const glm::vec3& angles);
  // x clamped to [0, 1], eased as x * x * (3 - 2x).
  static float Smoothstep(float x);
  // `out` turned from `in` toward the reload pose's palm and left point by
  // its hand weight, when `captured` and that weight is above 0; else `in`.
  static void BlendTowardPose(bool captured, const ReloadPose& pose, const glm::mat4& in, glm::mat4& out);
  // The right hand's frame on a rig: the wrist point, the rake about x and
  // the grip turn; the hand's x runs along the gun's -z, its y along -x.
  static void GunHandFrame(glm::mat4& out, const GunRig& rig);
  // The right hand's frame on the held gun with the lever's ride and the
  // wrist bends of raising, reloading and carrying.
  void HandOnGunFrame(glm::mat4& out) const;
  // The left hand's frame on the held gun and how firmly it grips (0 for
  // the flashlight, whose frame is left alone, and after a fall).
  float SupportHandFrame(glm::mat4& out) const;
  // The left hand's reach in the world while the body is seen from outside:
  // a point on the gun and the gun's forward direction; false where the
  // left hand has no place on the gun.
  bool SupportHandTarget(const Camera& camera, glm::vec3& point, glm::vec3& direction) const;
  // The held gun's frame in the chest bone's space, blended from its
  // "ready" toward its "run" pose by the running, with the elbow poles; the
  // weight is CarryIdleWeight. False, writing only the weight, for a rig
  // without carried poses.
  bool CarriedGunPose(glm::mat4& out, glm::vec3& leftPole, glm::vec3& rightPole, float& weight) const;
  // 1 while a gun with carried poses simply rests in the outside view,
  // falling to 0 as any action starts; 0 during a shove or pipe strike.
  float CarryIdleWeight() const;
  // The double's barrels turned open about their hinge; else the identity.
  void BreakActionMatrix(glm::mat4& out) const;
  // The held gun's reload keys at the reload pose's clock; false without
  // keys or while the pose's weight is 0.
  bool SampleReloadKeys(ReloadPose& out) const;
  // The free hand's reach to the chest flashlight's switch, 0..1.
  float FlashlightReach() const;

  // ---- Melee and flare arm poses (held_melee_poses.cpp): pure reads
  // of the shove's, the pipe's and the flare's clocks. Places are in the
  // view frame (columns the viewer's left, up, forward and the eye).
  // The shove's wind-up and thrust, the pipe's swing and hold weights, 0..1
  // (0 while none runs).
  float ShoveThrustWeight() const;
  float ShoveWindupWeight() const;
  float PipeSwingWeight() const;
  float PipeHoldWeight() const;
  // The flare throw's weight, 0..1 (0 while no throw runs).
  float FlareThrowWeight() const;
  // The body's lean into a shove or a pipe swing (0 idle or fallen).
  float MeleeLean() const;
  // The view's offset by the melee action, the flare throw and the weapon's
  // lowering in a swap.
  glm::vec3 MeleeBodyOffset() const;
  // The right hand's world matrix along the pipe's swing under `camera`;
  // false (out untouched) unless a pipe swing runs.
  bool PipeSwingMatrix(const Camera& camera, glm::mat4& out) const;
  // The pipe's place in the swinging hand: turned by pipeTwist about its
  // length.
  glm::mat4 PipeInHandMatrix() const;
  // The left hand's world matrix while a flare is thrown (out untouched
  // otherwise); returns FlareThrowWeight.
  float FlareHandMatrix(const Camera& camera, glm::mat4& out) const;
  // The flare's place in the left hand bone's frame.
  static glm::mat4 FlareInHandMatrix();
  // The camera the hands' actions are built from: the player's eye with
  // the controller's camera offset while the body is seen from outside,
  // else `tick`.
  Camera ArmsCamera(const Camera& tick) const;
  // handPose with its second group of four replaced by its third.
  std::array<float, 20> ArmPoseCopy() const;
  // ArmPoseCopy opened toward a released hand as the flare leaves it.
  std::array<float, 20> FlareFollowThroughPose() const;

  // ---- The held item's frame (held_pose_arms.cpp)
  // PoseArms answered by this when set.
  std::function<void(const Camera&, glm::mat4&)> poseArmsSeam;
  // What the outside-view placement reads of the posed body: bones in the
  // body's model space (the animator's BoneMatrix and ArmBoneMatrix) and
  // the push, in that space, that moves a point out of the torso by a
  // margin (zero when it is clear).
  class PosedBody {
   public:
    virtual ~PosedBody() = default;
    virtual bool BoneMatrix(std::string_view name, glm::mat4& out) const = 0;
    virtual bool ArmBoneMatrix(std::string_view name, glm::mat4& out) const = 0;
    virtual glm::vec3 Clearance(const glm::vec3& point, float margin) const = 0;
  };
  // The body the gun is placed on; null: the game's player animator in use
  // (the draw-pose animator while the draw-pose view is on).
  const PosedBody* posedBodySeam = nullptr;
  // The outside view's gun before its finishing: position and barrel
  // direction in the world, whether it sits in its carried pose and that
  // pose's roll about the barrel, and the weapon swap's target frame with
  // its arc offset.
  struct HeldGunPlacement {
    glm::vec3 position{0.0f};
    glm::vec3 direction{0.0f, 0.0f, 1.0f};
    bool carried = false;
    float carriedRoll = 0.0f;
    glm::mat4 swapTarget{1.0f};
    glm::vec3 swapArc{0.0f};
  };
  // AimPoint's cached ray.
  mutable double aimRayStamp = -1.0;  // the clock of the cached ray
  mutable glm::vec3 aimRayOrigin{0.0f};
  mutable glm::vec3 aimRayDir{0.0f, 0.0f, 1.0f};
  mutable glm::vec3 aimPoint{0.0f};
  // Where the item in the player's hand is this frame: a rigid world frame
  // of the item's model space (+z along the barrel, +y up, +x the gun's
  // left). From the eyes it is PoseHeldItem's for `camera`; while the body
  // is seen from outside the gun sits in the animated body's hands, placed
  // from the body frame, the chest, head and right-arm bones, the point the
  // eye looks at and the night's actions, and `camera` is not read.
  // poseArmsSeam, when set, answers instead.
  glm::mat4& PoseArms(glm::mat4& out, const Camera& camera) const;
  glm::mat4 PoseArms(const Camera& camera) const;
  // The two halves of the outside view's frame: the placement on the body,
  // and the finished frame (cant, keyed reload, kick, shove roll, chest-light
  // dip, the long guns' reach limits and torso clearance, the carried and
  // swap blends). Both read the body as PoseArms does.
  HeldGunPlacement PlaceHeldGun() const;
  glm::mat4& FinishHeldGun(const HeldGunPlacement& placement, glm::mat4& out) const;
  // The point the eye looks at: the eye camera's ray into the stage, at
  // least 2 m and at most 60 m out, cast at most once per night clock value
  // while the eye stays within 0.1 mm and its direction within a cosine of
  // 0.99999.
  glm::vec3 AimPoint() const;

  // ---- Held item in first person (held_item.cpp)
  // The held item's world matrix seen from the eyes under `camera`: the
  // view frame times the item's place and turn, built up from the hip or
  // sight placement, the walk, breath, sway, run, swap and fall, the reload
  // keys and style, the pump or lever, the shove, pipe and flare, the reach
  // for the chest switch and the recoil. Returns `out`.
  glm::mat4& PoseHeldItem(glm::mat4& out, const Camera& camera) const;
  // The held item's hip and sight placement by weapon kind 0..5 (higher
  // kinds read as 5).
  static const HeldPose& HeldPoseRow(std::uint8_t kind);
  // How far a hand gun is raised to the shoulder, 0..1.
  float ShoulderLevel() const;
  // The press on the chest flashlight's switch, 0..1, an envelope of
  // flashlightReachTime (the held item's); FlashlightReach is the grip frames'.
  float FlashlightPress() const;
  // The flourish of reload style 1 (a tilt), 2 (a flip) or 3 (a circle) at
  // reload progress 0..1, added to the item's place `p` (view frame) and
  // turn `q`; style 0 adds nothing.
  static void ReloadStyleMotion(int style, float progress, bool longGun, double clock, glm::vec3& p, glm::quat& q);
  // The shove, pipe swing and flare throw weights' moves of the held item.
  static void ActionMotion(bool longGun, float shove, float pipeSwing, float flare, glm::vec3& p, glm::quat& q);

 private:
  // Runs `use` on the frame of the posed body in use: posedBodySeam, else
  // the game's player animator, else a body without bones
  // (held_pose_arms.cpp, its only user).
  template <typename Use>
  decltype(auto) WithBody(Use&& use) const;

  const Game& game_;
  CollisionMesh& walkCollision_;
  const NightRulesState& rules_;
  const NightPlayerState& player_;
  const NightWeaponsState& weapons_;
  const NightArmsState& arms_;
};

}  // namespace hv::game
