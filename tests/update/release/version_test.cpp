/*
 * Checks version handling with three tables: how two versions are ordered, how a text is split
 * into numbers and a suffix, and which texts count as plain versions. Ordering and splitting
 * accept any text and read what makes no sense as 0, while the plain check refuses it. The
 * functions take text and return values, so the cases may run in any order.
 */
#include "update/release/version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv::update {
namespace {

TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Missing numbers count as 0, so 1.1 equals 1.1.0. With equal numbers, a version with a suffix
  // is older than one without.
  const Case cases[] = {
      {"1.1.3", "1.1.3", 0},
      {"1.1.3", "1.1.3-beta", 1},
      {"1.1.3-beta", "1.1.3", -1},
      {"1.2-a", "1.2-b", -1},
      {"1.2-b", "1.2-a", 1},
      {"1.2-beta", "1.2-beta.1", -1},  // a prefix is older
      {"1.2-beta.1", "1.2-beta.1", 0},
      {"1.10", "1.9", 1},
      {"v2", "1.9.9", 1},
      {"V1.2", "1.1.3", 1},
      {"1.1", "1.1.0", 0},
      {"1.1.0.0", "v1.1", 0},
      {"1.1.1", "1.1", 1},
      {"", "0", 0},
      {"nonsense", "0.0", 0},
      {"1.2-\xff", "1.2-a", 1},  // suffix bytes compare unsigned
      {"2147483647", "2147483646", 1},
      {"4294967296", "1", -1},  // beyond 32 bits reads 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " against " << c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.expected);
  }
}

TEST(ParseVersion, Table) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> numbers;
    const char* suffix;
  };
  // An empty part between dots reads as 0, but one at the very end is not added: 1. gives {1} and
  // 1.. gives {1, 0}. A number above 2147483647 reads as 0 instead of wrapping, so 4294967297 does
  // not become 1.
  const Case cases[] = {
      {"1.1", {1, 1}, ""},
      {"2.0.3-beta.1", {2, 0, 3}, "beta.1"},
      {"1..2", {1, 0, 2}, ""},
      {"3a.4", {3, 4}, ""},
      {".1", {0, 1}, ""},
      {"1.", {1}, ""},
      {"1..", {1, 0}, ""},
      {"v", {}, ""},
      {"", {}, ""},
      {"-rc1", {}, "rc1"},
      {"v1-a-b", {1}, "a-b"},
      {"vv1", {0}, ""},  // only one v is skipped
      {"x.7", {0, 7}, ""},
      {"2147483647.2147483648", {2147483647, 0}, ""},
      {"4294967297.5", {0, 5}, ""},
      {"99999999999999999999999.1", {0, 1}, ""},
      {"007", {7}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedVersion v = ParseVersion(c.text);
    EXPECT_EQ(v.numbers, c.numbers);
    EXPECT_EQ(v.suffix, c.suffix);
  }
}

TEST(IsPlainVersion, Table) {
  struct Case {
    std::string text;
    bool plain;
  };
  // The limit of 64 characters includes a leading v, so v may be followed by at most 63 digits.
  const Case cases[] = {
      {"1.2.0", true},
      {"V10", true},
      {"v1.10.3", true},
      {"0", true},
      {"1.2.0-rc1", false},
      {"1..2", false},
      {".1", false},
      {"1.", false},
      {"v", false},
      {"", false},
      {"vv1", false},
      {"1.2 ", false},
      {"+1", false},
      {std::string(64, '1'), true},
      {std::string(65, '1'), false},
      {"v" + std::string(63, '1'), true},
      {"v" + std::string(64, '1'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsPlainVersion(c.text), c.plain);
  }
}

}  // namespace
}  // namespace hv::update
