// `hv --headless --audio-capture` on the synthetic game: an input script
// posts the game's 440 Hz sine event, the run renders its sound offline in
// step with the game clock and writes it at exit, and sox hears the sine in
// the file. Without the post the hallway's own sound source plays the sine;
// without the sound data the game runs silent and ends normally.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/audio/sox_stat.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

class SoundRun : public testing::Test {
 protected:
  // The synthetic game as the tool writes it.
  void MakeGame() {
    RunOptions options;
    options.workDir = dir_.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  struct Run {
    RunResult result;
    std::string log;
  };
  // 120 headless frames with the script `script` and `args`, the sound
  // captured to out.wav when `capture`.
  Run Play(const std::string& script, bool capture = true, const std::vector<std::string>& args = {}) {
    WriteFileText(dir_ / "s.txt", script);
    RunOptions options{dir_.path()};
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"APPDATA", (dir_ / "appdata").string()},
                   {"VK_ICD_FILENAMES", kLavapipe},
                   {"MESA_SHADER_CACHE_DISABLE", "true"},
                   {"HV_MEMORY_GATE", "0"},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    options.timeLimitMs = 300000;
    std::vector<std::string> all = {"--headless", "--game",         game_.string(),
                                    "--frames",   "120",    "--input-script", (dir_ / "s.txt").string()};
    if (capture) all.insert(all.end(), {"--audio-capture", (dir_ / "out.wav").string()});
    all.insert(all.end(), args.begin(), args.end());
    Run run{RunProgram(all, options), ""};
    run.log = ReadFileText(dir_ / "hv.log");
    return run;
  }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
};

TEST_F(SoundRun, ThePostedSineIsCaptured) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  const Run run = Play("1 sound play_sine_440\n");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(audio: \d+ banks, \d+ media)"))) << run.log;
  EXPECT_NE(run.log.find("sound: ready (device false)"), std::string::npos) << run.log;
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(sound play_sine_440 posted as [1-9]\d*)"))) << run.log;
  EXPECT_NE(run.log.find("audio capture: "), std::string::npos) << run.log;
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_NEAR(stats.roughFrequency, 440.0, 20.0);
  EXPECT_GT(stats.maximum, 0.2);
}

// The first hallway stage holds a sound source of the sine, 10 m in range,
// near the player's start: without any post it switches on and is heard.
// Its effect locator names an effect file the game lacks: it stays silent
// and the stage loads all the same.
TEST_F(SoundRun, TheHallwaySourceIsHeardWithoutAPost) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  const Run run = Play("\n");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("sound: ready (device false)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find(std::string("stage: ") + kHallwayStageA + " set as current"), std::string::npos) << run.log;
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(sound: source play_sine_440 on at \d\.\d m \(stage \d+\))")))
      << run.log;
  EXPECT_EQ(run.log.find("sound: source play_sine_440 off"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sound play_sine_440 posted"), std::string::npos) << run.log;
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_NEAR(stats.roughFrequency, 440.0, 20.0);
  EXPECT_GT(stats.maximum, 0.2);
}

TEST_F(SoundRun, WithoutInitBankTheGameRunsSilent) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  SyntheticGame content = DefaultSyntheticGame();
  std::erase_if(content.archiveFiles, [](const SyntheticGame::File& f) { return f.path.ends_with("/Init.bnk"); });
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  const Run run = Play("1 sound play_sine_440\n");
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("sound: init failed"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sound: ready"), std::string::npos) << run.log;
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_EQ(stats.maximum, 0.0);
}

// With a display rate and an audio period the capture holds whole periods
// of the offline clock: 120 frames at 60 Hz are 2 s, of which 137 periods
// of 700 frames fit (ticks alone would give 96000 frames).
TEST_F(SoundRun, AnAudioPeriodRendersWholePeriodsOfTheOfflineClock) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  const Run run = Play("1 sound play_sine_440\n", true, {"--audio-period", "700", "--display-rate", "60"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(std::filesystem::file_size(dir_ / "out.wav"), 44u + 137u * 700u * 2u * 4u);
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_NEAR(stats.roughFrequency, 440.0, 20.0);
}

// A run without a window has sound only when asked for it.
TEST_F(SoundRun, AHeadlessRunWithoutOfflineAudioHasNoSound) {
  MakeGame();
  const Run run = Play("1 sound play_sine_440\n", false);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("sound: ready"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sound: init failed"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sound play_sine_440 posted"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("boot: sound"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace hv::test
