// Fuzz target: LANG text table loading and lookups.
#include <cstddef>
#include <cstdint>

#include "formats/text/lang.h"

// Load's result is ignored, so the lookups run on whatever entries the table then holds, even
// none. Each entry's key must find a text equal to the entry's own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::ui::LangTable table;
  std::string error;
  table.Load(hv::ByteSpan(data, size), &error);
  std::size_t sink = 0;
  for (const auto& [key, entry] : table.entries) {
    const std::string* text = table.Find(key);
    if (!text || *text != entry.text) __builtin_trap();
    sink += table.Text(key).size();
  }
  sink += table.Text("missing").size();
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}
