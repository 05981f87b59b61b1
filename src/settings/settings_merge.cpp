/*
 * Keeps, per settings file, a copy of the record last read or written with its stamp, and merges a
 * record with a newer one from disk. Loads and saves store the copy, and a save that finds the
 * stamp moved passes it to the merge as the base. The merge walks the key table and picks the
 * value type from each key, so a key added there is merged too. One mutex guards the map.
 */
#include "settings/settings_merge.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include "settings/settings_keys.h"

namespace hv {
namespace {

struct Memory {
  std::mutex mutex;
  std::map<std::filesystem::path, SettingsFileMemory> files;
};

Memory& TheMemory() {
  // Never destroyed: a save may run while the process ends.
  static auto* memory = new Memory;
  return *memory;
}

// One name per file however it is spelled (relative to the working folder or not).
std::filesystem::path MemoryKey(const std::filesystem::path& path) {
  // When the absolute path cannot be formed, the path as given is normalised instead, so this does
  // not throw for that error.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).lexically_normal();
}

// With base 50 and theirs 70, ours at 50 becomes 70, while ours at 60 stays 60.
template <class T>
void MergeValue(T& ours, const T& base, const T& theirs) {
  if (ours == base) ours = theirs;
}

template <class V>
void MergeEntries(std::map<std::string, V>& ours, const std::map<std::string, V>& base,
                  const std::map<std::string, V>& theirs) {
  using Entries = std::map<std::string, V>;
  // The names are copied out first because the loop below inserts into and erases from `ours`.
  std::set<std::string> names;
  for (const Entries* entries : {static_cast<const Entries*>(&ours), &base, &theirs}) {
    for (const auto& entry : *entries) names.insert(entry.first);
  }
  for (const std::string& name : names) {
    const auto o = ours.find(name);
    const auto b = base.find(name);
    const bool inOurs = o != ours.end();
    // From base {a:1, b:2}, ours {a:1} and theirs {a:3, b:2, c:4} come a:3 and c:4; b was removed
    // here and stays removed.
    if (inOurs != (b != base.end()) || (inOurs && !(o->second == b->second))) continue;  // changed here
    if (const auto t = theirs.find(name); t != theirs.end()) {
      ours.insert_or_assign(name, t->second);
    } else {
      ours.erase(name);
    }
  }
}

template <class T>
void MergeField(const SettingKey& key, void* ours, const void* base, const void* theirs) {
  MergeValue(FieldOf<T>(key, ours), FieldOf<T>(key, base), FieldOf<T>(key, theirs));
}

template <class T>
void MergeSection(const SettingKey& key, void* ours, const void* base, const void* theirs) {
  MergeEntries(FieldOf<T>(key, ours), FieldOf<T>(key, base), FieldOf<T>(key, theirs));
}

// The three pointers must address the same kind of block, the one the key's field lies in, since
// the type is lost behind void.
void MergeSettingKey(const SettingKey& key, void* ours, const void* base, const void* theirs) {
  switch (key.field.type) {
    case KeyType::Int:
      return MergeField<std::int32_t>(key, ours, base, theirs);
    case KeyType::Float:
      return MergeField<float>(key, ours, base, theirs);
    case KeyType::Bool:
      return MergeField<bool>(key, ours, base, theirs);
    case KeyType::Text:
      return MergeField<std::string>(key, ours, base, theirs);
    case KeyType::Hex:
      return MergeField<std::uint32_t>(key, ours, base, theirs);
    case KeyType::GyroOffsets:
      return MergeSection<std::map<std::string, Settings::GyroOffset>>(key, ours, base, theirs);
    case KeyType::Switches:
      return MergeSection<std::map<std::string, bool>>(key, ours, base, theirs);
    case KeyType::Bindings:
      return MergeSection<std::map<std::string, std::string>>(key, ours, base, theirs);
  }
}

}  // namespace

void RememberSettingsFile(const std::filesystem::path& path, const Settings& record, const FileStamp& stamp) {
  const std::filesystem::path key = MemoryKey(path);
  Memory& memory = TheMemory();
  const std::lock_guard lock(memory.mutex);
  memory.files.insert_or_assign(key, SettingsFileMemory{record, stamp});
}

// Returns a copy, so the caller can use it after the lock is released and while another thread
// replaces the entry.
std::optional<SettingsFileMemory> RememberedSettingsFile(const std::filesystem::path& path) {
  const std::filesystem::path key = MemoryKey(path);
  Memory& memory = TheMemory();
  const std::lock_guard lock(memory.mutex);
  const auto it = memory.files.find(key);
  if (it == memory.files.end()) return std::nullopt;
  return it->second;
}

void MergeSettings(Settings& ours, const Settings& base, const Settings& theirs) {
  for (const SettingKey& key : SettingsKeys()) {
    // SaveRecord only picks the block inside the record it is given, which
    // is `ours` itself here and so may be written through.
    void* mine = const_cast<void*>(SaveRecord(ours, key.field.record));
    // `base` and `theirs` are only read; each key settles on its own, so one block can end up with
    // values from both sides.
    MergeSettingKey(key, mine, SaveRecord(base, key.field.record), SaveRecord(theirs, key.field.record));
  }
}

}  // namespace hv
