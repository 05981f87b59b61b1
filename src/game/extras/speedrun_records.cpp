// The speedrun's records file (speedrun.ini) and run log
// (speedrun_history.txt) in the records folder.
//
// speedrun.ini, UTF-8, LF line ends, written in this order:
//   two comment lines and an empty line
//   [stats]      attempts = N / finished = N
//   [best_real]  total = S.sss / splits = key:real:game,key:real:game,...
//   [best_game]  the same
//   [gold_real]  key = S.sss, one line per split key in first-seen order
//   [gold_game]  the same
// sections separated by an empty line; times are seconds with "." as the
// decimal point whatever the locale; splits hold the cumulative times (the
// reader rebuilds the segments). With no best the total is 0.000 and
// nothing follows "splits = ".
//
// Reading is looser: sections and keys match exactly, other sections and
// keys and lines without "=" are skipped, spaces and tabs around keys and
// values are dropped, CR LF reads as LF. A line whose number does not read
// is dropped with a warning naming it; the rest of the file still counts. A
// time that is not finite (nan, inf) or below 0 does not read: no run could
// ever beat or replace such a record. Nor does a count below 0.
//
// The records file is replaced durably (temporary, flush, rename), so a
// crash mid-write leaves the old records whole. The run log is only ever
// appended to, one line per finished run.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "game/extras/speedrun_timer.h"
#include "platform/durable_write.h"
#include "platform/files.h"

namespace hv::game {

namespace {

constexpr std::string_view kRecordsName = "speedrun.ini";
constexpr std::string_view kHistoryName = "speedrun_history.txt";

std::string_view Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The number at the start of `text` as the standard text-to-number
// conversions read it (leading white space and a sign accepted, reading stops
// at the first character that is not part of it), but always with "." as the
// decimal point. Empty when no number is there or it is out of range.
template <class T>
std::optional<T> LeadingNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && IsCSpace(text[at])) ++at;
  if (at < text.size() && text[at] == '+') {
    ++at;
    if (at < text.size() && text[at] == '-') return std::nullopt;
  }
  T value{};
  const char* begin = text.data() + at;
  const char* end = text.data() + text.size();
  std::from_chars_result result;
  if constexpr (std::is_floating_point_v<T>) {
    result = std::from_chars(begin, end, value, std::chars_format::general);
  } else {
    result = std::from_chars(begin, end, value, 10);
  }
  if (result.ec != std::errc{}) return std::nullopt;
  return value;
}

// A time in seconds at the start of `text`: finite and not below 0, else empty.
std::optional<double> LeadingTime(std::string_view text) {
  const std::optional<double> seconds = LeadingNumber<double>(text);
  if (!seconds || !std::isfinite(*seconds) || *seconds < 0.0) return std::nullopt;
  return seconds;
}

// A best's "splits" value: items "key:real:game" joined by ","; an empty
// item or one without two colons is skipped. Appends to the best's splits,
// the segments from the split before. False at an item whose numbers do not
// read: the items before it stay, the rest of the list is dropped.
bool ReadSplitsList(std::string_view value, SpeedrunBest& best) {
  std::size_t begin = 0;
  while (begin <= value.size()) {
    std::size_t end = value.find(',', begin);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view item = value.substr(begin, end - begin);
    begin = end + 1;
    const std::size_t first = item.find(':');
    if (item.empty() || first == std::string_view::npos) continue;
    const std::size_t second = item.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view key = item.substr(0, first);
    SpeedrunSplit split;
    const std::size_t hash = key.find('#');
    if (hash == std::string_view::npos) {
      split.name = key;
    } else {
      split.name = key.substr(0, hash);
      const std::optional<std::int32_t> occurrence = LeadingNumber<std::int32_t>(key.substr(hash + 1));
      if (!occurrence) return false;
      // A key is written with a pass of 2 or more; anything lower is the first pass.
      split.occurrence = std::max(1, *occurrence);
    }
    const std::optional<double> real = LeadingTime(item.substr(first + 1, second - first - 1));
    const std::optional<double> game = LeadingTime(item.substr(second + 1));
    if (!real || !game) return false;
    split.splitReal = *real;
    split.splitGame = *game;
    const SpeedrunSplit* before = best.splits.empty() ? nullptr : &best.splits.back();
    split.segmentReal = before != nullptr ? *real - before->splitReal : *real;
    split.segmentGame = before != nullptr ? *game - before->splitGame : *game;
    best.splits.push_back(std::move(split));
  }
  return true;
}

std::string TotalText(double total) { return total > 0.0 ? FormatRunTime(total) : std::string("none"); }

}  // namespace

double RecordSeconds(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0.0 || seconds > 1e15) return seconds;
  return std::floor(seconds * 1000.0 + 1e-6) / 1000.0;
}

void SpeedrunTimer::ReadRecordsText(std::string_view text) {
  bestReal = {};
  bestGame = {};
  goldReal.clear();
  goldGame.clear();
  attempts = finished = 0;
  std::string section;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      section = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    bool bad = false;
    if (section == "stats") {
      std::int32_t* counter = key == "attempts" ? &attempts : key == "finished" ? &finished : nullptr;
      if (counter != nullptr) {
        const std::optional<std::int32_t> number = LeadingNumber<std::int32_t>(value);
        if (number && *number >= 0) *counter = *number;
        bad = !number || *number < 0;
      }
    } else if (section == "best_real" || section == "best_game") {
      SpeedrunBest& best = section == "best_real" ? bestReal : bestGame;
      if (key == "total") {
        const std::optional<double> number = LeadingTime(value);
        if (number) best.total = *number;
        bad = !number;
      } else if (key == "splits") {
        bad = !ReadSplitsList(value, best);
      }
    } else if (section == "gold_real" || section == "gold_game") {
      const std::optional<double> number = LeadingTime(value);
      if (number) (section == "gold_real" ? goldReal : goldGame).push_back({std::string(key), *number});
      bad = !number;
    }
    if (bad) LogWarn("speedrun: {} line '{}' ignored", kRecordsName, line);
  }
}

FileStamp SpeedrunTimer::StampRecords() const {
  if (recordsFolder.empty()) return {};
  return StampFile(recordsFolder / kRecordsName);
}

bool SpeedrunTimer::RecordsChangedOnDisk() const {
  return !recordsFolder.empty() && StampRecords() != recordsStamp;
}

void SpeedrunTimer::LoadRecords() {
  recordsLoaded = true;
  ReadRecordsText({});
  // Taken before the read: a write that comes while it reads shows at the
  // next look.
  recordsStamp = StampRecords();
  if (recordsFolder.empty()) return;
  // A file that could not be read before may be readable now.
  recordsWritable = true;
  const std::filesystem::path path = recordsFolder / kRecordsName;
  std::error_code ec;
  const std::filesystem::file_type type = std::filesystem::status(path, ec).type();
  if (type == std::filesystem::file_type::not_found) return;  // no records yet
  // Anything else that cannot be read may be the player's records: kept as
  // it is, not replaced by this run's fresh ones.
  const auto unreadable = [&] {
    LogError("speedrun: {} cannot be read: this run writes no records over it", path);
    recordsWritable = false;
  };
  if (type != std::filesystem::file_type::regular) return unreadable();
  // A failed read (EIO from a failing disk or share) counts as unreadable too.
  const std::optional<std::string> text = ReadWholeFileText(path);
  if (!text) return unreadable();
  ReadRecordsText(*text);
  LogInfo("speedrun: records read ({} attempts, {} finished, best real {}, best game {})", attempts, finished,
          TotalText(bestReal.total), TotalText(bestGame.total));
}

void SpeedrunTimer::WriteBestSection(std::string& out, std::string_view name, const SpeedrunBest& best) {
  out += fmt::format("[{}]\ntotal = {:.3f}\nsplits = ", name, RecordSeconds(best.total));
  for (std::size_t i = 0; i < best.splits.size(); ++i) {
    const SpeedrunSplit& split = best.splits[i];
    if (i > 0) out += ',';
    out += fmt::format("{}:{:.3f}:{:.3f}", split.Key(), RecordSeconds(split.splitReal),
                       RecordSeconds(split.splitGame));
  }
  out += '\n';
}

std::string SpeedrunTimer::RecordsText() const {
  std::string out =
      "; Halvane port speedrun records (Extras > Speedrun timer), seconds. Real time: the wall clock from getting "
      "control to\n"
      "; the ending, everything included. Game time: unpaused play without the stage loads after a game over.\n\n";
  out += "[stats]\nattempts = ";
  out += std::to_string(attempts);
  out += "\nfinished = ";
  out += std::to_string(finished);
  out += "\n\n";
  WriteBestSection(out, "best_real", bestReal);
  out += '\n';
  WriteBestSection(out, "best_game", bestGame);
  for (const auto& [name, golds] : {std::pair{"gold_real", &goldReal}, std::pair{"gold_game", &goldGame}}) {
    out += fmt::format("\n[{}]\n", name);
    for (const SpeedrunGold& gold : *golds) out += fmt::format("{} = {:.3f}\n", gold.key, RecordSeconds(gold.seconds));
  }
  return out;
}

void SpeedrunTimer::SaveRecords() {
  if (recordsFolder.empty() || !recordsWritable) return;
  const std::string text = RecordsText();
  std::error_code ec;
  std::filesystem::create_directories(recordsFolder, ec);  // a failure shows in the write
  const std::filesystem::path path = recordsFolder / kRecordsName;
  std::filesystem::path temp = path;
  temp += ".tmp";
  const DurableWriteResult written = WriteFileDurably(
      path, temp, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), {0644, false},
      SystemFileCalls());
  if (!written.ok) {
    LogWarn("speedrun: cannot write {}", path);
    return;
  }
  recordsStamp = StampRecords();
}

std::string SpeedrunTimer::SplitsSummary() const {
  std::string out;
  for (const SpeedrunSplit& split : splits) {
    if (!out.empty()) out += " | ";
    out += fmt::format("{} {} / {}", split.Key(), FormatRunTime(split.segmentReal), FormatRunTime(split.segmentGame));
  }
  return out;
}

void SpeedrunTimer::AppendHistory() {
  if (recordsFolder.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = {};
  if (localtime_r(&now, &local) == nullptr || std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local) == 0) {
    stamp[0] = '\0';
  }
  const std::string line = fmt::format("{} {} real {} game {}  {}\n", stamp, fromStart ? "full" : "partial",
                                       FormatRunTime(finalRealTime), FormatRunTime(gameTime), SplitsSummary());
  // A run log that cannot be opened loses the line; the run itself is kept
  // in the records.
  std::ofstream out(recordsFolder / kHistoryName, std::ios::binary | std::ios::app);
  if (out) out.write(line.data(), static_cast<std::streamsize>(line.size()));
}

}  // namespace hv::game
