// The upscaling passes on lavapipe with the validation layer (any validation
// message logs as an error): the eight pipelines, whole frames of the
// spatial upscale at performance quality, and the bypass copy of a backend
// read back through the resolve.
//
// The bypass switch is read once per process on the first upscaled frame,
// so its test comes first in this file and no earlier test upscales.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"
#include "support/vulkan/vulkan_context.h"
#include "upscale/host/upscale_host.h"

namespace hv {
namespace {

using ::testing::IsEmpty;

class PassBackend final : public UpscaleBackend {
 public:
  UpscalerKind Kind() const override { return UpscalerKind::Dlss; }
  bool Init(std::string&) override { return true; }
  bool Configure(const UpscaleConfig&) override { return true; }
  bool Evaluate(const UpscaleFrame&) override {
    ++evaluations;
    return true;
  }
  void Release() override {}
  int evaluations = 0;
};

class UpscaleVulkan : public test::SceneVulkanTest {
 protected:
  void Start(UpscalerKind kind, UpscaleQuality quality) {
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(320, 180);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    host.makers.streamlineLoaded = [] { return false; };
    host.makers.dlss = [this](vk::Context&) {
      auto b = std::make_unique<PassBackend>();
      backend = b.get();
      return b;
    };
    host.DeviceCreated(*ctx);
    scene.upscaleHost = &host;
    scene.upscaleHooks.requestMultiplier = [](std::uint32_t) {};
    scene.upscaleHooks.streamlineLoaded = [] { return false; };
    scene.upscaleSelection.upscaler = kind;
    scene.upscaleSelection.quality = quality;
    floor = scene.UploadMesh(test::Floor());
    ASSERT_TRUE(floor);
    items.resize(1);
    items[0].mesh = floor.get();
    lighting = scene.DefaultLighting();
    lighting.valid = 1;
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
    camera.position = {0, 5, 7};
    camera.pitch = -0.62f;
    camera.fieldOfView = 1.0f;
    camera.nearPlane = 0.1f;
  }
  void TearDown() override {
    if (floor) scene.ReleaseMesh(*floor);
    floor.reset();
    test::SceneVulkanTest::TearDown();
  }
  void Frames(int n) {
    for (int frame = 0; frame < n; ++frame) {
      renderer.slotIndex = static_cast<std::uint32_t>(frame) & 1u;
      device->Submit([&](gpu::CommandList& list) {
        renderer.UseCommandList(&list);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
  }

  UpscaleHost host;
  PassBackend* backend = nullptr;
  std::unique_ptr<GpuMesh> floor;
  std::vector<DrawItem> items;
  SceneLighting lighting;
  Camera camera;
};

std::vector<std::uint16_t> Halves(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint16_t> h(bytes.size() / 2);
  std::memcpy(h.data(), bytes.data(), h.size() * 2);
  return h;
}

TEST_F(UpscaleVulkan, BypassPutsTheRenderSizeImageInTheTopLeftCorner) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  setenv("HV_UPSCALE_BYPASS", "1", 1);
  test::LogCapture log;
  scene.frameDiagnosticsAttached = true;  // the resolved colour can be read back
  Start(UpscalerKind::Dlss, UpscaleQuality::Performance);
  Frames(3);
  unsetenv("HV_UPSCALE_BYPASS");
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->evaluations, 0);  // bypassed
  EXPECT_EQ(scene.LastResolveWords()[0], 1u);
  gpu::RenderTarget hdrTarget = scene.Target(TargetId::Hdr);
  gpu::RenderTarget resolvedTarget = scene.UpscaleTargetImage(SceneRenderer::kUpscaleResolved);
  const auto hdr = Halves(test::ReadTarget(*device, scene, hdrTarget, [](gpu::CommandList&) {}));
  const auto resolved = Halves(test::ReadTarget(*device, scene, resolvedTarget, [](gpu::CommandList&) {}));
  ASSERT_EQ(hdr.size(), 160u * 90 * 4);
  ASSERT_EQ(resolved.size(), 320u * 180 * 4);
  std::size_t same = 0, lit = 0;
  for (std::uint32_t y = 0; y < 90; ++y) {
    for (std::uint32_t x = 0; x < 160 * 4; ++x) {
      // The resolve's filtered fetch at texel centres may round in the last
      // bits of a half float.
      const float a = glm::unpackHalf1x16(hdr[y * 160 * 4 + x]);
      const float b = glm::unpackHalf1x16(resolved[y * 320 * 4 + x]);
      same += std::abs(a - b) <= 0.002f * std::max(1.0f, std::abs(a)) ? 1 : 0;
      lit += (x % 4 != 3 && a != 0.0f) ? 1 : 0;
    }
  }
  EXPECT_EQ(same, 160u * 90 * 4);
  EXPECT_GT(lit, 1000u);
  // Beyond the corner the upscaled colour was never written: still cleared.
  EXPECT_EQ(resolved[(179 * 320 + 319) * 4], 0u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(UpscaleVulkan, MakesItsEightPipelines) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  for (std::uint32_t p = 0; p < SceneRenderer::kUpscalePipelineCount; ++p) {
    EXPECT_NE(scene.UpscalePipelineHandle(static_cast<SceneRenderer::UpscalePipeline>(p)), 0u) << p;
  }
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

TEST_F(UpscaleVulkan, SpatialUpscaleAtPerformanceRendersAPicture) {
  if (device == nullptr) GTEST_SKIP() << "no Vulkan device";
  test::LogCapture log;
  Start(UpscalerKind::Spatial, UpscaleQuality::Performance);
  Frames(4);
  EXPECT_EQ(scene.RenderExtent(), (gpu::Extent2D{160, 90}));
  EXPECT_EQ(scene.Upscale().phaseCount, 32);
  EXPECT_TRUE(scene.Upscale().status.empty());
  EXPECT_EQ(scene.LastResolveWords()[0], 0u);
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(device->ReadImage(renderer.sceneColour, out));
  ASSERT_EQ(out.size(), 320u * 180 * 4);
  // Not one flat colour: the lit floor against the dark.
  std::size_t differing = 0;
  for (std::size_t i = 4; i < out.size(); i += 4) {
    differing += std::memcmp(&out[i], &out[0], 3) != 0 ? 1 : 0;
  }
  EXPECT_GT(differing, 1000u);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
