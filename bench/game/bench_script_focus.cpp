// The window focus an input script asks for, asked once per frame as the
// frame loop does: a script of 10,000 commands against one of 100 in the
// same run (the ratio is what counts). One command in ten is a "focus".
// Every answer is checked.
#include <benchmark/benchmark.h>

#include <string>

#include "game/input_script/input_script.h"
#include "game/script_devices/script_devices.h"

namespace {

void BM_FocusAt(benchmark::State& state) {
  const auto count = static_cast<std::uint64_t>(state.range(0));
  hv::game::InputScript script;
  std::string text;
  for (std::uint64_t i = 0; i < count; ++i) {
    text += i % 10 == 0 ? std::to_string(i + 1) + " focus " + std::to_string(i / 10 % 2) + "\n"
                        : std::to_string(i + 1) + " move 0 1\n";
  }
  script.Parse(text);
  hv::game::PadScriptDevices devices(nullptr, nullptr);
  std::uint64_t frame = 1;
  for (auto _ : state) {
    const std::optional<bool> focused = devices.FocusAt(script, frame);
    // The focus command at or before `frame` is the one at 10 * k + 1.
    if (!focused || *focused != ((frame - 1) / 10 % 2 != 0)) state.SkipWithError("wrong focus");
    frame = frame % count + 1;
  }
}
BENCHMARK(BM_FocusAt)->Arg(100)->Arg(10000);

}  // namespace
