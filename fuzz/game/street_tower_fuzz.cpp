// Fuzz target: a model file decoded with the model reader and cut into the
// three street tower parts; every kept index must name a kept vertex and
// every range must lie inside the kept indices.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/model/fmdl.h"
#include "game/survival/street/street_tower.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::FmdlModel model;
  if (!hv::FmdlReader::Read(std::span<const std::uint8_t>(data, size), "fuzz.fmdl", model)) return 0;
  for (const hv::game::TowerPart part : {hv::game::TowerPart::Base, hv::game::TowerPart::Storey,
                                         hv::game::TowerPart::Top}) {
    hv::MeshData mesh = model;
    const std::size_t ranges = mesh.submeshes.size();
    const hv::game::TowerCut cut = hv::game::CutTower(mesh, part, "fuzz");
    if (mesh.submeshes.size() != ranges || cut.triangles * 3 != mesh.indices.size() || cut.sides > cut.triangles) {
      __builtin_trap();
    }
    for (const std::uint32_t i : mesh.indices) {
      if (i >= mesh.vertices.size()) __builtin_trap();
    }
    for (const hv::SubMesh& s : mesh.submeshes) {
      if (s.baseVertex != 0 || std::uint64_t{s.firstIndex} + s.indexCount > mesh.indices.size()) __builtin_trap();
    }
  }
  return 0;
}
