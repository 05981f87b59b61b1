// Eye adaptation over frames on lavapipe: a static lit scene rendered frame
// after frame, with the game's frame time of 1/60 s, in both pipelines. The
// luminance the renderer reads back is measured at the frame's exposure, so
// the EV the first frame settled on stays where it is instead of running
// towards one of its limits, and the picture keeps its brightness.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

// The mean of the red, green and blue bytes of an RGBA8 picture.
double MeanLevel(const std::vector<std::uint8_t>& rgba) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
  return rgba.empty() ? 0.0 : sum / static_cast<double>(rgba.size() / 4 * 3);
}

struct PipelineCase {
  const char* name;
  int pipelineMode;  // 0 the original pipeline (SDR chain), 1 the enhanced one
};
void PrintTo(const PipelineCase& c, std::ostream* out) { *out << c.name; }

class StaticSceneExposure : public test::SceneVulkanTest, public ::testing::WithParamInterface<PipelineCase> {};

TEST_P(StaticSceneExposure, SettlesAndKeepsThePicturesBrightness) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  renderer.pipelineMode = GetParam().pipelineMode;
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_EQ(scene.Enhanced(), GetParam().pipelineMode == 1);
  renderer.SetOutputSize(160, 90);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(test::Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();

  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.keyValue = 0.18f;
  lighting.addExpComp = {0.0f, 0.0f, 0.0f};  // a plain exposure curve: 2^EV
  lighting.minExposure = -10.0f;
  lighting.maxExposure = 10.0f;
  SceneLight spot;
  spot.name = "spot";
  spot.spot = 1;
  spot.position = {0, 4, 0};
  spot.direction = {0, -1, 0};
  spot.up = {0, 0, 1};
  spot.colour = glm::vec3(20.0f);
  spot.coneCosine = 0.5f;
  spot.coneScale = 4.0f;
  spot.innerRange = 0.1f;
  spot.outerRange = 10.0f;
  lighting.lights.push_back(spot);
  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  std::vector<float> evs;
  std::vector<std::uint8_t> frame30, last;
  for (int frame = 0; frame < 120; ++frame) {
    renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
    device->Submit([&](gpu::CommandList& list) {
      renderer.UseCommandList(&list);
      scene.Render(camera, items, lighting, 1.0f / 60.0f);
      renderer.UseCommandList(nullptr);
    });
    evs.push_back(scene.ev);
    if (frame == 29) {
      ASSERT_TRUE(device->ReadImage(renderer.sceneColour, frame30));
    }
  }
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, last));
  ASSERT_TRUE(scene.exposureSettled);
  EXPECT_GT(scene.MeasuredLuminance(), 0.0f);
  // Settled inside its limits, not pinned at one.
  EXPECT_GT(evs.back(), lighting.minExposure + 0.5f);
  EXPECT_LT(evs.back(), lighting.maxExposure - 0.5f);
  // (Measured before its exposure, the original pipeline's EV drifts by
  // about 0.1 between frames 60 and 120, the enhanced one's by more than 1.)
  EXPECT_NEAR(evs[59], evs[119], 0.02f) << "frame 1 " << evs[0] << ", frame 60 " << evs[59];
  EXPECT_NEAR(evs[0], evs[119], 0.05f) << "the EV moved away from the settled one";
  const double early = MeanLevel(frame30), end = MeanLevel(last);
  EXPECT_GT(end, 8.0) << "the picture is near black";
  EXPECT_NEAR(end, early, 4.0) << "frame 30 " << early << ", frame 120 " << end;
  EXPECT_TRUE(log.Lines("error").empty());
  scene.ReleaseMesh(*floor);
}

INSTANTIATE_TEST_SUITE_P(Pipelines, StaticSceneExposure,
                         ::testing::Values(PipelineCase{"original", 0}, PipelineCase{"enhanced", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv
