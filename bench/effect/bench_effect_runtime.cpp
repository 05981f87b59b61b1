// One effect runtime tick beside a reference measured in the same run:
//  - the tick over 100,000 and 200,000 live particles (25 and 50 instances of
//    4,000 particles that outlive the run, every emitter at its cap, so the
//    tick ages, tests and keeps every particle and evaluates every emitter);
//  - the reference: a plain loop adding dt to the age of the same number of
//    particles of the same type, compacted with std::remove_if.
// Read BM_EffectTick/N against BM_PlainAgeLoop/N, and BM_EffectTick/200000
// against BM_EffectTick/100000. The tick must not allocate once warm: every
// operator new during the timed loop is counted and fails the benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "render/effects/effect_runtime.h"
#include "support/alloc/alloc_counter.h"
#include "support/effect/vfx_writer.h"

using hv::test::StartCountingAllocations;
using hv::test::StopCountingAllocations;

namespace {

constexpr std::uint32_t kPerInstance = 4000;
constexpr float kDt = 1.0f / 60.0f;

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

void BM_EffectTick(benchmark::State& state) {
  const auto particles = static_cast<std::uint64_t>(state.range(0));
  static const std::vector<unsigned char> file = BenchEffect();
  hv::vfx::EffectRuntime rt;
  rt.fileReader = [](const std::string&) -> std::optional<std::vector<unsigned char>> { return file; };
  for (std::uint64_t i = 0; i < particles / kPerInstance; ++i) {
    if (!rt.CreateInstance({1, i}, "bench.vfx", glm::mat4(1.0f), 0)) {
      state.SkipWithError("effect does not load");
      return;
    }
  }
  hv::vfx::EffectView view;
  for (int i = 0; i < 4; ++i) rt.Update(kDt, view);  // fill every emitter and settle
  if (rt.ParticleCount() != particles) {
    state.SkipWithError("particles not at their cap after warm-up");
    return;
  }
  StartCountingAllocations();
  for (auto _ : state) {
    rt.Update(kDt, view);
    if (rt.ParticleCount() != particles) {
      StopCountingAllocations();
      state.SkipWithError("a tick changed the particle count");
      return;
    }
  }
  if (StopCountingAllocations() != 0) {
    state.SkipWithError("the tick allocated after warm-up");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * particles));
}
BENCHMARK(BM_EffectTick)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_PlainAgeLoop(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<hv::vfx::Particle> particles(count);
  for (auto& p : particles) p.life = 400000000.0f / 60.0f;
  for (auto _ : state) {
    for (auto& p : particles) p.age += kDt;
    particles.erase(std::remove_if(particles.begin(), particles.end(),
                                   [](const hv::vfx::Particle& p) { return !p.endless && !(p.age < p.life); }),
                    particles.end());
    if (particles.size() != count) {
      state.SkipWithError("the reference dropped particles");
      return;
    }
    benchmark::DoNotOptimize(particles.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}
BENCHMARK(BM_PlainAgeLoop)->Arg(100000)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace
