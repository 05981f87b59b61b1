/*
 * Checks which addresses an update may be fetched from, depending on a table of configured hosts,
 * the HV_UPDATE_TEST variable and the effective user. TestSwitch fixes the variable for a scope
 * and puts the earlier value back, so the tests leave no setting behind for one another. Tests
 * that need test mode on run through RunUnprivileged, because the super-user is refused that mode.
 * The host tests pass their own ReleaseHosts, which keeps those results independent of the build's
 * settings.
 */
#include "update/release/download_hosts.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/common/unprivileged.h"

namespace hv::update {
namespace {

// Sets or unsets HV_UPDATE_TEST for the scope.
class TestSwitch {
 public:
  explicit TestSwitch(const char* value) {
    // The old value is copied into a string before the variable changes, because setenv may
    // invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("HV_UPDATE_TEST")) old_ = old;
    // Null unsets the variable, while "" sets it to an empty text; the tests need both states.
    if (value) {
      ::setenv("HV_UPDATE_TEST", value, 1);
    } else {
      ::unsetenv("HV_UPDATE_TEST");
    }
  }
  ~TestSwitch() {
    // An empty optional means the variable was unset before, which differs from a variable that
    // held an empty text.
    if (old_) {
      ::setenv("HV_UPDATE_TEST", old_->c_str(), 1);
    } else {
      ::unsetenv("HV_UPDATE_TEST");
    }
  }
  // A copy would restore the variable a second time, at the end of another scope.
  TestSwitch(const TestSwitch&) = delete;
  TestSwitch& operator=(const TestSwitch&) = delete;

 private:
  std::optional<std::string> old_;
};

TEST(TestMode, LoopbackAcceptedOnlyInUnprivilegedTestMode) {
  test::RunUnprivileged([] {
    TestSwitch on("1");
    EXPECT_TRUE(TestMode());
    EXPECT_TRUE(IsTestHost("http://127.0.0.1:8080/package"));
    EXPECT_TRUE(IsTestHost("https://LOCALHOST/package"));
    EXPECT_FALSE(IsTestHost("http://127.0.0.2/package"));
    // The whole host is compared: this one begins with "localhost" but is another host.
    EXPECT_FALSE(IsTestHost("http://localhost.example.org/package"));
    EXPECT_FALSE(IsTestHost("ftp://127.0.0.1/package"));
    EXPECT_TRUE(IsAllowedDownloadUrl("http://127.0.0.1:8080/package"));
    EXPECT_TRUE(IsAllowedDownloadUrl("https://localhost/package"));
    EXPECT_TRUE(IsAllowedUpdateUrl("http://localhost:9/releases/latest"));
    EXPECT_FALSE(IsAllowedDownloadUrl("https://example.org/package"));
  });
}

TEST(TestMode, OtherSwitchValuesAreOff) {
  test::RunUnprivileged([] {
    // The switch is on for exactly "1": neither white space nor a longer number such as "11" is
    // tolerated.
    for (const char* value : {"1 ", " 1", "true", "0", "", "11"}) {
      SCOPED_TRACE(testing::Message() << '"' << value << '"');
      TestSwitch set(value);
      EXPECT_FALSE(TestMode());
      EXPECT_FALSE(IsTestHost("http://127.0.0.1/package"));
      EXPECT_FALSE(IsAllowedDownloadUrl("http://127.0.0.1/package"));
    }
    TestSwitch unset(nullptr);
    EXPECT_FALSE(TestMode());
  });
}

TEST(TestMode, SuperUserIsNeverInTestMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  TestSwitch on("1");
  EXPECT_FALSE(TestMode());
  EXPECT_FALSE(IsTestHost("http://127.0.0.1/package"));
  EXPECT_FALSE(IsAllowedDownloadUrl("http://127.0.0.1/package"));
  EXPECT_FALSE(IsAllowedDownloadUrl("https://localhost/package"));
}

TEST(IsAllowedDownloadUrl, ConfiguredHostsCompareExactlyInLowerCase) {
  TestSwitch off(nullptr);
  // The capital E shows that case in a setting does not matter, and the empty third entry must not
  // match an address without a host. The last host counts for update addresses but not for
  // downloads, so api.example.org gives false and true below.
  const ReleaseHosts hosts = {{"Example.org", "assets.example-cdn.net", ""}, "api.example.org"};
  struct Case {
    const char* url;
    bool download;
    bool update;
  };
  const Case cases[] = {
      {"https://example.org/owner/repo/releases/download/v1/x", true, true},
      {"HTTPS://EXAMPLE.ORG:443/x", true, true},
      {"https://assets.example-cdn.net/x?sig=1", true, true},
      {"http://example.org/x", false, false},
      {"https://example.org.evil.net/x", false, false},
      {"https://evil.net/?https://example.org/x", false, false},
      {"https://user@example.org/x", false, false},
      {"https://sub.example.org/x", false, false},
      {"https:///x", false, false},  // empty host against the empty third setting
      {"https://api.example.org/repos/o/r/releases/latest", false, true},
      {"http://api.example.org/repos/o/r/releases/latest", false, false},
      {"https://127.0.0.1/x", false, false},  // loopback outside test mode
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsAllowedDownloadUrl(c.url, hosts), c.download);
    EXPECT_EQ(IsAllowedUpdateUrl(c.url, hosts), c.update);
  }
}

TEST(IsAllowedDownloadUrl, EmptyHostSettingsMatchNothing) {
  TestSwitch off(nullptr);
  const ReleaseHosts none = {};
  EXPECT_FALSE(IsAllowedDownloadUrl("https:///x", none));
  EXPECT_FALSE(IsAllowedUpdateUrl("https:///x", none));
  EXPECT_FALSE(IsAllowedDownloadUrl("https://example.org/x", none));
  // Whatever this build was configured with, an address without a host is refused.
  EXPECT_FALSE(IsAllowedDownloadUrl("https:///x"));
  EXPECT_FALSE(IsAllowedUpdateUrl("https:///x"));
}

}  // namespace
}  // namespace hv::update
