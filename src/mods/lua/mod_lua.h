// The mods' scripts: every active mod's "init.lua" runs in one Lua 5.1 state
// of their own (the console game's script host has another and shares
// nothing with it), each mod in an environment table of its own holding
//   assert error ipairs next pairs pcall rawequal rawget rawset select
//   tonumber tostring type unpack xpcall setmetatable getmetatable _VERSION
//   string table math coroutine   (copies: a mod changes only its own)
//   os                            (clock, time, date and difftime only)
//   print = Mod.Log, _G = the environment itself, and the table Mod:
//     Mod.Log(...)       one log line of the mod: the arguments through
//                        tostring, joined by spaces, cut at 4096 bytes;
//                        500 lines per mod, the 500th says so
//     Mod.On(event, fn)  calls fn on "FloorEnter" (floor, loop),
//                        "StepChange" (from, to), "Tick" (seconds) and
//                        "Message" (message, sender)
//     Mod.Floor(), Mod.Loop(), Mod.Step()  the game's answers ("", 0, 0
//                        without a provider); Mod.Name  the mod's name
// Nothing loads code, reaches the state's globals, the registry, files or
// processes, or another mod's environment; precompiled chunks are refused.
//
// Limits: 64 MiB of Lua memory for all mods together (past 3/4 of it the
// count hook runs full collections, as Lua's own start too late; only the
// release of a disabled mod's memory may take kReleaseRoom bytes past it), and
// 20,000,000 instructions per call of a chunk or handler. The budget is sticky within a
// call: pcall, xpcall and coroutine.resume raise the budget error again when
// it was spent inside them, and an xpcall message handler never runs once it
// is spent (Lua calls the handler of an error raised by the count hook with
// the hook off, so it would run unmetered). String and table work done in C
// is charged to it (see metered_strings.h). Work in C that nothing can count
// (comparing two long strings with `<`) is bounded by time instead: a call
// that has used more than one second of the thread's CPU time, checked from
// the count hook and every 64th function call, is over its budget. A mod whose script or handler fails is switched off
// until the next start, with one error line
// "<name>: <reason>; this mod's hooks are off until the next start";
// the game and the other mods go on. Every touch of the state from here runs
// protected, so running out of Lua memory never ends the program.
//
// Main thread only. An event raised while another is being delivered is
// dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mods/lua/lua_heap.h"

struct lua_State;
struct lua_Debug;

namespace hv {

class ModLua {
 public:
  // Receives each line of a mod, "<name>: <text>", and whether it is an error.
  using LogSink = std::function<void(bool isError, std::string_view line)>;

  // The game's answers to Mod.Floor, Mod.Loop and Mod.Step; an empty
  // function counts as absent.
  struct GameProviders {
    std::function<std::string()> floorName;
    std::function<int()> loop;
    std::function<int()> step;
  };

  enum class Event : int { FloorEnter, StepChange, Tick, Message };
  static constexpr int kEventCount = 4;
  // "FloorEnter", "StepChange", "Tick", "Message"; empty past the last.
  static std::string_view EventName(int index);

  static constexpr std::uint64_t kMemoryLimit = 64ull << 20;
  static constexpr std::uint64_t kReleaseRoom = 4096;  // for the host work that disables a mod
  static constexpr std::uint64_t kInstructionBudget = 20'000'000;
  static constexpr int kHookInterval = 1000;  // instructions between budget checks
  static constexpr std::uint64_t kCpuLimitNs = 1'000'000'000;  // thread CPU time per call
  static constexpr std::uint32_t kCallsPerClockCheck = 64;
  static constexpr int kLogLinesPerMod = 500;
  static constexpr std::size_t kLogTextBytes = 4096;

  // Creates the state; without memory for one the object still exists and
  // every mod it is given fails with "the mods' Lua state could not be created".
  explicit ModLua(LogSink sink);
  ~ModLua();
  ModLua(const ModLua&) = delete;
  ModLua& operator=(const ModLua&) = delete;

  void SetProviders(GameProviders providers) { providers_ = std::move(providers); }

  // Adds a mod named `name` (shown in its log lines and as Mod.Name) and runs
  // its script `source`, named `chunkLabel` in Lua's messages ("<folder>/init.lua").
  // False when the mod ended disabled; its index is kept either way.
  bool LoadMod(std::string_view name, std::string_view chunkLabel, std::span<const std::uint8_t> source);

  // The events, delivered to each mod's handlers in load order, then in the
  // order they were registered. Return at once when no mod listens.
  void FloorEnter(std::string_view floorName, int loop);
  void StepChange(int from, int to);
  void Tick(float seconds) {
    if (hookedMods_[static_cast<int>(Event::Tick)] != 0) DeliverTick(seconds);
  }
  void Message(std::string_view message, std::string_view sender);

  bool HasState() const { return L_ != nullptr; }
  std::size_t ModCount() const { return mods_.size(); }
  bool IsDisabled(std::size_t index) const { return index < mods_.size() && mods_[index].disabled; }
  // Bytes the state holds now.
  std::uint64_t BytesInUse() const { return heap_.bytesInUse; }

 private:
  struct ModState {
    std::string name;
    int handlersRef;  // registry reference of the handler table, or LUA_NOREF
    bool disabled = false;
    int logLines = 0;  // ordinary lines written
    std::array<bool, kEventCount> hooked{};
  };
  // Pushes an event's arguments onto the stack and returns their count.
  using PushArguments = int (*)(lua_State* L, const void* arguments);
  struct Delivery;
  struct Load;

  static void* Allocate(void* self, void* block, std::size_t oldSize, std::size_t newSize);
  static void CountHook(lua_State* L, lua_Debug* ar);
  static ModLua& Of(lua_State* L);
  static int LoadInState(lua_State* L);
  static int DeliverInState(lua_State* L);
  static int ModLog(lua_State* L);
  static int ModOn(lua_State* L);
  static int ModFloor(lua_State* L);
  static int ModLoop(lua_State* L);
  static int ModStep(lua_State* L);
  static int StickyBudget(lua_State* L);
  static int StickyXpcall(lua_State* L);
  static int GuardedHandler(lua_State* L);
  // Whether the running call has spent its budget, counting its CPU time.
  bool OverBudget();
  friend void ChargeBudget(lua_State* L, std::uint64_t units);
  friend bool IsModLuaState(lua_State* L);

  void InstallSandbox();
  void BuildEnvironment(std::size_t index);
  // Calls the function below `arguments` values on the stack, with the
  // counter at 0; a failure disables the mod.
  bool ProtectedCall(std::size_t index, int arguments);
  // Takes the error of a failed protected run of host work off the stack and
  // disables the mod with it.
  void HostFailure(std::size_t index, int status);
  void Disable(std::size_t index, std::string_view reason);
  // A full collection, run protected; it may take `room` bytes past the
  // memory limit (see Disable).
  void CollectGarbage(std::uint64_t room = 0);
  // From the count hook: a full collection when the state nears the memory
  // limit, since Lua's own would start too late.
  void CollectBeforeTheLimit(lua_State* L);
  void Log(std::size_t index, bool isError, std::string_view text);
  void Deliver(Event event, PushArguments push, const void* arguments);
  void DeliverTick(float seconds);
  static void RaiseBudget(lua_State* L, int level);

  LogSink sink_;
  GameProviders providers_;
  lua_State* L_ = nullptr;
  std::vector<ModState> mods_;
  LuaHeap heap_{kMemoryLimit};  // collected from the count hook (CollectBeforeTheLimit)
  std::uint64_t instructions_ = 0;
  std::uint64_t callStartCpuNs_ = 0;  // the thread's CPU time when the call began
  std::uint32_t callsSinceClock_ = 0;
  bool inCall_ = false;  // a chunk or handler runs (ProtectedCall): the hook judges only then
  bool dispatching_ = false;
  std::array<int, kEventCount> hookedMods_{};  // mods with the flag set, per event
};

}  // namespace hv
