#include <gtest/gtest.h>

#include <cmath>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::ClipKind;
using ::hv::anim::MotionStep;
using ::hv::anim::PlayerAnimator;

class MotionLayer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadBody({})); }
};

TEST_F(MotionLayer, AdvanceWithoutFramesOnlyGrowsElapsedTime) {
  PlayerAnimator a;
  a.ResetMotion(0);
  a.SetElapsedTime(0.0f);
  for (const float delta : {0.0f, -3.0f}) {
    MotionStep step;
    a.Advance(step, delta, 2.0f, false);
    EXPECT_EQ(step.travel, 0.0f);
    EXPECT_EQ(step.footsteps, 0);
    EXPECT_EQ(a.Time(), 0.0f);
    EXPECT_EQ(a.FadeWeight(), 1.0f);
  }
  EXPECT_NEAR(a.ElapsedTime(), 4.0f / 59.94006f, 1e-6f);
}

TEST_F(MotionLayer, ZeroStartPassesFrameZeroEvents) {
  // A loop with a ground event at frame 0 (and a later one).
  BodyFiles files;
  files.motions[0] = PlayerMotion(0x100, 40, true, glm::vec3(0, 0, 1), {{"FOOT_GROUND_R", 0}, {"FOOT_GROUND_L", 20}});
  ASSERT_TRUE(LoadBody(files));
  PlayerAnimator a;
  a.ResetMotion(0);
  MotionStep step;
  a.Advance(step, 5.0f, 1.0f, false);
  EXPECT_EQ(step.footsteps, 1);
  PlayerAnimator b;
  b.ResetMotion(0);
  b.Advance(step, 0.0f, 1.0f, false);
  EXPECT_EQ(step.footsteps, 0);
}

TEST_F(MotionLayer, LoopEventsPassOncePerCycleWhateverTheStep) {
  // Ground events at 0 and 20 and a creak at 0 in a 40-frame loop. Steps that
  // land exactly on the loop's end wrap the time to 0, which must not count as
  // a fresh start: frame 0 was passed as frame 40 at the end of that step.
  BodyFiles files;
  files.motions[0] = PlayerMotion(0x100, 40, true, glm::vec3(0, 0, 1),
                                  {{"FOOT_GROUND_R", 0}, {"FOOT_GROUND_L", 20}, {"FOOT_CREAK", 0}});
  ASSERT_TRUE(LoadBody(files));
  struct Case {
    float step;
    int count;
    int footsteps;  // R at 0, 40, 80, ... and L at 20, 60, ... up to step × count
    int sounds;     // the creak at 0, 40, 80, ...
  } cases[] = {
      // Steps that land on the end.
      {1.0f, 81, 5, 3},
      {2.0f, 41, 5, 3},
      {0.5f, 161, 5, 3},
      {40.0f, 3, 7, 4},
      {80.0f, 2, 9, 5},
      // Steps that do not.
      {3.0f, 35, 6, 3},
      {7.0f, 15, 6, 3},
      {1.5f, 70, 6, 3},
      {50.0f, 3, 8, 4},
  };
  for (const Case& c : cases) {
    PlayerAnimator a;
    a.ResetMotion(0);
    int footsteps = 0, sounds = 0;
    MotionStep step;
    for (int i = 0; i < c.count; ++i) {
      a.Advance(step, c.step, 1.0f, false);
      footsteps += step.footsteps;
      sounds += static_cast<int>(step.soundEvents.size());
    }
    EXPECT_EQ(footsteps, c.footsteps) << c.step;
    EXPECT_EQ(sounds, c.sounds) << c.step;
  }
  // A clip started again at time 0 after a wrap is a fresh start: frame 0 passes.
  PlayerAnimator a;
  a.ResetMotion(0);
  MotionStep step;
  a.Advance(step, 40.0f, 1.0f, false);
  ASSERT_EQ(a.Time(), 0.0f);
  a.StartClip(ClipKind::kLoop, 0);
  a.Advance(step, 1.0f, 1.0f, false);
  EXPECT_EQ(step.footsteps, 1);
  a.Advance(step, 39.0f, 1.0f, false);
  ASSERT_EQ(a.Time(), 0.0f);
  a.ResetMotion(0);
  a.Advance(step, 1.0f, 1.0f, false);
  EXPECT_EQ(step.footsteps, 1);
  EXPECT_EQ(step.soundEvents.size(), 1u);
}

TEST_F(MotionLayer, LongLoopStepCountsEveryCycle) {
  PlayerAnimator a;
  a.ResetMotion(0);
  MotionStep step;
  a.Advance(step, 5.0f, 1.0f, false);
  ASSERT_EQ(step.footsteps, 0);
  // From 5 over 2.5 cycles to 105 (= 25 in the loop): events at 10 and 30
  // pass at 10, 30, 50, 70, 90.
  a.Advance(step, 100.0f, 1.0f, false);
  EXPECT_EQ(step.footsteps, 5);
  EXPECT_NEAR(step.travel, 2.5f, 1e-3f);  // 2 whole cycles × 1 m + 0.5 m
  EXPECT_NEAR(a.Time(), 25.0f, 1e-4f);
  // Events are scanned one after the other: the left one (at 30 and 70)
  // comes last.
  EXPECT_TRUE(PlayerAnimator::LastGroundedFootIsLeft(false));
  a.Advance(step, 0.0f, 1.0f, false);
  a.ResetMotion(0);
  a.Advance(step, 12.0f, 1.0f, false);
  EXPECT_FALSE(PlayerAnimator::LastGroundedFootIsLeft(true));
  a.Advance(step, 20.0f, 1.0f, true);  // passes L@30 but keeps the last foot
  EXPECT_EQ(step.footsteps, 1);
  EXPECT_FALSE(PlayerAnimator::LastGroundedFootIsLeft(true));
}

TEST_F(MotionLayer, StopClipHoldsItsLastFrame) {
  PlayerAnimator a;
  a.ResetMotion(0);
  a.StartClip(ClipKind::kStop, 0);
  MotionStep step;
  a.Advance(step, 30.0f, 1.0f, false);
  EXPECT_EQ(a.Time(), 20.0f);
  EXPECT_NEAR(step.travel, 0.2f, 1e-4f);
  a.Advance(step, 5.0f, 1.0f, false);
  EXPECT_EQ(step.travel, 0.0f);
  EXPECT_EQ(step.footsteps, 0);
  EXPECT_EQ(a.Time(), 20.0f);
}

TEST(WalkSlot, AnglesPickTheirLoops) {
  constexpr float kPi = 3.14159265f;
  struct Case {
    float angle;
    int slot;
  } cases[] = {{0.0f, 0},           {kPi / 2, 3},          {-kPi / 2, 1},         {kPi, 2},
               {kPi / 4 - 0.01f, 0}, {kPi / 4 + 0.01f, 3}, {-kPi / 4 + 0.01f, 0}, {-kPi / 4 - 0.01f, 1},
               {3 * kPi / 4 - 0.01f, 3}, {3 * kPi / 4 + 0.01f, 2}, {-3 * kPi / 4 + 0.01f, 1}, {-3 * kPi / 4 - 0.01f, 2},
               {2 * kPi, 0}};
  for (const Case& c : cases) EXPECT_EQ(::hv::anim::WalkSlotOfAngle(c.angle), c.slot) << c.angle;
}

TEST_F(MotionLayer, ChangeWalkSlotKeepsThePhaseToTheRightFoot) {
  BodyFiles files;
  files.motions[1] = PlayerMotion(0x101, 40, true, glm::vec3(-1, 0, 0), {{"FOOT_GROUND_R", 16}, {"FOOT_GROUND_L", 36}});
  ASSERT_TRUE(LoadBody(files));
  PlayerAnimator a;
  a.ResetMotion(0);
  MotionStep step;
  a.Advance(step, 14.0f, 1.0f, false);  // 4 frames past the front loop's right contact at 10
  const float phase = a.GaitPhase();
  a.ChangeWalkSlot(1);
  EXPECT_EQ(a.Slot(), 1);
  EXPECT_NEAR(a.Time(), 20.0f, 1e-4f);
  EXPECT_NEAR(a.GaitPhase(), phase, 1e-6f);
  EXPECT_EQ(a.Kind(), ClipKind::kLoop);
}

TEST_F(MotionLayer, RunAmountMakesTheFadeASmoothstepOverSixteenFrames) {
  PlayerAnimator a;
  a.ResetMotion(0);
  a.runAmount = 0.5f;
  a.StartClip(ClipKind::kStart, 0);
  MotionStep step;
  a.Advance(step, 4.0f, 4.0f, false);
  EXPECT_NEAR(a.FadeWeight(), 0.25f, 1e-6f);
  PlayerAnimator b;
  b.ResetMotion(0);
  b.StartClip(ClipKind::kStart, 0);
  b.Advance(step, 4.0f, 4.0f, false);
  EXPECT_NEAR(b.FadeWeight(), 0.5f, 1e-6f);
}

TEST_F(MotionLayer, WalkBlendOfNoInputIsTheStandAlone) {
  PlayerAnimator moving, standing;
  moving.ResetMotion(0);
  moving.moving = true;
  moving.moveInput = glm::vec2(0.0f);
  standing.ResetMotion(4);
  moving.EvaluateMotion();
  standing.EvaluateMotion();
  ASSERT_EQ(moving.CurrentValues().values.size(), standing.CurrentValues().values.size());
  for (std::size_t i = 0; i < moving.CurrentValues().values.size(); ++i)
    EXPECT_EQ(moving.CurrentValues().values[i], standing.CurrentValues().values[i]) << i;
}

TEST_F(MotionLayer, FootTargetsFollowTheMotionAndFailWithoutTargetUnits) {
  PlayerAnimator a;
  a.ResetMotion(4);
  glm::vec3 feet[2];
  ASSERT_TRUE(a.FootTargets(feet));
  EXPECT_NEAR(feet[0].x, 0.1f, 1e-5f);
  EXPECT_NEAR(feet[0].y, 0.08f, 1e-5f);
  EXPECT_NEAR(feet[1].x, -0.1f, 1e-5f);

  BodyFiles files;
  files.rig = HumanoidRig(false);
  LoadBody(files);
  PlayerAnimator b;
  b.ResetMotion(4);
  EXPECT_FALSE(b.FootTargets(feet));
  EXPECT_EQ(feet[0], glm::vec3(0.0f));
}

TEST_F(MotionLayer, FootHoldWithoutTurnMovesOnlyTheTarget) {
  PlayerAnimator a;
  a.ResetMotion(4);
  a.EvaluateMotion();
  ::hv::anim::RigValues values = a.CurrentValues();
  ::hv::anim::FootHold hold;
  hold.enabled[0] = true;
  hold.target[0] = glm::vec3(0.2f, 0.1f, 0.3f);
  ASSERT_TRUE(a.ApplyFootHold(hold, a.CurrentPose(), values));
  const auto& before = a.CurrentValues().values;
  for (std::size_t i = 0; i < values.values.size(); ++i) {
    if (i == kLeftTarget) continue;
    EXPECT_EQ(values.values[i], before[i]) << i;
  }
  // Relative to the waist (the thigh's parent) at (0, 1, 0).
  EXPECT_NEAR(values.values[kLeftTarget].x, 0.2f, 1e-5f);
  EXPECT_NEAR(values.values[kLeftTarget].y, -0.9f, 1e-5f);
  // Values not relative to the bind pose are never touched.
  values.parentRelative = false;
  EXPECT_FALSE(a.ApplyFootHold(hold, a.CurrentPose(), values));
}

TEST_F(MotionLayer, BindPoseClipGivesIdentitySkinning) {
  // A rig that only places the waist: every other bone keeps its bind place.
  BodyFiles files;
  files.rig = HumanoidRig(false, false);
  files.rig.units.resize(1);
  ASSERT_TRUE(LoadBody(files));
  PlayerAnimator a;
  a.ResetMotion(4);
  std::vector<glm::mat4> skin;
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  ASSERT_EQ(skin.size(), 45u);
  for (std::size_t i = 0; i < skin.size(); ++i)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(skin[i][c][r], c == r ? 1.0f : 0.0f, 1e-4f) << i << " " << c << r;
}

}  // namespace
}  // namespace hv::test::player
