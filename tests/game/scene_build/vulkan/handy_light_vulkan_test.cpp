// The hand-held light as scene building makes it, drawn by the scene
// renderer on lavapipe: the floor it aims at is lit inside its cone and dark
// beside it, with no validation message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/scene/scene_renderer.h"
#include "game/scene_build/render_scene_builder.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv::game {
namespace {

using ::testing::IsEmpty;

using HandyLightVulkan = test::SceneVulkanTest;

TEST_F(HandyLightVulkan, LightsTheFloorInsideItsCone) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(test::Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();

  Camera camera;
  camera.position = {0.0f, 1.6f, 2.0f};
  camera.pitch = -0.6f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;

  const glm::vec3 aim(0.0f, 0.0f, -0.8f);
  HandyLightInputs handy;
  handy.on = true;
  handy.parameters.colour = {1.0f, 1.0f, 1.0f};
  handy.parameters.kelvin = 6500.0f;
  handy.parameters.lumen = 300.0f;
  handy.parameters.outerRange = 10.0f;
  handy.parameters.umbraAngle = 40.0f;
  handy.parameters.penumbraAngle = 30.0f;
  handy.aimTarget = aim;
  RenderSceneBuilder builder;
  builder.gameLightOptions = GameLightOptions{};
  SceneLighting lighting = scene.DefaultLighting();
  builder.AddHandyLight(handy, camera, 0.0f, lighting, nullptr);
  ASSERT_EQ(lighting.lights.size(), 1u);

  scene.GatherScene(camera, items, lighting);
  ASSERT_EQ(scene.Lights().lights.size(), 1u);
  const std::vector<std::uint8_t> bytes = RenderDiffuse();
  ASSERT_EQ(bytes.size(), 320u * 180 * 8);
  const auto red = [&](glm::vec3 world) { return DiffuseRedAt(bytes, 320, 180, world); };
  // The beam's axis meets the floor at the aim point; 1.5 to the side lies
  // well outside a 40-degree cone from under two metres away.
  const float inCone = red(aim);
  const float beside = red(aim + glm::vec3(1.5f, 0.0f, 0.0f));
  EXPECT_GT(inCone, 0.01f);
  EXPECT_LT(beside, inCone * 0.25f);

  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv::game
