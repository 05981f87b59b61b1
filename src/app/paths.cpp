/*
 * Classifies the run from its options and HV_HEADLESS_USER_DATA, then opens its log so that two
 * running copies do not overwrite each other's. IsToolRun's answer feeds ChooseLogPath, whose path
 * goes to StartLog; there the old log is kept between taking the lock and OpenLog, because opening
 * truncates the file. The returned LogStart owns the lock and must stay alive as long as the log
 * is to be protected. Its path can differ from the chosen one. LogPath and LogFolder return
 * whatever SetLogPaths stored, and empty paths before that.
 */
#include "app/paths.h"

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/env.h"
#include "platform/files.h"

namespace hv {
namespace {

// Allocated on first use and never freed, so references from LogPath stay valid even while static
// objects are destroyed at exit.
std::filesystem::path& LogPathStorage() {
  static auto* p = new std::filesystem::path;
  return *p;
}
std::filesystem::path& LogFolderStorage() {
  static auto* p = new std::filesystem::path;
  return *p;
}

bool ToolOptions(const Options& o) {
  return o.scriptTest || o.animTest || !o.voiceTest.empty() || o.voiceListenSeconds > 0 ||
         !o.textureTest.empty() || !o.zelk2Test.empty() || o.listPads;
}

}  // namespace

bool HeadlessUserData(const Options& options) {
  return options.headless && !GetEnv("HV_HEADLESS_USER_DATA").empty();
}

bool IsToolRun(const Options& options) {
  // With the variable set, a headless run can still be a tool run through one of the tool options.
  if (options.headless && GetEnv("HV_HEADLESS_USER_DATA").empty()) return true;
  return ToolOptions(options);
}

bool OpensWindow(const Options& o) {
  // A texture test alone does not prevent the window, although IsToolRun counts it as a tool run.
  return !(o.headless || o.scriptTest || o.animTest || !o.voiceTest.empty() || o.voiceListenSeconds > 0 ||
           !o.zelk2Test.empty() || o.listPads);
}

std::filesystem::path ChooseLogPath(const Options& options, bool toolRun) {
  if (!options.logFile.empty()) return options.logFile;
  if (toolRun) return "hv.log";
  std::error_code ec;
  std::filesystem::create_directories(CurrentDataDir(), ec);
  return CurrentDataDir() / "hv.log";
}

PreviousLogResult KeepPreviousLog(const std::filesystem::path& logPath,
                                  const std::function<void(const std::filesystem::path&)>& keepForCrashDump,
                                  const CopyFileFunction& copyFile) {
  // Must come first: the steps below may rename the log away, and this callback needs it at its
  // old path.
  if (keepForCrashDump) keepForCrashDump(logPath);
  const std::filesystem::path previous = ParentFolder(logPath) / "hv-previous.log";
  // With no old log both errors stay clear and Kept() is true, which is why StartLog looks at
  // copyError as well.
  PreviousLogResult result;
  std::error_code& ec = result.copyError;
  if (std::filesystem::is_regular_file(logPath, ec) && std::filesystem::file_size(logPath, ec) > 0) {
    if (copyFile) {
      copyFile(logPath, previous, ec);
    } else {
      std::filesystem::copy_file(logPath, previous, std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (!ec) return result;
    // A full disk has no room for the copy; a rename within the folder needs
    // none, and the log is opened anew (truncated) right after anyway.
    std::filesystem::rename(logPath, previous, result.moveError);
    if (!result.moveError) return result;
  } else {
    ec.clear();  // nothing to copy is no failure
  }
  // No last log, or no copy of it: an older one must not stand in for it.
  std::error_code removed;
  // Uses its own error code, so a missing older file does not show up in the result.
  std::filesystem::remove(previous, removed);
  return result;
}

LogStart StartLog(const std::filesystem::path& logPath, bool keepPrevious,
                  const std::function<void(const std::filesystem::path&)>& keepForCrashDump,
                  const CopyFileFunction& copyFile, const std::function<bool()>& waitForLock) {
  LogStart start;
  start.path = logPath;
  if (!keepPrevious) {
    OpenLog(logPath);
    return start;
  }
  start.lock = ExclusiveFileLock::TryTake(logPath);
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLogLockWaitMs);
  // A given waitForLock replaces both the deadline and the pause. The default tries about every 20
  // ms, so at most some 150 times in 3000 ms.
  const auto waitOn = [&] {
    if (waitForLock) return waitForLock();
    if (std::chrono::steady_clock::now() >= giveUpAt) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return true;
  };
  // Only a lock held by another copy is worth waiting for; Unavailable ends the loop at once.
  while (start.lock.state() == ExclusiveFileLock::State::HeldByOther && waitOn()) {
    start.lock = ExclusiveFileLock::TryTake(logPath);
  }
  if (start.lock.Held() || start.lock.state() == ExclusiveFileLock::State::Unavailable) {
    start.previousLog = KeepPreviousLog(logPath, keepForCrashDump, copyFile);
    // A copy that failed and a move that stood in for it took the locked
    // file away to hv-previous.log: lock the new file at the log path.
    if (start.lock.Held() && start.previousLog.copyError && start.previousLog.Kept()) {
      start.lock = ExclusiveFileLock::TryTake(logPath);
    }
  }
  // Also reached when the lock on the new file was lost to another copy after the move above.
  // Process 4242 would then log to hv-4242.log.
  if (start.lock.state() == ExclusiveFileLock::State::HeldByOther) {
    start.anotherCopyHoldsLog = true;
    start.path = ParentFolder(logPath) / fmt::format("hv-{}.log", CurrentProcessId());
    OpenLog(start.path);
    LogWarn("log: another running copy of the game writes {}; this copy logs to {} and leaves {} and "
            "hv-previous.log as they are",
            PathUtf8(logPath), PathUtf8(start.path.filename()), PathUtf8(logPath.filename()));
    return start;
  }
  OpenLog(logPath);
  // The errors are reported only now because a warning needs the open log.
  const PreviousLogResult& previous = start.previousLog;
  if (previous.copyError && previous.Kept()) {
    LogWarn("log: the last log could not be copied to hv-previous.log ({}); it was moved there instead",
            previous.copyError.message());
  } else if (previous.copyError) {
    LogWarn("log: the last log could not be kept as hv-previous.log ({}; moving it: {}); no older copy is left there",
            previous.copyError.message(), previous.moveError.message());
  }
  if (!start.lock.Held()) {
    LogWarn("log: {} could not be locked ({}); a second copy started now would write over this log",
            PathUtf8(logPath), start.lock.error());
  }
  return start;
}

std::filesystem::path AbsoluteOrAsGiven(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(p, ec);
  return ec ? p : absolute;
}

std::filesystem::path ParentFolder(const std::filesystem::path& p) {
  // A bare name such as "hv.log" is not empty: its parent is an empty path, so files named beside
  // it land in the working folder.
  if (p.empty()) return CurrentDataDir();
  return p.parent_path();
}

void SetLogPaths(const std::filesystem::path& logPath) {
  LogPathStorage() = logPath;
  LogFolderStorage() = logPath.parent_path();
}

const std::filesystem::path& LogPath() { return LogPathStorage(); }
const std::filesystem::path& LogFolder() { return LogFolderStorage(); }

}  // namespace hv
