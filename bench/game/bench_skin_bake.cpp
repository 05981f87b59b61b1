// The skin bake against references measured in the same run.
//
// BM_PaintPool / BM_CopyBakeBytes: the texel painting of a 1024 x 1024 still
// bake of a 20,000-triangle surface on the worker pool (32 row chunks), at
// most 40x a memcpy of the same albedo and srm bytes.
// BM_PaintOneChunk / BM_PaintPool: the same painting in one chunk on the
// calling thread, at least 5x slower than on the pool (up to 8 workers and
// the caller).
// BM_BakeSkinWhole: the whole first bake (map, painting, both mip chains) for
// reference; not held to a ratio.
// BM_BakeHit / BM_MapFind: a cache hit of BakeSkin, at most 2x an
// unordered_map find of the same key.
// Every timed result is checked against one made outside the timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/armory/skin_bake.h"

namespace {

namespace armory = hv::game::survival_armory;
using hv::game::SkinBakeSource;

// A bent sheet of 100 x 100 quads (20,000 triangles) filling texture space.
const SkinBakeSource& Sheet() {
  static const SkinBakeSource sheet = [] {
    SkinBakeSource s;
    s.name = "Sheet_7";
    constexpr int q = 100;
    const auto corner = [&](int i, int j, glm::vec3& p, glm::vec3& n, glm::vec2& uv) {
      const float u = static_cast<float>(i) / q, v = static_cast<float>(j) / q;
      const float a = u * 2.5f;
      p = glm::vec3(std::cos(a) * 0.05f, v * 0.3f, std::sin(a) * 0.05f);
      n = glm::vec3(std::cos(a), 0.0f, std::sin(a));
      uv = glm::vec2(u, v);
    };
    for (int j = 0; j < q; ++j) {
      for (int i = 0; i < q; ++i) {
        const int order[6][2] = {{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j}, {i + 1, j + 1}, {i, j + 1}};
        for (const auto& o : order) {
          glm::vec3 p, n;
          glm::vec2 uv;
          corner(o[0], o[1], p, n, uv);
          s.positions.push_back(p);
          s.normals.push_back(n);
          s.uvs.push_back(uv);
        }
      }
    }
    return s;
  }();
  return sheet;
}

const armory::BakeMap& SheetMap() {
  static const armory::BakeMap map = armory::BuildBakeMap(Sheet(), armory::kBakeSize);
  return map;
}

struct Painted {
  std::vector<std::uint8_t> albedo, srm;
};

const Painted& Reference() {
  static const Painted ref = [] {
    Painted p;
    armory::PaintBake(SheetMap(), armory::SkinById(21), Sheet(), -1, p.albedo, &p.srm, 1);
    return p;
  }();
  return ref;
}

void Paint(benchmark::State& state, int chunks) {
  const armory::BakeMap& map = SheetMap();
  const armory::WeaponSkin& skin = armory::SkinById(21);
  const Painted& ref = Reference();
  Painted out;
  for (auto _ : state) {
    armory::PaintBake(map, skin, Sheet(), -1, out.albedo, &out.srm, chunks);
    benchmark::DoNotOptimize(out.albedo.data());
    state.PauseTiming();
    if (out.albedo != ref.albedo || out.srm != ref.srm) state.SkipWithError("painted bytes differ");
    state.ResumeTiming();
  }
}

void BM_PaintPool(benchmark::State& state) { Paint(state, armory::kBakeMaxChunks); }
BENCHMARK(BM_PaintPool)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PaintOneChunk(benchmark::State& state) { Paint(state, 1); }
BENCHMARK(BM_PaintOneChunk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyBakeBytes(benchmark::State& state) {
  const Painted& ref = Reference();
  std::vector<std::uint8_t> albedo(ref.albedo.size()), srm(ref.srm.size());
  for (auto _ : state) {
    std::memcpy(albedo.data(), ref.albedo.data(), albedo.size());
    std::memcpy(srm.data(), ref.srm.data(), srm.size());
    benchmark::DoNotOptimize(albedo.data());
    benchmark::DoNotOptimize(srm.data());
    benchmark::ClobberMemory();
  }
  if (albedo != ref.albedo || srm != ref.srm) state.SkipWithError("copied bytes differ");
}
BENCHMARK(BM_CopyBakeBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Names to indices; no GPU.
class CountTable final : public armory::BakeTextureTable {
 public:
  std::uint32_t Create(std::string_view, hv::gpu::Format, std::span<const hv::TextureLevel> levels) override {
    return levels.size() == 11 ? next_++ : 0;
  }
  std::uint32_t AddRef(std::uint32_t index) override { return index; }
  std::uint64_t Release(std::uint32_t) override { return 0; }
  int& ReleasableCreations() override { return releasable_; }

 private:
  std::uint32_t next_ = 10;
  int releasable_ = 0;
};

void BM_BakeSkinWhole(benchmark::State& state) {
  CountTable table;
  for (auto _ : state) {
    state.PauseTiming();
    armory::ResetBakeCacheForTesting();
    state.ResumeTiming();
    const hv::game::BakeTextures t = armory::BakeSkin(table, Sheet(), 21, false);
    if (t.albedo == 0 || t.srm == 0) state.SkipWithError("nothing baked");
  }
  armory::ResetBakeCacheForTesting();
}
BENCHMARK(BM_BakeSkinWhole)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BakeHit(benchmark::State& state) {
  CountTable table;
  armory::ResetBakeCacheForTesting();
  const hv::game::BakeTextures first = armory::BakeSkin(table, Sheet(), 21, false);
  const std::uint64_t painted = armory::BakePainterCalls();
  for (auto _ : state) {
    const hv::game::BakeTextures t = armory::BakeSkin(table, Sheet(), 21, false);
    benchmark::DoNotOptimize(t);
    if (t.albedo != first.albedo) state.SkipWithError("not the cached bake");
  }
  if (armory::BakePainterCalls() != painted) state.SkipWithError("a hit painted");
  armory::ResetBakeCacheForTesting();
}
BENCHMARK(BM_BakeHit);

void BM_MapFind(benchmark::State& state) {
  std::unordered_map<std::string, armory::BakeEntry> map;
  armory::BakeEntry entry;
  entry.albedo = 10;
  const std::string key = armory::BakeKey(21, Sheet());
  map.emplace(key, entry);
  for (int i = 0; i < 40; ++i) map.emplace(key + std::to_string(i), armory::BakeEntry{});
  for (auto _ : state) {
    const auto it = map.find(key);
    benchmark::DoNotOptimize(it);
    if (it == map.end() || it->second.albedo != 10) state.SkipWithError("key not found");
  }
}
BENCHMARK(BM_MapFind);

}  // namespace
