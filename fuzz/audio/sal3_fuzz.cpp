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
  for (const auto& entry : entries) sink += entry.payload.size() + entry.text.size() + entry.tag.size();
  if (sink > size * 2 + 64 * entries.size()) __builtin_trap();
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}
