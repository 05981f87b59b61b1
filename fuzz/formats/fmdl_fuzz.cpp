// Fuzz target: model file decoding, then a walk over every triangle; then
// the same bytes as a skeleton, and its bind pose's bone matrices.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/anim/fmdl_skeleton.h"
#include "formats/model/fmdl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  hv::FmdlModel model;
  if (!hv::FmdlReader::Read(bytes, "fuzz.fmdl", model)) return 0;
  std::uint64_t sum = 0;
  for (const hv::SubMesh& s : model.submeshes) {
    if (std::uint64_t{s.firstIndex} + s.indexCount > model.indices.size()) __builtin_trap();
    for (std::uint32_t i = 0; i < s.indexCount; ++i) sum += model.indices[s.firstIndex + i];
  }
  if (model.meshes.size() != model.submeshes.size() || model.groups.size() != model.groupNames.size() ||
      model.boneNames.size() != model.boneParents.size()) {
    __builtin_trap();
  }
  // Bone bytes are offsets into a palette of one matrix per model bone.
  for (const hv::Vertex& v : model.vertices) {
    for (const std::uint8_t b : v.boneIndices) {
      if (b != 0 && b >= model.boneNames.size()) __builtin_trap();
    }
  }

  // The skeleton reader takes the same file; every per-bone list has one
  // entry per bone of the model.
  hv::anim::Skeleton skeleton;
  if (!hv::anim::ReadFmdlSkeleton(skeleton, bytes)) __builtin_trap();
  const std::size_t bones = skeleton.BoneCount();
  if (bones != model.boneNames.size() || skeleton.parents.size() != bones || skeleton.codes.size() != bones ||
      skeleton.bindOffsets.size() != bones || skeleton.bindPositions.size() != bones) {
    __builtin_trap();
  }
  hv::anim::Pose pose;
  pose.Reset(bones);
  std::vector<glm::mat4> matrices;
  skeleton.ComputeBoneMatrices(pose, matrices);
  if (matrices.size() != bones) __builtin_trap();
  return static_cast<int>(sum & 0);
}
