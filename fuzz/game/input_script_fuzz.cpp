// Input script text as a file or --input hands it over. Each input is parsed
// and its first frames are run against a game that was built but never
// started; nothing may crash, and the parsed commands must be in frame
// order with a name each.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/session/game.h"
#include "game/input_script/input_script.h"
#include "vfs/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  hv::game::InputScript script;
  script.SetClock([] { return 0.0; });
  script.Parse(text);
  const auto& commands = script.Commands();
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (commands[i].name.empty()) std::abort();
    if (i > 0 && commands[i - 1].frame > commands[i].frame) std::abort();
  }
  hv::Vfs vfs;
  hv::game::Game game(vfs, nullptr);
  for (std::uint64_t frame = 0; frame < 64; ++frame) {
    hv::InputState input;
    script.Apply(frame, game, input);
  }
  return 0;
}
