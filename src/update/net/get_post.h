// Small HTTPS exchanges beside the download: `Get` reads a small resource into
// memory (the release query), `Post` sends one body and reads the reply (the
// envelope upload of a log report) and `PostMultipart` posts a form of parts
// (the minidump upload of a crash report).
//
// Only "https" addresses are used; plain HTTP is never contacted, and a
// redirect is followed only to another HTTPS address (at most 10 in a row;
// an answer that redirects elsewhere comes back as it is). Certificates of the
// peer and its name are always checked; proxies come from the environment.
// Failure is `ok` false with nothing else in the response; the status is not
// judged here (a 404 comes back with `ok` and status 404): the callers decide
// what a status means.
//
// Synchronous and stateless; calls may run on several threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hv::net {

struct GetRequest {
  std::string url;  // absolute "https" address
  // Name resolution with connect, and each stall while sending or receiving;
  // 0 or less waits without limit.
  std::int32_t timeout_ms = 5000;
  // When false, a redirect answer comes back as it came, with its body.
  bool follow_redirects = false;
  std::uint64_t max_bytes = 262144;  // largest body accepted; a longer one fails
};

struct Response {
  std::int32_t status = 0;  // status of the final answer
  std::string body;         // its body (bytes)
  bool ok = false;          // a status came and the body was read; when false the rest is empty
};

// One part of a multipart form. `filename` is empty for a plain field;
// `content_type` is sent only with a file name.
struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string data;
};

// The boundary between the parts of a form.
inline constexpr char kFormBoundary[] = "----lz-acaa-oyvpr-2n8x1u6u6m3a";

// Reads the resource; `ok` false when the address is not https, no answer
// came, the body broke off or it is longer than `request.max_bytes`.
Response Get(const GetRequest& request);

// Posts `body` with the header "Content-Type: <content_type>". The reply is
// read until it ends or holds more than 65536 bytes (then it is cut after the
// chunk that passed that size); a reply that breaks off after its status
// came is kept as far as it came. A 301, 302 or 303 is followed with a GET,
// as browsers do; a 307 or 308 with the same post. `ok` false when the
// address is not https, the body is larger than 4 GiB - 1 or no status came.
Response Post(const std::string& url, const std::string& content_type, const std::string& body,
              std::int32_t timeout_ms);

// Posts the parts as a multipart form with the content type
// "multipart/form-data; boundary=" kFormBoundary. The body holds, for each
// part in the order given:
//   "--" boundary CRLF
//   "Content-Disposition: form-data; name="<name>"" ["; filename="<filename>""] CRLF
//   ["Content-Type: " content_type CRLF]     (only with a file name)
//   CRLF data CRLF
// and at the end "--" boundary "--" CRLF. A part whose name or file name holds
// a double quote, CR or LF, or whose sent content type holds CR or LF, would
// change the form's structure: it gives `ok` false and nothing is sent.
Response PostMultipart(const std::string& url, const std::vector<FormPart>& parts, std::int32_t timeout_ms);

}  // namespace hv::net
