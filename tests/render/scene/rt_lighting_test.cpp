// The ray tracer at start-up and the light pass's traced variants: traced
// shadows, contact shadows and the per-light timing labels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "render/scene/lighting_pass.h"
#include "render/scene/light_volumes.h"
#include "render/scene/rt_passes.h"
#include "rt_frames.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using test::FakeCommandList;
using test::RtFrames;

// Copies four bytes at offset 4 * i, so word 5 starts at byte 20. The copy is needed because the
// block is raw bytes, not floats. There is no bounds check: the push must hold at least i + 1
// words.
float FloatWord(const test::FakeCommand& push, std::size_t i) {
  float v = 0;
  std::memcpy(&v, push.data.data() + 4 * i, 4);
  return v;
}

TEST(RtStartUp, TheRayTracerAndItsPipelinesOnADeviceThatTraces) {
  // The capture has to exist before the frames object, because the start-up lines checked below
  // are logged while that object is being built.
  test::LogCapture log;
  RtFrames f;
  ASSERT_TRUE(f.ok);
  ASSERT_NE(f.rt, nullptr);
  EXPECT_EQ(f.scene.RayTracer(), f.rt);
  const RtPassState& rt = f.scene.RayTraced();
  for (std::uint64_t p : {rt.lightRt, rt.lightContact, rt.reflectMake, rt.reflectBlend, rt.reflectLayer, rt.ao,
                          rt.aoFilter, rt.probeAo}) {
    EXPECT_NE(p, 0u);
  }
  EXPECT_TRUE(log.Contains("startup: ray tracing structures and shadow pass"));
  EXPECT_TRUE(log.Contains("startup: ray tracing Full tier passes"));
  EXPECT_FALSE(log.Contains("RT shadow pass creation failed"));
}

// Two separate failures, the tracer's own Init and the traced light shader, must end in the same
// state: no tracer and zero handles for the traced passes checked. The scene's Init still
// succeeds, so the renderer goes on without tracing.
TEST(RtStartUp, WithoutATracedLightPipelineTheRayTracerGoes) {
  struct Case {
    const char* name;
    bool initResult;
    const char* failingShader;
  } cases[] = {{"Init fails", false, ""}, {"light_rt.frag missing", true, "light_rt.frag"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeRayTracingFactory factory;
    factory.initResult = c.initResult;
    test::FakeDevice device;
    device.info.rayTracing = true;
    // An empty name stands for "no shader fails", so the first case fails through initResult
    // alone.
    if (c.failingShader[0] != '\0') device.failingShaders = {c.failingShader};
    Renderer renderer;
    renderer.UseDevice(&device, false, 0);
    TextureManager textures;
    ASSERT_TRUE(textures.Init(&device));
    SceneRenderer scene;
    // Attached before scene.Init, the call in which the tracer is tried and given up.
    factory.Attach(scene);
    test::LogCapture log;
    ASSERT_TRUE(scene.Init(renderer, textures));
    EXPECT_TRUE(log.Contains("ray tracing: RT shadow pass creation failed, option disabled"));
    EXPECT_EQ(scene.RayTracer(), nullptr);
    const RtPassState& rt = scene.RayTraced();
    EXPECT_EQ(rt.lightContact, 0u);
    EXPECT_EQ(rt.ao, 0u);
    EXPECT_EQ(rt.full[kFullLight], 0u);
    // Nothing traced runs.
    scene.options.rtFeatures.shadows = true;
    // The option is on and the frame update still leaves rtShadows false, so a request alone never
    // turns tracing on.
    scene.UpdateRayTracingFrame(0, scene.DefaultLighting());
    EXPECT_FALSE(scene.rtShadows);
    scene.Shutdown();
    textures.Release();
    EXPECT_TRUE(device.misuse.empty());
  }
}

TEST(RtStartUp, ADirectX12DeviceWithoutItsRayTracerLogsNothingOfRayTracing) {
  test::FakeRayTracingFactory factory;
  test::FakeDevice device;
  device.info.rayTracing = true;
  // The device claims ray tracing, so the backend is what keeps the factory from being asked:
  // factory.made stays null.
  device.info.backend = gpu::Backend::D3D12;
  Renderer renderer;
  renderer.UseDevice(&device, false, 0);
  TextureManager textures;
  ASSERT_TRUE(textures.Init(&device));
  SceneRenderer scene;
  factory.Attach(scene);
  test::LogCapture log;
  scene.Init(renderer, textures);
  EXPECT_EQ(factory.made, nullptr);
  EXPECT_EQ(scene.RayTracer(), nullptr);
  EXPECT_FALSE(log.Contains("ray tracing"));
  scene.Shutdown();
  textures.Release();
}

TEST(RtStartUp, ASlotNotReadyTurnsEveryFlagOff) {
  RtFrames f;
  ASSERT_NE(f.rt, nullptr);
  RtFeatures& o = f.scene.options.rtFeatures;
  o.shadows = o.contactShadows = o.ambientOcclusion = o.reflections = true;
  o.full = o.fullShadows = o.bounceLight = o.glossyReflections = true;
  ASSERT_TRUE(f.scene.EnsureTargets({64, 64}, {64, 64}, false));
  // The options stay on throughout; just the tracer's answer changes. One update with canTrace
  // false clears the whole set, and the next update with it true brings the flags back without the
  // options being set again.
  f.rt->canTrace = false;
  f.scene.UpdateRayTracingFrame(0, f.lighting);
  EXPECT_FALSE(f.scene.rtShadows);
  EXPECT_FALSE(f.scene.rtReflections);
  EXPECT_FALSE(f.scene.rtFrame.contactShadows);
  EXPECT_FALSE(f.scene.rtFrame.ambientOcclusion);
  EXPECT_FALSE(f.scene.rtFrame.AnyFull());
  EXPECT_FALSE(f.scene.pathTracing);

  f.rt->canTrace = true;
  f.scene.UpdateRayTracingFrame(0, f.lighting);
  EXPECT_TRUE(f.scene.rtShadows);
  EXPECT_TRUE(f.scene.rtReflections);
  EXPECT_TRUE(f.scene.rtFrame.ambientOcclusion);
  EXPECT_TRUE(f.scene.rtFrame.fullShadows && f.scene.rtFrame.fullBounce && f.scene.rtFrame.fullGlossy);
  EXPECT_FALSE(f.scene.rtFrame.contactShadows);  // every light's shadow replaces them
  EXPECT_FALSE(f.scene.pathTracing);  // no path-traced passes: never on
}

TEST(RtLightPass, TracedShadowsDrawWithTheTracedLightPipelineAndSetTwo) {
  RtFrames f;
  ASSERT_NE(f.rt, nullptr);
  f.scene.options.rtFeatures.shadows = true;
  const FakeCommandList list = f.Render();
  // One bind of the traced pipeline and none of the plain one: the traced variant replaces the
  // usual light draw and does not come on top of it.
  EXPECT_EQ(f.Binds(list, f.scene.RayTraced().lightRt), 1u);
  EXPECT_EQ(f.Binds(list, f.scene.PipelineHandle(SceneRenderer::kLight)), 0u);
  bool set2 = false;
  // Other sets are bound in the same list, so the matches are or-ed together and a single bind at
  // set 2 is enough.
  for (const auto& c : list.Find("BindSets")) set2 |= c.args[0] == 0 && c.args[2] == 2;
  EXPECT_TRUE(set2);
}

TEST(RtLightPass, ContactShadowWordsOfTheCameraView) {
  RtFrames f;
  ASSERT_NE(f.rt, nullptr);
  f.scene.options.rtFeatures.contactShadows = true;
  // These two values come back as words 4 and 5 of the push. The integer 1 arrives there as the
  // float 1.0.
  f.scene.renderOptions.contactReach = 0.5f;
  f.scene.renderOptions.contactLegacy = 1;
  const FakeCommandList list = f.Render();
  ASSERT_EQ(f.Binds(list, f.scene.RayTraced().lightContact), 1u);
  // The push after the contact pipeline is the light's.
  bool found = false;
  const auto& cmds = list.commands;
  // The outer loop finds the bind of the contact pipeline and the inner one takes the first push
  // after it. The flag is checked at the end, so a list without such a push fails instead of
  // skipping the word checks.
  for (std::size_t i = 0; i < cmds.size() && !found; ++i) {
    if (cmds[i].op != "BindPipeline" || cmds[i].args[1] != f.scene.RayTraced().lightContact) continue;
    for (std::size_t j = i + 1; j < cmds.size(); ++j) {
      if (cmds[j].op != "PushConstants") continue;
      EXPECT_EQ(FloatWord(cmds[j], 4), 0.5f);
      EXPECT_EQ(FloatWord(cmds[j], 5), 1.0f);
      EXPECT_EQ(FloatWord(cmds[j], 6), 0.0f);  // rays only with soft traced shadows
      EXPECT_EQ(FloatWord(cmds[j], 7), 0.0f);
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found);
}

TEST(RtLightPass, TimingLabels) {
  SceneLight light;
  light.outerRange = 2.0f;
  // A light without a name is labelled "(effect)". The range is printed with two decimals: 12.345f
  // is stored slightly above 12.345, so it comes out as 12.35.
  EXPECT_EQ(LightTimingLabel(light, true, true), "(effect) point r 2.00 shadow mask");
  light.name = "hall lamp";
  light.spot = 1;
  light.outerRange = 12.345f;
  EXPECT_EQ(LightTimingLabel(light, false, false), "hall lamp spot r 12.35");
}

TEST(RtLightPass, TimedLightsGetTheirLabelAndTwoTimestampsEach) {
  // The variable is read while the frames object is built, so it must be set before that. It is
  // removed straight after, to keep it from leaking into later tests of the same process.
  ASSERT_EQ(setenv("HV_LIGHT_TIMING", "1", 1), 0);
  RtFrames f;
  unsetenv("HV_LIGHT_TIMING");
  SceneLight second = f.lighting.lights[0];
  second.name = "second";
  second.position = {-1, 0, -4};
  f.lighting.lights.push_back(second);
  const std::uint64_t pool = f.scene.Slot(0).lightTimestamps;
  ASSERT_NE(pool, 0u);
  const FakeCommandList list = f.Render();
  const std::vector<std::string>& labels = f.scene.LightTimingLabels(0);
  ASSERT_EQ(labels.size(), 2u);
  // Either light may be drawn first, so both names are accepted. A find from the back limited to
  // position 0 is a prefix test, which leaves the end of the label open.
  EXPECT_EQ(labels[0].rfind("lamp point r 2.00", 0) == 0 || labels[0].rfind("second point r 2.00", 0) == 0, true);
  std::vector<std::uint64_t> queries;
  for (const auto& c : list.Find("WriteTimestamp")) {
    if (c.args[0] == pool) queries.push_back(c.args[1]);
  }
  // Two lights with two queries each fill 0 to 3 in recording order. Timestamps written to other
  // pools were filtered out above.
  EXPECT_EQ(queries, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  // The pool is reset once, outside any pass (no reset inside a render pass).
  int resets = 0;
  bool inPass = false;
  for (const auto& c : list.commands) {
    if (c.op == "BeginPass") inPass = true;
    if (c.op == "EndRendering") inPass = false;
    if (c.op != "ResetQueries" || c.args != std::vector<std::uint64_t>{pool, 0, 512}) continue;
    ++resets;
    EXPECT_FALSE(inPass);
  }
  EXPECT_EQ(resets, 1);

  // The slot's next frame reads them; a report comes every 240 frames.
  test::LogCapture log;
  // 245 frames are enough for one interval of 240 and too few for a second, hence exactly one
  // report line.
  for (int i = 0; i < 245; ++i) f.Render();  // each frame reads what its slot timed two frames before
  EXPECT_EQ(log.LinesStartingWith("light timing: ").size(), 1u);
}

}  // namespace
}  // namespace hv
