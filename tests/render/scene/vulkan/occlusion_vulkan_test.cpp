// The screen-space ambient occlusion on lavapipe with the validation layer:
// whole frames through Render of a grey floor lit by the default probe's
// ambient, with and without a box standing on it. The floor at the box's
// base is darker in `occlusion` than the open floor, an open floor stays
// open, and compose darkens the crease's ambient light, not a lamp's light.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/packing.hpp>

#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

using ::testing::IsEmpty;

constexpr int kWidth = 320;
constexpr int kHeight = 180;
// On the floor 10 cm in front of the box's face that looks at the camera,
// and 3 m away from the box.
const glm::vec3 kCrease(0.0f, 0.0f, 0.6f);
const glm::vec3 kOpen(-3.0f, 0.0f, 3.0f);

struct Frame {
  std::vector<std::uint8_t> occlusion;  // R8
  std::vector<std::uint8_t> hdr;        // RGBA16F
};

class SceneOcclusionVulkan : public test::SceneVulkanTest {
 protected:
  void SetUp() override {
    test::SceneVulkanTest::SetUp();
    if (device == nullptr) return;
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(kWidth, kHeight);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    floor_ = scene.UploadMesh(test::Floor());
    box_ = scene.UploadMesh(test::Box("box", glm::vec4(0.8f, 0.8f, 0.8f, 1.0f)));
    ASSERT_TRUE(floor_ && box_);
    camera_.position = {0, 5, 7};
    camera_.pitch = -0.62f;
    camera_.fieldOfView = 1.0f;
    camera_.nearPlane = 0.1f;
  }
  void TearDown() override {
    if (floor_) scene.ReleaseMesh(*floor_);
    if (box_) scene.ReleaseMesh(*box_);
    renderer.DestroyOutputTargets();
    test::SceneVulkanTest::TearDown();
  }

  // Two whole frames (both slots) of the floor, with the box standing on it
  // when asked, and the targets after the second.
  Frame Render(bool withBox, const SceneLighting& lighting) {
    std::vector<DrawItem> items(withBox ? 2 : 1);
    items[0].mesh = floor_.get();
    if (withBox) {
      items[1].mesh = box_.get();
      items[1].world = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.5f, 0.0f));
    }
    for (int f = 0; f < 2; ++f) {
      renderer.slotIndex = static_cast<std::uint32_t>(f) & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera_, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    Frame frame;
    EXPECT_TRUE(device->ReadImage(scene.Target(TargetId::Occlusion), frame.occlusion));
    EXPECT_TRUE(device->ReadImage(scene.Target(TargetId::Hdr), frame.hdr));
    EXPECT_EQ(frame.occlusion.size(), std::size_t{kWidth} * kHeight);
    EXPECT_EQ(frame.hdr.size(), std::size_t{kWidth} * kHeight * 8);
    return frame;
  }

  // The pixel under a world point of the camera view.
  std::size_t PixelOf(const glm::vec3& world) const {
    const glm::vec4 clip = scene.CameraViewProjection() * glm::vec4(world, 1.0f);
    const int x = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * kWidth);
    const int y = static_cast<int>((clip.y / clip.w * 0.5f + 0.5f) * kHeight);
    EXPECT_TRUE(x >= 0 && x < kWidth && y >= 0 && y < kHeight) << x << "," << y;
    return static_cast<std::size_t>(std::clamp(y, 0, kHeight - 1)) * kWidth +
           static_cast<std::size_t>(std::clamp(x, 0, kWidth - 1));
  }
  static float OcclusionAt(const Frame& f, std::size_t pixel) {
    return pixel < f.occlusion.size() ? f.occlusion[pixel] / 255.0f : -1.0f;
  }
  static float HdrRedAt(const Frame& f, std::size_t pixel) {
    if (pixel * 8 + 2 > f.hdr.size()) return -1.0f;
    std::uint16_t half = 0;
    std::memcpy(&half, f.hdr.data() + pixel * 8, 2);
    return glm::unpackHalf1x16(half);
  }

  // The default probe's ambient alone, at a fixed exposure so that the
  // frames with occlusion on and off are metered alike.
  SceneLighting AmbientLighting() const {
    SceneLighting lighting = scene.DefaultLighting();
    lighting.valid = 1;
    lighting.fixedExposure = 1;
    return lighting;
  }

  std::unique_ptr<GpuMesh> floor_;
  std::unique_ptr<GpuMesh> box_;
  Camera camera_;
};

TEST_F(SceneOcclusionVulkan, TheFloorAtTheBaseOfABoxIsMoreOccludedThanTheOpenFloor) {
  test::LogCapture log;
  ASSERT_NE(scene.renderOptions.toggles.occlusion, 0);  // on by default
  const Frame frame = Render(true, AmbientLighting());
  const float crease = OcclusionAt(frame, PixelOf(kCrease));
  const float open = OcclusionAt(frame, PixelOf(kOpen));
  EXPECT_GT(open, 0.95f);
  EXPECT_LT(crease, open - 0.1f);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(SceneOcclusionVulkan, AFlatOpenFloorStaysOpen) {
  test::LogCapture log;
  const Frame frame = Render(false, AmbientLighting());
  ASSERT_EQ(frame.occlusion.size(), std::size_t{kWidth} * kHeight);
  std::uint8_t darkest = 255;
  for (const std::uint8_t v : frame.occlusion) darkest = std::min(darkest, v);
  EXPECT_GE(darkest, 245) << "the darkest occlusion texel of a bare floor";
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

// Compose darkens the ambient share of the diffuse light: the crease lit by
// the probe alone is darker with the occlusion on than off, the open floor
// keeps its colour, and a crease lit by a lamp alone (no probe) keeps its
// colour too.
TEST_F(SceneOcclusionVulkan, ComposeDarkensTheAmbientLightOfTheCreaseOnly) {
  test::LogCapture log;
  const SceneLighting ambient = AmbientLighting();
  SceneLighting lamp = ambient;
  lamp.probes.clear();
  SceneLight point;
  point.name = "point";
  point.position = {0, 2, 2};
  point.colour = glm::vec3(10.0f);
  point.outerRange = 6.0f;
  lamp.lights.push_back(point);

  scene.renderOptions.toggles.occlusion = 1;
  const Frame ambientOn = Render(true, ambient);
  const Frame lampOn = Render(true, lamp);
  scene.renderOptions.toggles.occlusion = 0;
  const Frame ambientOff = Render(true, ambient);
  const Frame lampOff = Render(true, lamp);

  const std::size_t crease = PixelOf(kCrease);
  const std::size_t open = PixelOf(kOpen);
  ASSERT_GT(HdrRedAt(ambientOff, crease), 0.0f);
  EXPECT_LT(HdrRedAt(ambientOn, crease), 0.9f * HdrRedAt(ambientOff, crease));
  EXPECT_NEAR(HdrRedAt(ambientOn, open), HdrRedAt(ambientOff, open), 0.03f * HdrRedAt(ambientOff, open));
  ASSERT_GT(HdrRedAt(lampOff, crease), 0.0f);
  EXPECT_NEAR(HdrRedAt(lampOn, crease), HdrRedAt(lampOff, crease), 0.01f * HdrRedAt(lampOff, crease));
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
