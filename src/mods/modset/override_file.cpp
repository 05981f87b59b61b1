#include "mods/modset/override_file.h"

#include <fstream>

#include "app/core/log.h"

namespace hv::mods {

std::optional<std::vector<std::uint8_t>> ReadOverrideFile(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  if (size > kMaxOverrideBytes) {
    LogWarn("mods: {} is {} bytes, more than the {} an override may have; the game's own file is used",
            path.string(), size, kMaxOverrideBytes);
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return std::nullopt;
  return bytes;
}

}  // namespace hv::mods
