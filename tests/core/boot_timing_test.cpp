/*
 * Checks how boot steps are timed and logged. A fake clock drives the mark arithmetic exactly,
 * while the process clock and the log lines run on real time, so those are tested only for order
 * and for shape.
 */
#include "core/boot_timing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

TEST(BootTiming, FormatsWithAndWithoutDetail) {
  EXPECT_EQ(FormatBootStep("window", 0.123, ""), "window 0.123 s");
  EXPECT_EQ(FormatBootStep("first frame", 4.567, "the loading screen"), "first frame 4.567 s (the loading screen)");
  // Three decimals are kept, so 0.0004 rounds down to 0.000 and the step is still printed.
  EXPECT_EQ(FormatBootStep("controllers", 0.0004, ""), "controllers 0.000 s");
}

TEST(BootTiming, FirstMarkCountsFromProcessStartLaterMarksFromThePrevious) {
  BootMarks marks;
  double now = 1.5;
  auto clock = [&now] { return now; };
  EXPECT_DOUBLE_EQ(marks.Mark(clock), 1.5);
  // 2.25 - 1.5 = 0.75: a mark returns the time since the last one, not the total.
  now = 2.25;
  EXPECT_DOUBLE_EQ(marks.Mark(clock), 0.75);
  now = 2.25;
  EXPECT_DOUBLE_EQ(marks.Mark(clock), 0.0);
}

TEST(BootTiming, MarksFromRacingThreadsNeverGoBackwards) {
  BootMarks marks;
  std::atomic<int> ticks{0};
  // Each clock read returns a later time than the one before.
  auto clock = [&ticks] { return 0.001 * ticks.fetch_add(1); };
  std::vector<std::thread> threads;
  std::atomic<int> negative{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        // A time read before another thread's mark but subtracted after it would give a negative
        // step, so reading and storing must act as one.
        if (marks.Mark(clock) < 0.0) negative.fetch_add(1);
      }
    });
  }
  // The threads hold references to these locals, so they must end before the count is read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(negative.load(), 0);
}

TEST(BootTiming, ProcessClockRunsForwardFromTheProgramStart) {
  const double first = SecondsSinceProcessStart();
  const double second = SecondsSinceProcessStart();
  EXPECT_GE(first, 0.0);
  EXPECT_GE(second, first);
}

TEST(BootTiming, LogBootStepWritesPhaseLines) {
  test::LogCapture log;
  LogBootStep("window");
  LogBootStep("first frame", "the title picture");
  const auto lines = log.Texts();
  // Stops here on a wrong count, since the lines are indexed below.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(info  boot: window \d+\.\d{3} s)"))) << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(info  boot: first frame \d+\.\d{3} s \(the title picture\))")))
      << lines[1];
}

}  // namespace
}  // namespace hv
