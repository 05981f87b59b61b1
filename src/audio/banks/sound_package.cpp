/*
 * Parses a package's entry table into names and byte ranges, leaving the entries' contents where
 * they are, and holds the fixed list of resident packages. The two functions share no state.
 */
#include "audio/banks/sound_package.h"

#include <fmt/format.h>

#include <cstring>

#include "formats/pathcode/span_read.h"

namespace hv::audio {

bool ReadSoundPackage(std::span<const std::uint8_t> bytes, std::vector<PackageEntry>& entries, std::string* error) {
  entries.clear();
  const std::uint64_t size = bytes.size();
  if (size < 8 || std::memcmp(bytes.data(), "SBPL", 4) != 0) {
    if (error) *error = "not a Zelk sound bank package";
    return false;
  }
  const std::uint32_t count = bytes[4];
  const std::uint32_t headerSize = ReadU16LE(bytes.data() + 5);
  // The count and the stored size must agree: 3 entries give exactly 12 * 3 + 8 = 44. Since the
  // header also fits in the file, the loop can read every slot without a bounds check of its own.
  if (headerSize != 12 * count + 8 || headerSize > size) {
    if (error) *error = fmt::format("unexpected header size {} for {} entries", headerSize, count);
    return false;
  }
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* field = bytes.data() + 8 + 12 * std::size_t{i};
    PackageEntry entry;
    const char* name = reinterpret_cast<const char*>(field);
    entry.name.assign(name, strnlen(name, 4));
    entry.offset = ReadU32LE(field + 4);
    entry.size = ReadU32LE(field + 8);
    // Checked before the entry is stored, so each range in the list can be cut from these same
    // bytes.
    if (!SpanHas(size, entry.offset, entry.size)) {
      if (error) *error = fmt::format("entry {} runs past the end of the package", i);
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

const std::vector<std::string>& ResidentPackages() {
  static const std::vector<std::string> kPackages = {
      "/Assets/qorv/sound/asset/sys_resident.sbp",
      "/Assets/qorv/sound/asset/bg_common.sbp",
      "/Assets/qorv/sound/asset/sfx_common.sbp",
      "/Assets/qorv/sound/asset/bgm_common.sbp",
  };
  return kPackages;
}

}  // namespace hv::audio
