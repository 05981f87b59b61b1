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
};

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
