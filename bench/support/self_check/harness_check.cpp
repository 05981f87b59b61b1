// A benchmark program for checking the benchmarks' own main: one run that
// passes, one that reports an error and one that reports an error in only
// one of its repetitions, picked by --benchmark_filter.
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

// With one iteration each repetition is one call: the second reports an
// error, the others pass, so with three repetitions the passing two still
// make the aggregates.
void BM_FailsInOneRepetition(benchmark::State& state) {
  static int calls = 0;
  if (++calls == 2) state.SkipWithError("wrong result in one repetition");
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_FailsInOneRepetition)->Iterations(1);

}  // namespace
