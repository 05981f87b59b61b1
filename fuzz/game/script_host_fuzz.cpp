// Fuzz target: a stage script run through the script host, as a stage's
// scripts are when it registers, then the host's calls into the scripts
// (a game-step callback, a trap's Exec) and a stub-heavy API round. The
// harness alone bounds the instructions a chunk may run, so endless loops in
// the input end as a script error instead of a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/params/lua_api.h"
#include "game/scripts/game_objects.h"
#include "game/scripts/nazo.h"
#include "game/scripts/script_host.h"
#include "game/stages/stage.h"

namespace {

void StopRunaway(lua_State* L, lua_Debug*) { luaL_error(L, "fuzz: instruction budget spent"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  hv::game::GameObjects objects(nullptr);
  hv::game::Nazo nazo;
  hv::game::ScriptHost host;
  hv::game::ScriptHost::Hooks hooks;
  hooks.objects = &objects;
  hooks.nazo = &nazo;
  if (!host.Init(std::move(hooks))) return 0;
  lua_sethook(host.Lua().L(), StopRunaway, LUA_MASKCOUNT, 200000);
  hv::game::Stage stage;
  stage.path = "/Assets/fuzz.fpk";
  stage.scripts.push_back({"fuzz.lua", std::vector<std::uint8_t>(data, data + size)});
  host.LoadStageScripts(stage);
  host.CallGameState("OnInit");
  (void)host.CallTrapExec("as/fuzz.lua", stage, nullptr, nullptr, hv::game::TrapFlag::Enter);
  return 0;
}
