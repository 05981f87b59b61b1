// InputScript::Apply per call while every command of the script is still
// ahead: a script of 10,000 commands against one of 100, on the same game.
// Read BM_ApplyAhead/10000 as a ratio to BM_ApplyAhead/100 (at most 1.5).
#include <benchmark/benchmark.h>

#include <string>

#include "game/session/game.h"
#include "game/input_script/input_script.h"
#include "vfs/vfs.h"

namespace {

void BM_ApplyAhead(benchmark::State& state) {
  hv::Vfs vfs;
  hv::game::Game game(vfs, nullptr);
  hv::game::InputScript script;
  const auto count = static_cast<std::uint64_t>(state.range(0));
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) text += std::to_string(1000000000 + i) + " goto 1 2 3 600\n";
  script.Parse(text);
  if (script.Commands().size() != count) {
    state.SkipWithError("the script did not parse whole");
    return;
  }
  std::uint64_t frame = 0;
  for (auto _ : state) {
    hv::InputState input;
    script.Apply(frame++, game, input);
    benchmark::DoNotOptimize(input);
    if (script.nextIndex != 0 || !script.queue.empty() || input.stick_move != 0) {
      state.SkipWithError("a command ran before its frame");
      return;
    }
  }
}
BENCHMARK(BM_ApplyAhead)->Arg(100)->Arg(10000);

}  // namespace
