// The game's script API: the global tables of C functions the console game's
// scripts call. Each function finds the host in the registry, reads its
// arguments without raising before any C++ object is alive, and hands on to
// one of the host's hooks.
#pragma once

#include <string>

#include "game/scripts/lua_state.h"

namespace hv::game {

class ScriptHost;

// Stores the host under "hv.ScriptHost" in the registry and registers the
// API tables, replacing the stubs of the names it implements.
void RegisterGameApi(LuaState& lua, ScriptHost& host);

// The light userdata stored under `key` in the registry (null when none).
void* RegistryPointer(lua_State* L, const char* key);

// Argument `index` as text: strings, and numbers in their text form; the
// empty string for anything else. Never raises.
std::string ArgString(lua_State* L, int index);

}  // namespace hv::game
