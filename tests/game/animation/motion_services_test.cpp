/*
 * Checks the animator's static services, the ones called without an animator instance: the stand
 * pose, the length of a walk stride and the walk pose carried over to another skeleton. The
 * fixture loads the synthetic body into shared state before each test, and every call reads its
 * motions from there. Other skeletons are altered copies of the humanoid, so the expected results
 * follow from the scale factor or the renamed bone.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

class MotionServices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadBody({})); }
};

// A copy of the player skeleton with every height scaled.
::hv::anim::Skeleton Scaled(float k) {
  ::hv::anim::Skeleton s = HumanoidSkeleton();
  // Positions and offsets describe the same bind pose, so both take the same factor; scaling one
  // alone would leave them in disagreement.
  for (auto& p : s.bindPositions) p.y *= k;
  for (auto& o : s.bindOffsets) o.y *= k;
  return s;
}

TEST_F(MotionServices, StandPoseAtNegativeTimeIsFrameZero) {
  std::vector<glm::mat4> atZero, atNegative;
  int hookCalls = 0;
  ASSERT_TRUE(PlayerAnimator::StandPose(nullptr, 0.0f, {}, atZero));
  // The hook adds 1 only when it gets one matrix per bone, so a total of 1 means exactly one call
  // with a full set of matrices.
  ASSERT_TRUE(PlayerAnimator::StandPose(
      nullptr, -12.0f, [&](const ::hv::anim::Skeleton& s, std::vector<glm::mat4>& m) { hookCalls += m.size() == s.BoneCount(); },
      atNegative));
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(atZero, atNegative);
}

TEST_F(MotionServices, WalkStride) {
  float frames = 0.0f, distance = 0.0f;
  EXPECT_FALSE(PlayerAnimator::WalkStride(5, frames, distance, nullptr));
  ASSERT_TRUE(PlayerAnimator::WalkStride(0, frames, distance, nullptr));
  EXPECT_EQ(frames, 40.0f);
  EXPECT_NEAR(distance, 1.0f, 1e-4f);
  ASSERT_TRUE(PlayerAnimator::WalkStride(4, frames, distance, nullptr));
  EXPECT_NEAR(distance, 0.01f, 1e-4f);
  const ::hv::anim::Skeleton half = Scaled(0.5f);
  ASSERT_TRUE(PlayerAnimator::WalkStride(0, frames, distance, &half));
  // The stride shrinks with the skeleton: 1 m at full height times 0.5 gives 0.5 m.
  EXPECT_NEAR(distance, 0.5f, 1e-4f);
}

TEST_F(MotionServices, RetargetWritesRotationsAndTheWaist) {
  const ::hv::anim::Skeleton target = Scaled(0.5f);
  ::hv::anim::Pose out;
  // The value 7 is a marker: any translation still holding it afterwards was not written.
  out.translations.assign(target.BoneCount(), glm::vec3(7.0f));
  ASSERT_TRUE(PlayerAnimator::RetargetWalkPose(0, 10.0, target, out));
  ASSERT_EQ(out.rotations.size(), target.BoneCount());
  // The synthetic walk holds the waist at its bind height: the target's
  // waist stays at its own (the offset adds to its bind offset).
  EXPECT_NEAR(out.translations[0].y, 0.0f, 1e-5f);
  EXPECT_EQ(out.translations[1], glm::vec3(7.0f));  // only the waist is written
}

TEST_F(MotionServices, RetargetWithoutToeWritesRotationsOnlyAndUnknownBonesKeepIdentity) {
  ::hv::anim::Skeleton target = Scaled(1.0f);
  target.names[16] = "SKL_033_NOTOE";
  target.names[1] = "SKL_001_ELSEWHERE";
  ::hv::anim::Pose out;
  out.translations.assign(target.BoneCount(), glm::vec3(7.0f));
  // Starts from a half turn about x, so the identity found on the unmatched bone must have been
  // written by the call.
  out.rotations.assign(target.BoneCount(), glm::quat(0.0f, 1.0f, 0.0f, 0.0f));
  ASSERT_TRUE(PlayerAnimator::RetargetWalkPose(0, 10.0, target, out));
  for (const glm::vec3& t : out.translations) EXPECT_EQ(t, glm::vec3(7.0f));
  EXPECT_EQ(out.rotations[1], glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
}

TEST_F(MotionServices, RetargetRefusesATooShortTranslationVector) {
  const ::hv::anim::Skeleton target = Scaled(1.0f);
  ::hv::anim::Pose out;
  out.translations.assign(3, glm::vec3(7.0f));
  // Three translations are fewer than the skeleton's bones. The call refuses before writing
  // anything, so the rotations stay empty and the markers survive.
  EXPECT_FALSE(PlayerAnimator::RetargetWalkPose(0, 10.0, target, out));
  EXPECT_TRUE(out.rotations.empty());
  EXPECT_EQ(out.translations, std::vector<glm::vec3>(3, glm::vec3(7.0f)));
  EXPECT_FALSE(PlayerAnimator::RetargetWalkPose(5, 10.0, target, out));
}

}  // namespace
}  // namespace hv::test::player
