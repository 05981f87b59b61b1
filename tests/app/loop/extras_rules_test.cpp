// The extras' rules: one F9 report folder with hv.ini and f00-f23 for two
// presses within 24 frames, a folder of its own for each report of one
// second, no report where no folder can be made, the photo grid request,
// focal length and field of view both ways, and the 15 m leash of the photo
// camera.
#include "app/loop/extras_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

TEST(CaptureReport, TwoPressesWithin24FramesMakeOneReport) {
  test::LogCapture log;
  test::ScratchDir dir;
  const std::filesystem::path ini = dir.path() / "hv.ini";
  std::ofstream(ini) << "[display]\n";
  CaptureReport report;
  std::vector<std::string> shots;
  for (int frame = 0; frame < 40; ++frame) {
    if (frame == 0) report.Press(true, dir.path() / "data", "20261218-050000", ini);
    if (frame == 10) report.Press(true, dir.path() / "data", "20261218-050001", ini);
    report.Frame(shots);
  }
  const std::filesystem::path folder = dir.path() / "data" / "reports" / "f9-20261218-050000";
  ASSERT_EQ(shots.size(), 24u);
  EXPECT_EQ(shots.front(), (folder / "f00.png").string());
  EXPECT_EQ(shots.back(), (folder / "f23.png").string());
  EXPECT_TRUE(std::filesystem::exists(folder / "hv.ini"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "reports" / "f9-20261218-050001"));
  EXPECT_EQ(log.LinesStartingWith("capture report:").size(), 1u);
  // Without a window no report starts.
  CaptureReport none;
  none.Press(false, dir.path() / "data", "x", ini);
  EXPECT_FALSE(none.running());
}

// A data folder that is a file leaves nowhere to write: a warning and no
// report, so no frame queues a picture into a folder that does not exist.
TEST(CaptureReport, AFolderThatCannotBeMadeStartsNoReport) {
  test::LogCapture log;
  test::ScratchDir dir;
  const std::filesystem::path data = dir.path() / "data";
  std::ofstream(data) << "not a folder";
  CaptureReport report;
  report.Press(true, data, "20261218-050000", {});
  EXPECT_FALSE(report.running());
  std::vector<std::string> shots;
  report.Frame(shots);
  EXPECT_TRUE(shots.empty());
  ASSERT_EQ(log.Lines("warn").size(), 1u) << log.Text();
  EXPECT_EQ(log.Lines("warn")[0].rfind("capture report: cannot create ", 0), 0u) << log.Text();
  EXPECT_TRUE(log.LinesStartingWith("capture report: " + (data / "reports").string()).empty());
}

// Reports whose presses fall in the same second each keep a folder of their
// own, with the settings file and their 24 pictures.
TEST(CaptureReport, ReportsOfTheSameSecondTakeFoldersOfTheirOwn) {
  test::LogCapture log;
  test::ScratchDir dir;
  const std::filesystem::path ini = dir.path() / "hv.ini";
  std::ofstream(ini) << "[display]\n";
  const std::filesystem::path reports = dir.path() / "data" / "reports";
  CaptureReport report;
  for (const char* name : {"f9-20261218-050000", "f9-20261218-050000-2", "f9-20261218-050000-3"}) {
    SCOPED_TRACE(name);
    report.Press(true, dir.path() / "data", "20261218-050000", ini);
    ASSERT_TRUE(report.running());
    EXPECT_EQ(report.folder(), (reports / name).string());
    std::vector<std::string> shots;
    for (int frame = 0; frame < 24; ++frame) report.Frame(shots);
    ASSERT_EQ(shots.size(), 24u);
    EXPECT_EQ(shots.front(), (reports / name / "f00.png").string());
    EXPECT_TRUE(std::filesystem::exists(reports / name / "hv.ini"));
    EXPECT_FALSE(report.running());
  }
  EXPECT_EQ(log.LinesStartingWith("capture report:").size(), 3u);
  EXPECT_TRUE(log.Lines("warn").empty()) << log.Text();
}

TEST(ExtrasRules, PhotoGridRequest) {
  EXPECT_EQ(PhotoGridRequest(7), 3);
  EXPECT_EQ(PhotoGridRequest(2), 2);
  EXPECT_EQ(PhotoGridRequest(0), 0);
  EXPECT_EQ(PhotoGridRequest(-1), std::nullopt);
}

TEST(ExtrasRules, FocalLengthAndFieldOfView) {
  EXPECT_NEAR(FocalLengthForFov(90.0f), 6.75f, 1e-4f);
  EXPECT_EQ(FocalLengthForFov(0.0f), 0.0f);
  EXPECT_EQ(FocalLengthForFov(180.0f), 0.0f);
  EXPECT_NEAR(FovForFocalLength(6.75f), 90.0f, 1e-3f);
  EXPECT_EQ(FovForFocalLength(0.0f), 0.0f);
  EXPECT_NEAR(FovForFocalLength(FocalLengthForFov(47.0f)), 47.0f, 1e-3f);
}

TEST(ExtrasRules, PhotoCameraIsPulledBackTo15Metres) {
  const glm::vec3 anchor(1.0f, 2.0f, 3.0f);
  const glm::vec3 pulled = LeashCamera(anchor + glm::vec3(20.0f, 0.0f, 0.0f), anchor);
  EXPECT_NEAR(pulled.x, 16.0f, 1e-4f);
  EXPECT_EQ(pulled.y, 2.0f);
  const glm::vec3 near = anchor + glm::vec3(0.0f, 10.0f, 0.0f);
  EXPECT_EQ(LeashCamera(near, anchor), near);
}

TEST(ExtrasRules, PhotoCameraPoses) {
  // Looking down -z is yaw 0; looking down +x turns to -pi/2; straight up is pitch pi/2.
  EXPECT_NEAR(LookFrom({0, 0, 0}, {0, 0, -5}).yaw, 0.0f, 1e-6f);
  EXPECT_NEAR(LookFrom({0, 0, 0}, {5, 0, 0}).yaw, -1.5707964f, 1e-6f);
  EXPECT_NEAR(LookFrom({0, 0, 0}, {0, 5, 0}).pitch, 1.5707964f, 1e-6f);
  const PhotoPose same = LookFrom({1, 2, 3}, {1, 2, 3.00005f});
  EXPECT_EQ(same.yaw, 0.0f);
  EXPECT_EQ(same.pitch, 0.0f);
  // Facing +z (R = -x): the camera 2 m in front and 1 m up looks back at the eye.
  const PhotoPose pose = PhotoPoseRelative({0, 0, 3}, {1, 1.6f, 0}, {0, 1, 2, 0, 0, 0});
  EXPECT_NEAR(pose.position.x, 1.0f, 1e-6f);
  EXPECT_NEAR(pose.position.y, 2.6f, 1e-6f);
  EXPECT_NEAR(pose.position.z, 2.0f, 1e-6f);
  EXPECT_NEAR(pose.yaw, 0.0f, 1e-6f);  // looking down -z
  EXPECT_NEAR(pose.pitch, std::asin(-1.0f / std::sqrt(5.0f)), 1e-6f);
  // A right offset moves along R = (-F.z, 0, F.x); a facing without length is +z.
  const PhotoPose right = PhotoPoseRelative({0, 1, 0}, {0, 0, 0}, {1, 0, 0, 0, 0, 5});
  EXPECT_NEAR(right.position.x, -1.0f, 1e-6f);
}

}  // namespace
}  // namespace hv
