/*
 * Builds one language's subtitle table in stages: choose the source folder, load its package, read
 * and parse the subp file, then put an added language's texts over the English ones. Parse fills
 * the entries first and attaches label names afterwards, because names are matched through the
 * finished id index. That index holds positions in the entry list, so the two must be changed
 * together. A failing stage returns false with a reason and can leave the table partly filled, so
 * its contents count only after success.
 */
#include "ui/subtitles/subtitle_table.h"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

#include "core/log.h"
#include "core/name_hash.h"
#include "audio/banks/sal3_table.h"
#include "formats/pathcode/read_budget.h"
#include "formats/pathcode/span_read.h"
#include "platform/env.h"
#include "vfs/archive_name.h"
#include "vfs/vfs.h"

namespace hv {

namespace {

// Bytes of texts and lines a subp file may give per byte it holds, plus a
// fixed slack: a well-formed file stores each record once and stays far
// below it.
constexpr std::uint64_t kCopiesPerByte = 32;
// Each 4-byte timing becomes a Line with two floats and a string, so the factor has to exceed that
// growth. A file of 1000 bytes may copy out 32000 bytes plus the 1 MiB slack.
constexpr std::uint64_t kCopySlack = std::uint64_t{1} << 20;

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// text.
bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Removes every '\r', then leading '\n' and ' ', then trailing '\n'.
std::string CleanLineText(std::string_view part) {
  // "\r\n Hello\r\n" becomes "Hello", while a space before the final line feed stays. The '\r'
  // must go first, or a leading one would stop the trimming. Once `first` is found, `last` exists
  // too, since that character is no line feed.
  std::string text;
  text.reserve(part.size());
  for (char c : part) {
    if (c != '\r') text.push_back(c);
  }
  const std::size_t first = text.find_first_not_of("\n ");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of('\n');
  return text.substr(first, last + 1 - first);
}

// One line per entry: the id, then a tab and each line's text with '\n' as
// '|'. Nothing is written or logged when the file cannot be created.
void WriteDump(const SubtitleTable& table, std::string_view sourceCode, const std::string& path) {
  // Binary mode keeps '\n' as a single byte on Windows.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return;
  for (const SubtitleTable::Entry& entry : table.entries) {
    std::string line = fmt::format("{:08x}", entry.id);
    for (const SubtitleTable::Line& l : entry.lines) {
      line.push_back('\t');
      std::string text = l.text;
      std::replace(text.begin(), text.end(), '\n', '|');
      line += text;
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), file);
  }
  std::fclose(file);
  LogInfo("subtitles: {} entries of {} written to {}", table.entries.size(), sourceCode, path);
}

// Replaces texts only; the times stay those of the English file. When no set has the code,
// `records` is empty and the first entry fails, though a table without entries succeeds. A failure
// midway leaves the earlier entries already replaced.
bool ApplyTranslations(SubtitleTable& table, std::string_view code,
                       std::span<const SubtitleTranslationSet> translations, std::string* error) {
  std::span<const SubtitleTranslation> records;
  for (const SubtitleTranslationSet& set : translations) {
    if (set.code == code) {
      records = set.records;
      break;
    }
  }
  for (SubtitleTable::Entry& entry : table.entries) {
    const SubtitleTranslation* match = nullptr;
    for (const SubtitleTranslation& record : records) {
      // Both counts must agree with the entry: the span's size keeps lines[j] below in bounds, and
      // a record whose texts are not supplied yet is refused for an entry that has lines.
      if (record.id == entry.id && record.lineCount == entry.lines.size() &&
          record.lines.size() == entry.lines.size()) {
        match = &record;
        break;
      }
    }
    if (!match) return Fail(error, fmt::format("{} subtitle {:08x} missing or line count differs", code, entry.id));
    for (std::size_t j = 0; j < entry.lines.size(); ++j) {
      std::string text(match->lines[j]);
      std::replace(text.begin(), text.end(), '|', '\n');
      entry.lines[j].text = std::move(text);
    }
  }
  return true;
}

}  // namespace

std::string NormalizeSubtitleLanguage(std::string_view language) {
  // The length test keeps a bare "Text" as a code of its own. The suffix is matched before any
  // case change, so "jpnTEXT" becomes "Jpntext" and not "Jpn".
  if (language.size() > 4 && language.ends_with("Text")) language.remove_suffix(4);
  std::string code(language);
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (i == 0) {
      if (c >= 'a' && c <= 'z') code[i] = static_cast<char>(c - 'a' + 'A');
    } else {
      code[i] = LowerAscii(c);
    }
  }
  return code;
}

std::string SubtitlePackagePath(std::string_view language) {
  return fmt::format("/Assets/qorv/level/ui/subtitles/EngVoice/{}Text/subtitle.fpk",
                     NormalizeSubtitleLanguage(language));
}

std::string SubtitleFilePath(std::string_view language) {
  return fmt::format("/Assets/qorv/ui/Subtitles/subp/EngVoice/{}Text/trial.subp",
                     NormalizeSubtitleLanguage(language));
}

std::uint32_t SubtitleId(std::string_view labelName) {
  std::string lower(labelName);
  for (char& c : lower) c = LowerAscii(c);
  return HashName32(lower);
}

// Starts at the first added code, so "Tur" at index 7 matches and "Por" at 6 does not. The
// comparison is exact; codes must be normalized first.
bool IsAddedSubtitleLanguage(std::string_view code) {
  for (std::size_t i = 7; i < SubtitleLanguageCodes.size(); ++i) {
    if (SubtitleLanguageCodes[i] == code) return true;
  }
  return false;
}

bool SubtitleTable::Load(Vfs& vfs, std::string_view language, std::span<const std::vector<std::uint8_t>> labelTables,
                         std::string* error) {
  return Load(vfs, language, labelTables, SubtitleTranslations(), error);
}

bool SubtitleTable::Load(Vfs& vfs, std::string_view language, std::span<const std::vector<std::uint8_t>> labelTables,
                         std::span<const SubtitleTranslationSet> translations, std::string* error) {
  const std::string requested = NormalizeSubtitleLanguage(language);
  const bool added = IsAddedSubtitleLanguage(requested);
  std::string source = added ? std::string("Eng") : requested;
  // A missing main archive is handled like a missing package. An unknown code also ends up here
  // and falls back to English unless the archive has a package for it.
  if (!added && source != "Eng") {
    const std::string package = SubtitlePackagePath(source);
    const PsarcArchive* archive = vfs.MainArchive();
    if (!archive || !archive->Contains(ArchiveName(package))) {
      LogWarn("subtitles: {} missing, falling back to English", package);
      source = "Eng";
    }
  }
  const std::string packagePath = SubtitlePackagePath(source);
  if (!vfs.LoadPackage(packagePath)) return Fail(error, fmt::format("subtitle package {} not found", packagePath));
  const std::string filePath = SubtitleFilePath(source);
  const auto bytes = vfs.Read(filePath);
  if (!bytes) return Fail(error, fmt::format("{} not found", filePath));
  if (!Parse(*bytes, labelTables, error)) return false;
  // Dumps before the translations go in, so an added language's dump holds the English texts and
  // is attempted even if the translations then fail.
  if (EnvIsSet("HV_SUBTITLE_DUMP")) WriteDump(*this, source, GetEnv("HV_SUBTITLE_DUMP"));
  if (added && !ApplyTranslations(*this, requested, translations, error)) return false;
  // Keeps the requested code after a fallback: a "Fre" table may hold English lines.
  name = requested;
  return true;
}

bool SubtitleTable::Parse(std::span<const std::uint8_t> bytes, std::span<const std::vector<std::uint8_t>> labelTables,
                          std::string* error) {
  // Cleared before the first check, so a rejected file does not leave the previous contents
  // behind.
  entries.clear();
  index.clear();
  soundNames.clear();
  const std::uint64_t size = bytes.size();
  if (size < 4) return Fail(error, "subp too small");
  const std::uint64_t count = ReadU16LE(bytes.data() + 2);
  // Three records need 4 + 24 = 28 bytes.
  if (4 + 8 * count > size) return Fail(error, "subp index runs past the file");
  entries.reserve(count);
  // Many index pairs may point at one record: what the records copy out is
  // charged against an allowance proportional to the file, so a small file
  // cannot expand into gigabytes of lines.
  ReadBudget budget = ReadBudget::ForBytes(size, kCopiesPerByte, kCopySlack);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* pair = bytes.data() + 4 + 8 * i;
    const std::uint32_t id = ReadU32LE(pair);
    // 64-bit sums: an offset near 2^32 must not wrap past the bounds check.
    const std::uint64_t offset = ReadU32LE(pair + 4);
    // The fixed 12 bytes must be inside the file before the counts in them can be read; the second
    // check then covers what those counts announce. Two lines and 20 text bytes make 12 + 8 + 20 =
    // 40 bytes from the offset.
    if (!SpanHas(size, offset, 12)) continue;
    const std::uint8_t* record = bytes.data() + offset;
    const std::uint64_t lineCount = record[2];
    const std::uint64_t textLength = ReadU16LE(record + 4);
    if (!SpanHas(size, offset + 12, 4 * lineCount + textLength)) continue;
    // Charged before anything is allocated for the record. On failure the index is cleared along
    // with the entries, since its positions would point past the empty list.
    if (!budget.Take(textLength + lineCount * sizeof(Line))) {
      entries.clear();
      index.clear();
      return Fail(error, fmt::format("subp record {} texts too large for the file", i));
    }

    const char* textBytes = reinterpret_cast<const char*>(record + 12 + 4 * lineCount);
    std::string_view text(textBytes, textLength);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    std::vector<std::string_view> parts;
    // "A$B$" gives "A", "B" and an empty part, and an empty text gives one empty part. After a
    // final '$', `from` equals the length, which substr still accepts.
    for (std::size_t from = 0;;) {
      const std::size_t dollar = text.find('$', from);
      parts.push_back(text.substr(from, dollar == std::string_view::npos ? std::string_view::npos : dollar - from));
      if (dollar == std::string_view::npos) break;
      from = dollar + 1;
    }

    Entry entry;
    entry.id = id;
    entry.category = record[3];
    entry.character = ReadU16LE(record + 8);
    entry.range = record[10];
    entry.lines.reserve(lineCount);
    // The line count decides, not the number of parts: with three lines and "A$B" the third keeps
    // its times and has no text, and surplus parts are dropped.
    for (std::uint64_t j = 0; j < lineCount; ++j) {
      const std::uint8_t* timing = record + 12 + 4 * j;
      Line line;
      // A stored 1250 is 12.5 s; the 16-bit field ends at 655.35 s.
      line.start = static_cast<float>(ReadU16LE(timing)) / 100.0f;
      line.end = static_cast<float>(ReadU16LE(timing + 2)) / 100.0f;
      if (j < parts.size()) line.text = CleanLineText(parts[j]);
      entry.lines.push_back(std::move(line));
    }
    // Taken before the push, so the size is the new entry's position. For a repeated id both
    // entries stay in the list, but Find reaches only the later one.
    index[id] = entries.size();
    entries.push_back(std::move(entry));
  }

  std::vector<audio::Sal3Entry> labels;
  for (const std::vector<std::uint8_t>& table : labelTables) {
    if (!audio::ReadSal3Table(table, labels, error)) return false;
    for (audio::Sal3Entry& label : labels) {
      // The pointer into `entries` holds because the list no longer grows here.
      Entry* entry = nullptr;
      if (const auto it = index.find(SubtitleId(label.text)); it != index.end()) entry = &entries[it->second];
      // The first label to match names the entry, whereas a repeated key in `soundNames` takes the
      // latest text. The move has to come last, as the lines above still read label.text.
      if (entry && entry->name.empty()) entry->name = label.text;
      soundNames[label.key] = std::move(label.text);
    }
  }
  return true;
}

// The pointer is good until the table is parsed again.
const SubtitleTable::Entry* SubtitleTable::Find(std::uint32_t id) const {
  const auto it = index.find(id);
  return it == index.end() ? nullptr : &entries[it->second];
}

const SubtitleTable::Entry* SubtitleTable::FindByName(std::string_view labelName) const {
  return Find(SubtitleId(labelName));
}

// Unlike FindByName, this does not lower-case its argument, so the letter case of the key matters
// to the lookup.
std::string SubtitleTable::SoundName(std::string_view key) const {
  const auto it = soundNames.find(HashName48(key));
  return it == soundNames.end() ? std::string() : it->second;
}

}  // namespace hv
