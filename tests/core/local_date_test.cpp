// Local dates as yyyymmdd and splitting text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/local_date.h"
#include "core/split_string.h"

namespace hv {
namespace {

// Sets TZ for one test and puts the old value back.
class ZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    // An unset TZ and an empty one both leave saved_ empty, so had_ records which it was and
    // TearDown knows whether to restore or unset.
    had_ = std::getenv("TZ") != nullptr;
  }
  void TearDown() override {
    if (had_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void Zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
  }

 private:
  std::string saved_;
  bool had_ = false;
};

TEST_F(ZoneTest, PreviousDay) {
  // POSIX zone strings count offsets westwards, so CET-1 is an hour ahead of UTC. The last zone
  // has its summer time across New Year, so the December and January cases run under it there.
  for (const char* tz : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NZST-12NZDT,M9.5.0,M4.1.0/3"}) {
    SCOPED_TRACE(tz);
    Zone(tz);
    EXPECT_EQ(PreviousDayYmd(20240301), 20240229);
    EXPECT_EQ(PreviousDayYmd(20230301), 20230228);
    EXPECT_EQ(PreviousDayYmd(20250101), 20241231);
    EXPECT_EQ(PreviousDayYmd(20240331), 20240330);  // a daylight-saving change in Europe
    EXPECT_EQ(PreviousDayYmd(20241215), 20241214);
    EXPECT_EQ(PreviousDayYmd(19700102), 19700101);
    // The epoch day has no day before it here: the result is 0, as for input that is no date.
    EXPECT_EQ(PreviousDayYmd(19700101), 0);
    EXPECT_EQ(PreviousDayYmd(0), 0);
    EXPECT_EQ(PreviousDayYmd(-5), 0);
  }
}

TEST_F(ZoneTest, TodayIsAPlausibleDate) {
  Zone("UTC0");
  const std::int32_t today = TodayYmd();
  EXPECT_GT(today, 20200101);
  EXPECT_GE(today % 100, 1);
  EXPECT_LE(today % 100, 31);
  EXPECT_EQ(PreviousDayYmd(today) < today, true);
}

TEST(SplitString, PiecesBetweenSeparators) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(SplitString("", ';'), V{});
  EXPECT_EQ(SplitString("a", ';'), V{"a"});
  EXPECT_EQ(SplitString("a;b", ';'), (V{"a", "b"}));
  // A separator ends a piece, and nothing after the last one adds another. A leading or doubled
  // separator does give an empty piece.
  EXPECT_EQ(SplitString("a;", ';'), V{"a"});
  EXPECT_EQ(SplitString("a;;b", ';'), (V{"a", "", "b"}));
  EXPECT_EQ(SplitString(";a", ';'), (V{"", "a"}));
  EXPECT_EQ(SplitString(";", ';'), V{""});
}

}  // namespace
}  // namespace hv
