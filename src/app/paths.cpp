#include "app/paths.h"

#include <system_error>

#include "platform/env.h"

namespace hv {
namespace {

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
  if (options.headless && GetEnv("HV_HEADLESS_USER_DATA").empty()) return true;
  return ToolOptions(options);
}

bool OpensWindow(const Options& o) {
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
  if (keepForCrashDump) keepForCrashDump(logPath);
  const std::filesystem::path previous = ParentFolder(logPath) / "hv-previous.log";
  PreviousLogResult result;
  std::error_code& ec = result.copyError;
  if (std::filesystem::is_regular_file(logPath, ec)) {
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
  std::filesystem::remove(previous, removed);
  return result;
}

std::filesystem::path AbsoluteOrAsGiven(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(p, ec);
  return ec ? p : absolute;
}

std::filesystem::path ParentFolder(const std::filesystem::path& p) {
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
