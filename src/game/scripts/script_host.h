// The only road between the game and the console game's scripts: sets up the
// one Lua state (stubs, then the script API), runs each stage's scripts when
// the stage is registered, and calls the scripts' game-step callbacks and
// trap functions. Every call is protected and leaves the Lua stack as it was;
// a failing script is a log line naming the script and line, and a false or
// 0 result. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "game/scripts/entity_bindings.h"
#include "game/scripts/lua_state.h"

namespace hv::game {

struct ParameterTables;
class Stage;
class StageManager;
class GameObjects;
class Nazo;
class DemoPlayer;

// The trap event handed to a trap's script.
enum class TrapFlag : int { Enter = 1, Out = 2, None = 3, Inside = 4 };
// "GEO_TRAP_S_ENTER", "GEO_TRAP_S_OUT", "GEO_TRAP_S_NONE", "GEO_TRAP_S_INSIDE";
// "GEO_TRAP_S_NONE" for any value outside 1..4.
const char* TrapFlagName(int flag);

// The module of a script path: the file name without its last extension
// ("as/x/s010_trap.lua" gives "s010_trap", "trap.part.lua" gives "trap.part").
std::string ScriptModuleName(std::string_view path);

// The folder name of the current mod set's mod whose file replaces the game
// file `path`; empty when no mod's file does.
std::string ReplacingMod(std::string_view path);
// The folder name of the current mod set's mod whose file gave bytes read
// with this source strength (a mod's is its place in the mod order); empty
// for the game's own files, a file registered at run time or no current set.
std::string ModOfSource(std::int32_t sourceStrength);

class ScriptHost : public EntityHost {
 public:
  // What the script API calls in the game. Unset members make their calls
  // do nothing.
  struct Hooks {
    ParameterTables* parameters = nullptr;                                           // QorvParameter.ReloadParameterTables
    std::function<void(std::string_view key, std::string name)> registerAnimSound;   // SoundDaemon.RegisterAnimEvent
    std::function<void(std::string_view name, std::string_view path)> setPartsPath;  // Gimmick.AddPartsPath
    GameObjects* objects = nullptr;  // GameObject, Gimmick.AddMotionPath
    DemoPlayer* demos = nullptr;     // DemoDaemon, QorvDemo
    Nazo* nazo = nullptr;            // QorvNazoManager.SetCondition, GameFloorLevel.StartNazoTrueEnd
    StageManager* stages = nullptr;  // QorvGameMainControl; finds the stages of entity handles
    // A script changed an entity switch: kind 0 enable and 1 visible move the
    // switch revision, 2 geometry the geometry revision.
    std::function<void(int kind)> switchChanged;
    // While the loop browser's night start room runs, "next" is not activated.
    std::function<bool()> nightStartRoom;
    std::function<void(Stage& stage, const zelk2::Entity& entity)> registerMessageBox;
    // Replaces the stage manager's lookup, for tests.
    std::function<Stage*(std::uint32_t id)> findStage;
  };

  // Installs the stubs, then the script API over them. False only when there
  // is no Lua state (no memory).
  virtual ~ScriptHost() = default;

  bool Init(Hooks hooks);
  // Runs every script of the stage in package order; a failing one does not
  // stop the others. A script a mod's file replaces runs under the mods'
  // bound (lua_state.h). Logs "script: {ok} of {all} scripts of {path} loaded".
  void LoadStageScripts(const Stage& stage);
  // Calls gameState.<name>(); false, with a warn line, when it is missing or fails.
  virtual bool CallGameState(std::string_view name);
  // Calls <module>.Exec{trapFlagString = ...} of the trap's script; its result
  // as TakeResult gives it, 0 when missing or failing.
  // The argument table also holds conditionHandle, trapBodyHandle and
  // trapHandle, handles of the entities in `stage`.
  int CallTrapExec(const std::string& scriptPath, const Stage& stage, const zelk2::Entity* trap,
                   const zelk2::Entity* condition, TrapFlag flag);
  // Calls <module>.OnMessage(box handle, box body handle, sender, message).
  virtual int CallOnMessage(const std::string& scriptPath, const Stage& stage, const zelk2::Entity* box,
                    std::string_view sender, std::string_view message);

  // EntityHost
  Stage* FindStage(std::uint32_t stageId) override;
  void BodyChanged(Stage& stage, const zelk2::Entity& entity, int kind) override;
  void RegisterMessageBox(Stage& stage, const zelk2::Entity& entity) override;

  // The value at `index` as an int (booleans 1 or 0, numbers and numeric
  // strings truncated toward zero, the rest 0); then removes it and
  // everything above it.
  static int TakeResult(lua_State* L, int index);

  LuaState& Lua() { return lua_; }
  const Hooks& GetHooks() const { return hooks_; }

 private:
  LuaState lua_;
  Hooks hooks_;
};

}  // namespace hv::game
