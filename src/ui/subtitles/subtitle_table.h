// One language's timed subtitle lines, read from the "subp" file of the
// language's subtitle package, plus the language-to-path rules, the English
// fallback and the texts of the languages the console game lacks.
//
// The subp file (little-endian, offsets from the start of the file):
//   0 (2, unread) | 2 u16 record count N | 4 + 8 i: u32 id, u32 record offset
// A record:
//   0 (2, unread) | 2 u8 line count L | 3 u8 category | 4 u16 text length T |
//   6 (2, unread) | 8 u16 character | 10 u8 range index | 11 (1, unread) |
//   12 + 4 j: u16 start, u16 end (hundredths of a second) |
//   12 + 4L: T text bytes, lines separated by '$', maybe ending in NULs
// A file under 4 bytes or whose index runs past its end fails; a record that
// does not lie wholly inside the file is skipped silently. Index pairs may
// share a record, but the lines and texts copied out must stay within an
// allowance proportional to the file's size, or the file fails ("texts too
// large for the file") with an empty table. Line texts are kept
// as bytes (UTF-8 or Windows-1252); the display converts them.
//
// Threads: a table is filled by Load or Parse on its owner's thread and only
// read afterwards; no locks.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace hv {

class Vfs;

inline constexpr int kSubtitleLanguageCount = 14;
// Folder codes by language index; 0..6 are the console's languages (English
// is the fallback), 7..13 the languages this program adds.
inline constexpr std::array<std::string_view, kSubtitleLanguageCount> SubtitleLanguageCodes = {
    "Eng", "Fre", "Ger", "Spa", "Jpn", "Ita", "Por", "Tur", "Zhs", "Ara", "Rus", "Ukr", "Ces", "Pol"};

// Drops a trailing "Text" (exact case) from texts longer than four
// characters, then upper-cases a leading a..z and lower-cases every other A..Z:
// "EngText", "eng" and "ENG" all give "Eng".
std::string NormalizeSubtitleLanguage(std::string_view language);
// "/Assets/qorv/level/ui/subtitles/EngVoice/{code}Text/subtitle.fpk".
std::string SubtitlePackagePath(std::string_view language);
// "/Assets/qorv/ui/Subtitles/subp/EngVoice/{code}Text/trial.subp".
std::string SubtitleFilePath(std::string_view language);
// The subtitle id of a label name: the low 32 bits of HashName48 of the name
// with A..Z lower-cased.
std::uint32_t SubtitleId(std::string_view labelName);
// Whether the code is one of the seven languages read from the English file
// with this program's own texts.
bool IsAddedSubtitleLanguage(std::string_view code);

// The texts of one subtitle in an added language: `lines` texts in UTF-8,
// '|' where a line breaks.
struct SubtitleTranslation {
  std::uint32_t id = 0;
  std::uint8_t lineCount = 0;
  std::span<const std::string_view> lines;  // empty until texts are supplied
};
// One added language's records, in the fixed id order.
struct SubtitleTranslationSet {
  std::string_view code;
  std::span<const SubtitleTranslation> records;
};

// The added languages' records (Tur, Zhs, Ara, Rus, Ukr, Ces, Pol).
std::span<const SubtitleTranslationSet> SubtitleTranslations();

class SubtitleTable {
 public:
  struct Line {
    float start = 0;  // seconds from the start of the voice
    float end = 0;
    std::string text;  // as stored; '\n' inside a line is a line break
  };
  struct Entry {
    std::uint32_t id = 0;
    std::string name;  // label name; empty unless a label table named it
    std::uint8_t category = 0;
    std::uint8_t range = 0;  // range index
    std::uint16_t character = 0;
    std::vector<Line> lines;
  };

  std::string name;  // the language code; set only by a successful Load
  std::vector<Entry> entries;  // in the file's index order
  std::unordered_map<std::uint32_t, std::size_t> index;  // id -> entry; the later record wins
  std::unordered_map<std::uint64_t, std::string> soundNames;  // name code -> label name
  bool loaded = false;  // load-on-first-use state of the subtitle player
  bool failed = false;

  // Loads one language: its package (English when a console language's
  // package is missing from the archive, with a warning; always English for
  // an added language), the subp file, the label tables, and an added
  // language's own texts. False with the reason in `error` (when given); the
  // caller logs it. With HV_SUBTITLE_DUMP set, the parsed entries are written
  // to the file it names.
  bool Load(Vfs& vfs, std::string_view language, std::span<const std::vector<std::uint8_t>> labelTables,
            std::string* error);
  // The same with a chosen translation set, for tests.
  bool Load(Vfs& vfs, std::string_view language, std::span<const std::vector<std::uint8_t>> labelTables,
            std::span<const SubtitleTranslationSet> translations, std::string* error);

  // Replaces entries, index and sound names with the file's contents and the
  // label tables' names. False with "subp too small", "subp index runs past
  // the file" or the label-table reader's error.
  bool Parse(std::span<const std::uint8_t> bytes, std::span<const std::vector<std::uint8_t>> labelTables,
             std::string* error);

  const Entry* Find(std::uint32_t id) const;
  const Entry* FindByName(std::string_view labelName) const;
  // The label name stored under HashName48 of the key (as given), or empty.
  std::string SoundName(std::string_view key) const;
};

}  // namespace hv
