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
#include "render/scene/frame_constants.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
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

MeshData Quad(const char* name) {
  MeshData mesh;
  mesh.name = name;
  for (const glm::vec2 p : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
    Vertex v;
    v.position = glm::vec3(p, 0.0f);
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 2, 0, 2, 3};
  SubMesh sub;
  sub.indexCount = 6;
  mesh.submeshes.push_back(sub);
  mesh.boundsMin = {-1, -1, 0};
  mesh.boundsMax = {1, 1, 0};
  return mesh;
}

// Gathered draws of two meshes recorded through the shadow pipeline into a
// depth target, after the frame constants upload: every pixel takes the
// depth the uploaded view record gives, with no validation message.
TEST_F(SceneVulkan, RecordsDrawsThroughTheUploadedViewRecord) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::unique_ptr<GpuMesh> a = scene.UploadMesh(Quad("a"));
  std::unique_ptr<GpuMesh> b = scene.UploadMesh(Quad("b"));
  ASSERT_TRUE(a && b);

  glm::mat4 projection(1.0f);
  projection[3][2] = 0.5f;  // every point at depth 0.5
  ASSERT_TRUE(WriteViewRecord(scene.FrameConstants(), 0, projection, glm::mat4(1.0f), glm::vec3(0.0f),
                              glm::vec4(0.0f), ViewFrameValues{}));
  scene.Counts() = {1, 0, 0};
  scene.UploadFrameConstants(renderer.frameIndex() % SceneRenderer::kFrameSlots);

  gpu::RenderTarget depth;
  ASSERT_TRUE(scene.MakeTarget(depth, gpu::Format::D32_SFLOAT, {64, 64},
                               gpu::kUsageDepthAttachment | gpu::kUsageTransferSrc, TargetKind::Depth));
  gpu::BufferResource readback;
  gpu::BufferDesc readDesc;
  readDesc.size = 64 * 64 * 4;
  readDesc.usage = gpu::kUsageTransferDst;
  readDesc.readback = true;
  readDesc.name = "test depth readback";
  ASSERT_TRUE(device->CreateBuffer(readDesc, readback));
  std::vector<GatheredDraw> draws(3);
  for (std::size_t i = 0; i < draws.size(); ++i) {
    const GpuMesh* mesh = i == 1 ? b.get() : a.get();
    draws[i].mesh = mesh;
    draws[i].submesh = &mesh->submeshes[0];
  }
  device->Submit([&](gpu::CommandList& list) {
    gpu::ImageTransition to{&depth, 1000241000};
    list.TransitionImages(std::span(&to, 1));
    list.BeginPass({0, 0, 64, 64}, {}, &depth, false, gpu::kLoadOpClear);
    list.BindPipeline(0, scene.PipelineHandle(SceneRenderer::kShadow));
    scene.BindSceneSets(list, 0);
    list.SetDepthBias(0.0f, 0.0f, 0.0f);
    DrawRecordingState state;
    for (const GatheredDraw& d : draws) scene.RecordDraw(list, state, d, 0, 0, 0, nullptr, 0, 1);
    list.EndRendering();
    // Read the depth aspect back (transfer-source layout, 6).
    to.newLayout = 6;
    list.TransitionImages(std::span(&to, 1));
    gpu::BufferImageCopy region;
    region.subresource.aspectMask = 2;
    region.imageExtent = {64, 64, 1};
    list.CopyImageToBuffer(depth, 6, readback, std::span(&region, 1));
    list.MemoryBarrier(0x1000, 0x1000, 0x4000, 0x2000);  // transfer writes to host reads
  });
  device->InvalidateBuffer(readback, 0, readback.size);
  std::vector<float> depths(64 * 64);
  std::memcpy(depths.data(), readback.mapped, depths.size() * sizeof(float));
  EXPECT_EQ(std::count(depths.begin(), depths.end(), 0.5f), 64 * 64);

  device->DestroyBuffer(readback);
  device->DestroyImage(depth);
  scene.ReleaseMesh(*a);
  scene.ReleaseMesh(*b);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
