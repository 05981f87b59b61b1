// `hv --headless` on the synthetic game and the effects pass: started after
// "startup: effects pass" with its 42 pipelines in the start-up warm-up
// (the warm-up's job count tells them apart);
// without "vfx_particle.frag" in the shaders folder its start fails, one line
// says effects are off, nothing is warmed for it and the run goes on to its
// normal end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {
namespace {

class EffectsRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(DefaultSyntheticGame(), game_, &error)) << error;
  }

  // A headless run of 30 frames with the validation layer on; the log's text.
  std::string Play() {
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    const RunResult r = RunProgram({"--game", game_.string(), "--headless", "--validation", "--frames", "30"}, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileText(dir_ / "hv.log");
  }

  // How many jobs the run's start-up warm-up was given (the effects pass
  // gives one per pipeline; a run that ends before the warm-up leaves the
  // rest unmade, so the device's count of pipelines made depends on the
  // machine's speed); -1 without the line.
  static int WarmupJobs(const std::string& log) {
    std::smatch m;
    if (!std::regex_search(log, m, std::regex(R"(pipelines: (\d+) to make ahead on \d+ threads)"))) return -1;
    return std::stoi(m[1]);
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(EffectsRun, TheEffectsPassStartsOrTheRunGoesOnWithoutIt) {
  const std::string with = Play();
  EXPECT_EQ(Count(with, "layer VK_LAYER_KHRONOS_validation)"), 1) << with;  // validation errors log as errors
  EXPECT_EQ(Count(with, "info  startup: effects pass"), 1) << with;
  EXPECT_EQ(Count(with, "not part of this build yet; the game runs without effects"), 0) << with;
  EXPECT_EQ(Count(with, "effects are off"), 0) << with;
  EXPECT_EQ(Count(with, "] error "), 0) << with;
  EXPECT_EQ(Count(with, "exit: code 0 (normal end)"), 1) << with;
  const int madeWith = WarmupJobs(with);

  // The same run with a shaders folder of its own that lacks the fragment
  // shader (the working folder's "shaders" is the one the device reads).
  const std::filesystem::path built = std::filesystem::path(HV_BINARY_DIR) / "bin" / "shaders";
  const std::filesystem::path local = dir_ / "shaders";
  std::filesystem::create_directories(local);
  for (const auto& entry : std::filesystem::directory_iterator(built)) {
    if (entry.path().filename() == "vfx_particle.frag.spv") continue;
    std::filesystem::copy_file(entry.path(), local / entry.path().filename());
  }
  std::filesystem::remove(dir_ / "hv.log");
  const std::string without = Play();
  EXPECT_EQ(Count(without, "info  startup: effects pass"), 1) << without;
  EXPECT_EQ(Count(without, "warn  effects: the effects pass did not start; effects are off"), 1) << without;
  EXPECT_EQ(Count(without, "exit: code 0 (normal end)"), 1) << without;
  // Its 42 pipelines are warmed only when the pass started (the empty
  // lists of these runs ask for none on their own).
  ASSERT_GE(madeWith, 42) << with;
  EXPECT_EQ(madeWith - WarmupJobs(without), 42) << without;
}

}  // namespace
}  // namespace hv::test
