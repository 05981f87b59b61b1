// The date's scene on lavapipe (validation on), rendered as the frame loop
// hands it over: a floor (the table's place) lit by the date's three lights
// in front of a backdrop picture, through the date's camera. A dimmed light
// level makes the frame darker on average, lights and backdrop alike; with
// the scene hidden the empty record draws no backdrop.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "game/date/date_scene.h"
#include "game/date/nerith_date.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv::game {
namespace {

constexpr std::uint32_t kWidth = 320, kHeight = 180;

class DateSceneFrame : public test::SceneVulkanTest {
 protected:
  // The mean linear level (0..1 per channel, clamped) of the output's rows
  // [y0, y1).
  float MeanLevel(const std::vector<std::uint8_t>& pixels, std::uint32_t y0, std::uint32_t y1) const {
    const std::size_t texel = renderer.sceneColour.format == gpu::Format::R16G16B16A16_SFLOAT ? 8 : 4;
    double sum = 0.0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const std::uint8_t* p = pixels.data() + (std::size_t{y} * kWidth + x) * texel;
        for (int c = 0; c < 3; ++c) {
          const float v = texel == 4 ? static_cast<float>(p[c]) / 255.0f
                                     : glm::unpackHalf1x16(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
          sum += v > 0.0f ? std::min(v, 1.0f) : 0.0f;
        }
      }
    }
    return static_cast<float>(sum / (3.0 * kWidth * (y1 - y0)));
  }

  // One frame of the date's scene: its camera, lighting and backdrop record
  // (through the post chain's values), with the floor as the only draw.
  std::vector<std::uint8_t> Frame(const NerithDate& date, const GpuMesh& floor, std::uint32_t frame) {
    const NerithDateBackdrop record = date.Backdrop();
    scene.backdrop.slot = static_cast<std::int32_t>(record.image);
    scene.backdrop.values = NerithDateBackdropValues(record);
    scene.dateView = date.sceneShown;
    SceneLighting lighting;
    date.Lighting(lighting);
    std::vector<DrawItem> items(1);
    items[0].mesh = &floor;
    const Camera camera = date.ViewCamera();
    for (std::uint32_t i = 0; i < 2; ++i) {  // both slots; the second is the picture
      renderer.slotIndex = (frame + i) & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, out));
    return out;
  }
};

TEST_F(DateSceneFrame, DimmedLightsDarkenTheFrameAndAHiddenSceneDrawsNoBackdrop) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(kWidth, kHeight);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(test::Floor());
  ASSERT_TRUE(floor);
  // A warm 16 x 9 picture.
  std::vector<std::uint8_t> pixels(16 * 9 * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    pixels[i] = 220;
    pixels[i + 1] = 150;
    pixels[i + 2] = 90;
    pixels[i + 3] = 255;
  }
  const TextureLevel level{16, 9, pixels.data(), pixels.size()};
  const std::uint32_t picture = textures.Create("test:date_backdrop", gpu::Format::R8G8B8A8_UNORM, std::span(&level, 1));
  ASSERT_NE(picture, 0u);

  NerithDate date(nullptr, nullptr, nullptr, nullptr);
  date.cameraOverride.reset();
  date.sceneShown = true;
  date.backdropPicture = {picture, 16.0f / 9.0f};
  date.cameraPoint = {0.0f, 0.27f, 0.0f};
  date.cameraFov = 32.0f;

  const std::vector<std::uint8_t> lit = Frame(date, *floor, 0);
  date.lightLevel = 1.0f;  // as the darkest light leaves it
  const std::vector<std::uint8_t> dark = Frame(date, *floor, 2);
  date.lightLevel = 0.0f;
  date.sceneShown = false;
  const std::vector<std::uint8_t> hidden = Frame(date, *floor, 4);
  ASSERT_EQ(lit.size(), dark.size());
  ASSERT_EQ(lit.size(), hidden.size());

  // The upper rows are the backdrop (nothing drawn there); the lower ones
  // the floor under the lights.
  const float litSky = MeanLevel(lit, 0, 40), darkSky = MeanLevel(dark, 0, 40), hiddenSky = MeanLevel(hidden, 0, 40);
  const float litFloor = MeanLevel(lit, 140, 180), darkFloor = MeanLevel(dark, 140, 180);
  EXPECT_GT(litSky, 0.3f) << "the warm picture shows";
  // The levels are the display's (after the tone map and grading), so a
  // picture at 0.4 of its light reads brighter than 0.4 of the level.
  EXPECT_LT(darkSky, 0.8f * litSky) << "darkened by 0.6 of the level";
  EXPECT_LT(hiddenSky, 0.05f) << "no backdrop while hidden";
  EXPECT_GT(litFloor, 0.02f) << "the lights reach the floor";
  EXPECT_LT(darkFloor, 0.8f * litFloor) << "lights at 0.15 of their colour";
  EXPECT_LT(MeanLevel(dark, 0, kHeight), MeanLevel(lit, 0, kHeight));
  scene.ReleaseMesh(*floor);
  renderer.DestroyOutputTargets();
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
}

}  // namespace
}  // namespace hv::game
