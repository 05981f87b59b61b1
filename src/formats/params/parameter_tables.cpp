// Reading the parameter tables out of a Lua table, and the restricted Lua
// state that runs a parameter script.
#include "formats/params/parameter_tables.h"

#include <memory>

#include "formats/params/lua_api.h"

#include "core/log.h"

namespace hv::game {

namespace {

struct RowKey {
  const char* key;
  float fallback;
};

constexpr RowKey kRowKeys[kLightingFieldCount] = {
    {"minExposure", -10.0f},   {"maxExposure", 1.0f},    {"exposureCompensation", 0.0f},
    {"keyValue", 1.0f},        {"addExpComp0", -4.8f},   {"addExpComp1", -3.8f},
    {"addExpComp2", -2.4f},    {"addExpComp_Ev0", 0.0f}, {"addExpComp_Ev1", -3.0f},
    {"addExpComp_Ev2", -5.0f}, {"bloomWeight", 1.2f},    {"bloomBrightnessExtraction", 3.0f},
    {"bloomSize", 2.0f},       {"shutterSpeed", 0.035f},
};

// Field `key` of the table at absolute index `t`, when it is a number or a
// string convertible to one; `value` is left alone otherwise.
void ReadNumber(lua_State* L, int t, const char* key, float& value) {
  lua_getfield(L, t, key);
  if (lua_isnumber(L, -1)) value = static_cast<float>(lua_tonumber(L, -1));
  lua_pop(L, 1);
}

// Pushes field `key` of the table at `t` and returns its absolute index when
// it is a table; pops it and returns 0 otherwise.
int EnterTable(lua_State* L, int t, const char* key) {
  lua_getfield(L, t, key);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 0;
  }
  return lua_gettop(L);
}

void ReadMinMax(lua_State* L, int rates, const char* key, float& min, float& max) {
  if (const int t = EnterTable(L, rates, key)) {
    ReadNumber(L, t, "min", min);
    ReadNumber(L, t, "max", max);
    lua_pop(L, 1);
  }
}

// Reads the table at stack index 1 into the record given as light userdata at
// index 2. Runs under lua_pcall: a Lua error jumps back to the caller, so no
// object with a destructor may be alive across a Lua call here.
int ReadTables(lua_State* L) {
  auto& p = *static_cast<ParameterTables*>(lua_touserdata(L, 2));
  constexpr int root = 1;

  if (const int player = EnterTable(L, root, "playerParameter")) {
    if (const int action = EnterTable(L, player, "action")) {
      if (const int rates = EnterTable(L, action, "moveSpeedRate")) {
        ReadMinMax(L, rates, "front", p.frontMin, p.frontMax);
        ReadMinMax(L, rates, "left", p.leftMin, p.leftMax);
        ReadMinMax(L, rates, "right", p.rightMin, p.rightMax);
        ReadMinMax(L, rates, "back", p.backMin, p.backMax);
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
    }
    if (const int camera = EnterTable(L, player, "camera")) {
      ReadNumber(L, camera, "focalLength", p.focalLength);
      ReadNumber(L, camera, "rotVelMaxX", p.rotVelMaxX);
      ReadNumber(L, camera, "rotVelMaxY", p.rotVelMaxY);
      ReadNumber(L, camera, "rotInterpHalfLife", p.rotInterpHalfLife);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }

  if (const int light = EnterTable(L, root, "handyLightParameter")) {
    ReadNumber(L, light, "innerRange", p.innerRange);
    ReadNumber(L, light, "outerRange", p.outerRange);
    ReadNumber(L, light, "temperature", p.temperature);
    ReadNumber(L, light, "lumen", p.lumen);
    ReadNumber(L, light, "lightSize", p.lightSize);
    ReadNumber(L, light, "umbraAngle", p.umbraAngle);
    ReadNumber(L, light, "penumbraAngle", p.penumbraAngle);
    ReadNumber(L, light, "attenuationExponent", p.attenuationExponent);
    ReadNumber(L, light, "dimmer", p.dimmer);
    ReadNumber(L, light, "powerScale", p.powerScale);
    if (const int color = EnterTable(L, light, "color")) {
      // A colour table sets all three channels; a missing one is 1.0.
      p.colorR = p.colorG = p.colorB = 1.0f;
      ReadNumber(L, color, "r", p.colorR);
      ReadNumber(L, color, "g", p.colorG);
      ReadNumber(L, color, "b", p.colorB);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }

  if (const int lighting = EnterTable(L, root, "lightingParameter")) {
    for (const std::string_view name : kLightingRowNames) {
      // The names are literals, so data() is terminated.
      if (const int row = EnterTable(L, lighting, name.data())) {
        LightingRowValues values = DefaultLightingRow();
        for (int i = 0; i < kLightingFieldCount; ++i) ReadNumber(L, row, kRowKeys[i].key, values[i]);
        lua_pop(L, 1);
        p.lightingRows[std::string(name)] = values;
      }
    }
    lua_pop(L, 1);
  }
  return 0;
}

std::string ErrorText(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  std::string out = text ? text : "(error object is not a string)";
  lua_pop(L, 1);
  return out;
}

}  // namespace

LightingRowValues DefaultLightingRow() {
  LightingRowValues row{};
  for (int i = 0; i < kLightingFieldCount; ++i) row[i] = kRowKeys[i].fallback;
  return row;
}

bool ParameterTables::LoadFromLua(lua_State* L, int index) {
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + index + 1;
  if (!lua_istable(L, index)) return false;

  // Read into a copy so that an error half way leaves this record whole.
  ParameterTables next = *this;
  lua_pushcfunction(L, ReadTables);
  lua_pushvalue(L, index);
  lua_pushlightuserdata(L, &next);
  if (lua_pcall(L, 2, 0, 0) != 0) {
    LogWarn("parameters: table not read: {}", ErrorText(L));
    return false;
  }
  next.loaded = true;
  *this = std::move(next);
  LogInfo("parameters: player focal {} rot {} half life {:.4f}, {} lighting rows", focalLength, rotVelMaxX,
          rotInterpHalfLife, lightingRows.size());
  return true;
}

const float* ParameterTables::LightingRow(int index) const {
  if (index < 0 || index >= static_cast<int>(kLightingRowNames.size())) return nullptr;
  const auto it = lightingRows.find(kLightingRowNames[static_cast<std::size_t>(index)]);
  return it == lightingRows.end() ? nullptr : it->second.data();
}

// --- the parameter script's Lua state ------------------------------------------

namespace {

int ReloadParameterTables(lua_State* L) {
  auto* tables = static_cast<ParameterTables*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_pushboolean(L, tables->LoadFromLua(L, 1) ? 1 : 0);
  return 1;
}

void OpenLibrary(lua_State* L, lua_CFunction open, const char* name) {
  lua_pushcfunction(L, open);
  lua_pushstring(L, name);
  lua_call(L, 1, 0);
}

struct LuaCloser {
  void operator()(lua_State* L) const { lua_close(L); }
};

// load and loadstring of a restricted state: the base library's own
// function (upvalue 1) for script text only. A string beginning with the
// precompiled-chunk signature, or a reader function (whose pieces could form
// one), gives nil and a message, as a chunk that does not compile does.
int LoadTextOnly(lua_State* L) {
  if (lua_type(L, 1) != LUA_TSTRING) {
    lua_pushnil(L);
    lua_pushliteral(L, "only script text can be loaded");
    return 2;
  }
  std::size_t length = 0;
  const char* text = lua_tolstring(L, 1, &length);
  if (length > 0 && text[0] == LUA_SIGNATURE[0]) {
    lua_pushnil(L);
    lua_pushliteral(L, "precompiled chunks are refused");
    return 2;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

void GuardLoader(lua_State* L, const char* name) {
  lua_getglobal(L, name);
  lua_pushcclosure(L, LoadTextOnly, 1);
  lua_setglobal(L, name);
}

}  // namespace

void OpenRestrictedLibraries(lua_State* L) {
  // Only base, table, string and math: no io, os or package, no file loaders,
  // and no debug table for scripts. debug.traceback alone is kept in the
  // registry for error reports.
  OpenLibrary(L, luaopen_base, "");
  OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
  OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
  OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
  OpenLibrary(L, luaopen_debug, LUA_DBLIBNAME);
  lua_getglobal(L, LUA_DBLIBNAME);
  lua_getfield(L, -1, "traceback");
  lua_setfield(L, LUA_REGISTRYINDEX, kTracebackRegistryKey);
  lua_pop(L, 1);
  lua_pushnil(L);
  lua_setglobal(L, LUA_DBLIBNAME);
  // newproxy is the one way a script makes a userdata with a metatable of
  // its own, and so a finalizer: Lua 5.1 runs a __gc at a collection step
  // with the hooks off (past any instruction bound), and a step outside a
  // protected call, which any API call that allocates may take, hands an
  // error in it to the panic function, which ends the process.
  for (const char* name : {"dofile", "loadfile", "newproxy"}) {
    lua_pushnil(L);
    lua_setglobal(L, name);
  }
  GuardLoader(L, "load");
  GuardLoader(L, "loadstring");
}

bool RunParameterScript(ParameterTables& tables, std::string_view script, std::string_view chunkName) {
  if (!script.empty() && script.front() == LUA_SIGNATURE[0]) {
    LogWarn("parameters: {} is a compiled chunk; only script text runs", chunkName);
    return false;
  }
  std::unique_ptr<lua_State, LuaCloser> state(luaL_newstate());
  lua_State* L = state.get();
  if (!L) {
    LogError("parameters: no memory for a Lua state");
    return false;
  }
  OpenRestrictedLibraries(L);
  lua_pushlightuserdata(L, &tables);
  lua_pushcclosure(L, ReloadParameterTables, 1);
  lua_setglobal(L, "ReloadParameterTables");

  const std::string name = "@" + std::string(chunkName);
  if (luaL_loadbuffer(L, script.data(), script.size(), name.c_str()) != 0) {
    LogWarn("parameters: {} does not compile: {}", chunkName, ErrorText(L));
    return false;
  }
  if (lua_pcall(L, 0, 0, 0) != 0) {
    LogWarn("parameters: {} failed: {}", chunkName, ErrorText(L));
    return false;
  }
  return true;
}

}  // namespace hv::game
