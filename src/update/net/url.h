// Address helpers of the HTTP client: the scheme and host of an address as the
// address filters and the error texts see them, and the resolution of a
// redirect's Location against the current address.
//
// These look at the text only, byte by byte: no percent-decoding, no IDN, and
// only "http" and "https" count as schemes. An address whose host cannot be
// told plainly (user information "user@host", an IPv6 literal "[::1]") has an
// empty host here, so that a filter that checks the host refuses it.
// Pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace hv::net {

// "http" or "https" when the address is longer than 2 characters and the text
// in front of its first "://" is one of them in any letter case; otherwise "".
std::string UrlScheme(std::string_view url);

// The host of an http or https address, lower-cased and without its port:
// "HTTPS://Example.COM:8443/x" gives "example.com". The authority runs from
// behind the first "://" to the first "/", "?" or "#"; an authority that is
// empty, holds an "@" or begins with "[" gives "", as does an address without
// an http or https scheme.
std::string UrlHost(std::string_view url);

// The address to fetch after a redirect from `current` to `location`:
//   - a location with an http or https scheme, unchanged;
//   - "//host/path": the current scheme + ":" + location;
//   - "/path": the current scheme, host and port + location;
//   - anything else ("", a relative path, a query alone, another scheme): "".
std::string ResolveRedirect(std::string_view current, std::string_view location);

// True for the statuses the client follows: 301, 302, 303, 307 and 308.
bool IsRedirectStatus(int status);

}  // namespace hv::net
