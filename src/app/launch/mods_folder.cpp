/*
 * Picks the mods folder, loads it into the caller's slot and makes it the current set, or prepares
 * an empty folder for a windowed start. The slot owns the set while the mods code is given a plain
 * pointer to it, so the two have to be changed in a fixed order. Without a usable folder the slot
 * keeps what it held.
 */
#include "app/launch/mods_folder.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log.h"

#ifndef HV_SOURCE_URL
// Stands in when the build defines no address; it reads as part of the README's third line, after
// "at".
#define HV_SOURCE_URL "the project's source repository"
#endif

namespace hv {
namespace {

// Writes the file only when it does not exist yet; bytes as they are.
bool WriteNewFile(const std::filesystem::path& path, const std::string& bytes) {
  // "x" makes fopen fail when the file exists, so the test and the creation are one step and a
  // player's own file is never overwritten. "b" keeps CR LF as written.
  std::FILE* f = std::fopen(path.c_str(), "wbx");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the condition so that the file is closed after a short write too. Its
  // result counts because buffered bytes may reach the disk only here.
  return std::fclose(f) == 0 && ok;
}

}  // namespace

std::string ModLine(const mods::Mod& mod) {
  return fmt::format("mods: {} {} ({} files){}{}", EscapeLogText(mod.DisplayName()),
                     mod.info.version.empty() ? std::string("-") : EscapeLogText(mod.info.version),
                     mod.assetFiles.size(), mod.active ? "" : ", disabled", mod.hasInitLua ? ", init.lua" : "");
}

bool ModsLoaded(const mods::ModSet* set) {
  if (set == nullptr) return false;
  return std::any_of(set->mods.begin(), set->mods.end(), [](const mods::Mod& mod) { return mod.active; });
}

std::string_view ProjectSourceUrl() { return HV_SOURCE_URL; }

std::string ModsReadmeText(std::string_view sourceUrl) {
  std::string text;
  text += "Put each mod in its own folder here, then restart the game.\r\n";
  text +=
      "Once a mod is installed, PC settings shows a Mods tab, the last one, to turn each one on or off. Search hv.log "
      "(in the data folder) for \"mods:\".\r\n";
  text += "How to make one: docs/modding.md and docs/modding-quickstart.md at ";
  text += sourceUrl;
  text += "\r\n";
  return text;
}

void SetUpModsFolder(const ModsFolderRequest& request, std::unique_ptr<mods::ModSet>& slot) {
  if (request.noMods) return;
  const bool fromOption = !request.modsOption.empty();
  // A headless run neither loads nor creates the default folder; it has mods only when --mods
  // names them.
  if (request.headless && !fromOption) return;
  const std::filesystem::path folder = fromOption ? request.modsOption : request.programFolder / "mods";

  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) {
    static const std::map<std::string, bool> kNoChoices;
    std::vector<std::string> problems;
    auto set = mods::LoadModSet(folder, request.enabled != nullptr ? *request.enabled : kNoChoices, &problems);
    // The set being replaced must not stay current once it is destroyed.
    if (slot != nullptr && mods::CurrentModSet() == slot.get()) mods::SetCurrentModSet(nullptr);
    // Destroys the old set, so it has to follow the reset of the current pointer; the new set
    // becomes current only once the slot owns it.
    slot = std::move(set);
    for (const std::string& p : problems) LogWarn("mods: {}", p);
    for (const mods::Mod& m : slot->mods) LogLine(kLogInfo, ModLine(m));
    mods::SetCurrentModSet(slot.get());
    LogInfo("mods: {} found in {}, {} files replaced", slot->mods.size(), folder, slot->fileIndex.size());
    return;
  }
  if (fromOption) {
    LogWarn("mods: {} is not a folder", folder);
    return;
  }
  // A windowed start with the default folder: make an empty one that tells
  // the player how mods are installed. Failures leave the run without mods.
  ec.clear();
  // Returns false without an error when no directory was made, so the README goes only into a
  // folder created by this call.
  if (!std::filesystem::create_directories(folder, ec) || ec) return;
  WriteNewFile(folder / "README.txt", ModsReadmeText(ProjectSourceUrl()));
  LogInfo("mods: made the empty folder {}", folder);
}

}  // namespace hv
