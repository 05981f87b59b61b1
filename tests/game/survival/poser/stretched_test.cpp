// PoseStretched on the enemy test rig with a known walk handed in through
// the sampler seam: the proportions, the leg-lengthened walk, the fixed
// posture, the right-arm blow and the untouched left arm.
#include <gtest/gtest.h>

#include <cmath>

#include "poser_fixture.h"

namespace hv::game::poser_test {
namespace {

using namespace survival_pose;

// The members are initialised in the order they are declared: the walk is built from `rig_` and
// the sampler keeps a pointer to `walk_`. Moving `rig_` below the other two would build them from
// an unset skeleton.
class Stretched : public ::testing::Test {
 protected:
  explicit Stretched(anim::Skeleton rig = EnemyRig()) : rig_(std::move(rig)), walk_{KnownWalk(rig_)}, poser_(rig_) {
    poser_.SetWalkSampler(&CopyStoredWalk, &walk_);
  }
  // ASSERT_TRUE needs a void function and leaves just this helper when it fails; the calling test
  // runs on with the pose it then finds.
  void Pose(double phase, float windUp, float strike, const glm::vec3& target = glm::vec3(0.0f, 1.0f, 0.6f),
            const glm::vec2& look = glm::vec2(0.0f)) {
    ASSERT_TRUE(poser_.PoseStretched(phase, windUp, strike, target, look));
  }
  // The name has to be one of the rig's bones: a negative FindBone result would turn into a huge
  // index in At.
  std::size_t Bone(std::string_view name) const { return At(rig_, name); }
  glm::vec3 Place(std::string_view name) const { return poser_.modelPositions[Bone(name)]; }
  // What the sampler handed in, before the poser's own turns; tests hold it against Local, the
  // rotation after posing.
  glm::quat Sampled(std::string_view name) const { return walk_.pose.rotations[Bone(name)]; }
  glm::quat Local(std::string_view name) const { return poser_.pose.rotations[Bone(name)]; }

  anim::Skeleton rig_;
  StoredWalk walk_;
  SurvivalPoser poser_;
};

// Arms of 0.4 + 0.4 m, 0.74 + 0.74 m once stretched: the raised hand, 1.3 m
// from the shoulder, is in reach.
class LongArmedStretched : public Stretched {
 protected:
  LongArmedStretched() : Stretched(ArmRig(0.4f, 0.4f)) {}
};

TEST_F(Stretched, SetsTheProportionsOfEveryBoneEvenStandingStill) {
  // Scales left over from another enemy: a bone missing from the poser's table has to come back to
  // 1, not stay at 3.
  poser_.scales.assign(rig_.BoneCount(), glm::vec3(3.0f));
  std::vector<glm::vec3> expected(rig_.BoneCount(), glm::vec3(1.0f));
  const auto set = [&](std::string_view name, glm::vec3 v) { expected[Bone(name)] = v; };
  set("SKL_001_SPINE", {0.84f, 1.1f, 0.84f});
  set("SKL_002_CHEST", {0.86f, 1.08f, 0.84f});
  set("SKL_003_NECK", {0.78f, 2.6f, 0.78f});
  for (const char* n : {"SKL_011_LUARM", "SKL_021_RUARM"}) set(n, {1.85f, 0.74f, 0.74f});
  for (const char* n : {"SKL_012_LFARM", "SKL_022_RFARM"}) set(n, {1.85f, 0.72f, 0.72f});
  for (const char* n : {"SKL_013_LHAND", "SKL_023_RHAND"}) set(n, {1.2f, 0.85f, 0.9f});
  for (const char* n : {"SKL_030_LTHIGH", "SKL_031_LLEG", "SKL_040_RTHIGH", "SKL_041_RLEG"})
    set(n, {0.84f, 1.22f, 0.84f});
  int fingerBones = 0;
  for (const auto& side : poser_.fingers)
    for (const auto& segment : side)
      for (const std::int32_t f : segment) {
        // Finger entries index the bone lists unchecked, so a segment list may hold no bone the
        // rig lacks.
        expected[static_cast<std::size_t>(f)] = glm::vec3(1.65f, 0.8f, 0.8f);
        ++fingerBones;
      }
  EXPECT_EQ(fingerBones, 18);  // the thumbs' joint 0 is no segment
  // The same phase twice (standing still), then another, then an attack.
  for (const auto& [phase, windUp] : {std::pair{2.0, 0.0f}, std::pair{2.0, 0.0f}, std::pair{2.7, 0.0f}, std::pair{2.7, 0.8f}}) {
    Pose(phase, windUp, 0.0f);
    // Compared exactly, so the factors have to be set and not multiplied onto the last call's: a
    // second pose at phase 2.0 would otherwise give 0.84 * 0.84 for the spine.
    EXPECT_EQ(poser_.scales, expected) << phase;
  }
}

TEST_F(Stretched, SamplesTheWalkWithLegsLengthenedBy1_22) {
  Pose(3.25, 0.0f, 0.0f);
  EXPECT_EQ(walk_.lastTime, 3.25);
  // KnownWalk puts the waist at (0.1, -0.05, 0.2), so x and z become 0.122 and 0.244. The height
  // is not scaled: it gains 0.22 of the thigh-to-foot height, by which the longer legs lift the
  // body.
  const glm::vec3 sampled = walk_.pose.translations[Bone("SKL_000_WAIST")];
  const float legHeight = rig_.bindPositions[Bone("SKL_030_LTHIGH")].y - rig_.bindPositions[Bone("SKL_032_LFOOT")].y;
  const glm::vec3 waist = poser_.pose.translations[Bone("SKL_000_WAIST")];
  EXPECT_FLOAT_EQ(waist.x, sampled.x * 1.22f);
  EXPECT_FLOAT_EQ(waist.y, sampled.y + 0.22f * legHeight);
  EXPECT_FLOAT_EQ(waist.z, sampled.z * 1.22f);
}

TEST_F(Stretched, PutsTheCrookedPostureOnTheSampledWalkAndLeavesTheArmsOutsideAnAttack) {
  const glm::vec2 look(0.3f, -0.2f);
  Pose(1.0, 0.0f, 0.0f, glm::vec3(0.0f, 1.0f, 0.6f), look);
  const auto expectTurned = [&](std::string_view name, const glm::quat& turn) {
    // The turn is multiplied on the right, so it acts in the bone's own sampled frame. Agreement
    // ignores the sign of a quaternion, and its slack of 1e-6 lets through about 0.003 rad.
    EXPECT_GT(Agreement(Local(name), Normalized(Sampled(name) * turn)), 1.0f - 1e-6f) << name;
  };
  expectTurned("SKL_001_SPINE", TurnX(0.22f));
  expectTurned("SKL_002_CHEST", TurnX(0.12f));
  expectTurned("SKL_003_NECK", TurnX(0.8f) * TurnZ(0.25f));
  // The head look comes on top of the tipped head.
  expectTurned("SKL_004_HEAD", TurnZ(1.05f) * TurnY(-0.3f) * TurnY(look.x) * TurnZ(look.y));
  for (const char* n : {"SKL_011_LUARM", "SKL_012_LFARM", "SKL_021_RUARM", "SKL_022_RFARM", "SKL_030_LTHIGH"})
    EXPECT_EQ(Local(n), Sampled(n)) << n;
  // The model space is that of the final pose and the scales.
  const std::vector<glm::vec3> positions = poser_.modelPositions;
  poser_.UpdateModelSpace();
  EXPECT_TRUE(SameBytes(positions, poser_.modelPositions));
}

TEST_F(LongArmedStretched, TheWindUpRaisesTheRightHandAboveTheRightShoulder) {
  // The target lies low and 3 m ahead, far from the raised place, so a hand that followed it with
  // strike at 0 would miss the check below.
  Pose(1.0, 1.0f, 0.0f, glm::vec3(0.3f, 0.2f, 3.0f));
  const glm::vec3 u = Place("SKL_021_RUARM");
  EXPECT_LT(glm::length(Place("SKL_023_RHAND") - (u + glm::vec3(-0.25f, 1.25f, 0.25f))), 1e-4f);
  // The left arm only has its proportions.
  EXPECT_EQ(Local("SKL_011_LUARM"), Sampled("SKL_011_LUARM"));
  EXPECT_EQ(Local("SKL_012_LFARM"), Sampled("SKL_012_LFARM"));
}

TEST_F(LongArmedStretched, TheBlowBringsTheRightHandOntoTheTarget) {
  const glm::vec3 target(-0.5f, 1.1f, 0.7f);
  // A full strike outweighs the wind-up: the hand ends on the target whether the arm was raised
  // before or not.
  for (const float windUp : {0.0f, 1.0f}) {
    Pose(1.0, windUp, 1.0f, target);
    EXPECT_LT(glm::length(Place("SKL_023_RHAND") - target), 1e-4f) << windUp;
    EXPECT_EQ(Local("SKL_011_LUARM"), Sampled("SKL_011_LUARM"));
  }
}

TEST_F(LongArmedStretched, PartOfTheWindUpBlendsTheRightArmPartWay) {
  const glm::vec3 target(-0.5f, 1.1f, 0.7f);
  Pose(1.0, 1.0f, 0.0f, target);
  // A copy of the fully raised arm, taken before the next Pose overwrites the poser's rotations.
  const glm::quat full = Local("SKL_021_RUARM");
  Pose(1.0, 0.3f, 0.0f, target);
  // The upper arm's local rotation is blended from the sampled walk to the full raise, and the
  // weight is the eased wind-up, not 0.3 itself.
  EXPECT_GT(Agreement(Local("SKL_021_RUARM"), Slerp(Sampled("SKL_021_RUARM"), full, SmoothStep(0.3f))), 1.0f - 1e-5f);
}

}  // namespace
}  // namespace hv::game::poser_test
