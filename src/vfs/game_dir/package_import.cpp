#include "vfs/game_dir/package_import.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "core/log.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "vfs/game_source.h"
#include "platform/threads.h"
#include "vfs/vfs.h"

namespace hv {

namespace {

std::uint64_t FolderBytes(const std::filesystem::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (it->is_regular_file(sizeError)) {
      const std::uint64_t size = it->file_size(sizeError);
      if (!sizeError) total += size;
    }
  }
  return total;
}

// Makes the target folder, or takes an empty one: Done then, and `made`
// tells whether it was made here. TargetNotEmpty when it is a folder that
// holds anything (the player's files there are never mixed with the game's);
// NoTarget when it is a link, not a folder, cannot be read or cannot be made.
ImportOutcome PrepareTarget(const std::filesystem::path& target, bool& made) {
  made = false;
  const std::filesystem::path parent = target.parent_path();
  if (IsLinkOrJunction(target) || (!parent.empty() && IsLinkOrJunction(parent))) return ImportOutcome::NoTarget;
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
    if (!IsRealFolder(target)) return ImportOutcome::NoTarget;
    const bool empty = std::filesystem::is_empty(target, ec);
    if (ec) return ImportOutcome::NoTarget;
    return empty ? ImportOutcome::Done : ImportOutcome::TargetNotEmpty;
  }
  std::filesystem::create_directories(target, ec);
  made = !ec && IsRealFolder(target);
  return made ? ImportOutcome::Done : ImportOutcome::NoTarget;
}

// Takes away what the import put into the target: the folder when the
// import made it, else its contents.
void CleanTarget(const std::filesystem::path& target, bool made) {
  std::error_code ec;
  if (made) {
    std::filesystem::remove_all(target, ec);
  } else {
    std::filesystem::directory_iterator it(target, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code removeError;
      std::filesystem::remove_all(it->path(), removeError);
      if (removeError) ec = removeError;
    }
  }
  if (ec) LogWarn("first run: what was unpacked into {} could not all be removed: {}", target, ec.message());
}

// Whether the unpacked game folder mounts and holds the core packages, as
// the start that follows checks it. Files that pass the marks but fail there
// must not stay in the default folder: every later start would find them
// first and fail on them again, and never ask for the game files.
bool IsCompleteGame(const std::filesystem::path& folder) {
  Vfs vfs;
  if (!vfs.MountGame(folder)) {
    LogError("first run: the game files unpacked into {} cannot be read", folder);
    return false;
  }
  const int missing = CountMissingCorePackages(vfs);
  if (missing > 0) {
    LogError("first run: the game files unpacked into {} are not a complete Halvane: {} of the 12 core packages are "
             "missing from chunk1.psarc",
             folder, missing);
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path ExtractorPath(const std::filesystem::path& programFolder) {
  return programFolder / "extractor" / "HV.PkgExtract";
}

ImportResult ImportPackage(const ImportRequest& request, const ImportProgress& progress) {
  ImportResult result;
  result.log = request.logFile;
  const std::filesystem::path extractor = ExtractorPath(request.programFolder);
  if (!IsRealFile(extractor)) {
    LogWarn("first run: the package-extraction helper {} is not installed", extractor);
    result.outcome = ImportOutcome::NoExtractor;
    return result;
  }
  std::error_code ec;
  std::filesystem::path package = std::filesystem::absolute(request.package, ec);
  if (ec) package = request.package;
  const std::uint64_t packageBytes = std::filesystem::file_size(package, ec);
  if (ec) {
    LogWarn("first run: the package {} cannot be read: {}", package, ec.message());
    result.outcome = ImportOutcome::Failed;
    return result;
  }
  const std::filesystem::path& target = request.targetFolder;
  bool made = false;
  const ImportOutcome prepared = PrepareTarget(target, made);
  if (prepared == ImportOutcome::TargetNotEmpty) {
    LogWarn("first run: cannot unpack into {}: it already holds other files", target);
    result.outcome = prepared;
    return result;
  }
  if (prepared != ImportOutcome::Done) {
    LogWarn("first run: cannot unpack into {}: it is a link, not a folder, or cannot be made", target);
    result.outcome = ImportOutcome::NoTarget;
    return result;
  }
  const std::filesystem::space_info space = std::filesystem::space(target, ec);
  if (!ec && space.available < packageBytes) {
    LogWarn("first run: {} bytes free at {}, the package has {}", space.available, target, packageBytes);
    CleanTarget(target, made);
    result.outcome = ImportOutcome::NoSpace;
    return result;
  }
  if (!request.logFile.parent_path().empty()) std::filesystem::create_directories(request.logFile.parent_path(), ec);

  LogInfo("first run: unpacking {} into {} with {}", package, target, extractor);
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable ended;
  bool finished = false;
  ProcessRunResult run;
  std::function<void()> body = [&] {
    const ProcessRunResult r = RunProcessToFile(extractor, {package.string(), target.string()}, request.programFolder,
                                                request.logFile, &stop, request.timeLimitMs);
    std::lock_guard lock(mutex);
    run = r;
    finished = true;
    ended.notify_all();
  };
  std::thread worker;
  try {
    worker = request.threadStart ? request.threadStart(std::move(body)) : StartThread(std::move(body));
  } catch (const std::exception& e) {
    // Too many threads or too little memory: the import fails as a helper
    // that cannot start does, and the player can try again.
    const std::string line =
        fmt::format("first run: the thread that runs the package-extraction helper cannot start ({})", e.what());
    LogError("{}", line);
    // The failure screen points at the log: it tells this attempt, not what
    // an earlier helper wrote there.
    if (std::FILE* log = OpenCFile(request.logFile, "wb")) {
      std::fputs((line + "\n").c_str(), log);
      std::fclose(log);
    }
    CleanTarget(target, made);
    result.outcome = ImportOutcome::Failed;
    return result;
  }
  {
    std::unique_lock lock(mutex);
    while (!finished) {
      if (ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return finished; })) break;
      lock.unlock();
      const bool goOn = !progress || progress(FolderBytes(target), packageBytes);
      if (!goOn) stop = true;
      lock.lock();
    }
  }
  worker.join();

  if (run.cancelled) {
    LogInfo("first run: unpacking cancelled");
    CleanTarget(target, made);
    result.outcome = ImportOutcome::Cancelled;
    return result;
  }
  if (!run.started || run.timedOut || run.exitCode != 0) {
    LogError("first run: the package-extraction helper {} (exit code {}{}); its output is in {}",
             run.started ? "failed" : "could not be started", run.exitCode, run.timedOut ? ", out of time" : "",
             request.logFile);
    CleanTarget(target, made);
    result.outcome = ImportOutcome::Failed;
    return result;
  }
  if (auto folder = FindGameFolder(target)) {
    if (IsCompleteGame(*folder)) {
      LogInfo("first run: game files unpacked into {}", *folder);
      result.outcome = ImportOutcome::Done;
      result.folder = *folder;
      return result;
    }
  } else {
    LogError("first run: the package-extraction helper left no chunk1.psarc and texture.qar in {}", target);
  }
  CleanTarget(target, made);
  result.outcome = ImportOutcome::Incomplete;
  return result;
}

}  // namespace hv
