// A benchmark program for checking the benchmarks' own main: one run that
// passes and one that reports an error, picked by --benchmark_filter.
#include <benchmark/benchmark.h>

namespace {

void BM_Passes(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Passes)->Iterations(1);

void BM_ReportsAnError(benchmark::State& state) {
  state.SkipWithError("wrong result");
  for (auto _ : state) {
  }
}
BENCHMARK(BM_ReportsAnError)->Iterations(1);

}  // namespace
