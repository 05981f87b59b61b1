/*
 * Writes side-step clips as JSON into a scratch folder, loads them and checks the pose they give.
 * Positions and turns follow small formulas of frame, bone and side, so the expected pose is
 * computed, not stored. The loader is called on the class rather than on an animator and fills a
 * clip in the shared motion set, so a load replaces what an earlier one left. The last test reads
 * that shared clip directly, from a seed file that follows the same formulas.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "animator_test_util.h"
#include "support/anim/side_step_skeleton.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv::test::player {
namespace {

using ::hv::anim::PlayerAnimator;

using test::anim::kSideStepBones;

// Bone j of frame f on side s: position (0.01 f + 0.1 s, 1 + 0.001 j, 0.002 f),
// rotation 0.01 f about +Y.
glm::vec3 ClipPosition(int f, int j, int s) {
  // Side 1 at frame 0 and side 0 at frame 10 share x = 0.1, but z is 0 against 0.02, so a mixed-up
  // side or frame still shows.
  return {0.01f * static_cast<float>(f) + 0.1f * static_cast<float>(s), 1.0f + 0.001f * static_cast<float>(j),
          0.002f * static_cast<float>(f)};
}
float ClipYaw(int f) { return 0.01f * static_cast<float>(f); }

struct ClipJson {
  // Kept as text so that a test can write a number no int holds, such as 1e300.
  std::string framesText = "40";
  int rightEntries = 40;
  bool bonesAsObject = false;
};

std::string SideText(int entries, int s) {
  std::string out = "[";
  for (int f = 0; f < entries; ++f) {
    out += f ? ",[" : "[";
    for (int j = 0; j < 9; ++j) {
      const glm::vec3 p = ClipPosition(f, j, s);
      // A quaternion holds half the angle: frame 30 turns by 0.3, so h = 0.15 and the entry ends
      // in w = cos 0.15, x = 0, y = sin 0.15, z = 0.
      const float h = 0.5f * ClipYaw(f);
      out += fmt::format("{}[{},{},{},{},0,{},0]", j ? "," : "", p.x, p.y, p.z, std::cos(h), std::sin(h));
    }
    out += "]";
  }
  return out + "]";
}

std::string WriteClip(const ClipJson& c) {
  std::string bones = c.bonesAsObject ? "{" : "[";
  for (int j = 0; j < 9; ++j)
    bones += c.bonesAsObject ? fmt::format("{}\"b{}\":\"{}\"", j ? "," : "", j, kSideStepBones[j])
                             : fmt::format("{}\"{}\"", j ? "," : "", kSideStepBones[j]);
  bones += c.bonesAsObject ? "}" : "]";
  // The text opens with a // line, which plain JSON forbids, so loading it needs a reader that
  // accepts comments. Only the right side's length varies; the left keeps 40 frames.
  return fmt::format("// side step\n{{\"strafe\": {{\"bones\": {}, \"frames\": {}, \"distance\": 0.8, \"right\": {}, "
                     "\"left\": {}}}}}",
                     bones, c.framesText, SideText(c.rightEntries, 0), SideText(40, 1));
}

class SideStep : public BindPoseBody {
 protected:
  bool Load(const ClipJson& c) {
    WriteFileText(dir / "body_clips.json", WriteClip(c));
    PlayerAnimator::LoadSideStepClip(dir / "body_clips.json");
    // A distance above 0 stands for a loaded clip; a refused one has to leave 0 behind.
    return PlayerAnimator::SideStepDistance() > 0.0f;
  }
  ScratchDir dir;
};

TEST_F(SideStep, LoadsAValidClip) {
  LogCapture log;
  ASSERT_TRUE(Load({}));
  EXPECT_FLOAT_EQ(PlayerAnimator::SideStepDistance(), 0.8f);
  EXPECT_TRUE(log.Contains("player anim: the side step from survival/body_clips.json: 40 frames, 0.80 m a cycle"));
}

TEST_F(SideStep, MissingFileWarns) {
  LogCapture log;
  PlayerAnimator::LoadSideStepClip(dir / "none.json");
  // The message names survival/body_clips.json although none.json was asked for: its text does not
  // follow the path.
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{
                                   "player anim: survival/body_clips.json missing, the side walk stays the original's"});
}

TEST_F(SideStep, MisfitsLeaveTheClipEmptySilently) {
  ClipJson object;
  object.bonesAsObject = true;
  ClipJson one;
  one.framesText = "1";
  ClipJson longer;
  longer.rightEntries = 41;
  ClipJson shorter;
  shorter.rightEntries = 39;
  ClipJson huge;  // beyond int32: no out-of-range conversion
  huge.framesText = "1e300";
  ClipJson negative;
  negative.framesText = "-5e9";
  for (const ClipJson& c : {object, one, longer, shorter, huge, negative}) {
    // A good clip goes in first, so a failed load also shows that the old clip was dropped. The
    // log capture starts after it to keep out the line a good load writes.
    ASSERT_TRUE(Load({}));
    LogCapture log;
    EXPECT_FALSE(Load(c)) << c.framesText;
    EXPECT_TRUE(log.Lines().empty()) << log.Text();
  }
}

TEST_F(SideStep, PhaseSamplesItsFramesAndAmountOneGivesTheClipPose) {
  ASSERT_TRUE(Load({}));
  // An amount of 1.5 must give the same pose as 1; extrapolating would overshoot the clip.
  for (const float amount : {1.0f, 1.5f}) {
    SetBindPose(a);
    a.sideStepAmount = amount;
    // Only the fraction of the phase counts: 0.75 * 40 = 30.
    a.sideStepPhase = 2.75f;  // 40 frames: frame 30, blend 0
    a.sideStepLeft = true;
    a.PoseSideStep();
    for (int j = 0; j < 9; ++j) {
      const glm::mat4& m = Matrix(a, kSideStepBones[j]);
      const glm::vec3 p = ClipPosition(30, j, 1);
      EXPECT_NEAR(m[3].x, p.x, 1e-5f) << j;
      EXPECT_NEAR(m[3].y, p.y, 1e-5f) << j;
      EXPECT_NEAR(m[3].z, p.z, 1e-5f) << j;
      if (j > 0) {
        EXPECT_NEAR(YawOf(m), ClipYaw(30), 1e-4f) << j;  // bone 0 only carries the body
      }
    }
  }
}

TEST_F(SideStep, HalfAmountMovesTheBodyHalfWay) {
  ASSERT_TRUE(Load({}));
  a.sideStepAmount = 0.5f;
  a.sideStepPhase = 0.5f;  // frame 20
  a.PoseSideStep();
  // The waist's x at frame 20 on side 0 is 0.2, so half the amount moves it, and the head with it,
  // by 0.1.
  const glm::vec3 clipWaist = ClipPosition(20, 0, 0);
  EXPECT_NEAR(Position(a, "SKL_000_WAIST").x, 0.5f * clipWaist.x, 1e-5f);
  EXPECT_NEAR(Position(a, "SKL_004_HEAD").x, 0.5f * clipWaist.x, 1e-5f);  // the whole body follows
}

// The side-step fuzz target's set-up: with only the bare skeleton bound, the
// committed seed loads whole, so the fuzzer starts from a clip that reaches
// the side and frame checks.
TEST(SideStepSeed, TheFuzzSeedLoadsWithTheBareSkeleton) {
  ASSERT_TRUE(test::anim::BindSideStepSkeleton());
  PlayerAnimator::LoadSideStepClip(std::filesystem::path(HV_SOURCE_DIR) / "fuzz/corpus/side_step_clip_fuzz/good_clip.json");
  const ::hv::anim::SideStepClip& clip = ::hv::anim::PlayerMotionSet::Shared().sideStep;
  ASSERT_EQ(clip.frames, 4);
  EXPECT_FLOAT_EQ(clip.distance, 0.8f);
  for (int j = 0; j < 9; ++j) EXPECT_EQ(clip.bones[j], j);
  for (int s = 0; s < 2; ++s) {
    ASSERT_EQ(clip.positions[s].size(), 36u);
    ASSERT_EQ(clip.rotations[s].size(), 36u);
    for (int f = 0; f < 4; ++f)
      for (int j = 0; j < 9; ++j) {
        // Entries run bone by bone within a frame: frame 2, bone 3 is entry 21 of the 36.
        const std::size_t i = static_cast<std::size_t>(f * 9 + j);
        const glm::vec3 p = ClipPosition(f, j, s);
        EXPECT_NEAR(clip.positions[s][i].x, p.x, 1e-6f) << s << " " << f << " " << j;
        EXPECT_NEAR(clip.positions[s][i].y, p.y, 1e-6f) << s << " " << f << " " << j;
        EXPECT_NEAR(clip.positions[s][i].z, p.z, 1e-6f) << s << " " << f << " " << j;
        EXPECT_NEAR(clip.rotations[s][i].w, std::cos(0.5f * ClipYaw(f)), 1e-5f);
        EXPECT_NEAR(clip.rotations[s][i].y, std::sin(0.5f * ClipYaw(f)), 1e-5f);
      }
  }
  ::hv::anim::PlayerMotionSet::Shared().Clear();
}

}  // namespace
}  // namespace hv::test::player
