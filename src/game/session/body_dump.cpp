/*
 * Walks a body mesh through its submeshes, either to hand vertices to a fitting callback or to
 * write the mesh out as raw arrays and text. Both paths check the material index against the list
 * before using it.
 */
#include "game/session/body_dump.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace hv::game {
namespace {

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File Open(const std::filesystem::path& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

}  // namespace

std::size_t FitBodyMesh(MeshData& mesh, std::span<const FmdlMaterial> materials, const FitBodyVertex& fit) {
  std::vector<bool> done(mesh.vertices.size(), false);
  std::size_t fitted = 0;
  for (const SubMesh& sub : mesh.submeshes) {
    // The vertices are not marked here, so a later submesh with a known material can still claim
    // them.
    if (sub.material >= materials.size()) continue;
    for (std::uint32_t i = 0; i < sub.indexCount; ++i) {
      const std::size_t at = static_cast<std::size_t>(sub.firstIndex) + i;
      // The position only grows, so the rest of this submesh's range would lie past the end too.
      if (at >= mesh.indices.size()) break;
      // Indices count from the submesh's base vertex: index 5 with base 100 reaches vertex 105.
      const std::size_t k = static_cast<std::size_t>(mesh.indices[at]) + sub.baseVertex;
      if (k >= mesh.vertices.size() || done[k]) continue;
      done[k] = true;
      // Counts even when `fit` is empty, so the result is the number of vertices reached.
      ++fitted;
      if (fit) fit(mesh.vertices[k], materials[sub.material]);
    }
  }
  return fitted;
}

void WriteBodyDump(const MeshData& mesh, std::span<const FmdlMaterial> materials, const std::filesystem::path& folder) {
  if (File f = Open(folder / "vertices.bin", "wb"))
    std::fwrite(mesh.vertices.data(), sizeof(Vertex), mesh.vertices.size(), f.get());
  if (File f = Open(folder / "indices.bin", "wb"))
    std::fwrite(mesh.indices.data(), sizeof(std::uint32_t), mesh.indices.size(), f.get());
  if (File f = Open(folder / "submeshes.txt", "w")) {
    for (const SubMesh& sub : mesh.submeshes) {
      const std::string& name = sub.material < materials.size() ? materials[sub.material].name : std::string("?");
      const std::string line = fmt::format("{} {} {} {} {} {} {}\n", sub.firstIndex, sub.indexCount,
                                           static_cast<std::int32_t>(sub.baseVertex), sub.material, sub.group,
                                           static_cast<unsigned>(sub.kind), name);
      std::fputs(line.c_str(), f.get());
    }
  }
}

}  // namespace hv::game
