// The Lua 5.1 state that runs the console game's scripts, and the few calls
// the game makes through it. Scripts are outside input: the state opens only
// the base, table, string and math libraries (the shared restricted set-up),
// precompiled chunks are refused, and every call into Lua is protected, so a
// script error is a log line and a false result, never a crash. No script
// can make a finalizer (newproxy is gone, the handles' metatable is hidden):
// one would run with the hooks off at any collection step, also at one that
// the engine's own API calls take outside a protected call.
//
// A mod may replace any script the game reads. The code of such a file (its
// chunk, the functions it defines, and what it loads with load or
// loadstring) is bounded as the mods' own scripts are: once a call into the
// state has a function of a mod's file on its Lua stack, it may run
// kModInstructionBudget instructions and kModCpuLimitNs of the thread's CPU
// time more, then it ends with the error "<where>: <file> of mod <name> ran
// past its instruction budget (an endless loop?)". pcall, xpcall and
// coroutine.resume raise that error again in their caller, and an xpcall
// message handler does not run once the budget is spent. After an overrun
// the file's functions end at their next budget check in every later call,
// so a looping callback costs one check, not a second of every tick. Work
// done inside the string and table calls (pattern matching, string.rep,
// table.insert and the like, mods/lua/metered_strings.h) counts as the
// instructions it stands for, and a pattern nested deeper than 200 items
// fails with "pattern too complex" in every script. The game's own scripts
// run unbounded, as before.
//
// Memory: the state holds at most kMemoryLimit bytes, every allocation
// counted (strings, tables, functions, the parser's). Past it a load or a
// call ends with a memory error, logged "lua: out of memory (the scripts'
// limit is 64 MB)" (after "lua: load {name}: " for a load), and the failed
// call's garbage is collected at once; the state goes on. Past 3/4 of the
// limit, full collections run from the hook and before a call, as Lua 5.1's
// own start too late. Only the engine's own pushes between calls (a call's
// arguments, registrations) may go past the limit: outside a protected call
// a refusal would end the process.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct lua_State;
typedef int (*lua_CFunction)(lua_State* L);

namespace hv::game {

struct LuaMeter;  // lua_state.cpp

class LuaState {
 public:
  LuaState();
  ~LuaState();
  LuaState(LuaState&& other) noexcept;
  LuaState& operator=(LuaState&& other) noexcept;
  LuaState(const LuaState&) = delete;
  LuaState& operator=(const LuaState&) = delete;

  lua_State* L() const { return L_; }

  static constexpr std::uint64_t kModInstructionBudget = 20'000'000;
  static constexpr std::uint64_t kModCpuLimitNs = 1'000'000'000;
  static constexpr int kModHookInterval = 1000;  // instructions between budget checks
  static constexpr std::uint64_t kMemoryLimit = 64ull << 20;

  // Loads the bytes as a chunk named "@" + `name` and runs it. A load error
  // logs "lua: load {name}: {error}"; a runtime error logs the traceback.
  bool RunChunk(std::span<const std::uint8_t> bytes, std::string_view name);
  // RunChunk for a file that mod `mod` gives in place of the game file
  // `name`: the chunk is named "<name> (mod <mod>)" and it and its functions
  // are bounded (see above). Every chunk its code loads is named
  // "<name> (mod <mod>, loaded)", whatever name the loader was given.
  bool RunModChunk(std::span<const std::uint8_t> bytes, std::string_view name, std::string_view mod);
  // Whether the last protected call from outside Lua ended over a mod's budget.
  bool LastCallOverBudget() const;
  // For a C function of this state that runs script code under a protected
  // call of its own, which catches every error: once the running call's
  // budget is spent, raises the budget error again at the calling script's
  // position, as pcall does.
  static void RaiseIfOverBudget(lua_State* L);
  // The CPU clock of the time bound, in nanoseconds (the thread's CPU time
  // unless a test sets another).
  void SetModClock(std::function<std::uint64_t()> clock);
  // How often the stack was searched for a mod's function.
  std::uint64_t StackWalksForTesting() const;
  // How many chunk names the bound knows as mods' code.
  std::size_t SourcesForTesting() const;
  // Calls the function below the top `argCount` values with a traceback
  // handler. On failure logs "lua: {traceback}" and pops the error; on
  // success the results are left on the stack.
  bool ProtectedCall(int argCount, int resultCount);
  // Calls `table.function` with `argCount` values pushed by `pushArgs`. False,
  // with the stack as before, when the table or function is missing or the
  // call fails. On success `firstResult` (when set) receives the index of the
  // first result; the caller pops the results.
  bool CallFunction(std::string_view table, std::string_view function, int argCount, int resultCount,
                    const std::function<void(lua_State*)>& pushArgs, int* firstResult = nullptr);

  struct FunctionEntry {
    const char* name;
    lua_CFunction function;
  };
  // Sets each function as a field of the global table (created when missing).
  void RegisterFunctions(std::string_view table, std::span<const FunctionEntry> functions);
  // Pushes the global table `name`, creating it when it is not a table.
  void PushGlobalTable(std::string_view name);
  void SetNumberField(std::string_view table, std::string_view key, double value);

  // Text of a value: strings and numbers as Lua gives them, booleans, "nil",
  // or the type name.
  static std::string ValueToString(lua_State* L, int index);
  // Error handler: the message with debug.traceback appended.
  static int TracebackHandler(lua_State* L);

 private:
  lua_State* L_ = nullptr;
  // Kept apart from the object, which moves: the state's hooks reach it
  // through the registry.
  std::unique_ptr<LuaMeter> meter_;
};

// A script number as an int: NaN gives 0, values beyond the int range are
// clamped, the rest truncated toward zero.
int CheckedInt(double value);

}  // namespace hv::game
