// The scene renderer's recording members and the frame upload on the fake
// device: the sets bound for each frame slot, the layout they push with and
// the upload into the slot's own buffers.
#include <gtest/gtest.h>

#include <cstring>

#include "render/output/renderer.h"
#include "render/scene/frame_constants.h"
#include "render/scene/scene_renderer.h"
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

}  // namespace
}  // namespace hv
