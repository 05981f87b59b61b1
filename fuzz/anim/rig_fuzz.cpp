// Fuzz target: rig files, and everything a rig does with a small skeleton:
// bone mapping, sampling a motion, evaluation, relative values and blends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "formats/anim/rig.h"

namespace {

hv::anim::Skeleton MakeSkeleton(const hv::anim::Rig& rig) {
  hv::anim::Skeleton s;
  for (int i = 0; i < 24; ++i) {
    s.names.push_back("b" + std::to_string(i));
    // A few odd parents: later bones, self, cycles.
    s.parents.push_back(static_cast<std::int16_t>(i == 0 ? -1 : (i % 7 == 0 ? i + 1 : i - 1)));
    s.bindOffsets.push_back(glm::vec3(0.0f, i % 3 == 0 ? 0.0f : 1.0f, 0.1f * i));
    // Codes of the rig's own bones, so that most of them map.
    s.codes.push_back(static_cast<std::size_t>(i) < rig.bones.size() ? rig.bones[i].code : 0xFFFFFFFFu - i);
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  hv::anim::Rig rig;
  std::string error;
  if (!rig.Read(bytes, &error)) return 0;
  const hv::anim::Skeleton skeleton = MakeSkeleton(rig);
  hv::anim::BoneMap map;
  rig.MapBones(map, skeleton);

  // A rig-driven motion with a key per slot, values taken from the input.
  hv::anim::Gani motion;
  motion.flags = hv::anim::kGaniRigDriven;
  motion.frameCount = 10;
  hv::anim::GaniUnit unit;
  for (std::uint32_t slot = 0; slot < std::min<std::uint32_t>(rig.slotCount, 64); ++slot) {
    hv::anim::KeyTrack track;
    track.slot = static_cast<std::uint16_t>(slot);
    track.kind = static_cast<std::uint8_t>(slot % 6);
    glm::vec4 v(0.0f);
    if (size >= 16) std::memcpy(&v, data + (slot * 16) % (size - 15), 16);
    track.keys.push_back({0, v});
    unit.tracks.push_back(track);
  }
  motion.units.push_back(unit);

  hv::anim::RigValues values, other;
  hv::anim::Pose pose;
  hv::anim::PoseBuilder builder;
  rig.Sample(motion, 3.0, values, true);
  rig.Evaluate(map, skeleton, values, pose, builder);
  rig.Sample(motion, 7.0, other, false);
  rig.RelativeToParentPose(map, skeleton, pose, other);
  rig.RelativeToParentPose(map, skeleton, pose, values);
  rig.Blend(values, other, 0.5f, values);
  rig.Evaluate(map, skeleton, values, pose, builder);
  hv::anim::Pose local;
  skeleton.ToLocalPose(pose, local);
  float sink = rig.RootRotation(values).w + rig.RootTranslation(other).x;
  for (const glm::quat& q : local.rotations) sink += q.w;
  volatile float keep = sink;
  (void)keep;
  return 0;
}
