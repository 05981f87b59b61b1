/*
 * Serialises LANG text tables and FFNT fonts, and returns the bytes together with the offsets of
 * their parts. WriteLang collects keys and texts in separate buffers first, because the header and
 * table before them need their sizes and offsets. WriteFfnt packs the glyph bitmaps into a sheet,
 * then writes the sections and patches their offsets into a table reserved earlier.
 */
#include "support/ui/text_writers.h"

#include <algorithm>

#include "support/anim/byte_writer.h"

namespace hv::test::ui {

LangWritten WriteLang(const std::vector<LangEntrySpec>& entries) {
  using anim::ByteWriter;
  LangWritten out;
  // Equals the size of the header written below, so a field added there must move this too.
  out.table = 32;
  ByteWriter keys;
  std::vector<std::uint32_t> keyAt;
  for (const LangEntrySpec& e : entries) {
    keyAt.push_back(static_cast<std::uint32_t>(keys.Tell()));
    keys.CString(e.key);
  }
  ByteWriter texts;
  for (const LangEntrySpec& e : entries) {
    // Relative to textBase, and pointing at the entry's word, two bytes before its text.
    out.textOffsets.push_back(static_cast<std::uint32_t>(texts.Tell()));
    texts.U16(e.word);
    texts.CString(e.text);
  }
  // Two entries put the keys at 32 + 16 = 48; the texts follow directly.
  out.keyBase = out.table + 8 * entries.size();
  out.textBase = out.keyBase + keys.Tell();

  ByteWriter w;
  w.Tag("LANG");
  w.Zeros(4);
  w.U16(0x454C);  // "LE"
  w.Zeros(2);
  w.U32(static_cast<std::uint32_t>(entries.size()));
  w.U32(static_cast<std::uint32_t>(out.table));
  w.U32(static_cast<std::uint32_t>(out.keyBase));
  w.U32(static_cast<std::uint32_t>(out.textBase));
  w.Zeros(4);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    w.U32(keyAt[i]);
    w.U32(out.textOffsets[i]);
  }
  w.Bytes(keys.bytes);
  w.Bytes(texts.bytes);
  out.bytes = std::move(w.bytes);
  return out;
}

FfntWritten WriteFfnt(const FfntSpec& fixture) {
  using anim::ByteWriter;
  FfntWritten out;
  const std::uint32_t sheetWidth = 1u << fixture.log2Width;
  const std::uint32_t sheetHeight = 1u << fixture.log2Height;
  std::vector<std::uint8_t> sheet(std::size_t{sheetWidth} * sheetHeight, 0);

  struct Placed {
    std::uint16_t x, y;
  };
  std::vector<Placed> placed;
  std::uint32_t x = 0, y = 0, rowHeight = 0;
  for (const FfntGlyphSpec& g : fixture.glyphs) {
    const std::uint32_t w = g.rows.empty() ? 0 : static_cast<std::uint32_t>(g.rows[0].size());
    const std::uint32_t h = static_cast<std::uint32_t>(g.rows.size());
    // Glyphs sit side by side without a gap, and a row is as high as its tallest glyph. On a sheet
    // 16 wide, glyphs 5 wide land at x = 0, 5 and 10; the fourth would end at 20, so it starts a
    // new row.
    if (x + w > sheetWidth) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    placed.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)});
    for (std::uint32_t r = 0; r < h; ++r) {
      for (std::uint32_t c = 0; c < w; ++c) {
        if (g.rows[r][c] != '#') continue;
        const std::size_t at = std::size_t{y + r} * sheetWidth + x + c;
        // The plane picks one bit of the sheet byte: plane 3 sets 8. Pixels below the sheet's end
        // are dropped, though the glyph keeps its record.
        if (at < sheet.size()) sheet[at] |= static_cast<std::uint8_t>(1u << (g.plane & 7));
      }
    }
    x += w;
    rowHeight = std::max(rowHeight, h);
  }

  const int sections = (fixture.withGlyphs ? 1 : 0) + (fixture.withSheet ? 1 : 0);
  ByteWriter w;
  w.Tag("FXFT");
  w.Zeros(2);
  w.U8(static_cast<std::uint8_t>(sections));
  w.Zeros(9);
  const std::uint64_t tableAt = w.Tell();
  // One 12-byte slot per section, filled once its position is known. The last four bytes of a slot
  // stay zero.
  w.Zeros(12 * static_cast<std::size_t>(sections));
  int k = 0;
  if (fixture.withGlyphs) {
    out.glyphSection = w.Tell();
    w.PatchU32(tableAt + 12 * k, 0x50594C47);
    w.PatchU32(tableAt + 12 * k + 4, static_cast<std::uint32_t>(out.glyphSection));
    ++k;
    w.Zeros(2);
    w.U8(fixture.em);
    w.Zeros(3);
    w.U16(static_cast<std::uint16_t>(fixture.glyphs.size()));
    w.Zeros(4);
    w.U8(fixture.padding);
    w.Zeros(3);
    for (std::size_t i = 0; i < fixture.glyphs.size(); ++i) {
      const FfntGlyphSpec& g = fixture.glyphs[i];
      w.U32(g.code);
      w.U16(placed[i].x);
      w.U16(placed[i].y);
      w.U8(static_cast<std::uint8_t>(g.rows.empty() ? 0 : g.rows[0].size()));
      w.U8(static_cast<std::uint8_t>(g.rows.size()));
      w.U8(g.plane);
      w.U8(g.advance);
      w.U8(g.kept);
      w.U8(static_cast<std::uint8_t>(g.yOffset));
      w.U16(g.flags);
      w.Zeros(4);
    }
  }
  if (fixture.withSheet) {
    out.sheetSection = w.Tell();
    // Slot k is the first one when the glyph section is left out, the second otherwise.
    w.PatchU32(tableAt + 12 * k, 0x54445446);
    w.PatchU32(tableAt + 12 * k + 4, static_cast<std::uint32_t>(out.sheetSection));
    w.U8(0);
    w.U8(fixture.log2Width);
    w.U8(fixture.log2Height);
    w.U8(0);
    // A given sheetBytes changes the stated size alone; the full sheet is still written after it.
    w.U32(fixture.sheetBytes.value_or(static_cast<std::uint32_t>(sheet.size())));
    w.Zeros(8);
    w.Bytes(sheet);
  }
  out.bytes = std::move(w.bytes);
  return out;
}

}  // namespace hv::test::ui
