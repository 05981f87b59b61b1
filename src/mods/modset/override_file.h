// Reading a file a mod ships (an override or a script) whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace hv::mods {

// A mod file may hold at most this many bytes.
inline constexpr std::uintmax_t kMaxOverrideBytes = std::uintmax_t{1} << 30;

// The whole file, or no value when it cannot be read; a file over
// kMaxOverrideBytes is refused with a warning and the game's own file is used.
std::optional<std::vector<std::uint8_t>> ReadOverrideFile(const std::filesystem::path& path);

}  // namespace hv::mods
