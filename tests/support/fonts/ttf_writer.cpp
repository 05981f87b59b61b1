/*
 * Builds a TrueType font image in memory, big-endian throughout. The glyph specs are sorted by
 * character code first, and loca, glyf, hmtx and cmap then walk that one sorted list, so that
 * entry i means glyph i + 1 in each of them. Each table is serialised into its own buffer and
 * stored in a map keyed by tag; the end of WriteTtf writes the table directory from that map and
 * appends the tables in the same order.
 */
#include "support/fonts/ttf_writer.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace hv::test::fonts {
namespace {

struct Be {
  std::vector<std::uint8_t> bytes;
  void U8(std::uint8_t v) { bytes.push_back(v); }
  // Takes 32 bits and keeps the low 16, so sums and wrapped differences can be passed without a
  // cast.
  void U16(std::uint32_t v) {
    U8(static_cast<std::uint8_t>(v >> 8));
    U8(static_cast<std::uint8_t>(v));
  }
  // Negative values go out as two's complement: -8 becomes 0xFFF8.
  void I16(std::int32_t v) { U16(static_cast<std::uint16_t>(v)); }
  void U32(std::uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void Zeros(std::size_t n) { bytes.resize(bytes.size() + n, 0); }
  void Align4() {
    while (bytes.size() % 4) U8(0);
  }
};

// Packs the first character into the top byte, so the numeric order of the map's keys is the
// alphabetical order of the tags. The text must have at least four characters.
std::uint32_t Tag(std::string_view t) {
  return (std::uint32_t(std::uint8_t(t[0])) << 24) | (std::uint32_t(std::uint8_t(t[1])) << 16) |
         (std::uint32_t(std::uint8_t(t[2])) << 8) | std::uint8_t(t[3]);
}

}  // namespace

std::vector<std::uint8_t> WriteTtf(const TtfSpec& face) {
  std::vector<TtfGlyphSpec> glyphs = face.glyphs;
  // A format 4 cmap is searched by ascending end code, so the segments must come out sorted.
  // Duplicate codes are kept and give two segments with the same code.
  std::sort(glyphs.begin(), glyphs.end(), [](const TtfGlyphSpec& a, const TtfGlyphSpec& b) { return a.code < b.code; });
  const std::uint32_t numGlyphs = static_cast<std::uint32_t>(glyphs.size()) + 1;
  std::uint16_t maxSide = 0;
  std::uint16_t maxAdvance = 0;
  for (const TtfGlyphSpec& g : glyphs) {
    maxSide = std::max(maxSide, g.side);
    maxAdvance = std::max(maxAdvance, g.advance);
  }
  std::map<std::uint32_t, std::vector<std::uint8_t>> tables;

  Be glyf;
  // Each glyph pushes its end offset, which is also the start of the next one, so loca holds
  // numGlyphs + 1 entries. Two squares give 0, 0, 36, 72.
  std::vector<std::uint32_t> loca = {0, 0};  // glyph 0 is empty
  for (const TtfGlyphSpec& g : glyphs) {
    const std::int32_t s = g.side;
    glyf.I16(1);  // one contour
    glyf.I16(0);
    glyf.I16(0);
    glyf.I16(s);
    glyf.I16(s);
    glyf.U16(3);  // last point
    glyf.U16(0);  // no instructions
    for (int i = 0; i < 4; ++i) glyf.U8(0x01);  // on curve, 16-bit deltas
    // (0, 0) -> (0, s) -> (s, s) -> (s, 0): clockwise.
    for (const std::int32_t dx : {0, 0, s, 0}) glyf.I16(dx);
    for (const std::int32_t dy : {0, s, 0, -s}) glyf.I16(dy);
    // A square takes 34 bytes (10 header, 4 counts, 4 flags, 16 deltas) and is padded to 36. The
    // padding has to come before the offset is pushed.
    glyf.Align4();
    loca.push_back(static_cast<std::uint32_t>(glyf.bytes.size()));
  }
  tables[Tag("glyf")] = glyf.bytes;
  Be locaTable;
  for (const std::uint32_t offset : loca) locaTable.U32(offset);
  tables[Tag("loca")] = locaTable.bytes;

  Be head;
  head.U32(0x00010000);
  head.U32(0x00010000);
  head.U32(0);           // checksum adjustment
  head.U32(0x5F0F3CF5);  // magic
  head.U16(0x000B);      // baseline at y 0, integer scaling
  head.U16(face.unitsPerEm);
  head.Zeros(16);  // created, modified
  head.I16(0);
  head.I16(0);
  head.I16(maxSide);
  head.I16(maxSide);
  head.U16(0);  // mac style
  head.U16(8);  // lowest readable size
  head.I16(2);
  head.I16(1);  // long loca offsets
  head.I16(0);
  tables[Tag("head")] = head.bytes;

  Be hhea;
  hhea.U32(0x00010000);
  hhea.I16(face.ascender);
  hhea.I16(face.descender);
  hhea.I16(0);
  hhea.U16(maxAdvance);
  hhea.I16(0);
  hhea.I16(0);
  hhea.I16(maxSide);
  hhea.I16(1);
  hhea.I16(0);
  hhea.Zeros(10);  // caret offset, reserved
  hhea.I16(0);
  // As many full metrics as glyphs, so hmtx needs no trailing list of bare side bearings.
  hhea.U16(numGlyphs);
  tables[Tag("hhea")] = hhea.bytes;

  Be hmtx;
  hmtx.U16(0);
  hmtx.I16(0);
  for (const TtfGlyphSpec& g : glyphs) {
    hmtx.U16(g.advance);
    hmtx.I16(0);
  }
  tables[Tag("hmtx")] = hmtx.bytes;

  Be maxp;
  maxp.U32(0x00010000);
  maxp.U16(numGlyphs);
  maxp.U16(4);  // points
  maxp.U16(1);  // contours
  maxp.U16(0);
  maxp.U16(0);
  maxp.U16(2);  // zones
  maxp.Zeros(18);
  tables[Tag("maxp")] = maxp.bytes;

  // cmap format 4: one segment per character (delta to its glyph), then
  // the closing 0xFFFF segment.
  Be cmap;
  const std::uint32_t segments = static_cast<std::uint32_t>(glyphs.size()) + 1;
  cmap.U16(0);
  cmap.U16(1);
  cmap.U16(3);
  cmap.U16(1);
  cmap.U32(12);
  cmap.U16(4);
  // 16 bytes of fixed fields and four 16-bit arrays: three characters make 4 segments and 48
  // bytes.
  cmap.U16(16 + 8 * segments);
  cmap.U16(0);
  cmap.U16(2 * segments);
  // Binary search hints from the largest power of two not above the segment count. 5 segments give
  // power 4 and log 2, so the fields are 8, 2 and 2.
  std::uint32_t power = 1, log = 0;
  while (power * 2 <= segments) power *= 2, ++log;
  cmap.U16(2 * power);
  cmap.U16(log);
  cmap.U16(2 * segments - 2 * power);
  for (const TtfGlyphSpec& g : glyphs) cmap.U16(g.code);
  cmap.U16(0xFFFF);
  cmap.U16(0);  // reserved
  for (const TtfGlyphSpec& g : glyphs) cmap.U16(g.code);
  cmap.U16(0xFFFF);
  // The delta is added to the code modulo 65536. Code 65 as the first glyph stores 65472, and 65 +
  // 65472 wraps to 1.
  for (std::size_t i = 0; i < glyphs.size(); ++i) cmap.U16((i + 1 - glyphs[i].code) & 0xFFFF);
  // 0xFFFF + 1 wraps to 0, the empty glyph.
  cmap.U16(1);
  // A range offset of 0 makes the glyph come from the delta alone, so no glyph id array follows.
  for (std::uint32_t i = 0; i < segments; ++i) cmap.U16(0);
  tables[Tag("cmap")] = cmap.bytes;

  // name: family (1) and subfamily (2), Windows Unicode, UTF-16BE.
  Be name;
  const std::string subfamily = "Regular";
  name.U16(0);
  name.U16(2);
  name.U16(6 + 2 * 12);
  std::uint32_t offset = 0;
  for (const auto& [id, text] : {std::pair<int, const std::string*>{1, &face.family}, {2, &subfamily}}) {
    name.U16(3);
    name.U16(1);
    name.U16(0x409);
    name.U16(static_cast<std::uint32_t>(id));
    name.U16(static_cast<std::uint32_t>(2 * text->size()));
    name.U16(offset);
    offset += static_cast<std::uint32_t>(2 * text->size());
  }
  for (const std::string* text : {&face.family, &subfamily}) {
    // One UTF-16 unit per byte of the text; the unsigned cast keeps bytes from 0x80 up from being
    // sign-extended.
    for (const char c : *text) name.U16(static_cast<std::uint8_t>(c));
  }
  tables[Tag("name")] = name.bytes;

  Be out;
  const std::uint32_t count = static_cast<std::uint32_t>(tables.size());
  std::uint32_t power2 = 1, log2 = 0;
  while (power2 * 2 <= count) power2 *= 2, ++log2;
  out.U32(0x00010000);
  out.U16(count);
  out.U16(16 * power2);
  out.U16(log2);
  out.U16(16 * count - 16 * power2);
  // The first table starts right after the directory: 12 + 16 * 8 = 140 for the eight tables.
  std::uint32_t at = 12 + 16 * count;
  for (const auto& [tag, bytes] : tables) {
    out.U32(tag);
    out.U32(0);
    out.U32(at);
    // The directory holds the unpadded length, while the running offset advances by the padded
    // one, to match the Align4 after each table below.
    out.U32(static_cast<std::uint32_t>(bytes.size()));
    at += (static_cast<std::uint32_t>(bytes.size()) + 3) & ~3u;
  }
  for (const auto& [tag, bytes] : tables) {
    out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
    out.Align4();
  }
  return out.bytes;
}

}  // namespace hv::test::fonts
