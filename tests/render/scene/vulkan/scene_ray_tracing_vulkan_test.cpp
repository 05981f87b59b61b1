// The scene renderer's start on a lavapipe device with ray queries: it makes
// the Vulkan ray tracer and initialises it over its own two scene set
// layouts (the skinning pipeline's set 1 among them), validation clean.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "gpu/vulkan/device.h"
#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/common/log_capture.h"
#include "support/vulkan/vulkan_context.h"

namespace hv {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(SceneRayTracingVulkan, StartMakesAndInitialisesTheVulkanRayTracer) {
  test::TestContext t;
  t.context.rayQueriesWanted = true;
  ASSERT_TRUE(t.Create());
  ASSERT_TRUE(t.context.rayQueriesEnabled);
  {
    gpu::vk::Device device(t.context);
    ASSERT_TRUE(device.Capabilities()->rayTracing);
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    scene.options.graphics.shadow_quality = 1;
    test::LogCapture log;
    ASSERT_TRUE(scene.Init(renderer, textures));
    EXPECT_THAT(log.Lines("error"), IsEmpty());
    EXPECT_THAT(log.Lines("info"), Contains("startup: ray tracing structures and shadow pass"));
    if (!RayTracedPassShadersBuilt()) {
      // Init went through (a failed one says "RT shadow pass creation
      // failed"); without the passes the ray tracer is let go again.
      EXPECT_THAT(log.LinesStartingWith("ray tracing: the ray-traced"),
                  ElementsAre("ray tracing: the ray-traced passes are not in this build; the ray-traced options "
                              "stay off"));
      EXPECT_FALSE(scene.HasRayTracing());
    } else {
      EXPECT_TRUE(scene.HasRayTracing());
    }
    scene.Shutdown();
    textures.Release();
    EXPECT_THAT(t.recorder.Take(), IsEmpty());
  }
  test::LogCapture log;
  t.Destroy();
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
