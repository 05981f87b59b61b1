// The mods' "init.lua" scripts, run in the mods' own Lua state.
#include "core/log.h"
#include "game/session/game.h"
#include "mods/lua/mod_lua.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/override_file.h"

namespace hv::game {

// Runs the init.lua of each active mod that has one, in the set's order and all through the one
// ModLua kept in modLua. A script that cannot be found or read is logged and skipped, and the next
// mod still gets its turn.
void Game::LoadModScripts(const mods::ModSet& set) {
  for (const mods::Mod& mod : set.mods) {
    if (!mod.active || !mod.hasInitLua) continue;
    const std::string& shown = mod.DisplayName();
    const std::filesystem::path script = mods::FindInFolder(mod.folderPath, "init.lua", false);
    const auto bytes = script.empty() ? std::nullopt : mods::ReadOverrideFile(script);
    if (!bytes) {
      LogWarn("mods: {}: init.lua cannot be read", shown);
      continue;
    }
    // Made at the first readable script, so a set without one creates nothing. The providers
    // capture this and read floor, loop and step when called, not as they were at load.
    if (!modLua) {
      modLua = std::make_unique<ModLua>([](bool error, std::string_view text) {
        if (error)
          LogError("mods: {}", text);
        else
          LogInfo("mod: {}", text);
      });
      modLua->SetProviders({[this] { return floors->CurrentFloorName(); },
                            [this] { return static_cast<int>(floors->loop); },
                            [this] { return steps->currentStep; }});
    }
    if (modLua->LoadMod(shown, mod.folderName + "/init.lua", *bytes)) LogInfo("mods: {} init.lua ran", shown);
  }
}

}  // namespace hv::game
