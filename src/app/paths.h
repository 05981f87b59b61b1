// Which kind of run this is and where its log goes, decided once after the
// command line is parsed.
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

#include "app/options.h"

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
// hv-previous.log instead; when no regular file is at the log path, or the
// rename fails too, an older hv-previous.log is removed rather than left to
// speak for that run. Returns the errors for the log, which is not open yet.
PreviousLogResult KeepPreviousLog(const std::filesystem::path& logPath,
                                  const std::function<void(const std::filesystem::path&)>& keepForCrashDump,
                                  const CopyFileFunction& copyFile = {});

// `p` made absolute; `p` as given when that fails.
std::filesystem::path AbsoluteOrAsGiven(const std::filesystem::path& p);

// The parent folder of `p`; the data folder when `p` is empty.
std::filesystem::path ParentFolder(const std::filesystem::path& p);

// Process-wide log file and log folder, set once by the start-up.
void SetLogPaths(const std::filesystem::path& logPath);
const std::filesystem::path& LogPath();
const std::filesystem::path& LogFolder();

}  // namespace hv
