// The stage-change guard over a scene renderer on the fake device whose
// adaptation clock has run on slow frames: a floor change in the play step
// calms the clock once; the first floor seen, a change in another step and
// an unchanged floor leave it alone.
#include "app/loop/stage_change_guard.h"

#include <gtest/gtest.h>

#include "render/scene/fake_frames.h"

namespace hv {
namespace {

struct StageChange : ::testing::Test {
  test::FakeFrames frames;
  StageChangeGuard guard;

  // Frames at the renderer's 0.1 s cap until the smoothed interval is long.
  void SlowFrames() {
    for (int f = 0; f < 80; ++f) frames.Render(0.1f);
  }
  const AdaptationClock& Clock() const { return frames.scene.Clock(); }
  void ExpectUntouched(const AdaptationClock& before, const char* what) {
    EXPECT_EQ(Clock().smoothedInterval, before.smoothedInterval) << what;
    EXPECT_EQ(Clock().lastInterval, before.lastInterval) << what;
  }
  void ExpectCalmed(double smoothed, const char* what) {
    EXPECT_EQ(Clock().smoothedInterval, smoothed) << what;
    EXPECT_EQ(Clock().lastInterval, 1.0f / 30.0f) << what;
    EXPECT_TRUE(Clock().lastIntervalSet) << what;
  }
};

TEST_F(StageChange, AFloorChangeInThePlayStepCalmsTheSlowClock) {
  ASSERT_TRUE(frames.ok);
  SlowFrames();
  ASSERT_GT(Clock().smoothedInterval, 1.0 / 15.0) << "the frames did not reach the renderer's clock";
  const AdaptationClock slow = Clock();
  EXPECT_FALSE(guard(frames.scene, 15, "f010")) << "the first floor seen is only remembered";
  ExpectUntouched(slow, "first floor");
  EXPECT_FALSE(guard(frames.scene, 15, "f010"));
  ExpectUntouched(slow, "the same floor");
  EXPECT_TRUE(guard(frames.scene, 15, "f020"));
  ExpectCalmed(1.0 / 30.0, "a new floor");
  EXPECT_EQ(Clock().clock, slow.clock) << "the clock's time does not move";

  // Once per change: slow frames on the same floor stay slow.
  SlowFrames();
  const AdaptationClock again = Clock();
  EXPECT_FALSE(guard(frames.scene, 15, "f020"));
  ExpectUntouched(again, "the floor already calmed for");
}

// A change outside the play step is not remembered either: the play step
// that follows on that floor calms.
TEST_F(StageChange, AChangeInAnotherStepWaitsForThePlayStep) {
  ASSERT_TRUE(frames.ok);
  SlowFrames();
  const AdaptationClock slow = Clock();
  guard(frames.scene, 13, "f000");
  for (const int step : {13, 14, 28, -1}) {
    EXPECT_FALSE(guard(frames.scene, step, "f005")) << step;
    ExpectUntouched(slow, "another step");
  }
  EXPECT_TRUE(guard(frames.scene, 15, "f005"));
  ExpectCalmed(1.0 / 30.0, "the play step on the new floor");
}

// A smoothed interval at or below 1/15 s keeps its value; only the last
// interval is set.
TEST_F(StageChange, AFastClockKeepsItsSmoothedInterval) {
  ASSERT_TRUE(frames.ok);
  for (int f = 0; f < 80; ++f) frames.Render(0.05f);
  const double smoothed = Clock().smoothedInterval;
  ASSERT_GT(smoothed, 1.0 / 30.0);
  ASSERT_LE(smoothed, 1.0 / 15.0);
  guard(frames.scene, 15, "f000");
  EXPECT_TRUE(guard(frames.scene, 15, "f010"));
  ExpectCalmed(smoothed, "0.05 s frames");
}

}  // namespace
}  // namespace hv
