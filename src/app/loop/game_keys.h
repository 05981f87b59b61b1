// The keyboard keys of the frame's extras that act on the game itself: F
// (the flashlight) and F8 (the mod inspector's report). A key acts on its
// press edge: down now, up in the previous frame. The memory of the previous
// frame is kept whether or not the keys were allowed, so a key held while
// the keyboard belonged elsewhere does not act when it comes back.
//
// Main thread only.
#pragma once

namespace hv {

struct GameKeysInput {
  bool fDown = false;
  bool f8Down = false;
  bool keyboardOwned = false;  // a window has the keyboard and nothing else takes it
  bool photoMode = false;
  bool modsLoaded = false;
  // The game is paused or its option menu is open: F belongs to the game's
  // play, F8 (the mod inspector) works over the pause.
  bool gamePaused = false;
};

// What the frame knows when it builds GameKeysInput. The keyboard belongs to
// the game keys while the window has it and the developer panels leave it;
// the flashlight's F also waits while the game does not run: the option menu
// (the key-rebinding row types letters) and any pause hold it back, as
// Game::Update's paused return holds back the pad.
struct GameKeysFrame {
  bool focused = false;
  bool extrasKeys = false;  // the developer panels do not take the keyboard
  bool paused = false;      // the game's pause: the menu's, a script's
  bool menuOpen = false;    // the option menu, also while it fades out
  bool photoMode = false;
  bool fDown = false;
  bool f8Down = false;
  bool modsLoaded = false;
};

GameKeysInput GameKeysInputFor(const GameKeysFrame& frame);

struct GameKeyActions {
  bool flashlight = false;  // F
  bool inspector = false;   // F8
};

class GameKeys {
 public:
  GameKeyActions Frame(const GameKeysInput& in);

 private:
  bool previousF_ = false;
  bool previousF8_ = false;
};

}  // namespace hv
