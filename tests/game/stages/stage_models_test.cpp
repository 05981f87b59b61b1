// Stage loading with the model cache on the fake device: model instances,
// references, and the collision of models a mod adds.
#include <gtest/gtest.h>

#include "game/stages/stage_manager.h"
#include "mods/modset/mod_set.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_stages.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

struct StageModelsTest : ::testing::Test {
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
    ASSERT_TRUE(vfs.MountGame(dir.path()));
    device.info.maxStageSamplers = 1u << 20;
    device.info.maxStageSampledImages = 1u << 20;
    ASSERT_TRUE(textures.Init(&device));
    scene.SetDevice(&device);
  }
  void TearDown() override { mods::SetCurrentModSet(nullptr); }

  test::ScratchDir dir;
  Vfs vfs;
  test::FakeDevice device;
  TextureManager textures;
  SceneRenderer scene;
};

TEST_F(StageModelsTest, SharedModelTakesOneReferenceAndAddedModelsBringTheirCollision) {
  const std::string hallModel = "/Assets/qorv/level/hallway/hall_a/hall.fmdl";
  mods::ModSet set;
  for (const char* mode : {"box", "mesh", "none"}) {
    mods::LevelAddition add;
    add.mod = "props";
    add.stage = "hall_a";
    add.model = hallModel;
    add.name = std::string("added_") + mode;
    add.collision = mode;
    set.levelAdditions.push_back(add);
  }
  mods::SetCurrentModSet(&set);
  ModelCache cache(vfs, scene, textures);
  {
    StageManager manager(vfs, &cache);
    Stage* stage = manager.LoadCurrentStage(test::kHallwayStageA);
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->models.size(), 4u);  // the hall and the three added
    EXPECT_EQ(stage->modelPaths, std::vector<std::string>{hallModel});
    const ModelEntry* entry = cache.Get(hallModel);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->stageRefs, 1);
    // The geometry file's piece, then the box and the mesh of the added models.
    ASSERT_EQ(stage->collisionPieces.size(), 3u);
    const auto& box = stage->collisionPieces[1];
    ASSERT_EQ(box.triangles.size(), 12u);
    EXPECT_TRUE(box.geometryPath.empty());
    EXPECT_EQ(box.entity, nullptr);
    for (const GeomTriangle& t : box.triangles) {
      EXPECT_EQ(t.leafAttribute, 0x200u);
      EXPECT_EQ(t.flags, 0u);
      EXPECT_EQ(t.material, 0u);
    }
    EXPECT_EQ(box.triangles[0].a, glm::vec3(-2, 0, 0));
    EXPECT_EQ(box.triangles[0].b, glm::vec3(2, 0, 0));
    EXPECT_EQ(box.triangles[0].c, glm::vec3(2, 3, 0));
    EXPECT_EQ(stage->collisionPieces[2].triangles.size(), 12u);  // six quads of the hall's mesh
    std::vector<DrawItem> draws;
    manager.CollectModelDraws(draws);
    EXPECT_EQ(draws.size(), 4u);
  }
  EXPECT_EQ(cache.Get(hallModel)->stageRefs, 0);  // released with the manager
}

}  // namespace
}  // namespace hv::game
