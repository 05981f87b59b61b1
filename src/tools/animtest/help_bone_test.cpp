/*
 * Checks a help-bone table by running it over stored poses and measuring how far each bone ends up
 * from the expected place. Table and model are read first, and if either cannot be used a single
 * failed rotation check is the whole result. Otherwise each pose's inputs are copied into two
 * arrays, Evaluate changes them in place, and the same arrays are then compared with the expected
 * output.
 */
#include "tools/animtest/help_bone_test.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "formats/anim/fmdl_skeleton.h"
#include "formats/anim/help_bones.h"
#include "vfs/vfs.h"

namespace hv::animtest {

namespace {

// Component i of an element's array; 0 when missing or not a number.
float Component(RefView element, std::uint32_t i) {
  const RefView value = element.Element(i);
  return value.Kind() == RefKind::Number ? static_cast<float>(value.Number()) : 0.0f;
}

// The reference stores x, y, z, w but glm's constructor takes w first, so component 3 leads: [0,
// 0, 0, 1] becomes the identity.
glm::quat ReadQuat(RefView element) {
  return glm::quat(Component(element, 3), Component(element, 0), Component(element, 1), Component(element, 2));
}

glm::vec3 ReadVec3(RefView element) {
  return {Component(element, 0), Component(element, 1), Component(element, 2)};
}

// The angle between two rotations in radians, in double precision; a
// quaternion of length 0 stands for the identity. q and -q are one rotation.
double RotationAngle(const glm::quat& a, const glm::quat& b) {
  const auto normalised = [](const glm::quat& q) {
    const glm::dquat d(q.w, q.x, q.y, q.z);
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w);
    return length == 0.0 ? glm::dquat(1.0, 0.0, 0.0, 0.0) : d / length;
  };
  const glm::dquat x = normalised(a);
  const glm::dquat y = normalised(b);
  // Rounding can lift the dot product of two equal rotations just above 1, where acos gives NaN,
  // hence the cap. A quarter turn against the identity has dot 0.7071, and twice its arc cosine is
  // 1.5708.
  const double dot = std::fabs(x.x * y.x + x.y * y.y + x.z * y.z + x.w * y.w);
  return 2.0 * std::acos(std::min(dot, 1.0));
}

}  // namespace

HelpBoneReport CompareHelpBonePoses(RefView root, const Vfs& vfs) {
  HelpBoneReport report;
  const std::string framePath(root.Member("frdv").Text());
  const std::string modelPath(root.Member("fmdl").Text());
  const auto tableBytes = vfs.Read(framePath);
  const auto modelBytes = vfs.Read(modelPath);

  anim::HelpBones table;
  anim::Skeleton skeleton;
  std::string error;
  // The order matters: the byte buffers are dereferenced only once both reads succeeded. Only the
  // table's reader is given the error text, so a missing file is reported by the two paths alone.
  const bool usable = tableBytes && modelBytes && table.Read(*tableBytes, &error) &&
                      anim::ReadFmdlSkeleton(skeleton, *modelBytes);
  if (!usable) {
    report.rotation.Fail(fmt::format("{} or {} unusable {}", framePath, modelPath, error));
    return report;
  }

  const std::size_t unknown = table.CountUnsupported();
  report.rotation.CheckWith(unknown == 0, [&] { return fmt::format("{} entries of unknown types", unknown); });

  const RefView poses = root.Member("poses");
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> positions;
  for (std::uint32_t p = 0; p < poses.Count(); ++p) {
    const RefView pose = poses.Element(p);
    const RefView inRotation = pose.Member("rotation");
    const RefView inPosition = pose.Member("position");
    const RefView outRotation = pose.Member("outRotation");
    const RefView outPosition = pose.Member("outPosition");
    // Bounds every index below to both the reference and the skeleton: 60 rotations against 52
    // bones compare 52.
    const std::uint32_t n =
        std::min<std::uint32_t>(inRotation.Count(), static_cast<std::uint32_t>(skeleton.BoneCount()));
    rotations.resize(n);
    positions.resize(n);
    // Refilled for every pose, since after Evaluate the arrays hold the previous pose's results.
    for (std::uint32_t i = 0; i < n; ++i) {
      rotations[i] = ReadQuat(inRotation.Element(i));
      positions[i] = ReadVec3(inPosition.Element(i));
    }
    table.Evaluate(skeleton.bindOffsets, rotations, positions);
    for (std::uint32_t i = 0; i < n; ++i) {
      const double angle = RotationAngle(rotations[i], ReadQuat(outRotation.Element(i)));
      // With a reference of 0 the relative part of the bound vanishes, leaving a plain limit of
      // 1e-4 radians.
      report.rotation.NearWith(angle, 0.0, 1e-4,
                               [&] { return fmt::format("pose {} {} rotation", p, skeleton.names[i]); });
      const float distance = glm::length(positions[i] - ReadVec3(outPosition.Element(i)));
      report.position.NearWith(distance, 0.0, 1e-5,
                               [&] { return fmt::format("pose {} {} position", p, skeleton.names[i]); });
    }
  }
  return report;
}

}  // namespace hv::animtest
