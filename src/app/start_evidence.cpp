/*
 * Decides from traces on disk how the run that left a start marker ended, and reports starts that
 * must stop. MarkerCopyOf tells a dead start from one still running; FindCrashEvidence then weighs
 * the old log, crash dumps and system error reports in that order, each later source being tried
 * while nothing is found yet. Log lines pass through ParseLogLine first, so the message tests see
 * text with time, level and frame stripped. The module list and its last logged value are the
 * state kept between calls, under a mutex.
 */
#include "app/start_evidence.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/process.h"
#include "app/paths.h"
#include "app/start_guard.h"
#include "app/start_parts.h"
#include "platform/files.h"
#include "platform/running_copy.h"
#include "core/crash/crash_handler.h"
#include "update/report/third_party.h"
#include "platform/sdl.h"

namespace hv {
namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A component tag: lower-case letters, digits, blanks, "_" and "-".
bool IsComponentTag(std::string_view tag) {
  if (tag.empty()) return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || IsDigit(c) || c == ' ' || c == '_' || c == '-';
  });
}

// Finds `needle` in `hay` where the character after it is not `continues`.
bool ContainsWhole(std::string_view hay, std::string_view needle, bool (*continues)(char)) {
  // Moves on by one character after a rejected hit, so a longer number earlier in the text does
  // not hide a whole one later: in "0x12345 0x1234" the second hit counts.
  for (std::size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + 1)) {
    const std::size_t end = at + needle.size();
    if (end >= hay.size() || !continues(hay[end])) return true;
  }
  return false;
}

}  // namespace

// The returned message is a view into `line`, so it is valid no longer than the caller's text. For
// "[    1.234] info  #57 exit: code 0" the seconds are 1.234 and the message is "exit: code 0".
std::optional<ParsedLogLine> ParseLogLine(std::string_view line) {
  if (line.size() < 12 || line[0] != '[') return std::nullopt;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos) return std::nullopt;
  // The time is padded with blanks on the left, and std::from_chars skips no white space, so they
  // are removed before parsing.
  std::string_view number = line.substr(1, close - 1);
  while (!number.empty() && number.front() == ' ') number.remove_prefix(1);
  ParsedLogLine parsed;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), parsed.seconds);
  // The number has to fill the whole field; a bracket such as "[12 items] " is no time field.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  std::string_view rest = line.substr(close + 2);
  // Each entry is the level padded to five characters plus the separating blank, so removing its
  // length lands on the frame field or the message.
  static constexpr std::string_view kLevels[] = {"debug ", "info  ", "warn  ", "error "};
  const auto level = std::find_if(std::begin(kLevels), std::end(kLevels),
                                  [rest](std::string_view l) { return StartsWith(rest, l); });
  if (level == std::end(kLevels)) return std::nullopt;
  rest.remove_prefix(level->size());
  // The frame field of HV_LOG_TICKS: "#<digits> ".
  if (rest.size() > 2 && rest[0] == '#' && IsDigit(rest[1])) {
    // For "#57 exit: code 0" the loop stops at index 3, the blank, and four characters go. Without
    // a blank after the digits the text stays as part of the message.
    std::size_t i = 1;
    while (i < rest.size() && IsDigit(rest[i])) ++i;
    if (i < rest.size() && rest[i] == ' ') rest.remove_prefix(i + 1);
  }
  parsed.message = rest;
  return parsed;
}

bool IsDeviceLostMessage(std::string_view message) {
  // The first ": " ends the tag, so in "render: device lost at present" the tag is "render". A
  // path or a name with capitals before it fails the tag test.
  const std::size_t colon = message.find(": ");
  if (colon == std::string_view::npos || !IsComponentTag(message.substr(0, colon))) return false;
  return StartsWith(message.substr(colon + 2), "device lost at ");
}

bool IsCrashEvidenceMessage(std::string_view message) {
  return StartsWith(message, "crash: ") || StartsWith(message, "fatal: ") || StartsWith(message, "hang: ") ||
         IsDeviceLostMessage(message);
}

bool IsOwnExitMessage(std::string_view message) { return StartsWith(message, "exit: code "); }

bool IsForeignExitMessage(std::string_view message) {
  return StartsWith(message, "exit: the process ended inside start step");
}

bool IsUnrecordedExitMessage(std::string_view message) {
  constexpr std::string_view kPrefix = "exit: code -1 (";
  // The rest is compared whole, not by prefix, so a code -1 exit with another reason is not taken
  // for the hook's line.
  return StartsWith(message, kPrefix) && message.substr(kPrefix.size()) == fmt::format("{})", kUnrecordedExitReason);
}

CrashEvidence ScanPreviousLog(std::istream& log) {
  CrashEvidence evidence;
  for (std::string line; std::getline(log, line);) {
    const std::optional<ParsedLogLine> parsed = ParseLogLine(line);
    if (!parsed) continue;
    if (IsCrashEvidenceMessage(parsed->message)) {
      // The first evidence line supplies the text, yet the scan runs to the end, because exit
      // lines may follow and set their flags.
      if (!evidence.found) evidence.text = "hv-previous.log: " + line;
      evidence.found = true;
    } else if (IsOwnExitMessage(parsed->message)) {
      evidence.exitLogged = true;
      // The hook's line also begins with "exit: code ", so it sets both flags; EndedByOwnExit
      // needs this second one to tell them apart.
      if (IsUnrecordedExitMessage(parsed->message)) evidence.unrecordedExit = true;
    } else if (IsForeignExitMessage(parsed->message)) {
      evidence.foreignExit = true;
    }
  }
  return evidence;
}

long MarkerProcessId(std::string_view text) {
  long pid = -1;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() < 4 || line.substr(0, 4) != "pid ") continue;
    long value = 0;
    // The result code is not looked at: without digits or on overflow std::from_chars leaves
    // `value` at 0, which MarkerCopyOf treats as no running copy.
    std::from_chars(line.data() + 4, line.data() + line.size(), value);
    pid = value;
  }
  return pid;
}

long ReadMarkerProcessId(const std::filesystem::path& markerPath) {
  std::ifstream marker(markerPath, std::ios::binary);
  if (!marker) return -1;
  // A marker is a few lines; more than this is not one of ours.
  std::string text(4096, '\0');
  marker.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer puts the stream in a failed state, but gcount still gives the
  // bytes read; the resize drops the unused zero bytes.
  text.resize(static_cast<std::size_t>(marker.gcount()));
  return MarkerProcessId(text);
}

MarkerCopy MarkerCopyOf(const std::filesystem::path& markerPath, long pid,
                        const std::function<bool(long pid)>& isRunningCopy, bool rewrittenPerStep,
                        const std::function<std::filesystem::file_time_type()>& now) {
  // Covers both -1 (no pid line or unreadable file) and 0 (a pid line without a number) before the
  // process check is asked.
  if (pid <= 0) return MarkerCopy::Ended;
  if (!(isRunningCopy ? isRunningCopy(pid) : IsRunningCopyOfThisProgram(pid))) return MarkerCopy::Ended;
  std::error_code ec;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(markerPath, ec);
  if (rewrittenPerStep && !ec) {
    const auto at = now ? now() : std::filesystem::file_time_type::clock::now();
    // Whole seconds, cut off: with a limit of 30, an age of 29.9 s is still a copy starting now
    // and 30.0 s is a hung one. A marker time in the future gives a negative age and counts as
    // young.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(at - written);
    const int limit = StartWatchdogSeconds();
    if (age.count() >= limit) {
      LogWarn(
          "start: {} belongs to another copy of the game (pid {}) that still runs but has been in the same start "
          "step for {} s, past the start watchdog's {} s: that copy hangs; its marker is weighed like that of a "
          "start that died",
          PathUtf8(markerPath.filename()), pid, age.count(), limit);
      return MarkerCopy::Hung;
    }
  }
  LogInfo(
      "start: {} belongs to another copy of the game that is starting now (pid {}): left alone, this start changes "
      "nothing for it",
      PathUtf8(markerPath.filename()), pid);
  return MarkerCopy::StartingNow;
}

CrashEvidence FindCrashEvidence(const std::filesystem::path& markerPath, const std::filesystem::path& previousLog,
                                const std::filesystem::path& dumpFolder, const EvidenceServices& services) {
  CrashEvidence evidence;

  // 1. The marker's time and the process id it names.
  std::error_code ec;
  const std::filesystem::file_time_type markerTime = std::filesystem::last_write_time(markerPath, ec);
  const bool markerTimeKnown = !ec;
  const long pid = ReadMarkerProcessId(markerPath);

  // 2. The previous log, unless the copy hangs: it has not ended, and
  // hv-previous.log is an older run's.
  if (services.copyHangs) {
    evidence.text = "none (that copy still runs, hung in its start)";
  } else if (std::ifstream log(previousLog, std::ios::binary); log) {
    // Replaces the whole record. The later steps change just `found` and `text`, so the exit flags
    // read here survive to the choice of wording in step 5.
    evidence = ScanPreviousLog(log);
  }

  // 3. A crash dump written during that run, where the crash handler writes
  // them (the log's folder, which need not be the marker's).
  if (!evidence.found && markerTimeKnown) {
    // With a marker written at 10:00:05, a dump from 10:00:03 counts and one from 10:00:02 does
    // not.
    const auto earliest = markerTime - std::chrono::seconds(2);
    const std::filesystem::path folder = dumpFolder.empty() ? std::filesystem::path(".") : dumpFolder;
    // A missing or unreadable folder sets `ec`, and the search ends without a dump instead of
    // throwing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.rfind("hv-crash-", 0) != 0 || it->path().extension() != ".dmp") continue;
      // An error code of its own, so that a dump whose time cannot be read is skipped without
      // ending the walk through `ec`.
      std::error_code timeError;
      const auto written = std::filesystem::last_write_time(it->path(), timeError);
      if (timeError || written < earliest) continue;
      evidence.found = true;
      evidence.text = "dump " + name;
      // Directory order is unspecified, so with several matching dumps the one named is not
      // necessarily the newest.
      break;
    }
  }

  // 4. An error report of the system that names the process.
  if (!evidence.found && markerTimeKnown && pid >= 0) {
    const auto now = services.now ? services.now() : std::filesystem::file_time_type::clock::now();
    // The 0.05 h added are three minutes of margin: a marker two hours old asks for the last 2.05
    // hours.
    const double hours = std::chrono::duration<double, std::ratio<3600>>(now - markerTime).count() + 0.05;
    // Keeps the span between three minutes, also for a marker dated in the future, and 720 hours
    // (30 days) for a very old one.
    const double age = std::clamp(hours, 0.05, 720.0);
    const std::vector<std::string> records =
        services.queryEvents ? services.queryEvents(age, 8) : QueryApplicationErrorEvents(age, 8);
    for (const std::string& record : records) {
      if (RecordNamesProcess(record, pid)) {
        evidence.found = true;
        evidence.text = "Windows error report " + record;
        break;
      }
    }
  }

  // 5. Nothing.
  if (!evidence.found && !services.copyHangs) {
    // The order matters: a foreign exit inside a step is followed by the hook's exit line, so both
    // flags can be set, and the more exact wording is tested first.
    evidence.text = EndedByOwnExit(evidence) ? "none (that start logged its own exit)"
                    : evidence.foreignExit
                        ? "none (exit() from a library or the driver inside a start step, no dump, no Windows error "
                          "report)"
                    : evidence.unrecordedExit
                        ? "none (an exit() without the game's own exit line, no dump, no Windows error report)"
                        : "none (no dump, no crash, hang or lost device line, no Windows error report)";
  }
  return evidence;
}

// With this empty answer, step 4 of FindCrashEvidence can find a report only through a supplied
// `queryEvents`.
std::vector<std::string> QueryApplicationErrorEvents(double, int) { return {}; }

bool RecordNamesProcess(std::string_view record, long pid) {
  // For pid 4660 the forms are "0x1234" and "=4660;". The decimal form carries its own borders,
  // while the hexadecimal one needs ContainsWhole to reject "0x12345".
  const std::string hex = fmt::format("0x{:x}", static_cast<unsigned long>(pid));
  const std::string dec = fmt::format("={};", pid);
  return ContainsWhole(record, hex, IsHexDigit) || record.find(dec) != std::string_view::npos;
}

void LogThirdPartyModules() {
  static std::mutex mutex;
  // Optional, so that a first call with an empty list still differs from "nothing logged yet" and
  // writes "none".
  static std::optional<std::string> last;
  const std::string modules = DetectThirdPartyTools();
  {
    std::lock_guard lock(mutex);
    if (last && *last == modules) return;
    last = modules;
  }
  LogInfo("third party: {}", modules.empty() ? std::string("none") : modules);
  SetCrashThirdParty(modules);
}

StartFailureReporter::StartFailureReporter(const Options& options, const std::filesystem::path& logPath, ErrorBox box)
    : options_(options), logPath_(logPath), box_(std::move(box)) {}

void StartFailureReporter::Report(const std::string& failure, const std::string& advice) const {
  // Logged before the headless check, so a run without a window still leaves the reason in its
  // log.
  LogError("startup failed: {}", failure);
  if (options_.headless) return;
  // The log path may be relative to the working folder, which the player cannot know from the
  // message box.
  const std::filesystem::path absolute = AbsoluteOrAsGiven(logPath_);
  const std::string text = failure + "\n\n" + advice + "\n\nDetails are in " + PathUtf8(absolute) +
                           "; please attach that file when you report this.";
  if (box_) {
    box_("Halvane could not start", text);
  } else {
    sdl::ShowSimpleMessageBox(sdl::kMessageBoxError, "Halvane could not start", text);
  }
}

}  // namespace hv
