// The date's hooks into the game tick.
// Least form until the date hints land: the hints do nothing.
#pragma once

namespace hv::game {

class Game;

inline void DateHints(Game&, float) {}

}  // namespace hv::game
