// The ranged download of an update's changed files. A release package is the
// setup program, whose payload keeps every program file as its own zlib
// stream at a place the signed manifest names (offset, packed). FetchRanges
// asks the server for just the streams of the given entries with HTTP Range
// requests, inflates each body into the target folder while it arrives
// (PayloadRangeWriter) and checks every written file against its SHA-256.
//
// Ranges: the entries, sorted by offset, are cut into runs. An entry joins
// the run before it when its stream starts at or after the run's end and at
// most kRangeJoinGap bytes past it; the gap's bytes are fetched and dropped.
// An entry whose stream starts inside the run starts a new run, so streams
// that overlap never share one. Each run is one request "bytes=A-B" whose
// body may be no longer than the run.
//
// Each run gets two attempts, each with a fresh writer that empties and
// rewrites the run's files. A failed first attempt is tried again from the
// given address; a writer's error (damaged data, a file that cannot be
// written) is never retried. After a redirect the following runs go straight
// to the address that answered. Every address, the first one and every
// redirect target, must pass update::IsAllowedDownloadUrl.
//
// Files whose digest differs after the download are fetched once more; one
// that still differs fails the fetch. A server that answers a Range request
// with the whole file is no failure here: the result says `ignoredRange` and
// the caller downloads the whole package instead (files already written
// stay, the folder is the caller's).
//
// Failures throw std::runtime_error with the text the window shows:
//   "Installation cancelled."   the cancel check (ShouldCancel) before a request
//   "The download of the changed files failed: <reason>."   the writer's
//       message, else the HTTP client's error text
//   "The downloaded P does not match the signed manifest (SHA-256). Nothing
//    was changed."
//
// Threads: runs on the calling thread (the updater's worker); the cancel
// hook may be set from another thread. The writers' progress goes to the
// shared progress counters (updater/entry/setup_hooks.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "update/release/manifest.h"

namespace hv::setup {

// The largest gap between two streams that one request still spans.
inline constexpr std::uint64_t kRangeJoinGap = 262144;
inline constexpr std::int32_t kRangeTimeoutMs = 30000;

struct RangeFetch {
  std::uint64_t bytes = 0;    // body bytes received by all requests
  std::int32_t requests = 0;  // HTTP requests made
  bool ignoredRange = false;  // a server answered a Range request with the whole file
};

// One request's span of the package: [start, end) and the entries it holds,
// in offset order.
struct RangeRun {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::vector<const update::FileEntry*> entries;
};

// The runs of `entries` (see the file comment); empty for no entries.
std::vector<RangeRun> PlanRanges(std::vector<const update::FileEntry*> entries);

using FileHashFunction = std::function<std::string(const std::filesystem::path&)>;

// Writes every entry to `folder`/path and verifies it with `hash` (a hash
// that throws counts as an empty digest). See the file comment.
RangeFetch FetchRanges(const std::string& url, const std::vector<update::FileEntry>& files,
                       const std::filesystem::path& folder, const FileHashFunction& hash);

}  // namespace hv::setup
