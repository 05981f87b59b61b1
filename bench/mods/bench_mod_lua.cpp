// The cost of the mods' budget and of an event nobody listens to, each beside
// its reference in the same run:
//  - reference: a Lua function looping about 10^7 instructions, in a plain
//    state without a hook, called through lua_pcall;
//  - the same loop as a mod's Tick handler, under the count hook (aim: within
//    1.1x the reference);
//  - reference: an empty call of a function that is not inlined;
//  - ModLua::Tick with a mod loaded that has no Tick handler (aim: within 2x).
// Every timed call's result is checked. On a busy machine run with
// --benchmark_enable_random_interleaving=true: the loops are long enough for
// the order of runs and the clock speed to shift them.
#include <benchmark/benchmark.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "formats/params/lua_api.h"
#include "mods/lua/mod_lua.h"

namespace {

// FORLOOP and ADD per round: 2 * 5,000,000 instructions.
constexpr const char* kLoop = "local n = 0 for i = 1, 5000000 do n = n + 1 end";

std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void BM_LoopWithoutHook(benchmark::State& state) {
  std::unique_ptr<lua_State, void (*)(lua_State*)> owner(luaL_newstate(), lua_close);
  lua_State* L = owner.get();
  // The same function as the mod's handler, called the same way.
  const std::string chunk = std::string("return function() ") + kLoop + " return n end";
  if (!L || luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
    state.SkipWithError("the reference chunk does not load");
    return;
  }
  for (auto _ : state) {
    lua_pushvalue(L, -1);
    if (lua_pcall(L, 0, 1, 0) != 0 || lua_tointeger(L, -1) != 5000000) {
      state.SkipWithError("the reference loop failed");
      return;
    }
    lua_pop(L, 1);
  }
}
BENCHMARK(BM_LoopWithoutHook)->Unit(benchmark::kMillisecond);

void BM_LoopAsModTickHandler(benchmark::State& state) {
  int done = 0;
  hv::ModLua lua([](bool, std::string_view) {});
  // The handler asks for the floor only when its loop ran to the end.
  lua.SetProviders({[&done] {
                      ++done;
                      return std::string();
                    },
                    {}, {}});
  const std::string script =
      std::string("Mod.On('Tick', function() ") + kLoop + " if n == 5000000 then Mod.Floor() end end)";
  if (!lua.LoadMod("bench", "bench/init.lua", Bytes(script))) {
    state.SkipWithError("the mod does not load");
    return;
  }
  int expected = 0;
  for (auto _ : state) {
    lua.Tick(1.0f / 60.0f);
    if (++expected != done || lua.IsDisabled(0)) {
      state.SkipWithError("the handler did not finish its loop");
      return;
    }
  }
}
BENCHMARK(BM_LoopAsModTickHandler)->Unit(benchmark::kMillisecond);

[[gnu::noinline]] void EmptyCall(float seconds) { benchmark::DoNotOptimize(seconds); }

void BM_EmptyOutOfLineCall(benchmark::State& state) {
  for (auto _ : state) EmptyCall(1.0f / 60.0f);
}
BENCHMARK(BM_EmptyOutOfLineCall);

void BM_TickWithoutHandlers(benchmark::State& state) {
  int lines = 0;
  hv::ModLua lua([&lines](bool, std::string_view) { ++lines; });
  if (!lua.LoadMod("quiet", "quiet/init.lua", Bytes("Mod.On('Message', function() Mod.Log('message') end)"))) {
    state.SkipWithError("the mod does not load");
    return;
  }
  hv::ModLua* ticked = &lua;
  for (auto _ : state) {
    // The test of the handler count is inline: the state is made opaque each
    // time so the compiler cannot hoist it out of the loop and time nothing.
    benchmark::DoNotOptimize(ticked);
    benchmark::ClobberMemory();
    float seconds = 1.0f / 60.0f;
    benchmark::DoNotOptimize(seconds);
    ticked->Tick(seconds);
    if (lines != 0) {
      state.SkipWithError("a Tick reached a mod without a Tick handler");
      return;
    }
  }
  if (lua.IsDisabled(0)) state.SkipWithError("the mod was disabled");
}
BENCHMARK(BM_TickWithoutHandlers);

}  // namespace
