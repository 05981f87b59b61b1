// What a server controls: the header lines of an answer and the Location of
// a redirect, which becomes the next request's address. The input is the
// current address up to the first line break, then header lines. Checks that
// every address the client would request is one libcurl reads as written: a
// host of name characters (or an IPv6 literal), a port in range and a target
// without bytes that could end or split the request line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/net/response_headers.h"
#include "update/net/url.h"
#include "update/net/url_parts.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

void CheckRequestable(const std::string& url) {
  const auto parts = hv::net::CrackUrl(url, 255, 4095);
  if (!parts) return;
  Check(parts->scheme == "http" || parts->scheme == "https");
  Check(!parts->host.empty() && parts->host.size() <= 255);
  Check(parts->port >= 1 && parts->port <= 65535);
  Check(!parts->target.empty() && parts->target.front() == '/');
  for (const char c : hv::net::RequestUrl(*parts)) {
    const auto u = static_cast<unsigned char>(c);
    Check(u > 0x20 && u < 0x7f && c != '#' && c != '\\');
  }
  // The host the filters see is the host that is contacted.
  const std::string host = hv::net::UrlHost(url);
  if (!host.empty()) {
    std::string lower = parts->host;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    Check(host == lower);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t firstBreak = input.find('\n');
  const std::string current(input.substr(0, firstBreak));
  CheckRequestable(current);

  hv::net::ResponseHeaders headers;
  std::size_t at = firstBreak == std::string_view::npos ? input.size() : firstBreak + 1;
  while (at < input.size()) {
    const std::size_t end = input.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? input.size() : end + 1;
    const bool ended = headers.Feed(input.substr(at, next - at));
    if (ended) {
      const int status = headers.status();
      Check(status == 0 || (status >= 100 && status <= 999));
      if (headers.location()) {
        Check(headers.location()->size() <= hv::net::ResponseHeaders::kMaxLocation);
        CheckRequestable(hv::net::ResolveRedirect(current, *headers.location()));
      }
      if (headers.contentLength()) hv::net::ParseContentLength(*headers.contentLength());
    }
    at = next;
  }
  return 0;
}
