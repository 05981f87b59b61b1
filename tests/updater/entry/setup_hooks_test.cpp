// The progress counters and their three writers, and the record of windowless
// runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

// Plays short sequences of BeginProgress, AdvanceProgress and RaiseProgress calls and compares
// what ProgressHook hears, and where ProgressDone ends, with the expected values in a table.
// Permille and ProgressTrace::Record get tables of their own, the latter on a fresh trace for each
// row. The counters and the hooks are shared by the whole process, so a test that installs a hook
// takes it away again before it ends.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
using Report = std::pair<std::uint64_t, std::uint64_t>;

enum class Writer { Begin, Advance, Raise };
struct Call {
  Writer writer;
  std::uint64_t value;
};

struct CountersCase {
  const char* name;
  std::vector<Call> calls;
  std::vector<Report> reports;  // what the hook hears, in order
  std::uint64_t done;           // at the end
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CountersCase. A failure then prints the row's name.
void PrintTo(const CountersCase& c, std::ostream* os) { *os << c.name; }

class ProgressCounters : public testing::TestWithParam<CountersCase> {
 protected:
  void SetUp() override {
    ProgressHook = [this](std::uint64_t done, std::uint64_t total) { heard_.emplace_back(done, total); };
  }
  void TearDown() override {
    // The hook captures this fixture and must be gone before the fixture is destroyed. Setting the
    // total to 0 then leaves no step open for a later sequence that advances before its first
    // BeginProgress, as the first row does.
    ProgressHook = nullptr;
    BeginProgress(0);
  }
  std::vector<Report> heard_;
};

TEST_P(ProgressCounters, DoneRisesToTheTotalAndTheHookHearsEachChangeOnce) {
  for (const Call& call : GetParam().calls) {
    switch (call.writer) {
      case Writer::Begin:
        BeginProgress(call.value);
        break;
      case Writer::Advance:
        AdvanceProgress(call.value);
        break;
      case Writer::Raise:
        RaiseProgress(call.value);
        break;
    }
  }
  // The whole list is compared, so a repeated, missing or reordered report fails as well as a
  // wrong number.
  EXPECT_EQ(heard_, GetParam().reports);
  EXPECT_EQ(ProgressDone.load(), GetParam().done);
}

constexpr Writer B = Writer::Begin;
constexpr Writer A = Writer::Advance;
constexpr Writer R = Writer::Raise;

// In BothWritersTogether the total is 10: advancing 4 gives 4, raising to 3 is below that and
// stays silent, raising to 6 gives 6, and advancing 4 gives 10. A sum above the total is cut to it
// (70 + 70 ends at 100), but 10 + kMax does not fit in 64 bits and would wrap to 9, so there the
// row expects done to stay at 10.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ProgressCounters,
    testing::Values(
        CountersCase{"StepStartsSilentlyAtZero", {{A, 40}, {B, 100}}, {}, 0},
        CountersCase{"AdvanceAdds", {{B, 100}, {A, 30}, {A, 30}}, {{30, 100}, {60, 100}}, 60},
        CountersCase{"AdvanceStopsAtTheTotal", {{B, 100}, {A, 70}, {A, 70}, {A, 5}}, {{70, 100}, {100, 100}}, 100},
        CountersCase{"NothingDoneReportsNothing", {{B, 100}, {A, 0}, {R, 0}}, {}, 0},
        CountersCase{"RaiseNeverLowers", {{B, 100}, {R, 50}, {R, 40}, {R, 50}, {R, 60}}, {{50, 100}, {60, 100}}, 60},
        CountersCase{"RaiseStopsAtTheTotal", {{B, 100}, {R, 500}, {A, 1}}, {{100, 100}}, 100},
        CountersCase{"BothWritersTogether", {{B, 10}, {A, 4}, {R, 3}, {R, 6}, {A, 4}}, {{4, 10}, {6, 10}, {10, 10}}, 10},
        CountersCase{"SumPastTheLargestValueChangesNothing", {{B, kMax}, {A, 10}, {A, kMax}}, {{10, kMax}}, 10},
        CountersCase{"FullLengthAdvance", {{B, kMax}, {A, kMax}}, {{kMax, kMax}}, kMax},
        CountersCase{"NextStepStartsOver", {{B, 100}, {A, 100}, {B, 10}, {A, 5}}, {{100, 100}, {5, 10}}, 5},
        CountersCase{"TotalZeroStaysAtZero", {{B, 0}, {A, 5}, {R, 5}}, {}, 0}),
    [](const testing::TestParamInfo<CountersCase>& info) { return std::string(info.param.name); });

TEST(ProgressCounters, WithoutAHookTheCountersStillMove) {
  ProgressHook = nullptr;
  BeginProgress(8);
  AdvanceProgress(3);
  RaiseProgress(20);
  EXPECT_EQ(ProgressDone.load(), 8u);
  EXPECT_EQ(ProgressTotal.load(), 8u);
}

// The result is not capped at 1000: 6 of 3 gives 2000. A total of 0 gives 0 instead of dividing.
TEST(Permille, ThousandthsRoundDownAndNeverOverflow) {
  struct Case {
    std::uint64_t done, total, permille;
  };
  const std::vector<Case> cases = {
      {0, 0, 0},
      {7, 0, 0},
      {1, 3, 333},
      {2, 3, 666},
      {3, 3, 1000},
      {6, 3, 2000},
      {kMax, kMax, 1000},
      {kMax / 2, kMax, 499},  // 64-bit arithmetic would wrap here
      {kMax, 1, kMax},        // more than 64 bits of thousandths: the largest value
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Permille(c.done, c.total), c.permille) << c.done << "/" << c.total;
  }
}

struct TraceCase {
  const char* name;
  std::vector<Report> reports;
  std::uint64_t events;
  bool monotonic;
  std::vector<std::size_t> seen;  // every set position
  Report last;
};

void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

class ProgressTraceRecord : public testing::TestWithParam<TraceCase> {};

TEST_P(ProgressTraceRecord, CountsOrderAndPositions) {
  ProgressTrace trace;
  for (const Report& report : GetParam().reports) trace.Record(report.first, report.second);
  EXPECT_EQ(trace.events, GetParam().events);
  EXPECT_EQ(trace.monotonic, GetParam().monotonic);
  std::vector<std::size_t> seen;
  // Positions are gathered in ascending order, so GoingBack expects {400, 500} although 500 was
  // recorded first.
  for (std::size_t i = 0; i < ProgressTrace::kPositions; ++i) {
    if (trace.seen.test(i)) seen.push_back(i);
  }
  EXPECT_EQ(seen, GetParam().seen);
  EXPECT_EQ(Report(trace.lastDone, trace.lastTotal), GetParam().last);
}

// A changed total ends monotonic even when done grows: 50/100 then 60/200 marks 500 and 300.
// 1/3000 and 2/3000 both round down to position 0, so two events mark one position. 5000/100 would
// be position 50000, which marks nothing yet still counts as an event.
INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressTraceRecord,
    testing::Values(
        TraceCase{"NoReport", {}, 0, true, {}, {0, 0}},
        TraceCase{"ThreeSteps", {{0, 200}, {100, 200}, {200, 200}}, 3, true, {0, 500, 1000}, {200, 200}},
        TraceCase{"GoingBack", {{50, 100}, {40, 100}}, 2, false, {400, 500}, {40, 100}},
        TraceCase{"NewTotalAlthoughFurther", {{50, 100}, {60, 200}}, 2, false, {300, 500}, {60, 200}},
        TraceCase{"StaysFalse", {{50, 100}, {40, 100}, {60, 100}}, 3, false, {400, 500, 600}, {60, 100}},
        TraceCase{"SameThousandth", {{1, 3000}, {2, 3000}}, 2, true, {0}, {2, 3000}},
        TraceCase{"RepeatedReport", {{50, 100}, {50, 100}}, 2, true, {500}, {50, 100}},
        TraceCase{"TotalZeroCountsOnly", {{5, 0}}, 1, true, {}, {5, 0}},
        TraceCase{"DoneAboveTotalMarksNothing", {{5000, 100}, {kMax, 100}}, 2, true, {}, {kMax, 100}},
        TraceCase{"LargeCounts", {{kMax / 2, kMax}, {kMax, kMax}}, 2, true, {499, 1000}, {kMax, kMax}}),
    [](const testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

// This holds only while nothing in the process has recorded into the shared trace before.
TEST(ProgressTraceRecord, TheProcessTraceStartsClear) {
  const ProgressTrace& trace = TheProgressTrace();
  EXPECT_EQ(trace.events, 0u);
  EXPECT_TRUE(trace.monotonic);
  EXPECT_TRUE(trace.seen.none());
  EXPECT_EQ(&trace, &TheProgressTrace());
}

TEST(SetupHooks, EmptyHooksAreSkipped) {
  LogHook = nullptr;
  CancelHook = nullptr;
  ReportStatus("nobody listens");
  EXPECT_FALSE(ShouldCancel());
  std::vector<std::string> lines;
  LogHook = [&](const std::string& line) { lines.push_back(line); };
  CancelHook = [] { return true; };
  ReportStatus("Extracting...");
  EXPECT_TRUE(ShouldCancel());
  EXPECT_EQ(lines, std::vector<std::string>{"Extracting..."});
  // The log hook refers to the local lines, so it must not outlive this test.
  LogHook = nullptr;
  CancelHook = nullptr;
}

}  // namespace
}  // namespace hv::setup
