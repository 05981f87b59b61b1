// The effects pass under the scene renderer on lavapipe with the validation
// layer: all five hooks bound as the frame loop binds them, frames of both
// slots with a list of every kind of group (world additive and premultiplied,
// an opaque liquid that copies the scene and writes depth, a lens flare and
// a screen quad) record without a validation message, and the effects
// change the picture.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/effects/vfx_pass.h"
#include "render/scene/view_pass.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"
#include "vfs/vfs.h"

namespace hv {
namespace {

vfx::Quad MakeQuad(glm::vec3 centre, float half, glm::vec4 colour, std::uint32_t flags) {
  vfx::Quad q;
  q.corners[0] = {centre.x - half, centre.y + half, centre.z, 1.0f};
  q.corners[1] = {centre.x + half, centre.y + half, centre.z, 1.0f};
  q.corners[2] = {centre.x - half, centre.y - half, centre.z, 1.0f};
  q.corners[3] = {centre.x + half, centre.y - half, centre.z, 1.0f};
  q.uv[0] = {0.0f, 0.0f};
  q.uv[1] = {1.0f, 1.0f};
  q.uv[2] = q.uv[0];
  q.uv[3] = q.uv[1];
  q.colour = colour;
  q.flags = flags;
  q.texture = TextureManager::kWhite;
  return q;
}

vfx::QuadGroup MakeGroup(std::uint8_t space, std::uint32_t first, std::uint8_t blend, float depth) {
  vfx::QuadGroup g;
  g.space = space;
  g.firstQuad = first;
  g.quadCount = 1;
  g.blendMode = blend;
  g.depth = depth;
  return g;
}

class VfxSceneVulkan : public test::SceneVulkanTest {
 protected:
  void TearDown() override {
    if (device != nullptr) {
      device->WaitIdle();
      scene.forwardEffects = nullptr;
      scene.depthEffects = nullptr;
      scene.filterEffects = nullptr;
      scene.effectsPhase = nullptr;
      scene.effectList = nullptr;
      pass.Release();
    }
    SceneVulkanTest::TearDown();
  }

  // Renders `frames` frames with the pass's hooks, handing it `list` (a
  // copy) before each; the output picture of the last.
  std::vector<std::uint8_t> Frames(int frames, const vfx::RenderList& list, const std::vector<DrawItem>& items,
                                   const SceneLighting& lighting, const Camera& camera) {
    for (int f = 0; f < frames; ++f) {
      vfx::RenderList copy = list;
      pass.SetList(copy);
      ++renderer.frameCount;
      renderer.slotIndex = static_cast<std::uint32_t>(renderer.frameCount & 1u);
      device->Submit([&](gpu::CommandList& cmd) {
        renderer.UseCommandList(&cmd);
        scene.Render(camera, items, lighting, 1.0f / 60.0f);
        renderer.UseCommandList(nullptr);
      });
    }
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(device->ReadImage(renderer.sceneColour, out));
    return out;
  }

  Vfs vfs;
  VfxPass pass;
};

TEST_F(VfxSceneVulkan, EveryKindOfGroupRecordsCleanlyThroughTheHooks) {
  ASSERT_TRUE(scene.Init(renderer, textures));
  renderer.SetOutputSize(160, 90);
  ASSERT_TRUE(renderer.EnsureOutputTargets());
  ASSERT_TRUE(pass.Init(&renderer, &textures, &vfs));
  scene.forwardEffects = [this](const SceneVfxContext& c) { pass.RecordWorld(c); };
  scene.depthEffects = [this](const SceneVfxContext& c) { pass.RecordLiquidDepth(c); };
  scene.filterEffects = [this](const SceneFilterContext& c) { pass.RecordFilter(c); };
  scene.effectsPhase = [this](unsigned spaces) { return pass.HasGroups(spaces); };
  scene.effectList = &pass.List();

  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(test::Floor());
  ASSERT_NE(floor, nullptr);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  SceneLighting lighting = scene.DefaultLighting();
  Camera camera;
  camera.position = {0, 2, 6};
  camera.pitch = -0.3f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  const std::vector<std::uint8_t> plain = Frames(2, {}, items, lighting, camera);

  vfx::RenderList list;
  list.nearZ = 0.1f;
  list.quads.push_back(MakeQuad({-1.0f, 1.0f, 0.0f}, 0.6f, {4.0f, 2.0f, 1.0f, 1.0f}, vfx::kQuadNoExposure));
  list.groups.push_back(MakeGroup(vfx::kSpaceWorld, 0, 1, 6.0f));  // additive
  list.quads.push_back(MakeQuad({1.0f, 1.0f, 0.0f}, 0.6f, {0.2f, 2.0f, 0.2f, 0.7f},
                                vfx::kQuadNoExposure | vfx::kQuadSoft));
  list.quads.back().softFactor = 2.0f;
  list.groups.push_back(MakeGroup(vfx::kSpaceWorld, 1, 0, 5.0f));  // premultiplied: the effects target
  list.quads.push_back(MakeQuad({0.0f, 0.5f, 1.0f}, 0.4f, {0.5f, 0.5f, 1.0f, 1.0f},
                                vfx::kQuadLiquid | vfx::kQuadVertexFlag));
  vfx::QuadGroup liquid = MakeGroup(vfx::kSpaceWorld, 2, 0, 4.0f);
  liquid.liquid = 1;
  liquid.liquidOpaque = 1;
  list.groups.push_back(liquid);
  list.quads.push_back(MakeQuad({0.5f, -0.5f, 0.0f}, 0.1f, {1.0f, 1.0f, 1.0f, 1.0f}, vfx::kQuadNoExposure));
  list.groups.push_back(MakeGroup(vfx::kSpaceFlare, 3, 1, 0.0f));
  list.quads.push_back(MakeQuad({-0.5f, -0.5f, 0.0f}, 0.1f, {1.0f, 1.0f, 1.0f, 0.5f},
                                vfx::kQuadNoExposure | vfx::kQuadScreen));
  list.groups.push_back(MakeGroup(vfx::kSpaceScreen, 4, 0, 0.0f));

  test::LogCapture log;
  const std::vector<std::uint8_t> drawn = Frames(4, list, items, lighting, camera);
  EXPECT_THAT(log.Lines("error"), ::testing::IsEmpty());
  ASSERT_EQ(drawn.size(), plain.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < drawn.size(); ++i) changed += drawn[i] != plain[i] ? 1 : 0;
  EXPECT_GT(changed, 0u);
  // Both slots recorded views of their own.
  EXPECT_GE(pass.ViewCount(0), 1u);
  EXPECT_GE(pass.ViewCount(1), 1u);
  device->WaitIdle();
  scene.ReleaseMesh(*floor);
}

}  // namespace
}  // namespace hv
