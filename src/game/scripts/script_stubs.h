// The stand-ins for the console engine's script calls this game does not
// carry out, and the value GameObject.NULL_ID.
#pragma once

#include <cstddef>

#include "game/scripts/lua_state.h"

namespace hv::game {

// Sets every stub function into its global table and GameObject.NULL_ID to
// 65535. Install before the script API, which replaces the stubs it implements.
void InstallScriptStubs(LuaState& lua);
std::size_t ScriptStubCount();
// The stub C function: logs "lua stub Table.Function(arguments)" at debug level.
int ScriptStub(lua_State* L);

}  // namespace hv::game
