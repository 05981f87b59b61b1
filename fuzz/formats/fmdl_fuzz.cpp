// Fuzz target: model file decoding, then a walk over every triangle.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/model/fmdl.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::FmdlModel model;
  if (!hv::FmdlReader::Read(std::span<const std::uint8_t>(data, size), "fuzz.fmdl", model)) return 0;
  std::uint64_t sum = 0;
  for (const hv::SubMesh& s : model.submeshes) {
    if (std::uint64_t{s.firstIndex} + s.indexCount > model.indices.size()) __builtin_trap();
    for (std::uint32_t i = 0; i < s.indexCount; ++i) sum += model.indices[s.firstIndex + i];
  }
  if (model.meshes.size() != model.submeshes.size() || model.groups.size() != model.groupNames.size() ||
      model.boneNames.size() != model.boneParents.size()) {
    __builtin_trap();
  }
  return static_cast<int>(sum & 0);
}
