#include <gtest/gtest.h>

#include <cmath>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

class Run : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadBody({})); }
  // One posing with the run weight snapped to its target.
  float PoseSnapped(PlayerAnimator& a) {
    a.fullBody = true;
    a.snapRequest = true;
    a.SetElapsedTime(1.0f / 60.0f);
    EXPECT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
    return a.AppliedRunAmount();
  }
  std::vector<glm::mat4> skin;
};

TEST(RunTable, HoldsTheGivenValuesAndRepeatsRowZero) {
  const auto& t = ::hv::anim::RunTable();
  EXPECT_EQ(t[0][0], glm::vec3(-0.0401f, 0.9651f, 0.2588f));
  EXPECT_EQ(t[0][11], glm::vec3(0.3828f, 0.3512f, 0.8545f));
  EXPECT_EQ(t[0][13], glm::vec3(0.0322f, -0.0697f, -0.1024f));
  const float heights[8] = {0.9951f, 1.0067f, 1.0167f, 1.023f, 1.0251f, 1.0242f, 1.0221f, 1.0194f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(t[static_cast<std::size_t>(i)][12].x, heights[i]) << i;
  EXPECT_EQ(t[47][12].x, 0.9951f);
  EXPECT_EQ(t[30][5], t[0][5]);
}

TEST(RunTable, JointZeroTurnsByItsOffsetAboutX) {
  PlayerAnimator a;  // rows 0 and 1 at blend 0, model axes
  const glm::vec3 d = a.RunJointDirection(0);
  const glm::vec3 e(-0.0401f, 0.9651f, 0.2588f);
  const float o = std::sqrt(e.y * e.y + e.z * e.z);
  const float v = std::atan2(e.z, e.y) - 0.04f;
  const glm::vec3 expected = glm::normalize(glm::vec3(e.x, o * std::cos(v), o * std::sin(v)));
  EXPECT_NEAR(glm::distance(d, expected), 0.0f, 1e-6f);
  // A leg joint: A = atan2(z, -y), scaled by its pair, then (x, -o cos, o sin).
  const glm::vec3 l(0.0056f, -0.7671f, 0.6415f);
  const float a2 = std::atan2(l.z, -l.y) * 1.04f;
  const float o2 = std::sqrt(l.y * l.y + l.z * l.z);
  EXPECT_NEAR(glm::distance(a.RunJointDirection(2),
                            glm::normalize(glm::vec3(l.x, -o2 * std::cos(a2), o2 * std::sin(a2)))),
              0.0f, 1e-6f);
}

TEST_F(Run, StandingGetsNoRun) {
  PlayerAnimator a;
  a.ResetMotion(4);
  a.runAmount = 1.0f;
  EXPECT_EQ(PoseSnapped(a), 0.0f);
  EXPECT_EQ(a.RunWeight(), 0.0f);
}

TEST_F(Run, SlowForwardInputGetsNoRun) {
  PlayerAnimator a;
  a.ResetMotion(0);
  a.runAmount = 1.0f;
  a.moving = true;
  a.moveInput = glm::vec2(0.0f, 0.04f);
  EXPECT_EQ(PoseSnapped(a), 0.0f);
  a.moveInput = glm::vec2(0.0f, 1.0f);
  EXPECT_FLOAT_EQ(PoseSnapped(a), 1.0f);
}

TEST_F(Run, WrappingWalkFrameCountsForward) {
  PlayerAnimator a;
  a.ResetMotion(0);
  a.runAmount = 1.0f;
  ::hv::anim::MotionStep step;
  a.Advance(step, 38.0f, 1.0f, false);
  PoseSnapped(a);
  EXPECT_NEAR(a.RunPhase(), 0.9f, 1e-5f);  // (38 - 42) / 40 wrapped
  a.Advance(step, 4.0f, 1.0f, false);       // 38 -> 2: four frames forward
  a.fullBody = false;
  a.SetElapsedTime(0.1f);
  ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  const float phase = a.RunPhase();
  EXPECT_LT(std::min(phase, 1.0f - phase), 1e-5f);  // 0.9 + 4/40
}

// Running diagonally blends a side walk into the front walk; the run follows
// the front walk's frames, so a side walk of another length must neither
// turn the phase back when the front walk wraps nor speed it up.
TEST_F(Run, ASideWalkOfAnotherLengthKeepsThePhaseSteady) {
  BodyFiles files;
  files.motions[0] = PlayerMotion(0x100, 60, true, {0, 0, 1}, {{"FOOT_GROUND_R", 15}, {"FOOT_GROUND_L", 45}});
  ASSERT_TRUE(LoadBody(files));
  PlayerAnimator a;
  a.ResetMotion(3);  // the side walk, 40 frames
  a.runAmount = 1.0f;
  a.moving = true;
  a.moveInput = glm::vec2(0.8f, 0.6f);
  ASSERT_GT(PoseSnapped(a), 0.0f);
  // Two frames of the side walk are 1/20 of a gait cycle: the phase moves by
  // that, give or take the third a tick may correct it by.
  constexpr float kStep = 2.0f / 40.0f;
  ::hv::anim::MotionStep step;
  float previous = a.RunPhase();
  for (int tick = 0; tick < 30; ++tick) {  // one and a half cycles
    a.Advance(step, 2.0f, 2.0f, false);
    a.fullBody = false;
    a.SetElapsedTime(1.0f / 30.0f);
    ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
    float moved = a.RunPhase() - previous;
    if (moved < 0.0f) moved += 1.0f;
    EXPECT_NEAR(moved, kStep, 0.34f * kStep) << "tick " << tick;
    EXPECT_GT(a.AppliedRunAmount(), 0.0f) << "tick " << tick;
    previous = a.RunPhase();
  }
}

TEST_F(Run, LeftThighOnTheOtherSideMirrors) {
  PlayerAnimator plain, mirrored;
  for (PlayerAnimator* a : {&plain, &mirrored}) {
    a->ResetMotion(0);
    a->runAmount = 1.0f;
    a->armSwingAmount = 1.0f;
    a->fullBody = true;
    a->snapRequest = true;
    a->SetSnapThisTick(true);
    SetBindPose(*a);
  }
  for (glm::mat4& m : mirrored.BoneMatrices()) m[3].x = -m[3].x;
  plain.PoseRun(1.0f);
  mirrored.PoseRun(1.0f);
  ASSERT_GT(plain.AppliedRunAmount(), 0.0f);
  for (const char* bone : {"SKL_004_HEAD", "SKL_032_LFOOT", "SKL_043_RTOE", "SKL_013_LHAND"}) {
    const glm::vec3 p = Position(plain, bone), q = Position(mirrored, bone);
    EXPECT_NEAR(q.x, -p.x, 1e-4f) << bone;
    EXPECT_NEAR(q.y, p.y, 1e-4f) << bone;
    EXPECT_NEAR(q.z, p.z, 1e-4f) << bone;
  }
}

}  // namespace
}  // namespace hv::test::player
