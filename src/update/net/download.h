// One resource fetched with GET over HTTP or HTTPS and streamed to the
// caller: the release page and the byte ranges of a release package that the
// update check and the updater read.
//
// The download follows redirects itself (at most 5, statuses 301, 302, 303,
// 307 and 308), so that the caller's address filter sees every address before
// it is contacted: the first one and each redirect target. The body of a
// redirect is never read. A download asks for at most one byte range and then
// accepts only 206; without a range, only 200. The size limit applies to the
// announced Content-Length before any body byte and to the running total
// before each chunk is handed over, so a server that sends more than it
// announced costs at most one chunk. The body is never held whole: chunks of
// at most 256 KiB go to `on_data` as they come. Nothing is retried, no
// If-Range is sent and the Content-Range of a 206 is not read: a caller that
// reads ranges compares `bytes_received` with the length it asked for.
//
// Certificates of HTTPS peers and their names are always checked. Proxies come
// from the environment's proxy variables.
//
// Synchronous and stateless: calls may run on several threads at once; the
// callbacks run on the calling thread, inside the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace hv::net {

struct DownloadRequest {
  std::string url;  // absolute, "http" or "https"
  // Name resolution with connect, and each stall while sending or receiving,
  // of every request of this download; 0 or less waits without limit.
  std::int32_t timeout_ms = 30000;
  std::uint64_t max_bytes = 67108864;  // largest body accepted (64 MiB)
  // Asked before every request; an empty filter refuses every address.
  std::function<bool(const std::string& url)> allow_url;
  // Each chunk of the body in order; false stops the download. When empty,
  // the body is counted and dropped.
  std::function<bool(const char* data, std::uint64_t size)> on_data;
  // (0, total) once before the body, then (received, total) after each
  // chunk; total is the announced length, 0 when none was announced.
  std::function<void(std::uint64_t received, std::uint64_t total)> on_progress;
  // Polled before each request, on each of libcurl's looks at the transfer
  // (about once a second also while the server is silent), before each chunk
  // is handed over, once more after a transfer that broke off and at the end
  // of the body; true stops the download with "cancelled".
  std::function<bool()> cancelled;
  // The value of a "Range" header, "bytes=<first>-<last>"; empty asks for the
  // whole resource.
  std::string range;
};

struct DownloadResult {
  bool ok = false;             // the whole body was received and handed over
  bool range_ignored = false;  // a range was asked and the server sent the whole resource
  std::int32_t status = 0;     // status of the last answer (0 when none came)
  std::uint64_t bytes_received = 0;  // body bytes handed over, also after a failure
  std::string final_url;       // the address whose answer was accepted; empty until one is
  // Empty on success; otherwise one of:
  //   "refused address <scheme>://<host>"      the filter is empty or refused an address
  //   "invalid address"                        not http or https, or a host or path that cannot be used
  //   "no network" / "could not connect"       the request could not be set up
  //   "no answer from <host> (error <n>)"      sending or waiting for the answer failed (n: libcurl's code)
  //   "invalid answer"                         the answer has no status
  //   "redirect without a target"              a redirect without a usable Location
  //   "invalid redirect"                       a Location that resolves to nothing
  //   "too many redirects"                     a sixth redirect
  //   "<host> does not serve parts of a file"  a range was asked and the answer is 200
  //   "HTTP <status> from <host>"              any other status than the expected 200 or 206
  //   "the file is larger than expected"       the announced length or the total passed max_bytes
  //   "cancelled"                              `cancelled` returned true
  //   "the download stopped (error <n>)"       the body broke off (n: libcurl's code; 28 for a stall)
  //   "could not store the download"           `on_data` returned false
  //   "the download is incomplete"             the body ended short of its announced length
  // Hosts appear as UrlHost gives them.
  std::string error;
};

// Fetches `request.url`; see the file comment. Blocks until the body has
// been handed over or a failure ends the download.
DownloadResult Download(const DownloadRequest& request);

}  // namespace hv::net
