// The Archive's entries as far as the game session needs them to record what
// play reached and to decide what is unlocked: each entry's id, kind, asset,
// key and open flag, the key lookups, and the keys every finished game
// reaches. Constant data and pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hv::game {

enum class ArchiveKind : std::uint8_t {
  Image,
  TextPicture,
  BugPicture,
  Voice,
  BagVoice,
  Photo,
  Demo,
  Model,
  Date,
  Music,
};

struct ArchiveEntry {
  std::string_view id;
  ArchiveKind kind = ArchiveKind::Image;
  std::string_view asset;  // music: the sound source, "media:{id}" or "stream:{path}"
  std::string_view key;  // empty: derived (ArchiveEntryKey)
  bool open = false;     // unlocked without its key once the game was finished
  // Music: the end of the playable part in seconds (0 for the whole media)
  // and where a looping track goes back to.
  float end = 0.0f;
  float loopStart = 0.0f;
};

// The 108 entries in table order.
std::span<const ArchiveEntry> ArchiveEntries();
// The first entry whose id equals `id`; null for none (and for the empty id).
const ArchiveEntry* FindArchiveEntry(std::string_view id);
// The key under which an entry is reached: its own key, else "demo:" and the
// cutscene id for a cutscene, else its id.
std::string ArchiveEntryKey(const ArchiveEntry& entry);
// Whether `name` is the key of one of the entries.
bool IsArchiveKey(std::string_view name);
// The 53 keys every finished game has reached, in their fixed order.
std::span<const std::string_view> FinishedGameKeys();

}  // namespace hv::game
