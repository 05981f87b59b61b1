// Unpacking the player's console package into a game folder with the
// package-extraction helper that ships in the program's "extractor" folder.
//
// The helper is started as  <helper> <package, absolute> <target folder>
// with its output written to the extraction log, on a thread of its own, and
// is ended when the player cancels or after two hours. The target must be new
// or an empty real folder: the import never writes into files it did not
// make, and removes what it made when the import does not succeed. The import
// succeeds only when the unpacked game folder mounts and holds the core
// packages (Vfs::MountGame, CountMissingCorePackages), as the start checks it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>

namespace hv {

inline constexpr std::uint64_t kExtractionTimeLimitMs = 7'200'000;
inline constexpr const char* kExtractionLogName = "first-run-extraction.log";

// Where the helper lives below the program folder.
std::filesystem::path ExtractorPath(const std::filesystem::path& programFolder);

enum class ImportOutcome {
  Done,            // `folder` is the unpacked game folder
  NoExtractor,     // the helper is not installed
  NoTarget,        // the target folder is a link, not a folder, or cannot be made
  TargetNotEmpty,  // the target folder already holds files
  NoSpace,         // less free space at the target than the package's size
  Cancelled,       // the player cancelled
  Failed,          // the helper (or its thread) could not start, failed or ran out of time; see `log`
  Incomplete,      // the helper ended well but left no game folder, or one that does not mount or
                   // lacks core packages
};

struct ImportResult {
  ImportOutcome outcome = ImportOutcome::Failed;
  std::filesystem::path folder;  // the game folder when Done
  std::filesystem::path log;     // the helper's output
};

struct ImportRequest {
  std::filesystem::path package;
  std::filesystem::path programFolder;
  std::filesystem::path targetFolder;
  std::filesystem::path logFile;
  std::uint64_t timeLimitMs = kExtractionTimeLimitMs;
  // Starts the thread that runs the helper; throws std::system_error when it
  // cannot. Empty: StartThread (tests make the start fail).
  std::function<std::thread(std::function<void()> body)> threadStart;
};

// Called about every 100 ms while the helper runs, on the calling thread,
// with the bytes in the target folder and the package's size; false cancels.
using ImportProgress = std::function<bool(std::uint64_t done, std::uint64_t expected)>;

// Runs the import and waits for it; logs what happens ("first run: ...").
ImportResult ImportPackage(const ImportRequest& request, const ImportProgress& progress);

}  // namespace hv
