// The range test's index. Besides not crashing: every entry has a non-zero
// packed length and a non-empty path without a line end, and there are never
// more entries than lines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "updater/update/range_test.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<hv::update::FileEntry> entries = hv::setup::ParseRangeIndex(text);
  std::size_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  if (entries.size() > lines) std::abort();
  for (const hv::update::FileEntry& entry : entries) {
    if (entry.packed == 0 || entry.path.empty() || entry.path.find('\n') != std::string::npos) std::abort();
  }
  return 0;
}
