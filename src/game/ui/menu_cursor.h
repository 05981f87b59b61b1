// The selection of a row of choices (a dialog's buttons, a list of rows):
// newly pressed directions step it, the pointer's movement over a choice
// button takes it, accept or a click activates a row and a back press asks to
// leave. Made when its list opens, with the buttons then held so that they
// do not count as presses; updated once per tick while the list is open.
//
// The pointer is always tested against the choice-button geometry of the
// dialog (ChoiceButtonRect), whatever list the cursor serves. Callers play
// their own cursor sound when `moved` is set. Main thread only.
#pragma once

#include <cstdint>

#include <glm/vec2.hpp>

#include "game/ui/ui_input.h"

namespace hv::ui {

class MenuCursor {
 public:
  // What Update returns.
  static constexpr std::int32_t kNone = 0, kActivated = 1, kBack = 2;

  explicit MenuCursor(std::int32_t row = 0, std::uint32_t heldButtons = 0);

  // One tick of input over `rowCount` rows (fewer than 2 act as one row).
  // Left and right swap in language 9. Back (the back, close or right-click
  // press) returns kBack only with `allowBack`.
  std::int32_t Update(const game::UiInput& input, std::int32_t rowCount, std::int32_t language, bool allowBack);

  std::int32_t selected = 0;
  std::int32_t activated = -1;  // the row activated by this update; -1: none
  bool moved = false;           // the selection changed in this update
  std::uint32_t heldButtons = 0;
  glm::vec2 pointer{-1.0f, -1.0f};  // the pointer position seen last
  bool firstUpdate = true;          // until the pointer is first seen
};

}  // namespace hv::ui
