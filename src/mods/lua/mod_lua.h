// The Lua state in which mods' scripts run, apart from the game's own: the
// base library without its loaders, "table", "string", "math", and the "Mod"
// table:
//   Mod.Floor(), Mod.Loop(), Mod.Step()  the game's answers (nil without one)
//   Mod.On(event, function)              calls the function on each event ("Tick" with the tick length)
//   Mod.Log(text), print(...)            a line through the log sink
// Only script text runs: precompiled chunks are refused.
// Least form until the mods subsystem lands: the events are "Tick",
// "StepChange", "FloorEnter" and "Message".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

struct lua_State;

namespace hv {

class ModLua {
 public:
  // Receives each line a script reports and whether it reports an error.
  using LogSink = std::function<void(bool error, std::string_view text)>;

  explicit ModLua(LogSink sink);
  ~ModLua();
  ModLua(const ModLua&) = delete;
  ModLua& operator=(const ModLua&) = delete;

  // The game's answers to Mod.Floor, Mod.Loop and Mod.Step.
  std::function<std::string()> floorQuestion;
  std::function<int()> loopQuestion;
  std::function<int()> stepQuestion;

  // Runs one mod script. False, with the reason through the sink, when the
  // state could not be created, the bytes are precompiled Lua, or the script
  // does not compile or fails.
  bool RunScript(std::string_view modName, std::string_view chunkName, std::span<const std::uint8_t> bytes);
  // Sends the "Tick" event to the scripts' handlers.
  void Tick(float tickLength);
  // The game flow's events: "StepChange" (old, new), "FloorEnter" (floor,
  // loop) and "Message" (name, sender: "controller" or the demo's id).
  void StepChange(int oldStep, int newStep);
  void FloorEnter(std::string_view floor, int loop);
  void Message(std::string_view name, std::string_view sender);

  void Report(bool error, std::string_view text) const {
    if (sink_) sink_(error, text);
  }

 private:
  // Calls each handler of the event with the arguments the callback pushes
  // (it returns their count); a failing handler is reported and the next runs.
  void Dispatch(const char* event, const std::function<int(lua_State*)>& pushArguments);

  LogSink sink_;
  lua_State* L_ = nullptr;
};

}  // namespace hv
