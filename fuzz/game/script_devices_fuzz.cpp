// Input script text run with its device side (no pads, no gamepad manager):
// the expectations' kinds, names and numbers, sound ids, key and mouse names,
// the pad bot switch and the focus the script asks for, frame by frame
// against a game that was built but never started. Nothing may crash, and
// the failed checks never outnumber the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/session/game.h"
#include "game/input_script/input_script.h"
#include "game/script_devices/script_devices.h"
#include "vfs/vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::InputScript script;
  script.SetClock([] { return 0.0; });
  hv::game::PadScriptDevices devices(nullptr, nullptr);
  script.SetDevices(&devices);
  script.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  hv::Vfs vfs;
  hv::game::Game game(vfs, nullptr);
  for (std::uint64_t frame = 0; frame < 64; ++frame) {
    hv::InputState input;
    script.Apply(frame, game, input);
    (void)devices.FocusAt(script, frame);
  }
  if (devices.ExpectationsFailed() > devices.ExpectationsCounted()) std::abort();
  return 0;
}
