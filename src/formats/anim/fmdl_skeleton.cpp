/*
 * Moves the bone arrays read by FmdlReader into a Skeleton, then derives a name code and a parent
 * offset for each bone.
 */
#include "formats/anim/fmdl_skeleton.h"

#include "core/name_hash.h"
#include "formats/model/fmdl.h"

namespace hv::anim {

bool ReadFmdlSkeleton(Skeleton& skeleton, std::span<const std::uint8_t> fmdlBytes) {
  skeleton = Skeleton{};
  FmdlModel model;
  if (!FmdlReader::Read(fmdlBytes, "skeleton", model)) return false;

  const std::size_t count = model.boneNames.size();
  skeleton.names = std::move(model.boneNames);
  skeleton.parents = std::move(model.boneParents);
  skeleton.bindPositions = std::move(model.bonePositions);
  skeleton.codes.reserve(count);
  skeleton.bindOffsets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    skeleton.codes.push_back(HashName32(skeleton.names[i]));
    const std::int16_t parent = skeleton.parents[i];
    glm::vec3 offset = skeleton.bindPositions[i];
    // A plain difference of model-space positions, with no rotation applied: a bone at height 5
    // under a parent at 3 gets 2.
    if (parent >= 0 && static_cast<std::size_t>(parent) < i) offset -= skeleton.bindPositions[parent];
    skeleton.bindOffsets.push_back(offset);
  }
  return true;
}

}  // namespace hv::anim
