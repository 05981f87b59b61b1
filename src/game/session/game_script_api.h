// The script API tables that reach the session itself: the floor level calls
// of GameFloorLevel, GameSystem's sound, music and pad calls, GameController,
// FadeFunction, QuonEffectUtility, QorvGameStatus and HvDebug's collision
// calls (Raycast, DumpCollision, Surface). The script host's own
// tables (scripts library) cover the stages, objects, demos and puzzles.
#pragma once

#include "game/scripts/lua_state.h"

namespace hv::game {

class Game;

// Stores the game under "hv.Game" in the registry and adds the tables' calls,
// replacing the stubs of the same names. Call after ScriptHost::Init.
void RegisterSessionApi(LuaState& lua, Game& game);

}  // namespace hv::game
