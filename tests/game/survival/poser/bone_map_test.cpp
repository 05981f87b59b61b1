// The poser's bone map: finger segments by name, the 21 named bones that
// make it valid, and an invalid poser that leaves every pose alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poser_fixture.h"
#include "support/common/log_capture.h"

namespace hv::game::poser_test {
namespace {

// Checks the map a poser builds from bone names when it is constructed, and what it does when that
// map is incomplete. One table adds a single bone to the named ones and looks for it in the six
// finger lists, indexed by side and then by segment less one. The other tests build whole rigs,
// read the map and the log line, then rename one needed bone at a time and call the posing
// routines. Each skeleton gets its final names before its poser is made.
struct FingerCase {
  const char* name;
  int side;     // -1: not a finger
  int segment;  // 1..3
};

class FingerNames : public ::testing::TestWithParam<FingerCase> {};

TEST_P(FingerNames, GoToTheirSideAndSegmentOrAreIgnored) {
  const FingerCase& c = GetParam();
  std::vector<test::player::BoneDef> bones = test::player::HumanoidBones();
  bones.resize(21);  // the named bones only
  // Behind the 21 bones kept above, the new one gets index 21, the number the matching list must
  // hold.
  bones.push_back({c.name, 8, {0.8f, 1.45f, 0.0f}});
  const anim::Skeleton s = FromBones(bones);
  const SurvivalPoser poser(s);
  EXPECT_TRUE(poser.valid);
  // All six lists are checked, so a finger filed twice would show. An ignored name has side -1 and
  // segment 0, which the loops do not reach, so every list must be empty.
  for (int side = 0; side < 2; ++side)
    for (int segment = 1; segment <= 3; ++segment) {
      const auto& list = poser.fingers[static_cast<std::size_t>(side)][static_cast<std::size_t>(segment - 1)];
      if (side == c.side && segment == c.segment)
        EXPECT_EQ(list, std::vector<std::int32_t>{21}) << side << " " << segment;
      else
        EXPECT_TRUE(list.empty()) << side << " " << segment;
    }
}

// The last digit picks the segment: LF53 goes to left segment 3, while the endings 0 and 4 are
// ignored. Exactly two digits must follow LF or RF, so LF1 and LF111 fall out. The part before may
// hold another underscore, as SKL_1_2_RF31 shows.
INSTANTIATE_TEST_SUITE_P(Table, FingerNames,
                         ::testing::Values(FingerCase{"SKL_102_LF11", 0, 1}, FingerCase{"SKL_203_RF12", 1, 2},
                                           FingerCase{"SKL_9_LF53", 0, 3}, FingerCase{"SKL_101_LF10", -1, 0},
                                           FingerCase{"SKL_1_LF1", -1, 0}, FingerCase{"SKL_102_XF11", -1, 0},
                                           FingerCase{"XKL_102_LF11", -1, 0}, FingerCase{"SKL_102_LX11", -1, 0},
                                           FingerCase{"SKL_102_LF14", -1, 0}, FingerCase{"SKL_102_LF111", -1, 0},
                                           FingerCase{"SKL_1_2_RF31", 1, 1}));

TEST(PoserBoneMap, LogsTheRigsFingersAndMapsEveryNamedBone) {
  const anim::Skeleton s = EnemyRig();
  // The capture must exist before the poser, whose constructor writes the line.
  test::LogCapture log;
  const SurvivalPoser poser(s);
  // Segment 1 and 2 of five fingers a side, less the thumb's joint 0.
  EXPECT_EQ(log.LinesStartingWith("survival: poser"),
            std::vector<std::string>{"survival: poser fingers 9 left, 9 right"});
  EXPECT_EQ(log.Lines("info"), log.LinesStartingWith("survival: poser"));
  ASSERT_TRUE(poser.valid);
  EXPECT_EQ(poser.head, Bone(s, "SKL_004_HEAD"));
  EXPECT_EQ(poser.limbs[SurvivalPoser::kForearm][1], Bone(s, "SKL_022_RFARM"));
  EXPECT_EQ(poser.limbs[SurvivalPoser::kToe][0], Bone(s, "SKL_033_LTOE"));
  // Five bones in segment 1 and four in segment 2 make the 9 a side of the log line.
  EXPECT_EQ(poser.fingers[0][0].size(), 5u);
  EXPECT_EQ(poser.fingers[1][1].size(), 4u);
  EXPECT_TRUE(poser.fingers[0][2].empty());
  EXPECT_EQ(poser.pose.rotations.size(), s.BoneCount());
  EXPECT_EQ(poser.scales, std::vector<glm::vec3>(s.BoneCount(), glm::vec3(1.0f)));
  EXPECT_EQ(poser.modelPositions, std::vector<glm::vec3>(s.BoneCount(), glm::vec3(0.0f)));
}

TEST(PoserBoneMap, FingersEndingInZeroLogNoneAndTheRigStillPoses) {
  std::vector<test::player::BoneDef> bones = test::player::HumanoidBones();
  // Length 12 with an F at index 9 fits SKL_102_LF11 but not SKL_012_LFARM, which has 13
  // characters, so the named bones keep their names and the poser stays valid.
  for (auto& b : bones)
    if (b.name.size() == 12 && b.name[9] == 'F') b.name.back() = '0';
  const anim::Skeleton s = FromBones(bones);
  test::LogCapture log;
  SurvivalPoser poser(s);
  EXPECT_TRUE(log.Contains("survival: poser fingers 0 left, 0 right"));
  EXPECT_TRUE(poser.valid);
  StoredWalk walk{KnownWalk(s)};
  poser.SetWalkSampler(&CopyStoredWalk, &walk);
  EXPECT_TRUE(poser.PoseWalker(0.0, 1.0f, glm::vec3(0, 1.3f, 1.0f), glm::vec2(0.1f, 0.0f), 0, 0, 0.5f));
}

const char* const kNamedBones[] = {
    "SKL_000_WAIST",  "SKL_001_SPINE", "SKL_002_CHEST", "SKL_003_NECK",  "SKL_004_HEAD",   "SKL_010_LSHLD",
    "SKL_011_LUARM",  "SKL_012_LFARM", "SKL_013_LHAND", "SKL_030_LTHIGH", "SKL_031_LLEG",  "SKL_032_LFOOT",
    "SKL_033_LTOE",   "SKL_020_RSHLD", "SKL_021_RUARM", "SKL_022_RFARM",  "SKL_023_RHAND", "SKL_040_RTHIGH",
    "SKL_041_RLEG",   "SKL_042_RFOOT", "SKL_043_RTOE",
};

class MissingBone : public ::testing::TestWithParam<const char*> {};

TEST_P(MissingBone, MakesThePoserInvalidAndEveryRoutineLeavesThePoseAlone) {
  anim::Skeleton s = EnemyRig();
  // Only the name changes. The bone count and the offsets stay, so the failed lookup alone makes
  // the poser invalid.
  s.names[At(s, GetParam())] = "SKL_999_GONE";
  SurvivalPoser poser(s);
  EXPECT_FALSE(poser.valid);
  StoredWalk walk{KnownWalk(s)};
  poser.SetWalkSampler(&CopyStoredWalk, &walk);
  // A pose that is not the reset one, so that a reset would show.
  poser.pose = KnownWalk(s);
  // Scales are kept apart from the pose, so they need their own mark to show a reset.
  poser.scales[3] = glm::vec3(1.5f, 0.5f, 2.0f);
  const anim::Pose pose = poser.pose;
  const std::vector<glm::vec3> scales = poser.scales;
  const glm::quat q = Turn(0.7f, {1, 2, 3});

  EXPECT_FALSE(poser.PoseWalker(1.0, 1.0f, glm::vec3(0, 1, 1), glm::vec2(0.3f, 0.2f), 0.5f, 0.5f, 1.0f));
  EXPECT_FALSE(poser.PoseWalker(1.0, 1.0f, glm::vec3(0, 1, 1), glm::vec2(0.3f, 0.2f), 0, 0, 1.0f));
  poser.SampleWalk(2.0, 1.3f);
  // Plain bone numbers are passed here, so the call does not lean on the incomplete map.
  poser.SolveTwoBone(6, 7, 8, glm::vec3(0.3f, 1.2f, 0.2f), glm::vec3(0, -1, 0), glm::vec3(0, 0, -1));
  poser.ApplyLook(glm::vec2(0.4f, 0.1f));
  poser.SetModelRotation(4, q);
  poser.AimBone(4, glm::vec3(0, 1, 0), glm::vec3(0, 0, 1), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0));
  poser.SlerpLocal(4, q, 0.5f);
  EXPECT_FALSE(poser.PoseStretched(1.0, 1.0f, 0.5f, glm::vec3(0, 1, 1), glm::vec2(0.3f, 0.2f)));
  poser.PoseCrawler(0.3f, 0.5f, 0.5f, 0.5f, glm::vec2(0.3f, 0.2f), 2.0f, 1.0f);
  poser.ApplyLean(glm::vec2(0.3f, -0.2f), 0.4f);
  poser.Collapse(2.0f);
  EXPECT_TRUE(SamePose(poser.pose, pose));
  EXPECT_TRUE(SameBytes(poser.scales, scales));
  // Not even the direct SampleWalk call may reach the sampler.
  EXPECT_EQ(walk.calls, 0);
  // The outputs still work from the pose as it stands.
  std::vector<glm::mat4> skin, expected;
  // The result must equal, bit for bit in value, what the skeleton computes from the copies saved
  // before the calls.
  poser.SkinMatrices(skin);
  s.ScaledSkinMatrices(pose, scales, expected);
  EXPECT_EQ(skin, expected);
}

INSTANTIATE_TEST_SUITE_P(EachNamedBone, MissingBone, ::testing::ValuesIn(kNamedBones));

}  // namespace
}  // namespace hv::game::poser_test
