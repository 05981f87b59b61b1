/*
 * Covers how a loaded motion archive becomes the table of thirteen clips, and how a single motion
 * gets its root tables and foot sounds. The set tests build a BodyFiles, change one part of it,
 * call LoadBody and then read the shared set, the clip table or the captured log. The table tests
 * skip that shared state: they write a small archive, load it and call the builder functions
 * directly. Since the loaded set is shared, each set test that depends on it calls LoadBody
 * itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "animator_test_util.h"
#include "support/common/log_capture.h"

namespace hv::test::player {
namespace {

using ::hv::anim::ClipKind;
using ::hv::anim::MotionClip;
using ::hv::anim::MotionStep;
using ::hv::anim::PlayerAnimator;
using ::hv::anim::PlayerMotionSet;

TEST(PlayerMotionSet, LoadsAllThirteenSlotsWithTheirLines) {
  // The capture has to exist before LoadBody runs, because the lines under test are logged while
  // loading.
  LogCapture log;
  ASSERT_TRUE(LoadBody({}));
  auto lines = log.LinesStartingWith("player anim: ");
  // Keeps just the lines that assign a motion to a slot, so the count of 13 below is one line per
  // slot.
  std::erase_if(lines, [](const std::string& l) { return l.find(" = motion ") == std::string::npos; });
  const char* expected[] = {
      "player anim: front = motion 0x100: 40 frames, root 1.000 m, footsteps R@10 L@30",
      "player anim: right = motion 0x101: 40 frames, root 1.000 m, footsteps R@10 L@30",
      "player anim: stand = motion 0x200: 60 frames, root 0.010 m, footsteps none",
      "player anim: start left = motion 0x303: 20 frames, root 0.600 m, footsteps L@5",
      "player anim: stop back = motion 0x402: 20 frames, root 0.200 m, footsteps R@15",
  };
  // Looks for each line anywhere in the log, so the order in which slots are reported is free.
  for (const char* e : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e << "\n" << log.Text();
  EXPECT_EQ(lines.size(), 13u);
  EXPECT_TRUE(PlayerMotionSet::Shared().usable);
  const MotionClip* clips = PlayerAnimator::ClipTable();
  for (int s = 0; s < 13; ++s) EXPECT_TRUE(clips[s].Valid()) << s;
  // A table holds an entry for both ends of the clip: 40 frames give entries 0 to 40, which is 41.
  EXPECT_EQ(clips[0].rootTravel.size(), 41u);
  EXPECT_NEAR(clips[0].rootTravel.back(), 1.0f, 1e-4f);
  // The right loop moves towards negative x, while rootTravel counts the distance as positive.
  EXPECT_NEAR(clips[1].rootOffset.back().x, -1.0f, 1e-4f);
}


TEST(PlayerMotionSet, LaterStandWinsAndAMiddlingLoopIsSkippedSilently) {
  BodyFiles files;
  // This loop travels 0.02 m and counts as a stand. It comes after the default stand 0x200 and
  // replaces it in slot 4. The 0.3 m loop below fits neither a stand nor a walk loop, so it gets
  // no slot and no log line.
  files.motions.push_back(PlayerMotion(0x201, 30, true, glm::vec3(0.0f, 0.0f, 0.02f)));
  files.motions.push_back(PlayerMotion(0x500, 30, true, glm::vec3(0.0f, 0.0f, 0.3f)));
  LogCapture log;
  ASSERT_TRUE(LoadBody(files));
  EXPECT_EQ(PlayerAnimator::ClipTable()[4].motionId, 0x201u);
  EXPECT_FALSE(log.Contains("motion 0x500"));
}

TEST(PlayerMotionSet, DirectionOfRootDisplacement) {
  struct Case {
    float dx, dz;
    int dir;
  } cases[] = {{0, 1, 0}, {1, 1, 0}, {1, -1, 2}, {-1, 1, 0}, {0, 0, 2}, {-1, 0.5f, 1}, {1, 0.5f, 3}, {0, -1, 2}};
  for (const Case& c : cases) EXPECT_EQ(::hv::anim::MotionDirection(c.dx, c.dz), c.dir) << c.dx << "," << c.dz;
}

TEST(PlayerMotionSet, WithoutStandWarnsAndPosesNothing) {
  BodyFiles files;
  // Index 4 of the default motions is the stand idle. Losing this one clip makes the whole load
  // fail.
  files.motions.erase(files.motions.begin() + 4);
  LogCapture log;
  EXPECT_FALSE(LoadBody(files));
  EXPECT_TRUE(log.Contains("player anim: /Assets/qorv/motion/mtar/player/QorvPlayer_layers.mtar lacks walk loops, "
                           "start/stop clips, stand idle or the HumanFinger rig"));
  PlayerAnimator a;
  std::vector<glm::mat4> skin;
  EXPECT_FALSE(a.Pose(nullptr, skin, false, nullptr, nullptr, {}, nullptr, 0, 0));
  EXPECT_EQ(a.CurrentClip(), nullptr);
  MotionStep step;
  // Advance must cope with having no clip at all: it still fills the step, with zero travel.
  a.Advance(step, 5, 1, false);
  EXPECT_EQ(step.travel, 0.0f);
}

TEST(PlayerMotionSet, LightArmLineSaysWhetherTheMaskExists) {
  for (const bool withMask : {true, false}) {
    BodyFiles files;
    files.rig = HumanoidRig(true, withMask);
    files.motions.push_back(PlayerMotion(::hv::anim::kLightArmMotionId, 10, false, glm::vec3(0.0f)));
    LogCapture log;
    LoadBody(files);
    // The line is logged with or without the mask; only its last word changes.
    EXPECT_TRUE(log.Contains(fmt::format("player anim: light arm = motion 0xfc517d57b3a9f1ee, LArm mask {}",
                                         withMask ? "found" : "missing")))
        << log.Text();
  }
}

TEST(PlayerMotionSet, MissingFilesWarnWithTheirPaths) {
  {
    BodyFiles files;
    // Each block drops one input and uses a fresh capture, so a warning from one case cannot
    // satisfy the next.
    files.withRig = false;
    LogCapture log;
    EXPECT_FALSE(LoadBody(files));
    EXPECT_TRUE(log.Contains("player anim: rig /Assets/qorv/rig/frig/human_finger.frig unusable"));
    EXPECT_FALSE(PlayerMotionSet::Shared().skeletonLoaded);
  }
  {
    BodyFiles files;
    files.withModel = false;
    LogCapture log;
    EXPECT_FALSE(LoadBody(files));
    EXPECT_TRUE(log.Contains("player anim: /Assets/qorv/chara/plr/Scenes/plr0_main0_def.fmdl has no skeleton"));
  }
  {
    BodyFiles files;
    files.withArchive = false;
    LogCapture log;
    EXPECT_FALSE(LoadBody(files));
    EXPECT_TRUE(log.Contains("player anim: /Assets/qorv/motion/mtar/player/QorvPlayer_layers.mtar unreadable"));
  }
}

TEST(MotionClipTables, RootTravelAndFootSoundsOfAMotion) {
  ::hv::anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(test::anim::WriteMotionArchive(
      {PlayerMotion(1, 10, true, glm::vec3(0.3f, 0.0f, 0.4f),
                    {{"FOOT_CREAK", 4}, {"FOOT_LEAVE_R", 2}, {"FOOT_LEAVE_L", 4}, {"FOOT_GROUND_L", 3},
                     {"FOOT_LEAVE_L", 11}, {"FOOT_LEAVE_L", -1}})})));
  MotionClip clip;
  ::hv::anim::BuildRootTravel(archive.motions[0], clip);
  ASSERT_EQ(clip.rootTravel.size(), 11u);
  // Travel is the length of the ground displacement: sqrt(0.3² + 0.4²) = 0.5.
  EXPECT_NEAR(clip.rootTravel[10], 0.5f, 1e-4f);
  // The offset is a ground-plane pair: its x is world x and its y is world z. Frame 5 of 10 is
  // halfway, so 0.15 and 0.2.
  EXPECT_NEAR(clip.rootOffset[5].x, 0.15f, 1e-4f);
  EXPECT_NEAR(clip.rootOffset[5].y, 0.2f, 1e-4f);
  std::vector<::hv::anim::FootSoundEvent> sounds;
  ::hv::anim::CollectFootEvents(sounds, archive.motions[0]);
  // Frames outside [0, 10] are dropped; FOOT_GROUND_L is no sound; same-frame
  // events keep their track order.
  ASSERT_EQ(sounds.size(), 3u);
  // The result is sorted by frame: the creak at 4 is listed first in the motion but comes out
  // after the event at 2.
  EXPECT_EQ(sounds[0].code, HashName48("FOOT_LEAVE_R"));
  EXPECT_EQ(sounds[1].code, HashName48("FOOT_CREAK"));
  EXPECT_EQ(sounds[2].code, HashName48("FOOT_LEAVE_L"));
  EXPECT_EQ(sounds[2].frame, 4.0f);
}

TEST(MotionClipTables, MotionWithoutRootUnitHasNoTables) {
  auto motion = PlayerMotion(1, 10, true, glm::vec3(1.0f));
  // Removes the motion's first track group, the root unit, which is the source of both tables.
  motion.tree[0].children[0].groups.erase(motion.tree[0].children[0].groups.begin());
  ::hv::anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(test::anim::WriteMotionArchive({motion})));
  MotionClip clip;
  ::hv::anim::BuildRootTravel(archive.motions[0], clip);
  EXPECT_TRUE(clip.rootTravel.empty());
  EXPECT_TRUE(clip.rootOffset.empty());
}

TEST(MotionClipTables, AbsurdFrameCountGetsNoTables) {
  // 2^32 - 1 frames would need tables of tens of gigabytes and a loop that
  // never ends; the clip stays invalid instead.
  auto motion = PlayerMotion(1, 10, true, glm::vec3(1.0f));
  motion.tree[0].children[0].layoutWords[2] = 0xFFFFFFFFu;
  ::hv::anim::MotionArchive archive;
  ASSERT_TRUE(archive.Load(test::anim::WriteMotionArchive({motion})));
  // Confirms that the archive loads with the huge count intact, so it is BuildRootTravel that
  // turns it down.
  ASSERT_EQ(archive.motions[0].frameCount, 0xFFFFFFFFu);
  MotionClip clip;
  ::hv::anim::BuildRootTravel(archive.motions[0], clip);
  EXPECT_TRUE(clip.rootTravel.empty());
}

}  // namespace
}  // namespace hv::test::player
