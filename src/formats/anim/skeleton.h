// Skeleton and pose records shared by the model, motion, rig, player-body,
// cutscene and effect code.
//
// A skeleton lists its bones in index order: name, parent index (negative for
// a root), 32-bit name code (low 32 bits of HashName48 of the name; may be
// empty when the source has none), bind offset from the parent (bind
// rotations are identity, so this is also the bind local translation) and
// model-space bind position.
//
// A pose holds one rotation (quaternion x, y, z, w; glm::quat stores them in
// that order) and one translation per bone. Whether it is model space (rig
// evaluation) or local (a rotation and an offset added to the bind offset)
// is up to the code that fills it. Matrices are glm's, column-major.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::anim {

struct Pose {
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> translations;

  // Exactly `n` bones, each with rotation (0, 0, 0, 1) and zero translation.
  // Reuses the vectors' storage.
  void Reset(std::size_t n);
};

struct Skeleton {
  std::vector<std::string> names;
  std::vector<std::int16_t> parents;
  std::vector<std::uint32_t> codes;
  std::vector<glm::vec3> bindOffsets;
  std::vector<glm::vec3> bindPositions;

  std::size_t BoneCount() const { return names.size(); }

  // Index of the first bone named exactly `name`, or -1.
  std::int32_t FindBone(std::string_view name) const;
  // Index of the first bone whose name code is `code`, or -1 (also when the
  // skeleton has no codes).
  std::int32_t FindBoneByCode(std::uint32_t code) const;

  // One model-space matrix per bone from a local pose: parent matrix x
  // translate(bind offset + translation) x rotate(rotation). A root, or a bone
  // whose parent does not come before it, starts from the identity. Missing
  // pose entries count as identity and zero. Reuses `out`'s storage.
  void ComputeBoneMatrices(const Pose& local, std::vector<glm::mat4>& out) const;

  // Skinning matrices: each bone matrix x translate(-bind position).
  void SkinMatrices(std::span<const glm::mat4> boneMatrices, std::vector<glm::mat4>& out) const;

  // Skinning matrices with per-bone scales: the bone matrix is parent matrix
  // x translate(parent's scale * (bind offset + translation)) x
  // rotate(rotation); the skinning matrix is that x scale(own scale) x
  // translate(-bind position). Missing scales count as (1, 1, 1).
  void ScaledSkinMatrices(const Pose& local, std::span<const glm::vec3> scales, std::vector<glm::mat4>& out) const;

  // A model-space pose to local rotations and translation offsets from the
  // bind offsets, for min(bone count, pose length) bones: local rotation =
  // normalised(conj(P) x rotation), local translation = conj(P) applied to
  // (translation - T) minus the bind offset, with P, T the parent's model
  // rotation and translation (identity and zero without a parent).
  void ToLocalPose(const Pose& model, Pose& local) const;
};

}  // namespace hv::anim
