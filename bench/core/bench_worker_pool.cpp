// ParallelFor's cost: 8 chunks of empty work (the overhead of handing out a
// loop), and a CPU-bound loop against the same loop run serially (the
// reference). Wall-clock times; compare BM_CpuLoopParallel with
// BM_CpuLoopSerial.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/worker_pool.h"

namespace {

constexpr std::uint64_t kItems = 1u << 14;

// About a microsecond of arithmetic per item.
double Work(std::uint64_t i) {
  double x = static_cast<double>(i) * 0.001;
  for (int k = 0; k < 200; ++k) x = std::sin(x) * 1.0001 + 0.5;
  return x;
}

void BM_ParallelForEmpty8Chunks(benchmark::State& state) {
  hv::ParallelFor(8, 8, [](std::uint64_t) {});  // start the pool outside the timing
  for (auto _ : state) {
    hv::ParallelFor(8, 8, [](std::uint64_t i) { benchmark::DoNotOptimize(i); });
  }
}
BENCHMARK(BM_ParallelForEmpty8Chunks)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CpuLoopSerial(benchmark::State& state) {
  std::vector<double> out(kItems);
  for (auto _ : state) {
    for (std::uint64_t i = 0; i < kItems; ++i) out[i] = Work(i);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CpuLoopSerial)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuLoopParallel(benchmark::State& state) {
  std::vector<double> out(kItems);
  const auto chunks = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    hv::ParallelFor(kItems, chunks, [&out](std::uint64_t i) { out[i] = Work(i); });
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_CpuLoopParallel)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
