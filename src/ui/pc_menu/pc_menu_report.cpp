// The PC menu's layout report: with HV_PC_LAYOUT_LOG set, every change of a
// settings page's layout is logged once as one block of "pc-layout" lines
// built from the rectangles the UI instance last drew, so a layout problem
// in any language can be read from a player's log.
#include <iterator>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "ui/pc_menu/pc_menu.h"
#include "ui/uif/uif_instance.h"

namespace hv::game {
namespace {

// Writes the layout of a settings page as text and logs it when it differs from the last block.
// LogLayout is the entry: it drops out early for pages that are not reported, has LayoutReport
// build the block, and compares it with lastReport_. The block joins the menu's own layout values
// with the bounds the instance last drew, all rectangles in pixels.
bool LayoutLogWanted() {
  static const bool wanted = EnvIsSet("HV_PC_LAYOUT_LOG");
  return wanted;
}

std::string Rect(const ui::UifInstance& instance, std::uint16_t node) {
  const std::optional<glm::vec4> r = instance.NodeBounds(node);
  // A node without bounds gives one word instead of four numbers, so a reader of the log must
  // allow for both.
  if (!r) return "none";
  return fmt::format("{:.1f} {:.1f} {:.1f} {:.1f}", r->x, r->y, r->z, r->w);
}

// Must stay equal to the conversion used when the nodes are placed, or the reported rooms no
// longer match the drawn rectangles.
float PixelX(float x) { return (x - 7.5f) * 10.0f + 640.0f; }

// A box of canvas units (left, bottom, right, top) as pixels (left, top,
// right, bottom).
std::string PixelBox(const PcMenu::Box& b) {
  // The vertical edges swap places because pixels count downwards: top 20 and bottom -10 become
  // 160 and 460.
  return fmt::format("{:.1f} {:.1f} {:.1f} {:.1f}", PixelX(b.left), 360.0f - 10.0f * b.top, PixelX(b.right),
                     360.0f - 10.0f * b.bottom);
}

}  // namespace

std::string PcMenu::LayoutReport(const ui::UifInstance& instance) const {
  std::string out;
  auto to = std::back_inserter(out);
  const std::string_view title = source_ != nullptr ? source_->PageTitle() : std::string_view("pc_title");
  fmt::format_to(to, "pc-layout page {} lang {} wide {} step {:.2f} line {:.2f} scroll {:.2f} cursor {} rows {}\n", title,
       language_, wide_ ? 1 : 0, rowStep_, lineHeight_, scroll_, focus_, RowCount());

  const bool picture = IsPicturePage();
  // Half the width of the value boxes that UpdateNodes sets (300, 250 and 210 pixels); a change
  // there must be repeated here.
  const float valueRoom = picture ? 150.0f : wide_ ? 125.0f : 105.0f;
  // Slot j shows row first + j (first is 0 on pages that scroll).
  const std::int32_t first = picture ? firstShown_ : 0;
  const std::int32_t shown = picture ? WindowCount() : RowCount();
  for (std::int32_t j = 0; j < shown && j < kRowSlots; ++j) {
    const std::int32_t i = first + j;
    const VisibleRow& row = rows_[static_cast<std::size_t>(i)];
    const glm::vec2 origin = RowOrigin(i);
    // Rows out of view are skipped, so the row numbers in a block need not start at 0.
    if (!IsRowVisible(origin.y, origin.y - static_cast<float>(row.lines - 1) * lineHeight_)) continue;
    const Item& item = *RowItem(i);
    const RowSlot& slot = nodes_.rows[static_cast<std::size_t>(j)];
    // A label with a space is replaced by one word, which keeps the fields of the line separable
    // by spaces.
    const std::string_view key = item.label.find(' ') != std::string::npos ? "custom" : std::string_view(item.label);
    const float valuePixel = PixelX(row.valueX);
    fmt::format_to(to, "pc-layout row {} {} col {} lines {} label {} labelroom {:.1f} {:.1f} value {} valueroom {:.1f} {:.1f} "
         "dec {} inc {}\n",
         i, key, row.column, row.lines, Rect(instance, slot.label), PixelX(row.labelX),
         PixelX(LabelRoomEnd(row, item)), Rect(instance, slot.value), valuePixel - valueRoom, valuePixel + valueRoom,
         Rect(instance, slot.decrease), Rect(instance, slot.increase));
  }
  for (std::size_t h = 0; h < headers_.size() && h < kSectionSlots; ++h) {
    fmt::format_to(to, "pc-layout header {} {}\n", h, Rect(instance, nodes_.sections[h].header));
  }
  for (std::size_t k = 0; k < tabSpans_.size() && k < kTabSlots; ++k) {
    fmt::format_to(to, "pc-layout tab {} {} {}\n", k, source_->TabLabel(tabOrder_[k]), Rect(instance, nodes_.tabs[k]));
  }
  if (!tabSpans_.empty()) {
    fmt::format_to(to, "pc-layout strip prev {} next {} room {:.1f} {:.1f}\n", Rect(instance, nodes_.tabPrev),
         Rect(instance, nodes_.tabNext), PixelX(TabStripStart()), 1205.0f);
    fmt::format_to(to, "pc-layout donate {}\n", Rect(instance, nodes_.support));
  }
  const ScrollBar bar = ScrollBarGeometry();
  if (bar.shown) {
    // 1 is set whenever the bar is shown, 2 adds scrolling up and 4 scrolling down: 5 at the top
    // of a page, 7 in the middle.
    const int flags = 1 + (bar.canScrollUp ? 2 : 0) + (bar.canScrollDown ? 4 : 0);
    fmt::format_to(to, "pc-layout scroll flags {} up {} down {} bar {}\n", flags, PixelBox(bar.up), PixelBox(bar.down),
         PixelBox(bar.track));
  }
  fmt::format_to(to, "pc-layout help {} box 90 540 1190 626\n", Rect(instance, nodes_.help));
  fmt::format_to(to, "pc-layout nav {} back {}\n", Rect(instance, nodes_.navigationText), Rect(instance, nodes_.backText));
  return out;
}

void PcMenu::LogLayout(const ui::UifInstance& instance) {
  // The switch is tested first, so without it no report is built.
  if (!LayoutLogWanted() || source_ == nullptr || ListKind() != 0 || HasQuestionList()) return;
  std::string report = LayoutReport(instance);
  // Only the last block is remembered, so going back to an earlier layout logs it again. Focus and
  // scroll are part of the text, so moving either also makes a new block.
  if (report == lastReport_) return;
  lastReport_ = std::move(report);
  LogInfo("{}pc-layout end", lastReport_);
}

}  // namespace hv::game
