// The PC menu's node states of every frame, read back from the instance:
// title and tabs, rows with their arrows and values, the focus bar and its
// pulse, the navigation hint, the help box, section headers, the support
// entry and the update button; the dialogs' records and when the support
// entry shows.
#include <cmath>
#include <cstdlib>
#include <functional>

#include <gtest/gtest.h>

#include "formats/ui/uia.h"
#include "pc_menu_fixture.h"
#include "text/localize.h"
#include "ui/choice/choice_dialog.h"

namespace hv::game {
namespace {

using namespace test_pc_menu;

// The audit variable is read once per run, before any test draws.
[[maybe_unused]] const bool kAuditSet = (setenv("HV_AUDIT_PC_DESCRIPTIONS", "1", 1), true);

// A key's text as the tables have it (the key itself when none has it).
std::string L(const char* key, int language = 0) { return std::string(Localize(key, language)); }

// Reads live from the rig's instance. The values are those the last Draw left there, so a test has
// to draw again after a change before it reads.
const ui::UifNodeState& State(MenuRig& rig, std::uint16_t node) { return rig.instance->NodeState(node); }
// Needs the set flag as well as bit 0. A node whose visibility was never written therefore counts
// as hidden, and EXPECT_FALSE(Visible(...)) passes for it too.
bool Visible(MenuRig& rig, std::uint16_t node) {
  const ui::UifNodeState& s = State(rig, node);
  return s.VisibilitySet() && (s.visibility & 1u) != 0;
}
float Opacity(MenuRig& rig, std::uint16_t node) { return State(rig, node).colour.a; }
// A node without a translation fails the test here but does not stop it: the stored x and y are
// still returned, so the caller's comparison runs as well.
glm::vec2 Position(MenuRig& rig, std::uint16_t node) {
  const ui::UifNodeState& s = State(rig, node);
  EXPECT_TRUE(s.translationSet);
  return {s.translation.x, s.translation.y};
}

// One frame as far as the node states go; nothing is rasterised. The text context comes first, so
// that UpdateNodes runs with this instance and this language already set in the menu.
void Draw(MenuRig& rig, int language = 0) {
  rig.menu.SetTextContext(&*rig.instance, language);
  rig.menu.UpdateNodes(*rig.instance, language);
}

TEST(PcMenuNodes, TitleAndTabs) {
  MenuRig rig;
  // No tabs are set yet, so the page title has the top row to itself; the strip's rule, arrow and
  // labels must all be hidden.
  rig.source.pages = {MakePage(3)};
  rig.source.title = "pc_graphics";
  rig.Start();
  Draw(rig);
  const PcMenu::Elements& e = rig.menu.Nodes();
  EXPECT_TRUE(Visible(rig, e.title));
  EXPECT_EQ(State(rig, e.title).text, L("pc_graphics"));
  EXPECT_FALSE(Visible(rig, e.tabRule));
  EXPECT_FALSE(Visible(rig, e.tabPrev));
  for (std::uint16_t tab : e.tabs) EXPECT_FALSE(Visible(rig, tab));

  rig.source.tabs = {"t_display", "t_audio", "t_controls"};
  rig.source.tab = 1;
  // The source was edited behind the menu's back. Reload makes the menu take in the new tabs
  // before the next Draw, and the same pair follows the later source edits.
  rig.menu.Reload(true);
  Draw(rig);
  EXPECT_FALSE(Visible(rig, e.title));
  // Spans (-44, -35), (-31.5, -24.5), (-21, -11) at the title's y.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    EXPECT_TRUE(Visible(rig, e.tabs[k]));
    EXPECT_EQ(State(rig, e.tabs[k]).text, rig.source.tabs[k]);
    // A label stands at the left edge of its span. The fixture measures one unit a character, so
    // "t_audio" is 7 wide, from -31.5 to -24.5, and the gaps between labels are 3.5.
    EXPECT_EQ(Position(rig, e.tabs[k]), glm::vec2(rig.menu.TabSpans()[k].first, kTitlePosition.y));
    EXPECT_EQ(Opacity(rig, e.tabs[k]), k == 1 ? 1.0f : 0.5f);
    EXPECT_EQ(State(rig, e.tabs[k]).alignX, 2);
    EXPECT_EQ(State(rig, e.tabs[k]).alignY, 1);
  }
  EXPECT_FALSE(Visible(rig, e.tabs[3]));
  // The bar under tab 1 (7 wide): centre -28, scale (7 + 3) / (2 x 10).
  EXPECT_EQ(Position(rig, e.tabBarGroup), glm::vec2(-28.0f, kTitlePosition.y));
  EXPECT_FLOAT_EQ(State(rig, e.tabBarGroup).scaleMultiplier.x, 0.5f);
  EXPECT_FLOAT_EQ(Opacity(rig, e.tabBar), 0.45f);
  // The rule (0..60 in its template): scale 7 / 60, moved back by its centre.
  const float s = 7.0f / 60.0f;
  EXPECT_FLOAT_EQ(State(rig, e.tabRule).scaleMultiplier.x, s);
  // With the numbers: -28 - 30 x 7 / 60 = -31.5, the left edge of tab 1. The 0..60 template scaled
  // to 7 then ends at -24.5, the label's right edge.
  EXPECT_FLOAT_EQ(Position(rig, e.tabRule).x, -28.0f - 30.0f * s);
  EXPECT_FLOAT_EQ(Position(rig, e.tabRule).y, kTitlePosition.y - 1.0f);
  EXPECT_TRUE(Visible(rig, e.tabRule));
  EXPECT_TRUE(Visible(rig, e.tabPrev));
  EXPECT_EQ(State(rig, e.tabPrev).text, "{tabprev}");
  EXPECT_EQ(Position(rig, e.tabPrev), kTitlePosition);
  EXPECT_EQ(State(rig, e.tabNext).text, "{tabnext}");
  EXPECT_EQ(Position(rig, e.tabNext), glm::vec2(58.0f, kTitlePosition.y));
  EXPECT_FLOAT_EQ(Opacity(rig, e.tabNext), 0.85f);

  // Every text the menu sets carries the alignment pair (2, 1).
  int texts = 0;
  // Goes through the whole instance rather than the named elements, so a text node added to the
  // menu later is checked without a change here.
  for (const ui::UifNodeState& state : rig.instance->NodeStates()) {
    if (!state.textSet) continue;
    ++texts;
    EXPECT_TRUE(state.alignmentSet);
    EXPECT_EQ(state.alignX, 2);
    EXPECT_EQ(state.alignY, 1);
  }
  // Keeps the loop from passing with nothing checked, should the texts no longer be set.
  EXPECT_GT(texts, 20);

  // A narrow tab's bar is at least 0.2; one tab shows no arrows.
  rig.source.tabs = {"t"};
  // The current index has to move with the list: 1 would be past the end of a single tab.
  rig.source.tab = 0;
  rig.menu.Reload(true);
  Draw(rig);
  EXPECT_FLOAT_EQ(State(rig, e.tabBarGroup).scaleMultiplier.x, 0.2f);
  EXPECT_FALSE(Visible(rig, e.tabPrev));
  EXPECT_FALSE(Visible(rig, e.tabNext));
}

TEST(PcMenuNodes, ATabPartlyOutsideTheStripIsHidden) {
  MenuRig rig;
  rig.source.pages = {MakePage(2)};
  for (int i = 0; i < 10; ++i) rig.source.tabs.push_back("t_longlabel" + std::to_string(i));
  // The last tab is current, so the strip is scrolled to its end. Labels are 12 wide with gaps of
  // 3.5, a step of 15.5: tab 3 starts at -48, tab 4 at -48 + 15.5 = -32.5, and tab 9 covers 45 to
  // 57, just short of the next-tab arrow at 58.
  rig.source.tab = 9;
  rig.Start();
  Draw(rig);
  const PcMenu::Elements& e = rig.menu.Nodes();
  EXPECT_FALSE(Visible(rig, e.tabs[3]));  // -48 .. -36
  EXPECT_TRUE(Visible(rig, e.tabs[4]));
  EXPECT_TRUE(Visible(rig, e.tabs[9]));
}

// One state of row 0 and what its nodes must show. The edit changes a wrapping, enabled item with
// three choices that stands on the first; the remaining fields are expectations, apart from the
// layout and the focus.
struct RowCase {
  const char* name;
  std::function<void(Item&)> edit;
  // True for a page with a single column. False adds a second column, which brings the arrows from
  // 14 to 12 units off the value and narrows the value box from 250 to 210.
  bool wide;
  std::int32_t focus;  // row 0 is the one checked
  bool decrease, increase;
  // Compared only when the increase arrow is expected; the same goes for the opacity of each
  // arrow. The entries of hidden arrows are not looked at.
  const char* increaseText;
  float decreaseOpacity, increaseOpacity;
  float labelOpacity;
  float groupOpacity;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the bytes of the struct.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

class PcMenuRowNodes : public ::testing::TestWithParam<RowCase> {};

TEST_P(PcMenuRowNodes, ArrowsLabelAndValue) {
  const RowCase& c = GetParam();
  MenuRig rig;
  Page page = MakePage(2);
  page.items[0] = MakeItem(0, 3);
  // The edit must come before the page is put into the source below, which takes a copy; a later
  // change to the local page would not reach the menu.
  c.edit(page.items[0]);
  rig.source.pages = {page};
  // The third argument puts this page in the right column, and its presence alone switches the
  // layout to two columns.
  if (!c.wide) rig.source.pages.push_back(MakePage(1, 10, 1));
  rig.Start();
  // Focus 1 moves the focus off row 0, which is how a case checks the opacities of a row without
  // focus.
  rig.menu.SetFocus(c.focus);
  Draw(rig);
  const PcMenu::RowSlot& slot = rig.menu.Nodes().rows[0];
  const PcMenu::VisibleRow& row = rig.menu.Rows()[0];
  const float d = c.wide ? 14.0f : 12.0f;
  EXPECT_EQ(Visible(rig, slot.decrease), c.decrease);
  EXPECT_EQ(Visible(rig, slot.increase), c.increase);
  // Text and place are read only for an arrow that should show. Position fails on a node without a
  // translation, which a hidden arrow need not have.
  if (c.decrease) {
    EXPECT_EQ(State(rig, slot.decrease).text, "<");
    EXPECT_EQ(Position(rig, slot.decrease), glm::vec2(row.valueX - d, row.y));
    EXPECT_FLOAT_EQ(Opacity(rig, slot.decrease), c.decreaseOpacity);
  }
  if (c.increase) {
    EXPECT_EQ(State(rig, slot.increase).text, c.increaseText);
    EXPECT_EQ(Position(rig, slot.increase), glm::vec2(row.valueX + d, row.y));
    EXPECT_FLOAT_EQ(Opacity(rig, slot.increase), c.increaseOpacity);
  }
  EXPECT_TRUE(Visible(rig, slot.label));
  EXPECT_EQ(Position(rig, slot.label), glm::vec2(row.labelX, row.y));
  EXPECT_FLOAT_EQ(Opacity(rig, slot.label), c.labelOpacity);
  EXPECT_EQ(State(rig, slot.label).scaleMultiplier, glm::vec2(1.0f));
  EXPECT_EQ(Position(rig, slot.group), glm::vec2(row.valueX, row.y));
  // The group's opacity carries the focus and blocked states, while the label keeps its own: an
  // unfocused row has 0.88 here and still 1 on the label.
  EXPECT_FLOAT_EQ(Opacity(rig, slot.group), c.groupOpacity);
  EXPECT_FLOAT_EQ(State(rig, slot.value).boxWidth, c.wide ? 250.0f : 210.0f);
}

// Opacity of a value and its usable arrows when the row is enabled, not blocked and not focused. A
// dimmed arrow at the end of a clamped range stays at 0.25 and is not multiplied by this.
const float kOther = 0.88f;

// The arrow cases separate hidden from dimmed: a clamped or disabled item keeps both arrows and
// fades them to 0.25, whereas an action or a single choice has none and a list item has just the
// "v". Blocked notes go by choice index, so a note at 0 dims the current choice to 0.45 and a note
// at 1 changes nothing while choice 0 is current.
INSTANTIATE_TEST_SUITE_P(
    Nodes, PcMenuRowNodes,
    ::testing::Values(
        RowCase{"wrapping_at_the_start", [](Item&) {}, true, 0, true, true, ">", 1.0f, 1.0f, 1.0f, 1.0f},
        RowCase{"wrapping_at_the_end", [](Item& i) { i.value = 2; }, false, 1, true, true, ">", kOther, kOther, 1.0f,
                kOther},
        RowCase{"clamped_at_the_start", [](Item& i) { i.wraps = false; }, true, 1, true, true, ">", 0.25f, kOther,
                1.0f, kOther},
        RowCase{"clamped_at_the_end",
                [](Item& i) {
                  i.wraps = false;
                  // The last of three choices (0 to 2); without wrapping there is nothing above
                  // it, so the increase arrow is the one that fades.
                  i.value = 2;
                },
                true, 0, true, true, ">", 1.0f, 0.25f, 1.0f, 1.0f},
        RowCase{"list_item", [](Item& i) { i.listPicker = true; }, true, 0, false, true, "v", 0, 1.0f, 1.0f, 1.0f},
        RowCase{"list_item_two_columns", [](Item& i) { i.listPicker = true; }, false, 1, false, true, "v", 0, kOther,
                1.0f, kOther},
        RowCase{"one_choice", [](Item& i) { i.choices.resize(1); }, true, 0, false, false, "", 0, 0, 1.0f, 1.0f},
        RowCase{"action", [](Item& i) { i.isAction = true; }, true, 0, false, false, "", 0, 0, 1.0f, 1.0f},
        RowCase{"disabled", [](Item& i) { i.enabled = false; }, true, 0, true, true, ">", 0.25f, 0.25f, 0.35f, 0.5f},
        RowCase{"blocked_choice", [](Item& i) { i.blockedNotes = {"pc_note_locked"}; }, true, 0, true, true, ">", 1.0f,
                1.0f, 1.0f, 0.45f},
        RowCase{"blocked_other_choice", [](Item& i) { i.blockedNotes = {"", "pc_note_locked"}; }, true, 1, true, true,
                ">", kOther, kOther, 1.0f, kOther}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PcMenuNodes, ValueTextLabelScaleAndTwoLineRows) {
  MenuRig rig;
  Page page = MakePage(3);
  // Reserving two lines is what moves this label from the plain wrapping box to the fitted box
  // checked further down.
  page.items[1].reserved = 2;
  page.items[2].choices.clear();
  rig.source.pages = {page};
  rig.Start();
  // Previews choice 1 on row 0, whose item still stands on choice 0. The value node must follow
  // the preview and read "c1", not "c0".
  rig.menu.SetPreview(0, 1);
  Draw(rig);
  const auto& rows = rig.menu.Nodes().rows;
  EXPECT_EQ(State(rig, rows[0].value).text, "c1");  // the previewed choice
  // An item without choices must have its text written as empty. Merely leaving the node alone
  // would keep whatever text it had, so the set flag is checked along with the text.
  EXPECT_TRUE(State(rig, rows[2].value).textSet);
  EXPECT_EQ(State(rig, rows[2].value).text, "");
  EXPECT_EQ(State(rig, rows[0].label).text, "k0");
  EXPECT_FALSE(State(rig, rows[0].label).fitBoxSet);
  // Label box: (room end - x) x 10 pixels, wrapping: 31 + 50 on a wide page.
  EXPECT_FLOAT_EQ(State(rig, rows[0].label).boxWidth, 810.0f);
  EXPECT_TRUE(State(rig, rows[0].label).wrap);
  // The two-line row: from its pixel x to the room end, half a line above
  // its pixel y, two lines of 24 pixels.
  const ui::UifNodeState& two = State(rig, rows[1].label);
  const float y = rig.menu.Rows()[1].y;
  ASSERT_TRUE(two.fitBoxSet);
  EXPECT_FLOAT_EQ(two.fitBoxMin.x, 65.0f);
  // The box runs from 12 pixels above the row's y to 36 below it. The first 24-pixel line is
  // therefore centred on the row like a one-line label, and the second hangs beneath it.
  EXPECT_FLOAT_EQ(two.fitBoxMin.y, 360.0f - 10.0f * y - 12.0f);
  // 875 - 65 = 810 pixels, the same width as the box of the one-line label above.
  EXPECT_FLOAT_EQ(two.fitBoxMax.x, 875.0f);
  EXPECT_FLOAT_EQ(two.fitBoxMax.y - two.fitBoxMin.y, 48.0f);
  EXPECT_TRUE(two.linePitchSet);
  EXPECT_FLOAT_EQ(two.linePitch, 24.0f);

  // Picture and list pages: labels at 0.8, value boxes 300 on picture pages.
  for (bool pictureOnly : {true, false}) {
    // A fresh rig for each kind of page, with its flag set before Start, so neither flag carries
    // over into the other pass.
    MenuRig small;
    small.source.pages = {MakePage(3)};
    small.source.picturePage = pictureOnly;
    small.source.listPage = !pictureOnly;
    small.Start();
    Draw(small);
    EXPECT_EQ(State(small, small.menu.Nodes().rows[0].label).scaleMultiplier, glm::vec2(0.8f)) << pictureOnly;
    if (pictureOnly) {
      EXPECT_FLOAT_EQ(State(small, small.menu.Nodes().rows[0].value).boxWidth, 300.0f);
    }
  }
}

TEST(PcMenuNodes, RowsOutsideTheViewAreHidden) {
  MenuRig rig;
  rig.source.pages = {MakePage(20)};
  rig.Start();
  Draw(rig);
  const auto& rows = rig.menu.Nodes().rows;
  EXPECT_TRUE(Visible(rig, rows[0].label));
  EXPECT_FALSE(Visible(rig, rows[19].label));
  EXPECT_FALSE(Visible(rig, rows[19].group));
  // There are more row slots than the 20 rows here. A slot without a row must be hidden too, or it
  // could show what an earlier page left in it.
  EXPECT_FALSE(Visible(rig, rows[25].label));  // no row
  rig.menu.SetFocus(19);
  Draw(rig);
  EXPECT_FALSE(Visible(rig, rows[0].label));
  EXPECT_TRUE(Visible(rig, rows[19].label));
  // Rows() holds the places of the unscrolled layout, and the scroll offset is added when the
  // nodes are written. Comparing with the row's y alone would fail as soon as the page scrolls.
  EXPECT_FLOAT_EQ(Position(rig, rows[19].label).y, rig.menu.Rows()[19].y + rig.menu.Scroll());
}

// A single colour track whose alpha runs from 0.2 at time 0 to 0.8 at time 60. Red, green and blue
// stay at 1, so alpha is the one channel that tells the times apart.
ui::UiaAnimation PulseAnimation() {
  ui::UiaAnimation animation;
  ui::UiaGroup group;
  group.key = 0x1234;
  ui::UiaTrack track;
  track.key = ui::kUiaColour;
  track.components = 4;
  // Times and values are parallel lists: entry k of one belongs to entry k of the other.
  track.times = {0, 60};
  track.values = {{1, 1, 1, 0.2f}, {1, 1, 1, 0.8f}};
  group.tracks.push_back(track);
  animation.groups.push_back(group);
  return animation;
}

TEST(PcMenuNodes, TheFocusBarAndItsPulse) {
  MenuRig rig;
  Page page = MakePage(4);
  page.items[1].enabled = false;
  // Row 2 has no value text to put the bar behind, which is the case that places the bar by the
  // label instead.
  page.items[2].choices.clear();
  rig.source.pages = {page};
  rig.source.tabs = {"t_a", "t_b"};
  rig.Start();
  const PcMenu::Elements& e = rig.menu.Nodes();

  // Without an animation the pulse is 1.
  Draw(rig);
  ASSERT_TRUE(Visible(rig, e.barGroup));
  EXPECT_EQ(Position(rig, e.barGroup), glm::vec2(47.0f, rig.menu.Rows()[0].y));
  EXPECT_FLOAT_EQ(Opacity(rig, e.barGroup), 1.0f);

  // The pulse: the colour track's alpha at the menu's clock (2 a tick).
  const ui::UiaAnimation animation = PulseAnimation();
  // The menu gets an address, so the animation is a named local that lives on through the draws
  // below.
  rig.menu.SetPulseAnimation(&animation);
  // 15 ticks of 2 bring the clock to 30, halfway along the track: 0.2 + 0.6 x 30 / 60 = 0.5. No
  // test step ticks after this, so 0.5 stays the pulse for the checks that follow.
  for (int i = 0; i < 15; ++i) rig.menu.Tick(false);
  Draw(rig);
  EXPECT_FLOAT_EQ(Opacity(rig, e.barGroup), 0.5f);
  rig.menu.SetFocus(1);  // disabled: x 0.4
  Draw(rig);
  // The pulse and the disabled factor multiply: 0.5 x 0.4 = 0.2.
  EXPECT_FLOAT_EQ(Opacity(rig, e.barGroup), 0.2f);

  // An item without value text: the label's drawn extent centre, 8 before it is drawn.
  rig.menu.SetFocus(2);
  Draw(rig);
  // The test has given no drawn rectangle for the label, so the fallback applies: 8 units right of
  // the label's x at -50, which is -42.
  EXPECT_EQ(Position(rig, e.barGroup), glm::vec2(-50.0f + 8.0f, rig.menu.Rows()[2].y));

  // The tab strip: the bar is hidden and the tab bar pulses.
  rig.menu.SetFocus(-1);
  Draw(rig);
  EXPECT_FALSE(Visible(rig, e.barGroup));
  EXPECT_FLOAT_EQ(Opacity(rig, e.tabBar), 0.5f);

  // The back row: the back label is opaque and no row has the focus opacity.
  rig.menu.SetFocus(4);
  Draw(rig);
  EXPECT_FALSE(Visible(rig, e.barGroup));
  EXPECT_FLOAT_EQ(Opacity(rig, e.backText), 1.0f);
  // The check is for less than 1 rather than for one value, because the disabled row has a
  // different opacity from the others.
  for (int j = 0; j < 4; ++j) EXPECT_LT(Opacity(rig, e.rows[j].group), 1.0f) << j;
  rig.menu.SetFocus(0);
  Draw(rig);
  EXPECT_FLOAT_EQ(Opacity(rig, e.backText), 0.55f);

  // Museum pages never show it; picture pages put an item without value at -27.
  rig.source.archiveMode = 1;
  rig.menu.Reload(true);
  Draw(rig);
  EXPECT_FALSE(Visible(rig, e.barGroup));
  rig.source.archiveMode = 0;
  rig.source.picturePage = true;
  rig.menu.Reload(true);
  // Back to the item without value text, now on a picture page, where the bar has a fixed x
  // instead of one taken from the label.
  rig.menu.SetFocus(2);
  Draw(rig);
  EXPECT_EQ(Position(rig, e.barGroup), glm::vec2(-27.0f, rig.menu.RowOrigin(2).y));
}

struct HintCase {
  const char* what;
  std::function<void(TableSource&)> setUp;
  const char* hint;
  bool visible;
  const char* help;
};

// Each case checks the hint's text even where the hint is hidden: a plain settings page carries
// the column hint but does not show it. Two columns make it visible and tabs hide it again.
TEST(PcMenuNodes, NavigationHint) {
  // Four bools in a row are easily swapped in the table below; the order is voice, music, locked,
  // playing.
  auto row = [](bool voice, bool music, bool locked, bool playing) {
    PcSettingsSource::Row r;
    r.isVoice = voice;
    r.isMusic = music;
    r.locked = locked;
    r.playing = playing;
    return r;
  };
  // Gives the same record for whichever row is asked about, so a case can describe an exhibit
  // without building a page for it. Cases without details leave the record at its defaults.
  struct ShelfSource : TableSource {
    PcSettingsSource::Row details;
    Row RowPreview(std::int32_t) override { return details; }
  };
  const struct {
    const char* what;
    bool loop, picture, rightColumn, tabs;
    std::int32_t archive;
    std::optional<PcSettingsSource::Row> details;
    const char* hint;
    // Among the exhibits, a sound puts its note in the hint's place and leaves the help box empty.
    // Music chooses the pause or play hint by whether it is playing, and a locked exhibit falls
    // back to the general hint even while marked as playing.
    bool visible;
    const char* help;
  } cases[] = {
      {"loop browser", true, true, false, false, 0, {}, "pc_loop_start_hint", true, "note_0"},
      {"picture page", false, true, false, false, 0, {}, "pc_archive_hint", false, "note_0"},
      {"picture page, right column", false, true, true, false, 0, {}, "pc_archive_hint", true, "note_0"},
      {"hall grid", false, false, false, false, 1, {}, "pc_archive_hint", true, "note_0"},
      {"settings page", false, false, false, false, 0, {}, "pc_nav_columns", false, "note_0"},
      {"two columns", false, false, true, false, 0, {}, "pc_nav_columns", true, "note_0"},
      {"two columns with tabs", false, false, true, true, 0, {}, "pc_nav_columns", false, "note_0"},
      {"sound exhibit", false, false, false, false, 2, row(true, false, false, false), "note_0", true, ""},
      {"music exhibit playing", false, false, false, false, 2, row(false, true, false, true),
       "pc_archive_music_pause_hint", true, "note_0"},
      {"music exhibit paused", false, false, false, false, 2, row(false, true, false, false),
       "pc_archive_music_play_hint", true, "note_0"},
      {"locked music exhibit", false, false, false, false, 2, row(false, true, true, true), "pc_archive_hint", true,
       "note_0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set up by hand because the source is of a derived type. BuildElements works on the model
    // before the instance is made from it, and the source is filled before Attach, so no Reload is
    // needed.
    ui::UifModel model = OptionMenuModel();
    PcMenu menu;
    menu.BuildElements(model, 0, 1);
    FixedMetricsInstance instance(model);
    ShelfSource source;
    source.pages = {MakePage(2)};
    if (c.rightColumn) source.pages.push_back(MakePage(1, 10, 1));
    source.loopBrowser = c.loop;
    source.picturePage = c.picture;
    source.archiveMode = c.archive;
    if (c.tabs) source.tabs = {"t_a"};
    if (c.details) source.details = *c.details;
    menu.Attach(&source);
    menu.SetTextContext(&instance, 0);
    menu.UpdateNodes(instance, 0);
    const ui::UifNodeState& hint = instance.NodeState(menu.Nodes().navigationText);
    EXPECT_EQ(hint.text, L(c.hint));
    EXPECT_EQ((hint.visibility & 1u) != 0, c.visible);
    EXPECT_EQ(instance.NodeState(menu.Nodes().help).text, L(c.help));
  }
}

// Covers which text wins: a blocked note comes before the choice's note and the item's own, and
// the pointer over the update button or the support entry comes before the focus, with the button
// first when both are set.
TEST(PcMenuNodes, HelpBox) {
  MenuRig rig;
  Page page = MakePage(2);
  page.items[1].blockedNotes = {"blocked_0"};
  // Both notes are given for choice 0, the current one, so the case for this row shows that the
  // blocked note is preferred.
  page.items[1].choiceNotes = {"choice_0"};
  rig.source.pages = {page};
  rig.source.tabs = {"t_a", "t_b"};
  rig.source.tabNotes[1] = "tab_note_1";
  rig.source.tab = 1;
  Item update = MakeItem(90, 1, "pc_update");
  update.note = "pc_update_note";
  rig.source.update = update;
  rig.Start();
  const std::uint16_t help = rig.menu.Nodes().help;
  struct Case {
    const char* what;
    std::int32_t focus;
    // Support entry, update button, then two more flags, the last of which stands for the down
    // arrow of the scroll bar.
    PcMenu::PointerHover hover;
    const char* text;
  };
  const Case cases[] = {
      {"focused item", 0, {}, "note_0"},
      {"blocked choice", 1, {}, "blocked_0"},
      {"tab strip", -1, {}, "tab_note_1"},
      {"back row", 2, {}, ""},
      {"over the support entry", 0, {true, false, false, false}, "pc_note_patreon"},
      {"over the update button", 0, {false, true, false, false}, "pc_update_note"},
      {"over both", -1, {true, true, false, false}, "pc_update_note"},
  };
  // The cases share one rig. Both the focus and the hover are set each time, so nothing is left
  // over from the case before.
  for (const Case& c : cases) {
    rig.menu.SetFocus(c.focus);
    rig.menu.SetPointerHover(c.hover);
    Draw(rig);
    EXPECT_EQ(State(rig, help).text, L(c.text)) << c.what;
  }
  const ui::UifNodeState& s = State(rig, help);
  EXPECT_TRUE(s.fitBoxSet);
  EXPECT_EQ(s.fitBoxMin, glm::vec2(92, 540));
  EXPECT_EQ(s.fitBoxMax, glm::vec2(1186, 626));
  // Depends on kAuditSet having put the variable into the environment before the first draw. The
  // check after it rules out two empty lists comparing equal.
  EXPECT_EQ(s.auditKeys, rig.source.AllDescriptionKeys());
  EXPECT_FALSE(s.auditKeys.empty());
  rig.source.archiveMode = 2;
  rig.menu.Reload(true);
  Draw(rig);
  // Read through State again after the redraw; an exhibit page has a lower and less tall box, 48
  // pixels high instead of 86.
  EXPECT_EQ(State(rig, help).fitBoxMin, glm::vec2(90, 594));
  EXPECT_EQ(State(rig, help).fitBoxMax, glm::vec2(1190, 642));
}

TEST(PcMenuNodes, SectionHeaders) {
  MenuRig rig;
  rig.source.pages = {MakePage(2, 0, 0, "sec_a"), MakePage(2, 10, 1, "sec_b")};
  rig.Start();
  Draw(rig);
  const auto& sections = rig.menu.Nodes().sections;
  EXPECT_EQ(State(rig, sections[0].header).text, "sec_a");
  EXPECT_EQ(State(rig, sections[1].header).text, "sec_b");
  EXPECT_EQ(Position(rig, sections[0].header), glm::vec2(-50, 23));
  EXPECT_EQ(Position(rig, sections[0].rule), glm::vec2(-34, 22));
  EXPECT_FLOAT_EQ(State(rig, sections[0].header).boxWidth, 530.0f);  // wraps at 3 - (-50)
  // The right column's room is as wide as the left one's: 63 - 10 and 3 + 50 are both 53 units, or
  // 530 pixels.
  EXPECT_FLOAT_EQ(State(rig, sections[1].header).boxWidth, 530.0f);  // at 63 - 10
  EXPECT_FALSE(Visible(rig, sections[2].header));

  // A picture page of 19 rows counts the focused row in its first header.
  MenuRig picture;
  picture.source.pages = {MakePage(19, 0, 0, "sec_a")};
  picture.source.picturePage = true;
  picture.Start();
  picture.menu.SetFocus(4);
  Draw(picture);
  // The counter starts at one, so focus 4 reads as 5.
  EXPECT_EQ(State(picture, picture.menu.Nodes().sections[0].header).text, "sec_a   5 / 19");
  EXPECT_FLOAT_EQ(State(picture, picture.menu.Nodes().sections[0].header).boxWidth, 1100.0f);
  // With 19 rows, focus 19 is the back row. The counter stays at the last row and must not read
  // 20.
  picture.menu.SetFocus(19);
  Draw(picture);
  EXPECT_EQ(State(picture, picture.menu.Nodes().sections[0].header).text, "sec_a   19 / 19");
  // 18 rows are one too few for the counter, so the header goes back to its bare text.
  picture.source.pages[0].items.pop_back();
  picture.menu.Reload(true);
  Draw(picture);
  EXPECT_EQ(State(picture, picture.menu.Nodes().sections[0].header).text, "sec_a");
}

// A small-row page laid out like a long run's results: the left column's two
// sections fill the 40 row slots (5 + 35 of 36), so the right column's
// section has no row and no header; every header's first row is a row.
TEST(PcMenuNodes, ASectionLeftWithoutRowsHasNoHeader) {
  MenuRig rig;
  rig.source.listPage = true;
  // The left column is laid out first although its second section comes last in the list. 5 + 36 =
  // 41 rows exceed the 40 slots, so the last section loses one row and the right column gets none.
  rig.source.pages = {MakePage(5, 0, 0, "sec_a"), MakePage(19, 100, 1, "sec_b"), MakePage(36, 200, 0, "sec_c")};
  rig.Start();
  ASSERT_EQ(rig.menu.RowCount(), 40);
  EXPECT_EQ(rig.menu.HeaderFirstRows(), (std::vector<std::int32_t>{0, 5}));
  EXPECT_EQ(rig.menu.Headers().size(), 2u);
  // An x of -50 is the left column; a header for the right column would stand elsewhere.
  for (const glm::vec2& header : rig.menu.Headers()) EXPECT_EQ(header.x, -50.0f);
  // First and last row, so the headers are checked with the page at its top and scrolled to its
  // end.
  for (std::int32_t focus : {0, 39}) {
    SCOPED_TRACE(focus);
    rig.menu.SetFocus(focus);
    Draw(rig);
    const auto& sections = rig.menu.Nodes().sections;
    EXPECT_EQ(State(rig, sections[0].header).text, "sec_a");
    // Header slots follow the sections that were laid out, not the order of the source's pages:
    // slot 1 holds the third page.
    EXPECT_EQ(State(rig, sections[1].header).text, "sec_c");
    EXPECT_FALSE(Visible(rig, sections[2].header));
    EXPECT_FALSE(Visible(rig, sections[2].rule));
  }
}

TEST(PcMenuNodes, SupportEntryAndUpdateButtonSettleAFrameAfterTheirText) {
  MenuRig rig;
  rig.source.pages = {MakePage(2)};
  rig.source.tabs = {"t_a", "t_b"};
  Item update = MakeItem(90, 2, "pc_update");
  update.choices = {"v1.2.3", "later"};
  rig.source.update = update;
  rig.Start();
  const PcMenu::Elements& e = rig.menu.Nodes();
  Draw(rig);
  // The button's text: the label, two blanks and its first choice verbatim.
  const std::string text = State(rig, e.updateButton).text;
  // The rest of the test measures this text, so a wrong start ends the test here.
  ASSERT_TRUE(text.starts_with("{update} "));
  EXPECT_TRUE(text.ends_with("  v1.2.3"));
  EXPECT_TRUE(Visible(rig, e.updateButton));
  // First frame: the measured estimate (10 pixels a byte).
  const float estimate = static_cast<float>(text.size());
  // The button is centred on 7.5 and rounded to a tenth of a unit, which is one pixel. A text of
  // 20 bytes is 20 units wide and would start at 7.5 - 10 = -2.5.
  EXPECT_FLOAT_EQ(Position(rig, e.updateButton).x, std::round((7.5f - estimate / 2.0f) * 10.0f) / 10.0f);
  EXPECT_FLOAT_EQ(Position(rig, e.updateButton).y, -31.0f);
  EXPECT_FLOAT_EQ(Opacity(rig, e.updateButton), 0.8f);
  const float supportEstimate = rig.menu.SupportWidth();
  // The support entry is aligned by its right end, at 62, so its x is 62 less its width.
  EXPECT_FLOAT_EQ(Position(rig, e.support).x, std::round((62.0f - supportEstimate) * 10.0f) / 10.0f);
  EXPECT_TRUE(Visible(rig, e.support));
  EXPECT_TRUE(State(rig, e.support).text.starts_with("{donate} "));

  // The instance drew both: the next frame takes the drawn widths.
  rig.instance->rects[e.updateButton] = {500, 660, 780, 680};
  rig.instance->rects[e.support] = {1000, 660, 1183, 680};
  Draw(rig);
  EXPECT_FLOAT_EQ(Position(rig, e.updateButton).x, 7.5f - 14.0f);
  EXPECT_FLOAT_EQ(Position(rig, e.support).x, std::round((62.0f - 18.3f) * 10.0f) / 10.0f);
  // ... and their rectangles are the hit areas.
  EXPECT_TRUE(rig.menu.HitUpdateButton({(600.0f - 640.0f) / 10.0f, (360.0f - 670.0f) / 10.0f}));
  EXPECT_TRUE(rig.menu.HitSupportEntry({(1100.0f - 640.0f) / 10.0f, (360.0f - 670.0f) / 10.0f}));

  // A new text is placed by its estimate again for one frame.
  rig.source.update->choices = {"v1.2.4-long"};
  rig.menu.Reload(true);
  Draw(rig);
  const float longer = static_cast<float>(State(rig, e.updateButton).text.size());
  EXPECT_FLOAT_EQ(Position(rig, e.updateButton).x, std::round((7.5f - longer / 2.0f) * 10.0f) / 10.0f);
  // 320 pixels wide now, 32 units, so the button moves to 7.5 - 16 = -8.5.
  rig.instance->rects[e.updateButton] = {500, 660, 820, 680};
  Draw(rig);
  EXPECT_FLOAT_EQ(Position(rig, e.updateButton).x, 7.5f - 16.0f);

  // Opacities: the pointer over them, and the disabled button.
  rig.menu.SetPointerHover({true, true, false, false});
  Draw(rig);
  EXPECT_FLOAT_EQ(Opacity(rig, e.updateButton), 1.0f);
  EXPECT_FLOAT_EQ(Opacity(rig, e.support), 1.0f);
  // The test does not take the pointer off the button, yet a disabled button is expected at 0.4
  // and not at the hover opacity.
  rig.source.update->enabled = false;
  rig.menu.Reload(true);
  Draw(rig);
  EXPECT_FLOAT_EQ(Opacity(rig, e.updateButton), 0.4f);

  // Without tabs the button is hidden.
  rig.source.tabs.clear();
  // The source still has its update item; taking the tabs away is enough to hide the button.
  rig.menu.Reload(true);
  Draw(rig);
  EXPECT_FALSE(Visible(rig, e.updateButton));
}

TEST(PcMenuNodes, ScrollBarNodes) {
  MenuRig rig;
  rig.source.pages = {MakePage(20)};
  rig.Start();
  Draw(rig);
  const PcMenu::Elements& e = rig.menu.Nodes();
  EXPECT_FALSE(Visible(rig, e.arrowUp));  // at the top
  EXPECT_TRUE(Visible(rig, e.arrowDown));
  EXPECT_TRUE(Visible(rig, e.track));
  EXPECT_TRUE(Visible(rig, e.thumb));
  EXPECT_FLOAT_EQ(Opacity(rig, e.arrowDown), 0.95f);
  EXPECT_FLOAT_EQ(Opacity(rig, e.track), 0.22f);
  EXPECT_FLOAT_EQ(Opacity(rig, e.thumb), 0.75f);
  // The down arrow points down: its apex at the bottom centre.
  const ui::UifNodeState& down = State(rig, e.arrowDown);
  ASSERT_TRUE(down.positionsSet);
  // Corner 0 is the apex at x 6.5, and corner 1 lies 3.6 to its left, at 2.9. Its y is compared
  // with a tolerance because it comes out of float arithmetic.
  EXPECT_FLOAT_EQ(down.positions[0].x, 6.5f);
  EXPECT_NEAR(down.positions[0].y, -14.4f, 1e-4f);
  EXPECT_FLOAT_EQ(down.positions[1].x, 2.9f);
  rig.menu.SetPointerHover({false, false, false, true});
  Draw(rig);
  EXPECT_FLOAT_EQ(Opacity(rig, e.arrowDown), 1.0f);

  MenuRig fits;
  fits.source.pages = {MakePage(3)};
  fits.Start();
  Draw(fits);
  // The node numbers come from the first rig. They hold for this one because both rigs build their
  // elements in the same way.
  for (std::uint16_t node : {e.arrowUp, e.arrowDown, e.track, e.thumb}) EXPECT_FALSE(Visible(fits, node));
}

// ---- Dialogs ---------------------------------------------------------------

TEST(PcMenuDialogs, DialogChoices) {
  // Each case changes a started rig and names the record expected from it. Title and choices are
  // text keys, looked up in language 3 when compared.
  struct Case {
    const char* what;
    std::function<void(MenuRig&)> setUp;
    bool shown;
    std::string title;
    std::vector<std::string> choices;
    std::int32_t selected;
  };
  const Case cases[] = {
      {"question list",
       [](MenuRig& r) {
         // The separator is appended as a character of its own because a hex escape takes in all
         // hex digits that follow: written in one literal, "\x1f7" would be a single escape. What
         // comes after the separator is not part of the title key.
         r.source.question = std::string("pc_q_test") + '\x1f' + "7";
         r.menu.Reload(true);
         // The focus is set after the Reload, and the list dialog must open on that row: selected
         // is 1.
         r.menu.SetFocus(1);
       },
       true, "pc_q_test", {"k0", "k1", "k2"}, 1},
      {"question without rows",
       [](MenuRig& r) {
         r.source.question = "pc_q_test";
         r.source.pages.clear();
         r.menu.Reload(true);
       },
       false, "", {}, 0},
      {"question on a Museum page",
       [](MenuRig& r) {
         r.source.question = "pc_q_test";
         r.source.archiveMode = 1;
         r.menu.Reload(true);
       },
       false, "", {}, 0},
      {"confirmation with its question",
       [](MenuRig& r) {
         // Row 2 brings its own question and defaults to yes, so the first choice is selected. Row
         // 1, used by the next case, has neither and gets the general question with "no" selected.
         r.menu.SetFocus(2);
         r.menu.OpenConfirmation(false);
       },
       true, "pc_q_own", {"pc_save_move_yes", "pc_save_move_no"}, 0},
      {"confirmation without one",
       [](MenuRig& r) {
         r.menu.SetFocus(1);
         r.menu.OpenConfirmation(false);
       },
       true, "pc_dlg_reset", {"pc_save_move_yes", "pc_save_move_no"}, 1},
      {"nothing open", [](MenuRig&) {}, false, "", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRig rig;
    Page page = MakePage(3);
    page.items[1].confirms = true;
    // Four choices of the item's own, which must not turn up in its confirmation; that offers the
    // yes and no pair.
    page.items[1].choices = {"a", "b", "c", "d"};
    page.items[2].confirms = true;
    page.items[2].confirmText = "pc_q_own";
    page.items[2].confirmDefaultYes = true;
    rig.source.pages = {page};
    rig.Start();
    c.setUp(rig);
    ui::TextChoices out;
    // Old text in the record, so that a dialog which forgot to write its text would fail the
    // comparison.
    out.text = "stale";
    EXPECT_EQ(rig.menu.DialogChoices(out, 3), c.shown);
    // A refused dialog promises nothing about the record, so its contents are left unchecked.
    if (!c.shown) continue;
    // Keys without a text in any table show as themselves.
    EXPECT_TRUE(out.text.starts_with(L(c.title.c_str(), 3))) << out.text;
    std::vector<std::string> choices;
    for (const std::string& key : c.choices) choices.push_back(L(key.c_str(), 3));
    EXPECT_EQ(out.choices, choices);
    EXPECT_EQ(out.selected, c.selected);
    EXPECT_EQ(out.language, 3);
    EXPECT_TRUE(out.backText.empty());
  }
}

TEST(PcMenuDialogs, SupportEntryShown) {
  const struct {
    const char* what;
    // The last flag is the support switch. Tabs show the entry even with it off, a settings page
    // without tabs hides it even with it on, and an exhibit in full screen hides it as well.
    bool source, tabs, loop, picture, viewing, support;
    std::int32_t archive;
    bool shown;
  } cases[] = {
      {"tabs", true, true, false, false, false, false, 0, true},
      {"no source", false, true, false, false, false, true, 0, false},
      {"settings page, switch on", true, false, false, false, false, true, 0, false},
      {"loop browser", true, false, true, false, false, true, 0, true},
      {"picture page", true, false, false, true, false, true, 0, true},
      {"Museum page", true, false, false, false, false, true, 2, true},
      {"Museum page, switch off", true, false, false, false, false, false, 2, false},
      {"exhibit full screen", true, false, false, false, true, true, 2, false},
  };
  for (const auto& c : cases) {
    MenuRig rig;
    rig.source.pages = {MakePage(2)};
    if (c.tabs) rig.source.tabs = {"t_a"};
    rig.source.loopBrowser = c.loop;
    rig.source.picturePage = c.picture;
    rig.source.viewing = c.viewing;
    rig.source.supportSwitch = c.support;
    rig.source.archiveMode = c.archive;
    // Attached directly, without Start or a draw: the answer comes from the source's flags. A null
    // source is a valid case and means no entry.
    rig.menu.Attach(c.source ? &rig.source : nullptr);
    EXPECT_EQ(rig.menu.SupportEntryShown(), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace hv::game
