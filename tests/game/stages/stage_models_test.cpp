// Stage loading with the model cache on the fake device: model instances,
// references, and the collision of models a mod adds.
#include <array>
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "game/stages/character_controller.h"
#include "game/stages/collision_mesh.h"
#include "game/stages/stage_manager.h"
#include "mods/modset/mod_set.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/scratch.h"
#include "formats/texture/ftex.h"
#include "support/formats/zelk2_writer.h"
#include "support/gpu/fake_device.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_model.h"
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
    EXPECT_EQ(box.triangles[0].b, glm::vec3(2, 3, 0));
    EXPECT_EQ(box.triangles[0].c, glm::vec3(2, 0, 0));
    // Every face turns outward, away from the middle of the box.
    const glm::vec3 middle(0, 1.5f, 5);
    for (const GeomTriangle& t : box.triangles) {
      const glm::vec3 normal = glm::cross(t.b - t.a, t.c - t.a);
      EXPECT_GT(glm::dot(normal, (t.a + t.b + t.c) / 3.0f - middle), 0.0f) << t.a.x << " " << t.a.y << " " << t.a.z;
    }
    // The hall's six quads, its plaque and its swatch tiles.
    EXPECT_EQ(stage->collisionPieces[2].triangles.size(), 14u + 2u * test::kSwatchCount);
    std::vector<DrawItem> draws;
    manager.CollectModelDraws(draws);
    EXPECT_EQ(draws.size(), 4u);
  }
  EXPECT_EQ(cache.Get(hallModel)->stageRefs, 0);  // released with the manager
}

class AddedBoxScale : public StageModelsTest, public ::testing::WithParamInterface<std::array<float, 3>> {};

// The hall model shrunk to a block over x -0.5..0.5, y 0..3, z 3..5 in the
// hall: the player walks at it from each side and stops in front of it. A
// mirroring scale gives the same block and must not turn its faces inward.
TEST_P(AddedBoxScale, AnAddedBoxStopsThePlayerOnTheSideItComesFrom) {
  mods::ModSet set;
  mods::LevelAddition add;
  add.mod = "props";
  add.stage = "hall_a";
  add.model = "/Assets/qorv/level/hallway/hall_a/hall.fmdl";
  add.at = {0, 0, 3};
  add.scale = GetParam();
  set.levelAdditions.push_back(add);  // collision left at its default, "box"
  mods::SetCurrentModSet(&set);
  ModelCache cache(vfs, scene, textures);
  StageManager manager(vfs, &cache);
  ASSERT_NE(manager.LoadCurrentStage(test::kHallwayStageA), nullptr);
  CollisionMesh collision, lineCheck, reflection;
  std::vector<MaterialTriangle> materials;
  manager.RebuildCollision(collision, materials, lineCheck, reflection);

  struct Case {
    const char* name;
    glm::vec3 start;  // feet
    glm::vec3 step;   // per move
    int axis;
    float face;  // the box face the walk meets, on that axis
  };
  const Case cases[] = {
      {"front", {0, 0, 1.5f}, {0, 0, 0.1f}, 2, 3.0f},
      {"behind", {0, 0, 6.5f}, {0, 0, -0.1f}, 2, 5.0f},
      {"left", {-1.5f, 0, 4}, {0.1f, 0, 0}, 0, -0.5f},
      {"right", {1.5f, 0, 4}, {-0.1f, 0, 0}, 0, 0.5f},
  };
  constexpr float kDt = 1.0f / 29.97f;
  for (const Case& c : cases) {
    CharacterController body(MovementSettings{});
    body.position = c.start;
    body.Reset();
    for (int i = 0; i < 30; ++i) body.Move(collision, c.step, kDt, kDt);
    // The body (radius 0.4) rests against the face on the side it came from.
    const float side = c.start[c.axis] < c.face ? -1.0f : 1.0f;
    const float gap = (body.position[c.axis] - c.face) * side;
    EXPECT_GT(gap, 0.35f) << c.name << " ends at " << body.position[c.axis];
    EXPECT_LT(gap, 0.5f) << c.name << " ends at " << body.position[c.axis];
    EXPECT_NEAR(body.position.y, 0.0f, 0.01f) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, AddedBoxScale,
                         ::testing::Values(std::array<float, 3>{0.25f, 1, 0.2f}, std::array<float, 3>{-0.25f, 1, 0.2f}));

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

TEST_F(StageModelsTest, TexturesNamedTwiceAreDecodedOnceAndKnownOnesNot) {
  auto files = std::make_shared<test::FakeOverrides>();
  files->Set("/Assets/copy.fmdl", test::SyntheticSkinnedModel());
  test::Zelk2Writer w;
  std::uint64_t address = 0x100;
  for (const char* model : {test::kSyntheticModelPath, "/Assets/copy.fmdl"}) {
    test::Zelk2Entity& e = w.AddEntity("StaticModel", address);
    e.staticProperties.push_back(w.Strings("name", {"m"}));
    e.staticProperties.push_back(w.Strings("modelFile", {model}, 12));
    address += 0x10;
  }
  test::FpkWriter fpk;
  fpk.Add("/Assets/t/readme.txt", test::ToBytes("t"));
  files->Set("/Assets/t.fpk", fpk.Build());
  test::FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/t/t.zelk2", w.Write().bytes);
  files->Set("/Assets/t.fpkd", fpkd.Build());
  vfs.SetOverrides(files);

  KnownAssets known;
  ParsedStage first;
  ParseStage(first, vfs, "/Assets/t.fpk", &known);
  ASSERT_NE(first.stage, nullptr);
  EXPECT_EQ(first.models.size(), 2u);
  ASSERT_EQ(first.textures.size(), 4u);  // the four textures, once each
  known.textures.insert(StripExtension(first.textures[0].first));
  ParsedStage second;
  ParseStage(second, vfs, "/Assets/t.fpk", &known);
  EXPECT_EQ(second.textures.size(), 3u);

  // The loader hands them to the texture manager and takes them back unused.
  ModelCache cache(vfs, scene, textures);
  StageManager manager(vfs, &cache);
  manager.StartPrefetch("/Assets/t.fpk");
  Stage* stage = manager.LoadCurrentStage("/Assets/t.fpk");
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->models.size(), 2u);
  EXPECT_EQ(stage->modelPaths.size(), 2u);
}

}  // namespace
}  // namespace hv::game
