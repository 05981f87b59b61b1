// FFNT bitmap fonts: loading and its failures, glyph lookup, pixels,
// metrics, the synthesised Turkish letters and the glyph atlas.
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "formats/text/ffnt.h"
#include "support/ui/patch_bytes.h"
#include "support/ui/text_writers.h"

namespace hv::ui {
namespace {

using test::ui::FfntGlyphSpec;
using test::ui::FfntSpec;
using test::ui::WriteFfnt;
using test::ui::PatchU32;

// Builds small fonts in memory from rows of '#' and '.', then checks how BitmapFont reads, draws
// and packs them. A spec goes through WriteFfnt to file bytes, Load or LoadError hands them to
// BitmapFont::Load, and Picture turns a glyph back into rows to compare with the spec. Failure
// cases patch the written bytes at offsets WriteFfnt reports. Order matters in the later tests:
// load, then SynthesizeGlyphs where wanted, then BuildAtlas, which sets the atlas corners that the
// pixel checks read from font.glyphs.
FfntSpec LatinSpec() {
  FfntSpec fixture;
  fixture.em = 10;
  fixture.padding = 2;
  fixture.glyphs = {
      {'b', 1, 6, 0, -3, 0, {"#..", "###", "#.#", "###"}},
      {'?', 2, 5, 0, 0, 1, {"##", ".#", "..", ".#"}},
      {'A', 0, 7, 9, 1, 3, {".#.", "#.#", "###", "#.#"}},
  };
  return fixture;
}

// The written bytes live only until the end of the load statement, while callers read pixels
// later, so the font must keep its own copy. EXPECT_TRUE is used because gtest's ASSERT macros
// need a function returning void.
BitmapFont Load(const FfntSpec& fixture) {
  BitmapFont font;
  std::string error;
  EXPECT_TRUE(font.Load(ByteSpan(WriteFfnt(fixture).bytes), &error)) << error;
  return font;
}

std::string LoadError(const std::vector<std::uint8_t>& bytes) {
  BitmapFont font;
  std::string error;
  EXPECT_FALSE(font.Load(ByteSpan(bytes), &error));
  return error;
}

// The glyph's pixels as rows of '#' and '.'.
std::vector<std::string> Picture(const BitmapFont& font, const BitmapGlyph& glyph) {
  std::vector<std::string> rows;
  for (int y = 0; y < glyph.height; ++y) {
    std::string row;
    for (int x = 0; x < glyph.width; ++x) row += font.GlyphPixel(glyph, x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(BitmapFont, LoadsAndSortsGlyphs) {
  const BitmapFont font = Load(LatinSpec());
  EXPECT_EQ(font.em, 10);
  EXPECT_EQ(font.padding, 2);
  EXPECT_EQ(font.sheetWidth, 64u);
  EXPECT_EQ(font.sheetHeight, 64u);
  EXPECT_EQ(font.sheet.size(), 64u * 64u);
  ASSERT_EQ(font.glyphs.size(), 3u);
  EXPECT_EQ(font.glyphs[0].code, static_cast<std::uint32_t>('?'));
  EXPECT_EQ(font.glyphs[1].code, static_cast<std::uint32_t>('A'));
  EXPECT_EQ(font.glyphs[2].code, static_cast<std::uint32_t>('b'));
  const BitmapGlyph* a = font.FindGlyph('A');
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->width, 3);
  EXPECT_EQ(a->height, 4);
  EXPECT_EQ(a->advance, 7);
  EXPECT_EQ(a->bearingX, 9);
  EXPECT_EQ(a->bearingY, 1);
  EXPECT_EQ(a->flags, 3);
  EXPECT_EQ(font.FindGlyph('b')->bearingY, -3);
  EXPECT_EQ(font.FindGlyph('b')->plane, 1);
  EXPECT_EQ(Picture(font, *a), (std::vector<std::string>{".#.", "#.#", "###", "#.#"}));
  EXPECT_EQ(Picture(font, *font.FindGlyph('b')), (std::vector<std::string>{"#..", "###", "#.#", "###"}));
  EXPECT_EQ(font.FindGlyph('c'), nullptr);
}

// 0xF0000041 & 0x0FFFFFFF is 0x41, so the glyph is still found as 'A'. Plane 10 modulo 8 is 2,
// where '?' was drawn, so its picture is unchanged.
TEST(BitmapFont, DropsTheTopFourBitsOfCodePointsAndTakesPlanesModulo8) {
  FfntSpec fixture = LatinSpec();
  fixture.glyphs[2].code = 0xF0000041;
  const test::ui::FfntWritten w = WriteFfnt(fixture);
  std::vector<std::uint8_t> bytes = w.bytes;
  // The glyph table has a 16-byte head, then 20 bytes per glyph in the spec's order. '?' is at
  // index 1, and its plane is byte 10 of the entry.
  bytes[w.glyphSection + 16 + 20 * 1 + 10] = 10;  // '?' drawn in plane 2, stored as 10
  BitmapFont font;
  ASSERT_TRUE(font.Load(ByteSpan(bytes)));
  ASSERT_NE(font.FindGlyph('A'), nullptr);
  EXPECT_EQ(font.FindGlyph('?')->plane, 2);
  EXPECT_EQ(Picture(font, *font.FindGlyph('?')), (std::vector<std::string>{"##", ".#", "..", ".#"}));
}

TEST(BitmapFont, LoadFailures) {
  const test::ui::FfntWritten w = WriteFfnt(LatinSpec());
  std::vector<std::uint8_t> magic = w.bytes;
  magic[0] = 'f';
  FfntSpec noSheet = LatinSpec();
  noSheet.withSheet = false;
  FfntSpec noGlyphs = LatinSpec();
  noGlyphs.withGlyphs = false;
  std::vector<std::uint8_t> noSections = w.bytes;
  noSections[6] = 0;
  // Three sections announced, room for two entries.
  std::vector<std::uint8_t> manySections(16 + 2 * 12, 0);
  // The file has 16 + 2 * 12 = 40 bytes, while three entries need 16 + 3 * 12 = 52.
  std::memcpy(manySections.data(), "FXFT", 4);
  manySections[6] = 3;
  std::vector<std::uint8_t> farSection = w.bytes;
  // The header takes 16 bytes and each entry 12, with the offset 4 bytes in, so the second entry's
  // offset is at 16 + 12 + 4 = 32. In 32 bits 0xFFFFFFF8 + 16 is 8, which would seem to lie inside
  // the file.
  PatchU32(farSection, 20 + 12, 0xFFFFFFF8u);  // FTDT; a 32-bit offset + 16 wraps
  std::vector<std::uint8_t> manyGlyphs = w.bytes;
  manyGlyphs[w.glyphSection + 6] = 0xFF;
  manyGlyphs[w.glyphSection + 7] = 0xFF;
  std::vector<std::uint8_t> noEm = w.bytes;
  // Advances are divided by the em, so Load refuses 0, with the same message as for a short glyph
  // table.
  noEm[w.glyphSection + 2] = 0;

  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* error;
  };
  for (const Case& c : {Case{"short", std::vector<std::uint8_t>(w.bytes.begin(), w.bytes.begin() + 15), "not an FFNT file"},
                        Case{"magic", magic, "not an FFNT file"},
                        Case{"no sections", noSections, "FFNT without GLYP or FTDT"},
                        Case{"no FTDT", WriteFfnt(noSheet).bytes, "FFNT without GLYP or FTDT"},
                        Case{"no GLYP", WriteFfnt(noGlyphs).bytes, "FFNT without GLYP or FTDT"},
                        Case{"section table", manySections, "FFNT entry table truncated"},
                        Case{"section offset", farSection, "FFNT entry offset out of range"},
                        Case{"glyph count", manyGlyphs, "FFNT glyph table truncated"},
                        Case{"em 0", noEm, "FFNT glyph table truncated"}}) {
    EXPECT_EQ(LoadError(c.bytes), c.error) << c.what;
  }
}

TEST(BitmapFont, RefusesSheetsTheFileDoesNotHold) {
  FfntSpec fixture = LatinSpec();
  fixture.log2Width = 9;
  fixture.log2Height = 9;
  fixture.sheetBytes = 262143;
  EXPECT_EQ(LoadError(WriteFfnt(fixture).bytes), "FFNT bitmap 512x512 does not fit 262143 bytes");

  // The case above was one byte short of 512 * 512 = 262144. This size is ample for the bitmap, so
  // it must also be compared with the bytes the file has.
  fixture.sheetBytes = 0xFFFFFFFFu;  // more than the file holds
  EXPECT_EQ(LoadError(WriteFfnt(fixture).bytes), "FFNT bitmap 512x512 does not fit 4294967295 bytes");

  // Sides beyond the 16-bit glyph coordinates, including shifts past 31.
  const test::ui::FfntWritten w = WriteFfnt(LatinSpec());
  // The first two pairs break the width and the height alone. Shifting a 32-bit value by 32 or
  // more is undefined in C++, so the exponents must be checked before they are used, and the
  // message prints them instead of the sides.
  for (const auto& [log2w, log2h] : {std::pair{17, 6}, std::pair{6, 32}, std::pair{255, 255}}) {
    std::vector<std::uint8_t> bytes = w.bytes;
    bytes[w.sheetSection + 1] = static_cast<std::uint8_t>(log2w);
    bytes[w.sheetSection + 2] = static_cast<std::uint8_t>(log2h);
    EXPECT_EQ(LoadError(bytes), fmt::format("FFNT bitmap 2^{}x2^{} too large", log2w, log2h));
  }
}

// A code the font lacks gets U+25A2 if present, even when '?' is there too, else '?', else
// nullptr, so callers must be ready for null.
TEST(BitmapFont, FallbackGlyphs) {
  FfntSpec fixture = LatinSpec();
  BitmapFont withQuestion = Load(fixture);
  EXPECT_EQ(withQuestion.FindGlyphOrFallback('A'), withQuestion.FindGlyph('A'));
  EXPECT_EQ(withQuestion.FindGlyphOrFallback(0x4E00), withQuestion.FindGlyph('?'));

  fixture.glyphs.push_back({0x25A2, 0, 5, 0, 0, 0, {"##", "##"}});
  BitmapFont withBox = Load(fixture);
  EXPECT_EQ(withBox.FindGlyphOrFallback(0x4E00)->code, 0x25A2u);

  fixture.glyphs = {{'A', 0, 7, 0, 0, 0, {"#"}}};
  BitmapFont bare = Load(fixture);
  EXPECT_EQ(bare.FindGlyphOrFallback(0x4E00), nullptr);
}

TEST(BitmapFont, PixelsOutsideTheGlyphOrTheSheetAreBlank) {
  const test::ui::FfntWritten w = WriteFfnt(LatinSpec());
  BitmapFont font;
  ASSERT_TRUE(font.Load(ByteSpan(w.bytes)));
  const BitmapGlyph& a = *font.FindGlyph('A');
  EXPECT_TRUE(font.GlyphPixel(a, 0, 1));
  EXPECT_FALSE(font.GlyphPixel(a, 3, 1));  // x = width
  EXPECT_FALSE(font.GlyphPixel(a, 0, 4));  // y = height
  EXPECT_FALSE(font.GlyphPixel(a, -1, 1));
  EXPECT_FALSE(font.GlyphPixel(a, 1, -1));
  EXPECT_EQ(font.Coverage(a, 0, 1), 255);
  EXPECT_EQ(font.Coverage(a, 1, 1), 0);
  // Pixel (0, 1) is inside the glyph's box and was ink above. The sheet ends at row 63 and this
  // pixel now falls on row 64, so the sheet bound alone must blank it.
  BitmapGlyph low = a;
  low.sheetY = 63;  // rows past the sheet's last one
  EXPECT_FALSE(font.GlyphPixel(low, 0, 1));
  low.sheetX = 0xFFFF;
  low.sheetY = 0xFFFF;
  EXPECT_FALSE(font.GlyphPixel(low, 0, 0));
}

TEST(BitmapFont, LineScaleAndAdvance) {
  const BitmapFont font = Load(LatinSpec());  // em 10, padding 2
  EXPECT_FLOAT_EQ(font.LineScale(), 1.4f);
  // Advances are in ems: the stored advance plus twice the padding, less 2 for each of the two low
  // flag bits set, over em 10. '?' has flags 1 and 'A' flags 3. The bearing of 9 that 'A' has does
  // not enter.
  EXPECT_FLOAT_EQ(font.Advance(*font.FindGlyph('b')), 1.0f);    // 6 + 4
  EXPECT_FLOAT_EQ(font.Advance(*font.FindGlyph('?')), 0.7f);    // 5 + 4 - 2
  EXPECT_FLOAT_EQ(font.Advance(*font.FindGlyph('A')), 0.7f);    // 7 + 4 - 2 - 2
  BitmapFont empty;
  EXPECT_EQ(empty.LineScale(), 1.0f);
  EXPECT_EQ(empty.Advance(BitmapGlyph{}), 0.0f);
}

// A font whose fallback state is set answers from its coverage bitmaps.
TEST(BitmapFont, FallbackFontsAnswerFromTheirBitmaps) {
  BitmapFont font;
  static int token = 0;
  // The aliasing constructor with an empty owner gives a pointer that is not null but owns
  // nothing, so nothing is deleted when the font goes away. It marks the font as a fallback font
  // without a real state.
  font.unicode = std::shared_ptr<UnicodeFontState>(std::shared_ptr<int>(), reinterpret_cast<UnicodeFontState*>(&token));
  font.unicodeScale = 1.25f;
  BitmapGlyph g;
  g.code = 0x4E00;
  g.width = 2;
  g.height = 2;
  font.glyphs = {g};
  // Rows follow each other, so (x, y) is at y * width + x: (0, 1) is index 2, the 200.
  font.generated[0x4E00] = {0, 10, 200, 255};
  EXPECT_EQ(font.LineScale(), 1.25f);
  EXPECT_EQ(font.Coverage(g, 1, 0), 10);
  EXPECT_EQ(font.Coverage(g, 0, 1), 200);
  EXPECT_EQ(font.Coverage(g, 2, 0), 0);
  BitmapGlyph other = g;
  other.code = 0x4E01;
  EXPECT_EQ(font.Coverage(other, 1, 1), 0);

  font.glyphs.push_back(other);  // no bitmap: blank in the atlas
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
  // Pass the glyphs in font.glyphs: BuildAtlas sets the corners there, while g and other are
  // earlier copies.
  const auto px = [&](const BitmapGlyph& glyph, int x, int y) {
    return levels[0].pixels[(std::size_t{glyph.atlasY} + y) * 1024 + glyph.atlasX + x];
  };
  EXPECT_EQ(px(font.glyphs[0], 1, 0), 10);
  EXPECT_EQ(px(font.glyphs[0], 0, 1), 200);
  EXPECT_EQ(px(font.glyphs[0], 1, 1), 255);
  EXPECT_EQ(px(font.glyphs[1], 1, 1), 0);
}

// Holds the letters the Turkish ones are built from, each in its own plane, with differing sizes
// and bearings. Keep U+0130 last: DottedCapitalIGetsItsDotAbove removes it with pop_back.
FfntSpec TurkishSourceSpec() {
  FfntSpec fixture;
  fixture.glyphs = {
      {'G', 0, 7, 0, 0, 0, {"######", "######"}},
      {'g', 1, 7, 0, 2, 0, {"##", "##"}},
      {'I', 2, 7, 0, -1, 0, {"####", "####", "####"}},
      {'i', 3, 7, 0, 0, 0, {".#..", "....", ".#..", ".#..", "...."}},
      {'S', 4, 7, 0, 0, 0, {"####", "####"}},
      {'s', 5, 7, 0, 0, 0, {"#"}},
      {0x0130, 6, 7, 0, 0, 0, {"#"}},  // the font's own dotted I
  };
  return fixture;
}

TEST(BitmapFont, SynthesisesTheMissingTurkishLetters) {
  BitmapFont font = Load(TurkishSourceSpec());
  font.SynthesizeGlyphs();
  ASSERT_EQ(font.glyphs.size(), 12u);
  for (std::size_t i = 1; i < font.glyphs.size(); ++i) EXPECT_LT(font.glyphs[i - 1].code, font.glyphs[i].code);
  EXPECT_EQ(font.FindGlyph(0x0130)->height, 1);  // kept

  const BitmapGlyph& gBreve = *font.FindGlyph(0x011E);
  // The breve adds 5 rows on top, so the height goes from 2 to 7 and the bearing from 0 to -5,
  // which keeps the letter itself in place. For 'g' the bearing goes from 2 to -3.
  EXPECT_EQ(gBreve.bearingY, -5);
  EXPECT_EQ(gBreve.advance, 7);
  EXPECT_EQ(Picture(font, gBreve), (std::vector<std::string>{"......", "##...#", "######", "..###.", "......",
                                                             "######", "######"}));
  // Narrow sources keep only the marks that fit.
  EXPECT_EQ(Picture(font, *font.FindGlyph(0x011F)), (std::vector<std::string>{"..", "..", "##", "##", "..", "##", "##"}));
  EXPECT_EQ(font.FindGlyph(0x011F)->bearingY, -3);

  // Row 1 of 'i' is the gap under its dot. What lies above is cleared, but the box keeps its 5
  // rows, so the stem does not move.
  EXPECT_EQ(Picture(font, *font.FindGlyph(0x0131)), (std::vector<std::string>{"....", "....", ".#..", ".#..", "...."}));

  // The cedilla adds 4 rows below: 2 + 4 = 6 here, and 1 + 4 = 5 for 's'.
  EXPECT_EQ(Picture(font, *font.FindGlyph(0x015E)),
            (std::vector<std::string>{"####", "####", "..#.", ".#..", "..##", ".##."}));
  EXPECT_EQ(Picture(font, *font.FindGlyph(0x015F)), (std::vector<std::string>{"#", "#", ".", "#", "#"}));

  font.SynthesizeGlyphs();  // nothing more to add
  EXPECT_EQ(font.glyphs.size(), 12u);
}

TEST(BitmapFont, DottedCapitalIGetsItsDotAbove) {
  FfntSpec fixture = TurkishSourceSpec();
  fixture.glyphs.pop_back();  // no own U+0130
  BitmapFont font = Load(fixture);
  font.SynthesizeGlyphs();
  const BitmapGlyph& dotted = *font.FindGlyph(0x0130);
  // Five rows are added above the 3 of 'I', so the height is 8 and the bearing -1 - 5 = -6.
  EXPECT_EQ(dotted.bearingY, -6);
  EXPECT_EQ(Picture(font, dotted),
            (std::vector<std::string>{"....", "..##", "..##", "....", "....", "####", "####", "####"}));
}

// The blank rows after the ink run to the bottom with no stem below them, so they are no gap under
// a dot. Taking row 3 for one and clearing what is above would erase the whole letter.
TEST(BitmapFont, DotlessIWithoutAGapKeepsItsStem) {
  FfntSpec fixture;
  fixture.glyphs = {{'i', 0, 4, 0, 0, 0, {"....", ".#..", ".#..", "....", "...."}}};
  BitmapFont font = Load(fixture);
  font.SynthesizeGlyphs();
  EXPECT_EQ(Picture(font, *font.FindGlyph(0x0131)), (std::vector<std::string>{"....", ".#..", ".#..", "....", "...."}));
}

// Every atlas pixel inside a glyph's box is the glyph value of that pixel,
// for sheet glyphs in all planes and for synthesised ones.
TEST(BitmapFont, AtlasHoldsEveryCoverage) {
  FfntSpec fixture = TurkishSourceSpec();
  fixture.glyphs.push_back({'x', 7, 5, 0, 0, 0, {"#.#", ".#.", "#.#"}});
  BitmapFont font = Load(fixture);
  font.SynthesizeGlyphs();
  // glyphs[0] is 'G', the lowest code, in plane 0. As plane 8 it must still select the same
  // pixels.
  font.glyphs[0].plane = 8 + font.glyphs[0].plane;  // planes count modulo 8
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 2, false));
  int ink = 0;
  for (const BitmapGlyph& g : font.glyphs) {
    for (int y = 0; y < g.height; ++y) {
      for (int x = 0; x < g.width; ++x) {
        const std::uint8_t atlas = levels[0].pixels[(std::size_t{g.atlasY} + y) * 1024 + g.atlasX + x];
        ASSERT_EQ(atlas, font.Coverage(g, x, y)) << std::hex << g.code << " " << x << "," << y;
        ink += atlas == 255;
      }
    }
  }
  // Guards against blank matching blank. The loaded glyphs have 46 ink pixels and the synthesised
  // ones 52, so 60 is out of reach without the latter.
  EXPECT_GT(ink, 60);
}

TEST(BitmapFont, AtlasOfOneLevel) {
  FfntSpec fixture;
  fixture.glyphs = {{'A', 0, 4, 0, 0, 0, {"#.", ".#", "##"}}, {'B', 1, 4, 0, 0, 0, {"###"}}};
  BitmapFont font = Load(fixture);
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
  ASSERT_EQ(levels.size(), 1u);
  // Unit 1, margin 2: cells of width + 4 by height + 4.
  const BitmapGlyph& a = *font.FindGlyph('A');
  const BitmapGlyph& b = *font.FindGlyph('B');
  EXPECT_EQ(a.atlasX, 2);
  EXPECT_EQ(a.atlasY, 2);
  EXPECT_EQ(b.atlasX, 6 + 2);
  EXPECT_EQ(b.atlasY, 2);
  EXPECT_EQ(font.atlasWidth, 1024u);
  EXPECT_EQ(font.atlasHeight, 8u);  // 7 rows used
  const AtlasImage& image = levels[0];
  ASSERT_EQ(image.pixels.size(), 1024u * 8u);
  const auto px = [&](int x, int y) { return image.pixels[static_cast<std::size_t>(y) * 1024 + x]; };
  EXPECT_EQ(px(2, 2), 255);
  EXPECT_EQ(px(3, 2), 0);
  EXPECT_EQ(px(3, 3), 255);
  EXPECT_EQ(px(8, 2), 255);
  EXPECT_EQ(px(10, 2), 255);
  EXPECT_EQ(px(11, 2), 0);
  // Counts over the whole atlas, so ink in a margin would show as well.
  int ink = 0;
  for (std::uint8_t p : image.pixels) ink += p == 255;
  EXPECT_EQ(ink, 4 + 3);
}

TEST(BitmapFont, AtlasOfFourLevelsUsesUnitAndMarginEight) {
  FfntSpec fixture;
  fixture.glyphs = {{'A', 0, 4, 0, 0, 0, {"##", "##"}}, {'B', 1, 4, 0, 0, 0, {"#"}}};
  BitmapFont font = Load(fixture);
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 4, false));
  ASSERT_EQ(levels.size(), 4u);
  // Cells: roundDown(2 + 8 + 16 - 1, 8) = 24 wide and high.
  EXPECT_EQ(font.FindGlyph('A')->atlasX, 8);
  EXPECT_EQ(font.FindGlyph('A')->atlasY, 8);
  EXPECT_EQ(font.FindGlyph('B')->atlasX, 24 + 8);
  EXPECT_EQ(font.atlasHeight, 32u);  // the smallest 8 x 2^k holding 24 rows
  // Each level halves the one before: 1024 x 32, 512 x 16, 256 x 8, 128 x 4. A corner at a
  // multiple of 8 stays on a whole pixel down to level 3, since 8 >> 3 is 1.
  EXPECT_EQ(levels[1].width, 512u);
  EXPECT_EQ(levels[1].height, 16u);
  EXPECT_EQ(levels[3].width, 128u);
  EXPECT_EQ(levels[3].height, 4u);
  // The 2x2 ink block of A lands on one level-1 pixel; B's single pixel
  // becomes (255 + 2) >> 2.
  EXPECT_EQ(levels[1].pixels[4 * 512 + 4], 255);
  EXPECT_EQ(levels[1].pixels[4 * 512 + 16], 64);
  EXPECT_EQ(levels[2].pixels[2 * 256 + 2], (255 * 1 + 0 * 3 + 2) >> 2);
}

// Each pixel becomes a mean of its 3 x 3 neighbourhood with weights 1 2 1, 2 4 2, 1 2 1 over 16,
// where pixels outside the glyph count as blank. In the solid 3 x 3 glyph a corner sums 4 + 2 + 2
// + 1 = 9 and an edge 4 + 2 + 2 + 2 + 1 + 1 = 12, while a lone pixel has just its own 4.
// Truncated, these give 143, 191 and 63.
TEST(BitmapFont, SmoothAtlasBlursInsideTheGlyph) {
  FfntSpec fixture;
  fixture.glyphs = {{'A', 0, 4, 0, 0, 0, {"###", "###", "###"}}, {'B', 1, 4, 0, 0, 0, {"#"}}};
  BitmapFont font = Load(fixture);
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, true));
  const auto px = [&](int x, int y) { return levels[0].pixels[static_cast<std::size_t>(y) * 1024 + x]; };
  EXPECT_EQ(px(2 + 1, 2 + 1), 255);               // all nine neighbours
  EXPECT_EQ(px(2, 2), 255 * 9 / 16);              // a corner: four of the weights
  EXPECT_EQ(px(2 + 1, 2), 255 * 12 / 16);         // an edge
  EXPECT_EQ(px(font.FindGlyph('B')->atlasX, 2), 255 * 4 / 16);
  EXPECT_EQ(px(1, 2), 0);  // nothing is written outside the glyph box
}

TEST(BitmapFont, AtlasRowsWrapAndTheAtlasIsCapped) {
  BitmapFont font;
  BitmapGlyph wide;
  wide.width = 200;
  wide.height = 10;
  for (std::uint32_t i = 0; i < 6; ++i) {
    wide.code = i;
    font.glyphs.push_back(wide);
  }
  std::vector<AtlasImage> levels;
  ASSERT_TRUE(font.BuildAtlas(levels, 1, false));
  // Cells of 204: five fit in 1024, the sixth starts the next row.
  EXPECT_EQ(font.glyphs[4].atlasX, 4 * 204 + 2);
  EXPECT_EQ(font.glyphs[5].atlasX, 2);
  EXPECT_EQ(font.glyphs[5].atlasY, 14 + 2);
  // Two rows of 14 need 28 lines, rounded up to 32.
  EXPECT_EQ(font.atlasHeight, 32u);

  BitmapFont huge;
  BitmapGlyph big;
  big.width = 255;
  big.height = 255;
  // A cell is 255 + 4 = 259 wide, so 3 fit in 1024 and 200 glyphs need 67 rows, or 17353 lines.
  for (std::uint32_t i = 0; i < 200; ++i) {
    big.code = i;
    huge.glyphs.push_back(big);
  }
  levels.clear();
  EXPECT_FALSE(huge.BuildAtlas(levels, 1, false));  // 67 rows of 259 pass 16384
  EXPECT_TRUE(levels.empty());
  EXPECT_EQ(huge.atlasHeight, 0u);
  // Too many levels are refused too, and the same font can still be built afterwards with the
  // largest allowed count.
  EXPECT_FALSE(font.BuildAtlas(levels, kMaxAtlasLevels + 1, false));
  EXPECT_TRUE(levels.empty());
  EXPECT_TRUE(font.BuildAtlas(levels, kMaxAtlasLevels, false));
  EXPECT_EQ(levels.size(), static_cast<std::size_t>(kMaxAtlasLevels));
}

}  // namespace
}  // namespace hv::ui
