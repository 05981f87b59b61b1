/*
 * Checks how MetricBlock counts comparisons and keeps the largest difference and the first failure
 * text, and how ReportTest turns several blocks into log lines and one verdict. The first tests
 * drive a block through its methods, while the last one sets the fields by hand. Texts are
 * compared exactly, so a change of number format or padding shows up here.
 */
#include "tools/animtest/metric_block.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/log_capture.h"

namespace hv::animtest {
namespace {

TEST(MetricBlockTest, NearBoundsAndFirstFailure) {
  MetricBlock block;
  block.Near(1.0, 1.0000001, 0.0, "a");  // below 1.0000001 x 2.4e-7
  EXPECT_EQ(block.failed, 0u);
  // The difference of 1e-3 is over the given 1e-4, and the relative allowance near 1.0 adds only
  // about 2.4e-7. The kept text is the label and both values with six decimals.
  block.Near(1.0, 1.001, 1e-4, "lbl");
  EXPECT_EQ(block.failed, 1u);
  EXPECT_EQ(block.firstFailure, "lbl mine 1.000000 ref 1.001000");
  block.Near(5.0, 1.0, 0.0, "other");
  EXPECT_EQ(block.firstFailure, "lbl mine 1.000000 ref 1.001000");  // the first text stays
  EXPECT_EQ(block.count, 3u);
  EXPECT_EQ(block.failed, 2u);
  // |5.0 - 1.0| = 4.0: the largest difference still grows with later failures, although the text
  // is fixed by the first.
  EXPECT_DOUBLE_EQ(block.largest, 4.0);
}

// A value of the program's that is not a number fails against a number; a
// reference "nan" never fails, whatever the program gives. NaN leaves the
// largest difference as it was.
TEST(MetricBlockTest, NotANumberFailsOnlyOnTheProgramsSide) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double mine, ref;
    bool fails;
  };
  const Case cases[] = {
      {nan, 1.0, true},
      {nan, 0.0, true},
      {1.0, nan, false},
      {nan, nan, false},
      {1.0, 1.0 + 1e-9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mine " << c.mine << " ref " << c.ref);
    MetricBlock block;
    block.Near(c.mine, c.ref, 1e-6, "v");
    EXPECT_EQ(block.count, 1u);
    EXPECT_EQ(block.failed, c.fails ? 1u : 0u);
    EXPECT_EQ(block.firstFailure.empty(), !c.fails) << block.firstFailure;
    // A NaN stored in largest would fail this comparison too, so it also shows that NaN was left
    // out.
    EXPECT_LT(block.largest, 1e-6);
  }
  MetricBlock block;
  block.Near(nan, 2.0, 0.0, "x");
  EXPECT_EQ(block.firstFailure, "x mine nan ref 2.000000");
}

TEST(MetricBlockTest, ChecksNeverFailMoreThanTheyCount) {
  MetricBlock block;
  block.Check(true, "ok");
  block.Check(false, "first");
  block.Fail("second");
  EXPECT_EQ(block.count, 3u);
  EXPECT_EQ(block.failed, 2u);
  EXPECT_EQ(block.firstFailure, "first");
  EXPECT_LE(block.failed, block.count);
}

TEST(MetricBlockTest, LabelsAreMadeOnlyForTheKeptFailure) {
  MetricBlock block;
  int made = 0;
  const auto label = [&] {
    ++made;
    return std::string("x");
  };
  for (int i = 0; i < 100; ++i) block.NearWith(1.0, 1.0, 0.0, label);
  EXPECT_EQ(made, 0);
  // This first failure builds the label. The CheckWith after it fails as well, but its text would
  // not be kept, so made stays at 1.
  block.NearWith(2.0, 1.0, 0.0, label);
  block.CheckWith(false, label);
  EXPECT_EQ(made, 1);
}

TEST(ReportTestTest, ResultLinesAndFailureLines) {
  struct Case {
    std::string name;
    std::vector<MetricBlock> blocks;
    bool passed;
    std::vector<std::string> lines;  // "level text"
  };
  MetricBlock keys;
  keys.count = 4;
  keys.failed = 1;
  keys.largest = 1.2e-3;
  keys.firstFailure = "k[0] mine 1.000000 ref 2.000000";
  MetricBlock clean;
  clean.count = 2;
  // Names are padded to 28 columns (5 letters and 23 spaces for "short"); a name of 30 is printed
  // whole and pushes the rest right.
  const std::string thirty(30, 'n');
  const std::vector<Case> cases = {
      {"short", {clean, keys},
       false,
       {"info anim test: short" + std::string(23, ' ') + " samples 2/2 max 0.00e+00 keys 3/4 max 1.20e-03  FAIL",
        "warn anim test:   keys first failure: k[0] mine 1.000000 ref 2.000000"}},
      {thirty, {clean, clean}, true, {"info anim test: " + thirty + " samples 2/2 max 0.00e+00 keys 2/2 max 0.00e+00"}},
      {"empty", {MetricBlock{}, MetricBlock{}},
       true,
       {"info anim test: empty" + std::string(23, ' ') + " samples 0/0 max 0.00e+00 keys 0/0 max 0.00e+00"}},
  };
  for (const Case& c : cases) {
    // A new capture for each case keeps the lines of earlier cases out of the comparison.
    test::LogCapture log;
    const NamedMetric metrics[] = {{"samples", &c.blocks[0]}, {"keys", &c.blocks[1]}};
    EXPECT_EQ(ReportTest(c.name, metrics), c.passed) << c.name;
    EXPECT_EQ(log.LevelLines(), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace hv::animtest
