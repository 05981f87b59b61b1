// Read-only services of the shared motion set for the date and survival
// modes: the stand pose, the walk stride and walk retargeting. They sample
// into local buffers and change nothing shared.
#include <algorithm>
#include <cmath>

#include "core/math/quat_math.h"
#include "game/animation/player_animator.h"

namespace hv::anim {
namespace {

// Samples `clip` at `time` frames (looping, negative as 0) into a model-space
// pose; the bone count n it covers, 0 on failure.
std::size_t SampleClip(const MotionClip& clip, double time, Pose& pose) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  const double t = clip.frames > 0.0f ? std::fmod(std::max(0.0, time), static_cast<double>(clip.frames)) : 0.0;
  RigValues values;
  PoseBuilder builder;
  set.rig.Sample(*clip.motion, t, values, true);
  set.rig.Evaluate(set.binding, set.skeleton, values, pose, builder);
  return std::min({set.skeleton.BoneCount(), pose.rotations.size(), pose.translations.size()});
}

}  // namespace

bool PlayerAnimator::StandPose(const HelpBones* helpBones, float time, const PoseHook& hook,
                               std::vector<glm::mat4>& outSkinning) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  const MotionClip& stand = set.clips[kStandSlot];
  if (!stand.motion || !set.skeletonLoaded) return false;
  ::hv::anim::Pose pose;
  const std::size_t n = SampleClip(stand, time, pose);
  if (n == 0) return false;
  std::vector<glm::mat4> bones(n);
  for (std::size_t i = 0; i < n; ++i) {
    bones[i] = glm::mat4_cast(pose.rotations[i]);
    bones[i][3] = glm::vec4(pose.translations[i], 1.0f);
  }
  if (hook) hook(set.skeleton, bones);
  if (helpBones) ApplyHelpBones(*helpBones, set.skeleton, bones);
  set.skeleton.SkinMatrices(bones, outSkinning);
  return true;
}

bool PlayerAnimator::WalkStride(std::uint32_t slot, float& outFrames, float& outDistance, const Skeleton* other) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  if (slot > 4 || !set.clips[slot].Valid()) return false;
  const MotionClip& clip = set.clips[slot];
  outFrames = clip.frames;
  outDistance = clip.rootTravel.back();
  if (!other) return true;
  const std::int32_t pw = set.skeleton.FindBone("SKL_000_WAIST"), pt = set.skeleton.FindBone("SKL_033_LTOE");
  const std::int32_t ow = other->FindBone("SKL_000_WAIST"), ot = other->FindBone("SKL_033_LTOE");
  if (pw < 0 || pt < 0 || ow < 0 || ot < 0) return true;
  const float lp = set.skeleton.bindPositions[static_cast<std::size_t>(pw)].y -
                   set.skeleton.bindPositions[static_cast<std::size_t>(pt)].y;
  const float lo =
      other->bindPositions[static_cast<std::size_t>(ow)].y - other->bindPositions[static_cast<std::size_t>(ot)].y;
  if (lp > 0.001f) outDistance *= lo / lp;
  return true;
}

bool PlayerAnimator::RetargetWalkPose(std::uint32_t slot, double time, const Skeleton& target, ::hv::anim::Pose& out) {
  const PlayerMotionSet& set = PlayerMotionSet::Shared();
  if (slot > 4 || !set.skeletonLoaded) return false;
  const MotionClip& clip = set.clips[slot];
  if (!clip.motion || !(clip.frames > 0.0f)) return false;
  // The waist translation is written into the caller's vector: one that is
  // too short would be written past its end.
  if (out.translations.size() < target.BoneCount()) return false;
  ::hv::anim::Pose pose;
  const std::size_t n = SampleClip(clip, time, pose);
  if (n == 0) return false;
  const Skeleton& sk = set.skeleton;
  out.rotations.assign(target.BoneCount(), IdentityQuat());
  for (std::size_t i = 0; i < target.BoneCount(); ++i) {
    const std::int32_t k = sk.FindBone(target.names[i]);
    if (k < 0 || static_cast<std::size_t>(k) >= n) continue;
    const std::int32_t p = sk.parents[static_cast<std::size_t>(k)];
    const glm::quat parent = p < 0 || static_cast<std::size_t>(p) >= n ? IdentityQuat() : pose.rotations[static_cast<std::size_t>(p)];
    out.rotations[i] = NormalizedOrIdentity(glm::inverse(parent) * pose.rotations[static_cast<std::size_t>(k)]);
  }
  const std::int32_t pw = sk.FindBone("SKL_000_WAIST"), pt = sk.FindBone("SKL_033_LTOE");
  const std::int32_t tw = target.FindBone("SKL_000_WAIST"), tt = target.FindBone("SKL_033_LTOE");
  if (pw >= 0 && pt >= 0 && tw >= 0 && tt >= 0 && static_cast<std::size_t>(pw) < n &&
      static_cast<std::size_t>(tw) < target.bindOffsets.size()) {
    const std::size_t w = static_cast<std::size_t>(pw);
    const float lp = sk.bindPositions[w].y - sk.bindPositions[static_cast<std::size_t>(pt)].y;
    const float lt = target.bindPositions[static_cast<std::size_t>(tw)].y -
                     target.bindPositions[static_cast<std::size_t>(tt)].y;
    const float c = lp > 0.001f ? lt / lp : 1.0f;
    const glm::vec3 pp = pose.translations[w];
    const glm::vec3 b = sk.bindPositions[w];
    const glm::vec3 o = target.bindOffsets[static_cast<std::size_t>(tw)];
    // The height change is added to the target's own bind offset, so that
    // its waist stands at its own height plus the scaled bob.
    out.translations[static_cast<std::size_t>(tw)] = glm::vec3((pp.x - b.x) * c - o.x, (pp.y - b.y) * c, -o.z);
  }
  return true;
}

}  // namespace hv::anim
