// StartOpenSsl starts OpenSSL so that it is still alive, and usable, when the
// process ends: no clean-up of its own runs while exit() runs.
#include "core/openssl/openssl_start.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/common/openssl_exit_probe.h"

namespace hv {
namespace {

TEST(OpenSslStartDeathTest, OpenSslOutlivesTheExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::atexit(test::ExitWithOpenSslState);
        if (!StartOpenSsl()) _exit(2);
        // A first real use after the start, as the digests make it.
        EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (md == nullptr) _exit(3);
        EVP_MD_free(md);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(OpenSslStart, EveryCallGivesTheFirstCallsResult) {
  EXPECT_TRUE(StartOpenSsl());
  EXPECT_TRUE(StartOpenSsl());
}

}  // namespace
}  // namespace hv
