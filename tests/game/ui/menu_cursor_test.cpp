// The menu cursor over UI input records built by hand: steps from newly
// pressed directions, clamping, the pointer's hover and click against the
// choice buttons, accept and back.
#include <gtest/gtest.h>

#include <vector>

#include "game/ui/menu_cursor.h"
#include "ui/choice/choice_dialog.h"

namespace hv::ui {
namespace {

using game::UiInput;
namespace dir = game::ui_direction;
namespace flag = game::ui_flag;

// Sets only the held directions. A press is worked out inside Update by comparing this hold with
// the one from the previous update, so the same record can mean a step or nothing, depending on
// what came before.
UiInput Held(std::uint32_t directions) {
  UiInput in;
  in.directionHold = directions;
  return in;
}

// The index goes straight into the flags array unchecked, so pass only the flag constants.
UiInput Flag(int index) {
  UiInput in;
  in.flags[index] = 1;
  return in;
}

// The pointer over a canvas point, optionally clicking.
UiInput PointerAt(glm::vec2 canvasPoint, bool click = false) {
  UiInput in;
  in.hasPointer = 1;
  // Inverse of the pointer-to-canvas mapping: pointer origin at canvas (640, 360), ten canvas
  // units per pointer unit, and y pointing up. Canvas (640, 100) becomes pointer (0, 26).
  in.pointerX = (canvasPoint.x - 640.0f) / 10.0f;
  in.pointerY = (360.0f - canvasPoint.y) / 10.0f;
  in.clicks[game::ui_click::kClick] = click ? 1 : 0;
  return in;
}

glm::vec2 Centre(const ChoiceRect& r) { return {(r.x0 + r.x1) / 2.0f, (r.y0 + r.y1) / 2.0f}; }

TEST(MenuCursor, StartsAtTheRowWithTheHeldButtonsNotCountingAsPresses) {
  // A negative start is clamped to row 0. The second argument seeds the remembered hold, so the
  // Down in the first Update is no new press.
  MenuCursor cursor(-3, dir::kDown);
  EXPECT_EQ(cursor.selected, 0);
  EXPECT_EQ(cursor.activated, -1);
  EXPECT_EQ(cursor.pointer, glm::vec2(-1.0f));
  EXPECT_TRUE(cursor.firstUpdate);
  EXPECT_EQ(cursor.Update(Held(dir::kDown), 3, 0, true), MenuCursor::kNone);
  EXPECT_EQ(cursor.selected, 0) << "down was already held when the list opened";
}

TEST(MenuCursor, StepsByDirectionWithoutWrapping) {
  struct Case {
    const char* name;
    // Language 9 mirrors left and right: from row 1, right goes to row 0 and left to row 2. Up and
    // down keep their meaning.
    std::int32_t start, rows, language;
    std::uint32_t press;
    std::int32_t selected;
    // False when clamping leaves the row where it was, as with up at row 0.
    bool moved;
  };
  // In the last case, start 7 with 3 rows is first clamped to row 2, then up gives 1. Stepping
  // before clamping would end at 2.
  const std::vector<Case> cases = {
      {"down", 1, 4, 0, dir::kDown, 2, true},
      {"up", 1, 4, 0, dir::kUp, 0, true},
      {"left", 1, 4, 0, dir::kLeft, 0, true},
      {"right", 1, 4, 0, dir::kRight, 2, true},
      {"right in Arabic", 1, 4, 9, dir::kRight, 0, true},
      {"left in Arabic", 1, 4, 9, dir::kLeft, 2, true},
      {"up at the top", 0, 4, 0, dir::kUp, 0, false},
      {"down at the bottom", 3, 4, 0, dir::kDown, 3, false},
      {"up decides before down", 1, 4, 0, dir::kUp | dir::kDown, 0, true},
      {"no rows act as one", 0, 0, 0, dir::kDown, 0, false},
      {"one row", 0, 1, 0, dir::kRight, 0, false},
      {"a stored row past the rows is clamped first", 7, 3, 0, dir::kUp, 1, true},
  };
  for (const Case& c : cases) {
    // No hold is seeded here, so the first Held record counts as a press. A step still returns
    // kNone and shows only in selected and moved.
    MenuCursor cursor(c.start);
    EXPECT_EQ(cursor.Update(Held(c.press), c.rows, c.language, true), MenuCursor::kNone) << c.name;
    EXPECT_EQ(cursor.selected, c.selected) << c.name;
    EXPECT_EQ(cursor.moved, c.moved) << c.name;
  }
}

TEST(MenuCursor, HoldingMovesOnceAndPressingAgainMovesAgain) {
  MenuCursor cursor(0);
  cursor.Update(Held(dir::kDown), 5, 0, true);
  EXPECT_EQ(cursor.selected, 1);
  cursor.Update(Held(dir::kDown), 5, 0, true);
  cursor.Update(Held(dir::kDown), 5, 0, true);
  EXPECT_EQ(cursor.selected, 1);
  EXPECT_FALSE(cursor.moved);
  // The empty hold clears the remembered direction. Without this release the next Down would count
  // as still held and the row would stay at 1.
  cursor.Update(Held(0), 5, 0, true);
  cursor.Update(Held(dir::kDown), 5, 0, true);
  EXPECT_EQ(cursor.selected, 2);
  EXPECT_TRUE(cursor.moved);
}

TEST(MenuCursor, ATapMovesLikeAPressEvenWhileTheDirectionIsHeld) {
  MenuCursor cursor(0);
  UiInput tap;
  tap.directionTap = dir::kDown;
  cursor.Update(tap, 5, 0, true);
  EXPECT_EQ(cursor.selected, 1);
  EXPECT_TRUE(cursor.moved);
  // The tap did not enter the remembered hold, so this Down is a fresh press and steps from 1 to
  // 2.
  cursor.Update(Held(dir::kDown), 5, 0, true);
  EXPECT_EQ(cursor.selected, 2);
  // Down is held as in the previous update, so only the tap can cause the step from 2 to 3.
  UiInput heldAndTapped = Held(dir::kDown);
  heldAndTapped.directionTap = dir::kDown;
  cursor.Update(heldAndTapped, 5, 0, true);
  EXPECT_EQ(cursor.selected, 3) << "a tap steps again though down stays held";
  tap.directionTap = dir::kUp;
  cursor.Update(tap, 5, 0, true);
  EXPECT_EQ(cursor.selected, 2);
}

TEST(MenuCursor, AcceptActivatesTheSelectedRow) {
  // Start 5 with zero rows also covers clamping: the row becomes 0 before accept reads it.
  MenuCursor cursor(5);
  EXPECT_EQ(cursor.Update(Flag(flag::kAccept), 0, 0, true), MenuCursor::kActivated);
  EXPECT_EQ(cursor.activated, 0) << "no rows act as one row";
  MenuCursor second(1);
  EXPECT_EQ(second.Update(Flag(flag::kAccept), 3, 0, true), MenuCursor::kActivated);
  EXPECT_EQ(second.activated, 1);
  EXPECT_EQ(second.Update(UiInput{}, 3, 0, true), MenuCursor::kNone);
  EXPECT_EQ(second.activated, -1) << "each update starts without an activation";
}

TEST(MenuCursor, BackOnlyWhenAllowed) {
  // Click slot 2 counts as back, like the two flags.
  UiInput rightClick;
  rightClick.clicks[2] = 1;
  for (const UiInput& in : {Flag(flag::kBack), Flag(flag::kClose), rightClick}) {
    MenuCursor cursor(0);
    EXPECT_EQ(cursor.Update(in, 2, 0, true), MenuCursor::kBack);
    EXPECT_EQ(cursor.Update(in, 2, 0, false), MenuCursor::kNone);
  }
}

TEST(MenuCursor, HoverTakesTheSelectionOnlyWhenThePointerMoves) {
  const glm::vec2 second = Centre(ChoiceButtonRect(1, 2, 0));
  MenuCursor cursor(0);
  // First sight of the pointer: it has not moved, so it does not take over.
  cursor.Update(PointerAt(second), 2, 0, true);
  EXPECT_EQ(cursor.selected, 0);
  EXPECT_FALSE(cursor.firstUpdate);
  // Moving within the button takes it.
  cursor.Update(PointerAt(second + glm::vec2(5.0f, 0.0f)), 2, 0, true);
  EXPECT_EQ(cursor.selected, 1);
  EXPECT_TRUE(cursor.moved);
  // Resting there leaves the direction buttons in charge.
  cursor.Update(Held(dir::kLeft), 2, 0, true);
  // Same point as the last one seen, so it is no movement, even though an update without a pointer
  // came between. If it counted as movement, hover would pull the selection back to 1.
  UiInput rest = PointerAt(second + glm::vec2(5.0f, 0.0f));
  rest.directionHold = 0;
  cursor.Update(rest, 2, 0, true);
  EXPECT_EQ(cursor.selected, 0);
  // Moving outside every button changes nothing.
  cursor.Update(PointerAt({640.0f, 100.0f}), 2, 0, true);
  EXPECT_EQ(cursor.selected, 0);
}

TEST(MenuCursor, ClickActivatesTheButtonUnderThePointerOnly) {
  for (int language : {0, 9}) {
    for (int k = 0; k < 3; ++k) {
      MenuCursor cursor(0);
      // Records the pointer position first, so the click that follows comes without movement. The
      // selection must then come from the click itself. The rectangle and the update need the same
      // language and row count to agree on where button k lies.
      cursor.Update(PointerAt(Centre(ChoiceButtonRect(k, 3, language))), 3, language, true);
      EXPECT_EQ(cursor.Update(PointerAt(Centre(ChoiceButtonRect(k, 3, language)), true), 3, language, true),
                MenuCursor::kActivated)
          << "a click without movement still activates";
      EXPECT_EQ(cursor.activated, k);
      EXPECT_EQ(cursor.selected, k);
    }
  }
  // A click that misses the buttons must not fall back to activating the selected row 1.
  MenuCursor cursor(1);
  EXPECT_EQ(cursor.Update(PointerAt({640.0f, 300.0f}, true), 3, 0, true), MenuCursor::kNone);
  EXPECT_EQ(cursor.selected, 1);
  EXPECT_EQ(cursor.activated, -1);
  // Edges belong to the button.
  const ChoiceRect r = ChoiceButtonRect(0, 3, 0);
  // Starts on row 2, so activating 0 proves the click on the left edge chose the button. It also
  // works on the first update, with no earlier pointer position.
  MenuCursor edge(2);
  EXPECT_EQ(edge.Update(PointerAt({r.x0, (r.y0 + r.y1) / 2.0f}, true), 3, 0, true), MenuCursor::kActivated);
  EXPECT_EQ(edge.activated, 0);
}

}  // namespace
}  // namespace hv::ui
