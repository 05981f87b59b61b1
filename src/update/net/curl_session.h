// What every request of the HTTP client shares: libcurl's one-time set-up,
// an easy handle per request with the common options, and the idle check
// that stands for the send and receive time-outs. Internal to the client.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "update/net/url_parts.h"

namespace hv::net {

struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlHeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHeaderList = std::unique_ptr<curl_slist, CurlHeaderListDeleter>;

// Ends a transfer that, once connected, moved no byte in either direction for
// longer than the time-out (none when it is 0 or less); name resolution and
// connect have a time-out of their own. It also ends the transfer as soon as
// the caller's cancel function says so, in any phase: while resolving,
// connecting, waiting for the answer or stalled in the body. libcurl asks at
// least about once a second, also while nothing arrives, so an idle transfer
// ends within a second after the time-out and a cancelled one within about a
// second of the cancel.
class IdleCheck {
 public:
  // `cancelled` (may be empty) is asked on every look at the transfer; it is
  // not copied and must outlive the check.
  IdleCheck(CURL* handle, std::int32_t timeoutMs, const std::function<bool()>& cancelled)
      : handle_(handle), timeoutMs_(timeoutMs), cancelled_(&cancelled) {}
  IdleCheck(CURL* handle, std::int32_t timeoutMs, std::function<bool()>&& cancelled) = delete;
  IdleCheck(CURL* handle, std::int32_t timeoutMs) : handle_(handle), timeoutMs_(timeoutMs) {}
  bool TimedOut() const { return timedOut_; }
  // The cancel function ended the transfer.
  bool Cancelled() const { return cancelSeen_; }
  // What the cancel function threw (the transfer was ended); null when none.
  std::exception_ptr Thrown() const { return thrown_; }
  // libcurl's transfer-information callback; `self` is the IdleCheck.
  static int OnProgress(void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow);
  // One look at the transfer at `now`: whether the connection stands (its
  // TLS handshake done) and the bytes moved so far. True when the transfer
  // is to end: connected, and no byte moved for longer than the time-out.
  // Time before the connection stands never counts.
  bool Observe(bool connected, curl_off_t moved, std::chrono::steady_clock::time_point now);

 private:
  CURL* handle_;
  std::int32_t timeoutMs_;
  const std::function<bool()>* cancelled_ = nullptr;
  bool timedOut_ = false;
  bool cancelSeen_ = false;
  std::exception_ptr thrown_;
  curl_off_t lastMoved_ = -1;
  std::chrono::steady_clock::time_point lastChange_ = std::chrono::steady_clock::now();
};

// A new easy handle (libcurl's global set-up runs once, on the first call),
// or null when libcurl cannot make one.
CurlEasy OpenEasy();

// The options every request has: the address of `parts`, only the given
// protocols (also for redirects libcurl follows), the user agent "hv-port",
// HTTP/1.1, the path sent as written, `timeoutMs` for name resolution and
// connect, the idle check, and certificate checks of the peer and its name.
// Proxies come from the environment (http_proxy, https_proxy, no_proxy, ...),
// as libcurl reads them. False when libcurl refuses an option.
bool SetCommonOptions(CURL* handle, const UrlParts& parts, const char* protocols, std::int32_t timeoutMs,
                      IdleCheck& idle);

}  // namespace hv::net
