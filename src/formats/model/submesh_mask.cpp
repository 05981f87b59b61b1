#include "formats/model/submesh_mask.h"

#include <algorithm>

namespace hv {

namespace {

bool InSet(std::span<const std::uint64_t> codes, std::uint64_t code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Whether group `g` or one of its first kMaskParentSteps ancestors is named
// in the set.
bool GroupUnder(const std::vector<MeshGroup>& groups, std::size_t g, std::span<const std::uint64_t> codes) {
  for (int step = 0; g < groups.size(); ++step) {
    if (InSet(codes, groups[g].nameCode)) return true;
    const std::int16_t parent = groups[g].parent;
    if (step == kMaskParentSteps || parent < 0) break;
    g = static_cast<std::size_t>(parent);  // past the list ends the loop
  }
  return false;
}

}  // namespace

SubmeshMask SubmeshMaskUnderBones(const MeshData& mesh, std::span<const std::uint64_t> groupCodes) {
  SubmeshMask mask{};
  if (groupCodes.empty()) return mask;
  const std::size_t n = std::min(mesh.submeshes.size(), kSubmeshMaskBits);
  for (std::size_t i = 0; i < n; ++i) {
    if (GroupUnder(mesh.groups, mesh.submeshes[i].group, groupCodes))
      mask[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  return mask;
}

}  // namespace hv
