// The whole release package, for an update that cannot fetch just the
// changed files: DownloadReleasePackage fetches it once into a download
// folder beside the installation (same parent folder, a name beginning
// ".hv-update-dl-"), and RemoveDownloadFolder takes that folder away when
// the update is over.
//
// The file is the download folder / SetupAssetName(PlatformName()). The GET
// waits at most kPackageTimeoutMs for each step, accepts at most the stated
// package size (kUnknownPackageLimit when the release states none), follows
// only redirects that update::IsAllowedDownloadUrl accepts and stops when the
// cancel hook says so. Progress goes to the shared counters with the limit
// as total: it never goes back nor past the total, and a count that changes
// nothing reports nothing.
//
// Failures throw std::runtime_error; the partly written file stays in the
// folder until RemoveDownloadFolder:
//   "Could not create the download folder next to the install: <message>."
//   "Could not write the download."                    the file does not open
//   "The download failed: <client's error text>."      network, refused
//       address, size limit, cancel
//   "Could not write the download (is the disk full?)."  writing or closing failed
// A cancel or a network error is never reported as a full disk.
//
// Threads: runs on the updater's worker; the hooks it calls may be set from
// other threads only before it runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "update/release/release.h"
#include "updater/setup/stale_temporaries.h"

namespace hv::setup {

inline constexpr std::int32_t kPackageTimeoutMs = 30000;
inline constexpr std::uint64_t kUnknownPackageLimit = 2147483648ull;  // 2 GiB

// The caller's statistics of an update.
struct DownloadCounters {
  std::int32_t downloads = 0;  // GETs of a whole package made
  std::uint64_t bytes = 0;     // body bytes they received
};

// What a download works on; every member refers to state the caller owns for
// the whole update.
struct DownloadRequest {
  std::filesystem::path& result;         // empty until the download succeeded, then the file
  const std::filesystem::path& folder;   // the download folder
  std::error_code& error;                // the error of creating the folder
  const update::Release& release;        // packageUrl and packageSize
  DownloadCounters& counters;
  FolderLock& lock;                      // taken on the folder once it is made; the caller holds it to its end
};

// Downloads the package into the folder and sets `result` to the file. Does
// nothing when `result` is already set. Counts one download and the bytes
// received also when it fails. The folder is locked as soon as it exists, so
// that another run's clean-up (RemoveStaleTemporaries) leaves it while this
// run lives and takes it once this run is gone without a journal naming it.
void DownloadReleasePackage(const DownloadRequest& request);

// The download's progress sink, called with the bytes received so far: the
// shared progress rises to that count, capped at the total; a count that is
// not above the last one reports nothing.
void PackageDownloadProgress(std::uint64_t received);

// Removes the download folder with everything in it, but only when it is a
// download folder of `install` (update::IsUpdateTemporary with
// update::kDownloadPrefix). Never throws; failures are ignored.
void RemoveDownloadFolder(const std::filesystem::path& install, const std::filesystem::path& folder);

}  // namespace hv::setup
