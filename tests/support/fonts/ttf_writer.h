// A minimal TrueType font for tests: the tables a font loader needs (head,
// hhea, maxp, cmap format 4, loca, glyf, hmtx, name) and one filled square
// per character, so that a test can ask for glyphs of known size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::test::fonts {

struct TtfGlyphSpec {
  std::uint16_t code = 0;      // a BMP character
  std::uint16_t side = 0;      // the square's side in font units
  std::uint16_t advance = 0;   // in font units
};

struct TtfSpec {
  std::string family = "Halvane Test";
  std::uint16_t unitsPerEm = 64;
  std::int16_t ascender = 56;
  std::int16_t descender = -8;
  std::vector<TtfGlyphSpec> glyphs;  // glyph i + 1; glyph 0 is empty
};

// The font's bytes (big-endian, tables sorted by tag; checksums left 0).
std::vector<std::uint8_t> WriteTtf(const TtfSpec& face);

}  // namespace hv::test::fonts
