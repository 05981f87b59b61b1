// The viewer's right-button drag as the hand-over gathers it from the
// window's events: each motion counts by the button state it carries, so a
// pass that holds a press after a move or a release after a drag turns the
// camera by the drag alone.
#include "app/viewer_hand_over.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

namespace hv {
namespace {

SDL_Event Motion(int xrel, int yrel, std::uint32_t state) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = xrel;
  e.motion.yrel = yrel;
  e.motion.state = state;
  return e;
}

SDL_Event Button(bool down, std::uint8_t button = SDL_BUTTON_RIGHT) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  return e;
}

TEST(ViewerDrag, OnlyTheMotionMadeWithTheRightButtonDownTurns) {
  // SDL gives each motion the buttons down when it was made: after the
  // press the right button's bit, after the release none.
  const std::uint32_t right = SDL_BUTTON_RMASK;
  struct Case {
    const char* name;
    std::vector<std::vector<SDL_Event>> passes;
    float turnX, turnY;  // summed over the passes that turn
  };
  const Case cases[] = {
      {"a move, then the press in the same pass", {{Motion(50, 7, 0), Button(true)}}, 0.0f, 0.0f},
      {"press, drag and release in one pass", {{Button(true), Motion(40, -6, right), Button(false)}}, 40.0f, -6.0f},
      {"the press, then the drag in the next pass", {{Button(true)}, {Motion(40, -6, right)}}, 40.0f, -6.0f},
      {"a move after the release in the same pass",
       {{Button(true)}, {Motion(30, 0, right), Button(false), Motion(25, 4, 0)}},
       30.0f,
       0.0f},
      {"a drag with the left button", {{Button(true, SDL_BUTTON_LEFT), Motion(30, 5, SDL_BUTTON_LMASK)}}, 0.0f, 0.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    float x = 0.0f, y = 0.0f;
    for (const std::vector<SDL_Event>& pass : k.passes) {
      ViewerDrag drag;
      for (const SDL_Event& e : pass) drag.Take(e);
      if (!drag.held) continue;
      x += drag.x;
      y += drag.y;
    }
    EXPECT_EQ(x, k.turnX);
    EXPECT_EQ(y, k.turnY);
  }
}

}  // namespace
}  // namespace hv
