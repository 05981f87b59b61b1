#include "game/scripts/script_host.h"

#include <cstdlib>

#include "formats/params/lua_api.h"

#include "app/core/log.h"
#include "game/scripts/script_api.h"
#include "game/scripts/script_stubs.h"
#include "game/stages/stage.h"

namespace hv::game {

const char* TrapFlagName(int flag) {
  switch (flag) {
    case 1:
      return "GEO_TRAP_S_ENTER";
    case 2:
      return "GEO_TRAP_S_OUT";
    case 4:
      return "GEO_TRAP_S_INSIDE";
    default:
      return "GEO_TRAP_S_NONE";
  }
}

std::string ScriptModuleName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return std::string(file);
}

bool ScriptHost::Init(Hooks hooks) {
  hooks_ = std::move(hooks);
  if (!lua_.L()) {
    LogError("script: no Lua state");
    return false;
  }
  InstallScriptStubs(lua_);
  RegisterGameApi(lua_, *this);
  return true;
}

void ScriptHost::LoadStageScripts(const Stage& stage) {
  std::size_t loaded = 0;
  for (const Stage::Script& script : stage.scripts) {
    if (lua_.RunChunk(script.bytes, script.name)) ++loaded;
  }
  LogInfo("script: {} of {} scripts of {} loaded", loaded, stage.scripts.size(), stage.path);
}

int ScriptHost::TakeResult(lua_State* L, int index) {
  int result = 0;
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN:
      result = lua_toboolean(L, index) ? 1 : 0;
      break;
    case LUA_TNUMBER:
    case LUA_TSTRING:
      // lua_tonumber is 0 for a string that does not read as a number.
      result = CheckedInt(lua_tonumber(L, index));
      break;
    default:
      break;
  }
  lua_settop(L, index - 1);
  return result;
}

bool ScriptHost::CallGameState(std::string_view name) {
  int first = 0;
  if (!lua_.CallFunction("gameState", name, 0, 1, nullptr, &first)) {
    LogWarn("script: gameState.{} failed or missing", name);
    return false;
  }
  TakeResult(lua_.L(), first);
  return true;
}

int ScriptHost::CallTrapExec(const std::string& scriptPath, TrapFlag flag) {
  const std::string module = ScriptModuleName(scriptPath);
  int first = 0;
  const auto push = [flag](lua_State* L) {
    lua_createtable(L, 0, 4);
    lua_pushstring(L, TrapFlagName(static_cast<int>(flag)));
    lua_setfield(L, -2, "trapFlagString");
  };
  if (!lua_.CallFunction(module, "Exec", 1, 1, push, &first)) {
    LogWarn("script: {}.Exec failed or missing", module);
    return 0;
  }
  return TakeResult(lua_.L(), first);
}

}  // namespace hv::game
