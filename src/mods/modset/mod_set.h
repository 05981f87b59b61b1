// The set of mods the player installed and the one that asset look-ups
// consult.
//
// The mod loader is not built yet: LoadModSet reads no mod, gives an empty
// set, and names each folder it leaves unloaded among the problems, so the
// log tells the player why an installed mod has no effect.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hv::mods {

struct Mod {
  std::string folderName;
  std::string name;     // from mod.json; empty when it gives none
  std::string version;  // from mod.json; empty when it gives none
  bool enabled = true;
  bool hasInitLua = false;
  std::vector<std::string> files;  // asset files the mod replaces or adds
  std::filesystem::path folder;    // the mod's folder
};

class ModSet {
 public:
  std::vector<Mod> mods;  // in load order

  // Asset files replaced by the mods that are on.
  std::size_t ReplacedFiles() const;
  // No mods, no files and no stage edits: the set changes nothing.
  bool Empty() const;
};

// Loads the mods in `folder`; `enabled` holds the player's on/off choice per
// mod name. Problems with single mods are appended to `problems`; the load
// itself does not fail.
std::unique_ptr<ModSet> LoadModSet(const std::filesystem::path& folder, const std::map<std::string, bool>& enabled,
                                   std::vector<std::string>& problems);

// Makes `set` the one asset look-ups consult; an empty set counts as none.
// The caller keeps the set alive while it is current.
void SetCurrentModSet(const ModSet* set);
// The set asset look-ups consult, or null.
const ModSet* CurrentModSet();

}  // namespace hv::mods
