// Shaped lines of Unicode fonts: the break rules as a table, then shaping,
// bidi order and wrapping with the real faces of the program's fonts folder
// (bin/fonts).
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/pathcode/span_read.h"
#include "platform/fonts/font_faces.h"
#include "support/ui/text_writers.h"
#include "ui/text/shaped_lines.h"
#include "ui/text/text_layout.h"
#include "ui/unicode/unicode_font.h"

namespace hv::ui {
namespace {

constexpr std::uint32_t kShapedBase = 0x100000;

// UTF-8 of one code point.
std::string Utf8(std::uint32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

std::string Utf8(const std::vector<std::uint32_t>& codes) {
  std::string s;
  for (const std::uint32_t c : codes) s += Utf8(c);
  return s;
}

TEST(LineBreaks, CanBreakBefore) {
  struct Case {
    const char* what;
    std::vector<std::uint32_t> codes;  // the break is asked before the last one
    bool expected;
  };
  const Case cases[] = {
      {"after a space", {'a', ' ', 'b'}, true},
      {"after a space, before a closing mark", {' ', 0x3002}, true},
      {"before a space", {0x4E2D, ' '}, false},
      {"two Latin letters", {'a', 'b'}, false},
      {"Latin then an ideograph", {'a', 0x4E2D}, true},
      {"an ideograph then Latin", {0x4E2D, 'a'}, true},
      {"two ideographs", {0x4E2D, 0x6587}, true},
      {"before the ideographic full stop", {0x4E2D, 0x3002}, false},
      {"before the fullwidth comma", {0x4E2D, 0xFF0C}, false},
      {"before an ASCII full stop after an ideograph", {0x4E2D, '.'}, false},
      {"before the ellipsis after an ideograph", {0x4E2D, 0x2026}, false},
      {"after the corner bracket", {0x300C, 0x4E2D}, false},
      {"after an ASCII parenthesis before an ideograph", {'(', 0x4E2D}, false},
      {"after the closing corner bracket", {0x300D, 0x4E2D}, true},
      {"ideograph of the supplementary planes", {'a', 0x20000}, true},
      {"Latin and a Latin mark", {'a', '('}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanBreakBefore(c.codes, c.codes.size() - 1), c.expected) << c.what;
  const std::vector<std::uint32_t> two = {0x4E2D, 0x6587};
  EXPECT_FALSE(CanBreakBefore(two, 0));
  EXPECT_FALSE(CanBreakBefore(two, 2));
}

TEST(LineBreaks, CjkRangesAndTheNoBreakSets) {
  struct Case {
    std::uint32_t code;
    bool cjk;
  };
  const Case cases[] = {{0x2E7F, false},  {0x2E80, true},  {0x9FFF, true},   {0xA000, false},  {0xF8FF, false},
                        {0xF900, true},   {0xFAFF, true},  {0xFB00, false},  {0xFEFF, false},  {0xFF00, true},
                        {0xFFEF, true},   {0xFFF0, false}, {0x1FFFF, false}, {0x20000, true},  {0x3FFFF, true},
                        {0x40000, false}, {'a', false}};
  for (const Case& c : cases) EXPECT_EQ(IsCjk(c.code), c.cjk) << std::hex << c.code;

  const std::vector<std::uint32_t> noBegin = {0xFF0C, 0x3002, 0x3001, 0xFF1B, 0xFF1A, 0xFF01, 0xFF1F,
                                              0xFF09, 0x300D, 0x300F, 0x300B, 0x3009, 0x3011, 0x3015,
                                              0x2026, 0x00B7, '%',    ',',    '.',    ';',    ':',
                                              '!',    '?',    ')',    ']',    '}'};
  const std::vector<std::uint32_t> noEnd = {0xFF08, 0x300C, 0x300E, 0x300A, 0x3008, 0x3010, 0x3014, '(', '[', '{'};
  int before = 0;
  int after = 0;
  for (std::uint32_t c = 0; c < 0x10000; ++c) {
    const bool inBegin = std::find(noBegin.begin(), noBegin.end(), c) != noBegin.end();
    const bool inEnd = std::find(noEnd.begin(), noEnd.end(), c) != noEnd.end();
    EXPECT_EQ(IsNoBreakBefore(c), inBegin) << std::hex << c;
    EXPECT_EQ(IsNoBreakAfter(c), inEnd) << std::hex << c;
    before += IsNoBreakBefore(c) ? 1 : 0;
    after += IsNoBreakAfter(c) ? 1 : 0;
  }
  EXPECT_EQ(before, 26);
  EXPECT_EQ(after, 10);
}

// A Unicode font of the fonts folder with the glyphs of `text`, at one layout
// unit per font pixel unless a test scales it.
class ShapedLines : public ::testing::Test {
 protected:
  void Load(const char* face, const std::string& text, bool rightToLeft = false) {
    std::string error;
    ASSERT_TRUE(font.LoadUnicode(face, text, rightToLeft, &error)) << face << ": " << error;
    shaper = FontFace::Create(face, kUnicodeFontEm);
    ASSERT_NE(shaper, nullptr);
  }

  TextStyle Style(float size = 48.0f) const {
    TextStyle style;
    style.font = &font;
    style.sizeX = style.sizeY = size;
    return style;
  }

  std::uint32_t GlyphCode(std::uint32_t c) const { return kShapedBase + shaper->GlyphIndex(c); }

  // The shaped width of a text in font pixels.
  float ShapedWidth(const std::string& text) const {
    const std::vector<std::uint32_t> codes = DecodeUtf8(text);
    const std::vector<ShapedGlyph> shaped = font.Shape(codes, 0.0f, {});
    return shaped.empty() ? 0.0f : shaped.back().penX + shaped.back().advance;
  }

  // The line's glyphs as the characters of `alphabet` they show, left to
  // right ('?' for another glyph).
  std::string Shown(const TextLine& line, const std::string& alphabet) const {
    std::string out;
    for (const PlacedGlyph& g : line.glyphs) {
      char shown = '?';
      for (const char c : alphabet) {
        if (g.glyph && g.glyph->code == GlyphCode(static_cast<unsigned char>(c))) shown = c;
      }
      out += shown;
    }
    return out;
  }

  BitmapFont font;
  std::unique_ptr<FontFace> shaper;
};

TEST_F(ShapedLines, TwoLatinWordsBreakAfterTheSpace) {
  Load("Noto Sans", "Hello world");
  const float first = ShapedWidth("Hello");
  const float both = ShapedWidth("Hello world");
  ASSERT_GT(both, first + 10.0f);
  const TextLayout layout = LayoutText("Hello world", Style(), both - 5.0f);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(Shown(layout.lines[0], "Helowrd"), "Hello");
  EXPECT_EQ(Shown(layout.lines[1], "Helowrd"), "world");
  // The trimmed space adds nothing to the first line's width.
  EXPECT_FLOAT_EQ(layout.lines[0].width, first);
  EXPECT_FLOAT_EQ(layout.lines[1].width, ShapedWidth("world"));
  EXPECT_FLOAT_EQ(layout.width, std::max(first, ShapedWidth("world")));
  // The second line starts at the layout's left and one line pitch down.
  EXPECT_LT(layout.lines[1].glyphs.front().x, 10.0f);
  EXPECT_GT(layout.lines[1].glyphs.front().y, layout.linePitch * 0.5f);
  // Unwrapped, or wide enough, it is one line.
  EXPECT_EQ(LayoutText("Hello world", Style(), 0.0f).lines.size(), 1u);
  EXPECT_EQ(LayoutText("Hello world", Style(), both).lines.size(), 1u);
}

// A word that ends just inside the wrap width stays on its line even though
// the space after it does not fit: the space hangs at the line's end.
TEST_F(ShapedLines, AWordThatFitsBeforeASpaceThatDoesNotStaysOnItsLine) {
  Load("Noto Sans", "Hello world again");
  const float fits = ShapedWidth("Hello world");
  const float wrap = fits + 1.0f;
  ASSERT_LT(wrap, ShapedWidth("Hello world "));
  const TextLayout layout = LayoutText("Hello world again", Style(), wrap);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(Shown(layout.lines[0], "Helowrdagin"), "Helloworld");
  EXPECT_EQ(Shown(layout.lines[1], "Helowrdagin"), "again");
  EXPECT_FLOAT_EQ(layout.lines[0].width, fits);
  EXPECT_FLOAT_EQ(layout.lines[1].width, ShapedWidth("again"));
  // A hard line whose trailing space alone overflows is still one line.
  const TextLayout trailing = LayoutText("Hello world ", Style(), wrap);
  ASSERT_EQ(trailing.lines.size(), 1u);
  EXPECT_EQ(Shown(trailing.lines[0], "Helowrd"), "Helloworld");
  EXPECT_FLOAT_EQ(trailing.lines[0].width, fits);
}

TEST_F(ShapedLines, ALongWordBreaksAtTheLongestPrefixThatFits) {
  const std::string word = "abcdefghijklmnopqrstuvwxyz";
  Load("Noto Sans", word);
  const float wrap = ShapedWidth(word) * 0.4f;
  const TextLayout layout = LayoutText(word, Style(), wrap);
  ASSERT_GE(layout.lines.size(), 3u);
  std::string joined;
  std::size_t start = 0;
  for (const TextLine& line : layout.lines) {
    const std::string shown = Shown(line, word);
    joined += shown;
    // The prefix fits and one code point more would not.
    EXPECT_LE(line.width, wrap);
    if (start + shown.size() < word.size()) {
      EXPECT_GT(ShapedWidth(word.substr(start, shown.size() + 1)), wrap);
    }
    start += shown.size();
  }
  EXPECT_EQ(joined, word);

  // One code point is never wrapped, however narrow the width.
  const TextLayout one = LayoutText("m", Style(), 1.0f);
  ASSERT_EQ(one.lines.size(), 1u);
  EXPECT_EQ(Shown(one.lines[0], "m"), "m");
  // Two are, one per line.
  EXPECT_EQ(LayoutText("mm", Style(), 1.0f).lines.size(), 2u);
}

// The search for the break guesses from the widths it measured: text whose
// widths change along the line (narrow letters then wide ones, and the other
// way) makes the guesses miss, and every width of a sweep must still end each
// line at the longest prefix that fits.
TEST_F(ShapedLines, UnevenWidthsStillBreakAtTheLongestPrefixThatFits) {
  const std::string alphabet = "ilmWj";
  Load("Noto Sans", alphabet);
  const std::vector<std::string> words = {
      std::string(30, 'i') + std::string(10, 'W'),
      std::string(10, 'W') + std::string(30, 'i'),
      "ilWilWmjjjjjjjjjjjjjjjjjjjjjjjjjjjjWWWWWWWWWWWWi",
      std::string(40, 'm'),
  };
  for (const std::string& word : words) {
    const float whole = ShapedWidth(word);
    for (int step = 1; step < 20; ++step) {
      const float wrap = whole * static_cast<float>(step) / 20.0f;
      const TextLayout layout = LayoutText(word, Style(), wrap);
      std::string joined;
      for (const TextLine& line : layout.lines) {
        const std::string shown = Shown(line, alphabet);
        ASSERT_FALSE(shown.empty()) << word << " at " << wrap;
        if (shown.size() > 1) {
          EXPECT_LE(line.width, wrap) << word << " at " << wrap;
        }
        if (joined.size() + shown.size() < word.size()) {
          EXPECT_GT(ShapedWidth(word.substr(joined.size(), shown.size() + 1)), wrap)
              << word << " at " << wrap << ": line " << shown << " could take one more";
        }
        joined += shown;
      }
      EXPECT_EQ(joined, word) << "at " << wrap;
    }
  }
}

TEST_F(ShapedLines, ChineseBreaksBetweenIdeographsButNotAroundPunctuation) {
  // 我们今天去「公园」散步，天气很好。明天再去。
  const std::vector<std::uint32_t> sentence = {0x6211, 0x4EEC, 0x4ECA, 0x5929, 0x53BB, 0x300C, 0x516C, 0x56ED,
                                               0x300D, 0x6563, 0x6B65, 0xFF0C, 0x5929, 0x6C14, 0x5F88, 0x597D,
                                               0x3002, 0x660E, 0x5929, 0x518D, 0x53BB, 0x3002};
  const std::string text = Utf8(sentence);
  Load("Noto Sans SC", text);
  const float em = ShapedWidth(Utf8(0x6211));
  ASSERT_GT(em, 20.0f);
  int breaks = 0;
  int betweenIdeographs = 0;
  // Every width from 2 to 12 ideographs: each puts some break next to a mark.
  for (int fit = 2; fit <= 12; ++fit) {
    const TextLayout layout = LayoutText(text, Style(), em * static_cast<float>(fit) + em * 0.25f);
    std::size_t start = 0;
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
      // One glyph per character here, punctuation included.
      const std::size_t n = layout.lines[i].glyphs.size();
      ASSERT_GT(n, 0u) << fit;
      start += n;
      if (i + 1 == layout.lines.size()) break;
      ASSERT_LT(start, sentence.size());
      ++breaks;
      const std::uint32_t last = sentence[start - 1];
      const std::uint32_t next = sentence[start];
      EXPECT_NE(next, 0x3002u) << "width " << fit << ", line " << i;
      EXPECT_NE(next, 0xFF0Cu) << "width " << fit << ", line " << i;
      EXPECT_NE(last, 0x300Cu) << "width " << fit << ", line " << i;
      EXPECT_LE(n, static_cast<std::size_t>(fit)) << fit;
      betweenIdeographs += (last >= 0x4E00 && last <= 0x9FFF && next >= 0x4E00 && next <= 0x9FFF) ? 1 : 0;
    }
    EXPECT_EQ(start, sentence.size()) << fit;
  }
  EXPECT_GT(breaks, 20);
  EXPECT_GT(betweenIdeographs, 5);
}

TEST_F(ShapedLines, LatinBeforeAnIdeographMayBreakLatinBeforeLatinMayNot) {
  const std::string text = "abc" + Utf8(0x4E2D) + Utf8(0x6587);
  Load("Noto Sans SC", text);
  // Room for "abc" and half an ideograph: the break falls before 中.
  const float wrap = ShapedWidth("abc") + ShapedWidth(Utf8(0x4E2D)) * 0.5f;
  const TextLayout layout = LayoutText(text, Style(), wrap);
  ASSERT_EQ(layout.lines.size(), 2u);
  EXPECT_EQ(layout.lines[0].glyphs.size(), 3u);
  EXPECT_EQ(layout.lines[1].glyphs.size(), 2u);
  // Room for "ab" only: no place to break in "abc", so the longest prefix.
  const TextLayout latin = LayoutText(text, Style(), ShapedWidth("ab") + 1.0f);
  ASSERT_GE(latin.lines.size(), 2u);
  EXPECT_EQ(latin.lines[0].glyphs.size(), 2u);
}

TEST_F(ShapedLines, ArabicRunsRightToLeftLatinLeftToRightInVisualOrder) {
  // مرحبا abc
  const std::string text = Utf8({0x0645, 0x0631, 0x062D, 0x0628, 0x0627}) + " abc";
  Load("Noto Naskh Arabic", text, true);
  const std::vector<std::uint32_t> codes = DecodeUtf8(text);

  // The face's runs: in the right-to-left paragraph the Latin run comes
  // first from the left, its clusters rising; then the Arabic run (with the
  // space), its clusters falling.
  const std::optional<std::vector<FontShapedRun>> runs = font.unicode->face->ShapeLine(codes, true);
  ASSERT_TRUE(runs.has_value());
  ASSERT_EQ(runs->size(), 2u);
  const FontShapedRun& latin = (*runs)[0];
  const FontShapedRun& arabic = (*runs)[1];
  EXPECT_EQ(latin.start, 6u);
  EXPECT_EQ(latin.length, 3u);
  EXPECT_EQ(latin.level % 2, 0);
  EXPECT_EQ(arabic.start, 0u);
  EXPECT_EQ(arabic.length, 6u);
  EXPECT_EQ(arabic.level, 1);
  ASSERT_EQ(latin.glyphs.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(latin.glyphs[i].cluster, 6 + i);
  ASSERT_GE(arabic.glyphs.size(), 2u);
  for (std::size_t i = 1; i < arabic.glyphs.size(); ++i) {
    EXPECT_LE(arabic.glyphs[i].cluster, arabic.glyphs[i - 1].cluster) << i;
  }
  EXPECT_EQ(arabic.glyphs.front().cluster, 5u);  // the space, leftmost of its run
  EXPECT_EQ(arabic.glyphs.back().cluster, 0u);   // م at the right end
  // Joined forms: the initial meem is not the glyph of the lone letter.
  EXPECT_NE(arabic.glyphs.back().glyph, shaper->GlyphIndex(0x0645));

  // The placed line: a, b, c from the left, every Arabic glyph right of them.
  const TextLayout layout = LayoutText(text, Style(), 0.0f);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_TRUE(layout.rightToLeft);
  std::vector<float> latinX;
  float arabicLeft = 1e9f;
  for (const PlacedGlyph& g : layout.lines[0].glyphs) {
    ASSERT_NE(g.glyph, nullptr);
    if (g.glyph->code == GlyphCode('a') || g.glyph->code == GlyphCode('b') || g.glyph->code == GlyphCode('c')) {
      latinX.push_back(g.x);
      EXPECT_EQ(g.glyph->code, GlyphCode(static_cast<std::uint32_t>('a' + latinX.size() - 1)));
    } else {
      arabicLeft = std::min(arabicLeft, g.x);
    }
  }
  ASSERT_EQ(latinX.size(), 3u);
  EXPECT_TRUE(std::is_sorted(latinX.begin(), latinX.end()));
  EXPECT_GT(arabicLeft, latinX.back());

  // In a face not flagged right to left the paragraph runs left to right:
  // the Arabic run comes first.
  const std::optional<std::vector<FontShapedRun>> leftToRight = font.unicode->face->ShapeLine(codes, false);
  ASSERT_TRUE(leftToRight.has_value());
  ASSERT_GE(leftToRight->size(), 2u);
  EXPECT_EQ(leftToRight->front().start, 0u);
  EXPECT_EQ(leftToRight->front().level, 1);
}

TEST_F(ShapedLines, InlineIconsTakeTheirWidthsAndIndices) {
  Load("Noto Sans", "abc");
  TextStyle style = Style(24.0f);  // half a layout unit per font pixel
  style.iconWidth = 30.0f;
  style.iconWidths = {10.0f};  // the second icon takes the default
  const std::string text = "a" + Utf8(kInlineIcon) + "b" + Utf8(kInlineIcon) + "c";
  const TextLayout layout = LayoutText(text, style, 0.0f);
  ASSERT_EQ(layout.lines.size(), 1u);
  const std::vector<PlacedGlyph>& glyphs = layout.lines[0].glyphs;
  ASSERT_EQ(glyphs.size(), 5u);
  const float a = ShapedWidth("a") * 0.5f;
  const float b = ShapedWidth("b") * 0.5f;
  EXPECT_EQ(glyphs[1].glyph, nullptr);
  EXPECT_EQ(glyphs[1].icon, 0);
  EXPECT_FLOAT_EQ(glyphs[1].x, a);
  EXPECT_FLOAT_EQ(glyphs[1].w, 10.0f);
  EXPECT_FLOAT_EQ(glyphs[1].h, layout.lineHeight);
  EXPECT_EQ(glyphs[3].glyph, nullptr);
  EXPECT_EQ(glyphs[3].icon, 1);
  EXPECT_FLOAT_EQ(glyphs[3].x, a + 10.0f + b);
  EXPECT_FLOAT_EQ(glyphs[3].w, 30.0f);
  EXPECT_FLOAT_EQ(layout.lines[0].width, a + 10.0f + b + 30.0f + ShapedWidth("c") * 0.5f);

  // Shape itself: the icon's advance is the width given for its code-point
  // index, the default past the vector's end.
  const std::vector<std::uint32_t> codes = DecodeUtf8(text);
  const std::vector<float> widths = {0.0f, 7.0f};
  const std::vector<ShapedGlyph> shaped = font.Shape(codes, 9.0f, widths);
  ASSERT_EQ(shaped.size(), 5u);
  EXPECT_EQ(shaped[1].codeIndex, 1);
  EXPECT_FLOAT_EQ(shaped[1].advance, 7.0f);
  EXPECT_EQ(shaped[3].codeIndex, 3);
  EXPECT_FLOAT_EQ(shaped[3].advance, 9.0f);
  EXPECT_EQ(shaped[0].codeIndex, -1);
  EXPECT_NE(shaped[0].glyph, nullptr);
}

TEST_F(ShapedLines, WidthsAndPlacesFollowTheShapedPenWithLetterSpacing) {
  const std::string text = "AVAfi";
  Load("Noto Sans", text);
  TextStyle style = Style(24.0f);
  style.letterSpacing = 3.0f;
  style.lineSpacing = 5.0f;
  const std::vector<ShapedGlyph> shaped = font.Shape(DecodeUtf8(text), 0.0f, {});
  ASSERT_FALSE(shaped.empty());
  const TextLayout layout = LayoutText("x\n" + text, style, 0.0f);
  ASSERT_EQ(layout.lines.size(), 2u);
  const TextLine& line = layout.lines[1];
  const float total = (shaped.back().penX + shaped.back().advance) * 0.5f + 3.0f * static_cast<float>(shaped.size());
  EXPECT_FLOAT_EQ(line.width, total);
  std::size_t placed = 0;
  for (std::size_t i = 0; i < shaped.size(); ++i) {
    const ShapedGlyph& g = shaped[i];
    if (!g.glyph || g.glyph->width == 0 || g.glyph->height == 0) continue;
    ASSERT_LT(placed, line.glyphs.size());
    const PlacedGlyph& p = line.glyphs[placed++];
    EXPECT_EQ(p.glyph, g.glyph);
    EXPECT_FLOAT_EQ(p.x, (g.penX + g.xOffset + g.glyph->bearingX) * 0.5f + 3.0f * static_cast<float>(i)) << i;
    EXPECT_FLOAT_EQ(p.y, (g.yOffset + g.glyph->bearingY) * 0.5f + layout.linePitch) << i;
    EXPECT_FLOAT_EQ(p.w, g.glyph->width * 0.5f);
    EXPECT_FLOAT_EQ(p.h, g.glyph->height * 0.5f);
  }
  EXPECT_EQ(placed, line.glyphs.size());
}

TEST_F(ShapedLines, ShapingThatFailsGivesEmptyLinesThatKeepTheirHeight) {
  // A Unicode font whose state has no face: nothing can be shaped.
  BitmapFont broken;
  broken.em = kUnicodeFontEm;
  broken.unicode = std::make_shared<UnicodeFontState>();
  broken.unicodeScale = 1.25f;
  TextStyle style;
  style.font = &broken;
  style.sizeX = style.sizeY = 20.0f;
  style.lineSpacing = 2.0f;
  const TextLayout layout = LayoutText("abc\ndef", style, 100.0f);
  ASSERT_EQ(layout.lines.size(), 2u);
  for (const TextLine& line : layout.lines) {
    EXPECT_TRUE(line.glyphs.empty());
    EXPECT_EQ(line.width, 0.0f);
  }
  EXPECT_EQ(layout.width, 0.0f);
  EXPECT_FLOAT_EQ(layout.height, 2 * 25.0f + 2.0f);
  EXPECT_TRUE(broken.Shape(DecodeUtf8("abc"), 0.0f, {}).empty());
}

TEST_F(ShapedLines, RightToLeftTextMirrorsInAUnicodeFontOnly) {
  // سلام / مرحبا بكم: two lines of different widths.
  const std::string text = Utf8({0x0633, 0x0644, 0x0627, 0x0645}) + "\n" +
                           Utf8({0x0645, 0x0631, 0x062D, 0x0628, 0x0627, ' ', 0x0628, 0x0643, 0x0645});
  Load("Noto Naskh Arabic", text, true);
  const glm::vec2 boxMin(100.0f, 50.0f);
  const glm::vec2 boxMax(900.0f, 400.0f);
  const TextLayout plain = LayoutText(text, Style(), 0.0f);
  ASSERT_TRUE(plain.rightToLeft);
  ASSERT_EQ(plain.lines.size(), 2u);
  ASSERT_NE(plain.lines[0].width, plain.lines[1].width);
  TextLayout aligned = plain;
  aligned.Align(boxMin, boxMax, 0, 0, 0, true);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_FALSE(plain.lines[i].glyphs.empty());
    const float dx = aligned.lines[i].glyphs[0].x - plain.lines[i].glyphs[0].x;
    // Each line's right end on the box's right edge.
    EXPECT_FLOAT_EQ(dx + plain.lines[i].width, boxMax.x) << i;
  }
  // Without mirroring it stays left.
  TextLayout left = plain;
  left.Align(boxMin, boxMax, 0, 0, 0, false);
  EXPECT_FLOAT_EQ(left.lines[1].glyphs[0].x - plain.lines[1].glyphs[0].x, boxMin.x);

  // The same text in a bitmap font is not right to left and stays left.
  test::ui::FfntSpec spec;
  spec.em = 10;
  spec.glyphs = {{'?', 0, 6, 0, 0, 0, {"####", "####"}}};
  BitmapFont bitmap;
  const test::ui::FfntWritten written = test::ui::WriteFfnt(spec);
  ASSERT_TRUE(bitmap.Load(ByteSpan(written.bytes)));
  TextStyle style;
  style.font = &bitmap;
  style.sizeX = style.sizeY = 10.0f;
  const TextLayout bitmapPlain = LayoutText(text, style, 0.0f);
  EXPECT_FALSE(bitmapPlain.rightToLeft);
  TextLayout bitmapAligned = bitmapPlain;
  bitmapAligned.Align(boxMin, boxMax, 0, 0, 0, true);
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_FALSE(bitmapPlain.lines[i].glyphs.empty());
    EXPECT_FLOAT_EQ(bitmapAligned.lines[i].glyphs[0].x - bitmapPlain.lines[i].glyphs[0].x, boxMin.x) << i;
  }
}

TEST_F(ShapedLines, BadInputLaysOutWithoutHarm) {
  Load("Noto Sans", "abcdefghij xyz");
  TextStyle style = Style(20.0f);
  // Invalid UTF-8: lone continuation and lead bytes, a cut-off sequence.
  const TextLayout invalid = LayoutText("ab\x80\xC3 \xFF\xFE\xE2\x80", style, 30.0f);
  EXPECT_FALSE(invalid.lines.empty());

  // A lone U+E000 with no icon width is an ordinary code point: it places no
  // icon.
  const TextLayout lone = LayoutText(Utf8(kInlineIcon), style, 30.0f);
  ASSERT_EQ(lone.lines.size(), 1u);
  for (const PlacedGlyph& g : lone.lines[0].glyphs) EXPECT_EQ(g.icon, -1);
  // With an icon width but no icon widths it takes the default.
  style.iconWidth = 12.0f;
  const TextLayout icon = LayoutText(Utf8(kInlineIcon), style, 30.0f);
  ASSERT_EQ(icon.lines.size(), 1u);
  ASSERT_EQ(icon.lines[0].glyphs.size(), 1u);
  EXPECT_EQ(icon.lines[0].glyphs[0].icon, 0);
  EXPECT_FLOAT_EQ(icon.lines[0].glyphs[0].w, 12.0f);

  // U+1E000 is no icon mark: it is shaped as U+FFFD.
  const std::vector<std::uint32_t> supplementary = {'a', 0x1E000, 0x1F600, 0xD800, 0x1FFFFF};
  const std::vector<ShapedGlyph> shaped = font.Shape(supplementary, 12.0f, {});
  ASSERT_GE(shaped.size(), 5u);
  for (const ShapedGlyph& g : shaped) EXPECT_EQ(g.codeIndex, -1);
  const TextLayout mixed = LayoutText(Utf8(0x1E000), style, 0.0f);
  ASSERT_EQ(mixed.lines.size(), 1u);
  for (const PlacedGlyph& g : mixed.lines[0].glyphs) EXPECT_EQ(g.icon, -1);

  // A 10,000-code-point line wraps into lines that fit.
  std::string longText;
  const std::string words[] = {"abc ", "defghij ", "xyz ", "abcdefghij "};
  for (int i = 0; longText.size() < 10000; ++i) longText += words[i % 4];
  longText.resize(10000);
  style.iconWidth = 0.0f;
  const float wrap = 400.0f;
  const TextLayout wrapped = LayoutText(longText, style, wrap);
  EXPECT_GT(wrapped.lines.size(), 100u);
  std::size_t glyphs = 0;
  for (const TextLine& line : wrapped.lines) {
    EXPECT_LE(line.width, wrap);
    glyphs += line.glyphs.size();
  }
  EXPECT_EQ(glyphs, static_cast<std::size_t>(std::count_if(longText.begin(), longText.end(), [](char c) { return c != ' '; })));
}

TEST_F(ShapedLines, TrailingSpacesOfAHardLineMakeNoLineOfTheirOwn) {
  Load("Noto Sans", "abcd ");
  const std::string text = "abcd      ";
  const float wrap = ShapedWidth("abcd ") + 1.0f;
  const TextLayout layout = LayoutText(text, Style(), wrap);
  ASSERT_EQ(layout.lines.size(), 1u);
  EXPECT_FLOAT_EQ(layout.lines[0].width, ShapedWidth("abcd"));
}

}  // namespace
}  // namespace hv::ui
