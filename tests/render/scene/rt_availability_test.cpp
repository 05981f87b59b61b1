// Ray-tracing availability and its reason text for both back ends.
#include <gtest/gtest.h>

#include <string>

#include "render/output/renderer.h"
#include "render/scene/scene_renderer.h"
#include "render/textures/texture_manager.h"
#include "support/gpu/fake_device.h"

namespace hv {
namespace {

TEST(RayTracingAvailability, ReasonsOfBothBackEnds) {
  gpu::DeviceInfo d3d12;
  d3d12.backend = gpu::Backend::D3D12;
  // Left at the default back end, which the cases below expect to be treated as Vulkan.
  gpu::DeviceInfo vulkan;
  struct Case {
    const gpu::DeviceInfo* info;
    bool dxr;  // DXR 1.1 on the DirectX 12 device
    bool built;
    bool queries;
    const char* missing;
    bool available;
    const char* reason;
  };
  // The order of the checks decides which reason is given. DirectX 12 looks at DXR first and then
  // at the build, ignoring queries and missing, so the fourth row is available despite a named
  // extension. Vulkan ignores dxr: without queries it names the missing extension, or gives a
  // general text if there is none, and the build comes last. A null device takes the Vulkan path.
  const Case cases[] = {
      {&d3d12, false, true, true, "", false, "no DirectX Raytracing 1.1 on this GPU"},
      {&d3d12, false, false, false, "", false, "no DirectX Raytracing 1.1 on this GPU"},
      {&d3d12, true, false, true, "", false, "ray tracing is not available on DirectX 12 in this build"},
      {&d3d12, true, true, false, "VK_KHR_ray_query", true, ""},
      {&vulkan, true, true, false, "", false, "no Vulkan ray queries"},
      {&vulkan, false, false, false, "VK_KHR_ray_query", false, "VK_KHR_ray_query missing"},
      {&vulkan, false, true, true, "", true, ""},
      {&vulkan, false, false, true, "", false, "ray tracing is not available on Vulkan in this build"},
      {nullptr, false, false, false, "VK_KHR_acceleration_structure", false, "VK_KHR_acceleration_structure missing"},
  };
  for (const Case& c : cases) {
    // A copy for each case, because rayTracing is set per row while several rows share one info.
    gpu::DeviceInfo info = c.info != nullptr ? *c.info : gpu::DeviceInfo{};
    info.rayTracing = c.dxr;
    // Starts with stale text, so the available rows prove that success clears the reason.
    std::string reason = "an old reason";
    EXPECT_EQ(RayTracingAvailability(c.info != nullptr ? &info : nullptr, c.built, c.queries, c.missing, reason),
              c.available)
        << c.reason;
    EXPECT_EQ(reason, c.reason);
  }
}

TEST(RayTracingAvailability, FromTheRendererBeforeAndAfterStartUp) {
  test::FakeDevice device;
  Renderer renderer;
  TextureManager textures;
  SceneRenderer scene;
  std::string reason;
  // No device yet: the Vulkan branch, with nothing to name.
  EXPECT_FALSE(scene.RayTracingAvailable(reason));
  EXPECT_EQ(reason, "no Vulkan ray queries");
  // A DirectX 12 device without DXR 1.1.
  device.info.backend = gpu::Backend::D3D12;
  // The renderer must have its device before scene.Init, since the scene gets the renderer there
  // and the answer then follows that device's back end.
  renderer.UseDevice(&device, false, 0);
  ASSERT_TRUE(textures.Init(&device));
  ASSERT_TRUE(scene.Init(renderer, textures));
  EXPECT_FALSE(scene.RayTracingAvailable(reason));
  EXPECT_EQ(reason, "no DirectX Raytracing 1.1 on this GPU");
  // Torn down in reverse of the set-up: the scene was initialised with the texture manager, so it
  // goes first.
  scene.Shutdown();
  textures.Release();
}

}  // namespace
}  // namespace hv
