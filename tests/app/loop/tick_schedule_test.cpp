// The fixed-tick schedule as a pure function of the rate, the carry and the
// frame's elapsed time.
#include "app/loop/tick_schedule.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// Runs the schedule on hand-computed frames. For paced frames, carry plus elapsed time becomes
// whole ticks under two limits, 0.25 s of budget and 8 ticks, and the remainder is the carry to
// hand to the next frame. Unpaced frames run one tick and end with no carry. PlanTicks gives the
// result in one call, while TickBudget is stepped with More and Consume before its count and carry
// are read. The rate, delta, blend and renderer-time helpers are checked on plain values.
TEST(TickScheduleTest, TicksAndCarryOfOneFrame) {
  struct Case {
    const char* what;
    float rate;
    bool paced;
    double carry, delta;
    int ticks;
    double carryAfter;
  };
  // At 60 Hz, 0.09 s holds 5.4 ticks, so 5 run. In the second row 0.24 + 0.1 = 0.34 is cut to
  // 0.25, which is 2 ticks of 0.1 s and 0.05 left.
  const Case cases[] = {
      {"60 Hz, 0.09 s", 60.0f, true, 0.0, 0.09, 5, 0.09 - 5.0 / 60.0},
      {"10 Hz, budget capped at 0.25 s", 10.0f, true, 0.24, 0.1, 2, 0.05},
      {"120 Hz after a stall: 8, not 30", 120.0f, true, 0.183, 0.1, 8, 0.25 - 8.0 / 120.0},
      {"below one tick: none", 60.0f, true, 0.0, 0.01, 0, 0.01},
      {"exactly one tick", 60.0f, true, 0.0, 1.0 / 60.0, 1, 0.0},
      {"unpaced: one tick whatever the clock", 60.0f, false, 0.2, 0.5, 1, 0.0},
      {"unpaced with no time at all", 60.0f, false, 0.0, 0.0, 1, 0.0},
      {"display rate 30 at 60 Hz", 60.0f, true, 0.0, FrameDelta(false, 0.0, 30.0f, 60.0f), 2, 0.0},
  };
  for (const Case& c : cases) {
    const double tick = 1.0 / TickRateOf(c.rate);
    const TickPlan plan = PlanTicks(tick, c.paced, c.carry, c.delta);
    EXPECT_EQ(plan.ticks, c.ticks) << c.what;
    EXPECT_NEAR(plan.carry, c.carryAfter, 1e-9) << c.what;
  }
}

TEST(TickScheduleTest, EightTicksLeaveTheRestAsCarryThatIsCappedAgain) {
  const double tick = 1.0 / 120.0;
  TickPlan plan = PlanTicks(tick, true, 0.183, 0.1);
  EXPECT_EQ(plan.ticks, 8);
  EXPECT_NEAR(plan.carry, 0.25 - 8 * tick, 1e-9);  // about 0.183 s
  // Feeding the carry back shows the backlog cannot grow: 0.183 + 0.1 is cut to 0.25 again, so
  // each frame repeats the same 8 ticks and the same remainder.
  for (int frame = 0; frame < 5; ++frame) {
    plan = PlanTicks(tick, true, plan.carry, 0.1);
    EXPECT_EQ(plan.ticks, 8);
    EXPECT_NEAR(plan.carry, 0.25 - 8 * tick, 1e-9);
  }
}

TEST(TickScheduleTest, At144FramesPerSecondTicksComeOnFiveOfTwelveFrames) {
  const double tick = 1.0 / 60.0;
  double carry = 0.0;
  int ticks = 0;
  int framesWithTick = 0;
  float lastFactor = 0.0f;
  for (int frame = 0; frame < 144; ++frame) {
    TickBudget budget(tick, true, carry, 1.0 / 144.0);
    while (budget.More()) budget.Consume();
    // A frame adds 1/144 s to a carry shorter than a tick, so two ticks can never fit. The branch
    // below relies on this, as it treats any count other than 1 as no tick.
    ASSERT_LE(budget.Ticks(), 1);
    carry = budget.Carry();
    ticks += budget.Ticks();
    const float factor = BlendFactor(carry, tick);
    if (budget.Ticks() == 1) {
      ++framesWithTick;
    } else {
      EXPECT_GT(factor, lastFactor) << "frame " << frame << ": the factor rises while no tick runs";
    }
    lastFactor = factor;
  }
  // 144 frames of 1/144 s are one second: 60 ticks, one short at most where
  // the sum of the frame times rounds below a whole tick.
  EXPECT_GE(ticks, 59);
  EXPECT_LE(ticks, 60);
  EXPECT_EQ(framesWithTick, ticks);
}

TEST(TickScheduleTest, TheLastTickOfAFrameIsKnownBeforeItRuns) {
  // 0.035 s is three ticks of 0.01 s with half a tick to spare, so rounding cannot change the
  // count.
  TickBudget budget(0.01, true, 0.0, 0.035);
  std::vector<bool> last;
  while (budget.More()) {
    last.push_back(budget.IsLast());
    budget.Consume();
  }
  EXPECT_EQ(last, (std::vector<bool>{false, false, true}));

  TickBudget capped(0.001, true, 0.0, 0.1);  // 100 ticks of budget, 8 run
  int ran = 0;
  while (capped.More()) {
    // IsLast has to respect the limit of 8 and not just the time left: at the eighth tick, 92
    // ticks' worth of budget still remains.
    EXPECT_EQ(capped.IsLast(), ran == 7);
    capped.Consume();
    ++ran;
  }
  EXPECT_EQ(ran, 8);
}

TEST(TickScheduleTest, RatesDeltasAndFactors) {
  EXPECT_EQ(TickRateOf(5.0f), 10.0f);
  EXPECT_EQ(TickRateOf(10.0f), 10.0f);
  EXPECT_EQ(TickRateOf(0.0f), 10.0f);
  EXPECT_EQ(TickRateOf(60.0f), 60.0f);
  EXPECT_EQ(TickRateOf(144.0f), 144.0f);

  EXPECT_DOUBLE_EQ(FrameDelta(true, 5.0, 0.0f, 60.0f), 0.1);  // a stall
  EXPECT_DOUBLE_EQ(FrameDelta(true, 0.0, 0.0f, 60.0f), 0.0001);
  EXPECT_DOUBLE_EQ(FrameDelta(true, 0.02, 30.0f, 60.0f), 0.02);  // a window reads the clock
  // Without a window the measured 5 s is ignored. The display rate sets the delta, and when that
  // is 0 the tick rate does.
  EXPECT_DOUBLE_EQ(FrameDelta(false, 5.0, 30.0f, 60.0f), 1.0 / 30.0);
  EXPECT_DOUBLE_EQ(FrameDelta(false, 5.0, 0.0f, 60.0f), 1.0 / 60.0);
  EXPECT_DOUBLE_EQ(FrameDelta(false, 5.0, 0.0f, 5.0f), 0.1);  // the tick rate's floor

  EXPECT_FLOAT_EQ(BlendFactor(0.0, 0.1), 0.0f);
  EXPECT_FLOAT_EQ(BlendFactor(0.05, 0.1), 0.5f);
  EXPECT_FLOAT_EQ(BlendFactor(0.183, 1.0 / 120.0), 1.0f);  // clamped
  EXPECT_FLOAT_EQ(BlendFactor(-1.0, 0.1), 0.0f);
}

TEST(TickScheduleTest, RendererSecondsAreTheTimeSinceThePreviousFrame) {
  struct Case {
    const char* what;
    bool paced, warmUp;
    double delta, tick, seconds;
  };
  // Warm-up overrides pacing and gives 0. Otherwise a paced frame reports its delta and an unpaced
  // one the tick length, whatever its delta says.
  const Case cases[] = {
      {"paced at 240 fps: the frame's delta, ticks or not", true, false, 1.0 / 240.0, 1.0 / 60.0, 1.0 / 240.0},
      {"paced at 30 fps: two ticks' worth", true, false, 1.0 / 30.0, 1.0 / 60.0, 1.0 / 30.0},
      {"unpaced: one tick a frame", false, false, 0.0, 1.0 / 60.0, 1.0 / 60.0},
      {"unpaced at 30 Hz", false, false, 1.0 / 60.0, 1.0 / 30.0, 1.0 / 30.0},
      {"warm-up, paced", true, true, 1.0 / 144.0, 1.0 / 60.0, 0.0},
      {"warm-up, unpaced", false, true, 1.0 / 60.0, 1.0 / 60.0, 0.0},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(RendererSeconds(c.paced, c.warmUp, c.delta, c.tick), c.seconds) << c.what;
}

}  // namespace
}  // namespace hv
