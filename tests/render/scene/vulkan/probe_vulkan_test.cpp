// The probes' ambient on lavapipe with the validation layer: the probe pass
// lights a surface only where the surface lies in a probe's box, by the
// box's fades and the probe's weight, and where boxes overlap the later
// probe of the sorted list lies over the earlier ones instead of adding to
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "render/scene/scene_renderer.h"
#include "support/common/log_capture.h"
#include "support/vulkan/scene_vulkan.h"

namespace hv {
namespace {

using ::testing::IsEmpty;
using test::Floor;

using ProbeVulkan = test::SceneVulkanTest;

struct ProbeBox {
  glm::vec3 centre;
  float half;
  float weight = 1.0f;
  float fadePlusX = 10000.0f;
  std::int32_t priority = 0;
  float c0 = 0.0f;  // the constant colour, grey
  float c2 = 0.0f;  // the colour along +y, grey
};

struct ProbeCase {
  const char* name;
  std::vector<ProbeBox> boxes;  // in the lighting's list order
  glm::vec3 point;              // a floor point
  float diffuse;                // its diffuse light (every channel)
};

SceneProbe MakeProbe(const ProbeBox& b, std::size_t index) {
  SceneProbe p;
  p.box = glm::scale(glm::translate(glm::mat4(1.0f), b.centre), glm::vec3(b.half));
  p.worldToBox = glm::inverse(p.box);
  p.fades.fill(10000.0f);
  p.fades[0] = b.fadePlusX;
  p.weight = b.weight;
  p.priority = b.priority;
  p.sh[0] = glm::vec3(b.c0);
  p.sh[2] = glm::vec3(b.c2);
  p.name = "probe " + std::to_string(index);
  return p;
}

// The floor at y = 0 seen from above and in front; no lights, so the diffuse
// light is the probes' ambient alone.
TEST_F(ProbeVulkan, AmbientLightsOnlySurfacesInTheBoxAndLaterProbesLieOverEarlierOnes) {
  test::LogCapture log;
  ASSERT_TRUE(scene.Init(renderer, textures));
  ASSERT_TRUE(scene.EnsureTargets({320, 180}, {320, 180}, false));
  std::unique_ptr<GpuMesh> floor = scene.UploadMesh(Floor());
  ASSERT_TRUE(floor);
  std::vector<DrawItem> items(1);
  items[0].mesh = floor.get();
  Camera camera;
  camera.position = {0, 5, 7};
  camera.pitch = -0.62f;
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 0.1f;
  // On the line from the camera through the floor's centre, well above the
  // floor and well below it.
  const glm::vec3 between = 0.35f * camera.position;
  const glm::vec3 behind = -0.4f * camera.position;

  const std::vector<ProbeCase> cases = {
      {"a box between the camera and the floor", {{between, 0.6f, 1.0f, 10000.0f, 0, 0.5f}}, {0, 0, 0}, 0.0f},
      {"a box under the floor, behind it", {{behind, 1.0f, 1.0f, 10000.0f, 0, 0.5f}}, {0, 0, 0}, 0.0f},
      {"the floor inside one box", {{{0, 0, 0}, 1.5f, 1.0f, 10000.0f, 0, 0.5f}}, {0, 0, 0}, 0.5f},
      {"the probe's weight", {{{0, 0, 0}, 1.5f, 0.5f, 10000.0f, 0, 0.5f}}, {0, 0, 0}, 0.25f},
      // q.x = 0.5 with a +x fade factor of 1: weight 0.5.
      {"halfway into the +x fade", {{{0, 0, 0}, 4.0f, 1.0f, 1.0f, 0, 0.5f}}, {2, 0, 0}, 0.25f},
      {"the later of two overlapping boxes",
       {{{0, 0, 0}, 2.0f, 1.0f, 10000.0f, 0, 0.2f}, {{0.5f, 0, 0.5f}, 1.5f, 1.0f, 10000.0f, 0, 0.5f}},
       {0, 0, 0},
       0.5f},
      // 0.25 x 0.5 + (1 - 0.25) x 0.2.
      {"a later box of weight 0.25 over an earlier one",
       {{{0, 0, 0}, 2.0f, 1.0f, 10000.0f, 0, 0.2f}, {{0.5f, 0, 0.5f}, 1.5f, 0.25f, 10000.0f, 0, 0.5f}},
       {0, 0, 0},
       0.275f},
      // The higher priority goes first: the list's first box comes last.
      {"the sorted order, not the list order",
       {{{0, 0, 0}, 2.0f, 1.0f, 10000.0f, 0, 0.2f}, {{0.5f, 0, 0.5f}, 1.5f, 1.0f, 10000.0f, 1, 0.5f}},
       {0, 0, 0},
       0.2f},
      // The floor's normal is +y: the irradiance is c0 + c2.
      {"the colour along the surface's normal", {{{0, 0, 0}, 1.5f, 1.0f, 10000.0f, 0, 0.3f, 0.1f}}, {0, 0, 0}, 0.4f},
      {"a negative irradiance adds nothing", {{{0, 0, 0}, 1.5f, 1.0f, 10000.0f, 0, 0.1f, -0.4f}}, {0, 0, 0}, 0.0f},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.name);
    SceneLighting lighting = scene.DefaultLighting();
    lighting.probes.clear();
    for (std::size_t i = 0; i < c.boxes.size(); ++i) lighting.probes.push_back(MakeProbe(c.boxes[i], i));
    scene.GatherScene(camera, items, lighting);
    const std::vector<std::uint8_t> bytes = RenderDiffuse();
    ASSERT_EQ(bytes.size(), 320u * 180 * 8);
    EXPECT_NEAR(DiffuseRedAt(bytes, 320, 180, c.point), c.diffuse, 0.02f);
  }
  scene.ReleaseMesh(*floor);
  EXPECT_THAT(log.Lines("error"), IsEmpty());
}

}  // namespace
}  // namespace hv
