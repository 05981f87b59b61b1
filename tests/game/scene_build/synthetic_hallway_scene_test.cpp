// The synthetic hallway's stages, loaded as the game loads them, built into
// the frame's lighting record.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "game/stages/stage_manager.h"
#include "render/models/model_cache.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "game/scene_build/render_scene_builder.h"
#include "support/common/scratch.h"
#include "support/gpu/fake_device.h"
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

// The first corridor with its models through the model cache on the fake
// device, the camera at the player's start looking down the corridor: the
// gathered scene holds the corridor's draw and its two lights.
TEST(SyntheticHallwayScene, GatheredSceneHasDrawsAndLights) {
  test::ScratchDir dir;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir.path(), &error)) << error;
  Vfs vfs;
  ASSERT_TRUE(vfs.MountGame(dir.path()));
  test::FakeDevice device;
  Renderer renderer;
  renderer.UseDevice(&device, true, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  ASSERT_TRUE(scene.Init(renderer, textures));
  {
    ModelCache models(vfs, scene, textures);
    StageManager manager(vfs, &models);
    ASSERT_NE(manager.LoadResidentStage(test::kResidentPackagePath), nullptr);
    manager.SetNextStageByPath(test::kHallwayStageA);
    manager.Update();
    ASSERT_NE(manager.FindStage("current"), nullptr);

    std::vector<DrawItem> draws;
    manager.CollectModelDraws(draws);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_NE(draws[0].mesh, nullptr);

    RenderSceneBuilder builder;
    builder.lightOptions = {};
    builder.forceLightsText.clear();
    Camera camera;
    camera.position = {0.0f, 1.6f, 2.0f};
    camera.yaw = 3.14159265f;  // along +Z, down the corridor
    SceneLighting lighting;
    builder.Build(manager, SceneBuildInputs{&camera}, lighting);
    scene.GatherScene(camera, draws, lighting);
    EXPECT_FALSE(scene.DrawList().Draws().empty());
    std::vector<std::string> lit;
    for (const SceneLight* light : scene.Lights().lights) lit.push_back(light->name);
    std::sort(lit.begin(), lit.end());
    EXPECT_EQ(lit, (std::vector<std::string>{"hall_a|point", "hall_a|spot"}));
  }
  scene.Shutdown();
  textures.Release();
  EXPECT_EQ(device.LiveObjects(), 0u);
}

}  // namespace
}  // namespace hv::game
