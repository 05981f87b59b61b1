// The synthetic hallway's stages, loaded as the game loads them, built into
// the frame's lighting record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/stages/stage_manager.h"
#include "render/scene_build/render_scene_builder.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_stages.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

TEST(SyntheticHallwayScene, BothCorridorsLightTheRecord) {
  test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir.path()));
  StageManager manager(vfs, nullptr);
  ASSERT_NE(manager.LoadResidentStage(test::kResidentPackagePath), nullptr);
  manager.SetNextStageByPath(test::kHallwayStageA);
  manager.Update();
  ASSERT_NE(manager.FindStage("current"), nullptr);

  RenderSceneBuilder builder;
  builder.lightOptions = {};
  builder.forceLightsText.clear();
  Camera camera;
  SceneLighting lighting;
  builder.Build(manager, SceneBuildInputs{&camera}, lighting);
  EXPECT_TRUE(builder.Resident().read);
  ASSERT_EQ(lighting.lights.size(), 2u);
  const SceneLight& spot = lighting.lights[0];
  EXPECT_EQ(spot.spot, 1);
  EXPECT_EQ(spot.outerRange, 6.0f);
  EXPECT_NEAR(spot.position.y, 2.8f, 1e-5f);
  // Turned a quarter about X the spot's reach (0, -1, 0) points along +Z.
  EXPECT_NEAR(spot.direction.z, 1.0f, 1e-4f);
  EXPECT_EQ(lighting.lights[1].spot, 0);
  EXPECT_EQ(lighting.lights[1].outerRange, 4.0f);
  EXPECT_GT(lighting.lights[1].colour.b, 0.0f);

  // The second corridor at the first one's door adds its own pair, placed.
  manager.LoadStage(test::kHallwayStageB, "next", "entry", "current", "door");
  manager.Update();
  ASSERT_NE(manager.FindStage("next"), nullptr);
  // Loaded inactive, it adds nothing until the scripts activate it.
  builder.Build(manager, SceneBuildInputs{&camera}, lighting);
  EXPECT_EQ(lighting.lights.size(), 2u);
  ASSERT_TRUE(manager.ActivateStage("next"));
  builder.Build(manager, SceneBuildInputs{&camera}, lighting);
  ASSERT_EQ(lighting.lights.size(), 4u);
  float farthest = 0.0f;
  for (const SceneLight& light : lighting.lights) farthest = std::max(farthest, light.position.z);
  EXPECT_NEAR(farthest, 15.0f, 1e-4f);
  EXPECT_EQ(builder.CacheClears(), 2u);
}

}  // namespace
}  // namespace hv::game
