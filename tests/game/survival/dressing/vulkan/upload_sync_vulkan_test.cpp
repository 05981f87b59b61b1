// Rewriting what a frame in flight reads, under the validation layer's
// synchronization validation (between submissions too): a frame that draws
// the street map is submitted without waiting, then the street is paved
// into the map's vertex buffer; a frame that reads the material table is
// submitted without waiting, then the table is rewritten through the upload
// path (the texture manager's on a device whose table is not host-mapped).
// Neither may report a hazard, nor any other validation error.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "game/survival/dressing/survival_dressing.h"
#include "gpu/device.h"
#include "render/models/model_cache.h"
#include "render/output/renderer.h"
#include "render/scene/scene_lighting.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_street_props.h"
#include "support/vulkan/sync_validation.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class UploadSync : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vulkan.Create()) << "no Vulkan context with synchronization validation";
    device = vulkan.device();
    renderer.UseDevice(device, false, 0);
    ASSERT_TRUE(textures.Init(device));
    scene.options.graphics.shadow_quality = 1;
    ASSERT_TRUE(scene.Init(renderer, textures));
    renderer.SetOutputSize(160, 90);
    ASSERT_TRUE(renderer.EnsureOutputTargets());
    hv::test::SyntheticGame game;
    hv::test::AddStreetProps(game);
    std::string error;
    ASSERT_TRUE(hv::test::WriteSyntheticGame(game, dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
    map = cache->Get(hv::test::kStreetMapModelPath);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->mesh, nullptr);
    camera.position = {-1.0f, 3.0f, -20.0f};
    camera.yaw = 3.14159265f;  // north along the street
    camera.pitch = -0.2f;
    camera.fieldOfView = 1.2f;
    camera.nearPlane = 0.1f;
    camera.farPlane = 300.0f;
    // One frame waited for: the passes' own first-use work is done.
    device->Submit([&](gpu::CommandList& list) { RecordFrame(list); });
    ASSERT_EQ(Joined(vulkan.Take()), "");
  }
  void TearDown() override {
    if (device != nullptr) device->WaitIdle();
    if (cache) cache->ReleaseGpu();
    cache.reset();
    scene.Shutdown();
    textures.Release();
    renderer.DestroyOutputTargets();
  }

  void RecordFrame(gpu::CommandList& list) {
    DrawItem street;
    street.mesh = map->mesh.get();
    renderer.slotIndex = frame++ & 1u;
    renderer.UseCommandList(&list);
    scene.Render(camera, {street}, scene.DefaultLighting(), 1.0f / 60.0f);
    renderer.UseCommandList(nullptr);
  }
  // A frame submitted without waiting for it.
  void SubmitFrameInFlight() {
    device->SubmitDeferred([&](gpu::CommandList& list) { RecordFrame(list); }, gpu::BufferResource{});
  }

  hv::test::SyncValidationContext vulkan;
  gpu::Device* device = nullptr;
  hv::test::ScratchDir dir;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  Vfs vfs;
  std::unique_ptr<ModelCache> cache;
  const ModelEntry* map = nullptr;
  Camera camera;
  std::uint32_t frame = 0;
};

TEST_F(UploadSync, PavingWhileAFrameDrawsTheStreetMap) {
  SurvivalDressing dressing;
  SubmitFrameInFlight();
  dressing.PaveStreet(*cache, true);
  ASSERT_NE(dressing.StreetMaterial(), -1);
  SubmitFrameInFlight();
  dressing.PaveStreet(*cache, false);
  device->WaitIdle();
  EXPECT_EQ(Joined(vulkan.Take()), "");
}

TEST_F(UploadSync, RewritingTheMaterialTableWhileAFrameReadsIt) {
  SubmitFrameInFlight();
  MaterialRecord lit = textures.Materials()[map->mesh->submeshes[15].material];
  lit.color = {0.2f, 0.2f, 0.2f, 1.0f};
  textures.SetMaterial(map->mesh->submeshes[15].material, lit);
  const std::vector<MaterialRecord>& table = textures.Materials();
  ASSERT_TRUE(gpu::UploadBuffer(*device, textures.MaterialBuffer(), table.data(), table.size() * sizeof(MaterialRecord)));
  device->WaitIdle();
  EXPECT_EQ(Joined(vulkan.Take()), "");
}

}  // namespace
}  // namespace hv::game
