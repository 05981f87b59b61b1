// Fuzz target: sound packages (".sbp"), their entry table and the SAL3
// tables of their "sab" entries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/banks/sal3_table.h"
#include "audio/banks/sound_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<hv::audio::PackageEntry> entries;
  std::string error;
  const std::span<const std::uint8_t> bytes(data, size);
  const bool ok = hv::audio::ReadSoundPackage(bytes, entries, &error);
  if (ok != error.empty()) __builtin_trap();
  std::vector<hv::audio::Sal3Entry> labels;
  for (const auto& entry : entries) {
    // Every entry kept lies inside the package.
    if (std::uint64_t{entry.offset} + entry.size > size || entry.name.size() > 4) __builtin_trap();
    if (entry.name == "sab") hv::audio::ReadSal3Table(bytes.subspan(entry.offset, entry.size), labels, nullptr);
  }
  return 0;
}
