// The lights trace: which scene lights are listed (names, the 20-unit range
// with its edge), how an unnamed one is named, and the effect lights that
// moved between the ticks at their blended place.
#include "app/loop/lights_trace.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <optional>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/effect/vfx_effects.h"
#include "support/effect/vfx_writer.h"

namespace hv {
namespace {

SceneLight Light(const std::string& name, glm::vec3 position, std::uint64_t tag = 0) {
  SceneLight l;
  l.name = name;
  l.position = position;
  l.direction = {0.0f, -1.0f, 0.0f};
  l.tag = tag;
  return l;
}

TEST(LightsTrace, SceneLightsByNameAndRange) {
  const glm::vec3 camera(1.0f, 2.0f, 3.0f);
  const std::vector<SceneLight> lights = {
      Light("PlayerHandyLight", camera + glm::vec3(20.0f, 0.0f, 0.0f)),  // exactly 20 away: listed
      Light("gc_lamp", camera + glm::vec3(0.0f, 0.0f, -20.01f)),         // farther: not
      Light("room_fill", camera),                                        // another name: not
      Light("", camera + glm::vec3(0.0f, 12.0f, 16.0f), 0xAB12),         // unnamed, 20 away: by its tag
      Light("gc_", camera + glm::vec3(0.5f, 0.0f, 0.0f)),
      Light("PlayerHandyLight2", camera),
  };
  EXPECT_EQ(LightsTraceText(camera, lights, {}, 1.0f),
            " light PlayerHandyLight (21.0000 2.0000 3.0000) dir (0.0000 -1.0000 0.0000)"
            " light ab12 (1.0000 14.0000 19.0000) dir (0.0000 -1.0000 0.0000)"
            " light gc_ (1.5000 2.0000 3.0000) dir (0.0000 -1.0000 0.0000)");
}

// A running cutscene's light is traced by its scene name; other named
// lights, and the same name without the cutscene, are not.
TEST(LightsTrace, TheRunningCutscenesLightsByTheirSceneNames) {
  const glm::vec3 camera(0.0f);
  const std::vector<SceneLight> lights = {Light("syn_demo|Bulb", glm::vec3(1.0f, 0.0f, 0.0f)),
                                          Light("room_fill", glm::vec3(2.0f, 0.0f, 0.0f))};
  const std::vector<std::string> cutscene = {"syn_demo|Bulb", "syn_demo|Far"};
  EXPECT_EQ(LightsTraceText(camera, lights, {}, 1.0f, cutscene),
            " light syn_demo|Bulb (1.0000 0.0000 0.0000) dir (0.0000 -1.0000 0.0000)");
  EXPECT_EQ(LightsTraceText(camera, lights, {}, 1.0f), "");
}

TEST(LightsTrace, EffectLightsThatMovedAtTheirBlendedPlace) {
  const glm::vec3 camera(0.0f);
  std::vector<EffectLightTrace> effects(3);
  effects[0] = {0x1, 0x2a, "candle", glm::translate(glm::mat4(1.0f), {2.0f, 0.0f, 0.0f}),
                glm::translate(glm::mat4(1.0f), {2.5f, 0.0f, 0.0f})};
  // Unchanged between the ticks: not listed, although near.
  effects[1] = {0x3, 0x4, "still", glm::translate(glm::mat4(1.0f), {1.0f, 0.0f, 0.0f}),
                glm::translate(glm::mat4(1.0f), {1.0f, 0.0f, 0.0f})};
  // Moved, but more than 20 away at the blend.
  effects[2] = {0xff, 0x0, "far", glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 20.5f}),
                glm::translate(glm::mat4(1.0f), {0.0f, 0.0f, 21.0f})};
  EXPECT_EQ(LightsTraceText(camera, {}, effects, 0.5f), " effect 1:2a candle (2.2500 0.0000 0.0000)");
}

TEST(LightsTrace, OneLinePerFrameAlsoWithNothingTraced) {
  test::LogCapture log;
  Camera camera;
  LogLightsTrace(42, camera, {}, {}, 1.0f);
  const std::vector<SceneLight> lights = {Light("gc_a", {0.0f, 0.0f, 1.0f})};
  LogLightsTrace(43, camera, lights, {}, 1.0f);
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "info render lights 42:",
                                  "info render lights 43: light gc_a (0.0000 0.0000 1.0000) dir (0.0000 -1.0000 0.0000)"}));
}

// An effect of one `shapeClass` shape emitting a particle each tick.
std::vector<std::uint8_t> OneShapeEffect(const char* shapeClass) {
  test::VfxWriter w;
  const auto graph = test::AddGraph(w);
  test::AddShape(w, shapeClass, graph, 0, test::AddInterval(w, 1));
  return w.Build();
}

TEST(LightsTrace, EffectEntriesAreTheInstancesWithLightShapes) {
  vfx::EffectRuntime runtime;
  runtime.fileReader = [](const std::string& name) -> std::optional<std::vector<unsigned char>> {
    const char* shape = name == "lamp.vfx" ? "FxPointLightShapeNode"
                        : name == "spot.vfx" ? "FxSpotLightShapeNode"
                                             : "FxSpriteShapeNode";
    const std::vector<std::uint8_t> bytes = OneShapeEffect(shape);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
  };
  ASSERT_TRUE(runtime.CreateInstance({9, 2}, "spot.vfx", glm::mat4(1.0f), 0));
  ASSERT_TRUE(runtime.CreateInstance({3, 1}, "lamp.vfx", glm::mat4(1.0f), 0));
  ASSERT_TRUE(runtime.CreateInstance({4, 1}, "spark.vfx", glm::mat4(1.0f), 0));
  const glm::mat4 moved = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f, 0.0f, 0.0f));
  runtime.SetInstanceTransform({3, 1}, moved);

  const std::vector<EffectLightTrace> traces = EffectLightTraces(runtime);
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].key0, 3u);
  EXPECT_EQ(traces[0].key1, 1u);
  EXPECT_EQ(traces[0].name, "lamp.vfx");
  EXPECT_EQ(traces[0].previous, glm::mat4(1.0f));
  EXPECT_EQ(traces[0].current, moved);
  EXPECT_EQ(traces[1].key0, 9u);
  EXPECT_EQ(traces[1].name, "spot.vfx");
  EXPECT_EQ(LightsTraceText(glm::vec3(0.0f), {}, traces, 0.5f), " effect 3:1 lamp.vfx (0.2500 0.0000 0.0000)");
}

}  // namespace
}  // namespace hv
