// Fuzz target: a date script compiled and walked as the date walks it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/date/date_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hv::game::DateScript script;
  std::string error;
  if (!script.Parse(text, &error)) {
    if (!error.starts_with("script line ")) __builtin_trap();
    return 0;
  }
  // Every jump and branch of a parsed script stays inside the list (one past
  // its end at most), every choice command names a choice.
  const auto count = static_cast<std::int32_t>(script.commands.size());
  for (const hv::game::DateCommand& command : script.commands) {
    const bool jumps = command.kind == hv::game::DateCommandKind::Goto || command.kind == hv::game::DateCommandKind::If;
    if (jumps && (command.target < 0 || command.target > count)) __builtin_trap();
    if (command.kind == hv::game::DateCommandKind::Choice &&
        (command.target < 0 || static_cast<std::size_t>(command.target) >= script.choices.size())) {
      __builtin_trap();
    }
  }
  for (const hv::game::DateChoice& choice : script.choices) {
    if (choice.options.empty()) __builtin_trap();
    for (const hv::game::DateOption& option : choice.options) {
      if (option.first < 0 || option.first > count) __builtin_trap();
    }
  }
  // A walk that picks options by the input's bytes; bounded steps.
  hv::game::DateRunner runner(&script);
  runner.Reset();
  std::vector<hv::game::DateCue> cues;
  for (std::size_t step = 0; step < 64; ++step) {
    cues.clear();
    const hv::game::DateStep result = runner.Step(cues);
    if (result == hv::game::DateStep::End) break;
    if (result == hv::game::DateStep::Choice) {
      const hv::game::DateChoice* choice = runner.CurrentChoice();
      if (choice == nullptr) __builtin_trap();
      const int pick = static_cast<int>(data[step % size] % choice->options.size());
      if (!runner.Choose(pick)) __builtin_trap();
    }
    if (result == hv::game::DateStep::Selfie) runner.selfieValues["selfie:you"] = static_cast<int>(step % 5) - 2;
  }
  return 0;
}
