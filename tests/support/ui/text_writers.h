// Fixture writers for LANG text tables and FFNT bitmap fonts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hv::test::ui {

struct LangEntrySpec {
  std::string key;
  std::string text;
  std::uint16_t word = 0;
};

struct LangWritten {
  std::vector<std::uint8_t> bytes;
  std::uint64_t table = 0;
  std::uint64_t keyBase = 0;
  std::uint64_t textBase = 0;
  std::vector<std::uint32_t> textOffsets;  // per entry, from the text base
};

// Header, entry table, keys, then texts (each a u16 word and the text).
LangWritten WriteLang(const std::vector<LangEntrySpec>& entries);

struct FfntGlyphSpec {
  std::uint32_t code = 0;
  std::uint8_t plane = 0;
  std::uint8_t advance = 0;
  std::uint8_t kept = 0;
  std::int8_t yOffset = 0;
  std::uint16_t flags = 0;
  // Rows of the same length, '#' for ink.
  std::vector<std::string> rows;
};

struct FfntSpec {
  std::uint8_t em = 16;
  std::uint8_t padding = 0;
  std::uint8_t log2Width = 6;
  std::uint8_t log2Height = 6;
  std::optional<std::uint32_t> sheetBytes;  // written in place of width x height
  bool withGlyphs = true;
  bool withSheet = true;
  std::vector<FfntGlyphSpec> glyphs;  // written in this order
};

struct FfntWritten {
  std::vector<std::uint8_t> bytes;
  std::uint64_t glyphSection = 0;
  std::uint64_t sheetSection = 0;
};

// Header with a section table ("GLYP", then "FTDT"), the glyph table and the
// sheet; glyphs are placed left to right in rows of the sheet, each in its
// own plane bit.
FfntWritten WriteFfnt(const FfntSpec& fixture);

}  // namespace hv::test::ui
