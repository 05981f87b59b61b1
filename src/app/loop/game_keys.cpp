#include "app/loop/game_keys.h"

namespace hv {

GameKeyActions GameKeys::Frame(const GameKeysInput& in) {
  GameKeyActions out;
  const bool fEdge = in.fDown && !previousF_;
  const bool f8Edge = in.f8Down && !previousF8_;
  previousF_ = in.fDown;
  previousF8_ = in.f8Down;
  if (!in.keyboardOwned) return out;
  out.flashlight = fEdge && !in.photoMode;
  out.inspector = f8Edge && in.modsLoaded;
  return out;
}

}  // namespace hv
