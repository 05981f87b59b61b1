// Hosts the console game's scripts in the game's Lua state: the game's script
// API and the per-stage scripts.
// Least form until the scripts subsystem lands: the API holds "ReloadParameterTables",
// "RegisterAnimEvent" and "AddPartsPath"; stage scripts are not loaded.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "game/scripts/lua_state.h"

namespace hv::zelk2 {
struct Entity;
}

namespace hv::game {

struct ParameterTables;
class Stage;

class ScriptHost {
 public:
  // What the script API calls in the game.
  struct Hooks {
    ParameterTables* parameters = nullptr;                                             // "ReloadParameterTables"
    std::function<void(std::string_view key, std::string name)> registerAnimSound;     // "RegisterAnimEvent"
    std::function<void(std::string_view name, std::string_view path)> setPartsPath;    // "AddPartsPath"
  };

  virtual ~ScriptHost() = default;

  // Registers the script API in the Lua state; always succeeds.
  void Open(Hooks hooks);
  // Calls gameState[name]() of the game script; false, with a warning, when it
  // is missing or fails.
  virtual bool CallGameState(std::string_view name);
  // Calls OnMessage of the stage's script; false, with a warning, when it is
  // missing or fails. Least form: stage scripts are not loaded, so always false.
  virtual bool CallOnMessage(std::string_view scriptFile, Stage& stage, const zelk2::Entity* entity, std::string_view demoId,
                             std::string_view message);
  void RegisterStage(Stage& stage);

  LuaState& Lua() { return lua_; }
  const Hooks& GetHooks() const { return hooks_; }

 private:
  LuaState lua_;
  Hooks hooks_;
};

}  // namespace hv::game
