/*
 * Builds the names of language text entries and "pack:" paths, and reads whole entries; the read
 * without a pack argument passes the program's own pack to the other, so both share one path.
 */
#include "game/date/date_data.h"

#include <algorithm>

#include "vfs/data_pack.h"

namespace hv::game {

std::string DateTextEntry(int language) {
  const int index = std::clamp(language, 0, static_cast<int>(kDateLanguageCodes.size()) - 1);
  return "text/" + std::string(kDateLanguageCodes[static_cast<std::size_t>(index)]) + ".txt";
}

std::optional<std::vector<std::uint8_t>> ReadDataPackFile(const DataPack& pack, std::string_view name) {
  return pack.Read(name);
}

std::optional<std::vector<std::uint8_t>> ReadDataPackFile(std::string_view name) {
  return ReadDataPackFile(DataPack::Get(), name);
}

std::string DataPackLabel(std::string_view name) { return "pack:" + std::string(name); }

}  // namespace hv::game
