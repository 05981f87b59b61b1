// One posing of a player body: motion layer, light arm, foot holds, bone
// matrices, the stage chain in its fixed order, help bones and skinning
// matrices; with the pose-editing primitives and bone queries the stages
// share.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/log.h"
#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"

namespace hv::anim {
namespace {

// Gap in elapsed_ beyond which a posing stops easing: smoothed values jump to their targets and
// the simulation is marked for a reset.
constexpr float kSnapGap = 0.25f;

// Rigid transform with no scale: the rotation fills the 3×3 part and the translation the last
// column. `q` is expected to be unit length.
glm::mat4 PoseMatrix(const glm::quat& q, const glm::vec3& t) {
  glm::mat4 m = glm::mat4_cast(q);
  m[3] = glm::vec4(t, 1.0f);
  return m;
}

}  // namespace

// Turn about +Y built from the half angle; an angle of π gives w ≈ 0 and y = 1.
glm::quat RotateY(float angle) { return glm::quat(std::cos(angle * 0.5f), 0.0f, std::sin(angle * 0.5f), 0.0f); }

// Shortest rotation taking unit vector `a` onto unit vector `b`. (1 + a·b, a×b) points along the
// half-angle quaternion, so normalising it is enough. With a = X and b = Y it is (1, 0, 0, 1)
// before scaling, a quarter turn about Z.
void RotationBetween(glm::quat& out, const glm::vec3& a, const glm::vec3& b) {
  const float d = glm::dot(a, b);
  // For nearly opposite vectors both 1 + d and the cross product vanish, leaving no axis to
  // normalise. Any axis perpendicular to `a` serves for the half turn.
  if (d < -0.99999f) {
    glm::vec3 axis = glm::cross(glm::vec3(1.0f, 0.0f, 0.0f), a);
    // When `a` itself lies along X the first cross product is zero, so Y supplies the
    // perpendicular.
    if (glm::length(axis) < 0.0001f) axis = glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), a);
    axis = glm::normalize(axis);
    out = glm::quat(std::cos(3.14159265f * 0.5f), axis.x, axis.y, axis.z);
    return;
  }
  const glm::vec3 c = glm::cross(a, b);
  out = NormalizedOrIdentity(glm::quat(1.0f + d, c.x, c.y, c.z));
}

// Critically damped spring solved in closed form, so a long step does not overshoot through
// integration error. From value 0 and velocity 0 towards 1 with rate 10 and dt 0.1: e = -1, k ≈
// 0.368, velocity ≈ 3.68 and value ≈ 0.26. The velocity must be carried by the caller between
// calls.
void DampWeight(float& value, float& velocity, float target, float rate, float dt) {
  // Written as a negation so that a NaN step is refused along with zero and negative ones.
  if (!(dt > 0.0f)) return;
  const float delta = value - target;
  const float e = (rate * delta + velocity) * dt;
  const float k = std::exp(-rate * dt);
  velocity = (velocity - rate * e) * k;
  value = std::clamp((e + delta) * k + target, 0.0f, 1.0f);
  // Both limits must hold: a value crossing the target at speed has not settled. Landing exactly
  // on the target ends the endless exponential tail.
  if (std::fabs(value - target) < 0.002f && std::fabs(velocity) < 0.02f) {
    value = target;
    velocity = 0.0f;
  }
}

// Looks up the rig units that drive the feet and caches their indices in the shared motion set,
// index 0 for left and 1 for right. FootTargets and ApplyFootHold call it before reading those
// indices.
void FindFootUnits() {
  PlayerMotionSet& set = PlayerMotionSet::Shared();
  // The search is marked done only once a skeleton is loaded, so calls made earlier leave it open
  // for a later try.
  if (set.footUnitsSearched || !set.skeletonLoaded) return;
  set.footUnitsSearched = true;
  for (std::size_t i = 0; i < set.rig.units.size(); ++i) {
    const RigUnit& u = set.rig.units[i];
    const std::int32_t bone = u.bones.empty() ? -1 : MapBone(set.binding, u.bones.front());
    const std::string_view name =
        bone >= 0 && static_cast<std::size_t>(bone) < set.skeleton.BoneCount() ? std::string_view(set.skeleton.names[static_cast<std::size_t>(bone)]) : std::string_view();
    // Type 3 units are the foot targets. Side 0 needs "_L" in the bone name, and all others go to
    // side 1; a later match on the same side replaces an earlier one.
    if (u.type == 3) {
      const bool left = name.size() >= 2 && name.find("_L") != std::string_view::npos;
      set.footTargetUnits[left ? 0 : 1] = static_cast<std::int32_t>(i);
    } else if (name == "SKL_032_LFOOT" || name == "SKL_042_RFOOT") {
      set.footUnits[name == "SKL_032_LFOOT" ? 0 : 1] = static_cast<std::int32_t>(i);
      LogInfo("player anim: foot rotation unit {} for {} is of type {}", i, name, u.type);
    }
  }
}

// Reads where the current motion puts each foot target, in the space of the pose's translations.
// Returns false if either side cannot be resolved; out[0] may already be filled when the right
// side fails.
bool PlayerAnimator::FootTargets(glm::vec3 out[2]) {
  out[0] = out[1] = glm::vec3(0.0f);
  EvaluateMotion();
  FindFootUnits();
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  if (!set.skeletonLoaded || !values_.parentRelative) return false;
  for (int s = 0; s < 2; ++s) {
    const std::int32_t u = set.footTargetUnits[s];
    if (u < 0) return false;
    const RigUnit& unit = set.rig.units[static_cast<std::size_t>(u)];
    const std::int32_t bone = unit.bones.empty() ? -1 : MapBone(set.binding, unit.bones.front());
    if (bone < 0 || static_cast<std::size_t>(bone) >= set.skeleton.BoneCount()) return false;
    if (unit.slots.empty() || unit.slots.front() < 0 ||
        static_cast<std::size_t>(unit.slots.front()) >= values_.values.size())
      return false;
    const std::int32_t parent = set.skeleton.parents[static_cast<std::size_t>(bone)];
    glm::vec3 pt(0.0f);
    if (parent >= 0 && static_cast<std::size_t>(parent) < pose_.translations.size())
      pt = pose_.translations[static_cast<std::size_t>(parent)];
    // The slot holds an offset from the parent's position, without the parent's rotation, so
    // adding the translation restores the position. ApplyFootHold does the reverse when it writes.
    out[s] = glm::vec3(values_.values[static_cast<std::size_t>(unit.slots.front())]) + pt;
  }
  return true;
}

// Writes the held foot positions and turns into `values`, using `pose` only for the parents'
// transforms. A side lacking a unit, bone or enabled hold is skipped. The result is true only if a
// target unit was written, and the caller must then evaluate the rig again for the pose to follow.
bool PlayerAnimator::ApplyFootHold(const FootHold& hold, const ::hv::anim::Pose& pose, RigValues& values) const {
  FindFootUnits();
  if (!values.parentRelative) return false;
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  bool written = false;
  const std::size_t count = values.values.size();
  for (int s = 0; s < 2; ++s) {
    const std::int32_t u = set.footTargetUnits[s];
    if (u < 0 || !hold.enabled[s]) continue;
    const glm::quat turn = RotateY(hold.turn[s]);
    const RigUnit& unit = set.rig.units[static_cast<std::size_t>(u)];
    const std::int32_t bone = unit.bones.empty() ? -1 : MapBone(set.binding, unit.bones.front());
    if (bone < 0 || static_cast<std::size_t>(bone) >= set.skeleton.BoneCount()) continue;
    const std::int32_t parent = set.skeleton.parents[static_cast<std::size_t>(bone)];
    glm::quat qp = IdentityQuat();
    glm::vec3 tp(0.0f);
    if (parent >= 0 && static_cast<std::size_t>(parent) < pose.translations.size() &&
        static_cast<std::size_t>(parent) < pose.rotations.size()) {
      qp = pose.rotations[static_cast<std::size_t>(parent)];
      tp = pose.translations[static_cast<std::size_t>(parent)];
    }
    if (unit.slots.size() >= 2 && unit.slots[0] >= 0 && unit.slots[1] >= 0 &&
        static_cast<std::size_t>(unit.slots[1]) < count && static_cast<std::size_t>(unit.slots[0]) < count) {
      values.values[static_cast<std::size_t>(unit.slots[0])] = glm::vec4(hold.target[s] - tp, 0.0f);
      glm::vec4& r = values.values[static_cast<std::size_t>(unit.slots[1])];
      // The turn is about the pose's Y axis but the slot is relative to the parent, so it is
      // carried into the parent's frame first. Multiplying by qp afterwards gives turn * qp * r,
      // the old rotation turned as a whole.
      r = ToVec4(NormalizedOrIdentity(glm::conjugate(qp) * turn * qp * ToQuat(r)));
      written = true;
    }
    const std::int32_t f = set.footUnits[s];
    if (f >= 0) {
      const RigUnit& foot = set.rig.units[static_cast<std::size_t>(f)];
      if (foot.type == 2 && !foot.slots.empty() && foot.slots[0] >= 0 &&
          static_cast<std::size_t>(foot.slots[0]) < count) {
        glm::vec4& r = values.values[static_cast<std::size_t>(foot.slots[0])];
        // Here the turn goes in front of the stored rotation directly, with no change into a
        // parent's frame.
        r = ToVec4(NormalizedOrIdentity(turn * ToQuat(r)));
      }
    }
  }
  return written;
}

// Fills subtree_ with 1 for `bone` and its descendants and 0 elsewhere. With parents {-1, 0, 1, 0}
// and bone 1 the result is {0, 1, 1, 0}.
void PlayerAnimator::MarkSubtree(std::int32_t bone) {
  const Skeleton& sk = PlayerMotionSet::Shared().skeleton;
  const std::size_t n = std::min(sk.parents.size(), bones_.size());
  // One pass over the parent links: a parent that comes before its child
  // has its flag already; any other link is walked.
  subtree_.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint8_t in = 0;
    const std::int32_t p = sk.parents[i];
    if (static_cast<std::int32_t>(i) == bone) {
      in = 1;
    } else if (p >= 0 && static_cast<std::size_t>(p) < i) {
      in = subtree_[static_cast<std::size_t>(p)];
    } else {
      std::int32_t walk = p;
      // The guard limits the walk to as many steps as there are bones, so a loop in the parent
      // links still ends.
      for (std::size_t guard = 0; walk >= 0 && static_cast<std::size_t>(walk) < sk.parents.size() &&
                                  guard < sk.parents.size();
           ++guard) {
        if (walk == bone) {
          in = 1;
          break;
        }
        walk = sk.parents[static_cast<std::size_t>(walk)];
      }
    }
    subtree_[i] = in;
  }
}

// Turns a bone and its descendants about `pivot`. The matrices in bones_ are not relative to their
// parents, so children must be moved explicitly or they would stay behind.
void PlayerAnimator::RotateSubtree(std::int32_t bone, const glm::quat& q, const glm::vec3& pivot) {
  if (bones_.empty() || bone < 0) return;
  glm::mat4 m = glm::mat4_cast(q);
  // This translation keeps the pivot fixed. For a quarter turn about Z and pivot (1, 0, 0), the
  // rotated pivot is (0, 1, 0), the translation (1, -1, 0), and their sum is the pivot again.
  m[3] = glm::vec4(pivot - glm::mat3(m) * pivot, 1.0f);
  MarkSubtree(bone);
  for (std::size_t i = 0; i < subtree_.size(); ++i)
    if (subtree_[i]) bones_[i] = m * bones_[i];
}

// Share of the remaining gap to close in `dt`. Two half steps close as much as one whole step, so
// easing does not depend on frame rate; rate 7 over 0.1 gives about 0.5, and a zero step gives 0.
float PlayerAnimator::Smoothing(float rate, float dt) const { return 1.0f - std::exp(-rate * dt); }

// Eases `state` towards the target and copies it to `out`. The caller keeps `state` between
// posings; on a snap it takes the target at once, so no old position trails in.
glm::vec3 PlayerAnimator::SmoothVector(glm::vec3& out, glm::vec3& state, const glm::vec3& target, float dt) const {
  if (snapThisTick_) {
    state = target;
  } else {
    const float c = Smoothing(45.0f, dt);
    state = (1.0f - c) * state + c * target;
  }
  out = state;
  return state;
}

// Ranges from 0.4 at rest to 1 in a full run. With full arm swing, appliedRun_ of 0.5 gives 0.4 +
// 0.6 · 0.75 = 0.85, and the top is reached at two thirds.
float PlayerAnimator::ArmClearanceScale() const {
  return 0.4f + 0.6f * std::clamp(1.5f * appliedRun_ * std::clamp(armSwingAmount, 0.0f, 1.0f), 0.0f, 1.0f);
}

// Reads bones_ as it currently stands, so during Pose the answer depends on which stages have run.
// `out` is untouched on failure.
bool PlayerAnimator::BoneMatrix(std::string_view name, glm::mat4& out) const {
  if (!PlayerSkeleton() || bones_.empty()) return false;
  const std::int32_t b = FindPlayerBone(name);
  if (b < 0 || static_cast<std::size_t>(b) >= bones_.size()) return false;
  out = bones_[static_cast<std::size_t>(b)];
  return true;
}

// Serves the copies Pose takes midway, unlike BoneMatrix: the chest before the view, hold and lean
// stages, and the right arm before PoseRightHand. Other names return false.
bool PlayerAnimator::ArmBoneMatrix(std::string_view name, glm::mat4& out) const {
  if (name.size() != 13) return false;
  if (name == "SKL_002_CHEST") {
    if (!chestValid_) return false;
    out = chest_;
    return true;
  }
  int i = -1;
  if (name == "SKL_021_RUARM") i = 0;
  if (name == "SKL_022_RFARM") i = 1;
  if (name == "SKL_023_RHAND") i = 2;
  if (i < 0 || !rightArmValid_) return false;
  out = rightArm_[i];
  return true;
}

std::int32_t PlayerAnimator::PosedBone(std::string_view name) const {
  const std::int32_t b = FindPlayerBone(name);
  return b >= 0 && static_cast<std::size_t>(b) < bones_.size() ? b : -1;
}

// Pivots on the bone's own position, so the bone turns in place and its descendants swing around
// it. An unknown bone is a no-op.
void PlayerAnimator::RotateNamed(std::string_view name, const glm::quat& q) {
  const std::int32_t b = PosedBone(name);
  if (b >= 0) RotateSubtree(b, q, BonePosition(b));
}

// Builds bones_ from the motion and runs the stages on it in place, each seeing what the earlier
// ones left, then writes the skinning matrices. Returns false, with `skinning` untouched, when
// there is no skeleton or no bones.
bool PlayerAnimator::Pose(const HelpBones* helpBones, std::vector<glm::mat4>& skinning, bool lightArm,
                          const SimRig* simRig, const glm::mat4* bodyWorld, const LightProvider& lightProvider,
                          const glm::mat4* rightHandTarget, float rightHandPoseWeight, float leftHandPoseWeight) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  EvaluateMotion();
  const RigValues* values = &values_;
  const ::hv::anim::Pose* pose = &pose_;

  // Both value sets are indexed by the same slots and the mask by unit, so the layer applies only
  // when sizes and the parent-relative setting agree.
  if (lightArm && set.lightArmValues.values.size() == values->values.size() &&
      set.lightArmValues.parentRelative == values->parentRelative && !set.lightArmMask.empty() &&
      set.lightArmMask.size() == set.rig.units.size()) {
    lightArm_.values = *values;
    for (std::size_t u = 0; u < set.rig.units.size(); ++u) {
      const float w = set.lightArmMask[u];
      if (!(w > 0.0f)) continue;
      // The blend covers the whole rig, but only this unit's slots are copied out. Units with zero
      // weight therefore keep their motion values, and each masked unit gets its own weight.
      set.rig.Blend(*values, set.lightArmValues, w, scratch_.values);
      for (const std::int32_t slot : set.rig.units[u].slots)
        if (slot >= 0 && static_cast<std::size_t>(slot) < lightArm_.values.values.size())
          lightArm_.values.values[static_cast<std::size_t>(slot)] = scratch_.values.values[static_cast<std::size_t>(slot)];
    }
    set.rig.Evaluate(set.binding, set.skeleton, lightArm_.values, lightArm_.pose, builder_);
    values = &lightArm_.values;
    pose = &lightArm_.pose;
  }

  // Holds come after the light arm so they build on whichever values and pose it selected. They
  // edit a copy, leaving the evaluated motion intact.
  if ((footHold.enabled[0] || footHold.enabled[1]) && set.skeletonLoaded) {
    footHoldWork_.values = *values;
    if (ApplyFootHold(footHold, *pose, footHoldWork_.values)) {
      set.rig.Evaluate(set.binding, set.skeleton, footHoldWork_.values, footHoldWork_.pose, builder_);
      pose = &footHoldWork_.pose;
    }
  }

  const std::size_t n = std::min({set.skeleton.BoneCount(), pose->rotations.size(), pose->translations.size()});
  if (n == 0 || !set.skeletonLoaded) return false;
  if (bones_.size() != n) bones_.assign(n, glm::mat4(0.0f));
  for (std::size_t i = 0; i < n; ++i) bones_[i] = PoseMatrix(pose->rotations[i], pose->translations[i]);

  // An active external poser replaces the stage chain: only help bones, secondary motion and
  // skinning follow. A pending snapRequest is not consumed here and waits for a normal full-body
  // posing.
  if (externalPoser && externalPoser->active && bodyWorld) {
    externalPoser->PoseBones(bones_, *bodyWorld);
    if (helpBones) ApplyHelpBones(*helpBones, set.skeleton, bones_, &helpScratch_);
    if (elapsed_ > kSnapGap) sim_.resetPending = true;
    sim_.delay = 0.0f;
    SecondaryMotion(simRig, *bodyWorld, true);
    LeaveStages(bodyWorld, skinning);
    return true;
  }

  // The request is taken only by a full-body posing. snapThisTick_ carries it through the stages
  // and is cleared after the last one that may read it.
  snapThisTick_ = fullBody && snapRequest;
  if (fullBody) snapRequest = false;
  ++posings_;
  // Cleared first so that a posing without a run does not leave the last amount for
  // ArmClearanceScale and the help-bone step below.
  appliedRun_ = 0.0f;
  if (runAmount > 0.0f) PoseRun(runAmount);
  if (sideStepAmount > 0.0f && set.sideStep.frames > 0) PoseSideStep();
  MeasureLegs();
  if (std::fabs(hipTurn) > 0.0001f) TurnHips(hipTurn);
  const bool snapping = snapThisTick_ || elapsed_ > kSnapGap;
  torsoSteady_ = snapping ? torsoSteadyTarget
                          : torsoSteady_ + (torsoSteadyTarget - torsoSteady_) * Smoothing(7.0f, elapsed_);
  if (torsoSteady_ > 0.001f)
    SteadyTorso(torsoSteady_);
  else
    chestHeightSet_ = false;
  if (fullBody) Breathe();
  // Taken before the view, hold and lean stages move the chest; ArmBoneMatrix hands out this copy.
  const std::int32_t chest = PosedBone("SKL_002_CHEST");
  chestValid_ = chest >= 0;
  if (chestValid_) chest_ = bones_[static_cast<std::size_t>(chest)];
  if (snapThisTick_) {
    elbowMemoryAge_[0] = elbowMemoryAge_[1] = 1.0f;
    viewOffset_ = viewOffsetTarget;
  } else {
    elbowMemoryAge_[0] += elapsed_;
    elbowMemoryAge_[1] += elapsed_;
    viewOffset_ = elapsed_ > kSnapGap ? viewOffsetTarget
                                      : viewOffset_ + (viewOffsetTarget - viewOffset_) * Smoothing(7.0f, elapsed_);
  }
  // Compares squared length, so offsets shorter than 0.001 are ignored.
  if (glm::dot(viewOffset_, viewOffset_) > 1e-6f) FollowView(viewOffset_);
  if (holdWeight > 0.0f) PoseHold(holdWeight, holdPitch);
  if (torsoLean != glm::vec3(0.0f)) LeanTorso(torsoLean);
  if (fullBody) LookHead();
  if (bodyWorld) PlantFeet(*bodyWorld);
  if (kneeBend) {
    BendKnee(0);
    BendKnee(1);
  }
  if (fullBody) {
    ClearArmFromBody(0);
    ClearArmFromBody(1);
  }
  // The right arm is copied before PoseRightHand changes it, while the positions stored below are
  // read after that stage.
  const std::int32_t arm[3] = {PosedBone("SKL_021_RUARM"), PosedBone("SKL_022_RFARM"), PosedBone("SKL_023_RHAND")};
  rightArmValid_ = arm[0] >= 0 && arm[1] >= 0 && arm[2] >= 0;
  if (rightArmValid_)
    for (int i = 0; i < 3; ++i) rightArm_[i] = bones_[static_cast<std::size_t>(arm[i])];
  PoseRightHand(rightHandTarget);
  if (arm[1] >= 0 && arm[2] >= 0) {
    forearmPosition_ = BonePosition(arm[1]);
    handPosition_ = BonePosition(arm[2]);
    armPositionsValid_ = true;
    armPositionsFullBody_ = fullBody;
  }
  if (lightProvider) HoldLight(lightProvider);
  static constexpr std::array<float, 20> kDefaultHandPose = {0, 0, 0.35f, 0.35f, 0, 1, 1.15f, 0.8f, 0, 1,
                                                             1.15f, 0.8f, 0, 1, 1.15f, 0.8f, 0, 1, 1.15f, 0.8f};
  // In full body the caller's weight is scaled by the hand's own target weight; otherwise it
  // applies as given.
  const float rightWeight = rightHandPoseWeight * (fullBody ? rightHandTargetWeight_ : 1.0f);
  if (rightWeight > 0.0f) CurlFingers(true, handPoses[1].set ? handPoses[1].pose : kDefaultHandPose, rightWeight);
  const float leftWeight = leftHandPoseWeight * (fullBody ? leftLightWeight_ : 1.0f);
  if (leftWeight > 0.0f) CurlFingers(false, handPoses[0].set ? handPoses[0].pose : kDefaultHandPose, leftWeight);
  snapThisTick_ = false;
  // Help bones are set from the finished bones, so this must follow every stage that moves them.
  if (helpBones) ApplyHelpBones(*helpBones, set.skeleton, bones_, &helpScratch_);
  if (runAmount > 0.0f && appliedRun_ > 0.0f && fullBody) FollowRunHelpBones();
  // A run above 0.3 or a full-body posing bypasses the simulation. The reset stays pending so that
  // it does not resume from bones left far behind.
  const bool busy = runAmount > 0.3f || fullBody;
  if (busy || elapsed_ > kSnapGap) sim_.resetPending = true;
  sim_.delay = kSimTwoFrameDelay;
  if (bodyWorld)
    SecondaryMotion(simRig, *bodyWorld, !busy);
  else
    jacket_.Step(set.skeleton, bones_, elapsed_);
  LeaveStages(bodyWorld, skinning);
  return true;
}

// Tries the simulation when a rig is given and `simulate` is set; jacket_ steps in if that is not
// allowed or sim_.Step returns false.
void PlayerAnimator::SecondaryMotion(const SimRig* simRig, const glm::mat4& bodyWorld, bool simulate) {
  const Skeleton& skeleton = PlayerMotionSet::Shared().skeleton;
  if (simRig != nullptr && simulate) {
    const std::array<float, 4> wind = SimWind();
    if (sim_.Step(*simRig, skeleton, bones_, bodyWorld, elapsed_, glm::vec3(wind[0], wind[1], wind[2]))) return;
  }
  jacket_.Step(skeleton, bones_, elapsed_);
}

// Shared ending of both paths through Pose. Clearing elapsed_ must wait until every stage has used
// it; another posing with no time added then eases by nothing.
void PlayerAnimator::LeaveStages(const glm::mat4* bodyWorld, std::vector<glm::mat4>& skinning) {
  elapsed_ = 0.0f;
  PlayerMotionSet::Shared().skeleton.SkinMatrices(bones_, skinning);
  if (bodyWorld && HandyBonesTrace()) TraceHandBones(*bodyWorld);
}

}  // namespace hv::anim
