// The mix: one render call of one 256-frame block, read as a share of the
// block's real time (5.33 ms at 48 kHz) in the counter "real_time_share":
//   - BM_MixBusy/256: 256 busy voices (mono and stereo PCM, 3D with spread, a
//     moving low-pass, two sends into aux buses, pitch not 0); budget 0.4;
//   - BM_MixPlain/64: 64 plain 2D stereo voices; budget 0.08;
//   - BM_MixPlain/0: no voice; budget 0.002;
//   - BM_PlainMixLoop/64: the reference, a plain loop that adds 64 stereo
//     buffers of 256 frames with one gain each into a stereo sum, the same
//     samples a block of BM_MixPlain/64 mixes: read BM_MixPlain/64 against it.
// No timed render allocates: each benchmark counts operator new over its
// timed loop, reports the count as "allocations" and fails when it is not 0.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "support/alloc/alloc_counter.h"
#include "support/audio/mix_scene.h"

namespace {

using hv::test::StartCountingAllocations;
using hv::test::StopCountingAllocations;
using hv::test::audio::MixScene;

constexpr double kBlockSeconds = 256.0 / 48000.0;

void ReportShare(benchmark::State& state, long allocations) {
  state.counters["real_time_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlockSeconds,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocations"] = static_cast<double>(allocations);
  if (allocations != 0) state.SkipWithError("a render allocated after warm-up");
}

void RunScene(benchmark::State& state, MixScene scene) {
  const auto voices = static_cast<std::uint32_t>(state.range(0));
  const auto engine = hv::test::audio::StartMixScene(scene, voices);
  std::vector<float> out(512);
  for (std::uint64_t i = 0; i < 16; ++i) {
    hv::test::audio::MoveLowPass(*engine, i);
    engine->Render(out.data(), 256, 2);
  }
  if (engine->CopyStatistics().activeVoices != voices) {
    state.SkipWithError("not every voice is playing");
    return;
  }
  std::uint64_t step = 16;
  StartCountingAllocations();
  for (auto _ : state) {
    hv::test::audio::MoveLowPass(*engine, step++);
    engine->Render(out.data(), 256, 2);
    benchmark::DoNotOptimize(out.data());
  }
  const long allocations = StopCountingAllocations();
  if (engine->CopyStatistics().activeVoices != voices) {
    state.SkipWithError("a voice ended during the run");
    return;
  }
  if (voices > 0 && engine->CopyStatistics().peakLeft <= 0.0f) {
    state.SkipWithError("the mix is silent");
    return;
  }
  ReportShare(state, allocations);
}

void BM_MixBusy(benchmark::State& state) { RunScene(state, MixScene::Busy); }
BENCHMARK(BM_MixBusy)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_MixPlain(benchmark::State& state) { RunScene(state, MixScene::Plain); }
BENCHMARK(BM_MixPlain)->Arg(64)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_PlainMixLoop(benchmark::State& state) {
  const auto voices = static_cast<std::size_t>(state.range(0));
  std::vector<float> samples(voices * 2 * 256);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::sin(static_cast<float>(i) * 0.13f) * 0.5f;
  std::vector<float> gains(voices, 0.7f);
  std::vector<float> left(256), right(256);
  StartCountingAllocations();
  for (auto _ : state) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    for (std::size_t v = 0; v < voices; ++v) {
      const float* l = samples.data() + v * 512;
      const float* r = l + 256;
      const float g = gains[v];
      for (std::size_t j = 0; j < 256; ++j) {
        left[j] += l[j] * g;
        right[j] += r[j] * g;
      }
    }
    benchmark::DoNotOptimize(left.data());
    benchmark::DoNotOptimize(right.data());
  }
  const long allocations = StopCountingAllocations();
  if (left[1] == 0.0f) {
    state.SkipWithError("the sum is silent");
    return;
  }
  ReportShare(state, allocations);
}
BENCHMARK(BM_PlainMixLoop)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
