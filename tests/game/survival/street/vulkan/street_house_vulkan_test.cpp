// The street house meshes built from the street sheets fixture through the
// model cache, the scene renderer and the texture manager on lavapipe.
#include <gtest/gtest.h>

#include <memory>

#include "game/survival/street/street_house_meshes.h"
#include "game/survival/street/street_tower.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/street_sheets_model.h"
#include "support/vulkan/vulkan_context.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

class StreetHouseVulkan : public hv::test::VulkanContextTest {
 protected:
  void SetUp() override {
    VulkanContextTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(textures.Init(device));
    scene.SetDevice(device);
    overrides->Put(hv::test::kStreetSheetsModelPath, hv::test::StreetSheetsModel());
    vfs.SetOverrides(overrides);
    cache = std::make_unique<ModelCache>(vfs, scene, textures);
  }
  void TearDown() override {
    for (std::unique_ptr<GpuMesh>* mesh : {&out.doorway, &out.facade, &out.madeDoor, &out.backdrop}) {
      if (*mesh) scene.ReleaseMesh(**mesh);
    }
    out.holds.Clear();  // the tower parts' references go back before the cache
    cache.reset();
    textures.Release();
    VulkanContextTest::TearDown();
  }

  std::shared_ptr<hv::test::MemoryOverrides> overrides = std::make_shared<hv::test::MemoryOverrides>();
  Vfs vfs;
  TextureManager textures;
  SceneRenderer scene;
  std::unique_ptr<ModelCache> cache;
  StreetHouseMeshes out;
};

TEST_F(StreetHouseVulkan, TheTowerAndTheHouseUpload) {
  hv::test::LogCapture log;
  ASSERT_TRUE(BuildStreetHouseMeshes(*cache, 16, out));
  for (const GpuMesh* part : {out.towerBase, out.towerStorey, out.towerTop}) {
    ASSERT_NE(part, nullptr);
    EXPECT_GT(part->indexBuffer.size, 0u);
    EXPECT_GT(part->vertexBuffer.size, 0u);
  }
  EXPECT_EQ(out.towerBase->name, TowerPartKey(TowerPart::Base));
  ASSERT_NE(out.doorway, nullptr);
  ASSERT_NE(out.facade, nullptr);
  ASSERT_NE(out.madeDoor, nullptr);
  ASSERT_NE(out.backdrop, nullptr);
  EXPECT_EQ(out.backdrop->name, "street_backdrop");
  EXPECT_GT(out.madeDoor->vertexBuffer.size, 0u);
  EXPECT_EQ(log.LinesStartingWith("street: the tower built, 16 storeys, its cornice 67.3 m up").size(), 1u);
  // A second build replaces the owned meshes and keeps the cached parts.
  const GpuMesh* base = out.towerBase;
  ASSERT_TRUE(BuildStreetHouseMeshes(*cache, 5, out));
  EXPECT_EQ(out.towerBase, base);
  EXPECT_EQ(out.storeyCount, 2);
}

}  // namespace
}  // namespace hv::game
