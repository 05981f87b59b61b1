#include "ui/text/shaped_lines.h"

#include <algorithm>
#include <array>
#include <bit>

namespace hv::ui {
namespace {

constexpr std::uint32_t kSpace = 0x20;

constexpr std::array<std::uint32_t, 26> kNoBreakBefore = {
    0xFF0C, 0x3002, 0x3001, 0xFF1B, 0xFF1A, 0xFF01, 0xFF1F, 0xFF09, 0x300D, 0x300F, 0x300B, 0x3009, 0x3011,
    0x3015, 0x2026, 0x00B7, '%',    ',',    '.',    ';',    ':',    '!',    '?',    ')',    ']',    '}'};
constexpr std::array<std::uint32_t, 10> kNoBreakAfter = {0xFF08, 0x300C, 0x300E, 0x300A, 0x3008,
                                                         0x3010, 0x3014, '(',    '[',    '{'};

// A line's code points with what shaping needs of its items, in font pixels.
struct ShapeInput {
  std::vector<std::uint32_t> codes;
  std::vector<float> iconWidths;  // an icon item's width, 0 for others
  float defaultIconWidth = 0.0f;
};

struct Scale {
  float x = 0.0f;
  float y = 0.0f;
};

ShapeInput Gather(const std::vector<LineItem>& items, const TextStyle& style, Scale scale) {
  ShapeInput in;
  in.codes.reserve(items.size());
  in.iconWidths.reserve(items.size());
  const auto toFont = [&](float w) { return scale.x != 0.0f ? w / scale.x : 0.0f; };
  for (const LineItem& item : items) {
    in.codes.push_back(item.code);
    in.iconWidths.push_back(item.icon >= 0 ? toFont(item.iconWidth) : 0.0f);
  }
  in.defaultIconWidth = toFont(style.iconWidth);
  return in;
}

std::vector<ShapedGlyph> ShapePrefix(const BitmapFont& font, const ShapeInput& in, std::size_t count) {
  return font.Shape(std::span(in.codes).first(count), in.defaultIconWidth, std::span(in.iconWidths).first(count));
}

float Measure(const std::vector<ShapedGlyph>& shaped, const TextStyle& style, Scale scale) {
  if (shaped.empty()) return 0.0f;
  return (shaped.back().penX + shaped.back().advance) * scale.x +
         static_cast<float>(shaped.size()) * style.letterSpacing;
}

void TrimTrailingSpaces(std::vector<LineItem>& items) {
  while (!items.empty() && items.back().code == kSpace) items.pop_back();
}

// Appends one line of shaped glyphs, in visual order, for `items`.
void Place(TextLayout& layout, const std::vector<LineItem>& items, const std::vector<ShapedGlyph>& shaped,
           const TextStyle& style, Scale scale) {
  const float lineY = static_cast<float>(layout.lines.size()) * layout.linePitch;
  TextLine line;
  line.glyphs.reserve(shaped.size());
  float spacing = 0.0f;  // the letter spacing of the glyphs before
  float right = 0.0f;
  for (const ShapedGlyph& g : shaped) {
    right = (g.penX + g.advance) * scale.x + spacing + style.letterSpacing;
    if (!g.glyph) {
      const bool icon = g.codeIndex >= 0 && static_cast<std::size_t>(g.codeIndex) < items.size();
      line.glyphs.push_back({nullptr, g.penX * scale.x + spacing, lineY, g.advance * scale.x, layout.lineHeight,
                             icon ? items[static_cast<std::size_t>(g.codeIndex)].icon : -1});
    } else if (g.glyph->width != 0 && g.glyph->height != 0) {
      const BitmapGlyph& b = *g.glyph;
      line.glyphs.push_back({&b, (g.penX + g.xOffset + static_cast<float>(b.bearingX)) * scale.x + spacing,
                             (g.yOffset + static_cast<float>(b.bearingY)) * scale.y + lineY,
                             static_cast<float>(b.width) * scale.x, static_cast<float>(b.height) * scale.y, -1});
    }
    spacing += style.letterSpacing;
  }
  line.width = right;
  layout.width = std::max(layout.width, right);
  layout.lines.push_back(std::move(line));
}

}  // namespace

bool IsCjk(std::uint32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

bool IsNoBreakBefore(std::uint32_t c) {
  return std::find(kNoBreakBefore.begin(), kNoBreakBefore.end(), c) != kNoBreakBefore.end();
}

bool IsNoBreakAfter(std::uint32_t c) {
  return std::find(kNoBreakAfter.begin(), kNoBreakAfter.end(), c) != kNoBreakAfter.end();
}

bool CanBreakBefore(std::span<const std::uint32_t> codes, std::size_t index) {
  if (index == 0 || index >= codes.size()) return false;
  const std::uint32_t before = codes[index - 1];
  const std::uint32_t after = codes[index];
  if (before == kSpace) return true;
  if (after == kSpace) return false;
  if (!IsCjk(before) && !IsCjk(after)) return false;
  if (IsNoBreakBefore(after)) return false;
  return !IsNoBreakAfter(before);
}

void AddShapedLines(TextLayout& layout, std::vector<LineItem>& items, const TextStyle& style, bool hard,
                    float wrapWidth) {
  const BitmapFont& font = *style.font;
  const float em = static_cast<float>(std::max(font.em, 1));
  const Scale scale{style.sizeX / em, style.sizeY / em};
  // Each pass places the longest prefix that fits and goes on with the rest
  // (a loop, so that a long text broken into many lines needs no deep stack).
  std::vector<LineItem> rest;
  for (;;) {
    const ShapeInput in = Gather(items, style, scale);
    std::vector<ShapedGlyph> whole = ShapePrefix(font, in, in.codes.size());
    const std::size_t count = in.codes.size();
    if (wrapWidth <= 0.0f || count < 2 || Measure(whole, style, scale) <= wrapWidth) {
      Place(layout, items, whole, style, scale);
      break;
    }
    // The longest prefix that fits, at least one code point: the prefix of
    // lo fits (or lo is 1) and that of hi does not. Each probe guesses where
    // the width reaches the wrap width on the straight line between the
    // widths known at the ends (none at no code points), which lands next to
    // the answer in two or three probes for text of even widths. A probe
    // guesses only while the probes made plus those that halving the rest
    // needs stay below twice the probes of halving from the start, so text
    // of uneven widths costs at most that.
    std::size_t lo = 1;
    std::size_t hi = count;
    std::size_t lowCount = 0;  // where lowWidth was measured: lo, or 0 before
    float lowWidth = 0.0f;
    float highWidth = Measure(whole, style, scale);
    const int budget = 2 * static_cast<int>(std::bit_width(count));
    int probes = 0;
    std::vector<ShapedGlyph> fits;  // the shaping of the prefix of lo, once known
    while (lo + 1 < hi) {
      std::size_t mid = (lo + hi) / 2;
      if (probes + static_cast<int>(std::bit_width(hi - lo)) < budget && highWidth > lowWidth) {
        const double share = (static_cast<double>(wrapWidth) - lowWidth) / (static_cast<double>(highWidth) - lowWidth);
        const double guess = static_cast<double>(lowCount) + share * static_cast<double>(hi - lowCount);
        const double first = static_cast<double>(lo + 1);
        const double last = static_cast<double>(hi - 1);
        // A guess that is not a number probes lo + 1.
        mid = guess >= last ? hi - 1 : guess > first ? static_cast<std::size_t>(guess) : lo + 1;
      }
      ++probes;
      std::vector<ShapedGlyph> shaped = ShapePrefix(font, in, mid);
      const float width = Measure(shaped, style, scale);
      if (wrapWidth >= width) {
        lo = lowCount = mid;
        lowWidth = width;
        fits = std::move(shaped);
      } else {
        hi = mid;
        highWidth = width;
      }
    }
    // A space right after the prefix that fits ends the line there: it hangs
    // past the line's end and is dropped with the rest's leading spaces. No
    // break is allowed before a space, so the walk back would otherwise lose
    // the last word that fits.
    std::size_t cut = lo;
    if (in.codes[lo] != kSpace) {
      for (std::size_t b = lo; b >= 1; --b) {
        if (CanBreakBefore(in.codes, b)) {
          cut = b;
          break;
        }
      }
    }
    rest.assign(items.begin() + static_cast<std::ptrdiff_t>(cut), items.end());
    items.resize(cut);
    TrimTrailingSpaces(items);
    // The prefix that was measured last is often the line itself.
    if (items.size() != lo || lo == 1) {
      const ShapeInput head = Gather(items, style, scale);
      fits = ShapePrefix(font, head, head.codes.size());
    }
    Place(layout, items, fits, style, scale);
    const auto first = std::find_if(rest.begin(), rest.end(), [](const LineItem& i) { return i.code != kSpace; });
    items.assign(first, rest.end());
    // Spaces alone past the break (the end of a hard line) make no line of
    // their own.
    if (items.empty()) break;
    if (!hard) TrimTrailingSpaces(items);
  }
  items.clear();
}

}  // namespace hv::ui
