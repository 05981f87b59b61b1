/*
 * Turns subtitle starts into a list of running entries with their own clocks, and picks from it
 * the one line to draw. Starting a subtitle loads the tables it may need and appends to the list;
 * Advance moves the clocks and drops what has finished; Current ranks what is left. The list keeps
 * ids rather than pointers to table entries, so each step looks the entry up again and a language
 * change reaches subtitles already running. Find asks only tables already loaded, which keeps the
 * const queries free of file reads.
 */
#include "ui/subtitles/subtitle_player.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "ui/subtitles/text_encoding.h"

namespace hv::game {

namespace {

// The hallway radio's subtitle: the console shows the radio's own line there.
constexpr std::uint32_t kRadioSubtitleId = 0x7980630B;
constexpr std::string_view kRadioSubtitleName = "tria1000_1g1010";

// Looks at all lines, not just the current one, so a subtitle in a pause still counts as
// unfinished. The comparison is strict: at 7.00 s a last line ending at 7.00 is over.
bool HasLineAfter(const SubtitleTable::Entry& entry, float time) {
  return std::any_of(entry.lines.begin(), entry.lines.end(), [time](const auto& l) { return l.end > time; });
}

}  // namespace

// Rank 255 does not mute a subtitle: Current only compares ranks, so category 0 still shows when
// nothing better is running.
int SubtitleCategoryRank(int category) {
  static constexpr int kRanks[8] = {255, 0, 0, 10, 20, 30, 40, 0};
  return category >= 0 && category < 8 ? kRanks[category] : 255;
}

// The 0 given for an index outside the table means the same as index 0, and InRange reads it as no
// limit.
float SubtitleRangeMetres(int rangeIndex) {
  static constexpr float kMetres[4] = {0, 20, 40, 70};
  return rangeIndex >= 0 && rangeIndex < 4 ? kMetres[rangeIndex] : 0;
}

SubtitlePlayer::SubtitlePlayer() = default;
SubtitlePlayer::~SubtitlePlayer() = default;

void SubtitlePlayer::Swap(SubtitlePlayer& other) noexcept {
  std::swap(vfs_, other.vfs_);
  std::swap(language_, other.language_);
  tables_.swap(other.tables_);
  active_.swap(other.active_);
  std::swap(starts_, other.starts_);
  std::swap(listener_, other.listener_);
}

// The language is kept even when its table fails to load; lookups then fall through to English.
void SubtitlePlayer::SetLanguage(int languageIndex) {
  language_ = std::clamp(languageIndex, 0, kSubtitleLanguageCount - 1);
  Table(language_);
}

// A call without a file system returns before either flag is set, so the load can still happen
// once one is supplied.
const SubtitleTable* SubtitlePlayer::Table(int languageIndex) {
  if (languageIndex < 0 || languageIndex >= kSubtitleLanguageCount || !vfs_) return nullptr;
  auto& table = tables_[static_cast<std::size_t>(languageIndex)];
  if (!table) table = std::make_unique<SubtitleTable>();
  if (!table->loaded && !table->failed) {
    const std::string_view code = SubtitleLanguageCodes[static_cast<std::size_t>(languageIndex)];
    std::string error;
    if (table->Load(*vfs_, code, {}, &error)) {
      table->loaded = true;
      LogInfo("ui: subtitles {} loaded ({} entries)", code, table->entries.size());
    } else {
      table->failed = true;
      LogError("ui: subtitles {}: {}", code, error);
    }
  }
  return table->loaded ? table.get() : nullptr;
}

const SubtitleTable* SubtitlePlayer::Loaded(int languageIndex) const {
  if (languageIndex < 0 || languageIndex >= kSubtitleLanguageCount) return nullptr;
  const auto& table = tables_[static_cast<std::size_t>(languageIndex)];
  return table && table->loaded ? table.get() : nullptr;
}

// The fallback is decided per id, not per table: a loaded language that lacks this one id still
// gets the English entry.
const SubtitleTable::Entry* SubtitlePlayer::Find(std::uint32_t id) const {
  for (int language : {language_, 0}) {
    if (const SubtitleTable* table = Loaded(language)) {
      if (const SubtitleTable::Entry* entry = table->Find(id)) return entry;
    }
  }
  return nullptr;
}

bool SubtitlePlayer::Start(std::uint32_t id, float startTime, const SoundPlace& place, std::uint32_t playingId) {
  return StartNamed(id, {}, startTime, place, playingId);
}

bool SubtitlePlayer::StartByName(std::string_view name, float startTime, const SoundPlace& place,
                                 std::uint32_t playingId) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  const std::uint32_t id = SubtitleId(lower);
  return StartNamed(id, std::move(lower), startTime, place, playingId);
}

bool SubtitlePlayer::StartNamed(std::uint32_t id, std::string name, float startTime, const SoundPlace& place,
                                std::uint32_t playingId) {
  // Both tables must be loaded before Find, which does not load anything itself. English is needed
  // even for another language, as its fallback.
  Table(language_);
  Table(0);
  const SubtitleTable::Entry* entry = Find(id);
  if (!entry || entry->lines.empty()) {
    LogWarn("ui: subtitle {:#x} not found", id);
    return false;
  }
  if (id == kRadioSubtitleId || entry->name == kRadioSubtitleName) {
    LogInfo("ui: subtitle {:#x} tria1000_1g1010 not shown (the PS4 shows the radio's line there)", id);
    return false;
  }
  // At most one run per id stays active, which is why SetTime may stop at its first match. The
  // rejections come earlier, so a refused start leaves a running subtitle alone.
  std::erase_if(active_, [id](const Active& a) { return a.id == id; });
  Active active;
  active.id = id;
  active.name = name.empty() ? entry->name : std::move(name);
  active.time = startTime;
  // A restart takes a new number too, so it falls behind subtitles of equal rank that were already
  // running.
  active.sequence = ++starts_;
  active.place = place;
  active.playingId = playingId;
  const float metres = SubtitleRangeMetres(entry->range);
  const std::string range = metres > 0 ? fmt::format("shown within {} m of its voice", metres) : "no distance limit";
  LogInfo("ui: subtitle {:#x} {} started at {:.2f} s, category {}, character {}, range {} ({})", id, active.name,
          startTime, entry->category, entry->character, entry->range, range);
  active_.push_back(std::move(active));
  return true;
}

// The callback runs while the list is being compacted, so it must not start, end or clear
// subtitles on this player.
void SubtitlePlayer::EndWithSounds(const std::function<bool(std::uint32_t)>& isPlaying) {
  std::erase_if(active_, [&](const Active& a) {
    if (a.playingId == 0 || isPlaying(a.playingId)) return false;
    LogInfo("ui: subtitle {:#x} {} ended with its sound at {:.2f} s", a.id, a.name, a.time);
    return true;
  });
}

bool SubtitlePlayer::SetTime(std::uint32_t id, float seconds) {
  for (Active& a : active_) {
    if (a.id == id) {
      a.time = seconds;
      return true;
    }
  }
  return false;
}

void SubtitlePlayer::Advance(float seconds) {
  for (Active& a : active_) a.time += seconds;
  // The emptiness test must precede back(). With a last line ending at 15.00 s, a clock at 14.99
  // stays and one at 15.00 is removed.
  std::erase_if(active_, [this](const Active& a) {
    const SubtitleTable::Entry* entry = Find(a.id);
    return !entry || entry->lines.empty() || a.time >= entry->lines.back().end;
  });
}

// Compares squares, so no root is needed, and the limit itself is inside: range 1 with offsets 12,
// 16 and 0 gives 400 <= 400. A limited subtitle without a valid place stays hidden, though its
// clock keeps running.
bool SubtitlePlayer::InRange(const Active& active, const SubtitleTable::Entry& entry) const {
  const float metres = SubtitleRangeMetres(entry.range);
  if (metres <= 0) return true;
  if (!active.place.valid) return false;
  const float dx = active.place.x - listener_[0];
  const float dy = active.place.y - listener_[1];
  const float dz = active.place.z - listener_[2];
  return dx * dx + dy * dy + dz * dz <= metres * metres;
}

bool SubtitlePlayer::Current(std::string_view hideName, Shown& out) const {
  const Active* best = nullptr;
  const SubtitleTable::Entry* bestEntry = nullptr;
  int bestRank = 0;
  for (const Active& a : active_) {
    // An exact comparison: names given to StartByName were lower-cased, so the hidden name must be
    // lower case to match them.
    if (!hideName.empty() && a.name == hideName) continue;
    const SubtitleTable::Entry* entry = Find(a.id);
    if (!entry || !InRange(a, *entry) || entry->lines.empty()) continue;
    // Without this a finished subtitle of good rank would block the others until Advance removes
    // it. With lines at 0 to 2 s and 5 to 7 s, a clock at 3 s passes and keeps its claim through
    // the pause.
    if (!HasLineAfter(*entry, a.time)) continue;
    const int rank = SubtitleCategoryRank(entry->category);
    if (!best || rank < bestRank || (rank == bestRank && a.sequence < best->sequence)) {
      best = &a;
      bestEntry = entry;
      bestRank = rank;
    }
  }
  if (!best) return false;
  const auto line = std::find_if(bestEntry->lines.begin(), bestEntry->lines.end(), [t = best->time](const auto& l) {
    return l.start <= t && l.end > t;
  });
  // Between two lines the box stays empty, even if another subtitle speaks.
  if (line == bestEntry->lines.end()) return false;
  out.id = best->id;
  out.name = best->name;
  out.text = SubtitleTextToUtf8(line->text);
  out.category = bestEntry->category;
  // An empty text returns false after `out` has been filled, so callers must go by the result and
  // not by the contents of `out`.
  return !out.text.empty();
}

// Lines whose text ends up empty are kept, so the result has the same count and times as the
// entry.
std::vector<SubtitleTable::Line> SubtitlePlayer::Lines(std::string_view name, int languageIndex) {
  const std::uint32_t id = SubtitleId(name);
  const SubtitleTable::Entry* entry = nullptr;
  for (int language : {languageIndex, 0}) {
    if (const SubtitleTable* table = Table(language)) entry = table->Find(id);
    if (entry) break;
  }
  std::vector<SubtitleTable::Line> lines;
  if (!entry) return lines;
  for (const SubtitleTable::Line& line : entry->lines) {
    std::string text = SubtitleTextToUtf8(line.text);
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::replace(text.begin(), text.end(), '\n', ' ');
    lines.push_back({line.start, line.end, std::move(text)});
  }
  return lines;
}

}  // namespace hv::game
