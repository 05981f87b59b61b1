// The warm-up job pool against the same jobs run one after the other on the
// calling thread (the reference): CPU-bound jobs of about 50 us, as building
// a pipeline is, and empty jobs for the cost of handing one out. Wall-clock
// times; read BM_WarmupPool/<threads> against BM_SerialJobs of the same job
// kind.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <vector>

#include "render/jobs/pipeline_warmup.h"

namespace {

constexpr int kJobs = 256;

unsigned int Busy() {
  double x = 0.5;
  for (int k = 0; k < 10000; ++k) x = std::sin(x) * 1.0001 + 0.5;
  return x > 0.0 ? 1u : 0u;
}

unsigned int Empty() { return 1u; }

using Job = unsigned int (*)();

void BM_SerialJobs(benchmark::State& state, Job job) {
  std::vector<std::function<unsigned int()>> jobs(kJobs, job);
  for (auto _ : state) {
    unsigned int made = 0;
    for (auto& j : jobs) made += j();
    benchmark::DoNotOptimize(made);
    if (made != kJobs) {
      state.SkipWithError("a job failed");
      return;
    }
  }
}
BENCHMARK_CAPTURE(BM_SerialJobs, busy, &Busy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_SerialJobs, empty, &Empty)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_WarmupPool(benchmark::State& state, Job job) {
  const auto threads = static_cast<unsigned int>(state.range(0));
  for (auto _ : state) {
    hv::vk::PipelineWarmup pool;
    for (int i = 0; i < kJobs; ++i) pool.Add(job);
    pool.Start(threads);
    pool.Join();
    if (pool.made.load() != kJobs) {
      state.SkipWithError("a job did not run");
      return;
    }
  }
}
BENCHMARK_CAPTURE(BM_WarmupPool, busy, &Busy)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WarmupPool, empty, &Empty)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
