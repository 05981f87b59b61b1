// The split of an address into what a request needs, shared by the download
// and the HTTPS get and post. Internal to the HTTP client.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace hv::net {

struct UrlParts {
  std::string scheme;  // "http" or "https"
  std::string host;    // as written: a name, an IPv4 address or "[IPv6]"
  int port = 0;        // the address's port, or the scheme's default
  std::string target;  // path (at least "/") and "?..." query, percent-encoded where needed
};

// Splits an absolute http or https address. Empty when the scheme is neither,
// the host is empty, longer than `maxHost` bytes or holds characters outside
// letters, digits, "-", "." and "_" (or, inside "[...]", an IPv6 literal's),
// the port is not a number from 1 to 65535, or the path (without the query)
// is longer than `maxPath` bytes. User information in front of an "@" is
// dropped: it is never sent. Bytes that may not stand in a request line
// (controls, spaces, non-ASCII, quotes, ...) in the path and query are
// percent-encoded; a "#" and what follows is not sent.
std::optional<UrlParts> CrackUrl(std::string_view url, std::size_t maxHost, std::size_t maxPath);

// The address libcurl is given for the parts: scheme://host:port/target.
std::string RequestUrl(const UrlParts& parts);

}  // namespace hv::net
