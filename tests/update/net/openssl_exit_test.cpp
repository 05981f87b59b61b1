// The HTTP client's start leaves OpenSSL (libcurl's TLS) alive through the end
// of the process: a detached download thread may still be inside it while
// exit() runs.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/common/openssl_exit_probe.h"
#include "update/net/curl_session.h"

namespace hv::net {
namespace {

TEST(OpenSslAtExitDeathTest, TheClientsStartRegistersNoCleanUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(test::ExitWithOpenSslState);
        const CurlEasy handle = OpenEasy();
        if (!handle) _exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::net
