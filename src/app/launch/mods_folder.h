// The mods folder step of the start-up: which folder, when it is skipped, the
// README.txt of a new empty folder, loading the set and its log lines.
//
// Runs once on the main thread after hv.ini was read (the per-mod on/off
// table comes from it) and before the graphics objects are set up.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "mods/modset/mod_set.h"

namespace hv {

struct ModsFolderRequest {
  std::filesystem::path modsOption;  // --mods; empty when not given
  bool noMods = false;               // --no-mods
  bool headless = false;
  std::filesystem::path programFolder;     // the default folder is its "mods"
  const std::map<std::string, bool>* enabled = nullptr;  // per-mod on/off; null: none
};

// README.txt of a new mods folder: three lines, each ending in CR LF, with
// `sourceUrl` at the end of the third.
std::string ModsReadmeText(std::string_view sourceUrl);

// The web address of the project's source repository, set by the build.
std::string_view ProjectSourceUrl();

// The log line of one loaded mod: "mods: <name> <version> (<n> files)", the
// folder name standing in for a missing name and "-" for a missing version,
// then ", disabled" and ", init.lua" when they apply.
std::string ModLine(const mods::Mod& mod);

// Whether the run has mods loaded for the game's mod tools (the F8 inspector):
// the loaded set has an active mod, whether or not it replaces any file or
// edits a stage yet (a first mod may hold only mod.json or init.lua). The
// current set (mods::CurrentModSet) is null for such a set, so it cannot tell.
bool ModsLoaded(const mods::ModSet* set);

// The whole step. The loaded set (when a folder was loaded) replaces the one
// in `slot` and becomes the current set; everything found is logged.
void SetUpModsFolder(const ModsFolderRequest& request, std::unique_ptr<mods::ModSet>& slot);

}  // namespace hv
