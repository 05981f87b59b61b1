// The run of the package-extraction helper during an install: the helper
// unpacks the player's console package into the staging folder, and the run
// turns the growth of its output folder into install progress, stops it
// when the player cancels and words a failed run with the start of its log.
//
// Paths inside the staging folder F the caller passes:
//   F/CUSA58203                 the output folder the helper fills
//   F/install-extraction.log    its standard output and error
// The helper is the caller's choice: hv::ExtractorPath of F (the one the
// game's first-run import starts too) when the new version's program files
// are staged there, or of the installation when an update staged only the
// files that changed and the helper was not among them.
// The helper is started as  <helper> <package, absolute> <F/CUSA58203>
// with F as its working folder, in a process group of its own, and is
// expected to end with exit code 0 on success. Lines of its log that begin
// "warning: " become install notes (CollectInstallNotes, game_folder.h).
//
// Threads: the install's own; it blocks until the helper has ended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace hv::setup {

inline constexpr std::size_t kExtractionLogExcerpt = 600;  // bytes of the log in a failure message
inline constexpr int kExtractorPollMs = 100;
inline constexpr int kExtractorKillWaitMs = 5000;

// The excerpt of a log whose first `limit` bytes, or the whole log when it
// is shorter, are `text`: a text of `limit` bytes loses the end of a UTF-8
// character that the limit cut (up to 3 bytes); a shorter one is whole.
std::string TrimLogExcerpt(std::string text, std::size_t limit);

// Runs `helper` on `package` into staging/CUSA58203 and waits for it.
// Every 100 ms while it runs the output folder is measured (FolderSize) and
// done rises to the progress counter's value at the start plus that, never
// past the total (RaiseProgress). When the cancel hook answers true the
// helper and its group are killed. Throws std::runtime_error:
//   "Could not create extraction log."            the log exists or cannot be made
//   "Could not start the PKG extraction helper."  the helper is missing or cannot run
//   "Installation cancelled."                     the cancel hook said so at the end,
//                                                 whatever the helper's exit code
//   "PKG extraction failed. " + the log's first 600 bytes (cut back to
//                                 whole UTF-8 characters), for an exit code
//                                 other than 0 or death by a signal
// and the filesystem_error of "absolute" when the package path cannot be
// made absolute. The log stays in the staging folder in every case.
void RunPackageExtractor(const std::filesystem::path& staging, const std::filesystem::path& package,
                         const std::filesystem::path& helper);

}  // namespace hv::setup
