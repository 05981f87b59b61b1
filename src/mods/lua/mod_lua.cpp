#include "mods/lua/mod_lua.h"

#include "formats/params/lua_api.h"

#include "formats/params/parameter_tables.h"

namespace hv {

namespace {

// Registry key of the table of event handlers: event name -> list of functions.
constexpr const char* kHandlers = "hv.mod.handlers";

ModLua& Self(lua_State* L) { return *static_cast<ModLua*>(lua_touserdata(L, lua_upvalueindex(1))); }

int ModFloor(lua_State* L) {
  ModLua& self = Self(L);
  if (!self.floorQuestion) {
    lua_pushnil(L);
    return 1;
  }
  const std::string floor = self.floorQuestion();
  lua_pushlstring(L, floor.data(), floor.size());
  return 1;
}

int ModLoop(lua_State* L) {
  ModLua& self = Self(L);
  if (!self.loopQuestion) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushinteger(L, self.loopQuestion());
  return 1;
}

int ModStep(lua_State* L) {
  ModLua& self = Self(L);
  if (!self.stepQuestion) {
    lua_pushnil(L);
    return 1;
  }
  lua_pushinteger(L, self.stepQuestion());
  return 1;
}

// Joins the arguments with tabs, as print does, and hands them to the sink.
int ModLog(lua_State* L) {
  const int n = lua_gettop(L);
  lua_getglobal(L, "tostring");
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, n + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (i > 1) luaL_addchar(&b, '\t');
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  Self(L).Report(false, std::string_view(text, len));
  return 0;
}

int ModOn(lua_State* L) {
  luaL_checkstring(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_getfield(L, LUA_REGISTRYINDEX, kHandlers);
  lua_pushvalue(L, 1);
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  lua_pushvalue(L, 2);
  lua_rawseti(L, -2, static_cast<int>(lua_objlen(L, -2)) + 1);
  return 0;
}

std::string PopError(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  std::string out = text ? text : "(no message)";
  lua_pop(L, 1);
  return out;
}

}  // namespace

ModLua::ModLua(LogSink sink) : sink_(std::move(sink)), L_(luaL_newstate()) {
  if (!L_) return;
  game::OpenRestrictedLibraries(L_);
  lua_newtable(L_);
  lua_setfield(L_, LUA_REGISTRYINDEX, kHandlers);
  lua_newtable(L_);
  const struct {
    const char* name;
    lua_CFunction function;
  } functions[] = {{"Floor", ModFloor}, {"Loop", ModLoop}, {"Step", ModStep}, {"Log", ModLog}, {"On", ModOn}};
  for (const auto& f : functions) {
    lua_pushlightuserdata(L_, this);
    lua_pushcclosure(L_, f.function, 1);
    lua_setfield(L_, -2, f.name);
  }
  lua_setglobal(L_, "Mod");
  lua_pushlightuserdata(L_, this);
  lua_pushcclosure(L_, ModLog, 1);
  lua_setglobal(L_, "print");
}

ModLua::~ModLua() {
  if (L_) lua_close(L_);
}

bool ModLua::RunScript(std::string_view modName, std::string_view chunkName, std::span<const std::uint8_t> bytes) {
  if (!L_) {
    Report(true, "the mods' Lua state could not be created");
    return false;
  }
  if (!bytes.empty() && bytes.front() == static_cast<std::uint8_t>(LUA_SIGNATURE[0])) {
    Report(true, std::string(modName) + ": precompiled Lua is not loaded, ship the source");
    return false;
  }
  const std::string name = "@" + std::string(chunkName);
  if (luaL_loadbuffer(L_, reinterpret_cast<const char*>(bytes.data()), bytes.size(), name.c_str()) != 0 ||
      lua_pcall(L_, 0, 0, 0) != 0) {
    Report(true, std::string(modName) + ": " + PopError(L_));
    return false;
  }
  return true;
}

void ModLua::Dispatch(const char* event, const std::function<int(lua_State*)>& pushArguments) {
  if (!L_) return;
  const int top = lua_gettop(L_);
  lua_getfield(L_, LUA_REGISTRYINDEX, kHandlers);
  lua_getfield(L_, -1, event);
  if (lua_istable(L_, -1)) {
    const int count = static_cast<int>(lua_objlen(L_, -1));
    for (int i = 1; i <= count; ++i) {
      lua_rawgeti(L_, -1, i);
      const int arguments = pushArguments(L_);
      if (lua_pcall(L_, arguments, 0, 0) != 0) Report(true, std::string(event) + ": " + PopError(L_));
    }
  }
  lua_settop(L_, top);
}

void ModLua::Tick(float tickLength) {
  Dispatch("Tick", [&](lua_State* L) {
    lua_pushnumber(L, tickLength);
    return 1;
  });
}

void ModLua::StepChange(int oldStep, int newStep) {
  Dispatch("StepChange", [&](lua_State* L) {
    lua_pushinteger(L, oldStep);
    lua_pushinteger(L, newStep);
    return 2;
  });
}

void ModLua::FloorEnter(std::string_view floor, int loop) {
  Dispatch("FloorEnter", [&](lua_State* L) {
    lua_pushlstring(L, floor.data(), floor.size());
    lua_pushinteger(L, loop);
    return 2;
  });
}

void ModLua::Message(std::string_view name, std::string_view sender) {
  Dispatch("Message", [&](lua_State* L) {
    lua_pushlstring(L, name.data(), name.size());
    lua_pushlstring(L, sender.data(), sender.size());
    return 2;
  });
}

}  // namespace hv
