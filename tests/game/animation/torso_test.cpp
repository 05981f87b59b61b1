/*
 * Runs single torso, hip and head passes of the animator on the bind pose and reads the resulting
 * turns and heights back from the bone matrices. The passes change the matrices in place, while
 * filters, weights and the idle clock live on in the animator, so tests that call more than one
 * pass put the bind pose back where a clean start matters. The last test drives the whole chain of
 * advancing and posing with random inputs instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <glm/gtc/matrix_transform.hpp>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

class Torso : public BindPoseBody {
 protected:
  // Yaw of a bone's X axis in the XZ plane (its turn about +Y).
  float Yaw(const char* bone) {
    // Turning X by an angle v about +Y gives (cos v, 0, -sin v), hence the minus on z. A tilt
    // about X leaves this axis alone and reads as 0.
    const glm::vec3 x(Matrix(a, bone)[0]);
    return std::atan2(-x.z, x.x);
  }
};

TEST_F(Torso, FollowViewSpreadsTheTurn) {
  // Of the 0.3 turn the spine takes 45 % (0.135) and the chest 55 % (0.165); the neck turns the
  // full 0.3 back, so the head does not follow.
  a.FollowView(glm::vec2(0.3f, 0.0f));
  // Absolute yaws accumulate down the chain: spine -0.135, chest -0.135 -
  // 0.165, neck back to 0.
  EXPECT_NEAR(Yaw("SKL_001_SPINE"), -0.135f, 1e-5f);
  EXPECT_NEAR(Yaw("SKL_002_CHEST"), -0.3f, 1e-5f);
  EXPECT_NEAR(Yaw("SKL_003_NECK"), 0.0f, 1e-5f);
}

TEST_F(Torso, SteadyTorsoGivesTheChestTurnBackAtTheNeck) {
  // The neck is carried along to 0.3. Steadying then turns the spine by -0.15 and the chest by
  // another -0.15, which brings the chest to 0; the neck needs +0.3 to keep its old direction.
  a.RotateSubtree(::hv::anim::FindPlayerBone("SKL_002_CHEST"), ::hv::anim::RotateY(0.3f), Position(a, "SKL_002_CHEST"));
  a.SetElapsedTime(1.0f / 60.0f);
  a.SteadyTorso(1.0f);
  EXPECT_NEAR(Yaw("SKL_001_SPINE"), -0.15f, 1e-4f);
  EXPECT_NEAR(Yaw("SKL_002_CHEST"), 0.0f, 1e-4f);
  EXPECT_NEAR(Yaw("SKL_003_NECK"), 0.3f, 1e-4f);

  // A chest tilted only about X is left alone.
  SetBindPose(a);
  a.RotateSubtree(::hv::anim::FindPlayerBone("SKL_002_CHEST"),
                  glm::angleAxis(0.3f, glm::vec3(1, 0, 0)), Position(a, "SKL_002_CHEST"));
  const auto before = a.BoneMatrices();
  a.SteadyTorso(1.0f);
  for (std::size_t i = 0; i < before.size(); ++i)
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) EXPECT_NEAR(a.BoneMatrices()[i][c][r], before[i][c][r], 1e-5f);
}

TEST_F(Torso, SteadyTorsoLiftsAtMostFourCentimetres) {
  a.SetElapsedTime(1.0f / 60.0f);
  a.SteadyTorso(1.0f);  // the filter starts at the chest height
  for (const float drop : {-0.5f, 0.3f, -2.0f}) {
    // The pose starts afresh for each drop but the height filter does not, so each jump is
    // measured against what the earlier ones left in it.
    SetBindPose(a);
    for (auto& m : a.BoneMatrices()) m[3].y += drop;
    const float before = Position(a, "SKL_004_HEAD").y;
    a.SteadyTorso(1.0f);
    EXPECT_LE(std::fabs(Position(a, "SKL_004_HEAD").y - before), 0.04f + 1e-6f) << drop;
    EXPECT_EQ(Position(a, "SKL_032_LFOOT").y, 0.08f + drop);  // outside the spine
  }
}

TEST_F(Torso, BreatheLowersAllButTheFeet) {
  a.ResetMotion(4);  // standing
  a.SetSnapThisTick(true);
  // This first call only brings the idle weight to 1. It also moves the bones, so the bind pose is
  // restored before the call that is measured.
  a.Breathe();
  ASSERT_EQ(a.IdleWeight(), 1.0f);
  SetBindPose(a);
  // The idle clock is now at 0 + min(dt, 0.05) = 0: the sway terms vanish.
  a.SetSnapThisTick(true);
  a.Breathe();
  const auto& sk = ::hv::anim::PlayerMotionSet::Shared().skeleton;
  for (const char* name : {"SKL_000_WAIST", "SKL_004_HEAD", "SKL_013_LHAND", "SKL_031_LLEG"})
    EXPECT_NEAR(Position(a, name).y, sk.bindPositions[static_cast<std::size_t>(::hv::anim::FindPlayerBone(name))].y - 0.018f,
                1e-5f)
        << name;
  for (const char* name : {"SKL_032_LFOOT", "SKL_033_LTOE", "SKL_042_RFOOT", "SKL_043_RTOE"})
    EXPECT_EQ(Position(a, name), sk.bindPositions[static_cast<std::size_t>(::hv::anim::FindPlayerBone(name))]) << name;
}

// The idle clock keeps its steps after days of unpaused play: one tick at
// 59.94 Hz moves it by one tick's time at any hour, and the head's idle sway
// follows the sine of that time.
TEST_F(Torso, TheIdleClockKeepsItsStepsAfterDaysOfPlay) {
  constexpr float kTick = 1.0f / 59.94f;
  a.ResetMotion(4);  // standing: the idle sways at full weight
  // A float clock would fail at the late starts: near 524288 s, about six days, floats lie 1/16 s
  // apart, so adding a 0.0167 s tick would round back to the same time.
  for (const double start : {0.0, 65536.5, 262144.5, 524288.5}) {
    SCOPED_TRACE(start);
    SetBindPose(a);
    a.SetIdleTime(start);
    a.SetElapsedTime(kTick);
    a.SetSnapThisTick(true);
    a.Breathe();
    ASSERT_EQ(a.IdleWeight(), 1.0f);
    EXPECT_NEAR(a.IdleTime() - start, kTick, 1e-6);

    // Breathing has moved the bones; from a fresh bind pose the head's yaw comes from LookHead
    // alone.
    SetBindPose(a);
    a.LookHead();
    const double t = start + kTick;
    EXPECT_NEAR(Yaw("SKL_004_HEAD"), 0.024 * std::sin(0.41 * t), 1e-5);
  }
}

TEST_F(Torso, TurnHipsTurnsTheLegsOnly) {
  a.TurnHips(0.4f);
  // The waist turns by -0.4 and takes the thighs along, while the spine stays at 0, so the upper
  // body must not inherit the turn.
  EXPECT_NEAR(Yaw("SKL_000_WAIST"), -0.4f, 1e-5f);
  EXPECT_NEAR(Yaw("SKL_030_LTHIGH"), -0.4f, 1e-5f);
  EXPECT_NEAR(Yaw("SKL_001_SPINE"), 0.0f, 1e-5f);
  EXPECT_NEAR(Position(a, "SKL_004_HEAD").x, 0.0f, 1e-5f);
}

TEST_F(Torso, LookHeadHeldByTheHoldWeight) {
  a.headLookTarget = glm::vec2(0.3f, 0.0f);
  a.holdWeight = 1.0f;
  // Snapping lets the head reach its target within one call, so the two hold weights compare as
  // nothing against the full 0.3.
  a.SetSnapThisTick(true);
  const auto before = a.BoneMatrices();
  a.LookHead();
  EXPECT_EQ(a.BoneMatrices(), before);
  a.holdWeight = 0.0f;
  a.LookHead();
  EXPECT_NEAR(Yaw("SKL_004_HEAD"), 0.3f, 1e-4f);
}

// Posing a loaded body many times with random inputs stays finite.
TEST(PlayerPosing, RandomInputsStayFinite) {
  ASSERT_TRUE(LoadBody({}));
  PlayerAnimator a;
  a.ResetMotion(4);
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<glm::mat4> skin;
  glm::vec3 position(0.0f);
  float heading = 0.0f;
  for (int tick = 0; tick < 10000; ++tick) {
    // About one tick in 50 lasts anywhere from 0 to 0.4 s, to cover both stalls and steps of
    // almost no time.
    const float dt = rng() % 50 == 0 ? 0.4f * (0.5f + 0.5f * u(rng)) : 1.0f / 60.0f;
    a.moving = u(rng) > -0.3f;
    a.moveInput = glm::vec2(u(rng), u(rng)) * 1.2f;
    a.hipTurn = 0.6f * u(rng);
    a.fullBody = tick % 3 == 0;
    a.kneeBend = true;
    a.snapRequest = rng() % 100 == 0;
    a.torsoSteadyTarget = 0.5f + 0.5f * u(rng);
    a.viewOffsetTarget = glm::vec2(u(rng), u(rng)) * 0.5f;
    a.holdWeight = u(rng) > 0.5f ? 0.8f : 0.0f;
    a.torsoLean = u(rng) > 0.7f ? glm::vec3(u(rng), u(rng), u(rng)) * 0.2f : glm::vec3(0.0f);
    a.footContact[0] = u(rng) > 0.0f ? 2 : 0;
    a.footContact[1] = u(rng) > 0.0f ? 2 : 0;
    a.footHold.enabled[0] = rng() % 20 == 0;
    a.footHold.target[0] = glm::vec3(0.1f + 0.1f * u(rng), 0.08f, 0.2f * u(rng));
    if (rng() % 60 == 0) a.StartClip(static_cast<::hv::anim::ClipKind>(rng() % 3), static_cast<int>(rng() % 4));
    // Angles reach 3.2, a little past pi, so the slot choice also meets angles beyond a half turn.
    if (a.Kind() == ::hv::anim::ClipKind::kLoop && rng() % 30 == 0)
      a.ChangeWalkSlot(::hv::anim::WalkSlotOfAngle(3.2f * u(rng)));
    ::hv::anim::MotionStep step;
    // The first count is 0 to 2 times the frames due at 60 Hz, so a 0.4 s stall can advance up to
    // 48 frames at once.
    a.Advance(step, 60.0f * dt * (1.0f + u(rng)), 60.0f * dt, false);
    heading += 0.05f * u(rng);
    position += glm::vec3(std::sin(heading), 0.0f, std::cos(heading)) * step.travel;
    const glm::mat4 world = glm::rotate(glm::translate(glm::mat4(1.0f), position), heading, glm::vec3(0, 1, 0));
    a.SetElapsedTime(dt);
    a.runAmount = u(rng) > 0.3f ? 0.8f : 0.0f;
    a.armSwingAmount = 1.0f;
    a.sideStepAmount = u(rng) > 0.8f ? 1.0f : 0.0f;
    a.handHoldRate = 8.0f;
    const glm::mat4 right = glm::translate(glm::mat4(1.0f), glm::vec3(-0.3f, 1.3f, 0.3f) + 0.3f * glm::vec3(u(rng), u(rng), u(rng)));
    const glm::vec3 lightAt = glm::vec3(0.3f, 1.3f, 0.3f) + 0.4f * glm::vec3(u(rng), u(rng), u(rng));
    const bool holdsLight = u(rng) > -0.5f;
    // The callback fills in a target even when it returns false, and draws from the shared
    // generator, so how often Pose calls it shifts the later random inputs.
    const auto light = [&](const glm::mat4&, glm::mat4& wanted) {
      wanted = glm::rotate(glm::translate(glm::mat4(1.0f), lightAt), 3.0f * u(rng), glm::vec3(0, 1, 0));
      return holdsLight;
    };
    ASSERT_TRUE(a.Pose(nullptr, skin, false, nullptr, &world, light, u(rng) > 0.0f ? &right : nullptr, 1.0f, 1.0f));
    // ASSERT ends the test at the first bad entry, so the tick it names is where the trouble first
    // reached the skin.
    for (const glm::mat4& m : skin)
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(m[c][r])) << "tick " << tick;
  }
}

}  // namespace
}  // namespace hv::test::player
