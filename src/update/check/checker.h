// The background update check: once per run, on a detached thread of its
// own, ask the release query for the latest release; when it is newer than
// the running version and carries this system's update package, read the
// package's signed manifest with two byte-range requests and estimate the
// bytes an in-game update would fetch. The main thread polls Done once per
// frame and then reads NewRelease.
//
// Nothing from the network is trusted before its check: the query address
// must be https (a host that names nothing switches the check off), the
// release answer goes through ParseRelease, and `packaged` is set only for a
// manifest whose Ed25519 signature was verified against the release key, or
// for a package host that ignores byte ranges (the updater verifies the
// whole package before it runs anything from it). Nothing is downloaded
// beyond the manifest.
//
// The frame loop's part (main thread): each frame until Done, poll Done;
// once it is true, take NewRelease once. For a release with `packaged` set,
// run DetectInGameUpdateOnce and, when CanUpdateAutomatically holds and the
// estimate is not 0, log "update: the in-game update downloads about {}
// bytes" with `downloadBytes`. Show AvailableMessage as the update notice;
// honour "--update-now" (or the player's Update choice) only when
// CanUpdateAutomatically holds: record the choice and the language index,
// end the loop, and the start-up's shutdown calls StartUpdater. Call
// MarkFirstFrame (journal_at_start.h) in every frame once the frame counter
// is at least 1.
//
// Threads: `release` is written and read under the state's mutex; `done` is
// set once, after the release is stored. The state is shared with the
// thread, so the checker may go before the thread ends.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "update/net/get_post.h"
#include "update/release/release.h"

namespace hv::update {

// The GET the check makes; tests inject their own.
using FetchFunction = net::Response (*)(const net::GetRequest& request);

class Checker {
 public:
  struct State {
    std::mutex mutex;
    std::optional<Release> release;  // the newer release; under `mutex`
    std::atomic<bool> done{false};   // the check has ended; never goes back
  };

  // Starts the check and returns at once. `installFolder` (may be empty: no
  // estimate) is where the estimate looks for the installed files; a null
  // `fetch` is net::Get. A run makes at most one check: a second Start, or a
  // Start after StartFake, changes nothing.
  void Start(const std::filesystem::path& installFolder, FetchFunction fetch = nullptr);

  // Records a made-up newer release without any network access (tests and
  // --fake-update): version `version`, url "(fake update, --fake-update)",
  // packaged when this system has a package asset, and the download bytes of
  // HV_UPDATE_TEST_FAKE_BYTES in test mode. A version that is not newer
  // gives no release. Nothing happens after Start or StartFake.
  void StartFake(const std::string& version);

  // Whether the check has ended; false before Start.
  bool Done() const;
  // A copy of the newer release; empty before the end or when there is none.
  std::optional<Release> NewRelease() const;

 private:
  std::shared_ptr<State> state_;
};

// The job of the check thread (it owns it and frees it at its end).
struct CheckJob {
  std::shared_ptr<Checker::State> state;
  std::string url;
  std::filesystem::path installFolder;
  FetchFunction fetch = nullptr;
};

// Runs one check on the calling thread; what the thread of Start runs.
void RunCheck(const CheckJob& job);

// HV_UPDATE_MANIFEST_URL when it is set and not empty, else the build's
// built-in "latest release" query.
std::string ReleaseQueryUrl();

// Whether the address names no real host: the host (after the first "://",
// up to the first "/" or ":") is empty, "invalid" or ends in ".invalid".
bool IsInvalidHost(std::string_view url);

}  // namespace hv::update
