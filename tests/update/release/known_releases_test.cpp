// The published releases known by the digest of their game program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update/release/known_releases.h"

namespace hv::update {
namespace {

TEST(KnownReleaseVersion, NoEarlierReleaseIsKnown) {
  EXPECT_TRUE(KnownReleases().empty());
  EXPECT_EQ(KnownReleaseVersion(std::string(64, 'a')), "");
  EXPECT_EQ(KnownReleaseVersion(""), "");
}

TEST(KnownReleaseVersion, AListedDigestGivesItsVersion) {
  const std::string first(64, '1');
  const std::string second = "3f2a" + std::string(60, 'e');
  const std::vector<KnownRelease> table = {{first, "1.0.0"}, {second, "1.0.1"}};
  struct Case {
    std::string digest;
    std::string version;
  };
  const std::vector<Case> cases = {
      {first, "1.0.0"},
      {second, "1.0.1"},
      {"3F2A" + std::string(60, 'E'), ""},  // upper case matches nothing
      {second.substr(0, 63), ""},           // 63 characters
      {second + "e", ""},                   // 65 characters
      {std::string(64, '2'), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(KnownReleaseVersion(c.digest, table), c.version) << c.digest;
}

TEST(KnownReleaseVersion, AShortTableEntryNeverMatchesAShortText) {
  // Only 64-character texts are looked up, whatever the table holds.
  const std::vector<KnownRelease> table = {{"abc", "9.9.9"}};
  EXPECT_EQ(KnownReleaseVersion("abc", table), "");
}

}  // namespace
}  // namespace hv::update
