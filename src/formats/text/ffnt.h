// FFNT bitmap fonts: the console game's UI fonts, a table of glyph records
// and one sheet of 1-bit glyph images packed eight to a byte (each bit of a
// byte is a separate plane). Also: glyph lookup, pixel queries, the Turkish
// letters the game's fonts lack (drawn from Latin glyphs) and the packing of
// all glyphs into an atlas image with mip levels.
//
// File layout (little-endian):
//   +0 "FXFT", +6 u8 section count S; section k at 16 + 12k: u32 tag, u32
//   offset from the file's start. "GLYP" holds the glyph table, "FTDT" the
//   sheet; other tags are ignored, and a repeated tag's last entry counts.
//   GLYP at G: +2 u8 em size (not 0), +6 u16 glyph count N, +12 u8 padding,
//     +16 N records of 20 bytes: +0 u32 code point (low 28 bits), +4 u16 x,
//     +6 u16 y, +8 u8 width, +9 u8 height, +10 u8 plane (bit 0-7), +11 u8
//     advance, +12 u8 bearing x, +13 s8 bearing y (vertical offset),
//     +14 u16 flags (bits 0 and 1 each take one padding off the advance)
//   FTDT at T: +1 u8 log2 sheet width, +2 u8 log2 sheet height, +4 u32 byte
//     count B; B bytes from T + 16, one byte per pixel, row by row.
//
// Sheet sides above 65536 pixels (beyond the 16-bit glyph coordinates) are
// refused, as is a sheet whose bytes the file does not hold. The atlas is
// 1024 pixels wide and at most kMaxAtlasHeight high.
//
// A font is filled by Load (and SynthesizeGlyphs, BuildAtlas) on one thread;
// afterwards its queries may run on several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/pathcode/span_read.h"

namespace hv::ui {

// The Unicode fallback state of fonts drawn from the program's own font
// files; the game UI defines it. Fonts read from FFNT files have none.
class UnicodeFontState;

inline constexpr std::uint32_t kFfntMagic = 0x54465846;  // "FXFT"
inline constexpr std::uint32_t kFfntGlyphTag = 0x50594C47;  // "GLYP"
inline constexpr std::uint32_t kFfntSheetTag = 0x54445446;  // "FTDT"
inline constexpr std::uint32_t kMaxSheetLog2 = 16;
inline constexpr std::uint32_t kAtlasWidth = 1024;
inline constexpr std::uint32_t kMaxAtlasHeight = 16384;
// Above this many levels the unit and margin make a cell wider than the atlas.
inline constexpr int kMaxAtlasLevels = 9;

struct BitmapGlyph {
  std::uint32_t code = 0;
  std::uint16_t sheetX = 0;
  std::uint16_t sheetY = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t plane = 0;  // 0..7
  std::uint16_t advance = 0;
  // Offset of the bitmap's top-left from the cell's top-left in font pixels,
  // y counting down; signed, as glyphs rendered from font files may start
  // left of or above their cell.
  std::int16_t bearingX = 0;
  std::int16_t bearingY = 0;
  std::uint16_t flags = 0;
  std::uint16_t atlasX = 0;
  std::uint16_t atlasY = 0;
};

// One glyph of a line shaped in a Unicode font, in font pixels of its 48-pixel em.
struct ShapedGlyph {
  // The entry under 0x100000 + the face's glyph index; null for an inline
  // icon and for a glyph the font did not render.
  const BitmapGlyph* glyph = nullptr;
  float penX = 0.0f;     // the advances of all earlier glyphs of the line
  float xOffset = 0.0f;  // the shaper's offset from the pen
  float yOffset = 0.0f;  // the same, growing downwards
  float advance = 0.0f;
  std::int32_t codeIndex = -1;  // an inline icon's U+E000 in the line's code points, else -1
};

// One level of an atlas: width x height bytes, row by row.
struct AtlasImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

class BitmapFont {
 public:
  std::shared_ptr<UnicodeFontState> unicode;  // empty for FFNT fonts
  float unicodeScale = 1.0f;
  std::vector<BitmapGlyph> glyphs;  // sorted by code point
  std::vector<std::uint8_t> sheet;  // sheetWidth x sheetHeight bytes
  // Bitmaps of glyphs drawn by SynthesizeGlyphs (width x height bytes, 1 =
  // ink) or, for fallback fonts, the game UI's coverage bitmaps, by code.
  std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> generated;
  std::uint32_t sheetWidth = 0;
  std::uint32_t sheetHeight = 0;
  std::int32_t em = 0;
  std::int32_t padding = 0;
  std::uint32_t atlasWidth = 0;
  std::uint32_t atlasHeight = 0;
  // Set by whoever uploads the atlas: its texture index, whether that
  // texture exists, and whether the font's glyphs must land on whole pixels.
  std::uint32_t atlasTexture = 0;
  bool ready = false;
  bool pixelExact = false;

  // Empties the font, then reads a whole file. False with the reason in
  // `error` (may be null): "not an FFNT file", "FFNT without GLYP or FTDT",
  // "FFNT entry table truncated", "FFNT entry offset out of range", "FFNT
  // glyph table truncated", "FFNT bitmap 2^{}x2^{} too large", "FFNT bitmap
  // {}x{} does not fit {} bytes". A font that failed must not be used.
  bool Load(ByteSpan bytes, std::string* error = nullptr);

  // Empties the font and fills it from one of the program's own font files
  // (the face registered under `face`): every glyph the UTF-8 `text` needs,
  // rendered at a 48-pixel em into coverage bitmaps, each under 0x100000 +
  // its glyph index and, for the text's characters, under the code point;
  // a right-to-left face takes every glyph it has. False with the reason in
  // `error` (may be null; some failures give none); the font then has no
  // Unicode state and must not be used. Defined with the UI's Unicode fonts
  // (src/ui/unicode), which a caller links.
  bool LoadUnicode(std::string_view face, std::string_view text, bool rightToLeft, std::string* error = nullptr);

  // Shapes a line of code points in a Unicode font: Arabic joined forms,
  // ligatures and marks, left-to-right and right-to-left runs in visual
  // order (the paragraph is right to left when the face is and the line
  // holds Arabic, U+0600-U+06FF). U+E000 becomes an inline icon whose advance
  // is iconWidths[its index], or `defaultIconWidth` past the vector's end.
  // Code points above U+FFFF (and surrogates) are shaped as U+FFFD. Widths
  // in font pixels. Empty for a font without Unicode state, for no code
  // points and when shaping fails. Defined with the UI's Unicode fonts.
  std::vector<ShapedGlyph> Shape(std::span<const std::uint32_t> codes, float defaultIconWidth,
                                 std::span<const float> iconWidths) const;

  // The glyph of exactly this code point, or null (binary search).
  const BitmapGlyph* FindGlyph(std::uint32_t code) const;
  // The glyph of the code point, else of U+25A2, else of "?", else null.
  const BitmapGlyph* FindGlyphOrFallback(std::uint32_t code) const;
  // Whether the glyph's pixel is ink: false outside its box or past the
  // sheet's end; its generated bitmap when it has one, else its sheet plane.
  bool GlyphPixel(const BitmapGlyph& glyph, int x, int y) const;
  // The pixel's coverage 0..255: for a font without a fallback state 255
  // where GlyphPixel is true, else 0; for a fallback font the byte of the
  // glyph's generated bitmap (0 outside the box or without a bitmap).
  std::uint8_t Coverage(const BitmapGlyph& glyph, int x, int y) const;
  // The line height as a factor of the em size: the fallback scale for a
  // fallback font, else (em + 2 padding) / em, 1 when em is 0.
  float LineScale() const;
  // The glyph's advance as a factor of the em size (0 when em is 0).
  float Advance(const BitmapGlyph& glyph) const;

  // Adds the Turkish letters U+011E, U+011F, U+0130, U+0131, U+015E and
  // U+015F that the font lacks, drawn from its G, g, I, i, S and s.
  void SynthesizeGlyphs();

  // Packs every glyph into a 1024-pixel-wide atlas of `mipCount` levels
  // (at least 1), appending the levels to `levels`, and records each glyph's
  // atlas position and the atlas size. With `smooth` each pixel is a 3 x 3
  // weighted blur of the glyph. False, with a log line and nothing appended,
  // when more than kMaxAtlasLevels levels are asked for or the glyphs need
  // more than kMaxAtlasHeight rows.
  bool BuildAtlas(std::vector<AtlasImage>& levels, int mipCount, bool smooth);
};

}  // namespace hv::ui
