// Fuzzes the glTF import (container, document, buffers with base64 and
// percent-escaped uris, accessors, materials, skins, nodes and meshes).
// Besides not crashing: a refusal leaves the model empty with a reason; an
// accepted model's indices stay inside their submesh's vertices.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "mods/gltf/gltf_import.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static hv::FmdlModel reference = [] {
    hv::FmdlModel m;
    m.boneNames = {"Root", "Spine", "Head"};
    m.groupNames = {"Body", "Hair"};
    return m;
  }();
  // The first byte picks whether a reference model is given.
  const bool withReference = size > 0 && (data[0] & 1) != 0;
  hv::FmdlModel out;
  std::string error;
  const std::span<const std::uint8_t> doc(data, size);
  if (!hv::mods::ImportGltf(doc, "/Assets/qorv/fuzz/m.gltf", withReference ? &reference : nullptr, out, &error)) {
    if (error.empty() || !out.vertices.empty() || !out.name.empty()) std::abort();
    return 0;
  }
  for (const hv::SubMesh& s : out.submeshes) {
    const std::uint64_t vertsBefore = s.baseVertex;
    for (std::uint32_t i = 0; i < s.indexCount; ++i) {
      if (vertsBefore + out.indices[s.firstIndex + i] >= out.vertices.size()) std::abort();
    }
  }
  return 0;
}
