// Scramblers for tests and fuzz seeds: the inverse of the descramblers of
// vfs/scrambled_files.h, with the same constants.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace hv::test {

// The scrambled entry form of `text` for an entry at `path` (first byte 0x1B).
std::vector<std::uint8_t> ScrambleEntry(std::string_view text, std::string_view path);

// A scrambled file of `payload` with seed `s`: an 8-byte header, or a 16-byte
// one (bytes 8 to 15 zero) when `longHeader`.
std::vector<std::uint8_t> ScrambleFile(const std::vector<std::uint8_t>& payload, std::uint32_t s, bool longHeader);

}  // namespace hv::test
