// LANG text tables: the console game's UI texts of one language, as key
// strings each with a text and a 16-bit word.
//
// File layout (little-endian, at least 32 bytes):
//   +0 "LANG", +8 u16 byte order "LE" (0x454C; nothing else is read),
//   +12 u32 entry count, +16 u32 entry table, +20 u32 key base,
//   +24 u32 text base
//   entry i at table + 8i: u32 key offset (from the key base), u32 text
//   offset (from the text base)
//   key: a zero-ended byte string (ended early by the file's end)
//   text: u16 word, then a zero-ended byte string (likewise)
//
// Texts are kept as the stored bytes (UTF-8 for the UI). Entries that share
// text bytes are charged against an allowance proportional to the file size,
// so that a small damaged file cannot expand into gigabytes of copies.
// A loaded table is read-only and may be read from several threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "formats/pathcode/span_read.h"

namespace hv::ui {

inline constexpr std::uint32_t kLangMagic = 0x474E414C;  // "LANG"

struct LangEntry {
  std::string text;
  std::uint16_t word = 0;  // kept; its meaning is not used by the lookups
};

class LangTable {
 public:
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, LangEntry, KeyHash, std::equal_to<>> entries;

  // Clears the table, then reads a whole file. False with the reason in
  // `error` (may be null): "not a LANG file", "only little endian LANG files
  // are supported", "LANG entry {} out of range", "LANG entry {} texts too
  // large for the file". The entries read before a failure stay.
  bool Load(ByteSpan bytes, std::string* error = nullptr);

  // The entry's text, or null when the key is absent.
  const std::string* Find(std::string_view key) const;
  // A copy of the entry's text, or of the key itself when it is absent.
  std::string Text(std::string_view key) const;
};

}  // namespace hv::ui

namespace hv {
using LangTable = ui::LangTable;
}  // namespace hv
