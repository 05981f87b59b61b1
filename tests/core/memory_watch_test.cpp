/*
 * Feeds fixed figures to the memory checks and compares their answers and log lines. Text in
 * meminfo form becomes figures in bytes, which HeadroomFrom turns into free and commit headroom in
 * MB; the start gate and the back-off state then judge such headrooms. Both take a sampler as a
 * callable, and the time or the sleep comes from the test, so those tests wait for no clock. The
 * live query and the report tests read the machine's real figures and check only signs, order and
 * line shape.
 */
#include "core/memory_watch.h"

#include <gtest/gtest.h>

#include <new>
#include <regex>
#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

constexpr std::uint64_t kMb = 1048576;

TEST(MemoryWatch, ParsesMemInfo) {
  // A kB here is 1024 bytes: 2097152 kB is 2097152 * 1024 bytes, which is 2048 * kMb.
  const std::string text =
      "MemTotal:       24680228 kB\nMemFree:        23084188 kB\nMemAvailable:    2097152 kB\n"
      "SwapFree:         1048576 kB\nCommitLimit:    12340112 kB\nCommitted_AS:     575008 kB\n";
  const auto f = ParseMemInfo(text);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->memAvailable, 2048 * kMb);
  EXPECT_EQ(f->swapFree, 1024 * kMb);
  EXPECT_EQ(f->commitLimit, 12340112ull * 1024);
  EXPECT_EQ(f->committedAs, 575008ull * 1024);
  // A longer name that merely begins with MemAvailable must not match, and text without the needed
  // figures gives nullopt instead of zeros.
  EXPECT_EQ(ParseMemInfo("MemTotal: 1 kB\nMemAvailableX: 5 kB\n"), std::nullopt);
}

TEST(MemoryWatch, HeadroomRules) {
  SystemMemoryFigures f;
  // The figures are chosen so that each rule gives a different number: 3000 + 1000 = 4000 for the
  // heuristic, 5000 - 4500 = 500 for strict accounting.
  f.memAvailable = 3000 * kMb;
  f.swapFree = 1000 * kMb;
  f.commitLimit = 5000 * kMb;
  f.committedAs = 4500 * kMb;
  // Heuristic overcommit: the commit room is what memory and swap can give.
  MemoryHeadroom h = HeadroomFrom(f, false, std::nullopt);
  EXPECT_DOUBLE_EQ(h.freeMb, 3000.0);
  EXPECT_DOUBLE_EQ(h.commitHeadroomMb, 4000.0);
  // Strict accounting: the kernel refuses commits past its limit.
  h = HeadroomFrom(f, true, std::nullopt);
  EXPECT_DOUBLE_EQ(h.commitHeadroomMb, 500.0);
  // More is committed than the limit allows: 5000 - 6000 would be negative, so the headroom stops
  // at 0.
  f.committedAs = 6000 * kMb;
  EXPECT_DOUBLE_EQ(HeadroomFrom(f, true, std::nullopt).commitHeadroomMb, 0.0);
  // A cgroup limit caps both.
  h = HeadroomFrom(f, false, 1200 * kMb);
  // 1200 is below both the 3000 free and the 4000 of memory plus swap, so it replaces both. The
  // 6000 committed plays no part without strict accounting.
  EXPECT_DOUBLE_EQ(h.freeMb, 1200.0);
  EXPECT_DOUBLE_EQ(h.commitHeadroomMb, 1200.0);
}

TEST(MemoryWatch, CgroupRoom) {
  EXPECT_EQ(CgroupRoom("max\n", "123\n"), std::nullopt);
  EXPECT_EQ(CgroupRoom("9223372036854771712\n", "1343315968\n"), std::nullopt);  // v1 "no limit"
  EXPECT_EQ(CgroupRoom("1000\n", "400\n"), 600u);
  // Usage above the limit leaves no room: the answer is 0, not a wrapped 1000 - 4000.
  EXPECT_EQ(CgroupRoom("1000", "4000"), 0u);
  // Empty text means no known limit. A room of 0 here would cap the headroom at nothing.
  EXPECT_EQ(CgroupRoom("", ""), std::nullopt);
}

TEST(MemoryWatch, LiveQueriesAnswer) {
  const MemoryHeadroom h = QueryMemoryHeadroom();
  EXPECT_GT(h.freeMb, 0.0);
  EXPECT_GT(h.commitHeadroomMb, 0.0);
  const ThreadCostSample before = SampleThreadCost();
  // volatile keeps the loop from being optimised away, so cycles are really spent between the two
  // samples.
  volatile std::uint64_t spin = 0;
  for (int i = 0; i < 2000000; ++i) spin = spin + static_cast<std::uint64_t>(i);
  const ThreadCostSample after = SampleThreadCost();
  EXPECT_GT(after.cycles, before.cycles);
  // The loop need not touch a new page, so an equal fault count is fine.
  EXPECT_GE(after.pageFaults, before.pageFaults);
}

// A sampler that answers from a list, repeating the last entry.
struct ScriptedMemory {
  // Must hold at least one entry, because operator() subtracts 1 from the size.
  std::vector<MemoryHeadroom> samples;
  std::size_t next = 0;
  // next keeps growing while the index stops at the last entry: four samples are read as 0, 1, 2,
  // 3, 3 and so on.
  MemoryHeadroom operator()() { return samples[std::min(next++, samples.size() - 1)]; }
};

TEST(MemoryGate, EnoughMemoryPassesSilently) {
  test::LogCapture log;
  ScriptedMemory memory{{{8000, 9000}}};
  int sleeps = 0;
  // std::ref passes this very sampler, so its position advances here even if the callable is
  // copied. The last argument stands in for the one-second sleep and only counts.
  EXPECT_TRUE(WaitForMemory(4096, 120, std::ref(memory), [&] { ++sleeps; }));
  EXPECT_EQ(sleeps, 0);
  EXPECT_TRUE(log.Texts().empty());
}

TEST(MemoryGate, NoWaitAndTooLittleRefuses) {
  test::LogCapture log;
  // The fractions show that the log rounds to the nearest MB: 1000.4 prints as 1000 and 3000.6 as
  // 3001.
  ScriptedMemory memory{{{1000.4, 3000.6}}};
  int sleeps = 0;
  EXPECT_FALSE(WaitForMemory(4096, 0, std::ref(memory), [&] { ++sleeps; }));
  EXPECT_EQ(sleeps, 0);
  const auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "warn  memory: 1000 MB free, 3001 MB commit headroom, waiting up to 0 s for 4096 MB");
  EXPECT_EQ(lines[1], "error memory: 1000 MB free, 3001 MB commit headroom after 0 s, not starting");
}

TEST(MemoryGate, BothFiguresMustFit) {
  // Each sampler falls short in one figure only, so a gate that looked at just one of them would
  // let one case pass.
  ScriptedMemory freeShort{{{100, 9000}}};
  ScriptedMemory commitShort{{{9000, 100}}};
  test::LogCapture log;
  EXPECT_FALSE(WaitForMemory(4096, 0, std::ref(freeShort), [] {}));
  EXPECT_FALSE(WaitForMemory(4096, 0, std::ref(commitShort), [] {}));
}

TEST(MemoryGate, MemoryThatFreesUpAfterThreeSeconds) {
  test::LogCapture log;
  // The third sample has enough commit headroom but only 2000 MB free, so the wait goes on. The
  // fourth meets 4096 in both, after three sleeps.
  ScriptedMemory memory{{{1000, 1000}, {1000, 1000}, {2000, 5000}, {5000, 6000}}};
  int sleeps = 0;
  EXPECT_TRUE(WaitForMemory(4096, 120, std::ref(memory), [&] { ++sleeps; }));
  EXPECT_EQ(sleeps, 3);
  const auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "info  memory: start after 3 s, 5000 MB free, 6000 MB commit headroom");
}

TEST(MemoryGate, ExitCodeDecision) {
  struct Case {
    const char* env;
    bool memoryArrives;
    // nullopt means the start goes on.
    std::optional<int> exitCode;
    double askedMb;  // 0 when the wait must not run
  };
  // The value is the decimal number strtod reads from the start of the text.
  const Case cases[] = {
      {nullptr, false, 75, 4096},
      {nullptr, true, std::nullopt, 4096},
      {"2048", false, 75, 2048},
      {"0.5", false, 75, 0.5},  // half a MiB still gates
      {"1e3", true, std::nullopt, 1000},
      {" +64.25", false, 75, 64.25},
      {"512MB", true, std::nullopt, 512},
      {"0", false, std::nullopt, 0},
      {"0.0", false, std::nullopt, 0},
      {"-1", false, std::nullopt, 0},
      {"-0.5", false, std::nullopt, 0},
      {"nan", false, std::nullopt, 0},
      {"abc", false, std::nullopt, 0},  // no number reads as 0: off
      {"", false, std::nullopt, 0},
      {"MB512", false, std::nullopt, 0},
  };
  for (const Case& c : cases) {
    // These values survive when the wait is not called, so an asked of 0 shows that the gate was
    // off.
    double asked = 0;
    int seconds = -1;
    const auto code = ApplyMemoryGate(c.env, [&](double need, int s) {
      asked = need;
      seconds = s;
      return c.memoryArrives;
    });
    const char* name = c.env ? c.env : "(unset)";
    EXPECT_EQ(code, c.exitCode) << name;
    EXPECT_EQ(asked, c.askedMb) << name;
    if (c.askedMb > 0) {
      EXPECT_EQ(seconds, 120) << name;
    }
  }
  EXPECT_EQ(kMemoryGateExitCode, 75);
  EXPECT_EQ(kMemoryGateExitReason, "not enough free memory to start");
}

TEST(MemoryBackOff, ZeroBudgetNeverReportsGpuShort) {
  test::LogCapture log;
  MemoryBackOffState state;
  auto plenty = [] { return MemoryHeadroom{8000, 8000}; };
  // A budget of 0 switches the GPU comparison off; otherwise a usage of 99999 would count as
  // short.
  EXPECT_FALSE(state.Evaluate(1536, 99999, 0, 0.95, 0, plenty));
  EXPECT_TRUE(log.Texts().empty());
  auto tight = [] { return MemoryHeadroom{1000, 8000}; };
  // Three seconds on, the earlier answer no longer holds and the new sampler is read: 1000 MB free
  // is below the 1536 needed.
  EXPECT_TRUE(state.Evaluate(1536, 99999, 0, 0.95, 3'000'000'000, tight));
  const auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 1u);  // no device-local line
  EXPECT_NE(lines[0].find("memory: low on system memory, backing off (0 bytes): process commit "),
            std::string::npos)
      << lines[0];
}

TEST(MemoryBackOff, AnswerHoldsForTwoSeconds) {
  test::LogCapture log;
  MemoryBackOffState state;
  MemoryHeadroom current{8000, 8000};
  auto sample = [&current] { return current; };
  EXPECT_FALSE(state.Evaluate(1536, 0, 0, 0.95, 10'000'000'000, sample));
  // The sampler captures current by reference, so from here a fresh sample would report a
  // shortage.
  current = {100, 100};
  EXPECT_FALSE(state.Evaluate(1536, 0, 0, 0.95, 11'500'000'000, sample));  // 1.5 s later: unchanged
  EXPECT_FALSE(state.Evaluate(1536, 0, 0, 0.95, 11'999'999'999, sample));
  // Exactly 2 s after the evaluation at 10 s the sampler is read again. The calls in between did
  // not extend the hold.
  EXPECT_TRUE(state.Evaluate(1536, 0, 0, 0.95, 12'000'000'000, sample));
}

TEST(MemoryBackOff, GpuOverBudgetForAMinuteReportsTwice) {
  test::LogCapture log;
  MemoryBackOffState state;
  auto plenty = [] { return MemoryHeadroom{8000, 8000}; };
  // 3900 is above 0.95 * 4000 = 3800, so the GPU is short in each of the 30 rounds although system
  // memory is plentiful. The 2 s steps match the time an answer holds.
  for (std::int64_t s = 0; s < 60; s += 2) {
    EXPECT_TRUE(state.Evaluate(1536, 3900, 4000, 0.95, s * 1'000'000'000, plenty)) << s;
  }
  int reports = 0;
  int deviceLines = 0;
  for (const auto& line : log.Texts()) {
    if (line.find("memory: low on GPU memory, backing off (0 bytes)") != std::string::npos) ++reports;
    if (line == "warn  memory: device local 3900 of 4000 MB budget") ++deviceLines;
  }
  // Thirty short answers give only two reports: repeats are held back for much longer than the
  // answer itself.
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(deviceLines, 2);
}

TEST(MemoryBackOff, GpuShortWinsTheMessageWhenBothAreShort) {
  test::LogCapture log;
  MemoryBackOffState state;
  EXPECT_TRUE(state.Evaluate(1536, 3900, 4000, 0.95, 0, [] { return MemoryHeadroom{10, 10}; }));
  ASSERT_FALSE(log.Texts().empty());
  EXPECT_NE(log.Texts()[0].find("low on GPU memory"), std::string::npos);
}

TEST(MemoryReport, LineShapeAndCut) {
  test::LogCapture log;
  LogMemoryReport("fpk: no memory for 4096 bytes", 4096);
  LogMemoryReport(std::string(400, 'm').c_str(), 1);
  const auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"(error memory: fpk: no memory for 4096 bytes \(4096 bytes\): process commit \d+ MB, )"
                           R"(working set \d+ MB; system commit \d+ MB used of \d+ MB, \d+ MB physical free)")))
      << lines[0];
  // The 400 letters do not fit: after the level prefix the message is cut to 319 characters, so
  // the figures are lost.
  EXPECT_EQ(lines[1].size(), std::string("error ").size() + 319);
}

TEST(MemoryReport, AllocationFailureHandlerReportsOnceAndUninstalls) {
  test::LogCapture log;
  InstallAllocationFailureReport();
  EXPECT_EQ(std::get_new_handler(), &ReportAllocationFailure);
  // Calls the handler directly, as operator new does when it finds no memory.
  std::get_new_handler()();
  // operator new retries for as long as a handler is set. With the handler gone, the next failure
  // throws std::bad_alloc instead of looping.
  EXPECT_EQ(std::get_new_handler(), nullptr);
  const auto lines = log.Texts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("error memory: allocation failed (0 bytes): ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace hv
