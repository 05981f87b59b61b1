// Lines of Unicode fonts: shaped as a whole (BitmapFont::Shape), placed in
// visual order, and wrapped after shaping at the longest prefix that fits
// (a search over prefix lengths guided by the widths measured), moved back
// to a place where a line may break: after a space, or between two code
// points of which one is CJK unless Chinese and Japanese punctuation forbids
// it.
//
// Pure functions; the font is only read.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ui/text/text_layout.h"

namespace hv::ui {

// U+2E80-U+9FFF, U+F900-U+FAFF, U+FF00-U+FFEF and U+20000-U+3FFFF.
bool IsCjk(std::uint32_t code);
// Closing marks and punctuation that may not begin a line (26 of them).
bool IsNoBreakBefore(std::uint32_t code);
// Opening brackets that may not end a line (10 of them).
bool IsNoBreakAfter(std::uint32_t code);
// Whether a line may break between codes[index - 1] and codes[index]: after
// a space yes; before a space no; between two code points neither of which
// is CJK no; before a mark that may not begin a line or after one that may
// not end it no; otherwise yes. False for an index outside 1..size - 1.
bool CanBreakBefore(std::span<const std::uint32_t> codes, std::size_t index);

// The Unicode-font branch of TextLayout::AddLine, after its trimming: shapes
// the items and appends them as one line, or, with a wrap width above 0 and
// a line of at least two code points wider than it, as several. Empties the
// items.
void AddShapedLines(TextLayout& layout, std::vector<LineItem>& items, const TextStyle& style, bool hard,
                    float wrapWidth);

}  // namespace hv::ui
