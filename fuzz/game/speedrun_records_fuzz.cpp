// Fuzz target: the speedrun's records file (speedrun.ini) as the timer reads
// it, and the records text written from what it kept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/extras/speedrun_timer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::SpeedrunTimer timer([] { return std::int64_t{0}; });
  timer.ReadRecordsText(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string text = timer.RecordsText();
  // The writer's text is read again as the next start would.
  hv::game::SpeedrunTimer again([] { return std::int64_t{0}; });
  again.ReadRecordsText(text);
  (void)again.RecordsText();
  return 0;
}
