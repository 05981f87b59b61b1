#include "mods/modset/mod_set.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <utility>

#include "mods/modset/override_file.h"

namespace hv::mods {
namespace {

std::atomic<const ModSet*> gCurrent{nullptr};

std::string Utf8(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

// Byte-wise comparison; a prefix is the smaller.
int CompareBytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Every regular file below `root` (links to files count, links to folders are
// not followed), relative to it with "/" separators, sorted by byte value,
// into mod.assetFiles, and the same files as found into mod.assetPaths.
void ListAssets(const std::filesystem::path& root, Mod& mod) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code statEc;
    if (!fs::is_regular_file(it->path(), statEc)) continue;
    fs::path rel = it->path().lexically_relative(root);
    std::string text = Utf8(rel);
    std::replace(text.begin(), text.end(), '\\', '/');
    files.emplace_back(std::move(text), std::move(rel));
  }
  // Two names with the same "/" text (a\b beside the folder a with b in it)
  // keep the order of their names on disk, so every start lists them alike.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    const int c = CompareBytes(a.first, b.first);
    return c != 0 ? c < 0 : CompareBytes(Utf8(a.second), Utf8(b.second)) < 0;
  });
  mod.assetFiles.reserve(files.size());
  mod.assetPaths.reserve(files.size());
  for (auto& [text, rel] : files) {
    mod.assetFiles.push_back(std::move(text));
    mod.assetPaths.push_back(std::move(rel));
  }
}

Mod ScanOne(const std::filesystem::path& path, std::string folderName, std::vector<std::string>* messages) {
  Mod mod;
  mod.folderName = std::move(folderName);
  mod.folderPath = path;
  const std::filesystem::path modJson = FindInFolder(path, "mod.json", false);
  if (!modJson.empty()) {
    mod.hasModJson = true;
    std::string error;
    const auto bytes = ReadOverrideFile(modJson);
    if (!bytes) {
      error = "cannot be read";
    } else {
      ParseModJson(*bytes, mod.info, &error);
    }
    if (!error.empty() && messages != nullptr)
      messages->push_back(mod.folderName + "/mod.json: " + error + "; the folder name and defaults are used");
  }
  mod.active = mod.info.enabled;
  mod.hasInitLua = !FindInFolder(path, "init.lua", false).empty();
  const std::filesystem::path assets = FindInFolder(path, "assets", true);
  if (!assets.empty()) ListAssets(assets, mod);
  return mod;
}

}  // namespace

bool ModComesFirst(const Mod& a, const Mod& b) {
  if (a.info.priority != b.info.priority) return a.info.priority > b.info.priority;
  const int lowered = CompareBytes(ToLowerAscii(a.folderName), ToLowerAscii(b.folderName));
  if (lowered != 0) return lowered > 0;
  return CompareBytes(a.folderName, b.folderName) > 0;
}

std::filesystem::path FindInFolder(const std::filesystem::path& folder, std::string_view lowerName, bool wantFolder) {
  namespace fs = std::filesystem;
  // The listing's order is the file system's: of several spellings of the
  // name (mod.json and MOD.JSON side by side), the byte-smallest is taken,
  // so that every machine and every start picks the same one.
  fs::path found;
  std::string foundName;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = Utf8(it->path().filename());
    if (ToLowerAscii(name) != lowerName) continue;
    if (!found.empty() && CompareBytes(name, foundName) >= 0) continue;
    std::error_code statEc;
    const fs::file_status status = fs::status(it->path(), statEc);
    if (statEc) continue;
    if (wantFolder ? fs::is_directory(status) : fs::is_regular_file(status)) {
      found = it->path();
      foundName = std::move(name);
    }
  }
  return found;
}

std::vector<Mod> ScanModFolders(const std::filesystem::path& folder, std::vector<std::string>* messages) {
  namespace fs = std::filesystem;
  std::vector<Mod> mods;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return mods;
  // The folders in name order, not the listing's: a mod.json problem of
  // several mods is reported in the same order on every machine.
  std::vector<std::pair<std::string, fs::path>> folders;
  fs::directory_iterator it(folder, ec);
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::error_code statEc;
    if (!fs::is_directory(it->path(), statEc)) continue;
    std::string name = Utf8(it->path().filename());
    if (name.empty() || name[0] == '.') continue;
    folders.emplace_back(std::move(name), it->path());
  }
  std::sort(folders.begin(), folders.end());
  for (auto& [name, path] : folders) mods.push_back(ScanOne(path, std::move(name), messages));
  std::stable_sort(mods.begin(), mods.end(), ModComesFirst);
  return mods;
}

std::unique_ptr<ModSet> LoadModSet(const std::filesystem::path& folder, const std::map<std::string, bool>& switches,
                                   std::vector<std::string>* messages) {
  auto set = std::make_unique<ModSet>();
  set->mods = ScanModFolders(folder, messages);
  for (Mod& mod : set->mods) {
    const auto it = switches.find(mod.folderName);
    if (it != switches.end()) mod.active = it->second;
  }
  set->BuildIndex();
  // Weakest first, so that a stronger mod's edits are applied later.
  for (auto it = set->mods.rbegin(); it != set->mods.rend(); ++it) {
    const Mod& mod = *it;
    if (!mod.active) continue;
    const std::filesystem::path file = FindInFolder(mod.folderPath, "level.json", false);
    if (file.empty()) continue;
    std::vector<std::string> warnings;
    std::string error;
    const auto bytes = ReadOverrideFile(file);
    if (!bytes) {
      error = "cannot be read";
    } else {
      ReadLevelEdits(*bytes, mod, set->levelEdits, set->levelAdditions, &warnings, &error);
    }
    if (messages == nullptr) continue;
    if (!error.empty()) messages->push_back(mod.folderName + "/level.json: " + error + "; ignored");
    for (const std::string& w : warnings) messages->push_back(mod.folderName + "/level.json: " + w);
  }
  return set;
}

void SetCurrentModSet(const ModSet* set) {
  gCurrent.store(set != nullptr && !set->Empty() ? set : nullptr, std::memory_order_release);
}

const ModSet* CurrentModSet() { return gCurrent.load(std::memory_order_acquire); }

}  // namespace hv::mods
