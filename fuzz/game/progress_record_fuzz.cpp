// Fuzz target: the survival profile line of hv.ini as the session parses it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/save/progress_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::ProgressRecord record;
  record.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  // What the parser keeps is written back unchanged by a second round.
  std::string first, second;
  record.ToLine(first);
  hv::game::ProgressRecord again;
  again.Parse(first);
  again.ToLine(second);
  if (first != second) __builtin_trap();
  // The looks of every weapon stay within the armory's skins and styles.
  for (std::size_t slot = 0; slot < 7; ++slot) {
    const std::int32_t skin = record.SkinInForce(slot);
    const std::int32_t style =
        record.ReloadStyle(slot, [](std::int32_t s) { return static_cast<std::uint8_t>(s % 4); });
    if (skin < 0 || skin > 63 || style < 0 || style > 3) __builtin_trap();
  }
  return 0;
}
