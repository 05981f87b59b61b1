// Reading a file a mod ships (a replacement, mod.json, level.json, init.lua)
// whole, with the size limit every such read has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace hv::mods {

// A mod file may hold at most this many bytes (1 GiB; exactly 1 GiB is read).
inline constexpr std::uint64_t kMaxOverrideBytes = std::uint64_t{1} << 30;

// The whole file, or no value when it cannot be opened or read. A file larger
// than `limit` is refused before anything is allocated, with the error line
// "mods: <path> is <n> bytes, more than the <limit> an override may have; the
// game's own file is used". A file of zero bytes gives an engaged empty
// vector. Any thread.
std::optional<std::vector<std::uint8_t>> ReadOverrideFile(const std::filesystem::path& path,
                                                          std::uint64_t limit = kMaxOverrideBytes);

}  // namespace hv::mods
