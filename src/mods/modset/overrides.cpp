/*
 * Finds the bytes that stand in for a game path, asking the in-memory registry first and then the
 * current mod set's index, whose files are read from disk on request. BuildIndex has to finish
 * before its set becomes current, since look-ups read the tables without a lock. Index building
 * and index look-ups both go through OverrideKey, so different spellings of a path meet at one
 * key.
 */
#include "mods/modset/overrides.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "mods/modset/mod_set.h"
#include "mods/modset/override_file.h"

namespace hv::mods {
namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<std::string, std::vector<std::uint8_t>> files;  // guarded by mutex
  // Lowered path to lowered owner. A claim stores no bytes and leaves `used` alone, so claiming
  // does not end the mutex-free look-ups.
  std::unordered_map<std::string, std::string> owners;                // guarded by mutex
  std::atomic<bool> used{false};
  std::atomic<std::uint64_t> locks{0};
  std::atomic<std::uint64_t> lookups{0};
};

Registry& TheRegistry() {
  static Registry registry;
  return registry;
}

}  // namespace

// For example "\Assets\Tex//.\A.PNG" lowers to "/assets/tex//./a.png" and gives "tex/a.png". Only
// one root is removed: "assets/as/x" gives "as/x".
std::string OverrideKey(std::string_view gamePath) {
  std::string lowered = ToLowerAscii(gamePath);
  for (char& c : lowered)
    if (c == '\\') c = '/';
  std::string_view rest = lowered;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.size() >= 7 && rest.starts_with("assets/")) {
    rest.remove_prefix(7);
  } else if (rest.size() >= 3 && rest.starts_with("as/")) {
    rest.remove_prefix(3);
  } else {
    return {};
  }
  std::string key;
  key.reserve(rest.size());
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (!key.empty()) key += '/';
    key += part;
  }
  return key;
}

void ModSet::BuildIndex() {
  fileIndex.clear();
  // Sized for inactive mods too, so that one mod index fits mods, modFiles and modAssetRoots
  // alike.
  modFiles.assign(mods.size(), {});
  modAssetRoots.assign(mods.size(), {});
  for (std::size_t m = 0; m < mods.size(); ++m) {
    const Mod& mod = mods[m];
    if (!mod.active) continue;
    std::filesystem::path root = FindInFolder(mod.folderPath, "assets", true);
    if (root.empty()) root = mod.folderPath / "Assets";
    auto& own = modFiles[m];
    own.reserve(mod.assetFiles.size());
    // A file is opened by its name as found (assetPaths), not by the "/"
    // text its key is made of.
    const std::size_t count = std::min(mod.assetFiles.size(), mod.assetPaths.size());
    for (std::size_t f = 0; f < count; ++f) {
      const std::string& rel = mod.assetFiles[f];
      // The prefix supplies the root OverrideKey demands: "Tex/A.png" becomes "tex/a.png", the key
      // a request for "/Assets/Tex/A.png" produces.
      std::string key = OverrideKey("/Assets/" + rel);
      if (key.empty()) continue;
      // Of one mod's files under one key (names differing in letter case)
      // the first in byte order is the mod's, as in the winning index.
      own.try_emplace(key, static_cast<std::uint32_t>(f));
      IndexedFile candidate{root / mod.assetPaths[f], static_cast<std::int32_t>(m)};
      // The candidate is passed as an lvalue and copied, which keeps it whole for the move below
      // when the key is already held.
      const auto [it, inserted] = fileIndex.try_emplace(std::move(key), candidate);
      // Comparing strengths here makes the winner independent of the order in which mods are
      // visited.
      if (!inserted && ModComesFirst(mod, mods[static_cast<std::size_t>(it->second.modIndex)]))
        it->second = std::move(candidate);
    }
    modAssetRoots[m] = std::move(root);
  }
}

const IndexedFile* ModSet::FindFile(std::string_view gamePath) const {
  if (fileIndex.empty()) return nullptr;
  const std::string key = OverrideKey(gamePath);
  if (key.empty()) return nullptr;
  const auto it = fileIndex.find(key);
  // Points into the map, so it is valid only while the set lives and its index is not rebuilt.
  return it == fileIndex.end() ? nullptr : &it->second;
}

std::filesystem::path ModSet::FindModFile(std::int32_t mod, std::string_view gamePath) const {
  if (mod < 0 || static_cast<std::size_t>(mod) >= modFiles.size()) return {};
  const auto& own = modFiles[static_cast<std::size_t>(mod)];
  if (own.empty()) return {};
  const std::string key = OverrideKey(gamePath);
  if (key.empty()) return {};
  const auto it = own.find(key);
  if (it == own.end()) return {};
  return modAssetRoots[static_cast<std::size_t>(mod)] / mods[static_cast<std::size_t>(mod)].assetPaths[it->second];
}

void RegisterOverride(std::string_view gamePath, std::vector<std::uint8_t> bytes) {
  Registry& r = TheRegistry();
  const std::lock_guard lock(r.mutex);
  r.locks.fetch_add(1, std::memory_order_relaxed);
  r.files.insert_or_assign(ToLowerAscii(gamePath), std::move(bytes));
  // Set after the bytes are stored; a look-up that sees true then takes the mutex and finds them.
  r.used.store(true, std::memory_order_release);
}

bool ClaimGeneratedPath(std::string_view gamePath, std::string_view owner) {
  Registry& r = TheRegistry();
  const std::string key = ToLowerAscii(gamePath);
  const std::string lowered = ToLowerAscii(owner);
  const std::lock_guard lock(r.mutex);
  r.locks.fetch_add(1, std::memory_order_relaxed);
  const auto [it, inserted] = r.owners.try_emplace(key, lowered);
  // With a path held by "A.glb", "a.GLB" gets true and "b.glb" false; a refused claim leaves the
  // holder unchanged.
  return inserted || it->second == lowered;
}

std::optional<std::vector<std::uint8_t>> FindOverride(std::string_view gamePath) {
  Registry& r = TheRegistry();
  r.lookups.fetch_add(1, std::memory_order_relaxed);
  if (r.used.load(std::memory_order_acquire)) {
    const std::string key = ToLowerAscii(gamePath);
    const std::lock_guard lock(r.mutex);
    r.locks.fetch_add(1, std::memory_order_relaxed);
    const auto it = r.files.find(key);
    // The copy is made under the lock, so a later registration of the path cannot disturb the
    // caller's bytes.
    if (it != r.files.end()) return it->second;
  }
  const ModSet* set = CurrentModSet();
  if (set == nullptr) return std::nullopt;
  const IndexedFile* file = set->FindFile(gamePath);
  if (file == nullptr) return std::nullopt;
  // A failed read ends the search: no weaker mod's file is tried.
  return ReadOverrideFile(file->path);
}

std::optional<std::vector<std::uint8_t>> FindModOverride(std::int32_t mod, std::string_view gamePath) {
  if (mod >= 0) {
    if (const ModSet* set = CurrentModSet()) {
      const std::filesystem::path own = set->FindModFile(mod, gamePath);
      if (!own.empty()) {
        // Counted here because this path returns without reaching FindOverride, which counts its
        // own calls.
        TheRegistry().lookups.fetch_add(1, std::memory_order_relaxed);
        return ReadOverrideFile(own);
      }
    }
  }
  return FindOverride(gamePath);
}

std::int32_t OverrideStrength(std::string_view gamePath) {
  Registry& r = TheRegistry();
  if (r.used.load(std::memory_order_acquire)) {
    const std::string key = ToLowerAscii(gamePath);
    const std::lock_guard lock(r.mutex);
    r.locks.fetch_add(1, std::memory_order_relaxed);
    // -1 ranks ahead of every mod position, which start at 0.
    if (r.files.contains(key)) return -1;
  }
  const ModSet* set = CurrentModSet();
  const IndexedFile* file = set != nullptr ? set->FindFile(gamePath) : nullptr;
  return file != nullptr ? file->modIndex : kNoOverrideStrength;
}

std::uint64_t RegistryLockCount() { return TheRegistry().locks.load(std::memory_order_relaxed); }

std::uint64_t OverrideLookupCount() { return TheRegistry().lookups.load(std::memory_order_relaxed); }

std::optional<std::vector<std::uint8_t>> ModOverrides::FindOverride(std::string_view gamePath) const {
  // The qualifier selects the free function; the bare name would find this member and recurse.
  return mods::FindOverride(gamePath);
}

std::int32_t ModOverrides::OverrideStrength(std::string_view gamePath) const {
  return mods::OverrideStrength(gamePath);
}

}  // namespace hv::mods
