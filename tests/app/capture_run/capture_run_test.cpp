// `hv --make-loop-previews` and `hv --make-survival-visions` on the synthetic
// game that make_synthetic_game writes, headless on lavapipe with the
// validation layer: the capture script walks the game from its title into
// the loops and the night, and the pictures it reaches are written. One of
// each kind is kept in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"

namespace hv::test {
namespace {

class CaptureRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    RunOptions options{dir_.path(), std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game"};
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }

  // hv with the capture option `option` and its folder; the folder's log.
  struct Run {
    RunResult result;
    std::string log;
  };
  Run Capture(const std::string& option, const std::filesystem::path& folder) {
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["VK_LOADER_LAYERS_DISABLE"] = std::nullopt;  // the validation layer loads
    options.timeLimitMs = 540000;
    Run run{RunProgram({"--game", game_.string(), option, folder.string(), "--validation"}, options), ""};
    run.log = std::filesystem::exists(folder / "capture.log") ? ReadFileText(folder / "capture.log") : "";
    return run;
  }

  static void ExpectValidated(const std::string& log) {
    EXPECT_NE(log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << log;
    EXPECT_EQ(log.find("] error vulkan"), std::string::npos) << "no validation error\n" << log;
  }

  static void Keep(const std::filesystem::path& picture, const std::string& name) {
    std::filesystem::copy_file(picture, std::filesystem::path(HV_BINARY_DIR) / name,
                               std::filesystem::copy_options::overwrite_existing);
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "synthetic game";
};

// The title plays its preface and opening and starts play by itself, so the
// script's first step lets it on and the first loop (the start room) is
// shot; the pick of the next loop restarts the game at the start room's
// door, the script walks through it, and that loop is shot on its floor.
// The routes of loops that wait for the console game's own cutscenes give
// up and drop their pictures; every picture written is a 640 x 360 PNG.
TEST_F(CaptureRun, LoopPreviewsOfTheSyntheticGameAreShotFromTheTitleOn) {
  const std::filesystem::path shots = dir_ / "shots";
  const Run run = Capture("--make-loop-previews", shots);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  ExpectValidated(run.log);
  EXPECT_NE(run.log.find("info  renderer: Vulkan device ready, no window (headless), 640x360 "), std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("controller: ChangeGameStep(EndPreface)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("controller: ChangeGameStep(StartGame)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("input script: at f000 loop 1"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("loop browser: entered f010 (pass 1)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("input script: at f010 loop 1"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("refused at controller step"), std::string::npos) << run.log;

  int written = 0, notFlat = 0;
  for (int n = 0; n < 18; ++n) {
    const std::filesystem::path picture = shots / fmt::format("loop-{}.png", n);
    if (!std::filesystem::exists(picture)) continue;
    const std::optional<ScreenshotPicture> shot = ReadScreenshot(picture);
    ASSERT_TRUE(shot.has_value()) << picture;
    EXPECT_EQ(shot->width, 640u) << picture;
    EXPECT_EQ(shot->height, 360u) << picture;
    ++written;
    if (!shot->Flat()) ++notFlat;
  }
  EXPECT_TRUE(std::filesystem::exists(shots / "loop-0.png")) << run.log;
  EXPECT_TRUE(std::filesystem::exists(shots / "loop-1.png")) << run.log;
  EXPECT_GE(notFlat, 1) << written << " pictures written, all flat";
  // The start room's picture shows the hallway.
  const std::optional<ScreenshotPicture> first = ReadScreenshot(shots / "loop-0.png");
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(first->Flat());
  EXPECT_GT(first->Mean(), 2.0) << "the start room's preview is near black";
  Keep(shots / "loop-0.png", "capture_loop_0.png");
}

// The night's studios: the script takes the street from the loop browser,
// starts the night and stages each vision's thing; after the frame loop the
// four stills are made from the shots, which are then removed.
TEST_F(CaptureRun, SurvivalVisionsOfTheSyntheticGameAreAllMade) {
  const std::filesystem::path visions = dir_ / "visions";
  const Run run = Capture("--make-survival-visions", visions);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  ExpectValidated(run.log);
  EXPECT_NE(run.log.find("info  renderer: Vulkan device ready, no window (headless), 640x880 "), std::string::npos)
      << run.log;
  for (const char* name : {"fuse", "radio", "lantern", "door"}) {
    EXPECT_NE(run.log.find(fmt::format("info  survival visions: {} made", name)), std::string::npos)
        << name << "\n"
        << run.log;
    const std::optional<ScreenshotPicture> still = ReadScreenshot(visions / fmt::format("{}.png", name));
    ASSERT_TRUE(still.has_value()) << name;
    EXPECT_EQ(still->width, 768u);
    EXPECT_EQ(still->height, 1024u);
    EXPECT_FALSE(still->Flat()) << name;
    EXPECT_FALSE(std::filesystem::exists(visions / fmt::format("{}-shot.png", name))) << name;
  }
  EXPECT_EQ(run.log.find("not shot"), std::string::npos) << run.log;
  Keep(visions / "fuse.png", "capture_vision_fuse.png");
}

}  // namespace
}  // namespace hv::test
