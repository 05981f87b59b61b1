// `hv --headless --validation --render-all` on the synthetic game: with the
// raster passes, with traced shadows, traced ambient occlusion, traced
// reflections and the Full tier (ray_quality 3) from its hv.ini, and with
// path-traced lighting (ray_quality 4). The traced runs make every pass (their
// start-up lines, none of the lines of a pass that could not be made), stay
// clean under the validation layer with its synchronization validation on,
// and their screenshots are not flat and differ from the raster one. The
// pictures stay in the working folder (rt_run_raster.png, rt_run_traced.png,
// rt_run_path.png) for a person to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

class RtRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(DefaultSyntheticGame(), game_, &error)) << error;
    WriteFileText(dir_ / "start.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n50 squit\n");
  }

  struct Shot {
    std::string log;
    std::optional<ScreenshotPicture> picture;
  };
  // With `sync` the validation layer also checks synchronization, inside
  // command buffers and across submissions.
  Shot Run(const std::string& name, const std::string& ini, bool sync = false) {
    const std::filesystem::path settings = dir_ / (name + ".ini");
    WriteFileText(settings, ini);
    RunOptions options{dir_.path(), exe_};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.env["HV_RENDER_OFF"] = "adaptation bloom grain dof motionblur";
    if (sync) {
      options.env["VK_LAYER_ENABLES"] =
          "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:"
          "VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT";
    }
    options.timeLimitMs = 480000;
    std::filesystem::remove(dir_ / "hv.log");
    const std::filesystem::path png = dir_ / ("rt_run_" + name + ".png");
    const RunResult r = RunProgram({"--game", game_.string(), "--headless", "--validation", "--start-floor", "f000",
                                    "--frames", "60", "--render-all", "--input-script", (dir_ / "start.txt").string(),
                                    "--width", std::to_string(kWidth), "--height", std::to_string(kHeight),
                                    "--settings", settings.string(), "--screenshot", png.string()},
                                   options);
    Shot shot{ReadFileText(dir_ / "hv.log"), ReadScreenshot(png)};
    EXPECT_EQ(r.exitCode, 0) << r.err << shot.log;
    EXPECT_EQ(Count(shot.log, "] error "), 0) << shot.log;
    EXPECT_TRUE(shot.picture.has_value()) << name << " picture does not decode\n" << shot.log;
    std::error_code ec;
    std::filesystem::copy_file(png, png.filename(), std::filesystem::copy_options::overwrite_existing, ec);
    return shot;
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(RtRun, TheTracedPassesDrawTheSyntheticGame) {
  const Shot raster = Run("raster",
                          "[raytracing]\nshadows = 0\nambient_occlusion = 0\nreflections = 0\n"
                          "[graphics]\nray_quality = 0\n");
  const Shot traced = Run("traced",
                          "[raytracing]\nshadows = 1\nambient_occlusion = 1\nreflections = 1\nfull_shadows = 1\n"
                          "bounce_light = 1\nglossy_reflections = 1\n[graphics]\nray_quality = 3\n",
                          true);
  for (const char* made : {"startup: ray tracing structures and shadow pass", "startup: ray tracing Full tier passes",
                           "startup: ray traced reflection and ambient occlusion passes"}) {
    EXPECT_EQ(Count(traced.log, made), 1) << made << "\n" << traced.log;
  }
  for (const char* failed : {"ray tracing: RT shadow pass creation failed, option disabled",
                             "ray tracing: AO pass creation failed, option disabled",
                             "ray tracing: cannot create the ray traced reflection passes, that option stays off",
                             "ray tracing: the Full tier's passes"}) {
    EXPECT_EQ(Count(traced.log, failed), 0) << failed << "\n" << traced.log;
  }
  ASSERT_TRUE(raster.picture && traced.picture);
  EXPECT_FALSE(traced.picture->Flat());
  int differing = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (std::abs(raster.picture->Level(x, y) - traced.picture->Level(x, y)) > 18) ++differing;
    }
  }
  // The traced shadows, occlusion and reflections change the lit hallway in
  // a few hundred pixels at this size (192 on lavapipe when this was written).
  RecordProperty("differing_pixels", differing);
  EXPECT_GT(differing, 100) << "the traced picture is the raster one";
  EXPECT_GT(MeanDifference(*raster.picture, *traced.picture), 0.05);
}

TEST_F(RtRun, PathTracedLightingDrawsTheSyntheticGame) {
  const Shot raster = Run("raster",
                          "[raytracing]\nshadows = 0\nambient_occlusion = 0\nreflections = 0\n"
                          "[graphics]\nray_quality = 0\n");
  const Shot path = Run("path", "[graphics]\nray_quality = 4\n", true);
  EXPECT_EQ(Count(path.log, "startup: path traced lighting passes"), 1) << path.log;
  EXPECT_EQ(Count(path.log, "ray tracing: the path traced lighting's passes could not be created"), 0) << path.log;
  EXPECT_GE(Count(path.log, "ray tracing: path traced lighting images 320x180"), 1) << path.log;
  ASSERT_TRUE(raster.picture && path.picture);
  EXPECT_FALSE(path.picture->Flat());
  EXPECT_GT(MeanDifference(*raster.picture, *path.picture), 0.05);
}

}  // namespace
}  // namespace hv::test
