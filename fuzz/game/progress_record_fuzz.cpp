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
  return 0;
}
