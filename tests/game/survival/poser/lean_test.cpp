// ApplyLean and Collapse over a walker's pose on the enemy test rig: the
// thresholds, the tilts adding down the chain toward the push, the twist
// with its arm, and the slumped pose's blend.
#include <gtest/gtest.h>

#include <cmath>

#include "poser_fixture.h"

namespace hv::game::poser_test {
namespace {

using namespace survival_pose;

// Each test starts from a walker's pose already made in the constructor. The poser keeps the
// address of walk_, so both live in the fixture, and walk_ is built from rig_, which must
// therefore be declared first.
class Layer : public ::testing::Test {
 protected:
  Layer() : rig_(EnemyRig()), walk_{KnownWalk(rig_)}, poser_(rig_) {
    poser_.SetWalkSampler(&CopyStoredWalk, &walk_);
    Walk();
  }
  // Kept as a void function because a fatal assertion returns, which a constructor body doesn't
  // allow. Calling it again samples walk_ anew, so a test can change the stored rotations and pose
  // over them.
  void Walk() { ASSERT_TRUE(poser_.PoseWalker(2.0, 0.0f, glm::vec3(0, 1.3f, 1), glm::vec2(0.2f, 0.1f), 0, 0, 0.3f)); }
  std::size_t Bone(std::string_view name) const { return At(rig_, name); }
  // The turn that carries a bone's model rotation from `before` to now.
  glm::quat TurnSince(const std::vector<glm::quat>& before, std::string_view name) const {
    const std::size_t b = Bone(name);
    // Multiplying by the inverse on the right leaves the turn as seen in model space, so it can be
    // compared with turns about the model axes whatever the bone's own orientation.
    return poser_.modelRotations[b] * glm::inverse(before[b]);
  }

  anim::Skeleton rig_;
  StoredWalk walk_;
  SurvivalPoser poser_;
};

// The push counts by its length, not by component: (0.00007, 0.00007) is about 0.000099 long. A
// push or twist that isn't finite cancels the whole lean, even where the other input alone would
// move the body.
struct StillCase {
  glm::vec2 push;
  float twist;
};

class LeanBelowThreshold : public Layer, public ::testing::WithParamInterface<StillCase> {};

TEST_P(LeanBelowThreshold, LeavesThePoseUntouched) {
  const anim::Pose before = poser_.pose;
  const std::vector<glm::vec3> positions = poser_.modelPositions;
  poser_.ApplyLean(GetParam().push, GetParam().twist);
  EXPECT_TRUE(SamePose(poser_.pose, before));
  EXPECT_TRUE(SameBytes(poser_.modelPositions, positions));
}

INSTANTIATE_TEST_SUITE_P(Table, LeanBelowThreshold,
                         ::testing::Values(StillCase{{0, 0}, 0}, StillCase{{0.00007f, 0.00007f}, 0.00009f},
                                           StillCase{{-0.00009f, 0}, -0.00009f}, StillCase{{NAN, 0.3f}, 0.2f},
                                           StillCase{{0.3f, 0}, INFINITY}));

// The push's x maps to model X and its y to model Z.
struct PushCase {
  glm::vec2 push;
  glm::vec3 toward;  // the model-space direction the head must move along
};

class LeanPush : public Layer, public ::testing::WithParamInterface<PushCase> {};

TEST_P(LeanPush, TipsTheUpperBodyTowardThePushAddingDownTheChain) {
  const PushCase c = GetParam();
  const std::vector<glm::quat> before = poser_.modelRotations;
  const glm::vec3 headBefore = poser_.modelPositions[Bone("SKL_004_HEAD")];
  poser_.ApplyLean(c.push, 0.0f);
  const float m = glm::length(c.push);
  // The axis is level and at right angles to the push. For a push of (0.3, 0) it is (0, 0, -1),
  // and a positive turn about that carries up toward +X, the way of the push.
  const glm::vec3 axis = glm::normalize(glm::vec3(c.push.y, 0, -c.push.x));
  // A bone inherits its parents' tilts and adds its own about the same axis, so the angles simply
  // sum. With a push of length 0.3 the spine turns 0.105, the chest 0.24, the neck 0.354 and the
  // head 0.618.
  const std::pair<const char*, float> chain[] = {{"SKL_001_SPINE", 0.35f},
                                                 {"SKL_002_CHEST", 0.35f + 0.45f},
                                                 {"SKL_003_NECK", 0.35f + 0.45f + 0.38f},
                                                 {"SKL_004_HEAD", 0.35f + 0.45f + 0.38f + 0.88f}};
  for (const auto& [name, k] : chain)
    EXPECT_GT(Agreement(TurnSince(before, name), glm::angleAxis(k * m, axis)), 1.0f - 1e-6f) << name;
  // Below the trunk nothing turns more than the chest does.
  EXPECT_GT(Agreement(TurnSince(before, "SKL_011_LUARM"), glm::angleAxis(0.8f * m, axis)), 1.0f - 1e-6f);
  EXPECT_GT(Agreement(TurnSince(before, "SKL_030_LTHIGH"), glm::quat(1, 0, 0, 0)), 1.0f - 1e-6f);
  const glm::vec3 moved = poser_.modelPositions[Bone("SKL_004_HEAD")] - headBefore;
  // More than half of the head's movement must point along the push, that is, within 60 degrees of
  // it. The check is loose because a tipping head also sinks.
  EXPECT_GT(glm::dot(moved, c.toward), 0.5f * glm::length(moved));
  // The model space is that of the new pose.
  const std::vector<glm::vec3> positions = poser_.modelPositions;
  poser_.UpdateModelSpace();
  EXPECT_TRUE(SameBytes(positions, poser_.modelPositions));
}

INSTANTIATE_TEST_SUITE_P(Table, LeanPush,
                         ::testing::Values(PushCase{{0.3f, 0}, {1, 0, 0}}, PushCase{{0, 0.3f}, {0, 0, 1}},
                                           PushCase{{-0.2f, -0.1f}, glm::normalize(glm::vec3(-2, 0, -1))}));

// The sign of the twist picks the arm that turns further: the left for a positive twist, the right
// for a negative one.
struct TwistCase {
  float twist;
  const char* turnedMore;
  const char* other;
};

class LeanTwist : public Layer, public ::testing::WithParamInterface<TwistCase> {};

TEST_P(LeanTwist, TurnsTheChestAndOneUpperArmTheMore) {
  const TwistCase c = GetParam();
  const std::vector<glm::quat> before = poser_.modelRotations;
  poser_.ApplyLean(glm::vec2(0.0f), c.twist);
  EXPECT_GT(Agreement(TurnSince(before, "SKL_002_CHEST"), TurnY(c.twist)), 1.0f - 1e-6f);
  // The arm inherits the chest's whole twist and adds 0.65 of it about the same axis, so a twist
  // of 0.4 turns it 0.66 while the other arm stays at 0.4.
  EXPECT_GT(Agreement(TurnSince(before, c.turnedMore), TurnY(1.65f * c.twist)), 1.0f - 1e-6f);
  EXPECT_GT(Agreement(TurnSince(before, c.other), TurnY(c.twist)), 1.0f - 1e-6f);
  // With no push the spine, below the chest, is not tipped.
  EXPECT_GT(Agreement(TurnSince(before, "SKL_001_SPINE"), glm::quat(1, 0, 0, 0)), 1.0f - 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(Table, LeanTwist,
                         ::testing::Values(TwistCase{0.4f, "SKL_011_LUARM", "SKL_021_RUARM"},
                                           TwistCase{-0.4f, "SKL_021_RUARM", "SKL_011_LUARM"},
                                           TwistCase{-1.2f, "SKL_021_RUARM", "SKL_011_LUARM"}));

// The slumped pose's eleven bones with their targets.
const std::pair<const char*, glm::quat> kSlump[] = {
    {"SKL_011_LUARM", {0.860089362f, -0.0952471495f, 0.174348742f, 0.469868958f}},
    {"SKL_012_LFARM", {0.968912423f, 0, 0.247403964f, 0}},
    {"SKL_030_LTHIGH", {0.959719598f, 0.270783573f, -0.0203469321f, 0.0721142367f}},
    {"SKL_031_LLEG", {0.889292717f, -0.457338452f, 0, 0}},
    {"SKL_021_RUARM", {0.860089362f, -0.0952471495f, -0.174348742f, -0.469868958f}},
    {"SKL_022_RFARM", {0.968912423f, 0, -0.247403964f, 0}},
    {"SKL_040_RTHIGH", {0.959719598f, 0.270783573f, 0.0203469321f, -0.0721142367f}},
    {"SKL_041_RLEG", {0.889292717f, -0.457338452f, 0, 0}},
    {"SKL_001_SPINE", {0.997188807f, -0.0749297068f, 0, 0}},
    {"SKL_003_NECK", {0.984726548f, -0.174108133f, 0, 0}},
    {"SKL_004_HEAD", {0.955363154f, -0.218659088f, 0.0443243906f, 0.19366169f}},
};

TEST_F(Layer, CollapseDoesNothingBeforeDyingBegins) {
  const anim::Pose before = poser_.pose;
  // NaN belongs with the values that leave the pose alone; it must not reach the blend.
  for (const float t : {0.0f, -0.5f, NAN}) {
    poser_.Collapse(t);
    EXPECT_TRUE(SamePose(poser_.pose, before)) << t;
  }
}

TEST_F(Layer, CollapseEndsOnTheSlumpedPoseOverAnySampledPose) {
  // A time past 1 has to hold the final pose, not carry the blend on beyond it.
  for (const float t : {1.0f, 4.0f}) {
    for (const float angle : {0.0f, 2.5f}) {
      // A sampled pose far from the slump, and one turned past a half turn
      // (the shortest-arc blend must not care).
      for (std::size_t i = 0; i < rig_.BoneCount(); ++i)
        walk_.pose.rotations[i] = Turn(angle + 0.1f * static_cast<float>(i), {0.3f, 1, -0.5f});
      Walk();
      const anim::Pose before = poser_.pose;
      poser_.Collapse(t);
      for (const auto& [name, target] : kSlump) {
        const glm::quat q = poser_.pose.rotations[Bone(name)];
        // The blend may end on the target or on its negative, which is the same turn, so the sign
        // is matched before comparing components.
        const float sign = glm::dot(q, target) < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(sign * q[k], target[k], 1e-7f) << name << " " << t;
      }
      // Other bones keep what they had.
      for (const char* name : {"SKL_000_WAIST", "SKL_002_CHEST", "SKL_013_LHAND", "SKL_032_LFOOT"})
        EXPECT_EQ(poser_.pose.rotations[Bone(name)], before.rotations[Bone(name)]) << name;
    }
  }
}

TEST_F(Layer, HalfwayCollapseIsHalfOfEachBlendAndLowersTheHead) {
  const anim::Pose before = poser_.pose;
  const float headHeight = poser_.modelPositions[Bone("SKL_004_HEAD")].y;
  // At 0.5 the smoothed weight equals the time, which the assertion below confirms, so the
  // expected blend can use 0.5 directly. Another time would need its smoothed value: 0.25 gives
  // 0.15625.
  poser_.Collapse(0.5f);
  ASSERT_FLOAT_EQ(SmoothStep(0.5f), 0.5f);
  for (const auto& [name, target] : kSlump)
    EXPECT_GT(Agreement(poser_.pose.rotations[Bone(name)], Slerp(before.rotations[Bone(name)], target, 0.5f)),
              1.0f - 1e-7f) << name;
  const std::vector<glm::vec3> positions = poser_.modelPositions;
  poser_.UpdateModelSpace();
  EXPECT_TRUE(SameBytes(positions, poser_.modelPositions));
  // This goes over the half-collapsed pose, not the walk. That doesn't matter at full weight,
  // where the slumped bones land on their targets from any start; the height compared with is the
  // one from before the first collapse.
  poser_.Collapse(1.0f);
  EXPECT_LT(poser_.modelPositions[Bone("SKL_004_HEAD")].y, headHeight);
}

}  // namespace
}  // namespace hv::game::poser_test
