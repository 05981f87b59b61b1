// The in-game update: brings an installation made by the setup, or a
// portable copy in a folder that can be written, up to the newest published
// release while the game is closed. The updater's worker builds a
// GameUpdatePlatform and calls ApplyGameUpdate; restarting the game and
// waiting for its start confirmation are the worker's (game_restart.h,
// update_finish.h).
//
// One run, in order:
//   1. the folder I made absolute and checked (checkDestination), an update
//      journal left by an earlier run finished or undone (CheckUpdateJournal);
//   2. the kind of folder: with hv-install-manifest.txt an installation with
//      a readable record, without it a portable copy whose folders can all be
//      written; anything else is refused;
//   3. the release query (ReleaseQueryUrl, only addresses IsAllowedUpdateUrl
//      accepts), a release newer than the installed version, with a package;
//   4. the signed manifest from the package's end (two ranged reads), or from
//      the whole package when the host ignores Range;
//   5. the program files that differ from the manifest's list;
//   6. the route: the changed files' streams with Range requests when every
//      file has a place in the package and their streams sum to at most 0.7
//      of the package, else the whole package, downloaded once into
//      P/.hv-update-dl-<token> (P: I's parent) and verified against the
//      manifest before anything is taken from it;
//   7. the install transaction, which stages the files, swaps them in under
//      the update journal (left "swapped" for the start confirmation) and
//      undoes the swap on failure;
//   8. one summary line in the installation's hv-update.log.
//
// The phases reported through onPhase are 1 (checking), 2 (downloading) and,
// from the transaction just before it replaces files, 4 (installing).
//
// Failures throw std::runtime_error with the text the window shows (or a
// filesystem_error, or std::bad_function_call when a required hook is
// empty). A failure before the transaction removes the download folder; a
// failure inside it removes the folder only when no update journal remains,
// since a journal's recovery owns what it names.
//
// Threads: the updater's worker. The cancel check and the shared progress
// counters (updater/entry/setup_hooks.h) are the only state shared with the
// window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "update/release/manifest.h"
#include "updater/setup/install_transaction.h"
#include "updater/setup/installed_file.h"
#include "updater/win_updater/state.h"

namespace hv::setup {

// What the worker hands the update; read only.
struct GameUpdatePlatform {
  std::string token;           // makes this run's temporary names unique
  std::uint64_t processId = 0;  // the updater's own; written into the journal
  // Throws std::runtime_error for an unsuitable folder; may be empty.
  std::function<void(const std::filesystem::path&)> checkDestination;
  // SHA-256 hex of a whole file (HashWholeFile).
  std::function<std::string(const std::filesystem::path&)> hashFile;
  // SHA-256 hex of a file at its size when the call starts; may be empty.
  // Either this or hashFile must be set when the whole package is used.
  std::function<std::string(const std::filesystem::path&)> hashDownload;
  // Opens a downloaded package and returns its setup payload; must be set
  // when the whole package is used. closePackage releases it; may be empty.
  std::function<std::pair<const std::uint8_t*, std::size_t>(const std::filesystem::path&)> openPackage;
  std::function<void()> closePackage;
  // Called with the staging folder once new files are in it; may be empty.
  std::function<void(const std::filesystem::path&)> onStaged;
  // Checks the new version's whole file list; throws to refuse it.
  std::function<void(const std::vector<InstalledFile>&)> checkFileList;
  std::function<bool(std::uint64_t)> isProcessRunning;
  std::function<std::vector<std::filesystem::path>()> sourceSearchFolders;
  std::function<void(UpdatePhase)> onPhase;  // may be empty
  std::int32_t failAtStep = -1;              // the transaction's test failure step; -1: none
};

struct GameUpdateResult {
  std::string version;             // the release tag without one leading "v" or "V"
  InstallOutcome outcome;          // the install transaction's result
  std::uint64_t changedFiles = 0;  // release files that differed from the installation
  std::uint64_t bytesDownloaded = 0;  // body bytes of every package request of the run
  std::int32_t requests = 0;          // HTTP requests made for the package
  bool partial = false;               // parts of the package were fetched, not all of it
};

// The limits of the release query.
inline constexpr std::int32_t kReleaseQueryTimeoutMs = 15000;
inline constexpr std::uint64_t kReleaseQueryMaxBytes = 524288;
// The share of the package up to which the changed streams are fetched as parts.
inline constexpr double kPartialShare = 0.7;

// Runs the whole update of `install` (see the file comment). `releasePage`
// receives the release's page (else its download address) as soon as the
// release is known, so that the caller can offer it when a later step fails.
GameUpdateResult ApplyGameUpdate(const std::filesystem::path& install, const GameUpdatePlatform& platform,
                                 std::string& releasePage);

// The update log's line of one run:
//   "in-game update[ of a portable copy] to <version>: <c> of <n> files
//    differed; downloaded <b> bytes in <r> request[s] (parts of the
//    package|the whole package) of a <s> byte package"
std::string GameUpdateLogLine(const GameUpdateResult& result, bool portable, std::uint64_t listedFiles,
                              std::uint64_t packageSize);

// Removes what the range writer staged for `files` in `staging` before the
// whole package is extracted there: each name as the writer resolved it
// (ResolveExistingCaseInsensitive). Never throws.
void RemoveRangeFetchedFiles(const std::filesystem::path& staging, const std::vector<update::FileEntry>& files);

// Whether the changed files are fetched as parts of the package: not when
// the package was already downloaded, any file lacks a place (packed 0), the
// changed streams sum to more than kPartialShare of `packageSize`, or
// `forceWhole` is set.
bool ChoosePartialRoute(const std::vector<update::FileEntry>& files, const std::vector<PayloadEntry>& changed,
                        std::uint64_t packageSize, bool packageDownloaded, bool forceWhole);

// Whether HV_UPDATE_TEST_FULL asks for the whole package: only while the
// update test hooks are on (update::TestMode).
bool TestForcesWholePackage();

}  // namespace hv::setup
