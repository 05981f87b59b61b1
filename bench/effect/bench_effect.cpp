// Effect speed beside references measured in the same run:
//  - reading a vfx file of 4,000 sprite shapes (28,001 nodes, each shape with
//    an emitter, a life, a material and three vector nodes) against a copy of
//    its bytes into a fresh vector plus one pass summing them;
//  - building the effect definition of the same file against reading it.
// Read each pair as a ratio of their times.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "formats/effect/effect_def.h"
#include "formats/effect/vfx_file.h"
#include "support/effect/vfx_writer.h"

namespace {

const std::vector<std::uint8_t>& BigFile() {
  static const std::vector<std::uint8_t> bytes = [] {
    hv::test::VfxWriter w;
    const auto graph = w.AddNode("FxModuleGraph");
    for (int i = 0; i < 4000; ++i) {
      const auto shape = w.AddNode("FxSpriteRotShapeNode");
      w.Float(shape, "centerU", 0.25f).Int(shape, "sortMode", 1);
      const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
      w.Float(emit, "probability", 50.0f).Int(emit, "numMax", 4);
      const auto life = w.AddNode("FxRandomLifeNode");
      const auto mat = w.AddNode("FxDynamicLuminanceMaterialNode");
      w.String(mat, "textureFile", "/Assets/qorv/effect/gr_pic/sample_texture.ftex");
      const auto rnd = w.AddNode("FxRandomVectorNode");
      w.Vector(rnd, "randomMax", {1, 2, 3, 4});
      const auto key = w.AddNode("FxKeyframeVectorNode");
      w.Floats(key, "xTimes", {0.0f, 0.5f, 1.0f}).Floats(key, "xValues", {0.0f, 1.0f, 0.0f});
      const auto uv = w.AddNode("FxUVAnimeIntervalVectorNode");
      w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(mat, shape, 2);
      w.Connect(rnd, shape, 3).Connect(key, shape, 4).Connect(uv, shape, 5).Connect(rnd, key, 0);
      w.Connect(shape, graph, static_cast<std::uint8_t>(i % 200));
    }
    return w.Build();
  }();
  return bytes;
}

void BM_CopyAndSumReference(benchmark::State& state) {
  const auto& bytes = BigFile();
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(std::accumulate(copy.begin(), copy.end(), std::uint64_t{0}));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_CopyAndSumReference)->Unit(benchmark::kMillisecond);

void BM_ReadVfxFile(benchmark::State& state) {
  const auto& bytes = BigFile();
  for (auto _ : state) {
    hv::vfx::VfxFile file;
    if (!hv::vfx::ReadVfxFile(bytes, file)) {
      state.SkipWithError("unreadable fixture");
      return;
    }
    benchmark::DoNotOptimize(file.nodes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReadVfxFile)->Unit(benchmark::kMillisecond);

void BM_BuildEffectDef(benchmark::State& state) {
  hv::vfx::VfxFile file;
  if (!hv::vfx::ReadVfxFile(BigFile(), file)) {
    state.SkipWithError("unreadable fixture");
    return;
  }
  for (auto _ : state) {
    const auto def = hv::vfx::BuildEffectDef(file, "bench");
    if (!def || def->shapes.size() != 4000) {
      state.SkipWithError("unexpected shape count");
      return;
    }
    benchmark::DoNotOptimize(def.get());
  }
}
BENCHMARK(BM_BuildEffectDef)->Unit(benchmark::kMillisecond);

}  // namespace
