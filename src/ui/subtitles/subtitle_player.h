// Decides which subtitle line is on screen. The game UI starts subtitles (by
// id or label name, with the place of their voice and the playing id of its
// sound), runs their clocks, ends those whose sound stopped, and asks for the
// one line to draw: the lowest category rank wins, then the earliest start;
// a subtitle with a distance limit shows only while the listener is near its
// voice. One table per language is loaded on first use; ids are looked up in
// the current language first and in English second.
//
// Threads: one owner (the game UI's thread); no locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/subtitles/sound_place.h"
#include "ui/subtitles/subtitle_table.h"

namespace hv {
class Vfs;
}

namespace hv::game {

// Rank of a subtitle category; the lowest rank shows. 1, 2, 7 -> 0, 3 -> 10,
// 4 -> 20, 5 -> 30, 6 -> 40, 0 and 8+ -> 255.
int SubtitleCategoryRank(int category);
// Distance limit in metres of a range index: 1 -> 20, 2 -> 40, 3 -> 70;
// 0 and 4+ -> 0 (no limit).
float SubtitleRangeMetres(int rangeIndex);

class SubtitlePlayer {
 public:
  struct Active {
    std::uint32_t id = 0;
    std::string name;  // lower-cased start name, else the entry's label name
    float time = 0;    // seconds into the voice
    std::uint64_t sequence = 0;  // start order; smaller is older
    SoundPlace place;
    std::uint32_t playingId = 0;  // 0: not bound to a sound
  };
  struct Shown {
    std::uint32_t id = 0;
    std::string name;
    std::string text;  // UTF-8
    std::int32_t category = 0;
  };

  SubtitlePlayer();
  ~SubtitlePlayer();

  // The file system the tables load from (not owned); without one no table
  // loads.
  void SetFileSystem(Vfs* vfs) { vfs_ = vfs; }

  // Clamps to 0..13, keeps it, and loads that language's table now.
  void SetLanguage(int languageIndex);
  int Language() const { return language_; }

  // The language's table when loaded; null above 13, without a file system,
  // or when its load failed (now or before: a failed load is never retried).
  // Loads it on first use and logs the outcome once.
  const SubtitleTable* Table(int languageIndex);

  // The entry of the id in the current language, else in English; only
  // tables already loaded are asked.
  const SubtitleTable::Entry* Find(std::uint32_t id) const;

  // Starts (or restarts) a subtitle at `startTime` seconds into its voice.
  // False, logged, when the id is unknown, has no lines, or is the hallway
  // radio's subtitle, which is never shown.
  bool Start(std::uint32_t id, float startTime, const SoundPlace& place, std::uint32_t playingId);
  // Start by label name (any letter case); the subtitle keeps the lower-cased
  // name.
  bool StartByName(std::string_view name, float startTime, const SoundPlace& place, std::uint32_t playingId);

  // Ends every subtitle bound to a sound (playing id not 0) that `isPlaying`
  // says has stopped.
  void EndWithSounds(const std::function<bool(std::uint32_t)>& isPlaying);

  // Ends every subtitle on screen.
  void Clear() { active_.clear(); }

  // Exchanges everything with `other`: file system, language, tables, the
  // lines on screen with their clocks, the start counter and the listener.
  void Swap(SubtitlePlayer& other) noexcept;

  // Sets the time of the first active subtitle with the id; false when none.
  bool SetTime(std::uint32_t id, float seconds);

  // Runs every clock by `seconds` and removes subtitles past their last line
  // (or whose entry is gone or empty).
  void Advance(float seconds);

  void SetListener(float x, float y, float z) { listener_ = {x, y, z}; }

  // The line to draw now, if any. `hideName` (when not empty) is a subtitle
  // name the UI hides. False when nothing shows, including while the
  // winning subtitle is between two of its lines.
  bool Current(std::string_view hideName, Shown& out) const;

  // Whether the listener is within the entry's distance limit of the voice.
  bool InRange(const Active& active, const SubtitleTable::Entry& entry) const;

  // All lines of a subtitle in a language (else English), for transcripts:
  // UTF-8, trailing NUL, line feed and space removed, inner line feeds as
  // spaces. Empty when neither table holds it. May load the tables.
  std::vector<SubtitleTable::Line> Lines(std::string_view name, int languageIndex);

  const std::vector<Active>& ActiveSubtitles() const { return active_; }

 private:
  bool StartNamed(std::uint32_t id, std::string name, float startTime, const SoundPlace& place,
                  std::uint32_t playingId);
  const SubtitleTable* Loaded(int languageIndex) const;

  Vfs* vfs_ = nullptr;
  int language_ = 0;
  std::array<std::unique_ptr<SubtitleTable>, kSubtitleLanguageCount> tables_;
  std::vector<Active> active_;
  std::uint64_t starts_ = 0;
  std::array<float, 3> listener_ = {0, 0, 0};
};

}  // namespace hv::game
