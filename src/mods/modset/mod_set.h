// The player's mods as the game knows them for a run.
//
// The mods folder holds one sub-folder per mod (names beginning with "." are
// not mods). Each may have mod.json (its description, mod_json.h), init.lua,
// level.json (stage edits) and an assets folder whose files replace the game
// files of the same path (overrides.h). LoadModSet scans the folder once at
// start-up, puts the mods in their order of strength (ModComesFirst), applies
// the player's switches from hv.ini's [mods], indexes the files the active
// mods replace and reads their level.json stage edits (weakest mod first);
// the set never changes afterwards.
//
// Threads: the set is built on the main thread and is read-only once it is
// current, so look-ups from any thread read it without a lock. The current-set
// pointer is atomic (release on store, acquire on load).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mods/modset/level_edits.h"
#include "mods/modset/mod_json.h"

namespace hv::mods {

// One mod folder.
struct Mod {
  std::string folderName;              // the folder's last component; never empty, never starts with "."
  std::filesystem::path folderPath;    // the mods folder joined with the folder name
  ModInfo info;                        // from mod.json, or the defaults
  bool active = true;                  // info.enabled, or the player's switch of this folder name
  bool hasModJson = false;             // a mod.json (any letter case) exists, readable or not
  bool hasInitLua = false;             // an init.lua (any letter case) exists
  std::vector<std::string> assetFiles;  // below the assets folder, "/"-separated, sorted by byte value
  // The same files in the same order, relative to the assets folder as found
  // on disk. The index opens these: on POSIX "\" may be part of a name, and
  // the "/" text of such a name would be another path. LoadModSet fills both;
  // a file listed in only one of them is not indexed.
  std::vector<std::filesystem::path> assetPaths;

  // info.name, or the folder name when mod.json gives none.
  const std::string& DisplayName() const { return info.name.empty() ? folderName : info.name; }
};

// A file that replaces a game file: where it is and which mod gives it.
struct IndexedFile {
  std::filesystem::path path;
  std::int32_t modIndex = 0;  // position in ModSet::mods
};

class ModSet {
 public:
  std::vector<Mod> mods;  // in the mod order, strongest first
  std::unordered_map<std::string, IndexedFile> fileIndex;  // override key -> file
  // Each active mod's own files, in the order of mods (an inactive mod's
  // table is empty): override key -> its place in that mod's assetFiles. A
  // mod's file beside its own model (a glTF buffer or image) is looked up
  // here, so a stronger mod's file of the same name does not stand in for it.
  // The path is built at the look-up, so the table holds a key and an index
  // per file.
  std::vector<std::unordered_map<std::string, std::uint32_t>> modFiles;
  std::vector<std::filesystem::path> modAssetRoots;  // each mod's assets folder, in the order of mods
  std::vector<StageEdit> levelEdits;          // from level.json files, weakest mod's first
  std::vector<StageAddition> levelAdditions;  // from level.json files, weakest mod's first

  // Fills fileIndex from the active mods: each key goes to the strongest
  // active mod that has it; and modFiles and modAssetRoots.
  void BuildIndex();
  // The file that replaces the game path, or null.
  const IndexedFile* FindFile(std::string_view gamePath) const;
  // The file of mod `mod` (its position in mods) at the game path, whether
  // or not a stronger mod also has one; empty when that mod has none, is
  // inactive or `mod` is out of range.
  std::filesystem::path FindModFile(std::int32_t mod, std::string_view gamePath) const;

  // No indexed file, no stage edit and no addition: the set changes nothing
  // that readers of game files or stages would see.
  bool Empty() const { return fileIndex.empty() && levelEdits.empty() && levelAdditions.empty(); }
};

// True when mod a is stronger than mod b: higher priority first; then the
// folder name lowered (ASCII) compared by bytes, the greater first; then the
// exact folder name likewise.
bool ModComesFirst(const Mod& a, const Mod& b);

// The entry of `folder` (not recursive) whose UTF-8 name lowered (ASCII) is
// `lowerName` and that is a folder (wantFolder) or a regular file, following
// links, the byte-smallest name of several such; an empty path when there is
// none or the folder cannot be listed.
std::filesystem::path FindInFolder(const std::filesystem::path& folder, std::string_view lowerName, bool wantFolder);

// The mods of `folder` in the mod order, active as their mod.json says.
// Problems with a mod.json are appended to `messages` when it is not null,
// the mods' in the byte order of their folder names.
std::vector<Mod> ScanModFolders(const std::filesystem::path& folder, std::vector<std::string>* messages);

// Scans `folder`, applies `switches` (exact folder name -> on/off, from
// hv.ini's [mods]), indexes the active mods' files and reads their stage
// edits. Never fails: a folder that cannot be listed gives a set without
// mods. Messages carry no component prefix; the caller logs them.
std::unique_ptr<ModSet> LoadModSet(const std::filesystem::path& folder, const std::map<std::string, bool>& switches,
                                   std::vector<std::string>* messages);

// Makes `set` the current set, or stores null when it is null or Empty().
// The caller keeps the set alive while it is current.
void SetCurrentModSet(const ModSet* set);
// The current set or null. Any thread.
const ModSet* CurrentModSet();

}  // namespace hv::mods
