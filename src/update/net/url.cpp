/*
 * Splits, checks and rebuilds http and https addresses as plain text. UrlScheme is the gate for
 * the rest: UrlHost and CrackUrl call it before Authority, which relies on "://" being there.
 * CrackUrl accepts user information and IPv6 literals, for which UrlHost gives an empty host.
 * RequestUrl joins what CrackUrl split, with the target already encoded.
 */
#include "update/net/url.h"

#include "update/net/url_parts.h"

namespace hv::net {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

// The authority of an address with a scheme: behind the first "://" up to
// the first "/", "?" or "#".
std::string_view Authority(std::string_view url) {
  // Needs an address that UrlScheme accepted: without "://", find gives npos and adding 3 wraps
  // round to 2.
  const std::size_t start = url.find("://") + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool IsIpv6LiteralChar(char c) {
  return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// Whether a byte may stand unchanged in the request line's target.
bool IsPlainTargetChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  // "%" is not in this list, so escapes already in the address stay as they are: "%20" does not
  // become "%2520".
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return false;
    default:
      return true;
  }
}

std::string EncodeTarget(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(target.size());
  for (const char ch : target) {
    // Unsigned, because a negative char would index outside kHex. The byte 0xC3 gives "%C3".
    const auto c = static_cast<unsigned char>(ch);
    if (IsPlainTargetChar(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string UrlScheme(std::string_view url) {
  if (url.size() <= 2) return {};
  const std::size_t sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  std::string scheme = LowerAscii(url.substr(0, sep));
  if (scheme != "http" && scheme != "https") return {};
  return scheme;
}

std::string UrlHost(std::string_view url) {
  if (UrlScheme(url).empty()) return {};
  const std::string_view authority = Authority(url);
  if (authority.empty() || authority.find('@') != std::string_view::npos || authority.front() == '[') return {};
  return LowerAscii(authority.substr(0, authority.find(':')));
}

std::string ResolveRedirect(std::string_view current, std::string_view location) {
  if (!UrlScheme(location).empty()) return std::string(location);
  if (location.empty()) return {};
  // Tested before the single "/", or "//host/x" would be appended to the current host as a path.
  if (location.starts_with("//")) return UrlScheme(current) + ":" + std::string(location);
  if (location.front() == '/') {
    // Scheme, host and port of the current address: up to the end of its
    // authority, so that a query or fragment right behind the host does not
    // end up in front of the new path.
    std::size_t end = std::string_view::npos;
    const std::size_t sep = current.find("://");
    if (sep != std::string_view::npos) end = current.find_first_of("/?#", sep + 3);
    return std::string(current.substr(0, end)) + std::string(location);
  }
  return {};
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<UrlParts> CrackUrl(std::string_view url, std::size_t maxHost, std::size_t maxPath) {
  UrlParts parts;
  parts.scheme = UrlScheme(url);
  if (parts.scheme.empty()) return std::nullopt;
  std::string_view authority = Authority(url);
  // Worked out while `authority` still includes any user information; after the prefix is removed
  // below, its size would no longer lead to the start of the path.
  const std::size_t rest = url.find("://") + 3 + authority.size();

  // The last "@" counts: "a@b@host" leaves "host".
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view inner = authority.substr(1, close - 1);
    if (inner.empty()) return std::nullopt;
    for (const char c : inner) {
      if (!IsIpv6LiteralChar(c)) return std::nullopt;
    }
    // The host keeps its brackets, and they count towards maxHost. In "[::1]:8080" the "]" is at
    // 4, so the host is "[::1]" and the port text "8080".
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    for (const char c : host) {
      if (!IsHostNameChar(c)) return std::nullopt;
    }
  }
  if (host.empty() || host.size() > maxHost) return std::nullopt;
  parts.host = std::string(host);

  parts.port = parts.scheme == "https" ? 443 : 80;
  // An empty port, as in "host:", keeps the scheme's default.
  if (!port.empty()) {
    // Five digits keep the value at 99999 or less, so the int cannot overflow before the range
    // check. Leading zeros count as digits: "00080" is 80, "000080" is refused.
    if (port.size() > 5) return std::nullopt;
    int value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    parts.port = value;
  }

  std::string_view tail = url.substr(rest);
  const std::size_t extra = tail.find_first_of("?#");
  const std::string_view path = tail.substr(0, extra);
  // Measured before encoding, so the target can be longer than maxPath; the query is not counted.
  if (path.size() > maxPath) return std::nullopt;
  // The fragment belongs to the reader of the answer; it is never sent.
  const std::size_t fragment = tail.find('#');
  tail = tail.substr(0, fragment);
  parts.target = EncodeTarget(tail);
  // An address without a path still needs one in the request: "" becomes "/" and "?a=1" becomes
  // "/?a=1".
  if (parts.target.empty() || parts.target.front() != '/') parts.target.insert(0, "/");
  return parts;
}

std::string RequestUrl(const UrlParts& parts) {
  return parts.scheme + "://" + parts.host + ":" + std::to_string(parts.port) + parts.target;
}

}  // namespace hv::net
