// The mods' Lua state against a recording sink: the budget and the memory
// limit with their escapes (pcall, coroutines, the pattern matcher, string
// work in C), refused and broken files, Mod.On and Mod.Log, the providers,
// the sandbox's reach, and the rules of event delivery.
#include "mods/lua/mod_lua.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/params/lua_api.h"
#include "mods/lua/metered_tables.h"
#include "platform/cpu_time.h"

namespace hv {
namespace {

// The span borrows the characters and copies nothing, so the text has to outlive the call it is
// passed to. A temporary std::string built inside the argument list is fine, as it lives until the
// end of the full expression.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The tail of each error line that switches a mod off. The tests compare whole lines, so this text
// and kBudget must match what ModLua writes byte for byte.
constexpr const char* kOff = "; this mod's hooks are off until the next start";
constexpr const char* kBudget = "instruction budget exceeded (an endless loop?)";

// The sink turns each reported line into one entry of `lines`, marked "E " for an error and "I "
// for log output, so a test can check either kind alone or the order of both. GoogleTest builds a
// new fixture for each test, so mods are numbered from 0 in each.
class ModLuaTest : public ::testing::Test {
 protected:
  // Loads `script` as mod `folder`, shown under the same name.
  bool Load(const std::string& folder, std::string_view script) {
    // The path becomes the position in Lua's messages ("m/init.lua:1:"), while the folder is the
    // "m: " put before the whole line. An expected error therefore names the mod twice.
    return lua.LoadMod(folder, folder + "/init.lua", Bytes(script));
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.starts_with("E ")) out.push_back(l.substr(2));
    return out;
  }
  std::vector<std::string> Infos() const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.starts_with("I ")) out.push_back(l.substr(2));
    return out;
  }

  // Declared before `lua` on purpose: members are destroyed in reverse order, so the sink still
  // has a live vector for anything the state might report while it closes.
  std::vector<std::string> lines;
  ModLua lua{[this](bool error, std::string_view line) { lines.push_back((error ? "E " : "I ") + std::string(line)); }};
};

// ------------------------------------------------------------ failing scripts

// A script → whether it loads and the one error line it leaves.
struct FailingScript {
  const char* what;
  // Built from a C string literal, so the text ends at the first NUL byte: the "precompiled"
  // script arrives as the five bytes ESC, L, u, a, Q. Four bytes make up the signature of a
  // compiled chunk, which is why the case with three goes on to the loader.
  std::string script;
  std::string error;  // "" when the mod must stay on
};

// The budget error must get through everything a script can put around it: pcall, xpcall with any
// handler, a coroutine. The loop cases around pcall would run forever if the catch held, so a
// failure there may show as a hang and not as a wrong line.
TEST_F(ModLuaTest, ScriptsThatFailEndWithOneErrorLineAndTheModOff) {
  // Many cases spend their time in C, where few Lua instructions are counted. Doubling 'x' 23
  // times gives 8 MiB, so 100 calls of upper handle 800 MiB in a few hundred instructions.
  // Inserting at -2147483647 into an empty table would move 2,147,483,648 entries. The count
  // -4294967296 + 2147483647 is -2147483649, which cut to 32 bits is 2147483647 again. Thirty 'a*'
  // can share out 30 letters in about 10^17 ways before the missing 'b' is settled.
  const std::vector<FailingScript> cases = {
      {"endless loop", "while true do end", std::string("m/init.lua:1: ") + kBudget},
      {"loop that catches the budget error",
       "while true do pcall(function() while true do end end) end", std::string("m/init.lua:1: ") + kBudget},
      {"xpcall catching it", "local n = 0\nwhile true do xpcall(function() while true do end end, function(e) return e end) end",
       std::string("m/init.lua:2: ") + kBudget},
      {"xpcall whose handler loops", "xpcall(function() while true do end end, function() while true do end end)",
       std::string("m/init.lua:1: ") + kBudget},
      {"xpcall whose handler loops after a plain error",
       "local n = 0\nxpcall(function() error('x') end, function() while true do end end)",
       std::string("m/init.lua:2: ") + kBudget},
      {"xpcall whose handler is a C function", "xpcall(function() while true do end end, string.rep)",
       std::string("m/init.lua:1: ") + kBudget},
      {"coroutine catching it",
       "while true do\n coroutine.resume(coroutine.create(function() while true do end end))\nend",
       std::string("m/init.lua:2: ") + kBudget},
      {"exponential pattern", "local a = ('a'):rep(30)\nlocal r = a:find(('a*'):rep(30) .. 'b')",
       std::string("m/init.lua:2: ") + kBudget},
      {"string calls on a big subject",
       "local s = 'x' for i = 1, 23 do s = s .. s end\nfor i = 1, 100 do local u = s:upper() end",
       std::string("m/init.lua:2: ") + kBudget},
      {"comparing two long strings", "local a = ('x'):rep(8 * 1024 * 1024)\nwhile true do local c = a < a end",
       std::string("m/init.lua:2: ") + kBudget},
      {"inserting at the front of a long table",
       "local t = {} for i = 1, 1e6 do t[i] = i end\nwhile true do table.insert(t, 1, 0) table.remove(t, 1) end",
       std::string("m/init.lua:2: ") + kBudget},
      {"inserting at a far negative position", "table.insert({}, -2147483647, 1)",
       std::string("m/init.lua:1: ") + kBudget},
      {"maxn of a long table", "local t = {} for i = 1, 2e6 do t[i] = true end\nwhile true do local n = table.maxn(t) end",
       std::string("m/init.lua:2: ") + kBudget},
      {"sorting long strings", "local s = ('x'):rep(1024 * 1024) local t = {}\nfor i = 1, 1000 do t[i] = s end table.sort(t)",
       std::string("m/init.lua:2: ") + kBudget},
      {"a C function called in a loop by C",
       "local t = {} for i = 1, 1e6 do t[i] = i end\nwhile true do table.foreachi(t, print) end",
       std::string("m/init.lua:2: ") + kBudget},
      {"a long set repeated over a long subject",
       "local c = '[' .. ('a'):rep(200000) .. 'b]*'\nlocal r = ('b'):rep(200000):find(c)",
       std::string("m/init.lua:2: ") + kBudget},
      {"a long frontier set over a long subject",
       "local c = '%f[' .. ('a'):rep(20000) .. ']'\nlocal r = ('b'):rep(20000):find(c)",
       std::string("m/init.lua:2: ") + kBudget},
      {"empty string repeated", "local s = (''):rep(2000000000)", std::string("m/init.lua:1: ") + kBudget},
      {"empty string repeated a count past 32 bits", "local s = (''):rep(-4294967296 + 2147483647)",
       std::string("m/init.lua:1: ") + kBudget},
      {"deep pattern", "local r = ('a'):rep(300):match(('a?'):rep(250))", "m/init.lua:1: pattern too complex"},
      {"memory", "local t = {}\nfor i = 1, 1e9 do t[i] = i end", "out of memory (the mods' limit is 64 MB)"},
      {"syntax error", "x = = 1", "m/init.lua:1: unexpected symbol near '='"},
      {"precompiled", "\x1bLuaQ\x00\x01\x04", "m/init.lua: precompiled Lua is not loaded, ship the source"},
      {"three bytes go to the loader", "\x1bLu", "m/init.lua: unexpected end in precompiled chunk"},
      {"error object", "error({})", "error object is not a string"},
      {"number as error", "error(42, 0)", "42"},
      {"unknown event", "Mod.On('tick', function() end)",
       "m/init.lua:1: Mod.On: unknown event 'tick' (FloorEnter, StepChange, Tick, Message)"},
      {"Mod.On checks its arguments", "Mod.On('Tick', 3)", "m/init.lua:1: bad argument #2 to 'On' (function expected, got number)"},
      {"unknown event caught by the mod", "local ok, e = pcall(Mod.On, 'tick', print)\nassert(not ok)\nMod.Log(e)", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    // A new state for each case keeps one script's memory and switched-off mod away from the next,
    // and makes the mod under test index 0 each time.
    ModLua fresh([this](bool error, std::string_view line) { lines.push_back((error ? "E " : "I ") + std::string(line)); });
    const bool ran = fresh.LoadMod("m", "m/init.lua", Bytes(c.script));
    EXPECT_EQ(ran, c.error.empty());
    // A mod that failed to load still has an index, so it can be asked about here.
    EXPECT_EQ(fresh.IsDisabled(0), !c.error.empty());
    // The one case with an empty error catches the failure of Mod.On itself and logs the message.
    // An ordinary error inside pcall belongs to the mod, unlike the budget error, so it stays on
    // and no error line may appear.
    if (c.error.empty()) {
      EXPECT_TRUE(Errors().empty());
    } else {
      // The whole vector is compared, so a second error line for the same failure would also fail
      // the test.
      EXPECT_EQ(Errors(), std::vector<std::string>{"m: " + c.error + kOff});
    }
  }
}

// The charged table functions and the guarded xpcall handler keep Lua 5.1's
// results while the budget lasts.
TEST_F(ModLuaTest, ChargedTableFunctionsAndXpcallKeepTheirResults) {
  // The asserts follow one table: {3,1,2} becomes {9,3,1,2}, then gets 7 at the end and 5 at index
  // 9, beyond a gap. Once t[9] is cleared, the two removes give back 9 and 7 and leave three
  // entries to sort. maxn picks 10, the largest positive numeric key, and passes over the string
  // key and -3.
  ASSERT_TRUE(Load("m", R"(
local t = {3, 1, 2}
table.insert(t, 1, 9) assert(t[1] == 9 and #t == 4)
table.insert(t, 7) assert(t[5] == 7)
table.insert(t, 9, 5) assert(t[9] == 5) t[9] = nil
assert(table.remove(t, 1) == 9) assert(table.remove(t) == 7) assert(#t == 3)
assert(table.remove({}) == nil)
table.sort(t) assert(t[1] == 1 and t[2] == 2 and t[3] == 3)
table.sort(t, function(a, b) return a > b end) assert(t[1] == 3 and t[3] == 1)
local s = {'b', 'a', 'c'} table.sort(s) assert(s[1] == 'a' and s[3] == 'c')
local ok, e = pcall(table.sort, {1, 'a'}) assert(not ok and e:find('attempt to compare'))
assert(table.maxn({[1] = 1, [10] = 2, [2.5] = 3, x = 4, [-3] = 5}) == 10)
assert(table.maxn({}) == 0)
local done, r = xpcall(function() error('x', 0) end, function(m) return 'handled ' .. m end)
assert(not done)
Mod.Log(r, select('#', xpcall(function() return 1, 2 end, print)))
)"));
  // The 3 counts what a successful xpcall returns: true, then 1 and 2. The failed call gave the
  // handler's return value as its second result.
  EXPECT_EQ(Infos(), std::vector<std::string>{"m: handled x 3"});
  EXPECT_TRUE(Errors().empty());
}

// What insert and remove are charged is what Lua 5.1's loops move: the
// position is a C int (2^32 + 1 is 1) and a negative insert position moves
// more entries than the table has.
TEST(MeteredTables, InsertAndRemoveAreChargedTheEntriesLuaMoves) {
  struct Case {
    // 64 bits wide so that 2^32 + 1 reaches the functions whole and the cut to a C int is theirs
    // to make.
    std::int64_t pos;
    std::uint64_t insertMoves;  // for a table of 3 entries
    std::uint64_t removeMoves;
  };
  // With 3 entries the first free index is 4, and an insert at p below it moves 4 - p entries: 3
  // for p = 1, 5 for p = -1, 2147483651 for the far negative one. At 4 or beyond nothing moves. A
  // remove at p moves 3 - p entries, but only for p from 1 to 3; elsewhere Lua 5.1 returns without
  // touching the table.
  const Case cases[] = {
      {-2147483647, 2147483651u, 0}, {-1, 5, 0}, {0, 4, 0}, {1, 3, 2},
      {3, 1, 0},                     {4, 0, 0}, {9, 0, 0}, {(std::int64_t{1} << 32) + 1, 3, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pos);
    EXPECT_EQ(TableInsertMoves(3, c.pos), c.insertMoves);
    EXPECT_EQ(TableRemoveMoves(3, c.pos), c.removeMoves);
  }
  // On an empty table, position 1 is the free slot for an insert and out of range for a remove.
  EXPECT_EQ(TableInsertMoves(0, 1), 0u);
  EXPECT_EQ(TableRemoveMoves(0, 1), 0u);
}

TEST_F(ModLuaTest, TheBudgetStartsAgainForEveryHandlerCallAndOtherModsGoOn) {
  // Each turn of this loop takes two Lua instructions, the addition and the loop step, so one call
  // costs about 15 million. Three calls add up to 45 million, a sum that must not build up from
  // one Tick to the next.
  ASSERT_TRUE(Load("busy", "Mod.On('Tick', function() local n = 0 for i = 1, 7500000 do n = n + 1 end Mod.Log('done') end)"));
  ASSERT_TRUE(Load("loops", "Mod.On('Tick', function() while true do end end)"));
  ASSERT_TRUE(Load("after", "Mod.On('Tick', function(dt) Mod.Log('tick', dt) end)"));
  // One tick shows that the mod after the endless loop still runs. The next two show that `loops`
  // is skipped once it is off, since its error line must appear just once.
  for (int i = 0; i < 3; ++i) lua.Tick(0.5f);
  // Handlers run in load order, and 0.5 is exact in binary, so the float prints without a rounding
  // tail.
  EXPECT_EQ(Infos(), (std::vector<std::string>{"busy: done", "after: tick 0.5", "busy: done", "after: tick 0.5",
                                               "busy: done", "after: tick 0.5"}));
  EXPECT_EQ(Errors(), std::vector<std::string>{std::string("loops: loops/init.lua:1: ") + kBudget + kOff});
  EXPECT_FALSE(lua.IsDisabled(0));
  EXPECT_TRUE(lua.IsDisabled(1));
}

// The host's own protected entries (a load, a delivery, the release of a
// disabled mod) pass through the hook too; the figures left by the last call
// must not be judged there. Every count of calls a handler can leave before
// the next entry is swept: the bar is the same for each.
TEST(ModLuaBetweenCalls, AnOverrunInCWorkEndsOnlyTheModThatSpentItAndFreesItsMemory) {
  for (int n = 0; n < 130; ++n) {
    SCOPED_TRACE(n);
    ModLua lua([](bool, std::string_view) {});
    // Measured before any mod is loaded, so the later checks are about what the mods hold and not
    // about the size of the bare state.
    const std::uint64_t empty = lua.BytesInUse();
    // About 4 MiB held by the handler alone.
    const std::string a = "local big = {} for i = 1, 2e5 do big[i] = i end\nlocal function f() end\n"
                          "Mod.On('Tick', function() local k = #big for i = 1, " + std::to_string(n) +
                          " do f() end string.rep('x', 30000000) end)";
    ASSERT_TRUE(lua.LoadMod("a", "a/init.lua", Bytes(a)));
    ASSERT_TRUE(lua.LoadMod("b", "b/init.lua", Bytes("Mod.On('Tick', function() end)")));
    // Proves that the table is really held before the tick; otherwise the check for freed memory
    // at the end could pass with nothing to free. 2e5 numbers sit in an array grown to 2^18 slots
    // of 16 bytes, or 4 MiB, and 3 leaves some room.
    ASSERT_GT(lua.BytesInUse(), empty + (3u << 20));
    lua.Tick(1.0f / 60.0f);
    EXPECT_TRUE(lua.IsDisabled(0));
    // b's handler is empty and comes right after a's in the same delivery, so it could only go off
    // for work that was a's.
    EXPECT_FALSE(lua.IsDisabled(1)) << "b switched off for a's budget";
    // The delivery held a's handler list while a was switched off; a load
    // ends in a full collection, after which nothing may hold it.
    ASSERT_TRUE(lua.LoadMod("c", "c/init.lua", Bytes("")));
    // The 1 MiB leaves room for what b and c themselves take, and is still far below the 4 MiB of
    // a's table.
    EXPECT_LT(lua.BytesInUse(), empty + (1u << 20)) << "a's handler table kept after a was switched off";
  }
}

// More than a second of the thread's CPU time between two deliveries (a pause,
// a floor change) is no part of either call.
TEST(ModLuaBetweenCalls, CpuTimeSpentBetweenDeliveriesIsNotChargedToTheNextHandler) {
  // A reading of 0 is taken to mean that the platform has no such clock. Without this skip the
  // wait below would never end, as the difference would stay 0.
  if (ThreadCpuNanoseconds() == 0) GTEST_SKIP() << "no thread CPU clock here";
  // All 130 states are made and called once first, so that a single wait lies between the two
  // calls of each. Waiting per state would take more than a second for every n.
  std::vector<std::unique_ptr<ModLua>> states;
  for (int n = 0; n < 130; ++n) {
    states.push_back(std::make_unique<ModLua>([](bool, std::string_view) {}));
    const std::string script = "local function f() end\nMod.On('FloorEnter', function() for i = 1, " +
                               std::to_string(n) + " do f() end end)";
    ASSERT_TRUE(states.back()->LoadMod("m", "m/init.lua", Bytes(script))) << n;
    states.back()->FloorEnter("f001", 0);
  }
  const std::uint64_t start = ThreadCpuNanoseconds();
  // volatile keeps the compiler from removing the counting, which has no other use.
  volatile std::uint64_t spin = 0;
  // The thread has to compute and not sleep, because its CPU clock stands still while it sleeps.
  // The extra tenth puts the gap clearly over the limit, and counting in blocks of 100,000 keeps
  // reads of the clock few.
  while (ThreadCpuNanoseconds() - start <= ModLua::kCpuLimitNs + ModLua::kCpuLimitNs / 10)
    for (int i = 0; i < 100000; ++i) spin = spin + 1;
  for (std::size_t n = 0; n < states.size(); ++n) {
    states[n]->FloorEnter("f002", 0);
    EXPECT_FALSE(states[n]->IsDisabled(0)) << "a handler of " << n << " calls";
  }
}

TEST_F(ModLuaTest, MemoryFreedByADisabledModReturnsToTheOthers) {
  // The hog fills the state up to the limit before it fails. The next mod needs 60 of the 64 MB,
  // so it loads only if nearly all of that has come back.
  EXPECT_FALSE(Load("hog", "local t = {}\nfor i = 1, 1e9 do t[i] = i end"));
  // 15 arrays of 2^18 numbers: 60 MiB.
  ASSERT_TRUE(Load("big", "keep = {}\nfor k = 1, 15 do local a = {} for i = 1, 262144 do a[i] = i end keep[k] = a end\n"
                          "Mod.On('Tick', function() Mod.Log(#keep, #keep[15]) end)"));
  EXPECT_GE(lua.BytesInUse(), 60ull << 20);
  lua.Tick(0.1f);
  // Read from a handler one event later, so the arrays have also outlived the load that made them.
  EXPECT_EQ(Infos(), std::vector<std::string>{"big: 15 262144"});
  EXPECT_EQ(Errors(), std::vector<std::string>{std::string("hog: out of memory (the mods' limit is 64 MB)") + kOff});
}

// A mod switched off during a delivery gives its memory back before the next
// mod of the same delivery runs, not at some later collection.
TEST_F(ModLuaTest, MemoryOfAModSwitchedOffInADeliveryReturnsToTheNextModAtOnce) {
  // 14 arrays of 2^18 numbers: 56 MiB, reached through the handler's environment.
  ASSERT_TRUE(Load("a", "keep = {}\nfor k = 1, 14 do local a = {} for i = 1, 262144 do a[i] = i end keep[k] = a end\n"
                        "Mod.On('Tick', function() error('x') end)"));
  // The result alone takes about 7.6 MiB. Next to a's 56 MiB that makes 63.6 before any working
  // copy or the libraries' own tables, so b succeeds only when a's arrays are gone by then.
  ASSERT_TRUE(Load("b", "Mod.On('Tick', function() Mod.Log(#string.rep('y', 8e6)) end)"));
  ASSERT_GE(lua.BytesInUse(), 56ull << 20);
  // a was loaded first, so its handler fails before b's runs within this one delivery.
  lua.Tick(0.1f);
  EXPECT_TRUE(lua.IsDisabled(0));
  EXPECT_FALSE(lua.IsDisabled(1));
  EXPECT_EQ(Errors(), std::vector<std::string>{std::string("a: a/init.lua:3: x") + kOff});
  EXPECT_EQ(Infos(), std::vector<std::string>{"b: 8000000"});
}

// Garbage is collected before the limit: beside 45 MiB kept, 60,000 tables of
// about 1 KiB each made and dropped at once fit; beside 70 MiB nothing does.
TEST_F(ModLuaTest, GarbageBesideLiveDataIsCollectedBeforeTheLimit) {
  // 64 values of 16 bytes make the 1 KiB per table. 60,000 of them come to nearly 59 MiB, which
  // passes the limit beside the 45 MiB kept unless garbage is collected on the way.
  std::string table = "{";
  for (int i = 0; i < 64; ++i) table += "i,";
  table += "}";
  // Doubling 'k' 20 times gives a 1 MiB piece. The number is appended to make each string
  // different: Lua stores equal strings once, so keep[i] = piece would hold the same single MiB
  // however often it ran.
  const auto script = [&](int keptMiB) {
    return "local piece = 'k' for i = 1, 20 do piece = piece .. piece end\n"
           "keep = {}\nfor i = 1, " + std::to_string(keptMiB) + " do keep[i] = piece .. i end\npiece = nil\n"
           "Mod.On('Tick', function() for i = 1, 6e4 do local g = " + table + " end Mod.Log(#keep) end)";
  };
  EXPECT_TRUE(Load("kept", script(45)));
  lua.Tick(0.1f);
  EXPECT_EQ(lines, std::vector<std::string>{"I kept: 45"});
  EXPECT_FALSE(lua.IsDisabled(0));
  lines.clear();
  EXPECT_FALSE(Load("over", script(70)));
  EXPECT_EQ(lines, std::vector<std::string>{std::string("E over: out of memory (the mods' limit is 64 MB)") + kOff});
  // The refusal falls on the mod that asked, though `kept` still holds its 45 MiB and is the
  // reason why so little was free.
  EXPECT_FALSE(lua.IsDisabled(0));
  EXPECT_TRUE(lua.IsDisabled(1));
}

// Pushing an event's arguments is host work: a refusal there disables the mod
// that was to get them instead of reaching Lua's panic, which ends the process.
TEST_F(ModLuaTest, MemoryRefusedForAnEventsArgumentsDisablesTheMod) {
  // Unlike the budget error, running out of memory can be caught by a mod, and it stays on. The
  // assert makes sure that the loop did reach the limit and did not simply finish its 100 rounds.
  ASSERT_TRUE(Load("fill", "keep = {}\n"
                           "local piece = 'x' for i = 1, 20 do piece = piece .. piece end\n"
                           "assert(not pcall(function() for i = 1, 100 do keep[i] = piece .. i end end))\n"
                           "Mod.On('Message', function(m) Mod.Log(#m) end)"));
  // Less than 4 MiB may be free here, or the 4 MiB message below would fit and the test would
  // prove nothing.
  ASSERT_GT(lua.BytesInUse() + (4u << 20), ModLua::kMemoryLimit);
  lua.Message(std::string(4u << 20, 'm'), "controller");
  EXPECT_TRUE(lua.IsDisabled(0));
  EXPECT_EQ(Errors(), std::vector<std::string>{std::string("fill: out of memory (the mods' limit is 64 MB)") + kOff});
  EXPECT_LT(lua.BytesInUse(), 1u << 20);
  // A further load shows that the state still works after the refusal.
  ASSERT_TRUE(Load("next", "Mod.Log('runs')"));
  EXPECT_EQ(Infos(), std::vector<std::string>{"next: runs"});
}

// The last bytes under the limit are taken and kept, so the host work of the
// next event (its arguments, the release of the mod's handlers) finds almost
// nothing free: the mod goes off with its one line and the program goes on.
TEST_F(ModLuaTest, MemoryRefusedAtTheVeryLimitDisablesTheMod) {
  // Filled in two stages: the load takes whole MiB pieces until one no longer fits, then the Tick
  // handler fills the rest with small linked tables. The global `tail` keeps that chain reachable,
  // so no collection can win the space back.
  ASSERT_TRUE(Load("brim", "keep = {}\n"
                           "local piece = 'x' for i = 1, 20 do piece = piece .. piece end\n"
                           "pcall(function() for i = 1, 100 do keep[i] = piece .. i end end)\n"
                           "local function fill() while true do tail = {tail} end end\n"
                           "Mod.On('Tick', function() pcall(fill) end)\n"
                           "Mod.On('Message', function(m) end)"));
  lua.Tick(0.1f);
  // The mod being on also shows that fill ended for lack of memory and not on its budget, which
  // pcall could not have contained.
  ASSERT_FALSE(lua.IsDisabled(0));
  // Fewer than 256 bytes are free, so even small allocations made by the host for the next event
  // may be refused.
  ASSERT_GT(lua.BytesInUse() + 256, ModLua::kMemoryLimit);
  lua.Message(std::string(4u << 20, 'm'), "controller");
  EXPECT_TRUE(lua.IsDisabled(0));
  EXPECT_EQ(Errors(), std::vector<std::string>{std::string("brim: out of memory (the mods' limit is 64 MB)") + kOff});
  EXPECT_LT(lua.BytesInUse(), 1u << 20);
  ASSERT_TRUE(Load("next", "Mod.Log('runs')"));
  EXPECT_EQ(Infos(), std::vector<std::string>{"next: runs"});
}

// ------------------------------------------------------------------- Mod.Log

TEST_F(ModLuaTest, LogLinesAreJoinedBySpacesAndEndAfterFiveHundred) {
  // Covers the edges of the formatting: no argument gives an empty line, nil and booleans are
  // written as words, and a __tostring that returns no string gives "?" and not an error.
  ASSERT_TRUE(Load("m", "Mod.Log()\nMod.Log(nil, true, 3)\nprint('p', 1.5)\nassert(print == Mod.Log)\n"
                        "Mod.Log(setmetatable({}, {__tostring = function() return {} end}))"));
  EXPECT_EQ(Infos(), (std::vector<std::string>{"m: ", "m: nil true 3", "m: p 1.5", "m: ?"}));
  lines.clear();
  // The 501st line is dropped and the 500th carries the notice, so the total stays at 500. The
  // error comes after the log is used up and must still be written, since it does not count as log
  // output.
  EXPECT_FALSE(Load("chatty", "for i = 1, 501 do Mod.Log('line', i) end\nerror('after')"));
  const auto infos = Infos();
  ASSERT_EQ(infos.size(), 500u);
  EXPECT_EQ(infos[0], "chatty: line 1");
  EXPECT_EQ(infos[499], "chatty: line 500 (further Mod.Log output of this mod is not written)");
  EXPECT_EQ(Errors(), std::vector<std::string>{std::string("chatty: chatty/init.lua:2: after") + kOff});
}

TEST_F(ModLuaTest, LongLogLinesAreCutAt4096Bytes) {
  // The limit covers the text after the "m: " prefix. In the second call 4095 letters and the
  // separating space make exactly 4096 bytes, so nothing of 'zz' is left.
  ASSERT_TRUE(Load("m", "local s = 'x' for i = 1, 23 do s = s .. s end\nMod.Log(s, s)\nMod.Log(('y'):rep(4095), 'zz')"));
  ASSERT_EQ(Infos().size(), 2u);
  EXPECT_EQ(Infos()[0], "m: " + std::string(4096, 'x'));
  EXPECT_EQ(Infos()[1], "m: " + std::string(4095, 'y') + " ");
}

// ------------------------------------------------------------ game providers

TEST_F(ModLuaTest, ProvidersAnswerFloorLoopAndStep) {
  // Loaded before any provider is set, so this sees the defaults: an empty floor name, loop 0 and
  // step 0.
  ASSERT_TRUE(Load("none", "Mod.Log(Mod.Floor() == '', Mod.Loop(), Mod.Step(), Mod.Name)"));
  // The providers are given in the order floor, loop, step. The floor name of 70 characters shows
  // the cut, as the mod gets 63 of them.
  lua.SetProviders({[] { return std::string(70, 'f'); }, [] { return 3; }, [] { return 14; }});
  ASSERT_TRUE(Load("some", "Mod.Log(#Mod.Floor(), Mod.Loop(), Mod.Step())"));
  EXPECT_EQ(Infos(), (std::vector<std::string>{"none: true 0 0 none", "some: 63 3 14"}));
}

// ---------------------------------------------------------------- the sandbox

TEST_F(ModLuaTest, NothingOutsideTheModsOwnEnvironmentIsReachable) {
  // Plants a global and a field in the string table for the two later mods to look for. They must
  // find neither.
  ASSERT_TRUE(Load("other", "secret = 'other'\nstring.x = 'other'"));
  // The list is walked by number up to 20 because a table full of nils has no usable length, and
  // the number passed to assert tells which entry was reachable. The metatable of strings is
  // hidden because all strings in a state share it, yet ('abc'):upper() must go on working through
  // it.
  ASSERT_TRUE(Load("m", R"(
    local unreachable = {io, os.execute, os.remove, os.exit, os.getenv, require, load, loadstring, dofile, loadfile,
                         getfenv, setfenv, collectgarbage, debug, newproxy, module, package, gcinfo, secret, string.x}
    for i = 1, 20 do assert(unreachable[i] == nil, i) end
    assert(type(os.clock()) == 'number' and type(os.time()) == 'number' and os.date('%Y') and os.difftime(2, 1) == 1)
    assert(_G.Mod == Mod and _G._G == _G)
    assert(_VERSION == 'Lua 5.1')
    assert(getmetatable('') == nil and getmetatable(1) == nil)
    local mt = {__index = {a = 1}}
    local t = setmetatable({}, mt)
    assert(getmetatable(t) == mt and t.a == 1)
    mt.__metatable = 'hidden'
    assert(getmetatable(t) == 'hidden')
    assert(not pcall(setmetatable, t, {}))
    string.x = 'mine'
    Mod.Log(string.x, ('abc'):upper(), type(string.find))
  )"));
  // m has set its own string.x by now, so a nil here shows that a change to a library table stays
  // within the mod that made it.
  ASSERT_TRUE(Load("third", "Mod.Log(string.x, secret, Mod.Name)"));
  EXPECT_EQ(Infos(), (std::vector<std::string>{"m: mine ABC function", "third: nil nil third"}));
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(ModLuaTest, PatternsKeepLua51Rules) {
  // show counts with select('#') so that nil results are turned into text too. A plain #t could
  // stop short of them.
  ASSERT_TRUE(Load("m", R"(
    local function show(...) local t = {...} for i = 1, select('#', ...) do t[i] = tostring(t[i]) end return table.concat(t, ',') end
    Mod.Log(show(('hello world'):find('o w')))
    Mod.Log(show(('hello world'):find('l+')))
    Mod.Log(show(('hello world'):find('(o)(r)')))
    Mod.Log(show(('a.b'):find('.', 1, true)))
    Mod.Log(show(('key = value'):match('^(%w+)%s*=%s*(%w+)$')))
    Mod.Log(show(('THE (quick) fox'):find('%((%a+)%)')))
    Mod.Log(show(('f(a(b)c)d'):match('%b()')))
    Mod.Log(show(('THE quick'):match('%f[%a]%a+', 4)))
    Mod.Log(show(('abcabc'):gsub('b', '[%0]')))
    Mod.Log(show(('hello world'):gsub('(%w+)', '%1 %1', 1)))
    Mod.Log(show(('$name is $age'):gsub('%$(%w+)', {name = 'ann', age = 3})))
    Mod.Log(show(('abc'):gsub('', '-')))
    Mod.Log(show(('x = 1, y = 2'):gsub('(%w+) = (%w+)', function(k, v) return v .. '=' .. k end)))
    local words = {}
    for w in ('one two  three'):gmatch('%a+') do words[#words + 1] = w end
    Mod.Log(table.concat(words, '|'))
    for k, v in ('a=1, b=2'):gmatch('(%w+)=(%w+)') do Mod.Log(k, v) end
    Mod.Log(show(('  trim  '):match('^%s*(.-)%s*$')))
    Mod.Log(show(('hello'):find('l', -2)))
    Mod.Log(show(('aaa'):match('()a()')))
    Mod.Log(show(('[x]'):find('[%]]')))
    Mod.Log(show(('abab'):find('(ab)%1')))
    Mod.Log(show(pcall(string.find, 'a', '[a')))
    Mod.Log(show(pcall(string.find, 'a', '%')))
    Mod.Log(show(pcall(string.match, 'a', '(')))
  )"));
  // One entry per Mod.Log call, in script order; the k, v loop gives two. Worth knowing: find('l',
  // -2) starts at the 4th of 5 letters, and gsub with an empty pattern on 'abc' matches 4 times,
  // once before each letter and once at the end.
  EXPECT_EQ(Infos(), (std::vector<std::string>{
                         "m: 5,7", "m: 3,4", "m: 8,9,o,r", "m: 2,2", "m: key,value", "m: 5,11,quick",
                         "m: (a(b)c)", "m: quick", "m: a[b]ca[b]c,2", "m: hello hello world,1",
                         "m: ann is 3,2", "m: -a-b-c-,4", "m: 1=x, 2=y,2", "m: one|two|three", "m: a 1", "m: b 2",
                         "m: trim", "m: 4,4", "m: 1,2", "m: 3,3", "m: 1,4,ab",
                         "m: false,malformed pattern (missing ']')", "m: false,malformed pattern (ends with '%')",
                         "m: false,unfinished capture"}));
}

// A back-reference to a position capture ("()%1") holds no text: it never
// matches, costs a step, and the positions the search walks are still charged.
TEST_F(ModLuaTest, ABackReferenceToAPositionCaptureNeverMatches) {
  for (const int length : {500, 1022, 1023, 2000, 3000}) {
    for (const char* pattern : {"a()%1", "()%1"}) {
      lines.clear();
      ModLua mods(
          [this](bool error, std::string_view line) { lines.push_back((error ? "E " : "I ") + std::string(line)); });
      const std::string script = "local s = string.rep('a', " + std::to_string(length) + ")\n" +
                                 "Mod.Log(pcall(string.find, s, '" + pattern + "'))\n" +
                                 "Mod.Log(s:match('" + pattern + "'), select('#', s:gsub('" + pattern + "', 'x')))";
      EXPECT_TRUE(mods.LoadMod("m", "m/init.lua", Bytes(script))) << pattern << " on " << length;
      // find gives a lone nil after pcall's true. The match is cut to one value because another
      // argument follows it, and the 2 counts gsub's results, the unchanged string and the number
      // of replacements.
      EXPECT_EQ(lines, (std::vector<std::string>{"I m: true nil", "I m: nil 2"})) << pattern << " on " << length;
      EXPECT_FALSE(mods.IsDisabled(0));
    }
  }
  // 2000 searches walk 6,000,000 positions; with 15,000,000 instructions of
  // loop after them the call is over its budget only when the walk was charged.
  for (const bool search : {false, true}) {
    lines.clear();
    ModLua mods(
        [this](bool error, std::string_view line) { lines.push_back((error ? "E " : "I ") + std::string(line)); });
    // A search over 2999 letters tries 3000 starts, as the end of the string counts too; 2000
    // searches make the 6,000,000. The run without the search must finish, which proves that the
    // loop alone is within the budget.
    const std::string script = std::string("local s = string.rep('a', 2999)\n") +
                               (search ? "for i = 1, 2000 do s:find('()%1') end\n" : "") +
                               "for i = 1, 15000000 do end\nMod.Log('done')";
    EXPECT_EQ(mods.LoadMod("m", "m/init.lua", Bytes(script)), !search);
    if (search)
      EXPECT_EQ(lines, (std::vector<std::string>{std::string("E m: m/init.lua:3: ") + kBudget + kOff}));
    else
      EXPECT_EQ(lines, std::vector<std::string>{"I m: done"});
  }
}

// Lua 5.1's own string library is the reference: seeded random patterns and
// subjects go through both, and every result and error message must agree.
TEST_F(ModLuaTest, PatternsAgreeWithLua51sOwnMatcher) {
  // Both sides run this same text, first in the chunk and under the same chunk name, so that an
  // error raised inside the gmatch function carries the same line number in both. Anything
  // specific to one side has to be appended after it.
  constexpr const char* kCompare = R"(
    local function show(...)
      local t = {...}
      for i = 1, select('#', ...) do t[i] = tostring(t[i]) end
      return table.concat(t, ',', 1, select('#', ...))
    end
    local function all(s, p)
      local seen = {}
      local ok, e = pcall(function() for a, b in s:gmatch(p) do seen[#seen + 1] = tostring(a) .. '/' .. tostring(b) end end)
      return show(pcall(string.find, s, p)) .. ' | ' .. show(pcall(string.find, s, p, 3)) .. ' | ' ..
             show(pcall(string.match, s, p)) .. ' | ' .. show(pcall(string.gsub, s, p, '<%0%1>')) .. ' | ' ..
             show(pcall(string.gsub, s, p, function(...) return select('#', ...) end, 2)) .. ' | ' ..
             tostring(ok) .. ',' .. tostring(e) .. ',' .. table.concat(seen, ';')
    end
  )";
  // The reference: a plain state with the library as Lua ships it.
  std::unique_ptr<lua_State, void (*)(lua_State*)> owner(luaL_newstate(), lua_close);
  lua_State* L = owner.get();
  ASSERT_TRUE(L);
  luaL_openlibs(L);
  const std::string chunk = std::string(kCompare) + " return all";
  // Loading and running both return 0 on success, so the || is 0 only when both worked. The chunk
  // leaves the function `all` on the stack.
  ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "@m/init.lua") || lua_pcall(L, 0, 1, 0), 0)
      << lua_tostring(L, -1);
  const int reference = lua_gettop(L);

  // Some parts are incomplete on their own, such as "%", "[" and "(", so the random patterns
  // include malformed ones and the error messages are compared as well.
  const char* patternParts[] = {"a", "b", "%", "[", "]", "^", "$", "(", ")", ".", "*", "+", "-", "?", "%a",
                                "%d", "%b()", "%f[%a]", "%1", " ", "[^a]", "[a-c]", "%s"};
  const char* subjectParts[] = {"a", "b", "c", "(", ")", " ", "1", "]", "ab"};
  // The fixed seed gives the same cases on every run. The standard fixes this generator's output
  // but not that of the distributions, hence the plain remainders below.
  std::mt19937 random(20261218);
  std::vector<std::string> expected;
  std::vector<std::pair<std::string, std::string>> cases;
  for (int i = 0; i < 2000; ++i) {
    std::string pattern;
    std::string subject;
    // The loop runs down to and including 0, so a pattern has 1 to 6 parts, and a subject below
    // has 1 to 10.
    for (int n = random() % 6; n >= 0; --n) pattern += patternParts[random() % std::size(patternParts)];
    for (int n = random() % 10; n >= 0; --n) subject += subjectParts[random() % std::size(subjectParts)];
    lua_pushvalue(L, reference);
    lua_pushlstring(L, subject.data(), subject.size());
    lua_pushlstring(L, pattern.data(), pattern.size());
    ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0) << lua_tostring(L, -1);
    // Copied before the pop, because Lua may free the string once it is off the stack.
    expected.push_back(lua_tostring(L, -1));
    lua_pop(L, 1);
    cases.emplace_back(std::move(pattern), std::move(subject));
  }
  // Ours, 400 cases per mod (a mod writes at most 500 lines).
  for (std::size_t first = 0; first < cases.size(); first += 400) {
    lines.clear();
    ModLua mods([this](bool error, std::string_view line) { lines.push_back((error ? "E " : "I ") + std::string(line)); });
    ASSERT_TRUE(mods.LoadMod("m", "m/init.lua",
                             Bytes(std::string(kCompare) + "Mod.On('Message', function(p, s) Mod.Log(all(s, p)) end)")));
    // The pattern travels as the first event argument and the subject as the second. The handler
    // swaps them for `all`, which takes the subject first.
    for (std::size_t i = first; i < first + 400 && i < cases.size(); ++i) mods.Message(cases[i].first, cases[i].second);
    // Checked before the results, so that a mod switched off halfway shows its reason and not just
    // a missing line.
    ASSERT_EQ(Errors(), std::vector<std::string>{});
    const auto got = Infos();
    for (std::size_t i = first; i < first + 400 && i < cases.size(); ++i) {
      ASSERT_EQ(got.at(i - first), "m: " + expected[i])
          << "pattern '" << cases[i].first << "' on '" << cases[i].second << "'";
    }
  }
}

// ------------------------------------------------------------------ delivery

TEST_F(ModLuaTest, EventsReachTheirHandlersWithTheirArguments) {
  // Each round of the loop has its own local e, so each of the four handlers logs the event it was
  // registered for.
  ASSERT_TRUE(Load("m", "for _, e in ipairs({'FloorEnter', 'StepChange', 'Tick', 'Message'}) do\n"
                        "  Mod.On(e, function(...) Mod.Log(e, ...) end)\nend"));
  lua.FloorEnter("f050", 2);
  lua.StepChange(13, 14);
  lua.Tick(0.25f);
  lua.Message("Play", "controller");
  EXPECT_EQ(Infos(), (std::vector<std::string>{"m: FloorEnter f050 2", "m: StepChange 13 14", "m: Tick 0.25",
                                               "m: Message Play controller"}));
}

TEST_F(ModLuaTest, AFailingHandlerEndsItsModsHandlersNowAndLater) {
  // The failure must silence the mod's second Tick handler in the same delivery, and its Message
  // handler too, which belongs to another event.
  ASSERT_TRUE(Load("m", "Mod.On('Tick', function() error('first') end)\n"
                        "Mod.On('Tick', function() Mod.Log('second') end)\n"
                        "Mod.On('Message', function() Mod.Log('message') end)"));
  ASSERT_TRUE(Load("other", "Mod.On('Tick', function() Mod.Log('other') end)"));
  lua.Tick(0.1f);
  lua.Tick(0.1f);
  lua.Message("x", "controller");
  EXPECT_EQ(Errors(), std::vector<std::string>{std::string("m: m/init.lua:1: first") + kOff});
  EXPECT_EQ(Infos(), (std::vector<std::string>{"other: other", "other: other"}));
}

TEST_F(ModLuaTest, HandlersAddedDuringADeliveryRunFromTheNextOne) {
  ASSERT_TRUE(Load("m", "Mod.On('Tick', function()\n"
                        "  Mod.Log('tick')\n"
                        "  Mod.On('Tick', function() Mod.Log('added') end)\n"
                        "end)"));
  // The first tick adds a handler that waits. The second runs the original and that one, while the
  // handler added during the second waits in turn, so there are three lines in the end and not
  // four.
  lua.Tick(0.1f);
  EXPECT_EQ(Infos(), std::vector<std::string>{"m: tick"});
  lua.Tick(0.1f);
  EXPECT_EQ(Infos(), (std::vector<std::string>{"m: tick", "m: tick", "m: added"}));
}

TEST_F(ModLuaTest, AnEventRaisedDuringADeliveryIsDropped) {
  // The floor provider is called from inside the Tick handler through Mod.Floor, which makes its
  // Message a nested event. An event kept for later would show up as "message inner".
  lua.SetProviders({[this] {
                      lua.Message("inner", "controller");
                      return std::string("f000");
                    },
                    {}, {}});
  ASSERT_TRUE(Load("m", "Mod.On('Tick', function() Mod.Log('tick', Mod.Floor()) end)\n"
                        "Mod.On('Message', function(m) Mod.Log('message', m) end)"));
  lua.Tick(0.1f);
  // Sent after the tick is over, this one must arrive, so the mark of a running delivery has to be
  // taken back at its end.
  lua.Message("outer", "controller");
  EXPECT_EQ(Infos(), (std::vector<std::string>{"m: tick f000", "m: message outer"}));
}

TEST_F(ModLuaTest, AModDisabledAtLoadKeepsItsIndexAndNoHandlers) {
  EXPECT_FALSE(Load("bad", "Mod.On('Tick', function() Mod.Log('bad tick') end)\nerror('late')"));
  ASSERT_TRUE(Load("good", "Mod.On('Tick', function() Mod.Log('good tick', Mod.Name) end)"));
  lua.Tick(0.1f);
  EXPECT_EQ(lua.ModCount(), 2u);
  EXPECT_TRUE(lua.IsDisabled(0));
  EXPECT_FALSE(lua.IsDisabled(1));
  EXPECT_EQ(Infos(), std::vector<std::string>{"good: good tick good"});
}

TEST_F(ModLuaTest, EventNamesInOrder) {
  EXPECT_EQ(ModLua::EventName(0), "FloorEnter");
  EXPECT_EQ(ModLua::EventName(1), "StepChange");
  EXPECT_EQ(ModLua::EventName(2), "Tick");
  EXPECT_EQ(ModLua::EventName(3), "Message");
  // An index past the last event gives an empty name.
  EXPECT_EQ(ModLua::EventName(4), "");
}

}  // namespace
}  // namespace hv
