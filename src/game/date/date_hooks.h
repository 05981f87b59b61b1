// The date's hooks into the game tick.
// Least form until the date mini-game lands: the date never holds the player.
#pragma once

namespace hv::game {

class Game;

inline bool DatePortraitHold(Game&, float) { return false; }
inline void DateHints(Game&, float) {}

}  // namespace hv::game
