// The Game+ arm in a rendered picture: `hv --headless --validation` on the
// synthetic game whose first hallway places the house's static Nerith ahead
// of the player's start, once at Game+ tier 1 and once at tier 2
// (HV_GAMEPLUS_TIER), each rendering every frame (the static search counts
// the frames' draw collections) and writing its last with --screenshot. At tier
// 2 the arm is prepared and she is fitted and drawn skinned with the
// creature's side; at tier 1 nothing of the arm is read. She stands three
// metres ahead of the player's eye, which is 6 cm above the floor, against the
// dark far doorway: both pictures show her, and they differ only where she
// stands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

class GamePlusArmRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    SyntheticGame game = DefaultSyntheticGame();
    PlaceStaticNerith(game);
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(game, game_, &error)) << error;
    WriteFileText(dir_ / "start.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n190 squit\n");
  }

  struct Shot {
    std::string log;
    std::optional<ScreenshotPicture> picture;
  };
  Shot Run(const std::string& tier) {
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["HV_GAMEPLUS_TIER"] = tier;
    options.env["HV_RENDER_OFF"] = "adaptation bloom grain dof reflections motionblur";
    options.timeLimitMs = 300000;
    std::filesystem::remove(dir_ / "hv.log");
    const std::filesystem::path png = dir_ / ("tier" + tier + ".png");
    const RunResult r = RunProgram({"--game", game_.string(), "--headless", "--validation", "--start-floor", "f000",
                                    "--frames", "200", "--render-all", "--input-script", (dir_ / "start.txt").string(), "--width",
                                    std::to_string(kWidth), "--height", std::to_string(kHeight), "--screenshot",
                                    png.string()},
                                   options);
    Shot shot{ReadFileText(dir_ / "hv.log"), ReadScreenshot(png)};
    EXPECT_EQ(r.exitCode, 0) << r.err << shot.log;
    EXPECT_EQ(Count(shot.log, "] error "), 0) << shot.log;
    EXPECT_TRUE(shot.picture.has_value()) << "tier " << tier << " picture does not decode\n" << shot.log;
    return shot;
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(GamePlusArmRun, TierTwoDrawsTheStaticNerithWithTheCreatureSide) {
  const Shot one = Run("1");
  EXPECT_EQ(Count(one.log, "game+: Nerith's"), 0) << one.log;
  EXPECT_EQ(Count(one.log, "game+: the static Nerith"), 0) << one.log;

  const Shot two = Run("2");
  EXPECT_EQ(Count(two.log, "game+: Nerith's hsh0 left side ready (10 of hsh0's bones mapped, torso scale 0.70,"), 1)
      << two.log;
  EXPECT_EQ(Count(two.log, "game+: the static Nerith's pose fitted: 31 of 31 vertices matched"), 1) << two.log;
  EXPECT_EQ(Count(two.log, "game+: the static Nerith at ("), 1) << two.log;
  ASSERT_TRUE(one.picture && two.picture);

  // Where she stands on screen: her body (the 0.3 x 0.4 m grid) projects to
  // about x 132 to 160, y 61 to 96; the whole figure with arm and head stays
  // inside kHer. The empty doorway beside her is dark.
  struct Box {
    int x0, y0, x1, y1;
  };
  constexpr Box kBody{136, 66, 156, 92};
  constexpr Box kHer{120, 30, 205, 104};
  constexpr Box kDoorway{170, 22, 184, 48};
  for (const Shot* shot : {&one, &two}) {
    const ScreenshotPicture& p = *shot->picture;
    EXPECT_GT(p.Mean(kBody.x0, kBody.y0, kBody.x1, kBody.y1), 3.0 * p.Mean(kDoorway.x0, kDoorway.y0, kDoorway.x1, kDoorway.y1) + 60.0)
        << "she does not show against the doorway\n" << shot->log;
  }
  int inside = 0, outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (std::abs(one.picture->Level(x, y) - two.picture->Level(x, y)) <= 30) continue;
      const bool onHer = x >= kHer.x0 && x < kHer.x1 && y >= kHer.y0 && y < kHer.y1;
      ++(onHer ? inside : outside);
    }
  }
  EXPECT_GE(inside, 40) << "tier 2 draws her as tier 1 does";
  EXPECT_EQ(outside, 0) << "the tiers differ away from her";
}

}  // namespace
}  // namespace hv::test
