// Which kind of run this is and where its log goes, decided once after the
// command line is parsed.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "app/options.h"
#include "platform/files.h"

namespace hv {

// `--headless` with HV_HEADLESS_USER_DATA set to a non-empty value.
bool HeadlessUserData(const Options& options);

// A run that needs no player data and keeps its log in the working folder:
// headless without HV_HEADLESS_USER_DATA, or any of the tool options.
bool IsToolRun(const Options& options);

// The run will open a window.
bool OpensWindow(const Options& options);

// The log file: --log, else "hv.log" in the working folder for a tool run,
// else the data folder's "hv.log" (the data folder is created here; a failure
// is reported later by the user-data step).
std::filesystem::path ChooseLogPath(const Options& options, bool toolRun);

// How KeepPreviousLog copies a file over another; empty: std::filesystem's
// copy, overwriting.
using CopyFileFunction =
    std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& ec)>;

// What became of the old log: the copy's error, and when the copy failed,
// the error of the rename that stands in for it.
struct PreviousLogResult {
  std::error_code copyError;
  std::error_code moveError;
  bool Kept() const { return !copyError || !moveError; }
};

// Before the log is opened (truncated) at `logPath`: first the crash-report
// side may keep a copy of the old log beside a crash file it names
// (`keepForCrashDump`, called with the log path, whether or not a log is
// there), then the old log is copied over "hv-previous.log" beside it. The
// next start reads hv-previous.log as the log of the run before it. When the
// copy fails (a full disk has no room for it) the old log is renamed over
// hv-previous.log instead; when no regular file is at the log path, when it
// is empty (nothing of the last run is in it), or the rename fails too, an older hv-previous.log is removed rather than left to
// speak for that run. Returns the errors for the log, which is not open yet.
PreviousLogResult KeepPreviousLog(const std::filesystem::path& logPath,
                                  const std::function<void(const std::filesystem::path&)>& keepForCrashDump,
                                  const CopyFileFunction& copyFile = {});

// What the log's start step did.
struct LogStart {
  std::filesystem::path path;  // the file this copy logs to
  // Another running copy holds the log at the chosen path: this copy logs to
  // "hv-<pid>.log" beside it and has left that log and hv-previous.log alone.
  bool anotherCopyHoldsLog = false;
  PreviousLogResult previousLog;
  // The log's lock, held while this lives; the start-up keeps it for the
  // process's life. Not held for a run that keeps no previous log.
  ExclusiveFileLock lock;
};

// Opens this run's log. A run that keeps no previous log (`keepPrevious`
// false: tool runs) opens `logPath` as it is. Any other first takes the
// lock of `logPath`: every copy of one install has the same log path, and a
// second copy that truncated it and its previous copy would wipe the log of
// the copy still writing there. With the lock, the old log is kept
// (KeepPreviousLog with `keepForCrashDump` and `copyFile`) and the log opened
// anew at `logPath`; when another copy holds the lock, the log opens at
// "hv-<pid>.log" beside it instead and its first line says why. When no lock
// can be made the log opens at `logPath` as it did before locks. Failures to
// keep the old log are logged here, after the log is open.
//
// A copy that is ending lets go of the lock within moments (the start that
// undoes an interrupted update starts the game again and then ends), so a
// held lock is tried again while `waitForLock` says to wait on: by default
// for up to kLogLockWaitMs, in steps of a few milliseconds.
inline constexpr int kLogLockWaitMs = 3000;
LogStart StartLog(const std::filesystem::path& logPath, bool keepPrevious,
                  const std::function<void(const std::filesystem::path&)>& keepForCrashDump,
                  const CopyFileFunction& copyFile = {}, const std::function<bool()>& waitForLock = {});

// `p` made absolute; `p` as given when that fails.
std::filesystem::path AbsoluteOrAsGiven(const std::filesystem::path& p);

// The parent folder of `p`; the data folder when `p` is empty.
std::filesystem::path ParentFolder(const std::filesystem::path& p);

// Process-wide log file and log folder, set once by the start-up.
void SetLogPaths(const std::filesystem::path& logPath);
const std::filesystem::path& LogPath();
const std::filesystem::path& LogFolder();

}  // namespace hv
