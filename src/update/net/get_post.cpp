#include "update/net/get_post.h"

#include <exception>
#include <limits>
#include <optional>
#include <string_view>

#include "update/net/curl_session.h"
#include "update/net/response_headers.h"
#include "update/net/url.h"
#include "update/net/url_parts.h"

namespace hv::net {
namespace {

constexpr std::size_t kMaxHost = 255;
constexpr std::size_t kMaxPath = 2047;
constexpr int kMaxRedirects = 10;
constexpr std::uint64_t kPostReplyBytes = 65536;

// How a body that grows past its size is met: `Get` fails, `Post` keeps what
// it has and stops reading.
enum class BodyRule { FailAbove, StopAbove };

struct Exchange {
  std::string url;
  bool post = false;
  const std::string* contentType = nullptr;
  const std::string* body = nullptr;
  std::int32_t timeoutMs = 0;
  bool followRedirects = false;
  BodyRule rule = BodyRule::FailAbove;
  std::uint64_t maxBytes = 0;
};

// The location of a redirect resolved against the address that answered it,
// as browsers resolve it; empty when it cannot be.
std::string ResolveLocation(const std::string& base, const std::string& location) {
  CURLU* u = curl_url();
  if (u == nullptr) return {};
  std::string out;
  if (curl_url_set(u, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_set(u, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK) {
    char* text = nullptr;
    if (curl_url_get(u, CURLUPART_URL, &text, 0) == CURLUE_OK) out = text;
    curl_free(text);
  }
  curl_url_cleanup(u);
  return out;
}

// One request of an exchange: what its callbacks share.
struct Request {
  const Exchange& exchange;
  std::string requestUrl;
  ResponseHeaders headers;
  bool headersEnded = false;
  std::string redirectTo;
  bool tooLong = false;   // a Get body passed its limit
  bool stopped = false;   // a Post reply was cut at its size
  Response response;

  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& r = *static_cast<Request*>(self);
    const std::size_t n = size * count;
    try {
      if (!r.headers.Feed({data, n})) return n;
      r.headersEnded = true;
      r.response.status = r.headers.status();
      if (r.exchange.followRedirects && IsRedirectStatus(r.headers.status()) && r.headers.location()) {
        const std::string target = ResolveLocation(r.requestUrl, *r.headers.location());
        // Never from HTTPS to HTTP: such an answer comes back as it is.
        if (UrlScheme(target) == "https") {
          r.redirectTo = target;
          return 0;  // the body of a redirect that is followed is not read
        }
      }
      return n;
    } catch (...) {
      // Only allocation can throw here; the exchange fails.
      return 0;
    }
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& r = *static_cast<Request*>(self);
    const std::size_t n = size * count;
    try {
      std::string& body = r.response.body;
      if (r.exchange.rule == BodyRule::FailAbove) {
        if (body.size() + n > r.exchange.maxBytes) {
          r.tooLong = true;
          return CURL_WRITEFUNC_ERROR;
        }
        body.append(data, n);
        return n;
      }
      body.append(data, n);
      if (body.size() > r.exchange.maxBytes) {
        r.stopped = true;
        return CURL_WRITEFUNC_ERROR;
      }
      return n;
    } catch (...) {
      r.tooLong = true;
      return CURL_WRITEFUNC_ERROR;
    }
  }
};

Response Run(Exchange exchange) {
  for (int redirects = 0;; ++redirects) {
    const std::optional<UrlParts> parts = CrackUrl(exchange.url, kMaxHost, kMaxPath);
    if (!parts || parts->scheme != "https") return {};
    CurlEasy easy = OpenEasy();
    if (!easy) return {};
    CURL* h = easy.get();
    IdleCheck idle(easy.get(), exchange.timeoutMs);
    Request request{exchange, RequestUrl(*parts)};

    bool set = SetCommonOptions(h, *parts, "https", exchange.timeoutMs, idle);
    set = set && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Request::OnHeader) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_HEADERDATA, &request) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Request::OnBody) == CURLE_OK;
    set = set && curl_easy_setopt(h, CURLOPT_WRITEDATA, &request) == CURLE_OK;
    CurlHeaderList headers;
    if (exchange.post) {
      // The content type is the only header of a post; libcurl's
      // "Expect: 100-continue" is left out.
      headers.reset(curl_slist_append(nullptr, ("Content-Type: " + *exchange.contentType).c_str()));
      curl_slist* more = headers ? curl_slist_append(headers.get(), "Expect:") : nullptr;
      set = set && more != nullptr;
      set = set && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
      set = set && curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
      set = set && curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                    static_cast<curl_off_t>(exchange.body->size())) == CURLE_OK;
      set = set && curl_easy_setopt(h, CURLOPT_POSTFIELDS, exchange.body->data()) == CURLE_OK;
    }
    if (!set) return {};

    const CURLcode code = curl_easy_perform(h);
    easy.reset();

    if (!request.redirectTo.empty()) {
      if (redirects + 1 > kMaxRedirects) return {};
      // A post answered with 301, 302 or 303 goes on as a GET without body.
      const int status = request.headers.status();
      if (status == 301 || status == 302 || status == 303) exchange.post = false;
      exchange.url = std::move(request.redirectTo);
      continue;
    }
    if (!request.headersEnded || request.response.status == 0) return {};
    if (code != CURLE_OK) {
      if (exchange.rule == BodyRule::FailAbove || request.tooLong) return {};
      // A post's reply that was cut at its size, or broke off after its
      // status came, is kept as far as it came.
    }
    request.response.ok = true;
    return std::move(request.response);
  }
}

bool HasAny(std::string_view text, std::string_view chars) { return text.find_first_of(chars) != text.npos; }

// The form's body; empty when a part would change the form's structure.
std::optional<std::string> MultipartBody(const std::vector<FormPart>& parts) {
  const std::string boundary = kFormBoundary;
  std::string body;
  for (const FormPart& part : parts) {
    if (HasAny(part.name, "\"\r\n") || HasAny(part.filename, "\"\r\n")) return std::nullopt;
    if (!part.filename.empty() && HasAny(part.content_type, "\r\n")) return std::nullopt;
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + part.name + "\"";
    if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
    body += "\r\n";
    if (!part.filename.empty()) body += "Content-Type: " + part.content_type + "\r\n";
    body += "\r\n";
    body += part.data;
    body += "\r\n";
  }
  body += "--" + boundary + "--\r\n";
  return body;
}

}  // namespace

Response Get(const GetRequest& request) {
  Exchange exchange;
  exchange.url = request.url;
  exchange.timeoutMs = request.timeout_ms;
  exchange.followRedirects = request.follow_redirects;
  exchange.rule = BodyRule::FailAbove;
  exchange.maxBytes = request.max_bytes;
  return Run(std::move(exchange));
}

Response Post(const std::string& url, const std::string& content_type, const std::string& body,
              std::int32_t timeout_ms) {
  // The body goes out with a 32-bit length.
  if (body.size() > std::numeric_limits<std::uint32_t>::max()) return {};
  Exchange exchange;
  exchange.url = url;
  exchange.post = true;
  exchange.contentType = &content_type;
  exchange.body = &body;
  exchange.timeoutMs = timeout_ms;
  exchange.followRedirects = true;
  exchange.rule = BodyRule::StopAbove;
  exchange.maxBytes = kPostReplyBytes;
  return Run(std::move(exchange));
}

Response PostMultipart(const std::string& url, const std::vector<FormPart>& parts, std::int32_t timeout_ms) {
  const std::optional<std::string> body = MultipartBody(parts);
  if (!body) return {};
  return Post(url, "multipart/form-data; boundary=" + std::string(kFormBoundary), *body, timeout_ms);
}

}  // namespace hv::net
