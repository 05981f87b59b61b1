#include "update/net/download.h"

#include <exception>
#include <utility>

#include "update/net/curl_session.h"
#include "update/net/response_headers.h"
#include "update/net/url.h"
#include "update/net/url_parts.h"

namespace hv::net {
namespace {

constexpr int kMaxRedirects = 5;
constexpr std::size_t kMaxHost = 255;
constexpr std::size_t kMaxPath = 4095;
// The largest chunk libcurl hands to the write callback, and so to on_data.
constexpr long kChunkBytes = 262144;

// One request of a download: what its header and write callbacks share.
// Either callback stops the transfer by returning a count other than the one
// it was given; `failed` (the text in the result) or `redirectTo` then says
// why.
struct Exchange {
  const DownloadRequest& request;
  DownloadResult& result;
  const std::string& url;  // the current address
  ResponseHeaders headers;
  std::string redirectTo;  // the next address, when the answer is a redirect
  bool failed = false;
  bool accepted = false;  // the status was accepted: the body follows
  std::uint64_t total = 0;
  std::exception_ptr thrown;  // from a callback of the caller, carried out of libcurl

  void Fail(std::string text) {
    result.error = std::move(text);
    failed = true;
  }

  // Runs when the headers of the final answer have ended, before any body
  // byte. False stops the transfer.
  bool Judge() {
    const int status = headers.status();
    result.status = status;
    if (status == 0) {
      Fail("invalid answer");
      return false;
    }
    if (IsRedirectStatus(status)) {
      if (!headers.location()) {
        Fail("redirect without a target");
        return false;
      }
      redirectTo = ResolveRedirect(url, *headers.location());
      if (redirectTo.empty()) Fail("invalid redirect");
      return false;  // the body of a redirect is never read
    }
    const std::string host = UrlHost(url);
    const int expected = request.range.empty() ? 200 : 206;
    if (!request.range.empty() && status == 200) {
      result.range_ignored = true;
      Fail(host + " does not serve parts of a file");
      return false;
    }
    if (status != expected) {
      Fail("HTTP " + std::to_string(status) + " from " + host);
      return false;
    }
    result.final_url = url;
    total = headers.contentLength() ? ParseContentLength(*headers.contentLength()) : 0;
    if (total > request.max_bytes) {
      Fail("the file is larger than expected");
      return false;
    }
    accepted = true;
    if (request.on_progress) request.on_progress(0, total);
    return true;
  }

  // One chunk of the body. False stops the transfer.
  bool Take(const char* data, std::uint64_t size) {
    if (!accepted) {
      Fail("invalid answer");
      return false;
    }
    if (request.cancelled && request.cancelled()) {
      Fail("cancelled");
      return false;
    }
    if (result.bytes_received + size > request.max_bytes) {
      Fail("the file is larger than expected");
      return false;
    }
    if (request.on_data && !request.on_data(data, size)) {
      Fail("could not store the download");
      return false;
    }
    result.bytes_received += size;
    if (request.on_progress) request.on_progress(result.bytes_received, total);
    return true;
  }

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& x = *static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    try {
      if (!x.headers.Feed({data, n})) return n;
      return x.Judge() ? n : 0;
    } catch (...) {
      x.thrown = std::current_exception();
      return 0;
    }
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& x = *static_cast<Exchange*>(self);
    const std::size_t n = size * count;
    try {
      return x.Take(data, n) ? n : CURL_WRITEFUNC_ERROR;
    } catch (...) {
      x.thrown = std::current_exception();
      return CURL_WRITEFUNC_ERROR;
    }
  }
};

}  // namespace

DownloadResult Download(const DownloadRequest& request) {
  DownloadResult result;
  std::string url = request.url;
  int redirects = 0;
  for (;;) {
    // Before each request: a cancel that came before the download, or while
    // a redirect was answered, sends nothing more.
    if (request.cancelled && request.cancelled()) {
      result.error = "cancelled";
      return result;
    }
    if (!request.allow_url || !request.allow_url(url)) {
      result.error = "refused address " + UrlScheme(url) + "://" + UrlHost(url);
      return result;
    }
    const std::optional<UrlParts> parts = CrackUrl(url, kMaxHost, kMaxPath);
    if (!parts) {
      result.error = "invalid address";
      return result;
    }
    CurlEasy easy = OpenEasy();
    if (!easy) {
      result.error = "no network";
      return result;
    }
    IdleCheck idle(easy.get(), request.timeout_ms, request.cancelled);
    Exchange x{request, result, url};
    CurlHeaderList extraHeaders;
    if (!request.range.empty()) {
      extraHeaders.reset(curl_slist_append(nullptr, ("Range: " + request.range).c_str()));
    }
    CURL* h = easy.get();
    bool set = (request.range.empty() || extraHeaders) &&
               SetCommonOptions(h, *parts, "http,https", request.timeout_ms, idle);
    set = set && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_HTTPHEADER, extraHeaders.get()) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kChunkBytes) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Exchange::OnHeader) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_HEADERDATA, &x) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Exchange::OnBody) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_WRITEDATA, &x) == CURLE_OK;
    if (!set) {
      result.error = "could not connect";
      return result;
    }
    const CURLcode code = curl_easy_perform(h);
    easy.reset();
    if (x.thrown) std::rethrow_exception(x.thrown);
    if (idle.Thrown()) std::rethrow_exception(idle.Thrown());
    if (x.failed) return result;

    if (!x.redirectTo.empty()) {
      url = std::move(x.redirectTo);
      if (++redirects > kMaxRedirects) {
        result.error = "too many redirects";
        return result;
      }
      continue;
    }

    // A transfer that the cancel ended, or one that broke off while the
    // caller cancelled, was cancelled: the time-out or break libcurl reports
    // is only its consequence.
    if (idle.Cancelled() || (code != CURLE_OK && request.cancelled && request.cancelled())) {
      result.error = "cancelled";
      return result;
    }

    // A stall that the idle check ended counts as the time-out it stands for.
    const unsigned errorCode = static_cast<unsigned>(idle.TimedOut() ? CURLE_OPERATION_TIMEDOUT : code);
    if (!x.accepted) {
      result.error = code != CURLE_OK ? "no answer from " + UrlHost(url) + " (error " + std::to_string(errorCode) + ")"
                                      : "invalid answer";
      return result;
    }
    // A body that ends before its announced length is judged below as
    // incomplete; any other break is a failure of its own, also when no
    // length was announced.
    if (code != CURLE_OK && !(code == CURLE_PARTIAL_FILE && x.total != 0)) {
      result.error = "the download stopped (error " + std::to_string(errorCode) + ")";
      return result;
    }
    if (request.cancelled && request.cancelled()) {
      result.error = "cancelled";
      return result;
    }
    if (x.total != 0 && result.bytes_received != x.total) {
      result.error = "the download is incomplete";
      return result;
    }
    result.ok = true;
    return result;
  }
}

}  // namespace hv::net
