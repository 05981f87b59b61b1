// ParallelFor's cost: 8 chunks of empty work (the overhead of handing out a
// loop), and a CPU-bound loop against the same loop run serially (the
// reference). Wall-clock times; compare BM_CpuLoopParallel with
// BM_CpuLoopSerial.
#include <benchmark/benchmark.h>

#include <algorithm>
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

// The reference results of Work, computed once serially.
const std::vector<double>& Expected() {
  static const std::vector<double> expected = [] {
    std::vector<double> v(kItems);
    for (std::uint64_t i = 0; i < kItems; ++i) v[i] = Work(i);
    return v;
  }();
  return expected;
}

void BM_ParallelForEmpty8Chunks(benchmark::State& state) {
  hv::ParallelFor(8, 8, [](std::uint64_t) {});  // start the pool outside the timing
  // Each chunk marks its own slot, so the check sees every chunk ran without
  // the chunks sharing a counter.
  std::uint8_t ran[8] = {};
  for (auto _ : state) {
    hv::ParallelFor(8, 8, [&ran](std::uint64_t i) { ran[i] = 1; });
    benchmark::ClobberMemory();
    for (std::uint8_t& r : ran) {
      if (r != 1) {
        state.SkipWithError("a chunk did not run");
        return;
      }
      r = 0;
    }
  }
}
BENCHMARK(BM_ParallelForEmpty8Chunks)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_CpuLoopSerial(benchmark::State& state) {
  const std::vector<double>& expected = Expected();
  std::vector<double> out(kItems);
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), -1.0);  // as the parallel loop does
    for (std::uint64_t i = 0; i < kItems; ++i) out[i] = Work(i);
    benchmark::DoNotOptimize(out.data());
    if (out != expected) {
      state.SkipWithError("the serial loop computed a different result");
      return;
    }
  }
}
BENCHMARK(BM_CpuLoopSerial)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CpuLoopParallel(benchmark::State& state) {
  const std::vector<double>& expected = Expected();
  std::vector<double> out(kItems);
  const auto chunks = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    std::fill(out.begin(), out.end(), -1.0);
    hv::ParallelFor(kItems, chunks, [&out](std::uint64_t i) { out[i] = Work(i); });
    benchmark::DoNotOptimize(out.data());
    if (out != expected) {
      state.SkipWithError("the parallel loop computed a different result");
      return;
    }
  }
}
BENCHMARK(BM_CpuLoopParallel)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
