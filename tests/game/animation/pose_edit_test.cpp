/*
 * Exercises the operations that edit or read a pose already held as bone matrices, along with the
 * small math helpers beneath them. The PoseEdit tests work on the fixture's animator, which begins
 * in the bind pose, and usually copy the matrices first so they can tell which bones an edit
 * touched. The helpers for rotation, damping and the help-bone switch are called directly with
 * plain values. Bone names are looked up through the shared motion set, so clearing that set also
 * affects an animator that already exists.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

using PoseEdit = BindPoseBody;

TEST_F(PoseEdit, RotateSubtreeOfTheRootTurnsAllOfALeafOne) {
  // This must be a copy: BoneMatrices gives access to the live matrices, which the next call
  // changes.
  const auto before = a.BoneMatrices();
  a.RotateSubtree(0, ::hv::anim::RotateY(0.5f), glm::vec3(0.0f, 1.0f, 0.0f));
  // Even a bone lying on the turning axis counts as changed, since its orientation turns although
  // its position stays.
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_NE(a.BoneMatrices()[i], before[i]) << i;

  // Goes back to the bind pose so that the copy in before is again the right reference for the
  // second edit.
  SetBindPose(a);
  const std::int32_t toe = ::hv::anim::FindPlayerBone("SKL_033_LTOE");
  a.RotateSubtree(toe, ::hv::anim::RotateY(0.5f), Position(a, "SKL_033_LTOE"));
  for (std::size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(a.BoneMatrices()[i] != before[i], static_cast<std::int32_t>(i) == toe) << i;
  EXPECT_EQ(Position(a, "SKL_033_LTOE"), glm::vec3(0.1f, 0.02f, 0.12f));  // turned about itself
}

TEST(PosePrimitives, RotationBetween) {
  glm::quat q;
  ::hv::anim::RotationBetween(q, glm::vec3(0, 0, 1), glm::vec3(0, 0, 1));
  EXPECT_EQ(q, glm::quat(1, 0, 0, 0));
  ::hv::anim::RotationBetween(q, glm::vec3(1, 0, 0), glm::vec3(-1, 0, 0));
  // (1,0,0) × (1,0,0) is zero: the axis is (0,1,0) × (1,0,0) = (0,0,-1).
  EXPECT_NEAR(q.x, 0.0f, 1e-6f);
  EXPECT_NEAR(q.y, 0.0f, 1e-6f);
  EXPECT_NEAR(q.z, -1.0f, 1e-6f);
  EXPECT_NEAR(q.w, 0.0f, 1e-6f);
  ::hv::anim::RotationBetween(q, glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
  // Checks the rotation by its effect, taking x onto y, which holds for either sign of the
  // quaternion.
  const glm::vec3 turned = q * glm::vec3(1, 0, 0);
  EXPECT_NEAR(turned.y, 1.0f, 1e-6f);
}

TEST(PosePrimitives, DampWeight) {
  float value = 0.5f, velocity = 0.0f;
  ::hv::anim::DampWeight(value, velocity, 1.0f, 10.0f, 0.0f);
  // A time step of zero must leave value and velocity exactly as they were.
  EXPECT_EQ(value, 0.5f);
  EXPECT_EQ(velocity, 0.0f);
  // A fast approach that would overshoot 1 is held at 1.
  value = 0.9f;
  // At 50 per second, a step of 0.05 s would cover about 2.5, far more than the 0.1 left to the
  // target.
  velocity = 50.0f;
  ::hv::anim::DampWeight(value, velocity, 1.0f, 10.0f, 0.05f);
  EXPECT_EQ(value, 1.0f);
  // Close and slow: it settles on the target.
  value = 0.999f;
  velocity = 0.001f;
  ::hv::anim::DampWeight(value, velocity, 1.0f, 10.0f, 0.01f);
  EXPECT_EQ(value, 1.0f);
  // Settling also clears the velocity, so no leftover speed carries into the next step.
  EXPECT_EQ(velocity, 0.0f);
}

TEST_F(PoseEdit, BoneQueries) {
  glm::mat4 m;
  EXPECT_TRUE(a.BoneMatrix("SKL_021_RUARM", m));
  EXPECT_FALSE(a.BoneMatrix("SKL_999_NONE", m));
  // The arm cache is only filled by a posing.
  EXPECT_FALSE(a.ArmBoneMatrix("SKL_021_RUARM", m));
  EXPECT_FALSE(a.ArmBoneMatrix("SKL_002_CHEST", m));
  ::hv::anim::PlayerMotionSet::Shared().Clear();
  // The same name was found above; it fails now because the shared skeleton that maps names to
  // bones is gone.
  EXPECT_FALSE(a.BoneMatrix("SKL_021_RUARM", m));
  EXPECT_EQ(::hv::anim::PlayerSkeleton(), nullptr);
}

TEST_F(PoseEdit, ArmClearanceScale) {
  EXPECT_FLOAT_EQ(a.ArmClearanceScale(), 0.4f);  // no run applied
}

TEST_F(PoseEdit, SmoothVectorSnapsOrEases) {
  glm::vec3 out, state(0.0f);
  a.SmoothVector(out, state, glm::vec3(1.0f), 1.0f / 45.0f);
  // One step of 1/45 s covers 1 - e^-1 of the way, about 0.632, which means an easing rate of 45
  // per second.
  EXPECT_NEAR(out.x, 1.0f - std::exp(-1.0f), 1e-6f);
  a.SetSnapThisTick(true);
  // With the snap set, the state takes the target in one call, although the time step is the same
  // as before.
  a.SmoothVector(out, state, glm::vec3(2.0f), 1.0f / 45.0f);
  EXPECT_EQ(state, glm::vec3(2.0f));
}

TEST(HelpBonesSwitch, ValuesOfTheVariable) {
  EXPECT_TRUE(::hv::anim::HelpBonesEnabledFor(nullptr));
  EXPECT_TRUE(::hv::anim::HelpBonesEnabledFor("0"));
  // Unset or "0" leaves the help bones on; other text, such as "1" or "yes", turns them off.
  EXPECT_FALSE(::hv::anim::HelpBonesEnabledFor("1"));
  EXPECT_FALSE(::hv::anim::HelpBonesEnabledFor("yes"));
  EXPECT_FALSE(::hv::anim::HelpBonesEnabledFor(""));
}

TEST_F(PoseEdit, HelpBonesDriveOnlyTheirBonesWithoutScale) {
  ASSERT_TRUE(::hv::anim::HelpBonesEnabled());  // the tests run without HV_HELP_BONES_OFF
  const std::int32_t help = ::hv::anim::FindPlayerBone("SKL_200_LKNEE_HELP");
  const std::int32_t thigh = ::hv::anim::FindPlayerBone("SKL_030_LTHIGH");
  ::hv::anim::HelpBones set;
  // A kind-1 rule (the formats library decides what it does): the help bone
  // follows its driver.
  ::hv::anim::HelpBoneEntry e;
  e.kind = 1;
  e.target = static_cast<std::int16_t>(help);
  e.driver = static_cast<std::int16_t>(thigh);
  e.parent = static_cast<std::int16_t>(thigh);
  e.weight = 1.0f;
  set.entries.push_back(e);
  auto& m = a.BoneMatrices();
  a.RotateSubtree(thigh, ::hv::anim::RotateY(0.4f), Position(a, "SKL_030_LTHIGH"));
  // Scale the driver and every other matrix: the help bone gets none of it.
  for (auto& b : m) b = b * glm::mat4(glm::mat3(2.0f));
  // Taken after the scaling, so the comparison below sees only what ApplyHelpBones changes.
  const auto before = m;
  ::hv::anim::ApplyHelpBones(set, ::hv::anim::PlayerMotionSet::Shared().skeleton, m);
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (static_cast<std::int32_t>(i) == help) continue;
    // Compares raw bytes: matrices outside the set's targets must not even be recomputed to a
    // nearly equal value.
    EXPECT_EQ(std::memcmp(&m[i], &before[i], sizeof(glm::mat4)), 0) << i;
  }
  const glm::mat3 r(m[static_cast<std::size_t>(help)]);
  // Unit columns show that the driver's scale of 2 was removed and only its rotation was passed
  // on.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(glm::length(r[c]), 1.0f, 1e-5f) << c;
  EXPECT_EQ(m[static_cast<std::size_t>(help)][3].w, 1.0f);

  ::hv::anim::HelpBones empty;
  const auto kept = m;
  ::hv::anim::ApplyHelpBones(empty, ::hv::anim::PlayerMotionSet::Shared().skeleton, m);
  EXPECT_EQ(std::memcmp(m.data(), kept.data(), m.size() * sizeof(glm::mat4)), 0);
}

}  // namespace
}  // namespace hv::test::player
