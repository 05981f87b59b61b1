// The poser's default walk sampler: the player animator's retargeted walk,
// on the synthetic player body's motion set, and the reset pose without it.
#include <gtest/gtest.h>

#include <memory>

#include "game/animation/player_animator.h"
#include "poser_fixture.h"
#include "support/anim/file_writers.h"
#include "support/vfs/fake_overrides.h"
#include "vfs/vfs.h"

namespace hv::game::poser_test {
namespace {

class SharedWalk : public ::testing::Test {
 protected:
  void TearDown() override { anim::PlayerMotionSet::Shared().Clear(); }
  static bool LoadPlayerBody() {
    auto overrides = std::make_shared<test::FakeOverrides>();
    overrides->Set(anim::kPlayerRigPath, test::anim::WriteRig(test::player::HumanoidRig()));
    overrides->Set(anim::kPlayerModelPath, test::player::HumanoidFmdl());
    overrides->Set(anim::kPlayerMotionArchive, test::anim::WriteMotionArchive(test::player::FullMotionSet()));
    Vfs vfs;
    vfs.SetOverrides(overrides);
    return anim::PlayerAnimator::LoadMotionSet(vfs);
  }
};

TEST_F(SharedWalk, SamplesThePlayersRetargetedWalk) {
  ASSERT_TRUE(LoadPlayerBody());
  // The enemy rig at 1.2 times the player's height.
  anim::Skeleton rig = EnemyRig();
  for (auto& p : rig.bindPositions) p.y *= 1.2f;
  for (auto& o : rig.bindOffsets) o.y *= 1.2f;
  SurvivalPoser poser(rig);
  poser.pose = KnownWalk(rig);
  poser.SampleWalk(10.0, 1.0f);
  anim::Pose expected;
  expected.Reset(rig.BoneCount());
  ASSERT_TRUE(anim::PlayerAnimator::RetargetWalkPose(0, 10.0, rig, expected));
  EXPECT_TRUE(SamePose(poser.pose, expected));
  // The synthetic walk holds the waist at the player's bind height: the
  // rig's waist stands at its own bind height, not on the ground.
  const std::size_t waist = At(rig, "SKL_000_WAIST");
  EXPECT_NEAR(poser.pose.translations[waist].y, 0.0f, 1e-5f);
  poser.UpdateModelSpace();
  EXPECT_NEAR(poser.modelPositions[waist].y, rig.bindPositions[waist].y, 1e-5f);
  EXPECT_TRUE(poser.PoseWalker(10.0, 0.5f, glm::vec3(0, 1.5f, 1.0f), glm::vec2(0.1f, 0.0f), 0, 0, 0.3f));
}

TEST_F(SharedWalk, WithoutTheWalkClipThePoseStaysReset) {
  anim::PlayerMotionSet::Shared().Clear();
  const anim::Skeleton rig = EnemyRig();
  SurvivalPoser poser(rig);
  poser.pose = KnownWalk(rig);
  poser.SampleWalk(10.0, 1.0f);
  anim::Pose reset;
  reset.Reset(rig.BoneCount());
  EXPECT_TRUE(SamePose(poser.pose, reset));
  EXPECT_TRUE(poser.PoseWalker(10.0, 0.0f, glm::vec3(0, 1.5f, 1.0f), glm::vec2(0.0f), 0, 0, 0.0f));
  EXPECT_TRUE(SamePose(poser.pose, reset));
}

}  // namespace
}  // namespace hv::game::poser_test
