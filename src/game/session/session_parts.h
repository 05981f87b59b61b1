// The session core's own parts the game owns: floor progress, the step
// controller, messages, the screen fade and the street house.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "game/session/floor_progress.h"
#include "game/session/game_steps.h"
#include "game/session/message_system.h"
#include "game/session/screen_fade.h"
#include "game/session/street_house.h"

namespace hv::game {

class Game;

// The game's option holds: option name -> the names holding it.
using OptionHolds = std::map<std::string, std::set<std::string>, std::less<>>;

// Erases `holder` from the holders of `option`.
void ReleaseOptionHold(Game& game, std::string_view option, std::string_view holder);

}  // namespace hv::game
