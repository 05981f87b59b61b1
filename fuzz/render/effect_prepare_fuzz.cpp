// Fuzz target: an effect from whatever vfx file, placed, ticked and
// prepared for a view with every lookup, sampler and light-block query
// installed: value programs, flipbook sizes, model indices and transforms
// from the file must never make the draw preparation read out of bounds or
// hand a NaN to its sort.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/effects/effect_runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  hv::vfx::EffectRuntime rt;
  rt.fileReader = [&](const std::string&) -> std::optional<std::vector<unsigned char>> { return bytes; };
  auto mesh = std::make_shared<hv::vfx::ModelMesh>();
  mesh->positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  mesh->uvs = {{0, 0}};
  mesh->indices = {0, 1, 2, 2, 7, 0, 1};
  rt.modelLookup = [&](std::uint64_t) -> std::shared_ptr<const hv::vfx::ModelMesh> { return mesh; };
  rt.lightBlockQuery = [](const glm::vec3& centre, const glm::vec3&) {
    hv::vfx::LightBlock b;
    b.lightCount = 3;
    b.lightPosition[0] = centre;
    return b;
  };
  rt.survival = true;
  rt.smokeScale = 0.5f;
  if (!rt.CreateInstance({1, 1}, "fuzz.vfx", glm::mat4(1.0f), 0)) return 0;
  hv::vfx::EffectView view;
  view.position = glm::vec3(0.0f, 1.0f, 5.0f);
  hv::vfx::RenderList list;
  std::vector<hv::vfx::LightOut> lights;
  const auto textures = [](const std::string& name) { return name.empty() ? 0u : 6u; };
  const auto cubes = [](const std::string&) { return 2u; };
  const auto sampler = [](const glm::vec3&, bool) { return hv::vfx::LightingSample{}; };
  for (int tick = 0; tick < 3; ++tick) {
    rt.Update(1.0f / 60.0f, view);
    list.quads.clear();
    list.groups.clear();
    lights.clear();
    rt.PrepareInstances(view, textures, cubes, sampler, list, lights, 0.5f);
    for (const hv::vfx::QuadGroup& g : list.groups) {
      if (std::uint64_t{g.firstQuad} + g.quadCount > list.quads.size()) __builtin_trap();
    }
  }
  return 0;
}
