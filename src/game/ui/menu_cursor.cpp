/*
 * Turns one tick's input into a selected row and a result code. Directions are applied first, then
 * the pointer, then accept, and back last, so a click on a button acts on that button and accept
 * wins over back in the same tick. The held directions and the last pointer position carry over
 * between updates and separate new input from old.
 */
#include "game/ui/menu_cursor.h"

#include <algorithm>

#include "ui/choice/choice_dialog.h"

namespace hv::ui {
namespace {

// The first newly pressed direction's step; up before down before left
// before right.
std::int32_t Step(std::uint32_t pressed, std::int32_t language) {
  const bool mirrored = language == kChoiceRightToLeftLanguage;
  if ((pressed & game::ui_direction::kUp) != 0) return -1;
  if ((pressed & game::ui_direction::kDown) != 0) return 1;
  if ((pressed & game::ui_direction::kLeft) != 0) return mirrored ? 1 : -1;
  if ((pressed & game::ui_direction::kRight) != 0) return mirrored ? -1 : 1;
  return 0;
}

}  // namespace

MenuCursor::MenuCursor(std::int32_t row, std::uint32_t held) : selected(std::max(row, 0)), heldButtons(held) {}

std::int32_t MenuCursor::Update(const game::UiInput& input, std::int32_t rowCount, std::int32_t language,
                                bool allowBack) {
  activated = -1;
  moved = false;
  const std::int32_t n = std::max(rowCount, 1);
  // The row count may shrink between updates: row 4 of a list now 3 long becomes row 2.
  selected = std::clamp(selected, 0, n - 1);

  // A tap (as the input script sends) counts as a press even with the direction already held.
  const std::uint32_t pressed = (input.directionHold & ~heldButtons) | input.directionTap;
  heldButtons = input.directionHold;
  if (const std::int32_t step = Step(pressed, language); step != 0) {
    // The ends do not wrap: up on row 0 stays there and leaves `moved` false.
    const std::int32_t next = std::clamp(selected + step, 0, n - 1);
    moved = next != selected;
    selected = next;
  }

  if (input.hasPointer != 0) {
    const glm::vec2 position(input.pointerX, input.pointerY);
    // The first position seen only sets the reference, so a pointer already resting on a button
    // does not take the selection.
    if (firstUpdate) {
      pointer = position;
      firstUpdate = false;
    }
    const glm::vec2 p = PointerToCanvas(position);
    std::int32_t hovered = -1;
    for (std::int32_t k = 0; k < n; ++k) {
      if (ChoiceButtonRect(k, n, language).Contains(p)) hovered = k;
    }
    // Only a moving pointer selects, otherwise one left over a button would undo each direction
    // step.
    if (position != pointer && hovered >= 0 && hovered != selected) {
      selected = hovered;
      moved = true;
    }
    pointer = position;
    if (input.clicks[game::ui_click::kClick] != 0 && hovered >= 0) {
      selected = activated = hovered;
      return kActivated;
    }
  }

  if (input.flags[game::ui_flag::kAccept] != 0) {
    activated = selected;
    return kActivated;
  }
  const bool back = input.flags[game::ui_flag::kBack] != 0 || input.flags[game::ui_flag::kClose] != 0 ||
                    input.clicks[2] != 0;
  if (allowBack && back) return kBack;
  return kNone;
}

}  // namespace hv::ui
