#include "game/scripts/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "formats/params/lua_api.h"

#include "support/common/log_capture.h"

namespace hv::game {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Runs `expression` and returns the text of its value.
std::string Eval(LuaState& lua, const std::string& expression) {
  const std::string chunk = "result = tostring(" + expression + ")";
  if (!lua.RunChunk(Bytes(chunk), "eval.lua")) return "<failed>";
  lua_getglobal(lua.L(), "result");
  std::string out = LuaState::ValueToString(lua.L(), -1);
  lua_pop(lua.L(), 1);
  return out;
}

TEST(LuaStateTest, RunsTextAndRefusesPrecompiledChunks) {
  LuaState lua;
  EXPECT_TRUE(lua.RunChunk(Bytes("x = 1 + 1"), "a.lua"));
  test::LogCapture log;
  EXPECT_FALSE(lua.RunChunk(Bytes("\x1bLua\x51"), "b.lua"));
  EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"lua: load b.lua: precompiled chunks are refused"});
  EXPECT_EQ(lua_gettop(lua.L()), 0);
}

TEST(LuaStateTest, LoadAndRuntimeErrorsNameTheScriptAndLine) {
  LuaState lua;
  test::LogCapture log;
  EXPECT_FALSE(lua.RunChunk(Bytes("x = = 1"), "d.lua"));
  EXPECT_FALSE(lua.RunChunk(Bytes("local a = 1\nerror('boom')"), "c.lua"));
  const auto errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].rfind("lua: load d.lua: d.lua:1:", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("lua: c.lua:2: boom", 0), 0u) << errors[1];
  EXPECT_NE(errors[1].find("stack traceback"), std::string::npos) << errors[1];
  EXPECT_EQ(lua_gettop(lua.L()), 0);
}

// Scripts are outside input: only base, table, string and math are there,
// and the chunk loaders take script text only.
TEST(LuaStateTest, OnlyTheRestrictedLibrariesAreOpen) {
  LuaState lua;
  EXPECT_EQ(Eval(lua, "type(io)"), "nil");
  EXPECT_EQ(Eval(lua, "type(os)"), "nil");
  EXPECT_EQ(Eval(lua, "type(debug)"), "nil");
  EXPECT_EQ(Eval(lua, "type(package)"), "nil");
  EXPECT_EQ(Eval(lua, "type(require)"), "nil");
  EXPECT_EQ(Eval(lua, "type(dofile)"), "nil");
  EXPECT_EQ(Eval(lua, "type(loadfile)"), "nil");
  EXPECT_EQ(Eval(lua, "type(newproxy)"), "nil");
  EXPECT_EQ(Eval(lua, "string.format('%d', math.floor(2.5)) .. table.concat({'a', 'b'})"), "2ab");
  EXPECT_EQ(Eval(lua, "loadstring('return 7')()"), "7");
  EXPECT_EQ(Eval(lua, "select(2, loadstring('\\27Lua\\81'))"), "precompiled chunks are refused");
  EXPECT_EQ(Eval(lua, "load(function() return nil end)"), "nil");
}

TEST(LuaStateTest, CallFunctionLeavesTheStackAsItWas) {
  LuaState lua;
  ASSERT_TRUE(lua.RunChunk(Bytes("T = { Add = function(a, b) return a + b end, Bad = function() error('x') end }"),
                           "t.lua"));
  lua_State* L = lua.L();
  int first = 0;
  ASSERT_TRUE(lua.CallFunction("T", "Add", 2, 1, [](lua_State* s) {
    lua_pushnumber(s, 2);
    lua_pushnumber(s, 3);
  }, &first));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(lua_tonumber(L, first), 5.0);
  lua_settop(L, 0);
  test::LogCapture log;
  EXPECT_FALSE(lua.CallFunction("T", "Bad", 0, 1, nullptr));
  EXPECT_FALSE(lua.CallFunction("T", "Missing", 0, 1, nullptr));
  EXPECT_FALSE(lua.CallFunction("NoTable", "Add", 0, 1, nullptr));
  EXPECT_FALSE(lua.CallFunction("T", "Add", 2, 1, [](lua_State* s) { lua_pushnumber(s, 1); }));
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(log.Lines("error").size(), 2u);
}

TEST(LuaStateTest, ValueToStringAndCheckedInt) {
  LuaState lua;
  lua_State* L = lua.L();
  lua_pushnumber(L, 2.5);
  lua_pushboolean(L, 1);
  lua_pushnil(L);
  lua_newtable(L);
  lua_pushlstring(L, "a\0b", 3);
  EXPECT_EQ(LuaState::ValueToString(L, 1), "2.5");
  EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);  // the slot stays a number
  EXPECT_EQ(LuaState::ValueToString(L, 2), "true");
  EXPECT_EQ(LuaState::ValueToString(L, 3), "nil");
  EXPECT_EQ(LuaState::ValueToString(L, 4), "table");
  EXPECT_EQ(LuaState::ValueToString(L, 5), std::string("a\0b", 3));

  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(CheckedInt(nan), 0);
  EXPECT_EQ(CheckedInt(1e300), std::numeric_limits<int>::max());
  EXPECT_EQ(CheckedInt(-1e300), std::numeric_limits<int>::min());
  EXPECT_EQ(CheckedInt(-2.9), -2);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// A C function whose argument check fails after it made a heap string: the
// error must unwind the string (the leak checker sees it otherwise).
int CheckAfterString(lua_State* L) {
  const std::string held(100, 'x');
  const double value = luaL_checknumber(L, 1);
  lua_pushnumber(L, value + static_cast<double>(held.size()));
  return 1;
}

TEST(LuaStateTest, ArgumentErrorsUnwindCppLocals) {
  LuaState lua;
  const LuaState::FunctionEntry entries[] = {{"Check", CheckAfterString}, {nullptr, nullptr}};
  lua.RegisterFunctions("T", entries);
  test::LogCapture log;
  EXPECT_FALSE(lua.RunChunk(Bytes("T.Check('not a number')"), "check.lua"));
  EXPECT_TRUE(log.Contains("bad argument #1 to 'Check'"));
  EXPECT_TRUE(lua.RunChunk(Bytes("assert(T.Check(1) == 101)"), "check.lua"));
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

// A clock for the mods' time bound: frozen (so only the instruction count
// ends a call) unless `step` is set, counting its reads.
struct FakeClock {
  std::uint64_t now = 0;
  std::uint64_t step = 0;
  int reads = 0;
  std::function<std::uint64_t()> Get() {
    return [this] {
      ++reads;
      return now += step;
    };
  }
};

constexpr const char* kBudgetLine =
    "as/qorv/scripts/game_state.lua of mod loopy ran past its instruction budget (an endless loop?)";

// Code of a mod's replacement file that never ends by itself, in the forms
// that would otherwise escape a bound: each ends with the error naming the
// file and the mod, and the state is usable afterwards.
TEST(LuaStateModBound, EndlessModCodeEndsWithALineNamingTheFileAndTheMod) {
  const char* cases[] = {
      "while true do end",
      "while true do pcall(function() while true do end end) end",
      "xpcall(function() while true do end end, function() while true do end end)",
      "local f = loadstring('while true do end') f()",
      "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
      "local s = 0 for i = 1, 3e7 do s = s + i end",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    LuaState lua;
    FakeClock clock;
    lua.SetModClock(clock.Get());
    test::LogCapture log;
    EXPECT_FALSE(lua.RunModChunk(Bytes(text), "as/qorv/scripts/game_state.lua", "loopy"));
    EXPECT_TRUE(lua.LastCallOverBudget());
    EXPECT_TRUE(log.Contains(kBudgetLine)) << log.Text();
    EXPECT_EQ(Eval(lua, "1 + 1"), "2");
    EXPECT_FALSE(lua.LastCallOverBudget());
  }
}

// The time bound ends a call that the instruction count has not: with the
// clock moving 0.6 s per check, the second check ends it.
TEST(LuaStateModBound, TheCpuTimeBoundEndsACallEarly) {
  LuaState lua;
  FakeClock clock;
  clock.step = 600'000'000;
  lua.SetModClock(clock.Get());
  test::LogCapture log;
  EXPECT_FALSE(lua.RunModChunk(Bytes("while true do end"), "as/qorv/scripts/game_state.lua", "loopy"));
  EXPECT_TRUE(log.Contains(kBudgetLine)) << log.Text();
  EXPECT_LE(clock.reads, 3);
}

// Functions a mod's file defines are bounded when the game calls them, also
// through the game's own functions; once one has overrun, the file's code
// ends at its first check in later calls. The game's own code is not
// bounded: the same long loop in it runs to its end.
TEST(LuaStateModBound, CallbacksFromTheModFileAreBoundedAndTheGamesOwnCodeIsNot) {
  LuaState lua;
  FakeClock clock;
  lua.SetModClock(clock.Get());
  ASSERT_TRUE(lua.RunChunk(Bytes("game = {run = function() return helper() end}\n"
                                 "function long() local s = 0 for i = 1, 3e7 do s = s + i end return s end"),
                           "as/qorv/scripts/own.lua"));
  ASSERT_TRUE(lua.RunModChunk(Bytes("function helper() while true do end end\n"
                                    "gameState = {Step = function() while true do end end}"),
                              "as/qorv/scripts/game_state.lua", "loopy"));
  test::LogCapture log;
  EXPECT_FALSE(lua.CallFunction("gameState", "Step", 0, 0, nullptr));
  EXPECT_TRUE(lua.LastCallOverBudget());
  EXPECT_TRUE(log.Contains(kBudgetLine)) << log.Text();
  clock.reads = 0;
  EXPECT_FALSE(lua.CallFunction("game", "run", 0, 0, nullptr));
  EXPECT_TRUE(lua.LastCallOverBudget());
  EXPECT_LE(clock.reads, 1);
  EXPECT_NE(Eval(lua, "long()"), "<failed>");
  EXPECT_FALSE(lua.LastCallOverBudget());
}

// Chunks that a mod's code loads are its code, however many it loads: a
// function of one stays bounded when the game calls it later, and loading
// them leaves nothing behind per chunk (the meter's table of chunk names
// lives outside the memory limit, and loadstring names a chunk by its text).
TEST(LuaStateModBound, ChunksAModsCodeLoadsStayBoundedAndLeaveNothingPerChunk) {
  LuaState lua;
  FakeClock clock;
  lua.SetModClock(clock.Get());
  ASSERT_TRUE(lua.RunModChunk(Bytes("gameState = {Step = loadstring('return function() while true do end end')()}"),
                              "as/qorv/scripts/game_state.lua", "loopy"));
  const std::size_t known = lua.SourcesForTesting();
  ASSERT_TRUE(lua.RunModChunk(Bytes("local pad = (' '):rep(1000)\n"
                                    "for i = 1, 100 do\n"
                                    "  assert(loadstring('return ' .. i .. pad)() == i)\n"
                                    "  assert(loadstring('return ' .. i, 'chunk ' .. i .. pad)() == i)\n"
                                    "end"),
                              "as/qorv/scripts/game_state.lua", "loopy"));
  EXPECT_EQ(lua.SourcesForTesting(), known);
  test::LogCapture log;
  EXPECT_FALSE(lua.CallFunction("gameState", "Step", 0, 0, nullptr));
  EXPECT_TRUE(lua.LastCallOverBudget());
  EXPECT_TRUE(log.Contains(kBudgetLine)) << log.Text();
}

// Work inside the string and table calls passes no hook: a mod's file that
// asks one for unbounded work ends with an error, not a crash, a hang or a
// huge allocation; the game's own patterns match as before.
TEST(LuaStateModBound, StringAndTableWorkOfModCodeIsBounded) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"string.find(string.rep('a', 1e6), string.rep('a?', 1e6))", "pattern too complex"},
      {"string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')", kBudgetLine},
      {"local s = ('a'):rep(40) return s:match(('a*'):rep(40) .. 'b')", kBudgetLine},
      {"string.rep('x', 2^31 - 1)", kBudgetLine},
      {"local t = {} for i = 1, 1e5 do t[i] = i end while true do table.insert(t, 1, 0) table.remove(t, 1) end",
       kBudgetLine},
      {"local t = {} for i = 1, 60 do t[i] = ('a'):rep(1e5) .. i end table.sort(t)", kBudgetLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LuaState lua;
    FakeClock clock;
    lua.SetModClock(clock.Get());
    test::LogCapture log;
    EXPECT_FALSE(lua.RunModChunk(Bytes(c.text), "as/qorv/scripts/game_state.lua", "loopy"));
    EXPECT_TRUE(log.Contains(c.error)) << log.Text();
    EXPECT_EQ(Eval(lua, "1 + 1"), "2");
  }
  LuaState lua;
  ASSERT_TRUE(lua.RunModChunk(Bytes("x = 1"), "as/qorv/scripts/game_state.lua", "loopy"));
  EXPECT_EQ(Eval(lua, "string.find('the hall door', '(%a+) door')"), "5");
  EXPECT_EQ(Eval(lua, "select(2, ('a,b,,c'):gsub(',', ';'))"), "3");
  EXPECT_EQ(Eval(lua, "(string.gsub('stage_01', '%d+', function(d) return d + 1 end))"), "stage_2");
  // Together past a mod's budget, and each within the memory limit.
  EXPECT_EQ(Eval(lua, "(function() local n = 0 for i = 1, 30 do n = n + #string.rep('ab', 1e6) end return n end)()"),
            "60000000");
}

// With a mod's file loaded, the game's own sorts and string calls look for a
// mod's function on the stack at most once per kModHookInterval instructions
// or charged units, as the hook does, not once per call or comparison; their
// results stay the same.
TEST(LuaStateModBound, TheGamesOwnStringAndTableCallsDoNotSearchTheStackPerCall) {
  LuaState lua;
  ASSERT_TRUE(lua.RunModChunk(Bytes("x = 1"), "as/qorv/scripts/game_state.lua", "loopy"));
  ASSERT_TRUE(lua.RunChunk(Bytes("function sorted()\n"
                                 "  local t = {} for i = 1, 1e5 do t[i] = (i * 7919) % 100003 end\n"
                                 "  table.sort(t)\n"
                                 "  for i = 2, #t do if t[i - 1] > t[i] then return 'unsorted' end end\n"
                                 "  return t[1] .. ',' .. t[#t]\n"
                                 "end\n"
                                 "function formatted()\n"
                                 "  local n = 0 for i = 1, 1e5 do n = n + #string.format('%d', i) end return n\n"
                                 "end"),
                           "as/qorv/scripts/own.lua"));
  const std::uint64_t before = lua.StackWalksForTesting();
  EXPECT_EQ(Eval(lua, "sorted()"), "1,100002");
  EXPECT_EQ(Eval(lua, "formatted()"), "488895");
  // Some 2 million instructions and half a million charged units in all.
  EXPECT_LE(lua.StackWalksForTesting() - before, 5000u);
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

constexpr const char* kMemoryLine = "lua: out of memory (the scripts' limit is 64 MB)";

// A script that asks for ever more memory ends with a memory error once the
// state holds 64 MiB, whether it is the game's own file or a mod's; the
// memory is back at once (all but what Lua keeps of its concatenation
// buffer, which each collection halves) and the state goes on.
TEST(LuaStateMemory, ARunawayScriptEndsWithAMemoryErrorAndTheStateGoesOn) {
  const struct {
    const char* text;
    const char* mod;
  } cases[] = {
      {"local s = 'x' for i = 1, 26 do s = s .. s end", ""},
      {"local t = {} for i = 1, 1e6 do t[i] = {i, i} end", ""},
      {"local t = {} for i = 1, 2e6 do t[i] = 'piece ' .. i end", ""},
      {"local s = 'x' for i = 1, 26 do s = s .. s end", "hog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    LuaState lua;
    test::LogCapture log;
    const std::vector<std::uint8_t> bytes = Bytes(c.text);
    EXPECT_FALSE(*c.mod ? lua.RunModChunk(bytes, "as/qorv/scripts/game_state.lua", c.mod)
                        : lua.RunChunk(bytes, "as/qorv/scripts/own.lua"));
    EXPECT_TRUE(log.Contains(kMemoryLine)) << log.Text();
    EXPECT_FALSE(lua.LastCallOverBudget());
    EXPECT_EQ(Eval(lua, "collectgarbage('count') < 32 * 1024"), "true");
    EXPECT_EQ(Eval(lua, "#string.rep('y', 2^23)"), "8388608");
  }
}

// Lua 5.1 starts a collection only once the heap has doubled, and never when
// an allocation fails: beside 45 MiB kept, 60,000 tables of about 1 KiB made
// and dropped at once still fit; beside 70 MiB nothing does.
TEST(LuaStateMemory, GarbageBesideLiveDataIsCollectedBeforeTheLimit) {
  std::string table = "{";
  for (int i = 0; i < 64; ++i) table += "i,";
  table += "}";
  const auto script = [&](int keptMiB) {
    return "local piece = 'k' for i = 1, 20 do piece = piece .. piece end\n"
           "keep = {}\nfor i = 1, " + std::to_string(keptMiB) + " do keep[i] = piece .. i end\npiece = nil\n"
           "for i = 1, 6e4 do local g = " + table + " end";
  };
  LuaState lua;
  test::LogCapture log;
  EXPECT_TRUE(lua.RunChunk(Bytes(script(45)), "as/qorv/scripts/own.lua")) << log.Text();
  EXPECT_EQ(Eval(lua, "#keep"), "45");
  EXPECT_FALSE(lua.RunChunk(Bytes(script(70)), "as/qorv/scripts/own.lua"));
  EXPECT_TRUE(log.Contains(kMemoryLine)) << log.Text();
}

// The engine pushes a call's arguments outside any protected call, where a
// refused allocation would reach Lua's panic: with a mod's code holding all
// of the limit, the engine's calls still get their arguments there, the code
// they run gets the memory error, and memory the mod lets go is there again.
TEST(LuaStateMemory, TheEnginesCallsGoOnWhileAScriptHoldsTheWholeLimit) {
  LuaState lua;
  ASSERT_TRUE(lua.RunModChunk(Bytes("keep = {}\n"
                                    "local piece = 'x' for i = 1, 20 do piece = piece .. piece end\n"
                                    "assert(not pcall(function() for i = 1, 100 do keep[i] = piece .. i end end))\n"
                                    "T = {Length = function(m) return #m end,\n"
                                    "     Copy = function(m) return #(m .. m) end,\n"
                                    "     Free = function() keep = nil end}"),
                              "as/qorv/scripts/game_state.lua", "fill"));
  const std::string message(4u << 20, 'm');
  const auto push = [&](lua_State* L) { lua_pushlstring(L, message.data(), message.size()); };
  lua_State* L = lua.L();
  int first = 0;
  ASSERT_TRUE(lua.CallFunction("T", "Length", 1, 1, push, &first));
  EXPECT_EQ(lua_tonumber(L, first), static_cast<double>(message.size()));
  lua_settop(L, 0);
  test::LogCapture log;
  EXPECT_FALSE(lua.CallFunction("T", "Copy", 1, 1, push));
  EXPECT_TRUE(log.Contains(kMemoryLine)) << log.Text();
  ASSERT_TRUE(lua.CallFunction("T", "Free", 0, 0, nullptr));
  ASSERT_TRUE(lua.CallFunction("T", "Copy", 1, 1, push, &first));
  EXPECT_EQ(lua_tonumber(L, first), 2.0 * static_cast<double>(message.size()));
  lua_settop(L, 0);
}

}  // namespace
}  // namespace hv::game
