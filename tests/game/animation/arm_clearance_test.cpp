/*
 * Checks that ClearArmFromBody leaves a free arm untouched and pushes a hand out of the chest. The
 * tests write bone positions straight into the bind-pose matrices, run the push for one side and
 * read the positions back. A snap applies the whole push in one call, otherwise the elapsed time
 * decides the share.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "animator_test_util.h"

namespace hv::test::player {
namespace {

class ArmClearance : public BindPoseBody {
 protected:
  // Bends the left arm so that its hand lies against the chest.
  static void HandOnChest(::hv::anim::PlayerAnimator& x) {
    SetAt(x, "SKL_012_LFARM", glm::vec3(0.3f, 1.25f, 0.15f));
    SetAt(x, "SKL_013_LHAND", glm::vec3(0.08f, 1.2f, 0.15f));
  }
  static void SetAt(::hv::anim::PlayerAnimator& x, const char* bone, const glm::vec3& p) {
    // Only the translation column changes: the bone keeps its rotation and its children stay put.
    x.BoneMatrices()[static_cast<std::size_t>(::hv::anim::FindPlayerBone(bone))][3] = glm::vec4(p, 1.0f);
  }
};

TEST_F(ArmClearance, NoContactLeavesTheArmAlone) {
  const auto before = a.BoneMatrices();
  a.SetElapsedTime(1.0f / 60.0f);
  a.ClearArmFromBody(0);
  a.ClearArmFromBody(1);
  EXPECT_EQ(a.BoneMatrices(), before);
}

TEST_F(ArmClearance, SnapPushesAtOnceAndEasingMovesAPart) {
  HandOnChest(a);
  const glm::vec3 hand = Position(a, "SKL_013_LHAND");
  a.SetSnapThisTick(true);
  a.ClearArmFromBody(0);
  const glm::vec3 snapped = Position(a, "SKL_013_LHAND") - hand;
  ASSERT_GT(glm::length(snapped), 0.005f);
  EXPECT_GT(snapped.z, 0.0f);  // out of the chest, forward
  // Elbow minus shoulder as HandOnChest leaves them, about 0.277; the push may swing the upper arm
  // but not stretch it.
  const float l1 = glm::length(glm::vec3(0.12f, -0.2f, 0.15f));
  EXPECT_NEAR(glm::length(Position(a, "SKL_012_LFARM") - Position(a, "SKL_011_LUARM")), l1, 1e-5f);

  ::hv::anim::PlayerAnimator b;  // a fresh body, eased instead of snapped
  SetBindPose(b);
  HandOnChest(b);
  b.SetElapsedTime(1.0f / 60.0f);
  b.ClearArmFromBody(0);
  const glm::vec3 eased = Position(b, "SKL_013_LHAND") - hand;
  // One tick covers 1 - e^-0.75, about 0.53 of the snapped push.
  EXPECT_NEAR(glm::length(eased) / glm::length(snapped), 1.0f - std::exp(-45.0f / 60.0f), 1e-3f);
}

}  // namespace
}  // namespace hv::test::player
