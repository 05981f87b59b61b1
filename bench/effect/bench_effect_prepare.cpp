// One view's effect draw preparation beside a reference measured in the
// same run:
//  - BM_PrepareInstances: 10,000 live sprite particles (5 instances of 2,000)
//    turned into quads and groups by EffectRuntime::PrepareInstances;
//  - BM_FillPrecomputedQuads: the same 10,000 quads written into a reused
//    list from corners, texture rectangles and colours computed beforehand.
// Read BM_PrepareInstances against BM_FillPrecomputedQuads: at most 6x. The
// preparation must not allocate once warm: every operator new during the
// timed loop is counted and fails the benchmark. Every run's quad count is
// checked.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "render/effects/effect_runtime.h"
#include "support/alloc/alloc_counter.h"
#include "support/effect/vfx_writer.h"

using hv::test::StartCountingAllocations;
using hv::test::StopCountingAllocations;

namespace {

// The effect uses this number as the shape's particle cap and as both ends of the emitter's burst
// size, so one burst can fill an instance exactly.
constexpr std::uint32_t kPerInstance = 2000;
constexpr std::uint32_t kInstances = 5;
// Widened before the multiplication so the product, 2,000 x 5 = 10,000, is a size_t like the quad
// and particle counts it is compared with.
constexpr std::size_t kParticles = std::size_t{kPerInstance} * kInstances;

// Builds the effect in memory: one sprite shape under the graph, with the emitter on its port 0
// and the life on its port 1. The equal numMin and numMax and the probability of 100 leave the
// particle count nothing to vary by.
std::vector<unsigned char> BenchEffect() {
  hv::test::VfxWriter w;
  const auto graph = w.AddNode("FxModuleGraph");
  w.Int(graph, "allFrame", 60000).Int(graph, "playMode", 1);
  const auto shape = w.AddNode("FxSpriteShapeNode");
  w.Int(shape, "numSimulatedMaxParticle", kPerInstance);
  const auto emit = w.AddNode("FxIntervalProbabilityEmitNode");
  w.Int(emit, "numMin", kPerInstance).Int(emit, "numMax", kPerInstance).Int(emit, "intervalFrame", 1);
  w.Float(emit, "probability", 100.0f).Int(emit, "lifeFrame", 60000);
  const auto life = w.AddNode("FxConstLifeNode");
  w.Int(life, "lifeFrame", 400000000);  // outlives any run
  w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(shape, graph, 0);
  const auto bytes = w.Build();
  return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A runtime already filled to its cap. The constructor reports failure through ok instead of
// throwing, so a benchmark must test ok before it calls Prepare.
struct Scene {
  hv::vfx::EffectRuntime rt;
  hv::vfx::EffectView view;
  bool ok = false;
  Scene() {
    // Static, so the file is built once for both benchmarks and the reader can return it without a
    // capture; each call hands out its own copy.
    static const std::vector<unsigned char> file = BenchEffect();
    rt.fileReader = [](const std::string&) -> std::optional<std::vector<unsigned char>> { return file; };
    for (std::uint32_t i = 0; i < kInstances; ++i) {
      // The second half of the key is the loop index, which keeps the five instances distinct. A
      // failed creation returns early and leaves ok false.
      if (!rt.CreateInstance({1, i}, "bench.vfx", glm::mat4(1.0f), 0)) return;
    }
    view.position = glm::vec3(0.0f, 0.0f, 10.0f);
    // The ticks happen here and never in Prepare, so every timed pass works on the same particles
    // at the same ages.
    for (int i = 0; i < 4; ++i) rt.Update(1.0f / 60.0f, view);
    ok = rt.ParticleCount() == kParticles;
  }
  // Empties the outputs first, so the sizes checked afterwards belong to one pass. clear() keeps
  // the vectors' capacity, which the check for zero allocations relies on.
  void Prepare(hv::vfx::RenderList& list, std::vector<hv::vfx::LightOut>& lights) {
    list.quads.clear();
    list.groups.clear();
    lights.clear();
    rt.PrepareInstances(view, {}, {}, {}, list, lights, 1.0f);
  }
};

void BM_PrepareInstances(benchmark::State& state) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("particles not at their cap after warm-up");
    return;
  }
  hv::vfx::RenderList list;
  std::vector<hv::vfx::LightOut> lights;
  scene.Prepare(list, lights);  // warm: the scratch and the list reach their size
  if (list.quads.size() != kParticles) {
    state.SkipWithError("not one quad per particle");
    return;
  }
  // Starts after the warming call, so building the scene and growing the lists are not counted.
  StartCountingAllocations();
  for (auto _ : state) {
    scene.Prepare(list, lights);
    benchmark::DoNotOptimize(list.quads.data());
    if (list.quads.size() != kParticles || list.groups.size() != kInstances) {
      // This path leaves by return, so counting has to be switched off here or it would stay on
      // into the next benchmark.
      StopCountingAllocations();
      state.SkipWithError("quad count changed");
      return;
    }
  }
  if (const long made = StopCountingAllocations(); made != 0) {
    state.SkipWithError("the warm view preparation allocated");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kParticles));
}
BENCHMARK(BM_PrepareInstances);

void BM_FillPrecomputedQuads(benchmark::State& state) {
  Scene scene;
  if (!scene.ok) {
    state.SkipWithError("particles not at their cap after warm-up");
    return;
  }
  hv::vfx::RenderList prepared;
  std::vector<hv::vfx::LightOut> lights;
  scene.Prepare(prepared, lights);
  // Two texture corners are enough because the loop below writes uv0 to corners 0 and 2 and uv1 to
  // corners 1 and 3.
  struct Source {
    glm::vec4 corners[4];
    glm::vec2 uv0, uv1;
    glm::vec4 colour;
  };
  std::vector<Source> sources;
  for (const hv::vfx::Quad& q : prepared.quads) {
    sources.push_back({{q.corners[0], q.corners[1], q.corners[2], q.corners[3]}, q.uv[0], q.uv[1], q.colour});
  }
  hv::vfx::RenderList list;
  // Room for all the quads up front keeps emplace_back from reallocating inside the timed loop.
  list.quads.reserve(sources.size());
  hv::vfx::Quad base;
  // Each quad starts as a copy of this one, so fields that Source does not carry still get
  // written, as part of the reference's cost.
  base.flags = hv::vfx::kQuadNoExposure;
  for (auto _ : state) {
    list.quads.clear();
    for (const Source& s : sources) {
      hv::vfx::Quad& q = list.quads.emplace_back(base);
      for (int c = 0; c < 4; ++c) q.corners[c] = s.corners[c];
      q.uv[0] = q.uv[2] = s.uv0;
      q.uv[1] = q.uv[3] = s.uv1;
      q.colour = s.colour;
    }
    benchmark::DoNotOptimize(list.quads.data());
    if (list.quads.size() != kParticles) {
      state.SkipWithError("quad count changed");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kParticles));
}
BENCHMARK(BM_FillPrecomputedQuads);

}  // namespace
