#include "game/scripts/script_host.h"

#include <lua.hpp>

#include "app/core/log.h"
#include "formats/params/parameter_tables.h"

namespace hv::game {

namespace {

ScriptHost& Host(lua_State* L) { return *static_cast<ScriptHost*>(lua_touserdata(L, lua_upvalueindex(1))); }

// The C functions below raise no Lua error while a C++ object with a
// destructor is alive: they read arguments with the non-raising calls.
int ReloadParameterTables(lua_State* L) {
  ParameterTables* tables = Host(L).GetHooks().parameters;
  lua_pushboolean(L, tables && tables->LoadFromLua(L, 1) ? 1 : 0);
  return 1;
}

int RegisterAnimEvent(lua_State* L) {
  const char* key = lua_tostring(L, 1);
  const char* name = lua_tostring(L, 2);
  const auto& hook = Host(L).GetHooks().registerAnimSound;
  if (key && name && hook) hook(key, name);
  return 0;
}

int AddPartsPath(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  const char* path = lua_tostring(L, 2);
  const auto& hook = Host(L).GetHooks().setPartsPath;
  if (name && path && hook) hook(name, path);
  return 0;
}

void Register(lua_State* L, ScriptHost* host, const char* name, lua_CFunction function) {
  lua_pushlightuserdata(L, host);
  lua_pushcclosure(L, function, 1);
  lua_setglobal(L, name);
}

}  // namespace

void ScriptHost::Open(Hooks hooks) {
  hooks_ = std::move(hooks);
  lua_State* L = lua_.L();
  if (!L) return;
  Register(L, this, "ReloadParameterTables", ReloadParameterTables);
  Register(L, this, "RegisterAnimEvent", RegisterAnimEvent);
  Register(L, this, "AddPartsPath", AddPartsPath);
}

void ScriptHost::RegisterStage(Stage&) {}

bool ScriptHost::CallGameState(std::string_view name) {
  lua_State* L = lua_.L();
  bool ok = false;
  if (L) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "gameState");
    if (lua_istable(L, -1)) {
      lua_pushlstring(L, name.data(), name.size());
      lua_rawget(L, -2);
      ok = lua_isfunction(L, -1) && lua_pcall(L, 0, 0, 0) == 0;
    }
    lua_settop(L, top);
  }
  if (!ok) LogWarn("script: gameState.{} failed or missing", name);
  return ok;
}

bool ScriptHost::CallOnMessage(std::string_view scriptFile, Stage&, const zelk2::Entity*, std::string_view, std::string_view) {
  LogWarn("script: {}.OnMessage failed or missing", scriptFile);
  return false;
}

}  // namespace hv::game
