/*
 * Drives the scripts through one LuaState and the hooks given to Init. Init has to come first: it
 * keeps the hooks and fills the state with the functions that stage scripts call. LoadStageScripts
 * then runs the chunks, and the Call methods look up a function by module and name, where a trap's
 * or message box's module comes from its script path. After a successful call the result lies at
 * the index `first`, and TakeResult reads it and restores the stack.
 */
#include "game/scripts/script_host.h"

#include <cstdlib>

#include "formats/params/lua_api.h"

#include "core/log.h"
#include "game/scripts/script_api.h"
#include "game/scripts/script_stubs.h"
#include "formats/entity/zelk2.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"
#include "mods/modset/mod_set.h"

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
  // The folder is cut off before the dot is looked for, so a dot in a folder name does no harm:
  // "a.b/trap" gives "trap", not "a".
  const std::size_t slash = path.rfind('/');
  std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos) file = file.substr(0, dot);
  return std::string(file);
}

std::string ReplacingMod(std::string_view path) {
  const mods::ModSet* set = mods::CurrentModSet();
  const mods::IndexedFile* file = set != nullptr ? set->FindFile(path) : nullptr;
  return file != nullptr ? ModOfSource(file->modIndex) : std::string();
}

std::string ModOfSource(std::int32_t sourceStrength) {
  const mods::ModSet* set = mods::CurrentModSet();
  // The negative test precedes the cast to an unsigned type. With two mods, 0 and 1 give a folder
  // name, while -1 and 2 give empty text.
  if (set == nullptr || sourceStrength < 0 || static_cast<std::size_t>(sourceStrength) >= set->mods.size()) return {};
  return set->mods[static_cast<std::size_t>(sourceStrength)].folderName;
}

bool ScriptHost::Init(Hooks hooks) {
  hooks_ = std::move(hooks);
  if (!lua_.L()) {
    LogError("script: no Lua state");
    return false;
  }
  // The order matters: the stubs go in first so that RegisterGameApi can replace those it
  // implements. Reversed, the stubs would overwrite the working functions.
  InstallScriptStubs(lua_);
  RegisterEntityBindings(lua_, *this);
  RegisterGameApi(lua_, *this);
  return true;
}

void ScriptHost::LoadStageScripts(const Stage& stage) {
  std::size_t loaded = 0;
  for (const Stage::Script& script : stage.scripts) {
    // The mod is the one whose file gave the bytes: its loose script, or its
    // repacked data package for the entries that package kept. A mod's file
    // that could not be read gave nothing, so the game's own script runs as
    // the game's, however the index names it.
    const std::string mod = ModOfSource(script.sourceStrength);
    if (mod.empty() ? lua_.RunChunk(script.bytes, script.name) : lua_.RunModChunk(script.bytes, script.name, mod)) {
      ++loaded;
    }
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
  // Cuts the stack to just below the result: with index 5 and a top of 6, the top becomes 4. The
  // value has to be read before this.
  lua_settop(L, index - 1);
  return result;
}

bool ScriptHost::CallGameState(std::string_view name) {
  int first = 0;
  if (!lua_.CallFunction("gameState", name, 0, 1, nullptr, &first)) {
    LogWarn("script: gameState.{} failed or missing", name);
    return false;
  }
  // The result is of no interest here, but the call still has to be made, or one value would stay
  // on the stack each time.
  TakeResult(lua_.L(), first);
  return true;
}

int ScriptHost::CallTrapExec(const std::string& scriptPath, const Stage& stage, const zelk2::Entity* trap,
                             const zelk2::Entity* condition, TrapFlag flag) {
  const std::string module = ScriptModuleName(scriptPath);
  int first = 0;
  // Builds the single argument, a table. lua_setfield pops the value it stores, so the table is
  // back on top after each field and at -2 once the next value is pushed. PushEntity's last
  // argument is 1 for a body handle and 0 for the entity's.
  const auto push = [&](lua_State* L) {
    lua_createtable(L, 0, 4);
    lua_pushstring(L, TrapFlagName(static_cast<int>(flag)));
    lua_setfield(L, -2, "trapFlagString");
    PushEntity(L, stage, condition, 0);
    lua_setfield(L, -2, "conditionHandle");
    PushEntity(L, stage, trap, 1);
    lua_setfield(L, -2, "trapBodyHandle");
    PushEntity(L, stage, trap, 0);
    lua_setfield(L, -2, "trapHandle");
  };
  if (!lua_.CallFunction(module, "Exec", 1, 1, push, &first)) {
    LogWarn("script: {}.Exec failed or missing", module);
    return 0;
  }
  return TakeResult(lua_.L(), first);
}

int ScriptHost::CallOnMessage(const std::string& scriptPath, const Stage& stage, const zelk2::Entity* box,
                              std::string_view sender, std::string_view message) {
  const std::string module = ScriptModuleName(scriptPath);
  int first = 0;
  const auto push = [&](lua_State* L) {
    PushEntity(L, stage, box, 0);
    PushEntity(L, stage, box, 1);
    // The lengths are passed along because a string_view need not end in a zero byte.
    lua_pushlstring(L, sender.data(), sender.size());
    lua_pushlstring(L, message.data(), message.size());
  };
  if (!lua_.CallFunction(module, "OnMessage", 4, 1, push, &first)) {
    LogWarn("script: {}.OnMessage failed or missing", module);
    return 0;
  }
  return TakeResult(lua_.L(), first);
}

Stage* ScriptHost::FindStage(std::uint32_t stageId) {
  if (hooks_.findStage) return hooks_.findStage(stageId);
  return hooks_.stages ? hooks_.stages->FindStageById(stageId) : nullptr;
}

void ScriptHost::BodyChanged(Stage& stage, const zelk2::Entity& entity, int kind) {
  static constexpr const char* kWords[] = {"enable", "visible", "geom"};
  const StageContent* content = stage.FindContentOfEntity(&entity);
  // A missing content or data set just leaves the name empty, and a missing record logs false; the
  // hook below is called all the same.
  const std::string name = content && content->dataSet ? content->dataSet->EntityName(entity) : std::string();
  const EntitySwitchRecord* record = stage.FindEntitySwitches(&entity);
  const bool value = record && (kind == 0 ? record->enable : kind == 1 ? record->visible : record->geom);
  LogDebug("body: {} {} {} = {}", entity.className, name, kWords[kind < 0 || kind > 2 ? 0 : kind], value);
  if (hooks_.switchChanged) hooks_.switchChanged(kind);
}

void ScriptHost::RegisterMessageBox(Stage& stage, const zelk2::Entity& entity) {
  if (hooks_.registerMessageBox) hooks_.registerMessageBox(stage, entity);
}

}  // namespace hv::game
