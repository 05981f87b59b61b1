#include "app/loop/game_keys.h"

namespace hv {

GameKeysInput GameKeysInputFor(const GameKeysFrame& frame) {
  GameKeysInput in;
  in.keyboardOwned = frame.focused && frame.extrasKeys;
  in.gamePaused = frame.paused || frame.menuOpen;
  // The keys go through unmasked: GameKeys remembers a press made while the
  // keyboard was elsewhere, so it does not act when the keyboard comes back.
  in.fDown = frame.fDown;
  in.f8Down = frame.f8Down;
  in.photoMode = frame.photoMode;
  in.modsLoaded = frame.modsLoaded;
  return in;
}

GameKeyActions GameKeys::Frame(const GameKeysInput& in) {
  GameKeyActions out;
  const bool fEdge = in.fDown && !previousF_;
  const bool f8Edge = in.f8Down && !previousF8_;
  previousF_ = in.fDown;
  previousF8_ = in.f8Down;
  if (!in.keyboardOwned) return out;
  out.flashlight = fEdge && !in.photoMode && !in.gamePaused;
  out.inspector = f8Edge && in.modsLoaded;
  return out;
}

}  // namespace hv
