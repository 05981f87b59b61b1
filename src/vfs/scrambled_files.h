// Scrambled game files and package entries.
//
// A scrambled file starts with a u32 marker (0xA0F8EFE6: 8-byte header,
// 0xE3F8EFE6: 16-byte header), then a u32 seed s; the payload after the header
// has each whole little-endian word i XORed with mask m(i), where m(0) comes
// from s and each next mask is the previous one times an odd multiplier plus a
// small multiple of s (32-bit, wrapping). The last 1 to 3 bytes stay as they
// are.
//
// A scrambled entry (the Lua scripts inside fpk packages) starts with 0x1B or
// 0x1C, then the text XORed with a running 8-byte mask that starts from the
// name code of the entry's lower-case file name and then takes each
// unscrambled byte as the mask byte for the byte eight places later. The
// unscrambled text ends with one zero byte, which is not part of it.
//
// The mask constants live in scrambled_files.cpp, in one place. Pure
// functions, callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace hv {

inline constexpr std::uint32_t kScrambledFileMarkerShort = 0xA0F8EFE6u;  // 8-byte header
inline constexpr std::uint32_t kScrambledFileMarkerLong = 0xE3F8EFE6u;   // 16-byte header

// At least 8 bytes and the first word is one of the two markers.
bool IsScrambledFile(std::span<const std::uint8_t> bytes);
// The unscrambled payload of a file IsScrambledFile accepted; empty when the
// file is exactly its header. No value when the file is shorter than its
// header (a 16-byte-header marker on fewer than 16 bytes).
std::optional<std::vector<std::uint8_t>> DescrambleFile(std::span<const std::uint8_t> bytes);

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

// The file mask sequence for seed `s`: m(0), m(1), ... (for scramblers and
// tests).
std::uint32_t FirstFileMask(std::uint32_t s);
std::uint32_t NextFileMask(std::uint32_t mask, std::uint32_t s);

}  // namespace hv
