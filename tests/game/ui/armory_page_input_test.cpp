// The armory page's input over a recording source and a recording sound:
// leaving, the stick, the view toggle and the tab buttons, the direction
// repeat, the filters, moving the selection, the wheel, the pointer's drag
// and hit tests, and the main action's text and state.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "game/ui/armory_page_rig.h"
#include "text/localize.h"

namespace hv::game {
namespace {

namespace dir = ui_direction;
using Strings = std::vector<std::string>;

// The two sounds do not follow the page's calls one to one. Changing tab or view by key plays the
// cursor sound, while pressing the same tab with the pointer plays the change sound, so the tables
// below list the sound for each input.
constexpr const char* kCursor = "Play_sys_cursor_01";
constexpr const char* kChange = "Play_sys_change_01";

// The list tests rely on consecutive ids: Ids(10, 8) is 10 to 17, so a skin's position is its id
// minus 10.
std::vector<std::int32_t> Ids(int from, int count) {
  std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
  std::iota(ids.begin(), ids.end(), from);
  return ids;
}

// Inheriting the rig lets a test call Tick and reach page and source directly. Table tests build
// their own rig for each case instead, so that scroll position, held keys and recorded calls do
// not pass from one case to the next.
class ArmoryPageInput : public ::testing::Test, public ArmoryPageRig {};

// Tick returns 1 when the page is to be left and 0 when it stays. Leaving itself ends the drag
// without a call to the source; the scroll position and the remaining state are checked after
// Reset.
TEST_F(ArmoryPageInput, BackOrCancelLeavesWithTheCursorSoundAlsoMidDrag) {
  for (int flag : {ui_flag::kBack, ui_flag::kClose}) {
    ArmoryPageRig rig;
    rig.page.dragging = 1;
    rig.page.firstRow = 4;
    EXPECT_EQ(rig.Tick(Pressed(flag)), 1) << flag;
    EXPECT_EQ(rig.Sounds(), Strings{kCursor});
    EXPECT_EQ(rig.page.dragging, 0);
    EXPECT_TRUE(rig.source.calls.empty());
    // The option menu resets the page after it was left: the next visit
    // starts at the top with no drag.
    rig.page.Reset();
    EXPECT_EQ(rig.page.firstRow, 0);
    EXPECT_EQ(rig.page.dragging, 0);
    EXPECT_EQ(rig.page.repeat.held, 0u);
    EXPECT_EQ(rig.page.clock, 0.0f);
    // -1 means that no row is under the pointer, as 0 is a valid row.
    EXPECT_EQ(rig.page.hoveredRow, -1);
  }
}

// An axis at exactly 0.12 still does nothing. Beyond it the turn is the axis times the tick's time
// times 2.6 across and -1.6 along: 0.2 * 0.05 * 2.6 = 0.026, and 0.3 * 0.05 * -1.6 = -0.024. The
// "-0.0000" comes from negating a zero axis, as the sign of a float zero is printed.
TEST_F(ArmoryPageInput, TheStickTurnsThePreviewBeyondItsDeadZone) {
  const struct {
    float x, y;
    Strings calls;
  } cases[] = {
      {0.12f, 0.0f, {}},
      {0.0f, -0.12f, {}},
      {0.2f, 0.0f, {"rotate 0.0260 -0.0000"}},
      {0.0f, 0.2f, {"rotate 0.0000 -0.0160"}},
      {-0.5f, 0.3f, {"rotate -0.0650 -0.0240"}},
  };
  for (const auto& c : cases) {
    ArmoryPageRig rig;
    UiInput stick;
    stick.axisX = c.x;
    stick.axisY = c.y;
    rig.Tick(stick, 0.05f);
    EXPECT_EQ(rig.source.calls, c.calls) << c.x << " " << c.y;
  }
}

TEST_F(ArmoryPageInput, TheViewToggleAndTheTabButtons) {
  // Some inputs are built by a lambda called on the spot, because they set one element of the
  // armory array by its index. An empty calls list together with an empty sounds list means the
  // input is ignored silently, as on the flashlight, which has no second view, preview or buy-all.
  const struct {
    const char* name;
    int weapon;
    bool reloadTab;
    UiInput input;
    Strings calls;
    Strings sounds;
  } cases[] = {
      {"view toggle on skins", 2, false, [] { UiInput i; i.armory[ui_armory::kTab] = 1; return i; }(), {"view 1"}, {kCursor}},
      {"view toggle on reloads", 2, true, [] { UiInput i; i.armory[ui_armory::kTab] = 1; return i; }(), {"view 0"}, {kCursor}},
      {"view toggle on the flashlight", 6, false, [] { UiInput i; i.armory[ui_armory::kTab] = 1; return i; }(), {}, {}},
      {"previous from the handgun", 1, false, Pressed(ui_flag::kTabPrev), {"weapon 6"}, {kCursor}},
      {"next from the flashlight", 6, false, Pressed(ui_flag::kTabNext), {"weapon 1"}, {kCursor}},
      {"previous from 3", 3, false, Pressed(ui_flag::kTabPrev), {"weapon 2"}, {kCursor}},
      {"next from 3", 3, false, Pressed(ui_flag::kTabNext), {"weapon 4"}, {kCursor}},
      {"preview on a gun", 4, false, [] { UiInput i; i.armory[ui_armory::kReplay] = 1; return i; }(), {"preview"}, {kChange}},
      {"preview on the flashlight", 6, false, [] { UiInput i; i.armory[ui_armory::kReplay] = 1; return i; }(), {}, {}},
      {"all on a gun", 4, true, [] { UiInput i; i.armory[ui_armory::kAll] = 1; return i; }(), {"buy all"}, {kChange}},
      {"all on the flashlight", 6, false, [] { UiInput i; i.armory[ui_armory::kAll] = 1; return i; }(), {}, {}},
      {"accept", 6, false, Pressed(ui_flag::kAccept), {"buy"}, {kChange}},
  };
  // Weapons run from 1 to 6 and wrap at both ends: previous from 1 gives 6, next from 6 gives 1.
  for (const auto& c : cases) {
    ArmoryPageRig rig;
    rig.source.view.weapon = c.weapon;
    rig.source.view.reloadTab = c.reloadTab;
    rig.source.view.skins = Ids(0, 20);
    // Starts away from 0, so that a return to the top can be told from a list that was left alone.
    rig.page.firstRow = 3;
    EXPECT_EQ(rig.Tick(c.input), 0) << c.name;
    EXPECT_EQ(rig.source.calls, c.calls) << c.name;
    EXPECT_EQ(rig.Sounds(), c.sounds) << c.name;
    // Whether the list must go back to the top is read from the expected call: changing weapon or
    // view shows another list, whereas buying and previewing keep the place.
    const bool tabChange = !c.calls.empty() && (c.calls[0].starts_with("weapon") || c.calls[0].starts_with("view"));
    EXPECT_EQ(rig.page.firstRow, tabChange ? 0 : 3) << c.name << ": the list goes back to the top";
  }
}

// Ticks of 10 ms with the down direction held on the flashlight tab: it acts
// at the press, after 0.32 s, then every 0.11 s; adding a direction starts
// the wait again.
TEST_F(ArmoryPageInput, AHeldDirectionRepeatsAfterADelay) {
  source.view.weapon = 6;
  std::vector<int> moves;
  for (int tick = 0; tick < 80; ++tick) {
    // Cleared before each tick, so a call found afterwards belongs to this tick and its number can
    // be noted.
    source.calls.clear();
    Tick(Held(dir::kDown), 0.01f);
    if (!source.calls.empty()) moves.push_back(tick);
  }
  // At 10 ms a tick the first wait of 0.32 s is 32 ticks and each later one 11. The next repeat
  // would fall on tick 87, after the loop has ended.
  EXPECT_EQ(moves, (std::vector<int>{0, 32, 43, 54, 65, 76}));
  // Up joins down: the newly held up acts at once, and the set repeats 0.32 s
  // later.
  source.view.selectedTorch = 4;
  moves.clear();
  for (int tick = 0; tick < 40; ++tick) {
    source.calls.clear();
    Tick(Held(dir::kDown | dir::kUp), 0.01f);
    if (!source.calls.empty()) moves.push_back(tick);
    if (tick == 0) {
      EXPECT_EQ(source.calls, (Strings{"item 3"})) << "up only: it is the newly held one";
    }
  }
  // Down was held all along and its next repeat was due 7 ticks into this loop. That no move
  // appears there shows the new direction restarted the whole wait.
  EXPECT_EQ(moves, (std::vector<int>{0, 32}));
}

// The filters are 0 to 6 and wrap, so left from 0 gives 6 and right from 6 gives 0. When both
// directions arrive in one tick they do not cancel: right is taken and a single call is made.
TEST_F(ArmoryPageInput, LeftAndRightStepTheFilterInTheSkinsViewOnly) {
  const struct {
    const char* name;
    int weapon;
    bool reloadTab;
    int filter;
    std::uint32_t directions;
    Strings calls;
  } cases[] = {
      {"right", 1, false, 2, dir::kRight, {"filter 3"}},
      {"left", 1, false, 2, dir::kLeft, {"filter 1"}},
      {"right wins", 1, false, 2, dir::kLeft | dir::kRight, {"filter 3"}},
      {"left from all", 1, false, 0, dir::kLeft, {"filter 6"}},
      {"right from owned", 1, false, 6, dir::kRight, {"filter 0"}},
      {"the flashlight", 6, false, 2, dir::kRight, {}},
      {"the animations", 1, true, 2, dir::kLeft, {}},
  };
  for (const auto& c : cases) {
    ArmoryPageRig rig;
    rig.source.view.weapon = c.weapon;
    rig.source.view.reloadTab = c.reloadTab;
    rig.source.view.filter = c.filter;
    rig.source.view.skins = Ids(0, 20);
    rig.page.firstRow = 5;
    rig.Tick(Tapped(c.directions));
    EXPECT_EQ(rig.source.calls, c.calls) << c.name;
    // One sound for each call, so a direction that has no filter to step stays silent too.
    EXPECT_EQ(rig.Sounds().size(), c.calls.size()) << c.name;
    if (!c.calls.empty()) {
      EXPECT_EQ(rig.page.firstRow, 0) << c.name;
    }
  }
}

// Six rows are shown, and the list moves just far enough to hold the new selection. In Ids(10, 8),
// up from skin 10 wraps to 17 at position 7, so firstRow becomes 7 - 5 = 2; down to 16 at position
// 6 gives 1. An unlisted selection counts as position 0, so down goes to the second skin, and an
// empty list makes neither call nor sound.
TEST_F(ArmoryPageInput, MovingInTheSkinListWrapsAndScrollsTheSelectionIntoView) {
  const struct {
    const char* name;
    std::vector<std::int32_t> skins;
    std::int32_t selected;
    int firstRow;
    std::uint32_t direction;
    Strings calls;
    int firstRowAfter;
  } cases[] = {
      {"down from the last", {3, 5, 9}, 9, 0, dir::kDown, {"item 3"}, 0},
      {"down from the last of many", Ids(10, 8), 17, 2, dir::kDown, {"item 10"}, 0},
      {"up from the first", Ids(10, 8), 10, 0, dir::kUp, {"item 17"}, 2},
      {"down past the view", Ids(10, 8), 15, 0, dir::kDown, {"item 16"}, 1},
      {"an unlisted selection counts as the first", {3, 5, 9}, 40, 0, dir::kDown, {"item 5"}, 0},
      {"no listed skins", {}, 4, 0, dir::kDown, {}, 0},
  };
  for (const auto& c : cases) {
    ArmoryPageRig rig;
    rig.source.view.weapon = 2;
    rig.source.view.skins = c.skins;
    rig.source.view.selectedSkin = c.selected;
    rig.page.firstRow = c.firstRow;
    rig.Tick(Tapped(c.direction));
    EXPECT_EQ(rig.source.calls, c.calls) << c.name;
    EXPECT_EQ(rig.Sounds(), c.calls.empty() ? Strings{} : Strings{kCursor}) << c.name;
    EXPECT_EQ(rig.page.firstRow, c.firstRowAfter) << c.name;
  }
}

// Torches and reload animations both have five entries, 0 to 4, and share the wrapping: up from 0
// gives 4, down from 4 gives 0.
TEST_F(ArmoryPageInput, ReloadAndTorchEntriesMoveRoundFive) {
  const struct {
    int weapon;
    bool reloadTab;
    int entry;
    std::uint32_t direction;
    const char* call;
  } cases[] = {
      {6, false, 0, dir::kUp, "item 4"}, {6, false, 4, dir::kDown, "item 0"}, {6, false, 2, dir::kDown, "item 3"},
      {3, true, 0, dir::kUp, "item 4"},  {3, true, 4, dir::kDown, "item 0"},  {3, true, 1, dir::kUp, "item 0"},
  };
  for (const auto& c : cases) {
    ArmoryPageRig rig;
    rig.source.view.weapon = c.weapon;
    rig.source.view.reloadTab = c.reloadTab;
    (c.weapon == 6 ? rig.source.view.selectedTorch : rig.source.view.selectedReload) = c.entry;
    rig.Tick(Tapped(c.direction));
    EXPECT_EQ(rig.source.calls, Strings{c.call});
    EXPECT_EQ(rig.Sounds(), Strings{kCursor});
  }
  // Up and down in one tick: each moves, so the entry ends where it was.
  ArmoryPageRig both;
  both.source.view.weapon = 6;
  both.source.view.selectedTorch = 2;
  both.Tick(Tapped(dir::kUp | dir::kDown));
  // Up is handled before down, and the second step starts from the result of the first: 2 to 1,
  // then 1 to 2. The source therefore has to take over the new selection at once, within the tick.
  EXPECT_EQ(both.source.calls, (Strings{"item 1", "item 2"}));
}

// A wheel value must go beyond 0.01 to count: -0.01 does nothing and 0.011 scrolls. A counted
// value moves a whole row, even at -0.5, and negative values go down the list. The last firstRow
// is count - 6, so 7 skins stop at 1 and 6 skins do not scroll.
TEST_F(ArmoryPageInput, TheWheelScrollsTheSkinListWithinItsRows) {
  const struct {
    int count;
    std::vector<float> wheel;
    std::vector<int> firstRows;
  } cases[] = {
      {7, {-0.01f, -1.0f, -1.0f, 1.0f, 1.0f}, {0, 1, 1, 0, 0}},
      {6, {-1.0f, -3.0f}, {0, 0}},
      {20, {-0.5f, -0.5f, 0.011f}, {1, 2, 1}},
  };
  for (const auto& c : cases) {
    ArmoryPageRig rig;
    rig.source.view.skins = Ids(0, c.count);
    std::vector<int> firstRows;
    for (float w : c.wheel) {
      UiInput wheel;
      wheel.wheel = w;
      rig.Tick(wheel);
      firstRows.push_back(rig.page.firstRow);
    }
    EXPECT_EQ(firstRows, c.firstRows) << c.count;
    // The wheel moves the view and leaves the selection alone, so the source hears nothing.
    EXPECT_TRUE(rig.source.calls.empty());
  }
}

// A drag begins with a press inside the preview area and goes on while the button is held. The
// first tick shows that a press outside that area starts none.
TEST_F(ArmoryPageInput, ADragInThePreviewTurnsItUntilReleased) {
  source.view.skins = Ids(0, 10);
  Tick(PointerAt(500.0f, 300.0f, true));  // left of the preview area: no drag
  EXPECT_EQ(page.dragging, 0);
  Tick(PointerAt(600.0f, 300.0f, true));
  EXPECT_EQ(page.dragging, 1);
  Clear();
  // Each turn is measured from the previous tick's position, not from the press. The first step is
  // 20 * 0.0085 = 0.17 and 10 * 0.0055 = 0.055; the second goes from (620, 310) to (610, 290) and
  // gives -0.085 and -0.11.
  Tick(PointerAt(620.0f, 310.0f, false, true));
  Tick(PointerAt(610.0f, 290.0f, false, true));
  EXPECT_EQ(source.calls, (Strings{"rotate 0.1700 0.0550", "rotate -0.0850 -0.1100"}));
  // Neither pressed nor held counts as the release and ends the drag.
  Tick(PointerAt(700.0f, 300.0f));
  EXPECT_EQ(page.dragging, 0);
  Clear();
  Tick(PointerAt(720.0f, 300.0f));
  EXPECT_TRUE(source.calls.empty()) << "a moving pointer without a drag turns nothing";
  EXPECT_TRUE(Sounds().empty());
}

TEST_F(ArmoryPageInput, ThePointerSelectsByRestingAndActsByPressing) {
  source.view.weapon = 2;
  source.view.skins = {4, 8, 15, 16, 23, 42, 50, 51};
  source.view.selectedSkin = 4;
  // With the list scrolled by one, a shown row and its list position differ: the second shown row
  // is 1 + 1 = 2, which holds skin 15.
  page.firstRow = 1;
  // Resting on the second shown row (list position 2, skin 15).
  Tick(PointerAt(200.0f, 204.0f + 62.0f + 20.0f));
  EXPECT_EQ(source.calls, Strings{"item 15"});
  EXPECT_EQ(Sounds(), Strings{kCursor});
  EXPECT_EQ(page.hoveredRow, 2);
  Clear();
  Tick(PointerAt(200.0f, 204.0f + 62.0f + 20.0f));
  EXPECT_TRUE(source.calls.empty()) << "already the selection";
  // The row is already selected by the resting pointer, so the press leads straight to the
  // purchase call without another "item 15".
  Tick(PointerAt(200.0f, 204.0f + 62.0f + 20.0f, true));
  EXPECT_EQ(source.calls, Strings{"buy"});
  EXPECT_EQ(Sounds(), Strings{kChange});
  // Hovering is forgotten at every tick.
  Tick(PointerAt(1000.0f, 500.0f));
  EXPECT_EQ(page.hoveredRow, -1);

  // Weapon tabs are counted from 0 on screen and from 1 in the calls, so tab 4 at x 856 asks for
  // weapon 5. Pressing what is already shown, or the gap between two buttons, makes neither a call
  // nor a sound.
  const struct {
    const char* name;
    float x, y;
    Strings calls;
    Strings sounds;
  } presses[] = {
      {"weapon tab 4", 276.0f + 130.0f * 4 + 60.0f, 45.0f, {"weapon 5"}, {kChange}},
      {"the animations tab", 300.0f, 110.0f, {"view 1"}, {kChange}},
      {"the shown skins tab", 100.0f, 110.0f, {}, {}},
      {"filter chip 5", 250.0f, 180.0f, {"filter 5"}, {kCursor}},
      {"the current filter", 100.0f, 150.0f, {}, {}},
      {"button 0", 100.0f, 610.0f, {"buy"}, {kChange}},
      {"button 1", 300.0f, 610.0f, {"buy all"}, {kChange}},
      {"button 2", 400.0f, 610.0f, {"preview"}, {kChange}},
      {"between the buttons", 198.0f, 610.0f, {}, {}},
  };
  for (const auto& p : presses) {
    ArmoryPageRig rig;
    rig.source.view.weapon = 2;
    rig.source.view.skins = Ids(0, 10);
    // A fresh page gets the press as its first pointer event, so a press needs no earlier hover to
    // find its target.
    rig.Tick(PointerAt(p.x, p.y, true));
    EXPECT_EQ(rig.source.calls, p.calls) << p.name;
    EXPECT_EQ(rig.Sounds(), p.sounds) << p.name;
  }
}

// A row under the pointer is selected when the pointer moves or presses, not merely because it
// lies there. Without that rule a resting mouse would take back each key move at the next tick.
TEST_F(ArmoryPageInput, AStillPointerKeepsTheSelectionOfTheKeysAndTheWheel) {
  source.view.weapon = 2;
  source.view.skins = Ids(10, 8);
  source.view.selectedSkin = 10;
  // Resting inside the first shown row, which holds the selection.
  const UiInput onRow0 = PointerAt(200.0f, 204.0f + 29.0f);
  Tick(onRow0);
  EXPECT_TRUE(source.calls.empty());
  // The wheel scrolls skin 11 under the still pointer: hovered, not selected.
  UiInput wheel = onRow0;
  wheel.wheel = -1.0f;
  Tick(wheel);
  // The shown row 0 now holds list position 1, skin 11. The hover follows the list, but the
  // selection stays on skin 10, which has scrolled out of view.
  EXPECT_EQ(page.firstRow, 1);
  EXPECT_EQ(page.hoveredRow, 1);
  EXPECT_EQ(source.view.selectedSkin, 10);
  EXPECT_TRUE(source.calls.empty());
  // Down under the still pointer moves the selection once.
  Clear();
  UiInput down = onRow0;
  down.directionTap = dir::kDown;
  Tick(down);
  EXPECT_EQ(source.view.selectedSkin, 11);
  // A further tick with the same pointer and no key would reveal a second selection made by the
  // hover.
  Tick(onRow0);
  EXPECT_EQ(source.view.selectedSkin, 11);
  EXPECT_EQ(source.calls, Strings{"item 11"});
  EXPECT_EQ(Sounds(), Strings{kCursor});
  // A pointer that moves onto a row selects it; a press on a row the keys
  // left selects it and acts on it.
  Clear();
  // The y of 357 is in the third shown row; with firstRow at 1 that is position 3, skin 13.
  Tick(PointerAt(200.0f, 204.0f + 62.0f * 2 + 29.0f));
  EXPECT_EQ(page.hoveredRow, 3);
  EXPECT_EQ(source.calls, Strings{"item 13"});
  Clear();
  UiInput up = PointerAt(200.0f, 204.0f + 62.0f * 2 + 29.0f);
  up.directionTap = dir::kUp;
  Tick(up);
  // Up has moved the selection to skin 12 while the pointer stayed on 13. The press must select 13
  // before it acts, or the purchase would be for the row the keys had reached.
  Tick(PointerAt(200.0f, 204.0f + 62.0f * 2 + 29.0f, true));
  EXPECT_EQ(source.calls, (Strings{"item 12", "item 13", "buy"}));

  // The flashlight and the animation rows: a key move under a still pointer
  // is not undone (on the animation rows that would restart the preview).
  const struct {
    int weapon;
    bool reloadTab;
    float y;  // inside row 0
  } rows[] = {{6, false, 108.0f + 40.0f}, {1, true, 148.0f + 40.0f}};
  for (const auto& c : rows) {
    ArmoryPageRig rig;
    rig.source.view.weapon = c.weapon;
    rig.source.view.reloadTab = c.reloadTab;
    UiInput rest = PointerAt(300.0f, c.y);
    rig.Tick(rest);
    rest.directionTap = dir::kDown;
    rig.Tick(rest);
    // The tap is taken out so that the third tick carries the still pointer alone. If hovering
    // selected by itself, "item 0" would follow "item 1".
    rest.directionTap = 0;
    rig.Tick(rest);
    EXPECT_EQ(rig.source.calls, Strings{"item 1"}) << c.weapon;
    // The hovered row and the selected entry are kept apart: the pointer is still on row 0 while
    // entry 1 is selected.
    EXPECT_EQ(rig.page.hoveredRow, 0) << c.weapon;
  }
  // After Reset the first pointer seen counts as a move.
  Clear();
  // Reset also brings firstRow back from 1 to 0, so the first shown row is skin 10 again and not
  // 11.
  page.Reset();
  Tick(PointerAt(200.0f, 204.0f + 29.0f));
  EXPECT_EQ(source.calls, Strings{"item 10"});
}

// The two lists have their own geometry: flashlight rows start at 108 and are 88 apart, animation
// rows start at 148 and are 84 apart. Row 3 is therefore hit at y 412 in one and 440 in the other.
TEST_F(ArmoryPageInput, TheFlashlightAndTheAnimationRowsUnderThePointer) {
  const struct {
    int weapon;
    bool reloadTab;
    float y;  // inside row 3
  } cases[] = {{6, false, 108.0f + 88.0f * 3 + 40.0f}, {1, true, 148.0f + 84.0f * 3 + 40.0f}};
  for (const auto& c : cases) {
    ArmoryPageRig rig;
    rig.source.view.weapon = c.weapon;
    rig.source.view.reloadTab = c.reloadTab;
    rig.Tick(PointerAt(300.0f, c.y));
    EXPECT_EQ(rig.source.calls, Strings{"item 3"});
    EXPECT_EQ(rig.page.hoveredRow, 3);
    // The hover's "item 3" and its sound are dropped here, so the checks below see what the press
    // alone does.
    rig.Clear();
    rig.Tick(PointerAt(300.0f, c.y, true));
    EXPECT_EQ(rig.source.calls, Strings{"buy"});
    EXPECT_EQ(rig.Sounds(), Strings{kChange});
  }
  // The flashlight tab has one button; its press buys or equips.
  ArmoryPageRig torch;
  torch.source.view.weapon = 6;
  // On a weapon tab this point belongs to button 2, the preview. Here the single button covers the
  // full width, so the same point is button 0.
  torch.Tick(PointerAt(400.0f, 610.0f, true));
  EXPECT_EQ(torch.source.calls, Strings{"buy"});
  EXPECT_EQ(torch.page.hoveredButton, 0);
}

TEST_F(ArmoryPageInput, TheMainActionFollowsTheSelection) {
  using View = PcSettingsSource::ArmoryView;
  // The price is added to the localised word, so the expected label is put together the same way
  // instead of being a key.
  const std::string buy(Localize("pc_armory_buy", 0));
  // Owned skins are bits by id, so 0x81 holds skins 0 and 7. Reload styles are not counted by
  // entry: entry 3 is owned with 0b101, where bit 3 is clear. Skin 0 and reload entry 0 can be
  // equipped without any owned bit set by their case. A price equal to the credits is enough to
  // enable the action.
  const struct {
    const char* name;
    View view;
    std::string label;
    bool enabled;
  } cases[] = {
      {"the equipped skin", [] { View v; v.weapon = 1; v.selectedSkin = v.equippedSkin = 7; v.ownedSkins = 0x81; return v; }(),
       "pc_armory_equipped", false},
      {"an owned skin", [] { View v; v.weapon = 1; v.selectedSkin = 7; v.ownedSkins = 0x81; return v; }(), "pc_armory_equip",
       true},
      {"skin 0", [] { View v; v.weapon = 1; v.selectedSkin = 0; v.equippedSkin = 3; return v; }(), "pc_armory_equip", true},
      {"a priced skin short of credits", [] { View v; v.weapon = 1; v.selectedSkin = 27; v.credits = 1799; return v; }(),
       buy + " ($1800)", false},
      {"a priced skin covered", [] { View v; v.weapon = 1; v.selectedSkin = 27; v.credits = 1800; return v; }(),
       buy + " ($1800)", true},
      {"the gunslinger reload", [] { View v; v.weapon = 2; v.reloadTab = true; v.selectedReload = 3; v.credits = 100; return v; }(),
       buy + " ($1800)", false},
      {"an owned reload", [] { View v; v.weapon = 2; v.reloadTab = true; v.selectedReload = 3; v.ownedReloadStyles = 0b101; return v; }(),
       "pc_armory_equip", true},
      {"the skin's own reload", [] { View v; v.weapon = 2; v.reloadTab = true; v.selectedReload = 0; v.equippedReload = 2; return v; }(),
       "pc_armory_equip", true},
      {"the equipped torch", [] { View v; v.weapon = 6; v.selectedTorch = v.equippedTorch = 0; return v; }(),
       "pc_armory_equipped", false},
      {"a torch to buy", [] { View v; v.weapon = 6; v.selectedTorch = 2; v.credits = 1500; return v; }(), buy + " ($1500)",
       true},
  };
  for (const auto& c : cases) {
    // The action is worked out from the view alone, so the table needs neither a page nor a
    // source.
    const ArmoryAction action = ArmoryMainAction(c.view, 0);
    const std::string label = c.label.starts_with("pc_") ? std::string(Localize(c.label, 0)) : c.label;
    EXPECT_EQ(action.label, label) << c.name;
    EXPECT_EQ(action.enabled, c.enabled) << c.name;
  }
}

// The enabled state affects how the action is shown, not whether it is sent. Both the button and
// the accept key pass the request on, so the source has to decide about a purchase that the
// credits do not cover.
TEST_F(ArmoryPageInput, ADisabledActionPressedStillAsksTheSource) {
  source.view.weapon = 1;
  source.view.selectedSkin = 27;  // $1800
  source.view.credits = 10;
  // Makes sure the chosen price and credits really give a disabled action; otherwise the test
  // would pass without showing anything.
  ASSERT_FALSE(ArmoryMainAction(source.view, 0).enabled);
  Tick(PointerAt(100.0f, 610.0f, true));
  Tick(Pressed(ui_flag::kAccept));
  EXPECT_EQ(source.calls, (Strings{"buy", "buy"}));
}

// An index below the range gives the first name and one above it the last, so a caller with a bad
// index still gets a valid key and no read goes past a table.
TEST_F(ArmoryPageInput, TheNameTablesClampTheirIndex) {
  EXPECT_EQ(ArmoryTabName(-1), "pc_survival_handgun");
  EXPECT_EQ(ArmoryTabName(9), "pc_armory_torch");
  EXPECT_EQ(ArmoryTabName(2), "pc_survival_magnum");
  EXPECT_EQ(ArmoryFilterName(-1), "pc_armory_filter_all");
  EXPECT_EQ(ArmoryFilterName(9), "pc_armory_filter_owned");
  EXPECT_EQ(ArmoryReloadEntryName(-1), "pc_armory_anim_default");
  EXPECT_EQ(ArmoryReloadEntryName(9), "pc_reload_telekinetic");
  EXPECT_EQ(ArmoryReloadEntryNote(-1), "pc_note_armory_anim_default");
  EXPECT_EQ(ArmoryReloadEntryNote(9), "pc_note_armory_anim_telekinetic");
}

TEST_F(ArmoryPageInput, WithoutASoundThePageRunsSilently) {
  // Removes the rig's recording sound. Moving and leaving both play one when they can, so these
  // two inputs check that a missing sound changes neither the call nor the return value.
  game.SetAudio(nullptr);
  source.view.weapon = 6;
  Tick(Tapped(dir::kDown));
  EXPECT_EQ(source.calls, Strings{"item 1"});
  EXPECT_EQ(Tick(Pressed(ui_flag::kBack)), 1);
}

}  // namespace
}  // namespace hv::game
