// The atmosphere of compose on lavapipe with the validation layer: fog by
// view distance over the lit scene and the sky where nothing was drawn, read
// back from the scene colour of whole frames.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "formats/model/fmdl.h"
#include "render/output/renderer.h"
#include "render/scene/draw_recording.h"
#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

using ::testing::IsEmpty;
using test::Box;
using test::Floor;

class Atmosphere : public test::SceneVulkanTest {
 protected:
  // Starts the renderer for an SDR output, or an HDR one (HDR mode 1).
  bool Start(int hdrMode = 0) {
    renderer.UseDevice(device, false, hdrMode);
    if (!scene.Init(renderer, textures)) return false;
    renderer.SetOutputSize(kWidth, kHeight);
    return renderer.EnsureOutputTargets();
  }

  // Two frames of the lighting (the first settles what the second shows);
  // the scene colour of the second, three floats a pixel.
  std::vector<float> Render(const Camera& camera, const std::vector<DrawItem>& items, const SceneLighting& lighting) {
    for (int frame = 0; frame < 2; ++frame) {
      renderer.slotIndex = frames_++ & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(device->ReadImage(scene.Target(TargetId::Hdr), bytes));
    EXPECT_EQ(bytes.size(), std::size_t{kWidth} * kHeight * 8);
    std::vector<float> rgb;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
      for (std::size_t c = 0; c < 3; ++c) {
        std::uint16_t half = 0;
        std::memcpy(&half, bytes.data() + i + c * 2, 2);
        rgb.push_back(HalfToFloat(half));
      }
    }
    return rgb;
  }

  // The scene colour of the pixel under a world point of the camera view.
  glm::vec3 At(const std::vector<float>& rgb, const glm::vec3& world) const {
    const glm::vec4 clip = scene.CameraViewProjection() * glm::vec4(world, 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * static_cast<float>(kWidth));
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * static_cast<float>(kHeight));
    EXPECT_TRUE(x >= 0 && x < static_cast<int>(kWidth) && y >= 0 && y < static_cast<int>(kHeight)) << x << "," << y;
    if (x < 0 || x >= static_cast<int>(kWidth) || y < 0 || y >= static_cast<int>(kHeight)) return glm::vec3(-1.0f);
    const std::size_t at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3;
    if (at + 3 > rgb.size()) return glm::vec3(-1.0f);
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }

  // The fog's colour in the scene colour's units: the atmosphere constants
  // carry it at the exposure of the screen.
  glm::vec3 FogColour() {
    glm::vec4 colour(0.0f);
    std::memcpy(&colour, scene.FrameConstants().data() + kAtmosphereOffset + 16, sizeof colour);
    return glm::vec3(colour) / scene.Exposure().exposure;
  }

  static constexpr std::uint32_t kWidth = 320;
  static constexpr std::uint32_t kHeight = 180;
  std::uint32_t frames_ = 0;
};

// A lit floor under a camera 1.5 m up, looking along it, and a red box of
// 8 m whose front face stands 36 m away, in fog from 3 m: the fog moves the
// far face most of the way to its colour, the floor 4.3 m away barely and
// the floor 2.5 m away not at all; with the sky on, a
// pixel above the box where nothing was drawn shows the atmosphere, and
// without it stays black for whatever the frame draws behind the scene.
TEST_F(Atmosphere, FogThickensWithDistanceAndTheSkyFillsEmptyPixels) {
  test::LogCapture log;
  ASSERT_TRUE(Start());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  std::unique_ptr<GpuMesh> box = scene.UploadMesh(Box("box", {1, 0.2f, 0.2f, 1}));
  ASSERT_TRUE(floor && box);
  std::vector<DrawItem> items(2);
  items[0].mesh = floor.get();
  items[1].mesh = box.get();
  items[1].world = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 2.0f, -34.0f)), glm::vec3(8.0f));

  SceneLighting lighting = scene.DefaultLighting();
  lighting.valid = 1;
  lighting.fixedExposure = 1;
  SceneLight point;
  point.name = "point";
  point.position = {0, 2, 3};
  point.colour = glm::vec3(10.0f);
  point.outerRange = 6.0f;
  lighting.lights.push_back(point);
  lighting.fogDensity = 0.05f;
  lighting.fogFalloff = 0.0f;
  lighting.fogNear = 3.0f;
  lighting.fogFar = 70.0f;
  lighting.fogSelfIllumination = {0.3f, 0.6f, 1.2f};
  Camera camera;
  camera.position = {0, 1.5f, 6};
  camera.pitch = -0.2f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  const glm::vec3 nearFloor(0.0f, 0.0f, 2.0f);
  const glm::vec3 farFace(0.0f, 2.0f, -30.0f);
  const glm::vec3 empty(0.0f, 12.0f, -40.0f);

  lighting.globalFog = 0;
  const std::vector<float> clear = Render(camera, items, lighting);
  lighting.globalFog = 1;
  const std::vector<float> fogged = Render(camera, items, lighting);
  const glm::vec3 fog = FogColour();
  EXPECT_GT(fog.b, 0.0f);
  lighting.skyEnabled = 1;
  const std::vector<float> sky = Render(camera, items, lighting);

  const glm::vec3 farClear = At(clear, farFace);
  const glm::vec3 farFogged = At(fogged, farFace);
  EXPECT_LT(glm::distance(farFogged, fog), 0.5f * glm::distance(farClear, fog))
      << farClear.r << " " << farFogged.r << " fog " << fog.b;
  const glm::vec3 nearClear = At(clear, nearFloor);
  const glm::vec3 nearFogged = At(fogged, nearFloor);
  EXPECT_GT(nearClear.r, 0.0f);
  EXPECT_LT(glm::distance(nearFogged, nearClear), 0.15f * glm::distance(nearClear, fog))
      << nearClear.r << " " << nearFogged.r;
  // Nearer than the fog's start nothing changes.
  EXPECT_EQ(At(fogged, {0.0f, 0.0f, 4.0f}), At(clear, {0.0f, 0.0f, 4.0f}));

  EXPECT_EQ(At(clear, empty), glm::vec3(0.0f));
  EXPECT_EQ(At(fogged, empty), glm::vec3(0.0f));
  const glm::vec3 skyPixel = At(sky, empty);
  EXPECT_GT(skyPixel.b, 0.5f * fog.b);
  EXPECT_LT(glm::distance(skyPixel, fog), 0.05f * glm::length(fog));
  // The sky changes nothing that was drawn.
  EXPECT_EQ(At(sky, farFace), farFogged);

  scene.ReleaseMesh(*floor);
  scene.ReleaseMesh(*box);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
