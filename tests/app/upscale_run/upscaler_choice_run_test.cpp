// `hv --headless` on the synthetic game at 320 x 180 with the validation
// layer on (a validation message logs as an error), choosing an upscaler
// through the environment: DLSS, XeSS and FSR 3 are unavailable here and the
// run goes on at output size; an unknown word is named once and changes nothing; the
// spatial upscale renders at the quality's size and its picture is no flat
// colour; the neural pass's passthrough still writes the picture; the frame
// statistics write one pacing summary; FSR frame generation chosen beside
// the spatial upscale has no runtime here, so the picture is the one without
// it, headless and in a window on a virtual X display.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_game.h"
#include "support/vulkan/xvfb.h"

namespace hv::test {
namespace {

class UpscalerChoiceRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(DefaultSyntheticGame(), game_, &error)) << error;
  }

  // A headless run at 320 x 180 with these variables; the log's text.
  std::string Play(std::map<std::string, std::optional<std::string>> env, std::vector<std::string> extra = {},
                   const char* frames = "6") {
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    for (auto& [k, v] : env) options.env[k] = v;
    std::filesystem::remove(dir_ / "hv.log");
    std::vector<std::string> args = {"--game",   game_.string(), "--headless", "--validation", "--frames",
                                     frames,     "--width",      "320",        "--height",     "180",
                                     "--screenshot", (dir_ / "shot.png").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = RunProgram(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileText(dir_ / "hv.log");
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(UpscalerChoiceRun, DlssIsUnavailableAndTheRunGoesOnAtOutputSize) {
  const std::string log = Play({{"HV_UPSCALER", "dlss"}}, {"--render-all"});
  EXPECT_EQ(Count(log, "upscale: NVIDIA DLSS unavailable: "), 1) << log;
  EXPECT_EQ(Count(log, "upscale: NVIDIA DLSS unavailable: needs an NVIDIA RTX GPU"), 1) << log;
  EXPECT_EQ(Count(log, "upscale: NVIDIA DLSS Quality at"), 0) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(Count(log, "screenshot written to"), 1) << log;
  const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 320u);
  EXPECT_EQ(shot->height, 180u);
}

// Neither vendor runtime lies next to the program copy: each upscaler is
// unavailable once with the missing file's name, and the run still writes
// its picture at output size.
TEST_F(UpscalerChoiceRun, XessAndFsr3WithoutTheirRuntimesNameTheMissingFile) {
  struct Case {
    const char* upscaler;
    std::string line;
  };
  const std::string program = exe_.filename().string();
  for (const Case& c : {Case{"xess", "upscale: Intel XeSS unavailable: libxess.dll is missing next to " + program},
                        Case{"fsr3", "upscale: AMD FSR 3 unavailable: amd_fidelityfx_vk.dll is missing next to " +
                                         program}}) {
    SCOPED_TRACE(c.upscaler);
    std::filesystem::remove(dir_ / "shot.png");
    const std::string log = Play({{"HV_UPSCALER", c.upscaler}}, {"--render-all"});
    EXPECT_EQ(Count(log, c.line), 1) << log;
    EXPECT_EQ(Count(log, "(XeSS) unavailable"), 0) << log;
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    EXPECT_EQ(Count(log, "screenshot written to"), 1) << log;
    const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "shot.png");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->width, 320u);
    EXPECT_EQ(shot->height, 180u);
    EXPECT_FALSE(shot->Flat());
  }
}

TEST_F(UpscalerChoiceRun, AnUnknownUpscalerIsNamedOnceAndChangesNothing) {
  const std::string log = Play({{"HV_UPSCALER", "bogus"}});
  EXPECT_EQ(Count(log, "warn  upscale: unknown HV_UPSCALER bogus"), 1) << log;
  EXPECT_EQ(Count(log, "upscale: Spatial"), 0) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(Count(log, "exit: code 0 (normal end)"), 1) << log;
}

TEST_F(UpscalerChoiceRun, SpatialUpscaleAtPerformanceRendersAPicture) {
  const std::string log =
      Play({{"HV_UPSCALER", "spatial"}, {"HV_UPSCALE_QUALITY", "performance"}}, {"--render-all"});
  EXPECT_EQ(Count(log, "upscale: Spatial (test) Performance at 160x90 -> 320x180 (created in 0 ms)"), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(Count(log, "screenshot written to"), 1) << log;
  const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 320u);
  ASSERT_EQ(shot->height, 180u);
  EXPECT_FALSE(shot->Flat());
}

TEST_F(UpscalerChoiceRun, NeuralPassthroughStillWritesThePicture) {
  const std::string log = Play({{"HV_UPSCALER", "spatial"},
                                {"HV_NEURAL_RENDERING", "dlss5"},
                                {"HV_NEURAL_PASSTHROUGH", "1"}},
                               {"--render-all"});
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 320u);
  EXPECT_FALSE(shot->Flat());
}

TEST_F(UpscalerChoiceRun, FrameStatisticsWriteOnePacingSummary) {
  const std::string log = Play({{"HV_FRAME_STATS", "1"}}, {"--render-all"}, "200");
  EXPECT_EQ(Count(log, "frame pacing: "), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// No FSR frame generation runtime: nothing installs swapchain hooks or a
// hudless image, and the run renders exactly as without frame generation.
TEST_F(UpscalerChoiceRun, FsrFrameGenerationWithoutItsRuntimeRendersAsWithout) {
  const std::string plainLog = Play({{"HV_UPSCALER", "spatial"}}, {"--render-all"});
  EXPECT_EQ(Count(plainLog, "] error "), 0) << plainLog;
  const std::optional<ScreenshotPicture> plain = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(plain.has_value());
  const std::string log = Play({{"HV_UPSCALER", "spatial"}, {"HV_FRAME_GENERATION", "fsr3"}}, {"--render-all"});
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(Count(log, "unknown HV_FRAME_GENERATION"), 0) << log;
  EXPECT_EQ(Count(log, "frame generation queues"), 0) << log;
  EXPECT_EQ(Count(log, "upscale: Spatial (test) Quality at"), 1) << log;
  EXPECT_EQ(Count(log, "screenshot written to"), 1) << log;
  const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(shot.has_value());
  ASSERT_EQ(shot->width, 320u);
  ASSERT_EQ(shot->height, 180u);
  EXPECT_FALSE(shot->Flat());
  EXPECT_TRUE(shot->rgba == plain->rgba);
}

// The same with a window: the swapchain is made and presented through the
// plain entry points, and the frame's picture is the one without frame
// generation.
TEST_F(UpscalerChoiceRun, FsrFrameGenerationWithoutItsRuntimeInAWindow) {
  XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  // Into the first floor, its clock frozen, so both runs show one scene.
  WriteFileText(dir_ / "s.txt",
                "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n1 sfreeze 1\n150 shot win.png\n160 squit\n");
  const auto run = [&](bool frameGeneration) {
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["DISPLAY"] = display.Name();
    options.env["SDL_VIDEODRIVER"] = "x11";
    options.env["HV_UPSCALER"] = "spatial";
    options.env["HV_FRAME_GENERATION"] = frameGeneration ? std::optional<std::string>("fsr3") : std::nullopt;
    std::filesystem::remove(dir_ / "win.png");
    std::filesystem::remove(dir_ / "hv.log");
    std::filesystem::remove(exe_.parent_path() / "data" / "hv.log");
    const RunResult r = RunProgram({"--game", game_.string(), "--start-floor", "f000", "--validation", "--width",
                                    "320", "--height", "180", "--input-script", (dir_ / "s.txt").string()},
                                   options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::string log = ReadFileText(dir_ / "hv.log");
    if (log.empty()) log = ReadFileText(exe_.parent_path() / "data" / "hv.log");
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    EXPECT_EQ(Count(log, "screenshot written to"), 1) << log;
    return ReadScreenshot(dir_ / "win.png").value_or(ScreenshotPicture{});
  };
  const ScreenshotPicture plain = run(false);
  const ScreenshotPicture shot = run(true);
  ASSERT_EQ(shot.width, 320u);
  ASSERT_EQ(shot.height, 180u);
  EXPECT_FALSE(shot.Flat());
  // A windowed run paces by the clock, so two runs may differ by a level
  // here and there; a lost or replaced picture differs by far more.
  EXPECT_LE(MeanDifference(shot, plain), 1.0);
}

}  // namespace
}  // namespace hv::test
