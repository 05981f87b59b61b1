// The Archive's entries: one constant table of 108 rows compiled into the
// program, in the order the menus list them and lookups search them, with its
// ten sections, the key lookups the game session marks and unlocks entries
// by, and the small text builders the menus, the theater and the thumbnail
// capture use. Constant data and pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

namespace hv::game {

// The sections, in menu order.
enum class ArchiveSection : std::uint8_t {
  Images,
  Crash,
  Radio,
  Voices,
  Photos,
  Cutscenes,
  Models,
  Music,
  UnusedContent,
  GamePlus,
};
inline constexpr int kArchiveSectionCount = 10;

// What an entry holds; it decides how asset and variant read.
enum class ArchiveKind : std::uint8_t {
  Image,        // asset: texture path
  TextPicture,  // asset: texture path of a picture of subtitle text
  BugPicture,   // asset: texture path of a bug screen picture
  Voice,        // asset: sound event; variant: voice id (may be empty)
  BagVoice,     // asset: the bag's voice name; variant: voice clip id
  Photo,        // asset: model path of a photo piece (empty for the completed photo)
  Demo,         // asset: cutscene id; variant: cutscene mode ("preface", "room", ... or empty)
  Model,        // asset: model path or gimmick name; variant: gimmick motion
  Date,         // neither
  Music,        // asset: "media:{id}" or "stream:{path}"; variant: sound event or cutscene id
};

struct ArchiveEntry {
  std::string_view id;  // unique; menus, input script and theater address entries by it
  ArchiveSection section = ArchiveSection::Images;
  ArchiveKind kind = ArchiveKind::Image;
  std::string_view titleKey;
  std::int64_t number = 0;  // shown in the title; 0 for none
  std::string_view asset;
  std::string_view variant;
  std::string_view floor;  // where the scene plays or the model stands ("f010"); empty for none
  std::string_view key;    // empty: derived (ArchiveEntryKey)
  std::string_view noteKey;
  std::string_view hintKey;  // how to unlock it; may be empty
  // Values for the hint text; only those above 0 count. They are loop
  // indices (LoopIndexForFloor) of the loops the entry is met in.
  std::array<std::int32_t, 2> hintArgs{};
  bool open = false;    // unlocked without its key once the game was finished
  bool hidden = false;  // listed only once unlocked
  // A cutscene watched with the free camera, placed at the ghost's waist
  // plus this offset in metres.
  bool freeCamera = false;
  std::array<float, 3> cameraOffset{};
  // Music: the end of the playable part in seconds (0 for the whole media)
  // and where a looping track goes back to.
  float end = 0.0f;
  float loopStart = 0.0f;
};

// The 108 entries in table order.
std::span<const ArchiveEntry> ArchiveEntries();
// The first entry whose id equals `id` (case matters); null for none (and
// for the empty id).
const ArchiveEntry* FindArchiveEntry(std::string_view id);
// The key under which an entry is reached: its own key, else "demo:" and the
// cutscene id for a cutscene, else its id.
std::string ArchiveEntryKey(const ArchiveEntry& entry);
// The keys of the 108 entries (ArchiveEntryKey), each once; looked up by
// string view without a copy.
struct ArchiveKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};
using ArchiveKeySet = std::unordered_set<std::string, ArchiveKeyHash, std::equal_to<>>;
// The key set, built on first use (thread-safe) and kept to the end of the
// program.
const ArchiveKeySet& ArchiveKeys();
// Whether `name` is the key of one of the entries.
bool IsArchiveKey(std::string_view name);
// The 53 keys every finished game has reached, in their fixed order.
std::span<const std::string_view> FinishedGameKeys();
// The key a bug screen marks the picture it shows with: "bug:" and its name.
std::string BugPictureKey(std::string_view name);

// The section table: title and note text keys and the id of the entry that
// stands for the section. Empty for a value outside the ten sections.
std::string_view ArchiveSectionTitle(ArchiveSection section);
std::string_view ArchiveSectionNote(ArchiveSection section);
std::string_view ArchiveSectionCover(ArchiveSection section);

// The text lookup the label builder reads titles through (hv::Localize's
// shape: the text of a key in a language index).
using ArchiveTextLookup = std::string_view (*)(std::string_view key, int language);

// The entry's title for the menus in `language`. Loop browser titles
// ("pc_loop_...") add " (number)" when the number is above 0; other titles
// have their first "{1}" replaced by the number.
std::string ArchiveEntryLabel(const ArchiveEntry& entry, int language);
std::string ArchiveEntryLabel(const ArchiveEntry& entry, int language, ArchiveTextLookup lookup);
// The line under the title: where the entry comes from (file stem, event and
// voice, cutscene and floor, media id...).
std::string ArchiveEntryDetail(const ArchiveEntry& entry);
// The hint as a packed message: the hint key (or "pc_note_archive_locked"),
// then each argument above 0 after a 0x1F byte.
std::string ArchiveEntryHint(const ArchiveEntry& entry);
// The text after the last "/" of `path` up to the last "." of that text.
std::string ArchiveFileStem(std::string_view path);
// The id of the entry shown beside a Voice or BagVoice entry (its radio,
// phone, ...); empty for none and for every other kind.
std::string_view ArchivePreviewModel(const ArchiveEntry& entry);
// How many frames the thumbnail capture waits after the theater shows the
// entry's picture.
int ArchiveCaptureFrames(const ArchiveEntry& entry);
// The input-script lines that capture one entry's thumbnail as `pictureName`:
// open it, wait until it shows and for its capture frames, shoot, close it
// and wait until it is closed.
std::string ArchiveCaptureScript(const ArchiveEntry& entry, std::string_view pictureName);

}  // namespace hv::game
