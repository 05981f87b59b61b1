/*
 * Runs the whole Pose call and checks where the hands end up for a chest hold, a right-hand target
 * and a light provider. A fresh animator is put on a motion, given its weights and targets, and
 * posed once or over many ticks. Weights and the light offset persist in the animator between
 * ticks, so the order and length of the Pose calls decide the expected values.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

class HandTargets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadBody({})); }
  bool PoseWith(PlayerAnimator& a, const glm::mat4* right, const ::hv::anim::LightProvider& light, float dt) {
    a.SetElapsedTime(dt);
    return a.Pose(nullptr, skin, false, nullptr, nullptr, light, right, 0.0f, 0.0f);
  }
  static glm::mat4 At(const glm::vec3& p) { return glm::translate(glm::mat4(1.0f), p); }
  std::vector<glm::mat4> skin;
};

TEST_F(HandTargets, ChestHoldCarriesTheTargetPartWay) {
  PlayerAnimator a;
  a.ResetMotion(4);
  a.chestHoldWeight = 0.5f;
  a.chestHoldMatrix = At(glm::vec3(-0.3f, 0.1f, 0.3f));  // the chest sits at (0, 1.3, 0)
  const glm::mat4 target = At(glm::vec3(-0.4f, 1.3f, 0.25f));
  ASSERT_TRUE(PoseWith(a, &target, {}, 1.0f / 60.0f));
  const glm::vec3 hand = Position(a, "SKL_023_RHAND");
  // Halfway between the target (-0.4, 1.3, 0.25) and the hold, which is (0, 1.3, 0) + (-0.3, 0.1,
  // 0.3) = (-0.3, 1.4, 0.3).
  EXPECT_NEAR(glm::distance(hand, glm::vec3(-0.35f, 1.35f, 0.275f)), 0.0f, 1e-4f);
}

TEST_F(HandTargets, AChestHoldWithoutATargetBendsTheMotionsHandTowardIt) {
  constexpr float kDt = 1.0f / 60.0f;
  PlayerAnimator free;
  free.ResetMotion(4);
  ASSERT_TRUE(PoseWith(free, nullptr, {}, kDt));
  const glm::vec3 own = Position(free, "SKL_023_RHAND");
  const glm::vec3 held(-0.3f, 1.4f, 0.3f);  // the chest sits at (0, 1.3, 0)
  // If the motion already held the hand there, the blend below would prove nothing.
  ASSERT_GT(glm::distance(own, held), 0.1f);
  for (const float weight : {1.0f, 0.5f}) {
    PlayerAnimator a;
    a.ResetMotion(4);
    a.chestHoldWeight = weight;
    a.chestHoldMatrix = At(glm::vec3(-0.3f, 0.1f, 0.3f));
    ASSERT_TRUE(PoseWith(a, nullptr, {}, kDt));
    EXPECT_NEAR(glm::distance(Position(a, "SKL_023_RHAND"), glm::mix(own, held, weight)), 0.0f, 1e-3f) << weight;
  }
}

TEST_F(HandTargets, FullBodyRightHandSpringsIn) {
  PlayerAnimator a;
  a.ResetMotion(4);
  a.fullBody = true;
  a.handHoldRate = 10.0f;
  const glm::mat4 target = At(glm::vec3(-0.4f, 1.3f, 0.25f));
  ASSERT_TRUE(PoseWith(a, &target, {}, 1.0f / 60.0f));
  const float first = a.RightTargetWeight();
  EXPECT_GT(first, 0.0f);
  EXPECT_LT(first, 1.0f);
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(PoseWith(a, &target, {}, 1.0f / 60.0f));
  // Exact equality: within two seconds the weight must land on 1, and later on 0, not merely
  // approach them.
  EXPECT_EQ(a.RightTargetWeight(), 1.0f);
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(PoseWith(a, nullptr, {}, 1.0f / 60.0f));
  EXPECT_EQ(a.RightTargetWeight(), 0.0f);
}

TEST_F(HandTargets, LightJumpIsReachedWithTheDecay) {
  PlayerAnimator a;
  a.ResetMotion(4);
  a.fullBody = true;
  a.handHoldRate = 10.0f;
  glm::vec3 light(0.45f, 1.25f, 0.3f);
  // The light is captured by reference, so changing the variable below moves it for the next Pose.
  const auto provider = [&](const glm::mat4&, glm::mat4& wanted) {
    wanted = At(light);
    return true;
  };
  // Without the snap the hand would still be easing in, and the jump could not be measured from a
  // known place.
  a.snapRequest = true;
  ASSERT_TRUE(PoseWith(a, nullptr, provider, 1.0f / 60.0f));
  EXPECT_NEAR(glm::distance(Position(a, "SKL_013_LHAND"), light), 0.0f, 1e-3f);
  const glm::vec3 before = light;
  light += glm::vec3(0.0f, 0.0f, 0.1f);  // a jump of 0.1 m
  ASSERT_TRUE(PoseWith(a, nullptr, provider, 1.0f / 60.0f));
  // The tick that sees the jump keeps the hand where it was; the offset only starts to shrink on
  // the next one.
  EXPECT_NEAR(glm::distance(Position(a, "SKL_013_LHAND"), before), 0.0f, 2e-3f);
  const float dt = 1.0f / 30.0f;
  ASSERT_TRUE(PoseWith(a, nullptr, provider, dt));
  // e^(-8/30) is about 0.77, so some 0.077 of the 0.1 m is still left and the hand stands near z =
  // 0.323.
  const glm::vec3 expected = light + (before - light) * std::exp(-8.0f * dt);
  EXPECT_NEAR(glm::distance(Position(a, "SKL_013_LHAND"), expected), 0.0f, 2e-3f);
}

}  // namespace
}  // namespace hv::test::player
