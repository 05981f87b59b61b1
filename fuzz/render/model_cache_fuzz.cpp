// Fuzz target: a model file through the model cache without a device (no
// upload): the index and material checks, a subset with a filter and an edit
// that walk every kept triangle, and an edit that grows the vertex list.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "vfs/vfs.h"

namespace {

constexpr std::string_view kPath = "/Assets/qorv/fuzz/model.fmdl";

// The input as the one file the file system has.
class OneFile final : public hv::AssetOverrides {
 public:
  OneFile(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view path) const override {
    if (path == kPath) return bytes_;
    return std::nullopt;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::Vfs vfs;
  vfs.SetOverrides(std::make_shared<OneFile>(data, size));
  hv::SceneRenderer scene;
  hv::TextureManager textures;
  hv::ModelCache cache(vfs, scene, textures);
  const hv::ModelEntry* entry = cache.Get(kPath);
  if (entry != nullptr && entry->model != nullptr) {
    const hv::FmdlModel& m = *entry->model;
    for (const hv::SubMesh& s : m.submeshes) {
      // Every kept index addresses a vertex.
      if (std::uint64_t{s.firstIndex} + s.indexCount > m.indices.size()) __builtin_trap();
      for (std::uint32_t i = 0; i < s.indexCount; ++i) {
        if (std::uint64_t{s.baseVertex} + m.indices[s.firstIndex + i] >= m.vertices.size()) __builtin_trap();
      }
    }
  }
  std::uint32_t seen = 0;
  cache.GetSubset(
      kPath, "subset", [&](const hv::Vertex& v, const hv::FmdlMaterial&) { return (++seen & 1) != 0 || v.uv0.x > 0; },
      [](hv::Vertex& v, const hv::FmdlMaterial&) { v.position.x += 1.0f; });
  cache.GetEdited(kPath, "edited", [](hv::MeshData& mesh) {
    mesh.vertices.resize(mesh.vertices.size() / 2);
    if (!mesh.indices.empty()) mesh.indices[0] = 0xFFFFFFFFu;
  });
  return 0;
}
