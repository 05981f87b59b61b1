// Fuzz target: SAL3 label tables of the sound packages.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/banks/sal3_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<hv::audio::Sal3Entry> entries;
  std::string error;
  if (!hv::audio::ReadSal3Table(std::span(data, size), entries, &error) && error.empty()) __builtin_trap();
  std::size_t sink = 0;
  for (const auto& entry : entries) {
    // Records may overlap, but each one lies inside the table.
    if (entry.payload.size() + entry.text.size() + 18 > size || entry.tag.size() > 4) __builtin_trap();
    sink += entry.payload.size() + entry.text.size();
  }
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}
