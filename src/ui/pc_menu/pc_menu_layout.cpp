// The PC menu's layout: measured rows in one or two columns, the tab strip,
// keeping the focus in view, the scroll bar, the drop-down list's geometry
// and the pointer's hit areas.
#include <algorithm>
#include <cmath>
#include <limits>

#include "text/localize.h"
#include "ui/pc_menu/pc_menu.h"
#include "ui/uif/uif_instance.h"

namespace hv::game {
namespace {

// The view: rows start below y = 23; the bottom edge follows the line height.
constexpr float kViewTop = 23.0f;
// With a line height of 2.4 the bottom edge is 1.2 - 17.4 = -16.2.
constexpr float kViewBottomBase = -17.4f;
constexpr float kTolerance = 0.01f;
// The overflowing page's bottom edge rises by this much to make room for the
// scroll bar's lower arrow.
constexpr float kOverflowRaise = 1.6f;
// HitTabStrip widens each tab by half of this gap, so a change here needs one there.
constexpr float kTabGap = 3.5f;
constexpr float kTabStripEnd = 57.0f;
// Stands in for a tab's width when its label cannot be measured, so the strip still gets a usable
// span.
constexpr float kUnmeasuredTab = 8.0f;
constexpr std::size_t kMeasureCacheLimit = 4096;

// The canvas.
constexpr float kCanvasWidth = 1280.0f;
constexpr float kCentreX = 640.0f;
constexpr float kCentreY = 360.0f;

// The drop-down list, in pixels.
constexpr float kListWidth = 312.0f;
constexpr float kListEntry = 34.0f;
constexpr float kListPadding = 46.0f;
constexpr float kListLowest = 642.0f;
constexpr float kListHighest = 84.0f;

// From units with y up and the origin in the centre to canvas pixels with y down: (-50, 20)
// becomes (140, 160).
glm::vec2 PointerPixel(glm::vec2 p) { return {p.x * 10.0f + kCentreX, kCentreY - p.y * 10.0f}; }

// The rectangle holds left, top, right, bottom in pixels; the margins widen it on both sides.
bool InPixelRect(glm::vec2 pixel, const glm::vec4& rect, float mx, float my) {
  return pixel.x >= rect.x - mx && pixel.x <= rect.z + mx && pixel.y >= rect.y - my && pixel.y <= rect.w + my;
}

}  // namespace

// Results are cached under the node id's raw bytes followed by the text. The language is not in
// the key, so the cached entries hold for one language only. measureKey_ is a shared scratch
// buffer, so this const method must not run on two threads at once. Failed measurements are not
// cached and are tried again on the next call.
std::optional<PcMenu::Measured> PcMenu::MeasureText(std::uint16_t node, std::string_view text) const {
  if (text_ == nullptr) return std::nullopt;
  measureKey_.assign(reinterpret_cast<const char*>(&node), sizeof node);
  measureKey_.append(text);
  if (const auto it = measured_.find(measureKey_); it != measured_.end()) return it->second;
  const std::optional<ui::UifTextMetrics> m = text_->MeasureNodeText(node, text, language_, 2, 1.0f);
  if (!m) return std::nullopt;
  Measured r;
  r.width = m->width / 10.0f;
  r.height = m->lineHeight / 10.0f;
  r.top = m->top / 10.0f;
  r.bottom = m->bottom / 10.0f;
  // False when top and bottom are in reverse order; Measure() then uses the height alone.
  r.range = m->top <= m->bottom;
  // Texts that change every tick (counters, clocks) must not grow the cache without end.
  if (measured_.size() >= kMeasureCacheLimit) measured_.clear();
  measured_.emplace(measureKey_, r);
  return r;
}

// Positions are in the root's units, as are those of ValueX; a column above 0 is the right one.
float PcMenu::LabelX(std::int32_t column) const {
  if (IsPicturePage()) return column > 0 ? 15.0f : -50.0f;
  return column > 0 ? 10.0f : -50.0f;
}

float PcMenu::ValueX(std::int32_t column) const {
  if (IsPicturePage()) return column > 0 ? 51.0f : -13.0f;
  if (wide_) return 47.0f;
  return column > 0 ? 51.0f : -9.0f;
}

// The empty list is tested first, because ShownChoice is used as an index into it.
bool PcMenu::HasNoValueText(const Item& item) const {
  return item.choices.empty() || item.choices[static_cast<std::size_t>(ShownChoice(item))].empty();
}

// The x where a label must end. On a wide page with the value at 47, a label beside a value ends
// at 47 - 14 - 2 = 31; without value text it may run on to 61.
float PcMenu::LabelRoomEnd(const VisibleRow& row, const Item& item) const {
  if (IsPicturePage()) return row.valueX - 3.0f;
  const float d = wide_ ? 14.0f : 12.0f;
  return HasNoValueText(item) ? row.valueX + d : row.valueX - d - 2.0f;
}

// For a line height of 2.4 the edge is -16.2, or -14.6 on an overflowing page.
float PcMenu::BottomEdge() const {
  const float b = lineHeight_ * 0.5f + kViewBottomBase;
  return Overflows() ? b + kOverflowRaise : b;
}

// Compares with the edge before it is raised. Using BottomEdge() here would recurse, since that
// method asks whether the page overflows.
bool PcMenu::Overflows() const { return lowest_ < lineHeight_ * 0.5f + kViewBottomBase - kTolerance; }

// The distance that lifts the lowest line to the bottom edge: with lowest_ at -20 and the edge at
// -14.6 it is 5.4.
float PcMenu::MaxScroll() const { return std::max(0.0f, BottomEdge() - lowest_); }

// Finds the line height and spacing, then places the rows. The element nodes must be built first,
// because the first row's label and value nodes supply the fonts.
void PcMenu::Measure() {
  rows_.clear();
  headers_.clear();
  headerFirstRow_.clear();
  headerPage_.clear();
  const bool picture = IsPicturePage();
  const bool compact = picture || IsListPage();
  wide_ = !picture && std::none_of(pages_.begin(), pages_.end(), [](const Page& p) { return p.column > 0; });

  float height = 0.0f;
  // Reversed infinities mark "nothing measured": lo stays above hi, and the glyph height falls
  // back to the line height.
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  if (!compact && text_ != nullptr) {
    const std::uint16_t labelFont = nodes_.rows[0].label;
    const std::uint16_t valueFont = nodes_.rows[0].value;
    auto take = [&](const std::optional<Measured>& m) {
      if (!m) return;
      height = std::max(height, m->height);
      if (m->range) {
        lo = std::min(lo, m->top);
        hi = std::max(hi, m->bottom);
      }
    };
    // A sample with an ascender and a descender gives a base height even if the pages have no
    // rows.
    take(MeasureText(labelFont, "Hg"));
    for (const Page& page : pages_) {
      for (const Item& item : page.items) {
        take(MeasureText(labelFont, Localized(item.label, localized_)));
        // Every choice counts, not just the one shown, so the spacing does not jump when a value
        // changes.
        for (const std::string& choice : item.choices) take(MeasureText(valueFont, Localized(choice, localized_)));
      }
    }
  }

  lineHeight_ = height > 0.0f ? height : 2.4f;
  const float glyph = lo <= hi ? hi - lo : lineHeight_;
  // With nothing measured, height and glyph are both 2.4 and base is 4.0. Up to four pages then
  // get a gap of 5.0, more pages get 4.0.
  const float base = std::max(glyph, lineHeight_) + 1.6f;
  const float minimum = pages_.size() <= 4 ? 5.0f : 3.0f;
  float gap = std::max(base, minimum);
  if (compact) {
    rowStep_ = 2.0f;
    PlaceRows(gap, std::max(3.6f, gap));
  } else {
    rowStep_ = std::max(0.6f + glyph, 3.0f);
    PlaceRows(gap, std::max(rowStep_ + 1.6f, gap));
    // Overflows() reads lowest_ from the placement just made. If the page is too long, all rows
    // are placed again with smaller gaps: for a glyph height of 2.4, 3.4 instead of 5.0 or 4.6.
    // The row step stays the same.
    if (Overflows()) {
      gap = std::max(glyph + 1.0f, 3.0f);
      PlaceRows(gap, gap);
    }
  }
  // Keeps the gap of the final placement; RoomAbove uses it to keep a section's header in view
  // with its first row.
  sectionGap_ = gap;
}

// `g` is the distance from a header to its first row, `a` that from a section's last line to the
// next header. The lists are cleared here because Measure may call this twice. lineHeight_ and
// rowStep_ must already be set.
void PcMenu::PlaceRows(float g, float a) {
  rows_.clear();
  headers_.clear();
  headerFirstRow_.clear();
  headerPage_.clear();
  lowest_ = kViewTop;
  const bool picture = IsPicturePage();
  const bool compact = picture || IsListPage();
  const float step = picture ? 2.0f : rowStep_;
  // Each column starts again at the top, while lowest_ is shared, so the longer column decides
  // whether the page overflows.
  for (std::int32_t column = 0; column < 2; ++column) {
    float cursor = kViewTop;
    for (std::size_t p = 0; p < pages_.size() && headers_.size() < kSectionSlots; ++p) {
      const Page& page = pages_[p];
      if ((page.column > 0 ? 1 : 0) != column) continue;
      // A section with rows but no row slot left shows nothing, not even its header.
      if (!picture && !page.items.empty() && rows_.size() >= kRowSlots) continue;
      const float labelX = LabelX(column);
      headers_.emplace_back(labelX, cursor);
      // The row count before this section's rows are added is the index of its first row; -1 marks
      // a section without rows. The three header lists stay parallel.
      headerFirstRow_.push_back(page.items.empty() ? -1 : RowCount());
      headerPage_.push_back(static_cast<std::int32_t>(p));
      float y = cursor - g;
      for (std::size_t i = 0; i < page.items.size(); ++i) {
        if (!picture && rows_.size() >= kRowSlots) break;
        const Item& item = page.items[i];
        VisibleRow row;
        row.page = static_cast<std::int32_t>(p);
        row.item = static_cast<std::int32_t>(i);
        row.labelX = labelX;
        row.y = y;
        row.valueX = ValueX(column);
        row.valueY = y;
        row.column = column;
        row.firstOfSection = i == 0;
        row.lines = picture ? 1 : std::max(1, item.reserved);
        // A label that does not fit gets a second line, unless two are reserved already. On a wide
        // page with a value the room is 31 + 50 = 81: a width of 98 counts as about 80.4 and fits,
        // 100 counts as 82 and wraps.
        if (!picture && !compact && text_ != nullptr && item.reserved < 2) {
          const std::optional<Measured> m = MeasureText(nodes_.rows[0].label, Localized(item.label, localized_));
          if (m && m->width * 0.82f > LabelRoomEnd(row, item) - labelX) row.lines = 2;
        }
        const float extra = static_cast<float>(row.lines - 1) * lineHeight_;
        // Picture pages leave lowest_ at the view's top, so they never count as overflowing; they
        // move by whole rows through firstShown_ instead.
        if (!picture) lowest_ = std::min(lowest_, y - extra);
        rows_.push_back(row);
        y -= extra + step;
      }
      // The loop has already stepped past the last row, so the step is added back. From 23 with g
      // = 5, step 3 and a = 5, two single-line rows lie at 18 and 15, y ends at 12, and the next
      // header is at 10.
      cursor = y + step - a;
    }
  }
}

// Fills tabOrder_ (screen position to tab index) and tabSpans_ (left and right edges), which share
// their indices. HitTabStrip relies on that. Both stay empty when there are no tabs.
void PcMenu::LayoutTabs() {
  tabSpans_.clear();
  tabOrder_.clear();
  if (source_ == nullptr) return;
  const std::int32_t count = std::min(source_->TabCount(), static_cast<std::int32_t>(kTabSlots));

  // The support entry's estimated width, for pages with and without tabs.
  if (text_ != nullptr) {
    const std::string text = " " + Localized("pc_support_patreon");
    if (const std::optional<Measured> m = MeasureText(nodes_.support, text)) {
      // The extra one and a half line heights are added to the text's width. If measuring fails,
      // the previous estimate remains.
      supportWidth_ = m->width + 1.5f * m->height;
    }
  }
  if (count <= 0) return;

  for (std::int32_t i = 0; i < count; ++i) tabOrder_.push_back(i);
  if (language_ == kRightToLeftLanguage) std::reverse(tabOrder_.begin(), tabOrder_.end());

  std::vector<std::pair<float, float>> spans;
  float x = 0.0f;
  for (std::int32_t tab : tabOrder_) {
    const std::optional<Measured> m = MeasureText(nodes_.tabs[0], Localized(source_->TabLabel(tab), localized_));
    const float width = m ? m->width : kUnmeasuredTab;
    spans.emplace_back(x, x + width);
    x += width + kTabGap;
  }

  const float s = TabStripStart();
  const float w = kTabStripEnd - s;
  // The end of the last span, so the gap after the last tab is not counted.
  const float total = spans.back().second;
  if (total <= w) {
    // If all tabs fit, a right-to-left strip is pushed to the right end by a negative scroll: 40
    // units of tabs in 60 give -20.
    tabScroll_ = language_ == kRightToLeftLanguage ? -(w - total) : 0.0f;
  } else {
    const std::int32_t current = std::clamp(source_->TabIndex(), 0, count - 1);
    const auto k = static_cast<std::size_t>(std::find(tabOrder_.begin(), tabOrder_.end(), current) - tabOrder_.begin());
    if (k < spans.size()) {
      // Scrolls only as far as the current tab needs. In a strip of 60, a tab from 70 to 80 moves
      // the scroll from 0 to 20. The right edge is checked last, so it wins for a tab wider than
      // the strip.
      if (spans[k].first - tabScroll_ < 0.0f) tabScroll_ = spans[k].first;
      if (spans[k].second - tabScroll_ > w) tabScroll_ = spans[k].second - w;
    }
    tabScroll_ = std::clamp(tabScroll_, 0.0f, total - w);
  }
  for (const auto& [left, right] : spans) tabSpans_.emplace_back(left + s - tabScroll_, right + s - tabScroll_);
}

float PcMenu::RoomAbove(const VisibleRow& row) const { return row.firstOfSection ? sectionGap_ : rowStep_ * 0.5f; }

// Ordinary pages scroll by distance through scroll_; picture pages and the special lists move by
// whole rows through firstShown_. Both need the rows of the latest Measure().
void PcMenu::KeepFocusVisible() {
  if (!IsPicturePage() && ListKind() == 0) {
    firstShown_ = 0;
    if (!Overflows()) {
      scroll_ = 0.0f;
      return;
    }
    float s = focus_ < 0 ? 0.0f : scroll_;
    if (focus_ >= 0 && focus_ < RowCount()) {
      const VisibleRow& row = rows_[static_cast<std::size_t>(focus_)];
      const float r = RoomAbove(row);
      // The row's top, with the room above it, is checked first and its bottom second. A row at
      // -20 with the edge at -14.6 needs a scroll of 5.4. For a row taller than the view the
      // bottom wins.
      if (r + row.y + s > kViewTop) s = kViewTop - (r + row.y);
      const float bottom = RowBottom(row);
      if (bottom + s < BottomEdge()) s = BottomEdge() - bottom;
    }
    scroll_ = std::clamp(s, 0.0f, MaxScroll());
    return;
  }
  const std::int32_t n = WindowCapacity();
  const std::int32_t rows = RowCount();
  if (n >= rows) {
    firstShown_ = 0;
    return;
  }
  if (focus_ >= 0 && focus_ < rows) {
    // Moves the window just far enough: with ten rows shown from 0, focus 12 makes row 3 the
    // first.
    if (focus_ < firstShown_) firstShown_ = focus_;
    if (focus_ >= firstShown_ + n) firstShown_ = focus_ - n + 1;
  }
  firstShown_ = std::clamp(firstShown_, 0, rows - n);
}

// 1000 stands for "no limit" where rows are not shown through a window. The list kind is tested
// before the picture page.
std::int32_t PcMenu::WindowCapacity() const {
  const std::int32_t kind = ListKind();
  if (kind == 2) return CardsPerRow();
  if (kind == 1) return 1000;
  if (IsPicturePage()) return kPictureWindow;
  return 1000;
}

std::int32_t PcMenu::WindowCount() const { return std::max(0, std::min(WindowCapacity(), RowCount() - firstShown_)); }

// Cards are 128 pixels wide with gaps of 12, and the added 12 allows for the missing gap after the
// last one. At 1280 pixels, 1112 / 140 gives 7 cards; the cap of 16 is reached at 2408.
std::int32_t PcMenu::CardsPerRow() const {
  const float width = std::max(kCanvasWidth, canvasWidth_);
  return std::clamp(static_cast<std::int32_t>(std::floor((width - 180.0f + 12.0f) / 140.0f)), 4, 16);
}

// Counts only the unbroken run of action rows at the start. HitMuseum treats these as grid cards
// and the rest as text rows.
std::int32_t PcMenu::CardCount() const {
  std::int32_t cards = 0;
  while (cards < RowCount() && RowItem(cards)->isAction) ++cards;
  return cards;
}

// The row must be a valid index. Two units, the picture page's row step, are added back for each
// row above the window.
glm::vec2 PcMenu::RowOrigin(std::int32_t row) const {
  const VisibleRow& r = rows_[static_cast<std::size_t>(row)];
  if (IsPicturePage()) return {r.labelX, r.y + 2.0f * static_cast<float>(firstShown_)};
  return {r.labelX, r.y + scroll_};
}

// Needs both edges inside the view. Picture pages pass at once, because their callers limit the
// loop to the window.
bool PcMenu::IsRowVisible(float top, float bottom) const {
  if (IsPicturePage()) return true;
  if (!Overflows() && scroll_ == 0.0f) return true;
  return top <= kViewTop + kTolerance && bottom >= BottomEdge() - kTolerance;
}

// Stricter than IsRowVisible: the room above counts too, so the first row of a section is fully
// shown only if its header's place is.
bool PcMenu::RowFullyShown(std::int32_t row, float scroll) const {
  const VisibleRow& r = rows_[static_cast<std::size_t>(row)];
  return r.y + RoomAbove(r) + scroll <= kViewTop + kTolerance && RowBottom(r) + scroll >= BottomEdge() - kTolerance;
}

// Returns true only when the focus had to move, not whenever the page scrolled. A positive amount
// goes towards the end of the page.
bool PcMenu::ScrollBy(float amount) {
  if (IsPicturePage() || ListKind() != 0 || !Overflows()) return false;
  const float next = std::clamp(scroll_ + amount, 0.0f, MaxScroll());
  if (next == scroll_) return false;
  scroll_ = next;
  if (focus_ < 0 || focus_ >= RowCount() || RowFullyShown(focus_, scroll_)) return false;
  std::int32_t target = -1;
  // The focus goes to the fully shown row nearest the edge it left by: the first one when
  // scrolling down, the last one when scrolling up. If no row fits entirely, it stays.
  if (amount > 0.0f) {
    for (std::int32_t i = 0; i < RowCount() && target < 0; ++i)
      if (RowFullyShown(i, scroll_)) target = i;
  } else {
    for (std::int32_t i = RowCount() - 1; i >= 0 && target < 0; --i)
      if (RowFullyShown(i, scroll_)) target = i;
  }
  if (target < 0 || target == focus_) return false;
  focus_ = target;
  // The confirmation, preview and clock belong to the old focus, so they are reset as it moves.
  CloseConfirmation();
  previewItem_ = -1;
  clock_ = 0.0f;
  if (source_ != nullptr) source_->StopPreviewSound();
  return true;
}

PcMenu::ScrollBar PcMenu::ScrollBarGeometry() const {
  ScrollBar bar;
  if (IsPicturePage() || ListKind() != 0 || rows_.empty() || !Overflows()) return bar;
  const float maximum = MaxScroll();
  bar.shown = true;
  bar.canScrollUp = scroll_ > 0.01f;
  bar.canScrollDown = scroll_ < maximum - 0.01f;
  const float e = BottomEdge();
  const float f = e + 0.2f;
  // The rectangles hold left, bottom, right, top in the root's units, with y up, unlike the pixel
  // rectangles of the hit tests.
  bar.up = {2.9f, 24.3f, 10.1f, 26.5f};
  bar.down = {2.9f, f, 10.1f, f + 2.4f};
  bar.track = {65.0f, f, 65.9f, 23.5f};
  const float length = 23.5f - f;
  const float view = kViewTop - e;
  // The thumb takes the visible share of the track: a track of 37.9, a view of 37.6 and a maximum
  // scroll of 5.4 give about 33.1. It is never shorter than 3.
  const float h = std::clamp(length * view / std::max(maximum + view, view), 3.0f, std::max(3.0f, length));
  const float fraction = maximum > 0.0f ? scroll_ / maximum : 0.0f;
  // The thumb's top travels only length - h, so at full scroll its lower end meets the track's.
  const float t = 23.5f - fraction * (length - h);
  bar.thumb = {64.85f, t - h, 66.05f, t};
  return bar;
}

// Gives nothing unless the list is open and the focused row is an enabled list picker with at
// least two choices.
std::optional<PcMenu::DropdownList> PcMenu::DropdownGeometry() const {
  if (!listOpen_) return std::nullopt;
  const Item* item = RowItem(focus_);
  if (item == nullptr || !item->enabled || !item->listPicker || item->choices.size() < 2) return std::nullopt;
  const VisibleRow& row = rows_[static_cast<std::size_t>(focus_)];
  const auto choices = static_cast<std::int32_t>(item->choices.size());
  DropdownList list;
  list.shownCount = std::min(choices, static_cast<std::int32_t>(kDropdownShown));
  // Centred on the value, with the root's 7.5 shift applied. A value at 47 gives a left edge of
  // 879. The limits 40 and 928 leave 40 pixels at either side of the canvas, as 1280 - 312 - 40 =
  // 928.
  float left = (row.valueX - 7.5f) * 10.0f + kCentreX - kListWidth * 0.5f;
  left = left > 928.0f ? 928.0f : std::max(left, 40.0f);
  const float height = kListEntry * static_cast<float>(list.shownCount) + kListPadding;
  // The row's y in pixels plus 18, so the box opens below the row's line: y = 18 without scroll
  // gives 198. A box that would pass the lowest limit is moved up until it ends there.
  float top = 378.0f - 10.0f * (row.y + scroll_);
  if (top + height > kListLowest) top = std::max(kListLowest - height, kListHighest);
  // A row above the view (never the focus once it is kept in view) would
  // put the box above the menu.
  top = std::max(top, kListHighest);
  list.left = left;
  list.top = top;
  list.right = left + kListWidth;
  list.bottom = top + height;
  list.hovered = std::clamp(listHover_, 0, choices - 1);
  list.current = std::clamp(item->value, 0, choices - 1);
  // The last full window limits the first entry: 12 choices with 8 shown allow at most 4.
  list.firstShown = std::max(0, std::min(choices - list.shownCount, listFirst_));
  list.entryHeight = kListEntry;
  list.clock = std::clamp(listClock_, 0.0f, 1000.0f);
  list.choices = item->choices;
  return list;
}

std::int32_t PcMenu::HitRow(glm::vec2 pointer) const {
  if (ListKind() != 0) return HitMuseum(pointer);
  const float px = pointer.x + 7.5f;
  const float py = pointer.y;
  const bool picture = IsPicturePage();
  const std::int32_t first = picture ? firstShown_ : 0;
  const std::int32_t end = picture ? first + WindowCount() : RowCount();
  // Half the row step, so neighbouring single-line rows meet without a dead strip; picture rows
  // are 2 apart, hence 1. On a shared border the upper row wins, because the loop runs downwards.
  const float margin = picture ? 1.0f : rowStep_ * 0.5f;
  const float reach = wide_ ? 14.0f : 12.0f;
  for (std::int32_t i = first; i < end; ++i) {
    const VisibleRow& row = rows_[static_cast<std::size_t>(i)];
    const glm::vec2 o = RowOrigin(i);
    const float bottom = o.y - static_cast<float>(row.lines - 1) * lineHeight_;
    if (!IsRowVisible(o.y, bottom)) continue;
    if (px >= o.x - 1.0f && px <= row.valueX + reach + 1.0f && py >= bottom - margin && py <= o.y + margin) return i;
  }
  return -1;
}

std::int32_t PcMenu::HitMuseum(glm::vec2 pointer) const {
  const glm::vec2 p = PointerPixel(pointer);
  const std::int32_t kind = ListKind();
  const std::int32_t rows = RowCount();
  if (kind == 1) {
    const std::int32_t cards = CardCount();
    // Up to eight cards use four large columns, more use five smaller ones. The stride is the
    // card's width plus the gap and must match both.
    const bool small = cards <= 8;
    const std::int32_t columns = small ? 4 : 5;
    const float width = small ? 280.0f : 216.0f;
    const float height = small ? 140.0f : 120.0f;
    const float gap = small ? 26.0f : 20.0f;
    const float stride = small ? 306.0f : 236.0f;
    for (std::int32_t i = 0; i < cards; ++i) {
      const std::int32_t gridRow = i / columns;
      const auto inRow = static_cast<float>(std::min(columns, cards - gridRow * columns));
      // Each grid row is centred by its own number of cards. With six cards the second row holds
      // two: 2 * 280 + 26 = 586 pixels, so they start at 347 and 653.
      const float left = (kCanvasWidth - (inRow * width + (inRow - 1.0f) * gap)) * 0.5f +
                         static_cast<float>(i % columns) * stride;
      // The 44 pixels below a card belong to its hit area; a further 18 separate the grid rows.
      // With large cards the second row starts at 360.
      const float top = static_cast<float>(gridRow) * (44.0f + height + 18.0f) + 158.0f;
      if (p.x >= left && p.x <= left + width && p.y >= top && p.y <= top + height + 44.0f) return i;
    }
    for (std::int32_t i = cards; i < rows; ++i) {
      // Text rows are 22 pixels apart and reach 11 either way, so they touch.
      const float centre = 564.0f + 22.0f * static_cast<float>(i - cards);
      if (std::fabs(p.y - centre) <= 11.0f && p.x >= 340.0f && p.x <= 940.0f) return i;
    }
    return -1;
  }
  if (kind == 2) {
    const std::int32_t n = WindowCount();
    const auto c = static_cast<float>(std::min(CardsPerRow(), rows));
    if (p.y >= 503.0f && p.y <= 575.0f) {
      // The strip of cards is centred: seven take 968 pixels and start at 156. The index within
      // the window becomes a row by adding firstShown_.
      const float start = kCentreX - (c * 128.0f + (c - 1.0f) * 12.0f) * 0.5f;
      for (std::int32_t j = 0; j < n; ++j) {
        const float left = start + 140.0f * static_cast<float>(j);
        if (p.x >= left && p.x <= left + 128.0f) return j + firstShown_;
      }
    }
    // The large area above the strip stands for the focused row, so a hit there returns the focus
    // itself.
    if (p.x >= 391.0f && p.x <= 889.0f && p.y >= 156.0f && p.y <= 436.0f && focus_ >= 0 && focus_ < rows) {
      return focus_;
    }
    return -1;
  }
  return -1;
}

// Returns a tab index, -1 for nothing, -2 for the zone at the title's start and -3 for the zone
// past the strip's end. Callers must test these codes before using the result as an index.
std::int32_t PcMenu::HitTabStrip(glm::vec2 pointer) const {
  if (tabSpans_.empty()) return -1;
  const float px = pointer.x + 7.5f;
  if (std::fabs(pointer.y - titleY_) > 1.6f) return -1;
  if (px >= titleX_ - 1.0f && px <= titleX_ + 5.5f) return -2;
  if (px >= 57.5f && px <= 64.0f) return -3;
  const float s = TabStripStart();
  for (std::size_t k = 0; k < tabSpans_.size(); ++k) {
    const auto [left, right] = tabSpans_[k];
    // A tab cut off at either end of the strip cannot be hit.
    if (left < s - kTolerance || right > kTabStripEnd + kTolerance) continue;
    if (px >= left - 1.75f && px <= right + 1.75f) return tabOrder_[k];
  }
  return -1;
}

// The height of -31 matches the offset at which BuildElements places the back icon and its text.
bool PcMenu::HitBackIcon(glm::vec2 pointer) const {
  const float px = pointer.x + 7.5f;
  return px >= -55.0f && px <= -40.0f && std::fabs(pointer.y + 31.0f) <= 2.0f;
}

bool PcMenu::HitUpdateButton(glm::vec2 pointer) const {
  if (!update_ || tabSpans_.empty() || !updateRect_) return false;
  return InPixelRect(PointerPixel(pointer), *updateRect_, 4.0f, 6.0f);
}

bool PcMenu::HitSupportEntry(glm::vec2 pointer) const {
  if (!SupportEntryShown()) return false;
  const glm::vec2 p = PointerPixel(pointer);
  // The known rectangle is preferred. Without it the area is estimated from the measured width,
  // ending at 1185: a width of 12 units covers 1061 to 1189 pixels, margins included.
  if (supportRect_) return InPixelRect(p, *supportRect_, 4.0f, 6.0f);
  return p.x >= 1185.0f - 10.0f * supportWidth_ - 4.0f && p.x <= 1189.0f && std::fabs(p.y - 670.0f) <= 16.0f;
}

}  // namespace hv::game
