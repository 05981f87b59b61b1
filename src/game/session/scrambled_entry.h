// The scrambled form of the console game's script entries: a first byte of
// 0x1B or 0x1C, then the text XORed with a running 8-byte mask that starts
// from the name code of the entry's lower-case file name and then takes each
// unscrambled byte as the mask byte for the byte eight places later. The
// unscrambled text ends with one zero byte, which is not part of it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace hv::game {

// Not empty and the first byte is 0x1B or 0x1C.
bool IsScrambledEntry(std::span<const std::uint8_t> bytes);
// When `bytes` is a scrambled entry, unscrambles it into `out` and returns
// true when the text ended with a zero byte (removed). False otherwise; `out`
// is untouched when the bytes are not a scrambled entry. The caller uses
// `out` only on true.
bool DescrambleEntry(std::span<const std::uint8_t> bytes, std::string_view path, std::vector<std::uint8_t>& out);
// The first eight mask bytes of the entry at `path` (only its file name after
// the last '/' counts, in lower case).
std::array<std::uint8_t, 8> EntryMask(std::string_view path);

}  // namespace hv::game
