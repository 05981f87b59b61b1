/*
 * Checks the skeleton code against real game assets read through the Vfs, in two independent
 * functions that return false on any failure. One reads each model twice, with the small skeleton
 * reader and with the full model reader, and compares the results bone by bone. The other samples
 * a cutscene's curves into a pose and tests where the head and feet end up. Both turn a pose into
 * bone matrices with ComputeBoneMatrices and read positions from the matrices' last column.
 */
#include "tools/animtest/skeleton_checks.h"

#include <algorithm>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "core/log.h"
#include "formats/anim/fmdl_skeleton.h"
#include "formats/anim/skeleton.h"
#include "formats/demo/demo_stream.h"
#include "formats/model/fmdl.h"
#include "vfs/vfs.h"

namespace hv::animtest {

namespace {

// The sizes are compared first because the loop indexes these arrays with one shared counter.
// Names and parents must be equal exactly; positions may differ by less than 1e-6.
bool ReadersMatch(const anim::Skeleton& skeleton, const FmdlModel& model) {
  const std::size_t n = skeleton.BoneCount();
  if (model.boneNames.size() != n || model.boneParents.size() != n || model.bonePositions.size() != n ||
      skeleton.parents.size() != n || skeleton.bindPositions.size() != n) {
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (skeleton.names[i] != model.boneNames[i] || skeleton.parents[i] != model.boneParents[i]) return false;
    // Written as a negated "less than" so that a NaN distance counts as a mismatch; a plain ">="
    // would let it through.
    if (!(glm::length(skeleton.bindPositions[i] - model.bonePositions[i]) < 1e-6f)) return false;
  }
  return true;
}

// The largest distance between a bone's bind-pose matrix translation and its
// model-space bind position.
float BindError(const anim::Skeleton& skeleton) {
  anim::Pose pose;
  pose.Reset(skeleton.BoneCount());
  std::vector<glm::mat4> matrices;
  skeleton.ComputeBoneMatrices(pose, matrices);
  float largest = 0.0f;
  // The smallest of the three sizes bounds the loop, because this also runs on a skeleton whose
  // read failed. With no bones the result is 0, so a small error alone does not prove a good read.
  const std::size_t n = std::min({matrices.size(), skeleton.bindPositions.size(), skeleton.BoneCount()});
  for (std::size_t i = 0; i < n; ++i) {
    largest = std::max(largest, glm::length(glm::vec3(matrices[i][3]) - skeleton.bindPositions[i]));
  }
  return largest;
}

}  // namespace

bool CheckSkeletonLoaders(const Vfs& vfs) {
  // A bad model only clears this flag and the loop goes on, so one run reports on every model.
  bool passed = true;
  for (const std::string_view path : kSkeletonCheckModels) {
    const auto bytes = vfs.Read(path);
    if (!bytes) {
      LogWarn("anim test: {} not found", path);
      passed = false;
      continue;
    }
    anim::Skeleton skeleton;
    FmdlModel model;
    // Both reads have their own statement so that the second still runs when the first fails;
    // joined by && it would be skipped.
    const bool skeletonRead = anim::ReadFmdlSkeleton(skeleton, *bytes);
    const bool modelRead = FmdlReader::Read(*bytes, path, model);
    const bool match = skeletonRead && modelRead && ReadersMatch(skeleton, model);
    const float bindError = BindError(skeleton);
    LogInfo("anim test: skeleton {} bones {} matches fmdl loader {} bind error {:.2e}", path, skeleton.BoneCount(),
            match ? "yes" : "NO", bindError);
    if (!(match && bindError < 1e-4f)) passed = false;
  }
  return passed;
}

bool CheckPlayerPoseFrame64(const Vfs& vfs) {
  const auto modelBytes = vfs.Read(kSkeletonCheckModels[0]);
  auto streamBytes = vfs.Read(kPlayerPoseStream);
  if (!modelBytes || !streamBytes) return false;
  anim::Skeleton skeleton;
  anim::ReadFmdlSkeleton(skeleton, *modelBytes);
  DemoStream stream;
  if (!stream.file.Parse(std::move(*streamBytes))) return false;
  const std::int32_t actor = stream.file.FindTrack(kTrackSkel, kPlayerPoseActor);
  if (actor < 0) return false;

  constexpr double kFrame = 64.0;
  anim::Pose pose;
  pose.Reset(skeleton.BoneCount());
  int unresolved = 0;
  // The curve and the value are scratch space shared by the calls of the lambda below. Each call
  // may overwrite them, so a value must be used before the next channel is sampled.
  DemoCurve curve;
  glm::vec4 value;
  // True only when the channel exists (a negative index means none), its curve can be built and
  // the curve yields a value at the frame. The order matters: Sample needs the curve that
  // BuildCurve has just filled.
  const auto sampled = [&](std::int32_t channel) {
    return channel >= 0 && stream.BuildCurve(channel, stream.file.firstEndFrame, curve) && curve.Sample(kFrame, value);
  };
  for (const DemoTrackGroup& binding : stream.file.tracks[static_cast<std::size_t>(actor)].groups) {
    const std::int32_t bone = skeleton.FindBoneByCode(binding.groupId);
    if (bone < 0) {
      // Counting instead of stopping lets the log line give the full number of unresolved
      // bindings; a single one fails the check.
      ++unresolved;
      continue;
    }
    const auto b = static_cast<std::size_t>(bone);
    // The sample holds x, y, z, w while the glm::quat constructor takes w first. A channel without
    // a sample leaves the bone's value from Reset in place.
    if (sampled(binding.firstRotationSlot)) pose.rotations[b] = glm::quat(value.w, value.x, value.y, value.z);
    if (sampled(binding.firstOtherSlot)) pose.translations[b] = glm::vec3(value);
  }

  std::vector<glm::mat4> matrices;
  skeleton.ComputeBoneMatrices(pose, matrices);
  // glm matrices are indexed by column, so [3][1] is the y of the translation. A bone that is not
  // found gives 0, which for the head fails the lower limit of 1.4.
  const auto height = [&](std::string_view name) {
    const std::int32_t bone = skeleton.FindBone(name);
    return bone >= 0 && static_cast<std::size_t>(bone) < matrices.size() ? matrices[static_cast<std::size_t>(bone)][3][1]
                                                                           : 0.0f;
  };
  const float head = height("SKL_004_HEAD");
  const float left = height("SKL_032_LFOOT");
  const float right = height("SKL_042_RFOOT");
  // The limits are strict: a head at 1.65 with feet at 0.08 and 0.10 passes, a head at exactly 1.4
  // does not.
  const bool passed = unresolved == 0 && head > 1.4f && head < 1.9f && left < 0.25f && right < 0.25f;
  LogInfo("anim test: gc_p00_010 player pose frame 64: {} unresolved bones, head y {:.3f}, feet y {:.3f} {:.3f} "
          "(model space) {}",
          unresolved, head, left, right, passed ? "ok" : "FAIL");
  return passed;
}

}  // namespace hv::animtest
