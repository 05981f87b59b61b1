// Fuzz target: the Museum's flattening of a model into a preview mesh, over
// a model file as the model reader decodes it and over a model whose index
// list and sub-mesh ranges come straight from the input (as a mod's
// imported model may carry them): nothing is read past the index list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include <glm/mat4x4.hpp>

#include "formats/model/fmdl.h"
#include "game/ui/archive_previews.h"

namespace {

std::uint32_t Word(const std::uint8_t* data, std::size_t size, std::size_t& at) {
  std::uint32_t v = 0;
  if (at + 4 <= size) std::memcpy(&v, data + at, 4);
  at += 4;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::PreviewMesh mesh;
  hv::FmdlModel read;
  if (hv::FmdlReader::Read(std::span<const std::uint8_t>(data, size), "fuzz.fmdl", read)) {
    (void)hv::game::FlattenLoadedModel(read, "fuzz.fmdl", glm::mat4(1.0f), nullptr, mesh);
  }
  // A model of up to 64 vertices, an index list and sub-meshes from the input.
  hv::FmdlModel model;
  std::size_t at = 0;
  model.vertices.resize(size > 0 ? data[0] % 64 + 1 : 1);
  at = 1;
  const std::uint32_t indexCount = Word(data, size, at) % 256;
  for (std::uint32_t i = 0; i < indexCount && at < size; ++i) model.indices.push_back(data[at++]);
  while (at + 12 <= size && model.submeshes.size() < 32) {
    hv::SubMesh s;
    s.firstIndex = Word(data, size, at);
    s.indexCount = Word(data, size, at);
    s.baseVertex = Word(data, size, at);
    model.submeshes.push_back(s);
  }
  if (!hv::game::FlattenLoadedModel(model, "fuzz.glb", glm::mat4(1.0f), nullptr, mesh)) __builtin_trap();
  if (mesh.positions.size() != model.vertices.size()) __builtin_trap();
  return 0;
}
