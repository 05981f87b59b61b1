// Text layout: a UTF-8 text and a style become lines of placed glyphs in the
// caller's units (canvas units of the 1280 x 720 UI canvas for every caller).
//
// LayoutText decodes the text, measures each code point with the font,
// breaks lines at line feeds and at a wrap width, and leaves inline icon
// places (U+E000 while the style has an icon width). TextLayout::Align then
// moves the result into a box; LayoutTextToFit shrinks the style in 5 %
// steps until the text fits a box.
//
// Lines of fonts with a Unicode state are shaped and wrapped after shaping
// (shaped_lines.h): their glyphs come in visual order, and a text holding
// right-to-left characters is flagged so that mirrored alignment swaps.
//
// Pure functions over the font, which is only read: any thread, no state
// kept between calls.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "formats/text/ffnt.h"
#include "formats/text/utf8_text.h"

namespace hv::ui {

struct TextStyle {
  const BitmapFont* font = nullptr;  // not owned; null lays out nothing
  float sizeX = 0.0f;                // units per em
  float sizeY = 0.0f;
  float letterSpacing = 0.0f;  // added to every advance, icons included
  float lineSpacing = 0.0f;    // extra distance between lines
  float iconWidth = 0.0f;      // default icon advance; icons exist only above 0
  std::vector<float> iconWidths;  // advance of icon k; past the end the default

  // The reading-size adjustment: size, letter and line spacing times the
  // factor clamped to 1..2 (1 for an infinite or NaN factor). A Unicode font
  // first resets the style to 22 units with lines 26 units apart.
  void ApplyTextSize(float factor);
};

struct PlacedGlyph {
  const BitmapGlyph* glyph = nullptr;  // null for an inline icon
  float x = 0.0f;                      // top-left corner
  float y = 0.0f;
  float w = 0.0f;
  float h = 0.0f;
  std::int32_t icon = -1;  // index of the inline icon in the text, -1 for a glyph
};

struct TextLine {
  std::vector<PlacedGlyph> glyphs;
  float width = 0.0f;
};

// One code point of the line being built.
struct LineItem {
  std::uint32_t code = 0;
  const BitmapGlyph* glyph = nullptr;
  float x = 0.0f;        // pen position within the line
  float advance = 0.0f;  // letter spacing included
  std::int32_t icon = -1;
  float iconWidth = 0.0f;  // the icon's advance without letter spacing
};

struct TextLayout {
  std::vector<TextLine> lines;
  float lineHeight = 0.0f;  // size y x the font's line height
  float linePitch = 0.0f;   // line height + line spacing
  float width = 0.0f;       // of the widest line
  float height = 0.0f;      // n line heights + (n - 1) line spacings
  bool rightToLeft = false;

  // Turns `items` into a line placed below the existing ones and empties
  // them. `hard` lines (ended by a line feed or the text's end) keep their
  // trailing spaces; wrapped lines drop them.
  void AddLine(std::vector<LineItem>& items, const TextStyle& style, bool hard, float wrapWidth);
  // Moves the layout into the box: horizontal (h), per-line (l) and
  // vertical (v) alignment, each 0 left/top, 1 centre, 2 right/bottom. With
  // `mirror` a right-to-left layout swaps left and right.
  void Align(glm::vec2 boxMin, glm::vec2 boxMax, int h, int l, int v, bool mirror);
};

// Lays the text out at the layout's origin; a wrap width of 0 or less turns
// wrapping off. Without a font: no lines, all sizes 0.
TextLayout LayoutText(std::string_view text, const TextStyle& style, float wrapWidth);

// Lays the text out wrapped to the box, shrinking the style by 0.95 per try
// until everything placed fits (at most 60 layouts; the last one stands
// even if it does not fit), and moves it to the box's top-left. With
// `mirror` a right-to-left layout's lines move right within the box.
TextLayout LayoutTextToFit(std::string_view text, TextStyle style, glm::vec2 boxMin, glm::vec2 boxMax, bool mirror);

}  // namespace hv::ui
