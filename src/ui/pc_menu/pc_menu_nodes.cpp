// The PC menu's node states of every frame: what each element of the tree
// shows, where and how opaque. Nothing is drawn here: the option menu's UI
// instance draws the whole model afterwards, so the look comes from the
// console game's own templates.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "formats/ui/uia.h"
#include "platform/env.h"
#include "text/localize.h"
#include "ui/pc_menu/pc_menu.h"
#include "ui/uif/uif_instance.h"

namespace hv::game {
namespace {

// Turns the menu's focus, hover, scroll and layout into text, place, size and opacity for the
// nodes of one UI instance. UpdateNodes works through fixed steps with a NodeWriter, and two key
// functions choose the texts of the navigation hint and the help box. Layout values are canvas
// units with y upwards, while text boxes and drawn bounds are pixels, ten to the unit. Bounds read
// back from the instance belong to an earlier drawing, so a width taken from them counts only for
// an unchanged text. Node state outlives the call, so a reused slot must have its old flags
// cleared.
constexpr float kStripEnd = 57.0f;
constexpr float kTolerance = 0.01f;
constexpr float kBottomLine = -31.0f;

// The canvas point (7.5, 0) is pixel (640, 360): x = 62 gives 1185, and y = -31 gives 670 because
// pixels count downwards.
float PixelX(float x) { return (x - 7.5f) * 10.0f + 640.0f; }
float PixelY(float y) { return 360.0f - 10.0f * y; }
// A tenth of a unit is one pixel, so a place worked out from a measured width lands on a whole
// pixel: 48.53 becomes 48.5, which is pixel 1050.
float RoundToTenth(float v) { return std::round(v * 10.0f) / 10.0f; }

bool DescriptionAuditWanted() {
  // The environment is read once, at the first call; setting the variable later in the run has no
  // effect.
  static const bool wanted = EnvIsSet("HV_AUDIT_PC_DESCRIPTIONS");
  return wanted;
}

// Small writers of one node's state.
class NodeWriter {
 public:
  explicit NodeWriter(ui::UifInstance& instance) : instance_(instance) {}

  ui::UifNodeState& At(std::uint16_t node) { return instance_.NodeState(node); }
  void Show(std::uint16_t node, bool visible) { At(node).SetVisible(visible); }
  void Place(std::uint16_t node, float x, float y) {
    ui::UifNodeState& s = At(node);
    s.translation = {x, y, 0.0f};
    s.translationSet = true;
  }
  // Replaces the whole colour with white at opacity `a`, so a tint set on the node earlier is
  // lost.
  void Opacity(std::uint16_t node, float a) {
    ui::UifNodeState& s = At(node);
    s.colour = {1.0f, 1.0f, 1.0f, a};
    s.colourSet = true;
  }
  void Scale(std::uint16_t node, float x, float y) { At(node).scaleMultiplier = {x, y}; }
  void Box(std::uint16_t node, float width, bool wrap) {
    ui::UifNodeState& s = At(node);
    s.boxWidth = width;
    s.boxWidthSet = true;
    s.wrap = wrap;
  }
  void NoBox(std::uint16_t node) {
    ui::UifNodeState& s = At(node);
    s.boxWidthSet = false;
    s.wrap = false;
  }
  // A text shown as it stands, with the alignment pair (2, 1).
  void Text(std::uint16_t node, std::string_view text) {
    ui::UifNodeState& s = At(node);
    s.text.assign(text);
    s.textSet = true;
    s.alignX = 2;
    s.alignY = 1;
    s.alignmentSet = true;
  }

 private:
  ui::UifInstance& instance_;
};

}  // namespace

// Samples the first colour track found in the pulse animation at the menu's clock and returns its
// alpha. Without an animation or a colour track the result is 1, so the focus bar stays solid.
float PcMenu::FocusPulse() const {
  if (pulse_ == nullptr) return 1.0f;
  for (const ui::UiaGroup& group : pulse_->groups)
    for (const ui::UiaTrack& track : group.tracks)
      if (track.key == ui::kUiaColour) return track.Sample(clock_).w;
  return 1.0f;
}

void PcMenu::SetNodeText(ui::UifInstance& instance, std::uint16_t node, std::string_view key) const {
  NodeWriter(instance).Text(node, Localized(key));
}

// The page gives the default key, with the loop browser tested first. On a list of kind 2 the
// focused row may replace it: a voice row puts its own help text here, and an unlocked, enabled
// music row names what the button does next, pause while playing and play otherwise.
std::string PcMenu::NavigationHintKey() const {
  std::string key = source_ != nullptr && source_->IsLoopBrowserPage() ? "pc_loop_start_hint"
                    : ListKind() != 0 || IsPicturePage()               ? "pc_archive_hint"
                                                                       : "pc_nav_columns";
  if (ListKind() == 2) {
    if (const Item* item = RowItem(focus_)) {
      const PcSettingsSource::Row details = RowDetails(focus_);
      if (details.isVoice) {
        key = HelpTextKey(*item);
      } else if (details.isMusic && !details.locked && item->enabled) {
        key = details.playing ? "pc_archive_music_pause_hint" : "pc_archive_music_play_hint";
      }
    }
  }
  return key;
}

// Later choices override earlier ones: the focused row, then the current tab when the focus is on
// the strip (-1), then the hovered support entry, then the hovered update button. An empty result
// means an empty box.
std::string PcMenu::HelpBoxKey() const {
  std::string key;
  if (const Item* item = FocusedRow()) {
    // On the exhibit shelf a sound exhibit's text is in the navigation hint.
    const bool inHint = ListKind() == 2 && !(confirmOpen_ && confirmFromButton_) && RowDetails(focus_).isVoice;
    if (!inHint) key = HelpTextKey(*item);
  }
  const bool tabs = !tabSpans_.empty();
  if (focus_ == -1 && tabs) {
    const std::int32_t count = static_cast<std::int32_t>(tabSpans_.size());
    key = source_->TabDescription(std::clamp(source_->TabIndex(), 0, count - 1));
  }
  if (hover_.support && SupportEntryShown()) key = "pc_note_patreon";
  if (tabs && hover_.updateButton && update_) key = update_->note;
  return key;
}

// The order of the steps matters: step 13 overwrites the tab bar opacity that step 2 sets. Layout
// members are read after the language check, so that they fit the texts shown. Where `tabs` is
// true source_ is used without a null test, so tabSpans_ must be empty while there is no source.
void PcMenu::UpdateNodes(ui::UifInstance& instance, int language) {
  // A language the layout was not measured in is measured first.
  if (language != language_) SetTextContext(text_, language);
  NodeWriter n(instance);
  const Elements& e = nodes_;
  const bool tabs = !tabSpans_.empty();
  const bool picture = IsPicturePage();
  const bool compact = picture || IsListPage();
  const std::int32_t kind = ListKind();
  const float pulse = FocusPulse();

  // 1. Title.
  SetNodeText(instance, e.title, source_ != nullptr ? source_->PageTitle() : std::string_view("pc_title"));
  n.Show(e.title, !tabs);

  // 2. Tabs, the bar under the current one and the rule.
  const std::int32_t current =
      tabs ? std::clamp(source_->TabIndex(), 0, static_cast<std::int32_t>(tabSpans_.size()) - 1) : -1;
  const float stripStart = TabStripStart();
  // Slot k shows the tab tabOrder_[k], which need not be tab k; the current tab is therefore found
  // by comparing `tab`, not k. Slots past the last span are hidden.
  for (std::size_t k = 0; k < kTabSlots; ++k) {
    const std::uint16_t node = e.tabs[k];
    if (k >= tabSpans_.size()) {
      n.Show(node, false);
      continue;
    }
    const auto [left, right] = tabSpans_[k];
    const std::int32_t tab = tabOrder_[k];
    // A tab that does not fit the strip completely is hidden rather than cut off. The tolerance
    // keeps rounding from hiding a tab that ends exactly at the edge.
    n.Show(node, left >= stripStart - kTolerance && right <= kStripEnd + kTolerance);
    SetNodeText(instance, node, source_->TabLabel(tab));
    n.Place(node, left, titleY_);
    n.Opacity(node, tab == current ? 1.0f : 0.5f);
    n.NoBox(node);
    if (tab == current) {
      const float width = right - left;
      const float centre = (left + right) * 0.5f;
      n.Place(e.tabBarGroup, centre, titleY_);
      // The bar reaches 1.5 units past the tab on each side. With a half width of 6, a 9 unit tab
      // gives (9 + 3) / 12 = 1. The floor of 0.2 keeps the bar from vanishing under a very narrow
      // tab.
      n.Scale(e.tabBarGroup, std::max(0.2f, (width + 3.0f) / (2.0f * tabBarHalfWidth_)), 1.0f);
      const float s = width / (2.0f * tabRuleHalfWidth_);
      // The rule's own centre lies tabRuleCentre_ from its origin, and scaling stretches that
      // offset too, so the scaled offset is taken off to centre the rule under the tab.
      n.Place(e.tabRule, centre - tabRuleCentre_ * s, titleY_ - 1.0f);
      n.Scale(e.tabRule, s, 1.0f);
    }
  }
  n.Show(e.tabRule, tabs);
  n.Show(e.tabBarGroup, tabs);
  // The resting opacity; step 13 replaces it with the pulse while the strip has the focus.
  n.Opacity(e.tabBar, 0.45f);

  // 3. The tab arrows.
  const bool arrows = tabs && tabSpans_.size() >= 2;
  n.Text(e.tabPrev, "{tabprev}");
  n.Place(e.tabPrev, titleX_, titleY_);
  n.Text(e.tabNext, "{tabnext}");
  n.Place(e.tabNext, 58.0f, titleY_);
  for (std::uint16_t node : {e.tabPrev, e.tabNext}) {
    n.Show(node, arrows);
    n.Opacity(node, 0.85f);
  }

  // 4. The support entry: right-aligned at 62 by its drawn width once the
  // same text has been drawn, by the estimate before.
  {
    const std::string text = "{donate} " + Localized("pc_support_patreon");
    const std::optional<glm::vec4> drawn = instance.NodeBounds(e.support);
    if (drawn) supportRect_ = drawn;
    // Compared before the members below are overwritten, since the drawn bounds belong to the text
    // and language of the previous call. A drawn width of 134.7 pixels is 13.47 units and puts the
    // entry at 62 - 13.47, rounded to 48.5.
    const bool same = supportText_ == text && supportTextLanguage_ == language;
    const float width = drawn && same ? (drawn->z - drawn->x) / 10.0f : supportWidth_;
    supportText_ = text;
    supportTextLanguage_ = language;
    n.Show(e.support, SupportEntryShown());
    n.Text(e.support, text);
    n.Place(e.support, RoundToTenth(62.0f - width), kBottomLine);
    n.Opacity(e.support, hover_.support ? 1.0f : 0.8f);
  }

  // 5. Back label.
  SetNodeText(instance, e.backText, "pc_back");

  // 6. The update button, centred on the canvas by its drawn width.
  {
    std::string text;
    if (update_) {
      text = "{update} " + Localized(update_->label);
      if (!update_->choices.empty()) text += "  " + update_->choices.front();
    }
    const std::optional<glm::vec4> drawn = instance.NodeBounds(e.updateButton);
    if (drawn) updateRect_ = drawn;
    // On a new text the drawn bounds still describe the old one, so the width is measured instead.
    // The next call that finds bounds takes the drawn width once and keeps it until the text
    // changes. If measuring fails the width is 0, and the text starts at the centre until then.
    if (text != updateText_) {
      updateText_ = text;
      const std::optional<Measured> m = MeasureText(e.updateButton, text);
      updateWidth_ = m ? m->width : 0.0f;
      updateWidthDrawn_ = false;
    } else if (drawn && !updateWidthDrawn_) {
      updateWidth_ = (drawn->z - drawn->x) / 10.0f;
      updateWidthDrawn_ = true;
    }
    n.Show(e.updateButton, update_.has_value() && tabs);
    n.Text(e.updateButton, text);
    // 7.5 is the canvas centre: a width of 20 units starts the text at -2.5.
    n.Place(e.updateButton, RoundToTenth(7.5f - updateWidth_ * 0.5f), kBottomLine);
    // A disabled offer stays at 0.4 even under the pointer.
    n.Opacity(e.updateButton, update_ && !update_->enabled ? 0.4f : hover_.updateButton ? 1.0f : 0.8f);
  }

  // 7. Quit label.
  SetNodeText(instance, e.quitText, "pc_quit");
  n.Show(e.quitText, false);

  // 8. Navigation hint.
  SetNodeText(instance, e.navigationText, NavigationHintKey());
  const bool rightColumn = std::any_of(pages_.begin(), pages_.end(), [](const Page& p) { return p.column > 0; });
  const bool loopBrowser = source_ != nullptr && source_->IsLoopBrowserPage();
  n.Show(e.navigationText, !tabs && (loopBrowser || kind != 0 || rightColumn));

  // 9. Back and quit opacities.
  n.Opacity(e.backText, focus_ == RowCount() ? 1.0f : 0.55f);
  n.Opacity(e.quitText, 0.55f);

  // 10. Section headers.
  for (std::size_t h = 0; h < kSectionSlots; ++h) {
    const SectionSlot& slot = e.sections[h];
    if (h >= headers_.size()) {
      n.Show(slot.header, false);
      n.Show(slot.rule, false);
      continue;
    }
    const float x = headers_[h].x;
    // Picture pages keep their headers fixed while the rows move through a window; elsewhere
    // headers scroll with the rows.
    const float y = picture ? headers_[h].y : headers_[h].y + scroll_;
    bool shown = IsRowVisible(y, y - 1.0f);
    const std::int32_t first = headerFirstRow_[h];
    // A header is also hidden when its first row is out of view, so that no title is left alone at
    // the edge. The range test guards the index into rows_.
    if (shown && first >= 0 && first < RowCount() && !picture) {
      const glm::vec2 o = RowOrigin(first);
      shown = IsRowVisible(o.y, o.y - static_cast<float>(rows_[static_cast<std::size_t>(first)].lines - 1) * lineHeight_);
    }
    std::string text = Localized(pages_[static_cast<std::size_t>(headerPage_[h])].title);
    if (picture && h == 0 && RowCount() >= 19) {
      // With 24 rows, focus 4 shows "5 / 24". The back entry, focus 24, still shows 24 and not 25.
      const std::int32_t shownRow = focus_ >= RowCount() ? RowCount() : focus_ + 1;
      text += fmt::format("   {} / {}", shownRow, RowCount());
    }
    // The canvas x where the title must wrap. In two columns the left one ends at 3 and the right
    // one at 63; a header at x = -47 gets (3 + 47) * 10 = 500 pixels.
    const float wrapAt = picture ? 60.0f : wide_ ? 61.0f : x >= 0.0f ? 63.0f : 3.0f;
    n.Show(slot.header, shown);
    n.Show(slot.rule, shown);
    n.Text(slot.header, text);
    n.Place(slot.header, x, y);
    n.Box(slot.header, (wrapAt - x) * 10.0f, true);
    n.Place(slot.rule, x + 16.0f, y - 1.0f);
  }

  // 11. Rows.
  const std::int32_t shownRows = picture || kind != 0 ? WindowCount() : RowCount();
  const float reach = wide_ ? 14.0f : 12.0f;
  for (std::int32_t j = 0; j < kRowSlots; ++j) {
    const RowSlot& slot = e.rows[static_cast<std::size_t>(j)];
    // Windowed pages put row firstShown_ + j into slot j, so slot 0 shows row 5 when firstShown_
    // is 5. Scrolling pages keep slot and row equal and hide what has scrolled away.
    const std::int32_t row = (picture || kind != 0 ? firstShown_ : 0) + j;
    bool visible = j < shownRows && row < RowCount();
    glm::vec2 o{0.0f};
    float bottom = 0.0f;
    if (visible) {
      o = RowOrigin(row);
      // The y of the row's last text line: three lines of height 2 end 4 units below the first. A
      // row counts as visible by its whole height.
      bottom = o.y - static_cast<float>(rows_[static_cast<std::size_t>(row)].lines - 1) * lineHeight_;
      visible = IsRowVisible(o.y, bottom);
    }
    if (!visible) {
      // The value needs no switch of its own here, as its visibility, place and opacity are set
      // through the group.
      for (std::uint16_t node : {slot.label, slot.group, slot.decrease, slot.increase}) n.Show(node, false);
      continue;
    }
    const VisibleRow& r = rows_[static_cast<std::size_t>(row)];
    const Item& item = *RowItem(row);
    const float rowText = focus_ == row ? 1.0f : 0.88f;
    const std::int32_t shown = ShownChoice(item);
    const auto choices = static_cast<std::int32_t>(item.choices.size());

    // Arrows.
    const bool hasArrows = !item.isAction && choices > 1;
    // A list picker gets a single "v" where the right arrow would be.
    if (hasArrows && item.listPicker) {
      n.Show(slot.decrease, false);
      n.Show(slot.increase, true);
      n.Text(slot.increase, "v");
      n.Place(slot.increase, r.valueX + reach, o.y);
      n.Opacity(slot.increase, item.enabled ? rowText : 0.25f);
    } else if (hasArrows) {
      n.Show(slot.decrease, true);
      n.Show(slot.increase, true);
      n.Text(slot.decrease, "<");
      n.Text(slot.increase, ">");
      n.Place(slot.decrease, r.valueX - reach, o.y);
      n.Place(slot.increase, r.valueX + reach, o.y);
      // An arrow that leads nowhere is dimmed, not hidden. Without wrapping, the last of three
      // choices (shown = 2) dims ">" and leaves "<" bright.
      const bool down = item.enabled && (item.wraps || shown > 0);
      const bool up = item.enabled && (item.wraps || shown < choices - 1);
      n.Opacity(slot.decrease, down ? rowText : 0.25f);
      n.Opacity(slot.increase, up ? rowText : 0.25f);
    } else {
      n.Show(slot.decrease, false);
      n.Show(slot.increase, false);
    }

    // Label.
    const float scale = compact ? 0.8f : 1.0f;
    const float roomEnd = LabelRoomEnd(r, item);
    n.Show(slot.label, true);
    SetNodeText(instance, slot.label, item.label);
    n.Place(slot.label, o.x, o.y);
    n.Opacity(slot.label, item.enabled ? 1.0f : 0.35f);
    n.Scale(slot.label, scale, scale);
    // The box is measured before scaling, so the room is divided by the scale: 40 units at 0.8
    // give a 500 pixel box that covers 400 pixels on screen.
    n.Box(slot.label, (roomEnd - o.x) / scale * 10.0f, true);
    ui::UifNodeState& label = n.At(slot.label);
    if (r.lines > 1) {
      // The box starts half a line above the first line's centre. With o.y = 10, a line height of
      // 2.4 and two lines it runs from pixel 248 to 296.
      const float top = PixelY(o.y) - lineHeight_ * 10.0f * 0.5f;
      label.fitBoxMin = {PixelX(o.x), top};
      label.fitBoxMax = {PixelX(roomEnd), top + static_cast<float>(r.lines) * lineHeight_ * 10.0f};
      label.fitBoxSet = true;
      label.linePitch = lineHeight_ * 10.0f;
      label.linePitchSet = true;
    } else {
      // The slot may have held a row of several lines before, so both flags must be cleared.
      label.fitBoxSet = false;
      label.linePitchSet = false;
    }

    // Value.
    const bool blocked = shown < static_cast<std::int32_t>(item.blockedNotes.size()) &&
                         !item.blockedNotes[static_cast<std::size_t>(shown)].empty();
    float groupOpacity = item.enabled ? rowText : rowText * 0.5f;
    // The factors multiply: a focused, disabled row with a blocked choice ends at 0.5 * 0.45 =
    // 0.225.
    if (blocked) groupOpacity *= 0.45f;
    n.Show(slot.group, true);
    n.Place(slot.group, r.valueX, o.y);
    n.Opacity(slot.group, groupOpacity);
    // The value's room is its text box, centred on the column; with arrows
    // it also ends 15 pixels short of them (which only narrows the picture
    // pages' wider box). A longer value is shrunk into it rather than run
    // under the arrows or off the canvas.
    const float box = picture ? 300.0f : wide_ ? 250.0f : 210.0f;
    // With arrows the room is 2 * (140 - 15) = 250 pixels on wide pages and 2 * (120 - 15) = 210
    // on the others, the same as their boxes.
    const float room = hasArrows ? std::min(box, 2.0f * (reach * 10.0f - 15.0f)) : box;
    // A row without choices writes an empty text, which removes the value the slot showed before.
    n.Text(slot.value, choices > 0 ? Localized(item.choices[static_cast<std::size_t>(shown)]) : std::string());
    n.Box(slot.value, box, false);
    ui::UifNodeState& value = n.At(slot.value);
    value.maximumWidth = room;
    value.maximumWidthSet = true;
  }

  // 12. Scroll bar.
  {
    // The quads are set even when the bar is not shown, so that an earlier page's bar disappears.
    // Each arrow goes away when there is nothing more to scroll to on its side.
    const ScrollBar bar = ScrollBarGeometry();
    auto box = [](const Box& b) { return glm::vec4(b.left, b.bottom, b.right, b.top); };
    instance.SetNodeQuad(e.arrowUp, bar.shown && bar.canScrollUp, box(bar.up), true, false,
                         hover_.scrollUp ? 1.0f : 0.95f);
    instance.SetNodeQuad(e.arrowDown, bar.shown && bar.canScrollDown, box(bar.down), false, true,
                         hover_.scrollDown ? 1.0f : 0.95f);
    instance.SetNodeQuad(e.track, bar.shown, box(bar.track), false, false, 0.22f);
    instance.SetNodeQuad(e.thumb, bar.shown, box(bar.thumb), false, false, 0.75f);
  }

  // 13. Focus bar.
  {
    // While a question opened from a button is up, no row counts as focused and the bar is hidden.
    const Item* item = confirmOpen_ && confirmFromButton_ ? nullptr : RowItem(focus_);
    if (kind != 0) {
      n.Show(e.barGroup, false);
    } else if (focus_ == -1) {
      n.Show(e.barGroup, false);
      if (tabs) n.Opacity(e.tabBar, pulse);
    } else if (item == nullptr) {
      n.Show(e.barGroup, false);
    } else {
      const VisibleRow& r = rows_[static_cast<std::size_t>(focus_)];
      const glm::vec2 o = RowOrigin(focus_);
      glm::vec2 at{r.valueX, o.y};
      // With no value to mark, the bar moves to the label. On scrolling pages it is centred on the
      // drawn text: an extent of 0 to 12 puts it 6 units right of labelX. Until an extent is
      // known, 8 units stand in.
      if (HasNoValueText(*item)) {
        if (picture) {
          at = {-27.0f, o.y};
        } else {
          // Step 11 fills scrolling pages from row 0, so this finds the right label as long as
          // firstShown_ is 0 there.
          const std::int32_t slot = focus_ - firstShown_;
          std::optional<glm::vec2> extent;
          if (slot >= 0 && slot < kRowSlots) extent = instance.TextExtent(e.rows[static_cast<std::size_t>(slot)].label);
          at = {r.labelX + (extent ? (extent->x + extent->y) * 0.5f : 8.0f), o.y};
        }
      }
      n.Show(e.barGroup, true);
      n.Place(e.barGroup, at.x, at.y);
      n.Opacity(e.barGroup, item->enabled ? pulse : pulse * 0.4f);
    }
  }

  // 14. Help box.
  {
    const std::string key = HelpBoxKey();
    n.Text(e.help, key.empty() ? std::string() : Localized(key));
    ui::UifNodeState& help = n.At(e.help);
    // These are pixels. List pages use a lower and shorter box, 48 pixels high instead of 86.
    if (kind != 0) {
      help.fitBoxMin = {90.0f, 594.0f};
      help.fitBoxMax = {1190.0f, 642.0f};
    } else {
      help.fitBoxMin = {92.0f, 540.0f};
      help.fitBoxMax = {1186.0f, 626.0f};
    }
    help.fitBoxSet = true;
    help.wrap = true;
    if (DescriptionAuditWanted() && source_ != nullptr) help.auditKeys = source_->AllDescriptionKeys();
  }
}

}  // namespace hv::game
