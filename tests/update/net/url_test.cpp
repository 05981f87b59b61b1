// The address functions, one table each, with the values written out by
// hand from their definitions.
#include "update/net/url.h"

#include <gtest/gtest.h>

#include <string>

namespace hv::net {
namespace {

struct TextCase {
  std::string in;
  std::string expected;
};

TEST(UrlScheme, Table) {
  const TextCase cases[] = {
      {"HTTPS://Example.COM:8443/x", "https"},
      {"http://h/p", "http"},
      {"HtTp://h", "http"},
      {"https://", "https"},
      {"ftp://h/p", ""},
      {"httpx://h/p", ""},
      {"http:/h/p", ""},
      {"//h/p", ""},
      {"/p", ""},
      {"p", ""},
      {"://", ""},
      {"", ""},
      // Only the text in front of the first "://" counts.
      {"x://http://h", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlScheme(c.in), c.expected) << c.in;
}

TEST(UrlHost, Table) {
  const TextCase cases[] = {
      {"HTTPS://Example.COM:8443/x", "example.com"},
      {"http://127.0.0.1:8080", "127.0.0.1"},
      {"http://h?q=/x", "h"},
      {"http://h#f", "h"},
      {"http://H:", "h"},
      // What a filter cannot read plainly has no host.
      {"https://user@example.com/", ""},
      {"https://example.com@evil.test/", ""},
      {"http://[::1]:8080/", ""},
      {"https:///p", ""},
      {"https://", ""},
      {"ftp://h/p", ""},
      {"//h/p", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlHost(c.in), c.expected) << c.in;
}

TEST(ResolveRedirect, Table) {
  struct Case {
    std::string current;
    std::string location;
    std::string expected;
  };
  const Case cases[] = {
      {"https://a.test/x/y", "http://b.test/z", "http://b.test/z"},
      {"https://a.test/x/y", "HTTPS://B.test", "HTTPS://B.test"},
      {"https://a.test:8443/x", "//b.test/p", "https://b.test/p"},
      {"http://a.test/x", "//b.test:81/p?q", "http://b.test:81/p?q"},
      {"https://a.test:8443/x/y?q", "/p", "https://a.test:8443/p"},
      {"https://a.test", "/p", "https://a.test/p"},
      // A query right behind the host is not kept in front of the new path.
      {"https://a.test?q=1", "/p", "https://a.test/p"},
      {"https://a.test#f", "/p", "https://a.test/p"},
      {"https://a.test/x", "p", ""},
      {"https://a.test/x", "../p", ""},
      {"https://a.test/x", "?q", ""},
      {"https://a.test/x", "ftp://b.test/p", ""},
      {"https://a.test/x", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveRedirect(c.current, c.location), c.expected) << c.current << " + " << c.location;
  }
}

TEST(IsRedirectStatus, OnlyTheFiveThatAreFollowed) {
  for (int status = 0; status < 600; ++status) {
    const bool expected = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    EXPECT_EQ(IsRedirectStatus(status), expected) << status;
  }
}

}  // namespace
}  // namespace hv::net
