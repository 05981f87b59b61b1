// Fuzz target: scrambled package entries; the first bytes up to a newline name
// the entry, the rest is its data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vfs/scrambled_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  const std::uint8_t* newline = std::find(data, end, std::uint8_t{'\n'});
  const std::string_view path(reinterpret_cast<const char*>(data), static_cast<std::size_t>(newline - data));
  const std::span<const std::uint8_t> bytes(newline == end ? end : newline + 1, end);
  std::vector<std::uint8_t> out;
  (void)hv::DescrambleEntry(bytes, path, out);
  return 0;
}
