// What the start-up learns about the previous run when a start marker says
// that run died during a risky stretch: lines of its log (hv-previous.log),
// crash dumps written at that time, and the system's error reports. Also the
// start failure report shown when a start must stop, and the log of foreign
// modules in the process.
//
// Log lines are matched by the fixed text the program itself writes at the
// start of a message, never by text found anywhere in a line: a logged path,
// device name or player text that happens to hold "crash: " or "exit: " can
// neither invent a crash nor hide one. A program log line is
//   "[<seconds, %9.3f>] <level, %-5s> [#<frame> ]<message>"
// and the message begins with its component's tag and a colon.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"

namespace hv {

// A line of the program log taken apart.
struct ParsedLogLine {
  double seconds = 0.0;      // time field
  std::string_view message;  // after the level and the optional frame field
};

// The fields of a program log line; empty when the line is not one (too
// short, no "[", no known level).
std::optional<ParsedLogLine> ParseLogLine(std::string_view line);

// Messages that are evidence of a crash: the crash handler's "crash: ", a
// fatal error's "fatal: ", the watchdog's "hang: ", and a component's lost
// device ("<tag>: device lost at ...", which also carries the DirectX
// device-removed and device-hung codes).
bool IsCrashEvidenceMessage(std::string_view message);
// "<tag>: device lost at ...".
bool IsDeviceLostMessage(std::string_view message);
// The game's own exit line, "exit: code ...". The note about a foreign exit
// inside a start step is not one.
bool IsOwnExitMessage(std::string_view message);
// The note the exit handlers write when exit() came from a library or the
// driver inside a start step: "exit: the process ended inside start step ...".
bool IsForeignExitMessage(std::string_view message);
// The exit line of the process-exit hook, "exit: code -1 (exit without a
// recorded code)": the process ended by an exit() that was not the game's
// (every end of the game writes its own reason).
bool IsUnrecordedExitMessage(std::string_view message);

struct CrashEvidence {
  bool found = false;       // evidence of a crash was found
  bool exitLogged = false;  // the previous log holds the game's own exit line
  // The previous log holds the note of an exit() from a library or the driver
  // inside a start step. The exit line that the exit handlers log after it
  // ("exit: code -1") is then no sign of the game's own exit.
  bool foreignExit = false;
  // The exit line is the process-exit hook's (IsUnrecordedExitMessage): an
  // exit() from a library or the driver outside a start step, as in
  // Streamline's or DirectX 12's first frames, is no sign of the game's own
  // exit either.
  bool unrecordedExit = false;
  std::string text;         // what was found, or why nothing was
};

// What a previous log says: the first evidence line (quoted whole after
// "hv-previous.log: "), whether the game's own exit line is there and
// whether a foreign exit inside a start step was noted.
CrashEvidence ScanPreviousLog(std::istream& log);

// The previous run ended by the game's own exit: its exit line is there, no
// evidence of a crash, no foreign exit inside a start step and no exit line
// of the process-exit hook.
inline bool EndedByOwnExit(const CrashEvidence& evidence) {
  return !evidence.found && evidence.exitLogged && !evidence.foreignExit && !evidence.unrecordedExit;
}

// The process id of a marker's "pid " line (the last one; 0 when it holds no
// number), or -1 when there is none.
long MarkerProcessId(std::string_view markerText);
// MarkerProcessId of the marker file's first 4096 bytes; -1 when it cannot be read.
long ReadMarkerProcessId(const std::filesystem::path& markerPath);

// Who wrote the marker at `markerPath`, as far as a later start cares.
enum class MarkerCopy {
  Ended,        // no running copy: the trace of a start that is over
  StartingNow,  // another copy that is starting now (a second start while the first is still starting)
  Hung,         // another copy that still runs but hangs in its start step
};

// Whether the marker at `markerPath`, written by `pid`, is the live marker of
// another copy of the game. `isRunningCopy` answers whether a pid is such a
// copy; empty: IsRunningCopyOfThisProgram. A live marker is that of a copy
// starting now: its reader leaves the file alone and changes nothing.
//
// Only the graphics start's marker (`rewrittenPerStep`) is rewritten at each
// step under the start watchdog, so only its time tells when the copy's
// current step began: such a live marker older than StartWatchdogSeconds()
// (by `now`; empty: the file clock; a time that cannot be read counts as
// young) is that of a copy that hangs in the step, and its reader weighs it
// like a dead start's, so that the recovery of this start is not held back
// for as long as the hung copy lives. The DirectX 12 and Streamline markers
// stay for many frames after their last write (a minimised window draws
// none), so their age says nothing. Each outcome but Ended logs one line.
MarkerCopy MarkerCopyOf(const std::filesystem::path& markerPath, long pid,
                        const std::function<bool(long pid)>& isRunningCopy, bool rewrittenPerStep,
                        const std::function<std::filesystem::file_time_type()>& now = {});

struct EvidenceServices {
  // The current time (for the age of the marker); empty: the file clock.
  std::function<std::filesystem::file_time_type()> now;
  // The system's error reports of the last `hours`, at most `max`, newest first.
  std::function<std::vector<std::string>(double hours, int max)> queryEvents;
  // Whether a pid is another running copy of this program; empty: the system's answer.
  std::function<bool(long pid)> isRunningCopy;
  // The marker's copy still runs, hung in its start (MarkerCopy::Hung): it
  // has not ended, and writes a log of its own, so hv-previous.log is an
  // older run's and is not read.
  bool copyHangs = false;
};

// Weighs the previous run that left the marker at `markerPath`: its log
// lines (not for a copy that hangs), then a crash dump ("hv-crash-*.dmp" in
// `dumpFolder`, the folder the crash handler writes to, "" = the working
// folder; written no earlier than 2 s before the marker), then an error
// report that names its process id.
CrashEvidence FindCrashEvidence(const std::filesystem::path& markerPath, const std::filesystem::path& previousLog,
                                const std::filesystem::path& dumpFolder, const EvidenceServices& services = {});

// The system's application-error reports of this program from the last
// `hours`, at most `maxRecords`, newest first. This system keeps no such
// event log: always empty.
std::vector<std::string> QueryApplicationErrorEvents(double hours, int maxRecords);

// Whether an error report names the process: "0x" and the id in lower-case
// hexadecimal, or "=" and the id in decimal followed by ";", in both forms
// not as part of a longer number.
bool RecordNamesProcess(std::string_view record, long pid);

// Logs "third party: {}" with the foreign modules in the process ("none"),
// only when the list changed since the last call.
void LogThirdPartyModules();

// The report of a start that must stop: one error line, and (with a window)
// one message box with the advice and the log's path.
class StartFailureReporter {
 public:
  using ErrorBox = std::function<void(const std::string& title, const std::string& text)>;
  // `options` and `logPath` must outlive the reporter. An empty box shows an
  // SDL message box.
  StartFailureReporter(const Options& options, const std::filesystem::path& logPath, ErrorBox box = {});
  void Report(const std::string& failure, const std::string& advice) const;

 private:
  const Options& options_;
  const std::filesystem::path& logPath_;
  ErrorBox box_;
};

// The advice the start-up passes with every graphics or window failure.
inline constexpr std::string_view kGraphicsAdvice =
    "Install the latest graphics driver from NVIDIA, AMD or Intel (a clean reinstall fixed this for other players), "
    "and close overlays such as RivaTuner or MSI Afterburner. Halvane needs a GPU with Vulkan 1.3.";

}  // namespace hv
