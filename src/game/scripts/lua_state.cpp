#include "game/scripts/lua_state.h"

#include <cmath>
#include <limits>
#include <utility>

#include "formats/params/lua_api.h"

#include "core/log.h"
#include "formats/params/parameter_tables.h"

namespace hv::game {

namespace {

int OpenState(lua_State* L) {
  OpenRestrictedLibraries(L);
  return 0;
}

}  // namespace

int CheckedInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

LuaState::LuaState() : L_(luaL_newstate()) {
  if (!L_) {
    LogError("lua: no memory for a Lua state");
    return;
  }
  // Opened in protected mode: running out of memory here is a log line.
  if (lua_cpcall(L_, OpenState, nullptr) != 0) {
    LogError("lua: the libraries cannot be opened: {}", ValueToString(L_, -1));
    lua_close(L_);
    L_ = nullptr;
  }
}

LuaState::~LuaState() {
  if (L_) lua_close(L_);
}

LuaState::LuaState(LuaState&& other) noexcept : L_(std::exchange(other.L_, nullptr)) {}

LuaState& LuaState::operator=(LuaState&& other) noexcept {
  if (this != &other) {
    if (L_) lua_close(L_);
    L_ = std::exchange(other.L_, nullptr);
  }
  return *this;
}

std::string LuaState::ValueToString(lua_State* L, int index) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER: {
      std::size_t length = 0;
      // lua_tolstring turns a number slot into a string; copy it first so the
      // caller's value stays a number.
      lua_pushvalue(L, index);
      const char* text = lua_tolstring(L, -1, &length);
      std::string out(text, length);
      lua_pop(L, 1);
      return out;
    }
    case LUA_TBOOLEAN:
      return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNIL:
      return "nil";
    default:
      return lua_typename(L, lua_type(L, index));
  }
}

int LuaState::TracebackHandler(lua_State* L) {
  const char* message = lua_tostring(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, kTracebackRegistryKey);
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return 1;
  }
  if (message) {
    lua_pushvalue(L, 1);
  } else {
    lua_pushliteral(L, "(error object is not a string)");
  }
  lua_pushinteger(L, 2);
  lua_call(L, 2, 1);
  return 1;
}

bool LuaState::RunChunk(std::span<const std::uint8_t> bytes, std::string_view name) {
  if (!L_) {
    LogError("lua: no state to run {}", name);
    return false;
  }
  if (!bytes.empty() && bytes.front() == static_cast<std::uint8_t>(LUA_SIGNATURE[0])) {
    LogError("lua: load {}: precompiled chunks are refused", name);
    return false;
  }
  const std::string chunkName = "@" + std::string(name);
  if (luaL_loadbuffer(L_, reinterpret_cast<const char*>(bytes.data()), bytes.size(), chunkName.c_str()) != 0) {
    LogError("lua: load {}: {}", name, ValueToString(L_, -1));
    lua_pop(L_, 1);
    return false;
  }
  return ProtectedCall(0, 0);
}

bool LuaState::ProtectedCall(int argCount, int resultCount) {
  const int base = lua_gettop(L_) - argCount;
  lua_pushcfunction(L_, TracebackHandler);
  lua_insert(L_, base);
  const int status = lua_pcall(L_, argCount, resultCount, base);
  lua_remove(L_, base);
  if (status != 0) {
    LogError("lua: {}", ValueToString(L_, -1));
    lua_pop(L_, 1);
    return false;
  }
  return true;
}

bool LuaState::CallFunction(std::string_view table, std::string_view function, int argCount, int resultCount,
                            const std::function<void(lua_State*)>& pushArgs, int* firstResult) {
  if (!L_) return false;
  lua_pushlstring(L_, table.data(), table.size());
  lua_rawget(L_, LUA_GLOBALSINDEX);
  if (!lua_istable(L_, -1)) {
    lua_pop(L_, 1);
    return false;
  }
  lua_pushlstring(L_, function.data(), function.size());
  lua_rawget(L_, -2);
  lua_remove(L_, -2);
  if (!lua_isfunction(L_, -1)) {
    lua_pop(L_, 1);
    return false;
  }
  const int top = lua_gettop(L_) - 1;
  if (pushArgs) pushArgs(L_);
  if (lua_gettop(L_) != top + 1 + argCount) {
    LogError("lua: {}.{} was handed {} values instead of {}", table, function, lua_gettop(L_) - top - 1, argCount);
    lua_settop(L_, top);
    return false;
  }
  if (!ProtectedCall(argCount, resultCount)) return false;
  if (firstResult) *firstResult = lua_gettop(L_) - resultCount + 1;
  return true;
}

void LuaState::PushGlobalTable(std::string_view name) {
  lua_pushlstring(L_, name.data(), name.size());
  lua_rawget(L_, LUA_GLOBALSINDEX);
  if (lua_istable(L_, -1)) return;
  lua_pop(L_, 1);
  lua_newtable(L_);
  lua_pushlstring(L_, name.data(), name.size());
  lua_pushvalue(L_, -2);
  lua_rawset(L_, LUA_GLOBALSINDEX);
}

void LuaState::RegisterFunctions(std::string_view table, std::span<const FunctionEntry> functions) {
  if (!L_) return;
  PushGlobalTable(table);
  for (const FunctionEntry& entry : functions) {
    if (!entry.name) break;
    lua_pushstring(L_, entry.name);
    lua_pushcfunction(L_, entry.function);
    lua_rawset(L_, -3);
  }
  lua_pop(L_, 1);
}

void LuaState::SetNumberField(std::string_view table, std::string_view key, double value) {
  if (!L_) return;
  PushGlobalTable(table);
  lua_pushlstring(L_, key.data(), key.size());
  lua_pushnumber(L_, value);
  lua_rawset(L_, -3);
  lua_pop(L_, 1);
}

}  // namespace hv::game
