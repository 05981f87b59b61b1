/*
 * Poses a model's skeleton from a motion through the finger rig and compares the bones with stored
 * frames. Rig, model and bone map must all load before any frame is evaluated; otherwise one
 * failed pose check is reported. Each frame is sampled, evaluated and compared, then its values
 * are made relative to the pose just found and evaluated again, which must give the same
 * positions.
 */
#include "tools/animtest/motion_rig_test.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "formats/anim/fmdl_skeleton.h"
#include "formats/anim/motion.h"
#include "formats/anim/rig.h"
#include "vfs/vfs.h"

namespace hv::animtest {

namespace {

float Component(RefView element, std::uint32_t i) {
  const RefView value = element.Element(i);
  return value.Kind() == RefKind::Number ? static_cast<float>(value.Number()) : 0.0f;
}

}  // namespace

std::string RigModelPath(std::string_view skeleton) {
  // The stem: the file name after the last slash or backslash, without its
  // last extension.
  const std::size_t slash = skeleton.find_last_of("/\\");
  // "x/abc1_def.fmdl" gives the stem "abc1_def" and so
  // "/Assets/qorv/chara/abc/Scenes/abc1_def.fmdl".
  std::string_view name = slash == std::string_view::npos ? skeleton : skeleton.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot in first place is not taken as the start of an extension, as the stem would then be
  // empty.
  if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
  return fmt::format("/Assets/qorv/chara/{}/Scenes/{}.fmdl", name.substr(0, 3), name);
}

RigReport CompareMotionRig(const anim::Gani& motion, RefView root, const Vfs& vfs) {
  RigReport report;
  const RefView rigRef = root.Member("rig");
  // Leaves present false, which tells a reference without a rig from one whose checks ran.
  if (rigRef.IsNull()) return report;
  report.present = true;

  const std::string modelPath = RigModelPath(rigRef.Member("skeleton").Text());
  const auto rigBytes = vfs.Read(kFingerRigPath);
  const auto modelBytes = vfs.Read(modelPath);
  anim::Rig rig;
  anim::Skeleton skeleton;
  anim::BoneMap map;
  std::string error;
  bool usable = rigBytes && modelBytes && rig.Read(*rigBytes, &error);
  // A rig that reads but names a unit type or slot the evaluation cannot use
  // is refused as well: evaluating it would pose nothing meaningful.
  if (usable && !rig.usable) {
    error = "rig has unsupported units or slots";
    usable = false;
  }
  // The map ties the rig to this very skeleton, so the skeleton has to be read before MapBones.
  usable = usable && anim::ReadFmdlSkeleton(skeleton, *modelBytes) && rig.MapBones(map, skeleton);
  if (!usable) {
    report.pose.Fail(fmt::format("rig or skeleton {} unusable {}", modelPath, error));
    return report;
  }

  const RefView bones = rigRef.Member("bones");
  // A differing bone count is one failure; the bones both sides have are still compared.
  report.pose.CheckWith(bones.Count() == skeleton.BoneCount(), [&] {
    return fmt::format("bone count mine {} ref {}", skeleton.BoneCount(), bones.Count());
  });

  anim::RigValues values;
  anim::RigValues relativeValues;
  anim::Pose pose;
  anim::Pose relativePose;
  anim::PoseBuilder builder;
  const RefView frames = rigRef.Member("frames");
  const std::uint32_t frameCount = frames.Count();
  for (std::uint32_t i = 0; i < frameCount; ++i) {
    const RefView frameRef = frames.Element(i);
    const double t = frameRef.Member("frame").Number();
    // Written as a negated less-than so that a NaN frame is skipped too. With 30 frames, 29.5 is
    // compared and 30 is not; a frame count of 0 skips nothing.
    if (motion.frameCount != 0 && !(t < static_cast<double>(motion.frameCount))) continue;
    rig.Sample(motion, t, values, /*loop=*/true);
    rig.Evaluate(map, skeleton, values, pose, builder);

    const RefView positions = frameRef.Member("position");
    const RefView rotations = frameRef.Member("rotation");
    const std::size_t compared = std::min<std::size_t>(positions.Count(), skeleton.BoneCount());
    for (std::size_t b = 0; b < compared; ++b) {
      const auto index = static_cast<std::uint32_t>(b);
      const RefView p = positions.Element(index);
      for (int c = 0; c < 3; ++c) {
        report.pose.NearWith(pose.translations[b][c], Component(p, static_cast<std::uint32_t>(c)), 5e-4,
                             [&] { return fmt::format("frame {} {} p{}", t, skeleton.names[b], c); });
      }
      const RefView r = rotations.Element(index);
      const glm::quat& q = pose.rotations[b];
      const float dot = q.x * Component(r, 0) + q.y * Component(r, 1) + q.z * Component(r, 2) + q.w * Component(r, 3);
      // The absolute value lets q and -q match. For unit quaternions 1 - |dot| is about the angle
      // squared over 8, so 2e-6 allows roughly 0.004 radians. A missing reference rotation reads
      // as zeros, giving 1 and a failure.
      report.pose.NearWith(1.0f - std::fabs(dot), 0.0, 2e-6,
                           [&] { return fmt::format("frame {} {} rotation", t, skeleton.names[b]); });
    }

    // Works on a copy and evaluates into a second pose, because the first pose is both the base of
    // the conversion and the yardstick below.
    relativeValues = values;
    rig.RelativeToParentPose(map, skeleton, pose, relativeValues);
    rig.Evaluate(map, skeleton, relativeValues, relativePose, builder);
    // Runs over the whole skeleton, as this check compares two results of the program and needs no
    // reference bones.
    for (std::size_t b = 0; b < skeleton.BoneCount(); ++b) {
      const float distance = glm::length(relativePose.translations[b] - pose.translations[b]);
      report.relative.NearWith(distance, 0.0, 1e-4,
                               [&] { return fmt::format("frame {} {} relative", t, skeleton.names[b]); });
    }
  }
  return report;
}

}  // namespace hv::animtest
