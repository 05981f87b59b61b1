// The survival enemies' animation poser: one object per night, built on the
// enemy skeleton that every procedurally posed enemy shares, reused for one
// enemy at a time. Each enemy's frame starts by resetting `scales` and
// `pose` (through SampleWalk or a full reset), so nothing carries from one
// enemy to the next.
//
// The poser maps the skeleton's 21 named bones ("SKL_000_WAIST" ...
// "SKL_043_RTOE") and its finger segments ("SKL_nnn_LFfs": side L or R,
// finger f, segment s 1..3), and offers the kinematic operations the
// kind-specific posing routines are built from: forward kinematics with a
// per-bone scale, setting a bone's model-space rotation, aiming a bone by two
// frames, an analytic two-bone limb solver, the head look, sampling the
// shared walk clip, and the skinning and model matrices.
//
// Conventions: model space of the enemy, metres, y up. Quaternions are glm's
// (stored x, y, z, w; Hamilton products). R_X(t), R_Y(t), R_Z(t) turn about
// the bone's own axis; "local := local x R" turns in the bone's frame. Every
// rotation the poser stores is renormalised, the identity when its length is
// not above 0 (a NaN length counts as not above 0).
//
// While `valid` is false (a named bone is missing) every posing routine
// returns at once and leaves `pose` and `scales` as they are; the matrix
// outputs still work from the reset pose.
//
// Allocation: the constructor sizes every per-bone array; posing, the
// forward kinematics and the matrix outputs (into a caller's vector that
// already has the bone count) allocate nothing, apart from what the walk
// sampler does (the default sampler, the player animator's retargeting,
// builds a scratch pose per call).
//
// Main thread only (the survival night's tick); no locking.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "formats/anim/skeleton.h"

namespace hv::game {

struct SurvivalPointBody;
struct SurvivalRagdoll;

// Writes the shared walk clip at `time` (the clip's own unit, looped by the
// clip) into `pose` for `skeleton`, whose bone count `pose` already has.
// False when there is no clip to sample; `context` is the sampler's own.
using SurvivalWalkSampler = bool (*)(const void* context, double time, const anim::Skeleton& skeleton,
                                     anim::Pose& pose);

// The default walk sampler: the player animator's retargeted walk, slot 0.
bool SampleSharedWalk(const void* context, double time, const anim::Skeleton& skeleton, anim::Pose& pose);

// The small pieces of quaternion and frame arithmetic the poser is made of,
// shared with its tests.
namespace survival_pose {

// q / |q|, the identity when |q| is not above 0.
glm::quat Normalized(const glm::quat& q);
// v / |v|, zero when |v| is not above 0.
glm::vec3 NormalizedOrZero(const glm::vec3& v);
// c^2 (3 - 2c) with c = x clamped to [0, 1]; NaN counts as 0.
float SmoothStep(float x);
// Shortest-arc spherical blend from a (w = 0) to b (w = 1), linear when the
// two are within 1e-7 of parallel; renormalised.
glm::quat Slerp(const glm::quat& a, const glm::quat& b, float w);
// The turn by `angle` radians about a bone's own X, Y or Z axis.
glm::quat TurnX(float angle);
glm::quat TurnY(float angle);
glm::quat TurnZ(float angle);
// An orthonormal frame with X along dir and Y toward ref's part across it:
// Z = X x ref, or when that is shorter than 1e-6, X x (0, 1, 0) (|X.y| < 0.9)
// or X x (1, 0, 0); Y = Z x X. Columns X, Y, Z. A zero dir gives zeros.
glm::mat3 BasisFrom(const glm::vec3& dir, const glm::vec3& ref);
// The quaternion of a rotation matrix by the largest of trace, m00 - m11 -
// m22, m11 - m00 - m22, m22 - m00 - m11 (a later one only when strictly
// larger); normalised, the identity when it has no length.
glm::quat QuatFromRotation(const glm::mat3& m);
// The rotation carrying BasisFrom(restDir, restRef) onto BasisFrom(dir, ref).
glm::quat FrameRotation(const glm::vec3& restDir, const glm::vec3& restRef, const glm::vec3& dir,
                        const glm::vec3& ref);
// The shortest turn carrying direction a onto direction b (both normalised
// first): the identity when they are within 0.99999 of parallel, a half
// turn about an axis across a when they are opposed (below -0.9999).
glm::quat ShortestArc(const glm::vec3& a, const glm::vec3& b);
// One limb's crawl step at cycle position p (looped by 1): (forward, up).
// The first half is the stance, sliding back linearly from +0.3 to -0.3 on
// the ground; the second the swing, forward again along a smooth step while
// lifted by lift x sin(pi v).
glm::vec2 CrawlStep(float p, float lift);

}  // namespace survival_pose

class SurvivalPoser {
 public:
  // Limb rows of `limbs`: each a pair of bone indices (left, right).
  enum Limb : std::size_t { kShoulder, kUpperArm, kForearm, kHand, kThigh, kLeg, kFoot, kToe, kLimbCount };

  // Maps the bones of `skeleton` (kept by reference: it must outlive the
  // poser) and sizes the per-bone arrays; logs the finger count.
  explicit SurvivalPoser(const anim::Skeleton& skeleton);

  // Forward kinematics from `pose` and `scales` into `modelRotations` and
  // `modelPositions`. A bone whose parent does not come before it is a root.
  void UpdateModelSpace();
  // The bone's model rotation; the identity for an index outside the bones.
  glm::quat ModelRotation(std::int32_t bone) const;
  // Makes the bone's model rotation q (after the next UpdateModelSpace) by
  // setting its local rotation under its parent's current model rotation.
  void SetModelRotation(std::int32_t bone, const glm::quat& q);
  // SetModelRotation(bone, FrameRotation(restDir, restRef, dir, ref)), then
  // UpdateModelSpace.
  void AimBone(std::int32_t bone, const glm::vec3& restDir, const glm::vec3& restRef, const glm::vec3& dir,
               const glm::vec3& ref);
  // Places the limb upper -> lower -> end so that the end reaches toward
  // `target` (straight when out of reach, folded to |a - b| + 0.001 when too
  // close) with the joint bent toward `bendHint`; `restBend` is the bend
  // direction of the bind pose. The end bone's own rotation is not turned.
  // Nothing changes when a segment or the distance is below 1e-4 or the
  // target is not finite.
  void SolveTwoBone(std::int32_t upper, std::int32_t lower, std::int32_t end, const glm::vec3& target,
                    const glm::vec3& bendHint, const glm::vec3& restBend);
  // Turns the head by look (yaw x, pitch y, radians); nothing when both are
  // exactly 0. The caller updates the model space.
  void ApplyLook(const glm::vec2& look);
  // Resets `pose` and fills it from the walk sampler at `phase` (a failing
  // sampler leaves the reset pose), then lengthens the legs by legScale: the
  // waist is raised by (legScale - 1) x the bind height of the left thigh
  // above the left foot and its x and z are scaled.
  void SampleWalk(double phase, float legScale);
  // The bone's local rotation := Slerp(local, target, w).
  void SlerpLocal(std::int32_t bone, const glm::quat& target, float w);
  // The skinning matrices from `pose` and `scales` (the skeleton's scaled
  // skin matrices); works whether or not the poser is valid.
  void SkinMatrices(std::vector<glm::mat4>& out) const;
  // One matrix per bone, translate(model position) x rotate(model rotation);
  // `out` is resized to the bone count, new entries zero.
  void ModelMatrices(std::vector<glm::mat4>& out) const;

  // The doll's and the giant's posing: the walk clip with a sway, arms that
  // reach toward `target` by armRaise, or (when windUp or strike is above 0)
  // both hands raised above the head and brought down on the target, then
  // the head look. Returns `valid`; does nothing else when it is false.
  bool PoseWalker(double phase, float armRaise, const glm::vec3& target, const glm::vec2& look, float windUp,
                  float strike, float sway);

  // The stretched's posing: long thin proportions set every frame, the walk
  // clip with legs lengthened by 1.22, a fixed crooked posture, and a
  // right-arm blow (raised above the right shoulder by windUp, brought down
  // on `target` by strike), then the head look. Returns `valid`.
  bool PoseStretched(double phase, float windUp, float strike, const glm::vec3& target, const glm::vec2& look);

  // The crawler's posing, built whole from a reset pose each frame: the body
  // laid face down at the crawl height, four limbs solved to their step
  // cycle (phase in cycles), blended toward the coiled crouch, the lunge of
  // the hands and the dying fold; the head aimed upside down, the fingers
  // curled. `clock` (seconds) drives the trembles of the bite and the dying.
  // Non-finite phase or clock count as 0.
  void PoseCrawler(float phase, float coil, float lunge, float dying, const glm::vec2& look, double clock, float bite);

  // Tips the spine, chest, neck and head toward a push (x, z of the model
  // space; its length scales the tilt) and twists the chest about y by
  // `twist` radians, one upper arm the more. Nothing for a push and twist
  // both below 0.0001, or for non-finite ones.
  void ApplyLean(const glm::vec2& push, float twist);

  // Folds arms, legs, spine, neck and head toward the slumped pose by
  // SmoothStep(t); t is the time spent dying over 0.6 s. Nothing for t <= 0.
  void Collapse(float t);

  // Bends the pose toward the point body's nodes (world positions, brought
  // into model space by worldToModel), bone by bone from the waist out: the
  // waist moves toward its node, the trunk bones are turned toward their
  // children's nodes (the waist and chest also toward the hips' and
  // shoulders' line), the head's up toward the crown, then the limbs. Each
  // turn is weight of the way from the identity; a bone whose node or whose
  // child's node is missing keeps the animated rotation. Nothing unless
  // valid, weight > 0 and the body has nodes.
  void FollowBody(const SurvivalPointBody& body, const glm::mat4& worldToModel, float weight);

  // Replaces the pose by an active ragdoll's (SurvivalRagdoll::WriteLocalPose
  // with `model`, the enemy's model-to-world matrix) and updates the model
  // space. Nothing unless valid and the ragdoll is active.
  void TakeRagdollPose(const SurvivalRagdoll& ragdoll, const glm::mat4& model);

  // The walk sampler (SampleSharedWalk unless replaced); `context` is
  // handed to it on every call.
  void SetWalkSampler(SurvivalWalkSampler sampler, const void* context);

  const anim::Skeleton* skeleton = nullptr;
  bool valid = false;
  anim::Pose pose;
  std::vector<glm::vec3> scales;
  std::vector<glm::quat> modelRotations;
  std::vector<glm::vec3> modelPositions;
  std::int32_t waist = -1, spine = -1, chest = -1, neck = -1, head = -1;
  std::array<std::array<std::int32_t, 2>, kLimbCount> limbs{};
  // fingers[side][segment - 1]: side 0 left, 1 right.
  std::array<std::array<std::vector<std::int32_t>, 3>, 2> fingers;

 private:
  // The parent as the forward kinematics sees it: -1 for none, and for a
  // parent that does not come before the bone.
  std::int32_t ParentOf(std::size_t bone) const {
    if (bone >= skeleton->parents.size()) return -1;
    const std::int32_t p = skeleton->parents[bone];
    return p >= 0 && static_cast<std::size_t>(p) < bone ? p : -1;
  }
  glm::vec3 BindOffset(std::size_t bone) const {
    return bone < skeleton->bindOffsets.size() ? skeleton->bindOffsets[bone] : glm::vec3(0.0f);
  }
  // UpdateModelSpace for `first` and the bones that hang from it, the rest
  // left as they are: the same values as a full pass when only `first`'s
  // rotation has changed since the last one.
  void UpdateModelSpaceBelow(std::size_t first);
  bool HasBone(std::int32_t bone) const { return bone >= 0 && static_cast<std::size_t>(bone) < pose.rotations.size(); }
  // local := normalise(local x r) for a bone in range.
  void TurnLocal(std::int32_t bone, const glm::quat& r);
  void TurnFingers(std::size_t side, float angle);
  // Model := turn x model for one bone, written back as its local rotation
  // under its parent, then the forward kinematics below it.
  void TurnInModelSpace(std::int32_t bone, const glm::quat& turn);
  // AimBone for a model space that is current: only the bone and those
  // below it are redone, the same values as AimBone's full pass.
  void AimBoneBelow(std::int32_t bone, const glm::vec3& restDir, const glm::vec3& restRef, const glm::vec3& dir,
                    const glm::vec3& ref);

  std::vector<std::uint8_t> touched_;  // per bone, for UpdateModelSpaceBelow
  SurvivalWalkSampler sampler_ = &SampleSharedWalk;
  const void* samplerContext_ = nullptr;
};

}  // namespace hv::game
