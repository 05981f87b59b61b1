// Rig files and rig evaluation: how a motion's sampled values pose a skeleton.
//
// Rig file, little-endian, at least 32 bytes:
//   0  u32 magic 0x21EA256C     4  u32 name offset (NUL-terminated, <= 64 kept)
//   12 u32 unit count U (<= 1024; the file holds 32 + 4 U bytes)
//   16 u32 value slot count     24 u32 bone table offset (0 none)
//   28 u32 parameter table offset (0 none)
//   32 + 4 i: u32 offset of unit i
// Unit at o: u32 type, u16 slot count and u16 bone count (type 11), two s16
// extra fields at 8 and 10, then by type (s16 fields; bones are rig bone
// indices, i.e. bone-table entries):
//   1  root:  slots 16 (rotation), 18 (translation)
//   2, 4:     bone 16, slot 18 (rotation)
//   3  two-bone solve: bones 48, 50; slots 52 (target), 54 (pole rotation);
//             reference axis f32 at 32..40; end bone 56
//   7:        bone 16, slots 18 (rotation), 20 (translation)
//   8  three-bone solve: bones 48, 50, 52; slots 54 (rotation), 56 (target),
//             58 (pole rotation); reference axis f32 at 32..40; end bone 60
//   11 chain: u16-at-6 bones from the s16 at 16, u16-at-4 slots from the s16
//             at 18, each counting up by one
//   others:   nothing; the rig is unusable
// Bone table at T (needs T + 4 bytes): u32 n, then min(n, 4096) pairs of u32
// (kept word, bone name code). Parameter table at Q (needs Q + 8 bytes): u32
// value count c (<= 1024), u32 entry count e (> 0), min(e, 256) u32 entry
// offsets from Q; an entry: u32 id, name at +4 (<= 12 characters), c f32 at
// +16.
//
// A rig is usable when every unit has a supported type, every value slot lies
// in [0, slot count), the slot count fits a motion's 16-bit track slots and
// its chains stay within a sane total of bones and slots. Callers reject
// unusable rigs; one whose slot count exceeds 65536 samples no values.
//
// Evaluation fills a model-space pose; the caller keeps the pose, the values
// and a PoseBuilder from frame to frame, so that nothing is allocated once
// they have grown to the skeleton's size. A rig is not changed after Read and
// may be shared between threads; values, poses and builders belong to one
// caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "formats/anim/motion.h"
#include "formats/anim/skeleton.h"
#include "formats/pathcode/span_read.h"

namespace hv::anim {

inline constexpr std::uint32_t kRigMagic = 0x21EA256C;
inline constexpr std::uint32_t kRigMaxUnits = 1024;
inline constexpr std::uint32_t kRigMaxSlots = 65536;

struct RigUnit {
  std::uint32_t type = 0;
  std::int32_t extra[2] = {0, 0};
  std::vector<std::int32_t> bones;  // rig bone indices
  std::vector<std::int32_t> slots;  // value slots, one per input
  std::int32_t endBone = -1;
  glm::vec3 referenceAxis{0.0f};
};

struct RigBone {
  std::uint32_t kept = 0;
  std::uint32_t code = 0;  // name code of the skeleton bone
};

struct RigParameter {
  std::uint32_t id = 0;
  std::string name;
  std::vector<float> values;
};

// Sampled values of one motion for one rig: per slot a quaternion (x, y, z,
// w) or a translation (x, y, z, 0).
struct RigValues {
  std::vector<glm::vec4> values;
  bool parentRelative = false;
};

// Per rig bone (bone-table entry) the skeleton bone index, -1 when missing.
using BoneMap = std::vector<std::int32_t>;

// The skeleton bone of rig bone `rigBone`, or -1 when it is out of range.
std::int32_t MapBone(const BoneMap& map, std::int32_t rigBone);

// Poses bones of a model-space pose one by one; keeps its done flags between
// calls so that evaluating again allocates nothing.
class PoseBuilder {
 public:
  // Starts a pose of `skeleton`'s bone count: identity rotations, zero
  // translations, nothing done.
  void Begin(const Skeleton& skeleton, Pose& pose);
  // Poses bone `b` from its parent's current pose: translation = T + P
  // applied to the bind offset, rotation P x q when relative, else q.
  void SetBone(std::int32_t b, const glm::quat& q, bool relative) {
    const std::size_t i = static_cast<std::size_t>(b);
    const std::int32_t parent = parentsComplete_ || i < skeleton_->parents.size() ? skeleton_->parents[i] : -1;
    const glm::vec3 offset =
        offsetsComplete_ || i < skeleton_->bindOffsets.size() ? skeleton_->bindOffsets[i] : glm::vec3(0.0f);
    if (parent >= 0 && static_cast<std::size_t>(parent) < done_.size()) {
      const glm::quat p = pose_->rotations[static_cast<std::size_t>(parent)];
      pose_->translations[i] = pose_->translations[static_cast<std::size_t>(parent)] + p * offset;
      pose_->rotations[i] = relative ? p * q : q;
    } else {
      pose_->translations[i] = offset;
      pose_->rotations[i] = q;
    }
    done_[i] = 1;
  }
  // Sets a bone's rotation and translation as given and marks it done.
  void Place(std::int32_t b, const glm::quat& q, const glm::vec3& t);
  // Makes every bone not yet posed follow its parent rigidly at its bind
  // offset (parents first, to a depth of 256).
  void Finish();

  bool Done(std::int32_t b) const {
    return b >= 0 && static_cast<std::size_t>(b) < done_.size() && done_[static_cast<std::size_t>(b)] != 0;
  }

 private:
  void FinishBone(std::int32_t b, int depth);

  const Skeleton* skeleton_ = nullptr;
  Pose* pose_ = nullptr;
  std::vector<std::uint8_t> done_;
  // Checked once per Begin: the skeleton's parent and bind-offset lists
  // cover every bone.
  bool parentsComplete_ = false;
  bool offsetsComplete_ = false;
};

// Two-bone inverse kinematics: the rotations of the upper and lower segment
// that reach from `root` towards `target`, bending towards `pole`, with the
// reference axis mapped to the bend's side axis.
void SolveTwoBone(const glm::vec3& root, const glm::vec3& target, const glm::vec3& pole, const glm::vec3& referenceAxis,
                  const glm::vec3& upperOffset, const glm::vec3& lowerOffset, glm::quat& upperRotation,
                  glm::quat& lowerRotation);

// The rotation that takes unit vector h to s and k to m (largest-of-four
// quaternion of s h^T + m k^T + (m x s)(k x h)^T, normalised).
glm::quat RotationFromPairs(const glm::vec3& h, const glm::vec3& s, const glm::vec3& k, const glm::vec3& m);

struct Rig {
  std::string name;
  std::uint32_t slotCount = 0;
  std::vector<RigUnit> units;
  std::vector<RigBone> bones;
  std::vector<RigParameter> parameters;
  bool usable = false;
  // Per value slot: 0 not named by any unit input, 1 named as a translation,
  // 2 named as a rotation (the last unit naming it decides). Made by Read.
  std::vector<std::uint8_t> slotKinds;

  // Errors: "not a rig file", "bad unit count {}"; the rig is then empty.
  bool Read(ByteSpan file, std::string* error = nullptr);

  // One map entry per bone-table entry; true when every one was found.
  bool MapBones(BoneMap& map, const Skeleton& skeleton) const;

  bool IsRotationInput(std::int32_t unit, std::int32_t input) const;

  // Fills `values` from `motion` at `time` (frames). False when the motion is
  // not rig driven (rotation slots identity, others zero) or the slot count
  // is beyond 65536 (no values).
  bool Sample(const Gani& motion, double time, RigValues& values, bool loop) const;

  glm::quat RootRotation(const RigValues& values) const;
  glm::vec3 RootTranslation(const RigValues& values) const;

  // Fills `pose` in model space. `builder` is scratch kept by the caller.
  void Evaluate(const BoneMap& map, const Skeleton& skeleton, const RigValues& values, Pose& pose,
                PoseBuilder& builder) const;

  // Makes solve targets and pole rotations relative to their bones' parents
  // in `pose`; once per value set.
  void RelativeToParentPose(const BoneMap& map, const Skeleton& skeleton, const Pose& pose, RigValues& values) const;

  // Blends a towards b by `weight` (clamped to [0, 1]) on every slot a unit
  // names; other slots take b's values. A copy of b when a and b differ in
  // length or relative flag. `out` may be a or b.
  void Blend(const RigValues& a, const RigValues& b, float weight, RigValues& out) const;
};

}  // namespace hv::anim
