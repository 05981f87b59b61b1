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
#include <array>
#include <string>
#include <string_view>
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

// One edit of a mod's level.json: of the models or of the lights a stage's
// entity files place; exactly one of `model` and `light` is not empty.
struct LevelEdit {
  std::string mod;
  std::string stage;  // stage pattern
  std::string model;  // entity name pattern
  std::string light;  // entity name pattern
  bool hide = false;
  bool collision = true;
  std::array<float, 3> move{0, 0, 0};
  std::array<float, 3> turn{0, 0, 0};  // degrees
  std::array<float, 3> scale{1, 1, 1};
  std::string replace;  // model file
  bool off = false;
  std::array<float, 3> tint{1, 1, 1};
  float brightness = 1.0f;
};

// A model a mod's level.json adds to a stage.
struct LevelAddition {
  std::string mod;
  std::string stage;  // stage pattern
  std::string model;  // model file
  std::string name;
  std::array<float, 3> at{0, 0, 0};
  std::array<float, 3> turn{0, 0, 0};  // degrees
  std::array<float, 3> scale{1, 1, 1};
  std::string collision = "box";  // "box", "mesh" or "none"
};

class ModSet {
 public:
  std::vector<Mod> mods;  // in load order
  std::vector<LevelEdit> levelEdits;          // in the order the mods were read
  std::vector<LevelAddition> levelAdditions;  // in the order the mods were read

  // Asset files replaced by the mods that are on.
  std::size_t ReplacedFiles() const;
  // No mods, no files and no stage edits: the set changes nothing.
  bool Empty() const;
};

// True when the pattern is empty or occurs in the stage's package path (ASCII
// letters compared without case).
bool StageMatches(std::string_view pattern, std::string_view stagePath);
// False for an empty pattern. Without a "|" in the pattern only the part of
// the name after its first "|" is compared; a trailing "*" matches every name
// that begins with the rest; otherwise the names must be equal (ASCII letters
// compared without case).
bool EntityNameMatches(std::string_view pattern, std::string_view name);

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
