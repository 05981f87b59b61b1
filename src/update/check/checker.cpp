/*
 * Looks up the latest release on a background thread and keeps it when it is newer than the
 * running program. Start refuses unusable addresses, then hands a job to RunCheck, which fetches
 * the answer, looks for a verified package and estimates the download. Thread and Checker share
 * one State: the release is written under its mutex before the done flag is set, so a caller that
 * polls Done and then calls NewRelease sees the final result.
 */
#include "update/check/checker.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include "core/process.h"
#include "platform/env.h"
#include "update/check/download_estimate.h"
#include "update/release/download_hosts.h"
#include "update/release/signed_package.h"
#include "update/release/version.h"
#include "platform/threads.h"

namespace hv::update {
namespace {

constexpr std::int32_t kQueryTimeoutMs = 5000;
constexpr std::uint64_t kQueryLimit = 524288;

void FinishCheck(Checker::State& state) { state.done.exchange(true); }

// The release of the answer when it is newer than this program, with its
// package verified and its download estimated; none otherwise.
std::optional<Release> NewerRelease(const CheckJob& job) {
  net::GetRequest request;
  request.url = job.url;
  request.timeout_ms = kQueryTimeoutMs;
  request.follow_redirects = true;
  request.max_bytes = kQueryLimit;
  const net::Response response = (job.fetch != nullptr ? job.fetch : &net::Get)(request);
  if (!response.ok || response.status != 200) return std::nullopt;

  std::optional<Release> release = ParseRelease(response.body, PlatformName());
  // An equal version counts as no update.
  if (!release || CompareVersions(release->version, VersionText()) <= 0) return std::nullopt;
  if (release->packageUrl.empty() || release->packageSize == 0) return release;

  std::string reason;  // not shown: a release without a verified package is offered as a page
  bool rangeIgnored = false;
  const std::optional<UpdateManifest> manifest = FetchSignedManifest(*release, &reason, &rangeIgnored);
  // When the manifest is absent but rangeIgnored was set, the release still counts as packaged and
  // the full package size serves as the estimate.
  release->packaged = manifest.has_value() || rangeIgnored;
  if (manifest && !job.installFolder.empty()) {
    release->downloadBytes = DownloadBytes(*manifest, PlatformName(), job.installFolder);
  } else if (!manifest && rangeIgnored) {
    release->downloadBytes = release->packageSize;
  }
  return release;
}

}  // namespace

// Nothing may escape, since an exception leaving a thread's function ends the process; the done
// flag is set after a failure too, so a poller does not wait forever.
void RunCheck(const CheckJob& job) {
  try {
    if (std::optional<Release> release = NewerRelease(job)) {
      std::lock_guard<std::mutex> lock(job.state->mutex);
      job.state->release = std::move(release);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "update: check failed: %s\n", e.what());
  } catch (...) {
    std::fputs("update: check failed with an unknown exception\n", stderr);
  }
  FinishCheck(*job.state);
}

void Checker::Start(const std::filesystem::path& installFolder, FetchFunction fetch) {
  // A Checker runs at most one check; later calls change nothing, even after a refused address or
  // a failure.
  if (state_) return;
  state_ = std::make_shared<State>();
  const std::string url = ReleaseQueryUrl();
  if (url.empty() || IsInvalidHost(url) || url.size() < 8 || url.compare(0, 8, "https://") != 0) {
    FinishCheck(*state_);
    return;
  }
  try {
    // The job holds its own reference to the state, so the detached thread can finish after the
    // Checker is gone.
    auto job = std::make_unique<CheckJob>(CheckJob{state_, url, installFolder, fetch});
    StartThread([job = std::move(job)] { RunCheck(*job); }).detach();
  } catch (const std::exception& e) {
    FinishCheck(*state_);
    if (e.what() != nullptr && e.what()[0] != '\0') {
      std::fprintf(stderr, "update: could not start check: %s\n", e.what());
    } else {
      std::fputs("update: could not start check\n", stderr);
    }
  }
}

// Goes through the same state without network or thread, so Done is true on return; a version not
// newer than the program leaves no release.
void Checker::StartFake(const std::string& version) {
  if (state_) return;
  state_ = std::make_shared<State>();
  if (CompareVersions(version, VersionText()) > 0) {
    Release release;
    release.version = version;
    release.url = "(fake update, --fake-update)";
    release.packaged = !PackageAssetName(PlatformName()).empty();
    if (EnvIsSet("HV_UPDATE_TEST_FAKE_BYTES") && TestMode()) {
      release.downloadBytes = std::strtoull(GetEnv("HV_UPDATE_TEST_FAKE_BYTES").c_str(), nullptr, 10);
    }
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->release = std::move(release);
  }
  FinishCheck(*state_);
}

bool Checker::Done() const { return state_ != nullptr && state_->done.load(); }

std::optional<Release> Checker::NewRelease() const {
  if (!state_) return std::nullopt;
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->release;
}

std::string ReleaseQueryUrl() {
  std::string url = GetEnv("HV_UPDATE_MANIFEST_URL");
  if (!url.empty()) return url;
  return std::string(BuiltInReleaseQueryUrl());
}

bool IsInvalidHost(std::string_view url) {
  const std::size_t scheme = url.find("://");
  std::string_view host = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  // Cuts at the first port or path mark: a.invalid:443/x is reduced to a.invalid, which the suffix
  // test then matches; notinvalid lacks the dot and does not match.
  host = host.substr(0, host.find_first_of("/:"));
  constexpr std::string_view kInvalid = "invalid";
  constexpr std::string_view kDotInvalid = ".invalid";
  if (host.empty() || host == kInvalid) return true;
  return host.size() > kInvalid.size() && host.size() >= kDotInvalid.size() &&
         host.substr(host.size() - kDotInvalid.size()) == kDotInvalid;
}

}  // namespace hv::update
