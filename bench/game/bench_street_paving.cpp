// The street's asphalt laid on a street map of 200,000 vertices (its two
// roads 120,000 of them) through the model cache on lavapipe (validation
// off): PaveStreet(true) — the file read again and decoded, both roads
// mapped, the whole vertex array uploaded, the materials marked — against
// its own FmdlReader::Read of the same file plus the UploadBuffer of the
// same vertex bytes. Read BM_PaveStreet / BM_Reference_ReadAndUpload; the
// bound is 2. Each paving is undone outside the timing.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/log.h"
#include "formats/model/fmdl.h"
#include "game/survival/dressing/survival_dressing.h"
#include "gpu/device.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/street_map_model.h"
#include "support/vulkan/bench_device.h"
#include "support/vulkan/buffer_readback.h"
#include "vfs/vfs.h"

namespace {

// Two roads of 60,000 vertices each, and 1,428 quads in each of the other
// fourteen ranges.
hv::test::StreetMapOptions BigMap() {
  hv::test::StreetMapOptions options;
  options.roadRows = 30000;
  options.fillerQuads = 1428;
  options.sharedRoadVertex = false;  // its index would not fit in 16 bits
  return options;
}

struct Street {
  std::vector<std::uint8_t> file = hv::test::StreetMapModel(BigMap());
  std::shared_ptr<hv::test::MemoryOverrides> overrides = std::make_shared<hv::test::MemoryOverrides>();
  hv::Vfs vfs;
  hv::TextureManager textures;
  hv::SceneRenderer scene;
  std::unique_ptr<hv::ModelCache> cache;
  const hv::ModelEntry* map = nullptr;
  bool ok = false;

  Street() {
    hv::test::BenchVulkan& b = hv::test::SharedBenchVulkan();
    // Each paving logs its three lines; the terminal's speed is not timed.
    hv::SetLogSilenced(true);
    if (!b.ok || !textures.Init(b.device.get())) return;
    scene.SetDevice(b.device.get());
    overrides->Put(hv::test::kStreetMapModelPath, file);
    vfs.SetOverrides(overrides);
    cache = std::make_unique<hv::ModelCache>(vfs, scene, textures);
    map = cache->Get(hv::test::kStreetMapModelPath);
    ok = map != nullptr && map->mesh != nullptr && map->model->vertices.size() >= 199000;
  }
  ~Street() {
    if (cache) cache->ReleaseGpu();
    cache.reset();
    textures.Release();
  }
};

// A device-local buffer's vertices, copied out through a readback buffer.
std::vector<hv::Vertex> ReadBack(const hv::gpu::BufferResource& buffer) {
  const std::vector<std::uint8_t> bytes = hv::test::ReadBackBuffer(*hv::test::SharedBenchVulkan().device, buffer);
  std::vector<hv::Vertex> out(bytes.size() / sizeof(hv::Vertex));
  std::memcpy(static_cast<void*>(out.data()), bytes.data(), out.size() * sizeof(hv::Vertex));
  return out;
}

Street& Shared() {
  static Street* street = new Street;
  return *street;
}

void BM_Reference_ReadAndUpload(benchmark::State& state) {
  Street& s = Shared();
  if (!s.ok) {
    state.SkipWithError("no Vulkan context or street map");
    return;
  }
  for (auto _ : state) {
    hv::FmdlModel model;
    const bool read = hv::FmdlReader::Read(s.file, "survival road", model);
    const bool uploaded = hv::gpu::UploadBuffer(*hv::test::SharedBenchVulkan().device, s.map->mesh->vertexBuffer,
                                                model.vertices.data(), model.vertices.size() * sizeof(hv::Vertex));
    if (!read || !uploaded || model.vertices.size() != s.map->model->vertices.size()) {
      state.SkipWithError("the reference read or upload failed");
      return;
    }
  }
  state.counters["vertices"] = static_cast<double>(s.map->model->vertices.size());
}
BENCHMARK(BM_Reference_ReadAndUpload)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaveStreet(benchmark::State& state) {
  Street& s = Shared();
  if (!s.ok) {
    state.SkipWithError("no Vulkan context or street map");
    return;
  }
  hv::game::SurvivalDressing dressing;
  for (auto _ : state) {
    dressing.PaveStreet(*s.cache, true);
    state.PauseTiming();
    const bool paved = dressing.StreetMaterial() != -1 && dressing.HighlightSaves().size() == 3;
    dressing.PaveStreet(*s.cache, false);
    state.ResumeTiming();
    if (!paved) {
      state.SkipWithError("the street was not paved");
      return;
    }
  }
  // Once more, read back: a road vertex mapped from above in the GPU mesh.
  dressing.PaveStreet(*s.cache, true);
  const std::vector<hv::Vertex> paved = ReadBack(s.map->mesh->vertexBuffer);
  dressing.PaveStreet(*s.cache, false);
  const hv::SubMesh& street = s.map->model->submeshes[15];
  const std::uint32_t v = street.baseVertex + s.map->model->indices[street.firstIndex];
  if (paved.size() != s.map->model->vertices.size() ||
      paved[v].uv0.x != s.map->model->vertices[v].position.x / hv::game::kRoadTile) {
    state.SkipWithError("the road was not mapped from above");
    return;
  }
  state.counters["vertices"] = static_cast<double>(s.map->model->vertices.size());
}
BENCHMARK(BM_PaveStreet)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
