// Fuzz target: a model file decoded with the model reader and cut into the
// three street tower parts, into a tenement strip (with and without the
// dropped ranges) and given the south tenement's pier sides; every kept index
// must name a kept vertex, every range must lie inside the kept indices and
// the range count must stay.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/model/fmdl.h"
#include "game/survival/street/street_tenement.h"
#include "game/survival/street/street_tower.h"

namespace {

void CheckRanges(const hv::MeshData& mesh, std::size_t ranges) {
  if (mesh.submeshes.size() != ranges) __builtin_trap();
  for (const std::uint32_t i : mesh.indices) {
    if (i >= mesh.vertices.size()) __builtin_trap();
  }
  for (const hv::SubMesh& s : mesh.submeshes) {
    if (s.baseVertex != 0 || std::uint64_t{s.firstIndex} + s.indexCount > mesh.indices.size()) __builtin_trap();
  }
}

}  // namespace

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
  for (const bool drop : {false, true}) {
    hv::MeshData mesh = model;
    const std::size_t triangles = hv::game::CutTenementMesh(mesh, "fuzz", {-60.0f, -10.0f}, {60.0f, 100.0f}, drop);
    if (triangles * 3 != mesh.indices.size()) __builtin_trap();
    CheckRanges(mesh, model.submeshes.size());
  }
  hv::MeshData sides = model;
  const std::size_t quads = hv::game::BuildPierSidesMesh(sides, hv::game::kTenements[0], "fuzz");
  if (quads * 6 != sides.indices.size() || sides.vertices.size() != quads * 4) __builtin_trap();
  CheckRanges(sides, model.submeshes.size());
  return 0;
}
