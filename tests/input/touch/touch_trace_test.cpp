// The HV_DEBUG_TOUCH trace: the feet checked at most every 15 frames, the
// sticks traced when they move more than 0.05.
#include "input/touch/touch_trace.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(TouchTrace, FeetAtMostEveryFifteenFramesAndSticksPastAThreshold) {
  TouchTrace trace;
  EXPECT_TRUE(trace.Frame(0, {0, 0, 0}, {0, 0}, {0, 0}).empty()) << "standing still at the start";
  EXPECT_TRUE(trace.Frame(5, {1, 0, 0}, {0, 0}, {0, 0}).empty()) << "not yet 15 frames since the check";
  // The early call at frame 5 did not take the new position as its reference, so the distance
  // still counts from frame 0.
  EXPECT_EQ(trace.Frame(15, {1, 0, 0}, {0, 0}, {0, 0}),
            std::vector<std::string>{"touch: feet 1.000 0.000 0.000 moved 1.000"});
  EXPECT_TRUE(trace.Frame(30, {1.0005f, 0, 0}, {0, 0}, {0, 0}).empty()) << "0.0005 is no move";
  // A stick offset of 0.04 stays below the 0.05 threshold.
  EXPECT_TRUE(trace.Frame(31, {1, 0, 0}, {0.04f, 0}, {0, 0}).empty());
  EXPECT_EQ(trace.Frame(32, {1, 0, 0}, {0.5f, -1.0f}, {0, 0}),
            std::vector<std::string>{"touch: game reads left 0.50 -1.00 right 0.00 0.00"});
  // The last line printed 0.50, so 0.52 is a change of only 0.02.
  EXPECT_TRUE(trace.Frame(33, {1, 0, 0}, {0.52f, -1.0f}, {0, 0}).empty()) << "measured from the last line";
  // The right stick alone, at 0.3, is enough for a line.
  EXPECT_EQ(trace.Frame(34, {1, 0, 0}, {0.52f, -1.0f}, {0, 0.3f}).size(), 1u);
}

}  // namespace
}  // namespace hv
