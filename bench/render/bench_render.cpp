// Texture manager and model cache speed, each beside its reference:
//   BM_DecodeAhead64Bc3 / BM_DecodeOneByOne64Bc3: 64 zlib-chunked 1024 x 1024
//     BC3 textures decoded ahead on the worker pool, against the same 64
//     decoded one after the other on the calling thread (wall-clock time);
//     both hold the 64 decoded textures until the timing pauses.
//   BM_ModelCacheGetCached / BM_HashMapFind: Get of a cached key against a
//     hash-map find of the same string.
//   BM_FlushMaterialTable / BM_Memcpy1_5MiB: a flush of 16384 material
//     records with remaps against a memcpy of their 1.5 MiB.
// The device is the in-memory fake: only CPU work is measured.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/gpu/fake_device.h"
#include "vfs/vfs.h"

namespace {

constexpr int kTextures = 64;

// 64 BC3 textures of 1024 x 1024 in 64 KiB zlib chunks, with texture-like
// content that zlib can pack.
struct Bc3Archive {
  hv::test::MemoryTextureArchive archive;
  std::vector<std::string> paths;
  Bc3Archive() {
    for (int t = 0; t < kTextures; ++t) {
      hv::test::FtexDesc d;
      d.format = 4;
      d.width = d.height = 1024;
      d.mipCount = 1;
      d.flags = 1;  // chunked
      std::vector<std::uint8_t> blocks(256 * 256 * 16);
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i] = static_cast<std::uint8_t>((i / 48 + static_cast<std::size_t>(t)) * 13 + (i % 16) * 5);
      }
      d.mips.push_back({std::move(blocks)});
      paths.push_back("/Assets/qorv/bench/t" + std::to_string(t));
      archive.PutTexture(paths.back(), hv::test::WriteFtex(d));
    }
  }
};

Bc3Archive& Archive() {
  static Bc3Archive archive;
  return archive;
}

void BM_DecodeOneByOne64Bc3(benchmark::State& state) {
  Bc3Archive& a = Archive();
  for (auto _ : state) {
    // The 64 decoded textures are held together, as the decode-ahead holds
    // them until they are taken, and freed outside the timing as there.
    std::vector<hv::FtexTexture> held(a.paths.size());
    for (std::size_t i = 0; i < a.paths.size(); ++i) {
      hv::FtexTexture& texture = held[i];
      if (!hv::LoadFtexTexture(a.archive, nullptr, a.paths[i], texture) ||
          texture.mips[0].size() != 256 * 256 * 16) {
        state.SkipWithError("a texture did not decode");
        return;
      }
      benchmark::DoNotOptimize(texture.mips[0].data());
    }
    state.PauseTiming();
    held.clear();
    held.shrink_to_fit();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DecodeOneByOne64Bc3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeAhead64Bc3(benchmark::State& state) {
  Bc3Archive& a = Archive();
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  if (!textures.Init(&device)) {
    state.SkipWithError("no texture manager");
    return;
  }
  for (auto _ : state) {
    textures.DecodeAhead(a.archive, a.paths);
    for (const std::string& path : a.paths) {
      while (textures.IsDecoding(path)) std::this_thread::yield();
    }
    // Outside the timing: every decode is taken, then the textures go again.
    state.PauseTiming();
    ++textures.releasableCreations;
    const int taken = textures.FinishDecoded(a.archive, kTextures);
    --textures.releasableCreations;
    bool all = taken == kTextures;
    for (const std::string& path : a.paths) {
      const std::uint32_t index = textures.Find(path);
      all = all && index != 0;
      textures.AddRef(index);
      textures.Release(index);
    }
    textures.FlushMaterialTable();
    state.ResumeTiming();
    if (!all) {
      state.SkipWithError("a decode-ahead did not load");
      return;
    }
  }
}
BENCHMARK(BM_DecodeAhead64Bc3)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr char kModelPath[] = "/Assets/qorv/bench/chara/model_body_main0_def.fmdl";

void BM_ModelCacheGetCached(benchmark::State& state) {
  hv::test::FmdlWriter w;
  w.AddMaterial("m", 0, {}, {});
  const std::array<float, 3> tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const std::uint16_t indices[] = {0, 1, 2};
  w.AddSimpleMesh(tri, indices, 0);
  auto overrides = std::make_shared<hv::test::MemoryOverrides>();
  overrides->Put(kModelPath, w.Write().bytes);
  hv::Vfs vfs;
  vfs.SetOverrides(overrides);
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  hv::SceneRenderer scene;
  scene.SetDevice(&device);
  if (!textures.Init(&device)) {
    state.SkipWithError("no texture manager");
    return;
  }
  hv::ModelCache cache(vfs, scene, textures);
  // A cache of some size, as in a loaded stage.
  for (int i = 0; i < 200; ++i) {
    auto model = std::make_shared<hv::FmdlModel>();
    cache.Get("/Assets/qorv/bench/other" + std::to_string(i) + ".fmdl", model);
  }
  const hv::ModelEntry* first = cache.Get(kModelPath);
  const std::string_view path(kModelPath);
  for (auto _ : state) {
    const hv::ModelEntry* entry = cache.Get(path);
    if (entry != first || entry == nullptr) {
      state.SkipWithError("the cached entry was not returned");
      return;
    }
    benchmark::DoNotOptimize(entry);
  }
}
BENCHMARK(BM_ModelCacheGetCached);

void BM_HashMapFind(benchmark::State& state) {
  std::unordered_map<std::string, int> map;
  for (int i = 0; i < 200; ++i) map.emplace("/Assets/qorv/bench/other" + std::to_string(i) + ".fmdl", i);
  map.emplace(kModelPath, -1);
  const std::string key(kModelPath);
  for (auto _ : state) {
    const auto it = map.find(key);
    if (it == map.end()) {
      state.SkipWithError("not found");
      return;
    }
    benchmark::DoNotOptimize(it->second);
  }
}
BENCHMARK(BM_HashMapFind);

void BM_FlushMaterialTable(benchmark::State& state) {
  hv::test::FakeDevice device;
  hv::TextureManager textures;
  if (!textures.Init(&device)) {
    state.SkipWithError("no texture manager");
    return;
  }
  hv::MaterialRecord r;
  while (textures.MaterialsInUse() < hv::TextureManager::kMaxMaterials) {
    r.baseTexture = textures.MaterialsInUse() % 64;
    r.normalTexture = 1;
    r.specularTexture = (textures.MaterialsInUse() + 7) % 64;
    textures.AddMaterial(r);
  }
  for (std::uint32_t t = 8; t < 24; ++t) textures.Remap(t, t + 100);
  const auto* gpu = static_cast<const hv::MaterialRecord*>(textures.MaterialBuffer().mapped);
  for (auto _ : state) {
    textures.SetMaterial(1, r);  // marks the table changed
    textures.FlushMaterialTable();
    benchmark::DoNotOptimize(gpu);
    if (gpu == nullptr || gpu[8].baseTexture != 108 || gpu[30].baseTexture != 30) {
      state.SkipWithError("the flush did not write the remapped records");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * hv::TextureManager::kMaxMaterials *
                          sizeof(hv::MaterialRecord));
}
BENCHMARK(BM_FlushMaterialTable)->Unit(benchmark::kMicrosecond);

void BM_Memcpy1_5MiB(benchmark::State& state) {
  constexpr std::size_t kBytes = std::size_t{hv::TextureManager::kMaxMaterials} * sizeof(hv::MaterialRecord);
  std::vector<std::uint8_t> from(kBytes, 1);
  std::vector<std::uint8_t> to(kBytes);
  for (auto _ : state) {
    from[state.iterations() % kBytes] = static_cast<std::uint8_t>(state.iterations());
    std::memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    if (to[0] != from[0]) {
      state.SkipWithError("copy failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBytes));
}
BENCHMARK(BM_Memcpy1_5MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
