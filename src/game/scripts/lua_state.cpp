#include "game/scripts/lua_state.h"

#include <string>

#include <lua.hpp>

#include "app/core/log.h"

namespace hv::game {

LuaState::LuaState() : L_(luaL_newstate()) {
  if (L_) luaL_openlibs(L_);
}

LuaState::~LuaState() {
  if (L_) lua_close(L_);
}

bool LuaState::RunChunk(std::span<const std::uint8_t> bytes, std::string_view chunkName) {
  if (!L_) {
    LogError("script: no Lua state for {}", chunkName);
    return false;
  }
  if (!bytes.empty() && bytes.front() == static_cast<std::uint8_t>(LUA_SIGNATURE[0])) {
    LogWarn("script: {} is precompiled Lua; only script text runs", chunkName);
    return false;
  }
  const std::string name = "@" + std::string(chunkName);
  const int top = lua_gettop(L_);
  int status = luaL_loadbuffer(L_, reinterpret_cast<const char*>(bytes.data()), bytes.size(), name.c_str());
  if (status == 0) status = lua_pcall(L_, 0, 0, 0);
  if (status != 0) {
    const char* text = lua_tostring(L_, -1);
    LogWarn("script: {} failed: {}", chunkName, text ? text : "(no message)");
    lua_settop(L_, top);
    return false;
  }
  lua_settop(L_, top);
  return true;
}

}  // namespace hv::game
