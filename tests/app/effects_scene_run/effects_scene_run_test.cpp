// `hv --headless` on the synthetic game, started by the README's start
// script: the first hallway's effect locator becomes a running effect when
// the stage turns active; with the effect file gone from the game the
// locator is reported once as not found and the run ends normally.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/vfs/synthetic_effects.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

// The app frame at which the lamp's script runs: the first hallway is
// loaded and active (frame 6), and the game's start, which places the
// enabled gimmicks at their stage locators, is still to come (frame 22).
constexpr int kLampScriptFrame = 15;

class EffectsSceneRun : public testing::Test {
 protected:
  void SetUp() override { exe_ = InstallHvCopy(dir_ / "bin"); }

  // Writes `game`, starts it with the start script over 300 headless frames
  // (validation layer on) and returns the log's text.
  std::string Play(const SyntheticGame& game, const std::vector<std::string>& extra = {}) {
    std::string error;
    EXPECT_TRUE(WriteSyntheticGame(game, game_, &error)) << error;
    WriteFileText(dir_ / "start.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n30 squit\n");
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.timeLimitMs = 300000;
    std::filesystem::remove(dir_ / "hv.log");
    std::vector<std::string> args = {"--game", game_.string(), "--headless", "--validation", "--start-floor", "f000",
                                     "--frames", "300", "--input-script", (dir_ / "start.txt").string(), "--width",
                                     "320", "--height", "180"};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = RunProgram(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileText(dir_ / "hv.log");
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(EffectsSceneRun, TheHallwayEffectRunsAndAMissingOneIsReportedOnce) {
  const std::string with = Play(DefaultSyntheticGame());
  EXPECT_TRUE(std::regex_search(with, std::regex(R"(info  vfx: stage \S+ \(\d+\) has 1 effect locators)"))) << with;
  EXPECT_TRUE(std::regex_search(
      with, std::regex(R"(info  vfx: stage \S+ \(\d+\) active at frame \d+, 1 of 1 effect locators on)")))
      << with;
  EXPECT_EQ(Count(with, "] error "), 0) << with;
  EXPECT_EQ(Count(with, "exit: code 0 (normal end)"), 1) << with;

  SyntheticGame lacking = DefaultSyntheticGame();
  std::erase_if(lacking.archiveFiles, [](const SyntheticGame::File& f) { return f.path == kHallwayEffectPath; });
  const std::string without = Play(lacking);
  EXPECT_EQ(Count(without, std::string("vfx: ") + kHallwayEffectPath + " not found"), 1) << without;
  EXPECT_TRUE(std::regex_search(
      without, std::regex(R"(info  vfx: stage \S+ \(\d+\) active at frame \d+, 0 of 1 effect locators on)")))
      << without;
  EXPECT_EQ(Count(without, "exit: code 0 (normal end)"), 1) << without;
}

// The first hallway's ceiling lamp (gimmick slot 2): a script gives it its
// parts file and switches it on; its part "CeilLampGlass" hangs the white
// sprite on the lamp model's bone "arm", is logged with its connection and
// goes on. With the parts file gone from the game the lamp has no parts and
// the run ends normally.
TEST_F(EffectsSceneRun, TheCeilingLampsPartEffectGoesOnWhenAScriptSwitchesTheLampOn) {
  const std::string lua = fmt::format(
      "{}:Gimmick.AddPartsPath({{partName = \"CeilLamp\", path = \"{}\"}}) "
      "GameObject.SendCommand(GameObject.GetGameObjectId(\"QorvGimmick\", \"CeilLamp\"), "
      "{{id = \"SetEnabled\", enabled = true}})",
      kLampScriptFrame, kCeilLampPartsPath);
  const std::string with = Play(DefaultSyntheticGame(), {"--lua", lua});
  EXPECT_EQ(Count(with, fmt::format("vfx: gimmick part CeilLampGlass effect {} (1 connections)\n",
                                    kWhiteSpriteEffectPath)),
            1)
      << with;
  EXPECT_TRUE(std::regex_search(
      with, std::regex(R"(vfx: gimmick CeilLamp part CeilLampGlass on at \(-?\d+\.\d\d -?\d+\.\d\d -?\d+\.\d\d\))")))
      << with;
  EXPECT_EQ(Count(with, "] error "), 0) << with;
  EXPECT_EQ(Count(with, "exit: code 0 (normal end)"), 1) << with;

  SyntheticGame lacking = DefaultSyntheticGame();
  std::erase_if(lacking.archiveFiles, [](const SyntheticGame::File& f) { return f.path == kCeilLampPartsPath; });
  const std::string without = Play(lacking, {"--lua", lua});
  EXPECT_EQ(without.find("vfx: gimmick part "), std::string::npos) << without;
  EXPECT_EQ(without.find("vfx: gimmick CeilLamp part"), std::string::npos) << without;
  EXPECT_EQ(Count(without, "exit: code 0 (normal end)"), 1) << without;
}

}  // namespace
}  // namespace hv::test
