// The scene renderer on lavapipe with the validation layer: start-up with
// every pipeline of the main table, the render targets at 320 x 180 read
// back as zero, every frame-table slot read by a shader through the slot
// switch, and shutdown. Shadow quality 1 (an 8192-pixel atlas is too big
// for the software rasteriser's tests).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "render/output/renderer.h"
#include "render/scene/builtin_tables.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;

class SceneVulkan : public test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (device == nullptr) return;
    renderer.UseDevice(device, false, 0);
    ASSERT_TRUE(textures.Init(device));
    scene.options.graphics.shadow_quality = 1;
  }
  void TearDown() override {
    scene.Shutdown();
    textures.Release();
    VulkanContextTest::TearDown();
  }

  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
};

TEST_F(SceneVulkan, StartsMakesTargetsAndShowsEverySlot) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  EXPECT_THAT(log.Lines("error"), IsEmpty());
  EXPECT_THAT(log.Lines("info"), Contains("graphics: shadow atlas 2048x2048, tile 512 px"));
  EXPECT_TRUE(scene.SubsurfaceAvailable());
  for (std::uint32_t p = 0; p < SceneRenderer::kPipelineCount; ++p) {
    EXPECT_NE(scene.PipelineHandle(static_cast<SceneRenderer::Pipeline>(p)), 0u) << p;
  }

  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  // Targets a copy can read: cleared to zero.
  for (TargetId id : {TargetId::Albedo, TargetId::Normal, TargetId::Hdr, TargetId::PostA, TargetId::Occlusion,
                      TargetId::NearFarDepth}) {
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(device->ReadImage(scene.Target(id), bytes)) << TargetInfo(id).name;
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), 0), static_cast<std::ptrdiff_t>(bytes.size()))
        << TargetInfo(id).name;
  }

  // Every slot of the table, read by a compute shader into the luminance
  // buffer of slot 0.
  gpu::ComputePipelineDesc desc;
  desc.layout = scene.ScenePipelineLayout();
  desc.shader = "test_frame_slots.comp";
  const std::uint64_t pipeline = device->CreateComputePipeline(desc);
  ASSERT_NE(pipeline, 0u);
  const std::uint64_t sets[2] = {textures.Set(), scene.Slot(0).renderSet};
  device->Submit([&](gpu::CommandList& list) {
    list.BindPipeline(1, pipeline);
    list.BindSets(1, scene.ScenePipelineLayout(), 0, sets);
    const std::uint8_t push[128] = {};
    list.PushConstants(scene.ScenePipelineLayout(), 0x31, 0, 128, push);
    list.Dispatch(1, 1, 1);
    list.MemoryBarrier(0x800, 0x40, 0x4000, 0x2000);  // compute writes to host reads
  });
  device->DestroyPipeline(pipeline);
  const gpu::BufferResource& lum = scene.Slot(0).luminance;
  device->InvalidateBuffer(lum, 0, 64 * 16);
  float texels[64][4];
  std::memcpy(texels, lum.mapped, sizeof(texels));
  const auto white = [&](std::size_t slot) {
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(texels[slot][c], 1.0f) << slot << " " << c;
  };
  for (std::size_t slot = 0; slot < 64; ++slot) {
    if (slot == 24) {
      EXPECT_FLOAT_EQ(texels[slot][0], 1.0f);  // Fresnel (0, 0) = 255
    } else if (slot == 25) {
      EXPECT_FLOAT_EQ(texels[slot][3], 0.0f);  // material placeholder row 0: alpha 0
      EXPECT_FLOAT_EQ(texels[slot][0], 1.0f);
    } else if (slot == 26) {
      EXPECT_NEAR(texels[slot][0], 2.0f / 255.0f, 1e-6);  // dither (0, 0)
      EXPECT_NEAR(texels[slot][2], 64.0f / 255.0f, 1e-6);
    } else if (slot == 27 || slot == 28) {
      // The default grading at black: black, alpha through the curve to 1.
      EXPECT_FLOAT_EQ(texels[slot][0], 0.0f);
      EXPECT_FLOAT_EQ(texels[slot][3], 1.0f);
    } else if (slot == 29 || slot == 30 || slot == 31 || slot == 43 || slot == 44 || slot == 45 || slot == 55 ||
               (slot >= 48 && slot <= 53)) {
      // Placeholders, the upscaler's slots and the upscaler-only targets.
      white(slot);
    } else {
      // A render target cleared to zero, or a depth image (the atlas
      // included) cleared to the far plane.
      for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(texels[slot][c], 0.0f) << slot << " " << c;
    }
  }

  // The HDR switch remakes the pipelines and then the targets, cleanly.
  scene.SetHdrOutput(true);
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  EXPECT_EQ(scene.Target(TargetId::PostA).format, gpu::Format::R16G16B16A16_SFLOAT);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
