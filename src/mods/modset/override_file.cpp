/*
 * Reads a file whole in one pass: the stream opens at its end, so its position gives the size,
 * which is checked before the buffer is made.
 */
#include "mods/modset/override_file.h"

#include <fstream>

#include "core/log.h"

namespace hv::mods {

std::optional<std::vector<std::uint8_t>> ReadOverrideFile(const std::filesystem::path& path, std::uint64_t limit) {
  // A folder opens as a stream on some systems and reports a nonsense size.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff end = in.tellg();
  if (end < 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(end);
  if (size > limit) {
    LogError("mods: {} is {} bytes, more than the {} an override may have; the game's own file is used", path, size,
             limit);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.seekg(0);
  // A file that shrank since it was measured ends the read early and sets the fail state, so no
  // partly filled buffer is returned.
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    return std::nullopt;
  return bytes;
}

}  // namespace hv::mods
