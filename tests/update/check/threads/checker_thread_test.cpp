// The checker's result read on this thread while the check thread stores it:
// Done and NewRelease are polled while the check runs, and the release seen
// after Done is the final one. The injected fetch answers without network.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "update/check/checker.h"

namespace hv::update {
namespace {

net::Response NewerRelease(const net::GetRequest&) {
  net::Response r;
  r.ok = true;
  r.status = 200;
  r.body = R"({"tag_name": "2.0", "html_url": "https://example.org/releases/2.0"})";
  return r;
}

TEST(Checker, PolledWhileTheThreadStores) {
  ::setenv("HV_UPDATE_MANIFEST_URL", "https://example.org/releases/latest", 1);
  for (int run = 0; run < 20; ++run) {
    std::optional<Release> release;
    {
      Checker checker;
      checker.Start({}, &NewerRelease);
      while (!checker.Done()) {
        // Before the end the result is either empty or already the final one.
        if (const std::optional<Release> early = checker.NewRelease()) {
          EXPECT_EQ(early->version, "2.0");
        }
        std::this_thread::yield();
      }
      release = checker.NewRelease();
    }
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "2.0");
    EXPECT_FALSE(release->packaged);
  }
  // A checker that goes while its thread still runs leaves the thread its state.
  Checker gone;
  gone.Start({}, &NewerRelease);
  ::unsetenv("HV_UPDATE_MANIFEST_URL");
}

}  // namespace
}  // namespace hv::update
