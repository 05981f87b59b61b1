// FSR 3 in a run of the program: the fake FidelityFX library lies beside a
// copy of hv as amd_fidelityfx_vk.dll and answers with its defaults (every
// call succeeds, an upscale stretches the colour input over the output), and
// its calls are appended to the file HV_FAKE_FFX_LOG names. A headless run on
// the synthetic game at 320 x 180 with the validation layer on (a validation
// message logs as an error) chooses FSR 3 in hv.ini and renders through it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {
namespace {

// The lines of `text` that start with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, std::string_view prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    if (line.substr(0, prefix.size()) == prefix) lines.emplace_back(line);
    at = end + 1;
  }
  return lines;
}

class FsrLibraryRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    std::filesystem::copy_file(HV_FAKE_FFX, dir_ / "bin" / "amd_fidelityfx_vk.dll",
                               std::filesystem::copy_options::overwrite_existing);
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(DefaultSyntheticGame(), game_, &error)) << error;
  }

  // A headless run at 320 x 180 with this hv.ini; the program's log.
  std::string Play(const std::string& ini, const char* frames, const char* frameGeneration = nullptr) {
    WriteFileText(dir_ / "hv.ini", ini);
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["HV_FAKE_FFX_LOG"] = ffxLog_.string();
    if (frameGeneration != nullptr) options.env["HV_FRAME_GENERATION"] = frameGeneration;
    std::filesystem::remove(dir_ / "hv.log");
    std::filesystem::remove(ffxLog_);
    const RunResult r = RunProgram({"--game", game_.string(), "--headless", "--validation", "--render-all",
                                    "--frames", frames, "--width", "320", "--height", "180", "--settings",
                                    (dir_ / "hv.ini").string(), "--screenshot", (dir_ / "shot.png").string()},
                                   options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileText(dir_ / "hv.log");
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
  std::filesystem::path ffxLog_ = dir_ / "ffx.log";
};

TEST_F(FsrLibraryRun, Fsr3RunsThroughTheLibraryAtThePerformanceSize) {
  const std::string log = Play("[upscaling]\nupscaler = fsr3\nquality = performance\n", "8");
  EXPECT_EQ(Count(log, "upscale: AMD FSR 3 unavailable"), 0) << log;
  EXPECT_EQ(Count(log, "is missing next to"), 0) << log;
  EXPECT_EQ(Count(log, "fsr: amd_fidelityfx_vk.dll upscalers: 3.1.4, 3.1.5, 4.0.2"), 1) << log;
  EXPECT_EQ(Count(log, "fsr: upscaler 3.1.5 created for 160x90 -> 320x180"), 1) << log;
  EXPECT_EQ(Count(log, "upscale: AMD FSR 3 Performance at 160x90 -> 320x180 (created in "), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(Count(log, "screenshot written to"), 1) << log;

  const std::string calls = ReadFileText(ffxLog_);
  const std::vector<std::string> creates = LinesStartingWith(calls, "ffxCreateContext ");
  ASSERT_EQ(creates.size(), 1u) << calls;
  EXPECT_NE(creates[0].find(" render=160x90 upscale=320x180 "), std::string::npos) << creates[0];
  EXPECT_NE(creates[0].find(" device=set physical=set proc=set"), std::string::npos) << creates[0];
  EXPECT_NE(creates[0].find(" override=101"), std::string::npos) << creates[0];
  // One upscale per frame: a --render-all run renders the scene in every one
  // of its eight frames, and nothing else is dispatched.
  EXPECT_EQ(LinesStartingWith(calls, "ffxDispatch context=1 chain=65537 end=null").size(), 8u) << calls;
  EXPECT_EQ(LinesStartingWith(calls, "ffxDispatch ").size(), 8u) << calls;
  // The context goes with the program.
  EXPECT_EQ(LinesStartingWith(calls, "ffxDestroyContext context=1 ").size(), 1u) << calls;

  const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(shot);
  EXPECT_EQ(shot->width, 320u);
  EXPECT_EQ(shot->height, 180u);
  EXPECT_FALSE(shot->Flat());

  // The picture is the scene: the stretch of a quarter-size render lies
  // closer to the run at output size than half its mean level; a black or
  // missing picture differs from it by the whole mean level.
  const std::string plainLog = Play("[upscaling]\nupscaler = off\n", "8");
  EXPECT_EQ(Count(plainLog, "] error "), 0) << plainLog;
  EXPECT_FALSE(std::filesystem::exists(ffxLog_)) << "without an upscaler the library is never called";
  const std::optional<ScreenshotPicture> plain = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(plain);
  ASSERT_GT(plain->Mean(), 4.0);
  EXPECT_LT(MeanDifference(*shot, *plain), plain->Mean() / 2.0)
      << "mean level " << plain->Mean() << ", difference " << MeanDifference(*shot, *plain);
}

// The upscaler runs, so the renderer asks XeSS Frame Generation every
// frame: the check runs once and ends at the Windows build, nothing takes the
// swapchain over, and the picture equals the run without the variable.
TEST_F(FsrLibraryRun, XessFrameGenerationOnThisSystemEndsAtTheWindowsBuild) {
  const std::string ini = "[upscaling]\nupscaler = fsr3\nquality = performance\n";
  const std::string plainLog = Play(ini, "8");
  EXPECT_EQ(Count(plainLog, "] error "), 0) << plainLog;
  const std::optional<ScreenshotPicture> plain = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(plain);

  const std::string log = Play(ini, "8", "xess");
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(Count(log, "unknown HV_FRAME_GENERATION"), 0) << log;
  EXPECT_EQ(Count(log, "frame generation: Intel XeSS Frame Generation unavailable: needs Windows 10 version 21H1 "
                       "(build 19043) or newer; this is build 0\n"),
            1)
      << log;
  EXPECT_EQ(Count(log, "Intel XeSS Frame Generation"), 1) << log;
  EXPECT_EQ(Count(log, "not built into this executable"), 0) << log;
  EXPECT_EQ(Count(log, "xefg: "), 0) << log;
  EXPECT_EQ(Count(log, "screenshot written to"), 1) << log;
  const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "shot.png");
  ASSERT_TRUE(shot);
  ASSERT_EQ(shot->width, 320u);
  ASSERT_EQ(shot->height, 180u);
  EXPECT_FALSE(shot->Flat());
  EXPECT_TRUE(shot->rgba == plain->rgba);
}

}  // namespace
}  // namespace hv::test
