// The scene renderer's recording members and the frame upload on the fake
// device: the sets bound for each frame slot, the layout they push with and
// the upload into the slot's own buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "render/output/renderer.h"
#include "render/scene/frame_constants.h"
#include "render/scene/scene_renderer.h"
#include "render/scene/view_record.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::FakeDevice;

class SceneFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    renderer.UseDevice(&device, true, 0);
    ASSERT_TRUE(textures.Init(&device));
    ASSERT_TRUE(scene.Init(renderer, textures));
  }
  void TearDown() override {
    scene.Shutdown();
    textures.Release();
    EXPECT_EQ(device.LiveObjects(), 0u);
  }
  FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
};

TEST_F(SceneFrame, BindsTheMaterialAndFrameSets) {
  FakeCommandList cmd;
  scene.BindSceneSets(cmd, 1);
  scene.upscaledOutputSets = true;
  scene.BindSceneSets(cmd, 0);
  ASSERT_EQ(cmd.commands.size(), 2u);
  const std::uint64_t slot = renderer.frameIndex() % SceneRenderer::kFrameSlots;
  EXPECT_EQ(cmd.commands[0].args, (std::vector<std::uint64_t>{1, scene.ScenePipelineLayout(), 0, textures.Set(),
                                                               scene.Slot(static_cast<std::uint32_t>(slot)).renderSet}));
  EXPECT_EQ(cmd.commands[1].args, (std::vector<std::uint64_t>{0, scene.ScenePipelineLayout(), 0, textures.Set(),
                                                               scene.Slot(static_cast<std::uint32_t>(slot)).outputSet}));
  EXPECT_NE(cmd.commands[0].args[4], cmd.commands[1].args[4]);

  std::array<std::uint8_t, 128> block{};
  scene.DrawFullscreen(cmd, scene.PipelineHandle(SceneRenderer::kCompose), block.data());
  EXPECT_EQ(cmd.commands[3].op, "PushConstants");
  EXPECT_EQ(cmd.commands[3].args[0], scene.ScenePipelineLayout());
}

TEST_F(SceneFrame, UploadGoesToTheSlotsOwnBuffers) {
  const SceneRenderer::FrameSlot& one = scene.Slot(1);
  const SceneRenderer::FrameSlot& zero = scene.Slot(0);
  ASSERT_NE(one.frameData.mapped, nullptr);
  ASSERT_NE(one.skinMatrices.mapped, nullptr);
  std::memset(zero.frameData.mapped, 0x5A, zero.frameData.size);
  auto& cpu = scene.FrameConstants();
  ASSERT_EQ(cpu.size(), kFrameConstantsBytes);
  std::memset(cpu.data(), 0x11, 336);
  scene.Counts() = {1, 0, 0};
  scene.UploadFrameConstants(1);
  EXPECT_EQ(std::memcmp(one.frameData.mapped, cpu.data(), 336), 0);
  EXPECT_EQ(static_cast<std::uint8_t*>(zero.frameData.mapped)[0], 0x5A);
  glm::vec4 flags;
  std::memcpy(&flags, static_cast<std::uint8_t*>(one.frameData.mapped) + 230576, sizeof flags);
  EXPECT_EQ(flags, glm::vec4(scene.Enhanced() ? 1.0f : 0.0f, 1.0f, 0.0f, 0.0f));
}

struct GatherFixture {
  GpuMesh crate;
  std::vector<DrawItem> items;
  SceneLighting lighting;
  GatherFixture() {
    crate.name = "/Assets/crate.fmdl";
    crate.boundsMin = glm::vec3(-0.5f);
    crate.boundsMax = glm::vec3(0.5f);
    crate.submeshes.resize(2);
    DrawItem item;
    item.mesh = &crate;
    item.world[3] = glm::vec4(0, 0, -5, 1);
    items.push_back(item);
    DrawItem behindWall = item;
    behindWall.world[3] = glm::vec4(0, 0, -20, 1);
    items.push_back(behindWall);
    SceneLight lamp;
    lamp.name = "lamp";
    lamp.position = {0, 0, -4};
    lamp.outerRange = 2.0f;
    lamp.colour = glm::vec3(1.0f);
    lighting.lights.push_back(lamp);
    SceneLight hidden = lamp;
    hidden.name = "hidden";
    hidden.position = {0, 0, -30};
    lighting.lights.push_back(hidden);
    lighting.probes.resize(3);
    OccluderPolygon wall;
    wall.vertices = {glm::vec3(-8, -8, -10), glm::vec3(8, -8, -10), glm::vec3(8, 8, -10), glm::vec3(-8, 8, -10)};
    wall.count = 4;
    lighting.occluders.push_back(wall);
  }
};

TEST_F(SceneFrame, GathersViewsDrawsLightsAndProbes) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  Camera camera;
  camera.fieldOfView = 1.2f;
  scene.GatherScene(camera, f.items, f.lighting);

  EXPECT_EQ(scene.Counts().views, 2u);
  EXPECT_EQ(scene.OutputView(), 0u);
  EXPECT_EQ(scene.MotionView(), 1u);
  const auto& block = scene.FrameConstants();
  const glm::mat4 projection = CameraProjection(1.2f, 320.0f / 180.0f, camera.nearPlane);
  EXPECT_EQ(ReadViewMatrix(block, 0, kViewRecordViewProjection), projection * camera.ViewMatrix());
  EXPECT_EQ(ReadViewMatrix(block, 1, kViewRecordInverseForward), projection * camera.ViewMatrix());
  // The settled dominant light, straight down, in view space with weight 1.
  EXPECT_EQ(ReadViewVec4(block, 0, kViewRecordUp), glm::vec4(0, -1, 0, 1));

  // Four submeshes gathered; the far crate is behind the wall.
  ASSERT_EQ(scene.Stats().draws, 4u);
  const auto& draws = scene.DrawList().Draws();
  EXPECT_EQ(draws[0].occludedMask, 0);
  EXPECT_EQ(draws[2].occludedMask, 1);
  EXPECT_EQ(scene.CameraOccluders().volumes.size(), 1u);

  // The lamp is culled in, the light behind the wall is not.
  ASSERT_EQ(scene.Lights().lights.size(), 1u);
  EXPECT_EQ(scene.Lights().lights[0]->name, "lamp");
  EXPECT_EQ(scene.Counts().lightRecords, 1u);
  EXPECT_EQ(scene.Counts().probes, 3u);
  EXPECT_EQ(scene.Stats().shadowViews, 0u);
}

TEST_F(SceneFrame, UpscalingAddsTheOutputView) {
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  GatherFixture f;
  scene.upscaling = true;
  scene.upscalerJitter = {0.01f, -0.02f};
  scene.GatherScene(Camera{}, f.items, f.lighting);
  EXPECT_EQ(scene.Counts().views, 3u);
  EXPECT_EQ(scene.OutputView(), 2u);
  const auto& block = scene.FrameConstants();
  EXPECT_EQ(ReadViewVec4(block, 2, kViewRecordJitter), glm::vec4(0.0f));
  const glm::vec4 jitter = ReadViewVec4(block, 0, kViewRecordJitter);
  EXPECT_EQ(jitter.x, 0.01f);
  EXPECT_EQ(jitter.y, -0.02f);
  EXPECT_EQ(ReadViewMatrix(block, 2, kViewRecordViewProjection), scene.CameraViewProjection());
  EXPECT_NE(ReadViewMatrix(block, 0, kViewRecordViewProjection), scene.CameraViewProjection());
}

}  // namespace
}  // namespace hv
