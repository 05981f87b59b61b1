// The script host measured against bare Lua in the same run:
//  - CallTrapExec (module lookup, argument table, traceback handler, result)
//    against a bare lua_pcall of an empty function taking one new table;
//  - a script calling a stub and Zelk.Log (debug lines off) against the same
//    script calling an empty C function;
//  - the game's own table.sort and string.format with a mod's file loaded
//    against the same script in a state with none.
// Every timed call's result is checked.
#include <benchmark/benchmark.h>

#include <string_view>
#include <vector>

#include "core/log.h"
#include "formats/params/lua_api.h"
#include "game/scripts/lua_state.h"
#include "game/scripts/script_host.h"
#include "game/stages/stage.h"

namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

int Empty(lua_State*) { return 0; }

struct Host {
  Host() {
    host.Init({});
    host.Lua().RunChunk(Bytes("trap = { Exec = function(t) return 1 end }\n"
                              "function Bare(t) end\n"
                              "function CallStub(n) for i = 1, n do QorvGameStatus.GetGameFlag('a', i) end end\n"
                              "function CallLog(n) for i = 1, n do Zelk.Log('a', i) end end\n"
                              "function CallEmpty(n) for i = 1, n do Bench.Empty('a', i) end end\n"),
                        "bench.lua");
    const hv::game::LuaState::FunctionEntry entries[] = {{"Empty", Empty}, {nullptr, nullptr}};
    host.Lua().RegisterFunctions("Bench", entries);
  }
  hv::game::ScriptHost host;
  hv::game::Stage stage;
};

void BM_BarePcall(benchmark::State& state) {
  Host h;
  lua_State* L = h.host.Lua().L();
  for (auto _ : state) {
    lua_getglobal(L, "Bare");
    lua_createtable(L, 0, 4);
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isnil(L, -1)) state.SkipWithError("bare call failed");
    lua_pop(L, 1);
  }
}
BENCHMARK(BM_BarePcall);

void BM_CallTrapExec(benchmark::State& state) {
  Host h;
  for (auto _ : state) {
    if (h.host.CallTrapExec("as/trap.lua", h.stage, nullptr, nullptr, hv::game::TrapFlag::Enter) != 1) {
      state.SkipWithError("Exec failed");
    }
  }
}
BENCHMARK(BM_CallTrapExec);

void ScriptLoop(benchmark::State& state, const char* function) {
  Host h;
  hv::SetLogSilenced(true);
  for (auto _ : state) {
    if (!h.host.Lua().CallFunction("_G", function, 1, 0, [](lua_State* L) { lua_pushnumber(L, 1000); })) {
      state.SkipWithError("script loop failed");
    }
  }
  hv::SetLogSilenced(false);
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_EmptyCFunction(benchmark::State& state) { ScriptLoop(state, "CallEmpty"); }
void BM_StubCall(benchmark::State& state) { ScriptLoop(state, "CallStub"); }
void BM_ZelkLog(benchmark::State& state) { ScriptLoop(state, "CallLog"); }
BENCHMARK(BM_EmptyCFunction);
BENCHMARK(BM_StubCall);
BENCHMARK(BM_ZelkLog);

// 1,000 numbers sorted without a comparator and 1,000 string.format calls,
// from the game's own code.
void SortAndFormat(benchmark::State& state, bool modLoaded) {
  hv::game::LuaState lua;
  if (modLoaded) lua.RunModChunk(Bytes("x = 1"), "as/qorv/scripts/game_state.lua", "bench");
  lua.RunChunk(Bytes("function Work()\n"
                     "  local t = {} for i = 1, 1000 do t[i] = (i * 7919) % 1009 end table.sort(t)\n"
                     "  local n = 0 for i = 1, 1000 do n = n + #string.format('%d', t[i]) end return n\n"
                     "end\n"),
               "bench.lua");
  int first = 0;
  for (auto _ : state) {
    if (!lua.CallFunction("_G", "Work", 0, 1, nullptr, &first) || lua_tonumber(lua.L(), first) != 2902) {
      state.SkipWithError("sort and format failed");
    }
    lua_settop(lua.L(), 0);
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}

void BM_SortAndFormatNoMod(benchmark::State& state) { SortAndFormat(state, false); }
void BM_SortAndFormatModLoaded(benchmark::State& state) { SortAndFormat(state, true); }
BENCHMARK(BM_SortAndFormatNoMod);
BENCHMARK(BM_SortAndFormatModLoaded);

}  // namespace
