/*
 * Builds lines of placed glyphs from a text and moves them into a box. LayoutText collects code
 * points as items, and AddLine turns the items into a finished line and empties them. Bitmap fonts
 * without a Unicode state are wrapped while the items are collected; for Unicode fonts a whole
 * hard line goes to AddShapedLines, which wraps it after shaping. Line height and pitch must be
 * set before the first AddLine, because each line's y is its index times the pitch.
 */
#include "ui/text/text_layout.h"

#include <algorithm>
#include <cmath>

#include <glm/common.hpp>

#include "ui/text/shaped_lines.h"

namespace hv::ui {
namespace {

constexpr std::uint32_t kSpace = 0x20;
constexpr int kFitTries = 60;
constexpr float kFitStep = 0.95f;

bool IsRightToLeft(std::uint32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Left and right swap for a mirrored right-to-left layout; centre stays.
int Mirrored(int align) { return align == 0 ? 2 : (align == 2 ? 0 : align); }

// For lo 100, hi 300 and extent 50 the start is 100, 225 or 250. An extent wider than the box
// overhangs both sides equally when centred, and the left side when aligned right.
float AlignedStart(float lo, float hi, float extent, int align) {
  if (align == 2) return hi - extent;
  if (align == 1) return (lo + hi - extent) / 2.0f;
  return lo;
}

}  // namespace

void TextStyle::ApplyTextSize(float factor) {
  if (!font) return;
  if (font->unicode) {
    sizeX = sizeY = 22.0f;
    letterSpacing = 0.0f;
    // LayoutText adds sizeY * LineScale() to this spacing, so the pitch comes out at 26 units,
    // whatever the font's line height.
    lineSpacing = 26.0f - 22.0f * font->LineScale();
  }
  // NaN must be caught before the clamp, which would pass it through.
  const float k = std::isfinite(factor) ? std::clamp(factor, 1.0f, 2.0f) : 1.0f;
  sizeX *= k;
  sizeY *= k;
  letterSpacing *= k;
  lineSpacing *= k;
}

void TextLayout::AddLine(std::vector<LineItem>& items, const TextStyle& style, bool hard, float wrapWidth) {
  if (!hard) {
    while (!items.empty() && items.back().code == kSpace) items.pop_back();
  }
  const BitmapFont& font = *style.font;
  if (font.unicode) {
    // Shaped, and wrapped only now, after shaping.
    AddShapedLines(*this, items, style, hard, wrapWidth);
    return;
  }
  const float lineY = static_cast<float>(lines.size()) * linePitch;
  const float em = static_cast<float>(std::max(font.em, 1));
  const float pad = static_cast<float>(font.padding);
  const float scaleX = style.sizeX / em;
  const float scaleY = style.sizeY / em;
  const float x0 = items.empty() ? 0.0f : items.front().x;

  TextLine line;
  line.glyphs.reserve(items.size());
  float right = 0.0f;
  for (const LineItem& item : items) {
    const float x = item.x - x0;
    right = x + item.advance;
    // U+E000 takes this branch only as an icon place; with icons off LayoutText looks up a glyph
    // for it like any other character.
    if (item.code == kInlineIcon && !item.glyph) {
      line.glyphs.push_back({nullptr, x, lineY, item.advance, lineHeight, item.icon});
    } else if (item.glyph && item.code != kSpace && item.glyph->width >= 2) {
      const BitmapGlyph& g = *item.glyph;
      line.glyphs.push_back({&g, x + (static_cast<float>(g.bearingX) + pad) * scaleX,
                             lineY + (static_cast<float>(g.bearingY) + pad) * scaleY,
                             static_cast<float>(g.width) * scaleX, static_cast<float>(g.height) * scaleY, -1});
    }
  }
  line.width = right;
  width = std::max(width, right);
  lines.push_back(std::move(line));
  items.clear();
}

void TextLayout::Align(glm::vec2 boxMin, glm::vec2 boxMax, int h, int l, int v, bool mirror) {
  if (mirror && rightToLeft) {
    h = Mirrored(h);
    l = Mirrored(l);
  }
  const float originX = AlignedStart(boxMin.x, boxMax.x, width, h);
  const float originY = AlignedStart(boxMin.y, boxMax.y, height, v);
  for (TextLine& line : lines) {
    float dx = originX;
    // Each line is aligned within the block, not the box. With width 200, originX 50 and a line of
    // 120, right alignment starts it at 130 and centring at 90.
    if (l == 2) dx = width + originX - line.width;
    else if (l == 1) dx = (width + 2.0f * originX - line.width) / 2.0f;
    for (PlacedGlyph& g : line.glyphs) {
      g.x += dx;
      g.y += originY;
    }
  }
}

TextLayout LayoutText(std::string_view text, const TextStyle& style, float wrapWidth) {
  TextLayout layout;
  if (!style.font) return layout;
  const BitmapFont& font = *style.font;
  layout.lineHeight = style.sizeY * font.LineScale();
  layout.linePitch = layout.lineHeight + style.lineSpacing;
  const std::vector<std::uint32_t> codes = DecodeUtf8(text);
  if (font.unicode) layout.rightToLeft = std::any_of(codes.begin(), codes.end(), IsRightToLeft);
  const bool wraps = wrapWidth > 0.0f && !font.unicode;

  std::vector<LineItem> items;
  std::vector<LineItem> moved;
  float pen = 0.0f;
  std::int32_t iconCount = 0;
  for (const std::uint32_t code : codes) {
    LineItem item;
    item.code = code;
    if (code == kInlineIcon && style.iconWidth > 0.0f) {
      const std::size_t k = static_cast<std::size_t>(iconCount);
      item.iconWidth = k < style.iconWidths.size() ? style.iconWidths[k] : style.iconWidth;
      item.advance = item.iconWidth;
      item.icon = iconCount++;
    } else if (code == '\r') {
      continue;
    } else if (code == '\n') {
      layout.AddLine(items, style, true, wrapWidth);
      pen = 0.0f;
      continue;
    } else {
      item.glyph = font.FindGlyphOrFallback(code);
      item.advance = item.glyph ? style.sizeX * font.Advance(*item.glyph) : 0.0f;
    }
    item.advance += style.letterSpacing;

    // A space never starts a wrap: it may hang past the width, and AddLine drops it from the
    // wrapped line. The width compared includes the new item's letter spacing.
    if (wraps && code != kSpace && !items.empty() && pen + item.advance - items.front().x > wrapWidth) {
      const auto lastSpace = std::find_if(items.rbegin(), items.rend(), [](const LineItem& i) { return i.code == kSpace; });
      moved.clear();
      // The part after the last space moves to the next line. Without a space nothing moves, so a
      // word wider than the line is broken right before the current character.
      if (lastSpace != items.rend()) {
        const auto cut = lastSpace.base();  // just after the space
        moved.assign(cut, items.end());
        items.erase(cut, items.end());
      }
      layout.AddLine(items, style, false, 0.0f);
      items.swap(moved);
      if (!items.empty()) {
        // The moved items still have their positions from the old line; shifting them to start at
        // 0 lets the pen go on from their end.
        const float shift = items.front().x;
        for (LineItem& i : items) i.x -= shift;
        pen = items.back().x + items.back().advance;
      } else {
        pen = 0.0f;
      }
    }
    item.x = pen;
    pen += item.advance;
    items.push_back(item);
  }
  // An empty text still gives one empty line, while a line feed at the very end adds no further
  // line.
  if (!items.empty() || layout.lines.empty()) layout.AddLine(items, style, true, wrapWidth);
  const float n = static_cast<float>(layout.lines.size());
  layout.height = n > 0.0f ? n * layout.lineHeight + (n - 1.0f) * style.lineSpacing : 0.0f;
  return layout;
}

TextLayout LayoutTextToFit(std::string_view text, TextStyle style, glm::vec2 boxMin, glm::vec2 boxMax, bool mirror) {
  // At least 1 unit, because a wrap width of 0 would turn wrapping off.
  const glm::vec2 size = glm::max(boxMax - boxMin, glm::vec2(1.0f));
  TextLayout layout;
  glm::vec2 lo(0.0f), hi(0.0f);
  for (int attempt = 1;; ++attempt) {
    layout = LayoutText(text, style, size.x);
    // The bounds start from the layout's own size and grow with glyphs that overhang it, such as
    // one with a negative bearing that begins left of 0.
    lo = glm::vec2(0.0f);
    hi = glm::vec2(layout.width, layout.height);
    for (const TextLine& line : layout.lines) {
      for (const PlacedGlyph& g : line.glyphs) {
        lo = glm::min(lo, glm::vec2(g.x, g.y));
        hi = glm::max(hi, glm::vec2(g.x + g.w, g.y + g.h));
      }
    }
    const glm::vec2 bounds = hi - lo;
    // The last try leaves before shrinking, so the style is scaled at most 59 times, down to about
    // 4.9 % of its size.
    if ((bounds.x <= size.x && bounds.y <= size.y) || attempt == kFitTries) break;
    style.sizeX *= kFitStep;
    style.sizeY *= kFitStep;
    style.letterSpacing *= kFitStep;
    style.lineSpacing *= kFitStep;
    style.iconWidth *= kFitStep;
    for (float& w : style.iconWidths) w *= kFitStep;
  }
  const glm::vec2 shift = boxMin - lo;
  const bool mirrorLines = mirror && layout.rightToLeft;
  for (TextLine& line : layout.lines) {
    // Adding the free width puts the line's right end on the box's right edge: lo.x cancels out
    // against shift.x. The maximum with 0 keeps a line that is too wide from being pushed left.
    const float dx = shift.x + (mirrorLines ? std::max(0.0f, size.x + lo.x - line.width) : 0.0f);
    for (PlacedGlyph& g : line.glyphs) {
      g.x += dx;
      g.y += shift.y;
    }
  }
  return layout;
}

}  // namespace hv::ui
