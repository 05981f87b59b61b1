// Text layout on small FFNT fonts written by the fixture writer. Sizes are
// chosen so that one layout unit is one font pixel (size 10 on an em of 10).
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ui/text_writers.h"
#include "ui/text/text_layout.h"

namespace hv::ui {
namespace {

using test::ui::FfntGlyphSpec;
using test::ui::FfntSpec;
using test::ui::WriteFfnt;

// em 10: 'a' and 'b' advance 4 (3 x 5 ink, bearing 1, 2), space 2 (no ink),
// 'i' 2 (1 pixel wide: places nothing), 'W' 12, apostrophe 2, U+E000 5 and
// '?' 3 for missing code points.
FfntSpec TestSpec(std::uint8_t padding = 0) {
  FfntSpec font;
  font.em = 10;
  font.padding = padding;
  const std::vector<std::string> box = {"###", "#.#", "#.#", "#.#", "###"};
  font.glyphs = {
      {'a', 0, 4, 1, 2, 0, box},
      {'b', 1, 4, 0, -3, 0, box},
      {' ', 2, 2, 0, 0, 0, {}},
      {'i', 3, 2, 0, 0, 0, {"#", "#"}},
      {'W', 4, 12, 0, 0, 0, {"############"}},
      {'\'', 5, 2, 0, 0, 0, {"##"}},
      {0xE000, 6, 5, 0, 0, 0, {"##"}},
      {'?', 7, 3, 0, 0, 0, {"##"}},
  };
  return font;
}

class TextLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(font.Load(ByteSpan(WriteFfnt(TestSpec()).bytes))); }

  TextStyle Style() const {
    TextStyle style;
    style.font = &font;
    style.sizeX = 10.0f;
    style.sizeY = 10.0f;
    return style;
  }

  BitmapFont font;
};

std::vector<float> LineWidths(const TextLayout& layout) {
  std::vector<float> widths;
  for (const TextLine& line : layout.lines) widths.push_back(line.width);
  return widths;
}

TEST_F(TextLayoutTest, NoFontLaysOutNothing) {
  TextStyle style = Style();
  style.font = nullptr;
  const TextLayout layout = LayoutText("abc", style, 0.0f);
  EXPECT_TRUE(layout.lines.empty());
  EXPECT_EQ(layout.width, 0.0f);
  EXPECT_EQ(layout.height, 0.0f);
  EXPECT_FALSE(layout.rightToLeft);
}

TEST_F(TextLayoutTest, LinesAndHeight) {
  struct Case {
    const char* text;
    std::size_t lines;
  };
  const Case cases[] = {{"", 1}, {"a", 1}, {"a\n", 1}, {"a\n\nb", 3}, {"a\r\nb", 2}, {"a\nb\n", 2}, {"\n\n", 2}};
  TextStyle style = Style();
  style.lineSpacing = 3.0f;
  for (const Case& c : cases) {
    const TextLayout layout = LayoutText(c.text, style, 0.0f);
    ASSERT_EQ(layout.lines.size(), c.lines) << c.text;
    EXPECT_EQ(layout.lineHeight, 10.0f);
    EXPECT_EQ(layout.linePitch, 13.0f);
    EXPECT_FLOAT_EQ(layout.height, 10.0f * c.lines + 3.0f * (c.lines - 1)) << c.text;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
      for (const PlacedGlyph& g : layout.lines[i].glyphs) EXPECT_FLOAT_EQ(g.y, 13.0f * i + g.glyph->bearingY) << c.text;
    }
  }
  const TextLayout empty = LayoutText("", style, 0.0f);
  EXPECT_EQ(empty.width, 0.0f);
  EXPECT_EQ(empty.height, 10.0f);
  EXPECT_EQ(LineWidths(LayoutText("a\r\nb", style, 0.0f)), LineWidths(LayoutText("a\nb", style, 0.0f)));
}

TEST_F(TextLayoutTest, Wrapping) {
  struct Case {
    const char* what;
    const char* text;
    float wrap;
    std::vector<float> widths;
  };
  const Case cases[] = {
      {"a long word breaks before the character that overflows", "aaaa", 10.0f, {8.0f, 8.0f}},
      {"a line exactly as wide as the wrap width stays whole", "aaa", 12.0f, {12.0f}},
      {"a hair narrower wrap breaks it", "aaa", 11.99f, {8.0f, 4.0f}},
      {"an overwide character sits alone", "aWa", 10.0f, {4.0f, 12.0f, 4.0f}},
      {"a wrap just after a space drops it from the width", "aa aa", 10.0f, {8.0f, 8.0f}},
      {"the word after the last space moves", "ab aab", 14.0f, {8.0f, 12.0f}},
      {"spaces ending the last line count", "aa  ", 10.0f, {12.0f}},
      {"spaces never start a wrap", "a    ", 5.0f, {12.0f}},
      {"spaces past the width end the broken line", "aa   a", 10.0f, {8.0f, 4.0f}},
      {"no wrap at width 0", "aaaaaa", 0.0f, {24.0f}},
      {"a line feed resets the pen", "aa\naa", 10.0f, {8.0f, 8.0f}},
  };
  for (const Case& c : cases) {
    const TextLayout layout = LayoutText(c.text, Style(), c.wrap);
    EXPECT_EQ(LineWidths(layout), c.widths) << c.what;
    EXPECT_EQ(layout.width, *std::max_element(c.widths.begin(), c.widths.end())) << c.what;
  }
  // The moved word starts at x 0 on its new line.
  const TextLayout moved = LayoutText("ab aab", Style(), 14.0f);
  ASSERT_EQ(moved.lines.size(), 2u);
  ASSERT_EQ(moved.lines[1].glyphs.size(), 3u);
  EXPECT_FLOAT_EQ(moved.lines[1].glyphs[0].x, 1.0f);
  EXPECT_FLOAT_EQ(moved.lines[1].glyphs[2].x, 8.0f);
}

TEST_F(TextLayoutTest, InlineIconsTakeTheirWidths) {
  TextStyle style = Style();
  style.letterSpacing = 1.0f;
  style.iconWidth = 7.0f;
  style.iconWidths = {3.0f};
  const TextLayout layout = LayoutText("a\xEE\x80\x80\xEE\x80\x80" "b", style, 0.0f);
  ASSERT_EQ(layout.lines.size(), 1u);
  const std::vector<PlacedGlyph>& g = layout.lines[0].glyphs;
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].glyph, font.FindGlyph('a'));
  EXPECT_EQ(g[1].glyph, nullptr);
  EXPECT_EQ(g[1].icon, 0);
  EXPECT_FLOAT_EQ(g[1].x, 5.0f);
  EXPECT_FLOAT_EQ(g[1].w, 4.0f);  // widths[0] + letter spacing
  EXPECT_FLOAT_EQ(g[1].h, 10.0f);
  EXPECT_EQ(g[2].icon, 1);
  EXPECT_FLOAT_EQ(g[2].x, 9.0f);
  EXPECT_FLOAT_EQ(g[2].w, 8.0f);  // the default + letter spacing
  EXPECT_EQ(g[3].glyph, font.FindGlyph('b'));
  EXPECT_FLOAT_EQ(g[3].x, 17.0f);
  EXPECT_FLOAT_EQ(layout.width, 22.0f);

  // Without an icon width U+E000 is an ordinary glyph.
  style.iconWidth = 0.0f;
  const TextLayout plain = LayoutText("\xEE\x80\x80", style, 0.0f);
  ASSERT_EQ(plain.lines[0].glyphs.size(), 1u);
  EXPECT_EQ(plain.lines[0].glyphs[0].glyph, font.FindGlyph(0xE000));
  EXPECT_EQ(plain.lines[0].glyphs[0].icon, -1);
  EXPECT_FLOAT_EQ(plain.width, 6.0f);
}

TEST(TextLayout, GlyphPlacementUsesBearingAndPadding) {
  BitmapFont font;
  ASSERT_TRUE(font.Load(ByteSpan(WriteFfnt(TestSpec(2)).bytes)));
  TextStyle style;
  style.font = &font;
  style.sizeX = 20.0f;
  style.sizeY = 10.0f;
  // 'a' bearing (1, 2), 'i' 1 pixel wide, space, 'b' bearing (0, -3), '?'
  // for the missing 'z'; every advance is (advance + 2 padding) / em.
  const TextLayout layout = LayoutText("ai bz\xE2\x80\x99", style, 0.0f);
  EXPECT_FLOAT_EQ(layout.lineHeight, 14.0f);
  const std::vector<PlacedGlyph>& g = layout.lines[0].glyphs;
  ASSERT_EQ(g.size(), 4u);
  EXPECT_EQ(g[0].glyph, font.FindGlyph('a'));
  EXPECT_FLOAT_EQ(g[0].x, 6.0f);
  EXPECT_FLOAT_EQ(g[0].y, 4.0f);
  EXPECT_FLOAT_EQ(g[0].w, 6.0f);
  EXPECT_FLOAT_EQ(g[0].h, 5.0f);
  // a 16 + i 12 + space 12 = 40; 'b' at 40 + 2 x 2.
  EXPECT_EQ(g[1].glyph, font.FindGlyph('b'));
  EXPECT_FLOAT_EQ(g[1].x, 44.0f);
  EXPECT_FLOAT_EQ(g[1].y, -1.0f);
  EXPECT_EQ(g[2].glyph, font.FindGlyph('?'));
  EXPECT_FLOAT_EQ(g[2].x, 56.0f + 4.0f);
  EXPECT_EQ(g[3].glyph, font.FindGlyph('\''));
  EXPECT_FLOAT_EQ(layout.width, 56.0f + 14.0f + 12.0f);
}

TEST_F(TextLayoutTest, AlignInABox) {
  // Line widths 8 and 4, block 8 x 20; the first glyph sits 1 right of its
  // pen position, 2 below its line.
  struct Case {
    int h, l, v;
    float line0x, line1x, y;
  };
  const Case cases[] = {
      {0, 0, 0, 100, 100, 50}, {1, 0, 1, 146, 146, 90}, {2, 0, 2, 192, 192, 130},
      {0, 2, 0, 100, 104, 50}, {0, 1, 0, 100, 102, 50}, {2, 1, 0, 192, 194, 50},
  };
  for (const Case& c : cases) {
    for (bool rtl : {false, true}) {
      TextLayout layout = LayoutText("aa\na", Style(), 0.0f);
      layout.rightToLeft = rtl;
      // Mirroring swaps left and right only for a right-to-left layout.
      const auto mirrored = [rtl](int a) { return rtl ? 2 - a : a; };
      layout.Align({100, 50}, {200, 150}, mirrored(c.h), mirrored(c.l), c.v, true);
      EXPECT_FLOAT_EQ(layout.lines[0].glyphs[0].x, c.line0x + 1) << c.h << c.l << c.v << rtl;
      EXPECT_FLOAT_EQ(layout.lines[1].glyphs[0].x, c.line1x + 1) << c.h << c.l << c.v << rtl;
      EXPECT_FLOAT_EQ(layout.lines[0].glyphs[0].y, c.y + 2) << c.h << c.l << c.v << rtl;
      EXPECT_FLOAT_EQ(layout.lines[1].glyphs[0].y, c.y + 12) << c.h << c.l << c.v << rtl;
    }
  }
  // Without mirroring a right-to-left layout keeps the asked alignment.
  TextLayout layout = LayoutText("a", Style(), 0.0f);
  layout.rightToLeft = true;
  layout.Align({100, 50}, {200, 150}, 0, 0, 0, false);
  EXPECT_FLOAT_EQ(layout.lines[0].glyphs[0].x, 101.0f);
}

float Shrunk(float value, int steps) {
  for (int i = 0; i < steps; ++i) value *= 0.95f;
  return value;
}

TEST_F(TextLayoutTest, FitShrinksUntilTheTextFits) {
  // Fits at once: unscaled, moved to the box.
  TextLayout fits = LayoutTextToFit("ab", Style(), {10, 20}, {100, 100}, false);
  EXPECT_EQ(fits.lineHeight, 10.0f);
  // 'b' reaches 3 above the line: the block's top moves to the box's top.
  EXPECT_FLOAT_EQ(fits.lines[0].glyphs[0].x, 11.0f);
  EXPECT_FLOAT_EQ(fits.lines[0].glyphs[0].y, 25.0f);
  EXPECT_FLOAT_EQ(fits.lines[0].glyphs[1].y, 20.0f);

  // "WW" is 24 wide and wraps to two lines of 12 in a 12 x 20 box; a 12 x 19
  // box needs the height of 0.95^3 x 20.
  TextStyle style = Style();
  style.letterSpacing = 1.0f;
  style.iconWidths = {4.0f};
  const TextLayout fourth = LayoutTextToFit("WW", style, {0, 0}, {14, 18}, false);
  EXPECT_EQ(fourth.lineHeight, Shrunk(10.0f, 3));
  EXPECT_EQ(fourth.lines.size(), 2u);

  // Never fits: the 60th layout stands, scaled 59 times.
  style.sizeX = style.sizeY = 1e6f;
  const TextLayout never = LayoutTextToFit("ab", style, {0, 0}, {10, 10}, false);
  EXPECT_EQ(never.lineHeight, Shrunk(1e6f, 59));
  // An empty box is measured as 1 x 1: the line height of 10 fits after
  // 45 steps.
  const TextLayout tiny = LayoutTextToFit("a", Style(), {5, 5}, {5, 5}, false);
  EXPECT_EQ(tiny.lineHeight, Shrunk(10.0f, 45));
}

TEST(TextStyle, ApplyTextSize) {
  BitmapFont bitmap;
  struct Case {
    float factor;
    float scale;
  };
  const Case cases[] = {{3.0f, 2.0f},
                        {0.5f, 1.0f},
                        {1.5f, 1.5f},
                        {std::numeric_limits<float>::infinity(), 1.0f},
                        {-std::numeric_limits<float>::infinity(), 1.0f},
                        {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
  for (const Case& c : cases) {
    TextStyle style;
    style.font = &bitmap;
    style.sizeX = 10.0f;
    style.sizeY = 12.0f;
    style.letterSpacing = 1.0f;
    style.lineSpacing = 2.0f;
    style.ApplyTextSize(c.factor);
    EXPECT_FLOAT_EQ(style.sizeX, 10.0f * c.scale) << c.factor;
    EXPECT_FLOAT_EQ(style.sizeY, 12.0f * c.scale) << c.factor;
    EXPECT_FLOAT_EQ(style.letterSpacing, 1.0f * c.scale) << c.factor;
    EXPECT_FLOAT_EQ(style.lineSpacing, 2.0f * c.scale) << c.factor;
  }

  TextStyle none;
  none.sizeX = 10.0f;
  none.ApplyTextSize(2.0f);
  EXPECT_EQ(none.sizeX, 10.0f);

  // A Unicode font resets to 22 units, lines 26 apart, before scaling.
  BitmapFont unicode;
  int token = 0;
  unicode.unicode = std::shared_ptr<UnicodeFontState>(std::shared_ptr<int>(), reinterpret_cast<UnicodeFontState*>(&token));
  unicode.unicodeScale = 1.25f;
  TextStyle style;
  style.font = &unicode;
  style.sizeX = 10.0f;
  style.letterSpacing = 3.0f;
  style.ApplyTextSize(1.5f);
  EXPECT_FLOAT_EQ(style.sizeX, 33.0f);
  EXPECT_FLOAT_EQ(style.sizeY, 33.0f);
  EXPECT_EQ(style.letterSpacing, 0.0f);
  EXPECT_FLOAT_EQ(style.lineSpacing, (26.0f - 22.0f * 1.25f) * 1.5f);
}

}  // namespace
}  // namespace hv::ui
