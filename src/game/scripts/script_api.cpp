/*
 * Turns calls made by Lua scripts into calls on the game's own objects. RegisterGameApi first puts
 * the host's address in the registry and then fills the global tables from the arrays of entries,
 * so a function can get from its lua_State to the host and from there to a hook. Hooks are looked
 * up at the time of the call, and an unset one gives no effect, nil or false. ArgString and
 * TableFieldString turn an unusable argument into empty text, while SendCommand insists on a
 * number as its first argument.
 */
#include "game/scripts/script_api.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "formats/params/lua_api.h"

#include "core/log.h"
#include "formats/entity/zelk2.h"
#include "formats/params/parameter_tables.h"
#include "game/cutscenes/demo_player.h"
#include "game/scripts/entity_bindings.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/nazo.h"
#include "game/scripts/script_host.h"
#include "game/stages/stage.h"
#include "game/stages/stage_content.h"
#include "game/stages/stage_manager.h"

namespace hv::game {

namespace {

constexpr const char* kHostKey = "hv.ScriptHost";

// RegisterGameApi must have run on this state, since a reference has no null form. The registry
// holds just the address, so the host has to live as long as scripts can run; ScriptHost does so
// by owning the LuaState.
ScriptHost& HostFromRegistry(lua_State* L) { return *static_cast<ScriptHost*>(RegistryPointer(L, kHostKey)); }

// Field `key` of argument 1 as text, when argument 1 is a table.
std::string TableFieldString(lua_State* L, const char* key) {
  // lua_getfield raises a Lua error on a value that cannot be indexed, such as nil, so anything
  // but a table ends here with empty text.
  if (!lua_istable(L, 1)) return {};
  lua_getfield(L, 1, key);
  std::string out = ArgString(L, -1);
  lua_pop(L, 1);
  return out;
}

// --- Zelk ------------------------------------------------------------------------

int ScriptLog(lua_State* L) {
  if (LogSilenced()) return 0;  // the line would be dropped: not built either
  std::string text;
  const int top = lua_gettop(L);
  for (int i = 1; i <= top; ++i) text += LuaState::ValueToString(L, i);
  LogDebug("lua: {}", text);
  return 0;
}

constexpr LuaState::FunctionEntry kZelk[] = {{"Log", ScriptLog}, {nullptr, nullptr}};

// --- SoundDaemon ----------------------------------------------------------------

int RegisterAnimEvent(lua_State* L) {
  const auto& hook = HostFromRegistry(L).GetHooks().registerAnimSound;
  // Both strings are temporaries that live until the hook returns. The key arrives as a
  // string_view, so a hook that keeps it must copy it; the name arrives as a std::string of its
  // own.
  if (hook) hook(ArgString(L, 1), ArgString(L, 2));
  return 0;
}

constexpr LuaState::FunctionEntry kSoundDaemon[] = {{"RegisterAnimEvent", RegisterAnimEvent}, {nullptr, nullptr}};

// --- QorvGameMainControl -----------------------------------------------------------

StageManager* Stages(lua_State* L) { return HostFromRegistry(L).GetHooks().stages; }

int LoadStage(lua_State* L) {
  if (StageManager* stages = Stages(L)) {
    stages->LoadStage(ArgString(L, 1), ArgString(L, 2), ArgString(L, 3), ArgString(L, 4), ArgString(L, 5));
  }
  return 0;
}

int SetNextStageByPath(lua_State* L) {
  if (StageManager* stages = Stages(L)) stages->SetNextStageByPath(ArgString(L, 1));
  return 0;
}

int ChangeStageLabel(lua_State* L) {
  if (StageManager* stages = Stages(L)) stages->ChangeStageId(ArgString(L, 1), ArgString(L, 2));
  return 0;
}

int ActivateStage(lua_State* L) {
  const std::string label = ArgString(L, 1);
  const auto& nightStartRoom = HostFromRegistry(L).GetHooks().nightStartRoom;
  // The label is compared first, so the hook is asked only about "next". An unset hook lets "next"
  // through, and a script whose call is dropped gets no sign of it.
  if (label == "next" && nightStartRoom && nightStartRoom()) {
    LogInfo("loop browser: the night's start room keeps the hallway down");
    return 0;
  }
  if (StageManager* stages = Stages(L)) stages->QueueActivation(label);
  return 0;
}

int DeactivateStage(lua_State* L) {
  if (StageManager* stages = Stages(L)) stages->DeactivateStage(ArgString(L, 1));
  return 0;
}

int UnloadStage(lua_State* L) {
  if (StageManager* stages = Stages(L)) stages->QueueUnload(ArgString(L, 1));
  return 0;
}

int UnloadStageAll(lua_State* L) {
  if (StageManager* stages = Stages(L)) stages->UnloadAllFromScript();
  return 0;
}

int IsGuiEditor(lua_State* L) {
  // An explicit false, where the stub of the same name returns no value: a script's test `==
  // false` holds for this and fails for nil.
  lua_pushboolean(L, 0);
  return 1;
}

constexpr LuaState::FunctionEntry kMainControl[] = {
    {"LoadStage", LoadStage},
    {"SetNextStageByPath", SetNextStageByPath},
    {"ChangeStageId", ChangeStageLabel},
    {"ChangeStageLabel", ChangeStageLabel},
    {"ActivateStage", ActivateStage},
    {"DeactivateStage", DeactivateStage},
    {"UnloadStage", UnloadStage},
    {"UnloadStageAll", UnloadStageAll},
    {"IsGuiEditor", IsGuiEditor},
    {nullptr, nullptr},
};

// --- Gimmick ------------------------------------------------------------------------

int AddPartsPath(lua_State* L) {
  const auto& hook = HostFromRegistry(L).GetHooks().setPartsPath;
  if (hook) hook(TableFieldString(L, "partName"), TableFieldString(L, "path"));
  return 0;
}

int AddMotionPath(lua_State* L) {
  if (GameObjects* objects = HostFromRegistry(L).GetHooks().objects) {
    objects->SetMotionPath(TableFieldString(L, "key"), TableFieldString(L, "path"));
  }
  return 0;
}

constexpr LuaState::FunctionEntry kGimmick[] = {
    {"AddPartsPath", AddPartsPath}, {"AddMotionPath", AddMotionPath}, {nullptr, nullptr}};

// --- GameObject -----------------------------------------------------------------------

int GetGameObjectId(lua_State* L) {
  lua_pushnumber(L, GameObjects::ObjectId(ArgString(L, 1), ArgString(L, 2)));
  return 1;
}

// Argument 2's string keys with boolean, number or string values become the
// parameters; a string "id" becomes the command's name.
int SendCommand(lua_State* L) {
  // luaL_checknumber leaves the function through a Lua error when argument 1 is no number. It
  // stands before the ObjectCommand is built because such an exit can skip C++ destructors and
  // leak what they would free.
  const int id = CheckedInt(luaL_checknumber(L, 1));
  if (!lua_istable(L, 2)) return 0;
  ObjectCommand command;
  // A nil key asks lua_next for the first pair. Each successful call then leaves the key at -2 and
  // the value at -1.
  lua_pushnil(L);
  while (lua_next(L, 2) != 0) {
    // The type is tested before the key is read as text: converting a numeric key in place would
    // change the key lua_next needs to find the following pair. Array entries are therefore
    // skipped.
    if (lua_type(L, -2) == LUA_TSTRING) {
      std::string key = LuaState::ValueToString(L, -2);
      switch (lua_type(L, -1)) {
        case LUA_TBOOLEAN:
          command.parameters.insert_or_assign(std::move(key), lua_toboolean(L, -1) != 0);
          break;
        case LUA_TNUMBER:
          // NaN (0/0 in a script) means nothing; the command sees the
          // parameter as absent and takes its default.
          if (const auto number = static_cast<double>(lua_tonumber(L, -1)); !std::isnan(number))
            command.parameters.insert_or_assign(std::move(key), number);
          break;
        case LUA_TSTRING:
          command.parameters.insert_or_assign(std::move(key), LuaState::ValueToString(L, -1));
          break;
        default:
          break;
      }
    }
    // Removes the value but keeps the key, from which the next lua_next call goes on.
    lua_pop(L, 1);
  }
  const auto named = command.parameters.find("id");
  // {id = "open", speed = 2} becomes the name "open" with the single parameter speed = 2.0. An id
  // that is a number or a boolean stays among the parameters, and the name keeps its default.
  if (named != command.parameters.end() && std::holds_alternative<std::string>(named->second)) {
    command.name = std::get<std::string>(named->second);
    command.parameters.erase(named);
  }
  if (GameObjects* objects = HostFromRegistry(L).GetHooks().objects) objects->SendCommand(id, command);
  return 0;
}

constexpr LuaState::FunctionEntry kGameObject[] = {
    {"GetGameObjectId", GetGameObjectId}, {"SendCommand", SendCommand}, {nullptr, nullptr}};

// --- QorvParameter ------------------------------------------------------------------

// The reader reads the table under a protected call of its own, where a
// table's metamethods run: a budget they spend ends the calling script too.
int ReloadParameterTables(lua_State* L) {
  ParameterTables* tables = HostFromRegistry(L).GetHooks().parameters;
  if (tables && lua_istable(L, 1)) tables->LoadFromLua(L, 1);
  // Comes last, when the frame holds nothing but a raw pointer, so raising here skips no
  // destructor.
  LuaState::RaiseIfOverBudget(L);
  return 0;
}

constexpr LuaState::FunctionEntry kParameter[] = {{"ReloadParameterTables", ReloadParameterTables},
                                                  {nullptr, nullptr}};

// --- QorvNazoManager, GameFloorLevel ------------------------------------------------

int SetCondition(lua_State* L) {
  if (Nazo* nazo = HostFromRegistry(L).GetHooks().nazo) nazo->SetCondition(ArgString(L, 1), glm::vec3(0.0f));
  return 0;
}

int StartNazoTrueEnd(lua_State* L) {
  if (Nazo* nazo = HostFromRegistry(L).GetHooks().nazo) nazo->Activate(Nazo::kTrueEnd);
  return 0;
}

constexpr LuaState::FunctionEntry kNazoManager[] = {{"SetCondition", SetCondition}, {nullptr, nullptr}};
constexpr LuaState::FunctionEntry kFloorLevel[] = {{"StartNazoTrueEnd", StartNazoTrueEnd}, {nullptr, nullptr}};

// --- DemoDaemon, QorvDemo -------------------------------------------------------------

DemoPlayer* Demos(lua_State* L) { return HostFromRegistry(L).GetHooks().demos; }

int PlayDemo(lua_State* L) {
  if (DemoPlayer* demos = Demos(L)) demos->Play(ArgString(L, 1));
  return 0;
}

int SetDemoTransform(lua_State* L) {
  // glm::quat takes w first, so this is the identity turn. It stays in force when argument 2 is
  // not a table.
  glm::quat rotation(1.0f, 0.0f, 0.0f, 0.0f);
  if (lua_istable(L, 2)) {
    float q[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // a missing w is 0, as the other fields
    const char* keys[] = {"x", "y", "z", "w"};
    // q is filled in the order x, y, z, w and reordered for glm below: {y = 1} gives q = {0, 1, 0,
    // 0}, then w = 0, x = 0, y = 1, z = 0, a half turn about the y axis.
    for (int i = 0; i < 4; ++i) {
      lua_getfield(L, 2, keys[i]);
      if (lua_type(L, -1) == LUA_TNUMBER) q[i] = static_cast<float>(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    // A turn with a NaN or an infinite part turns nothing.
    if (std::all_of(std::begin(q), std::end(q), [](float c) { return std::isfinite(c); }))
      rotation = glm::quat(q[3], q[0], q[1], q[2]);
  }
  const glm::vec3 position = ReadVector(L, 3).value_or(glm::vec3(0.0f));
  if (DemoPlayer* demos = Demos(L)) demos->SetTransform(ArgString(L, 1), rotation, position);
  return 0;
}

int StopAllDemos(lua_State* L) {
  if (DemoPlayer* demos = Demos(L)) demos->Interrupt();
  return 0;
}

// Without arguments: any demo running; with one (nil included): that demo.
int IsDemoPlaying(lua_State* L) {
  DemoPlayer* demos = Demos(L);
  // The number of arguments decides, not their value: IsDemoPlaying(nil) has one argument and asks
  // for the demo with the empty name. Without a demo player the answer is false.
  const bool playing = demos && (lua_gettop(L) == 0 ? demos->AnyPlaying() : demos->IsPlaying(ArgString(L, 1)));
  lua_pushboolean(L, playing);
  return 1;
}

int SkipDemo(lua_State* L) {
  if (DemoPlayer* demos = Demos(L)) demos->Skip(ArgString(L, 1));
  return 0;
}

constexpr LuaState::FunctionEntry kDemoDaemon[] = {{"Play", PlayDemo},
                                                   {"SetDemoTransform", SetDemoTransform},
                                                   {"StopAll", StopAllDemos},
                                                   {"IsDemoPlaying", IsDemoPlaying},
                                                   {nullptr, nullptr}};
constexpr LuaState::FunctionEntry kQorvDemo[] = {{"Skip", SkipDemo}, {nullptr, nullptr}};

// --- HvDebug ------------------------------------------------------------------------

// The named entity of the labelled stage, as a handle (a body handle when
// argument 3 is true), or nil.
int GetEntity(lua_State* L) {
  StageManager* stages = Stages(L);
  Stage* stage = stages ? stages->FindStage(ArgString(L, 1)) : nullptr;
  if (!stage) return 0;
  const std::string name = ArgString(L, 2);
  // Contents are searched in their order and the first one that knows the name wins; those without
  // a data set are passed over.
  for (const auto& content : stage->contents) {
    if (!content || !content->dataSet) continue;
    if (const zelk2::Entity* entity = content->dataSet->FindEntity(name)) {
      // lua_toboolean gives 0 for an argument left out, so a call with two arguments yields the
      // plain entity handle.
      PushEntity(L, *stage, entity, lua_toboolean(L, 3) ? 1 : 0);
      return 1;
    }
  }
  return 0;
}

constexpr LuaState::FunctionEntry kHvDebug[] = {{"GetEntity", GetEntity}, {nullptr, nullptr}};

}  // namespace

void* RegistryPointer(lua_State* L, const char* key) {
  lua_getfield(L, LUA_REGISTRYINDEX, key);
  void* pointer = lua_touserdata(L, -1);
  lua_pop(L, 1);
  return pointer;
}

std::string ArgString(lua_State* L, int index) {
  const int type = lua_type(L, index);
  // A missing argument has the type LUA_TNONE, so it leaves here together with nil, booleans and
  // tables.
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return {};
  return LuaState::ValueToString(L, index);
}

void RegisterGameApi(LuaState& lua, ScriptHost& host) {
  lua_State* L = lua.L();
  if (!L) return;
  // Stored before any table is registered, so no API function can be reached without its host. Lua
  // does not own or free a light userdata.
  lua_pushlightuserdata(L, &host);
  lua_setfield(L, LUA_REGISTRYINDEX, kHostKey);
  lua.RegisterFunctions("Zelk", kZelk);
  lua.RegisterFunctions("GameFloorLevel", kFloorLevel);
  lua.RegisterFunctions("SoundDaemon", kSoundDaemon);
  lua.RegisterFunctions("GameObject", kGameObject);
  // The same number InstallScriptStubs gives this field; the two have to change together, as
  // scripts compare against it.
  lua.SetNumberField("GameObject", "NULL_ID", 65535);
  lua.RegisterFunctions("QorvGameMainControl", kMainControl);
  lua.RegisterFunctions("DemoDaemon", kDemoDaemon);
  lua.RegisterFunctions("QorvDemo", kQorvDemo);
  lua.RegisterFunctions("QorvNazoManager", kNazoManager);
  lua.RegisterFunctions("Gimmick", kGimmick);
  lua.RegisterFunctions("HvDebug", kHvDebug);
  lua.RegisterFunctions("QorvParameter", kParameter);
}

}  // namespace hv::game
