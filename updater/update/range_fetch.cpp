/*
 * Plans the spans to request, streams each response body into a writer, then hashes the written
 * files and repeats the cycle for just those that differ. One FetchState runs through both passes,
 * so its byte and request counts also cover failed attempts, and an address learned from a
 * redirect carries over to later runs. An ignored Range travels up as false from FetchRun through
 * FetchList and ends the fetch with the counts so far; other failures are thrown.
 */
#include "updater/update/range_fetch.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "update/net/download.h"
#include "update/release/download_hosts.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/payload_range_writer.h"

namespace hv::setup {
namespace {

using Entries = std::vector<const update::FileEntry*>;

struct FetchState {
  const std::string& url;  // the given address
  std::string current;     // where the next run goes
  const std::filesystem::path& folder;
  RangeFetch result;
};

// HTTP ranges include their last byte, so the exclusive end drops by one: the run [100, 250)
// becomes "bytes=100-249". The run must hold at least one byte.
std::string RangeHeader(const RangeRun& run) {
  return "bytes=" + std::to_string(run.start) + "-" + std::to_string(run.end - 1);
}

// One run, at most two attempts. False when the server ignored Range.
bool FetchRun(FetchState& state, const RangeRun& run) {
  for (int attempt = 1;; ++attempt) {
    if (ShouldCancel()) throw std::runtime_error("Installation cancelled.");
    PayloadRangeWriter writer(state.folder, run.entries, run.start);
    net::DownloadRequest request;
    request.url = state.current;
    request.timeout_ms = kRangeTimeoutMs;
    request.max_bytes = run.end - run.start;
    request.range = RangeHeader(run);
    request.allow_url = [](const std::string& address) { return update::IsAllowedDownloadUrl(address); };
    request.on_data = [&writer](const char* data, std::uint64_t size) {
      return writer.Write(reinterpret_cast<const std::uint8_t*>(data), static_cast<std::size_t>(size));
    };
    request.cancelled = [] { return ShouldCancel(); };
    const net::DownloadResult response = net::Download(request);
    // Counted before the outcome is judged, so failed and ignored requests show up in the totals
    // too.
    state.result.requests += 1;
    state.result.bytes += response.bytes_received;
    if (response.range_ignored) {
      state.result.ignoredRange = true;
      return false;
    }
    if (writer.error().empty() && response.ok && writer.finished()) {
      if (!response.final_url.empty()) state.current = response.final_url;
      return true;
    }
    // The writer's message comes first because a writer that refuses data also makes the client
    // stop, and the client's text would hide the cause.
    if (attempt >= 2 || !writer.error().empty()) {
      // A body that ended where it should, yet left an entry unwritten, is
      // short of data all the same.
      std::string reason = !writer.error().empty() ? writer.error()
                           : !response.error.empty() ? response.error
                                                     : std::string("the download is incomplete");
      throw std::runtime_error("The download of the changed files failed: " + reason + ".");
    }
    // An address kept from an earlier run may itself be what failed, so the second attempt goes
    // through the redirect again.
    state.current = state.url;
  }
}

// Fetches every entry of the list; false when the server ignored Range.
bool FetchList(FetchState& state, const Entries& entries) {
  for (const RangeRun& run : PlanRanges(entries)) {
    if (!FetchRun(state, run)) return false;
  }
  return true;
}

// The entries whose written file does not have the manifest's digest, in
// list order.
Entries Mismatches(const std::filesystem::path& folder, const Entries& entries, const FileHashFunction& hash) {
  Entries out;
  for (const update::FileEntry* entry : entries) {
    std::string digest;
    // A file that is missing or cannot be read thus counts as a mismatch and is fetched again
    // instead of ending the update. The comparison below is exact, so the hash must use the
    // manifest's letter case.
    try {
      digest = hash(ResolveExistingCaseInsensitive(folder, entry->path));
    } catch (const std::exception&) {
      digest.clear();
    }
    if (digest != entry->sha256) out.push_back(entry);
  }
  return out;
}

}  // namespace

std::vector<RangeRun> PlanRanges(Entries entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const update::FileEntry* a, const update::FileEntry* b) { return a->offset < b->offset; });
  std::vector<RangeRun> runs;
  for (const update::FileEntry* entry : entries) {
    const std::uint64_t end = entry->offset + entry->packed;
    if (!runs.empty()) {
      RangeRun& run = runs.back();
      // The first test guards the second: for an offset inside the run the unsigned subtraction
      // would wrap. With streams [0, 1000), [5000, 6000) and [300000, 300500), the first gap of
      // 4000 joins into [0, 6000); the next gap of 294000 exceeds 262144 and starts a new run.
      if (entry->offset >= run.end && entry->offset - run.end <= kRangeJoinGap) {
        run.end = std::max(run.end, end);
        run.entries.push_back(entry);
        continue;
      }
    }
    runs.push_back({entry->offset, end, {entry}});
  }
  return runs;
}

RangeFetch FetchRanges(const std::string& url, const std::vector<update::FileEntry>& files,
                       const std::filesystem::path& folder, const FileHashFunction& hash) {
  FetchState state{url, url, folder, {}};
  Entries all;
  all.reserve(files.size());
  for (const update::FileEntry& file : files) all.push_back(&file);
  // This return is no success: ignoredRange is set, and the caller must test it before using
  // anything in the folder.
  if (!FetchList(state, all)) return state.result;

  const Entries mismatched = Mismatches(folder, all, hash);
  if (mismatched.empty()) return state.result;
  if (!FetchList(state, mismatched)) return state.result;
  const Entries still = Mismatches(folder, mismatched, hash);
  if (!still.empty()) {
    throw std::runtime_error("The downloaded " + still.front()->path +
                             " does not match the signed manifest (SHA-256). Nothing was changed.");
  }
  return state.result;
}

}  // namespace hv::setup
