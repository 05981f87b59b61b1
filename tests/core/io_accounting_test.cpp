/*
 * Checks how environment switches are read as numbers and how file reads on the main thread are
 * counted, logged and delayed. RememberMainThread marks the calling thread, RecordMainThreadRead
 * adds to the totals from that thread alone, and TakeMainThreadIo returns the totals and starts
 * again from zero. The totals outlive a single test, so a test that counts has to take and drop
 * the old ones first.
 */
#include "core/io_accounting.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>

#include "core/env_number.h"
#include "support/common/log_capture.h"
#include "core/process.h"

namespace hv {
namespace {

TEST(EnvNumber, ReadsLikeAtoiWithoutOverflow) {
  struct Case {
    const char* text;
    long long value;
  };
  // Leading blanks and one sign are accepted and reading stops at the first other character, so
  // "2.9" gives 2. Values out of range stick at the nearest limit instead of wrapping.
  for (const Case& c : {Case{nullptr, 0}, Case{"", 0}, Case{"abc", 0}, Case{"12", 12}, Case{" \t-7x", -7},
                        Case{"+3", 3}, Case{"2.9", 2}, Case{"-", 0},
                        Case{"9223372036854775807", LLONG_MAX}, Case{"9223372036854775808", LLONG_MAX},
                        Case{"99999999999999999999999", LLONG_MAX}, Case{"-9223372036854775808", LLONG_MIN},
                        Case{"-99999999999999999999999", LLONG_MIN}}) {
    EXPECT_EQ(DecimalPrefixValue(c.text), c.value) << (c.text ? c.text : "(null)");
  }
}

TEST(IoLog, SwitchValues) {
  EXPECT_EQ(IoLogLevelFrom(nullptr), 0);
  EXPECT_EQ(IoLogLevelFrom(""), 0);
  EXPECT_EQ(IoLogLevelFrom("abc"), 0);
  EXPECT_EQ(IoLogLevelFrom("1"), 1);
  EXPECT_EQ(IoLogLevelFrom("2"), 2);
  EXPECT_EQ(IoLatencyFrom(nullptr), 0);
  EXPECT_EQ(IoLatencyFrom("-5"), 0);
  EXPECT_EQ(IoLatencyFrom("abc"), 0);
  EXPECT_EQ(IoLatencyFrom("20"), 20);
  // This value fits a long long but not an int, so it is cut to INT_MAX after parsing.
  EXPECT_EQ(IoLatencyFrom("99999999999"), INT_MAX);
}

TEST(IoLog, CountsMainThreadReadsOnlyAndHandsThemOver) {
  RememberMainThread();
  TakeMainThreadIo();  // start a fresh period
  RecordMainThreadRead(1000, 1.5, 0.0);
  RecordMainThreadRead(24, 0.5, 2.25);
  // The large figures make a leak into the main thread's totals of 1024 bytes and 2.0 ms obvious.
  std::thread other([] { RecordMainThreadRead(1u << 30, 100.0, 100.0); });
  other.join();
  const MainThreadIo io = TakeMainThreadIo();
  EXPECT_EQ(io.reads, 2u);
  EXPECT_EQ(io.bytes, 1024u);
  EXPECT_DOUBLE_EQ(io.read_ms, 2.0);
  EXPECT_DOUBLE_EQ(io.lock_ms, 2.25);
  const MainThreadIo empty = TakeMainThreadIo();
  EXPECT_EQ(empty.reads, 0u);
  EXPECT_EQ(empty.bytes, 0u);
  EXPECT_EQ(empty.read_ms, 0.0);
}

TEST(IoLog, DetailIsOffOnOtherThreads) {
  RememberMainThread();
  bool onOther = true;
  std::thread other([&onOther] { onOther = IoLogDetailOn(); });
  other.join();
  EXPECT_FALSE(onOther);
  // On the main thread the answer is the switch itself, so this holds whichever way the
  // environment sets it.
  EXPECT_EQ(IoLogDetailOn(), IoLogDetailEnabled());
}

TEST(IoLog, LineFormats) {
  test::LogCapture log;
  LogMainThreadIo("read", "data/hv.ini", 2048, 1.25);
  LogMainThreadIo("texture", "ui/title.dds", 0, 12.0);
  LogFrameIo(41, MainThreadIo{}, 16.7);  // no reads: no line
  // KB means 1024 bytes, so 3072 prints as 3.0. The 0.25 ms is an exact tie and prints as 0.2,
  // while 16.66 rounds up to 16.7.
  LogFrameIo(42, MainThreadIo{3, 3072, 4.5, 0.25}, 16.66);
  const auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "info  io: main thread read data/hv.ini (2.0 KB) in 1.2 ms");
  EXPECT_EQ(lines[1], "info  io: main thread texture ui/title.dds (0.0 KB) in 12.0 ms");
  EXPECT_EQ(lines[2],
            "info  io: frame 42: the main thread read 3 files, 3.0 KB in 4.5 ms (archive locks 0.2 ms); tick 16.7 ms");
}

TEST(IoLog, NoLatencyWithoutTheVariable) {
  if (std::getenv("HV_IO_LATENCY_MS") != nullptr) GTEST_SKIP() << "HV_IO_LATENCY_MS is set";
  EXPECT_EQ(IoLatencyMs(), 0);
  InjectIoLatency();  // returns at once
}

}  // namespace
}  // namespace hv
