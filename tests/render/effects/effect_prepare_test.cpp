// Light shapes (one LightOut per particle) and the per-view walk over the
// instances: lights first, the lights hook, then quads; light ids; the name
// filter; the trace switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "effect_fixture.h"
#include "support/common/log_capture.h"
#include "render/effects/effect_runtime.h"

namespace hv::vfx {
namespace {

using test::AddGraph;
using test::AddInterval;
using test::FileStore;

// One shape with one particle, prepared by a direct call to PrepareNode, without a file, an
// instance in the map or a tick. Set the shape, the view, the transform and the programs first,
// then call Prepare and read lights.
struct LightNode {
  std::shared_ptr<EffectDef> def = std::make_shared<EffectDef>();
  EffectInstance inst;
  EmitterState em;
  ShapeDef shape;
  EffectView view;
  RenderList list;
  std::vector<LightOut> lights;
  EffectRuntime rt;
  glm::mat4 transform{1.0f};

  explicit LightNode(std::uint8_t kind) {
    def->name = "light";
    shape.kind = kind;
    Particle p;
    p.life = 10.0f;
    em.particles.push_back(p);
    // Frames run parallel to particles, so the one particle needs one frame.
    em.frames.emplace_back();
  }
  // Appends a constant program and stores its index in the port's slot. In these tests port 0
  // gives the position, port 1 the ranges, port 4 the colour with the strength in its fourth
  // component, and port 5 the extra values: the temperature of a point light or the cone of a
  // spot.
  void Const(int port, glm::vec4 v) {
    VectorProgram p;
    p.opcode = kOpConst;
    p.a = v;
    def->programs.push_back(p);
    shape.programSlots[static_cast<std::size_t>(port)] = static_cast<std::int32_t>(def->programs.size() - 1);
  }
  void Prepare(const EffectRuntime::TextureLookup& textures = {}) {
    inst.def = def;
    rt.PrepareNode(inst, transform, shape, em, view, textures, {}, {}, list, lights);
  }
};

// A temperature of 0 or less falls back to 6500. The intensity is the colour's fourth component
// times the extra vector's third: 0.5 x 2 = 1. The colour itself is passed on without that factor.
TEST(EffectLights, PointLightTakesTemperatureIntensityAndRanges) {
  struct Case {
    glm::vec4 extra;
    float temperature;
    float intensity;
  };
  const Case cases[] = {
      {glm::vec4(3000.0f, 0.0f, 2.0f, 0.0f), 3000.0f, 1.0f},
      {glm::vec4(0.0f, 0.0f, 2.0f, 0.0f), 6500.0f, 1.0f},
      {glm::vec4(-5.0f, 0.0f, 2.0f, 0.0f), 6500.0f, 1.0f},
  };
  for (const Case& c : cases) {
    LightNode n(kShapePointLight);
    // An outer range of 0 is raised to the floor of 0.01.
    n.shape.outerRange = 0.0f;
    n.Const(4, glm::vec4(1.0f, 0.5f, 0.25f, 0.5f));
    n.Const(5, c.extra);
    n.Prepare();
    ASSERT_EQ(n.lights.size(), 1u);
    const LightOut& l = n.lights[0];
    EXPECT_FALSE(l.spot);
    EXPECT_EQ(l.temperature, c.temperature);
    EXPECT_EQ(l.intensity, c.intensity);
    EXPECT_EQ(l.colour, glm::vec3(1.0f, 0.5f, 0.25f));
    EXPECT_EQ(l.outerRange, 0.01f);
    EXPECT_TRUE(n.list.groups.empty());
  }
  LightNode ranged(kShapePointLight);
  // The program's x is the inner range and its y the outer. The floor of 0.01 holds for -1 too,
  // and it does not depend on the inner range of 2.
  ranged.Const(1, glm::vec4(2.0f, -1.0f, 0.0f, 0.0f));
  ranged.Prepare();
  ASSERT_EQ(ranged.lights.size(), 1u);
  EXPECT_EQ(ranged.lights[0].innerRange, 2.0f);
  EXPECT_EQ(ranged.lights[0].outerRange, 0.01f);

  LightNode dark(kShapePointLight);
  // Without strength there is no LightOut at all, rather than one with intensity 0.
  dark.Const(4, glm::vec4(1.0f, 1.0f, 1.0f, 0.0f));
  dark.Prepare();
  EXPECT_TRUE(dark.lights.empty());
}

TEST(EffectLights, SpotWithoutRotationPointsDownItsFrame) {
  LightNode n(kShapeSpotLight);
  n.shape.localSpace = 1;
  n.shape.shadowUmbraAngleScale = 2.0f;
  n.shape.spotLightText = "cookie.dds";
  // The turn takes the frame's Y to the world's Z and its Z to the world's -Y. The light shines
  // along the frame's -Y and takes the frame's Z as its up vector.
  n.transform = glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)), glm::radians(90.0f),
                            glm::vec3(1.0f, 0.0f, 0.0f));
  // Other names give 0, so the 12 below shows that the shape's own texture name reached the
  // lookup.
  n.Prepare([](const std::string& name) { return name == "cookie.dds" ? 12u : 0u; });
  ASSERT_EQ(n.lights.size(), 1u);
  const LightOut& l = n.lights[0];
  EXPECT_TRUE(l.spot);
  EXPECT_EQ(l.position, glm::vec3(1, 2, 3));
  // The frame's -Y after 90 degrees about X is -Z.
  EXPECT_NEAR(glm::distance(l.direction, glm::vec3(0.0f, 0.0f, -1.0f)), 0.0f, 1e-6f);
  EXPECT_NEAR(glm::distance(l.up, glm::vec3(0.0f, -1.0f, 0.0f)), 0.0f, 1e-6f);
  EXPECT_EQ(l.outerAngle, 60.0f);
  EXPECT_EQ(l.innerAngle, 30.0f);
  // The outer angle times the shape's scale: 60 x 2 = 120.
  EXPECT_EQ(l.umbraAngle, 120.0f);
  EXPECT_EQ(l.intensity, 1.0f);
  EXPECT_EQ(l.textureIndex, 12);
  EXPECT_FALSE(l.hasLightArea);
}

TEST(EffectLights, LightAreaOnlyWithAFullFrame) {
  LightNode n(kShapePointLight);
  n.shape.localSpace = 1;
  n.shape.enableLightArea = 1;
  n.shape.lightAreaScale = {2.0f, 4.0f, 6.0f};
  n.shape.lightAreaTranslation = {0.0f, 1.0f, 0.0f};
  n.shape.lightAreaRotation = {0.0f, 0.0f, 0.0f, 0.0f};  // zero: no turn
  // The area's axes take their lengths from lightAreaScale alone, so they stay 2, 4 and 6 although
  // the frame scales by 2. The area's offset does go through the frame: (0, 1, 0) x 2 + (5, 0, 0)
  // = (5, 2, 0).
  n.transform = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(5, 0, 0)), glm::vec3(2.0f));
  n.Prepare();
  ASSERT_EQ(n.lights.size(), 1u);
  const LightOut& l = n.lights[0];
  EXPECT_TRUE(l.hasLightArea);
  EXPECT_EQ(l.lightArea[0], glm::vec4(2.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(l.lightArea[1], glm::vec4(0.0f, 4.0f, 0.0f, 0.0f));
  EXPECT_EQ(l.lightArea[2], glm::vec4(0.0f, 0.0f, 6.0f, 0.0f));
  EXPECT_EQ(l.lightArea[3], glm::vec4(5.0f, 2.0f, 0.0f, 1.0f));

  LightNode flat(kShapePointLight);
  flat.shape.localSpace = 1;
  flat.shape.enableLightArea = 1;
  // A z scale of 0 leaves the frame's third axis without length, so no area can be built on it.
  // The light is still put out, only without its area.
  flat.transform = glm::scale(glm::mat4(1.0f), glm::vec3(1.0f, 1.0f, 0.0f));
  flat.Prepare();
  ASSERT_EQ(flat.lights.size(), 1u);
  EXPECT_FALSE(flat.lights[0].hasLightArea);
}

// A distance-rate program on a light's colour, range or cone measures from
// the light: near 1, far 3, scales 1 -> 5 around the view at (0, 0, 10); the
// light stands 2 along x from it (its frame at (0, 0, 10), its position
// (2, 0, 0) in the frame), halfway between, so the value is 3. From the
// world's origin it would be 10 away: 5.
TEST(EffectLights, DistanceRateMeasuresFromTheLight) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    int port;
    // Picks the field that the port under test feeds. The lambdas capture nothing, so they convert
    // to plain function pointers.
    float (*value)(const LightOut&);
  };
  const Case cases[] = {
      {"point colour", kShapePointLight, 4, [](const LightOut& l) { return l.colour.x; }},
      {"point range", kShapePointLight, 1, [](const LightOut& l) { return l.innerRange; }},
      {"spot colour", kShapeSpotLight, 4, [](const LightOut& l) { return l.intensity; }},
      {"spot cone", kShapeSpotLight, 5, [](const LightOut& l) { return l.outerAngle; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LightNode n(c.kind);
    n.view.position = glm::vec3(0.0f, 0.0f, 10.0f);
    n.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 10.0f));
    // Sets the light's position within its frame, as program 0; the rate program added below
    // becomes program 1.
    n.Const(0, glm::vec4(2.0f, 0.0f, 0.0f, 0.0f));
    VectorProgram rate;
    rate.opcode = kOpCenterDistRate;
    rate.a = glm::vec4(1.0f);
    rate.b = glm::vec4(3.0f);
    // The scales at the near and the far distance. At distance 2 the blend is (2 - 1) / (3 - 1) =
    // 0.5, giving 1 + 0.5 x 4 = 3.
    rate.c = {1.0f, 5.0f, 0.0f, 0.0f};
    n.def->programs.push_back(rate);
    n.shape.programSlots[static_cast<std::size_t>(c.port)] = static_cast<std::int32_t>(n.def->programs.size() - 1);
    n.Prepare();
    ASSERT_EQ(n.lights.size(), 1u);
    EXPECT_EQ(n.lights[0].position, glm::vec3(2.0f, 0.0f, 10.0f));
    EXPECT_FLOAT_EQ(c.value(n.lights[0]), 3.0f);
  }
}

TEST(EffectLights, TraceSwitchIsOnWithAnyValue) {
  // Both variables are cleared first, as the caller's environment may hold them, and each is then
  // tried alone. Being set is what counts: "0" and an empty value switch the trace on too. The
  // test leaves both unset.
  unsetenv("HV_VFX_DEBUG");
  unsetenv("HV_VFX_TRACE_LOG");
  EXPECT_FALSE(EffectDebugTraceFromEnvironment());
  setenv("HV_VFX_DEBUG", "0", 1);
  EXPECT_TRUE(EffectDebugTraceFromEnvironment());
  unsetenv("HV_VFX_DEBUG");
  setenv("HV_VFX_TRACE_LOG", "", 1);
  EXPECT_TRUE(EffectDebugTraceFromEnvironment());
  unsetenv("HV_VFX_TRACE_LOG");
}

TEST(EffectLights, LightBlockLinePrintsAllThreeEntries) {
  // Has to exist before the call that logs, or the line is not captured.
  hv::test::LogCapture log;
  LightBlock b;
  b.ambient = glm::vec3(0.5f);
  // Only entry 0 is filled and counted, yet the line shows the other two with their zeros. The
  // match covers the whole text, including the number of decimals.
  b.lightCount = 1;
  b.lightPosition[0] = glm::vec3(1.0f, 2.0f, 3.0f);
  b.lightColour[0] = glm::vec3(255.0f);
  b.lightInvReach4[0] = 0.0625f;
  LogLightBlock("fx", glm::vec3(0.0f), b);
  EXPECT_TRUE(log.Contains(
      "vfx: fx light block at (0.00 0.00 0.00): sky (0.500 0.500 0.500), 1 lights: (1.00 2.00 3.00) (255 255 255; "
      "invR4 0.0625000), (0.00 0.00 0.00) (0 0 0; invR4 0.0000000), (0.00 0.00 0.00) (0 0 0; invR4 0.0000000)"));
}

// Effect files with a sprite or a point light that emit one particle a tick.
std::vector<std::uint8_t> ShapeEffect(const char* shapeClass) {
  test::VfxWriter w;
  const auto graph = AddGraph(w);
  const auto shape = w.AddNode(shapeClass);
  const auto life = w.AddNode("FxConstLifeNode");
  // 600 frames are 10 s, far longer than these tests tick, so no particle dies and counts only
  // grow.
  w.Int(life, "lifeFrame", 600);
  // On the shape, port 0 takes the emission and port 1 the life; the shape itself hangs on port 0
  // of the graph.
  w.Connect(AddInterval(w, 1), shape, 0).Connect(life, shape, 1).Connect(shape, graph, 0);
  return w.Build();
}

class PrepareInstances : public ::testing::Test {
 protected:
  PrepareInstances() {
    store.files["fx/spark.vfx"] = ShapeEffect("FxSpriteShapeNode");
    store.files["fx/lamp.vfx"] = ShapeEffect("FxPointLightShapeNode");
    rt.fileReader = store.Reader();
  }
  void Tick(int n) {
    for (int i = 0; i < n; ++i) rt.Update(1.0f / 60.0f, test::ViewAt(glm::vec3(0.0f, 0.0f, 10.0f)));
  }
  FileStore store;
  EffectRuntime rt;
  RenderList list;
  std::vector<LightOut> lights;
};

TEST_F(PrepareInstances, LightsComeFirstWithTheirIdsThenTheHookThenTheQuads) {
  // Listed in key order, the order in which their lights are expected. The largest owner makes the
  // multiplication in the id wrap.
  const InstanceKey keys[] = {{7, 0}, {7, 3}, {0xFFFFFFFFFFFFFFFFull, 1}};
  for (const InstanceKey& k : keys) ASSERT_TRUE(rt.CreateInstance(k, "fx/lamp.vfx", glm::mat4(1.0f), 0));
  ASSERT_TRUE(rt.CreateInstance({8, 0}, "fx/spark.vfx", glm::mat4(1.0f), 0));
  // With an interval of one frame every other tick emits, so three ticks are needed to give each
  // lamp two particles.
  Tick(3);
  std::size_t hookCalls = 0;
  std::size_t quadsAtHook = 0;
  // Notes how many quads exist when the hook runs: 0 means it came before the quads. The address
  // check shows that the hook gets the caller's own vector, not a copy.
  rt.lightsHook = [&](const std::vector<LightOut>& seen) {
    ++hookCalls;
    quadsAtHook = list.quads.size();
    EXPECT_EQ(&seen, &lights);
  };
  EffectView view = test::ViewAt(glm::vec3(0.0f, 0.0f, 10.0f));
  view.nearZ = 0.25f;
  rt.PrepareInstances(view, {}, {}, {}, list, lights, 1.0f);
  EXPECT_EQ(hookCalls, 1u);
  EXPECT_EQ(quadsAtHook, 0u);
  EXPECT_EQ(list.nearZ, 0.25f);
  ASSERT_FALSE(list.groups.empty());
  EXPECT_FALSE(list.quads.empty());

  // The lamps share one effect and were ticked together, so the first one's count holds for all
  // three.
  const std::size_t perLamp = rt.FindInstance(keys[0])->emitters[0].particles.size();
  ASSERT_GE(perLamp, 2u);
  ASSERT_EQ(lights.size(), 3 * perLamp);
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t m = 0; m < perLamp; ++m) {
      const LightOut& l = lights[k * perLamp + m];
      // The id mixes particle index, slot and owner modulo 2^64. The slot is shifted by 12 bits,
      // so indices up to 4095 stay clear of it: index 1 in slot 3 gives 0x3001 before the constant
      // and the owner are mixed in.
      const std::uint64_t id = std::uint64_t{m} ^ (keys[k].slot << 12) ^ 0xFA00000000000000ull ^
                               (keys[k].owner * 0x9E3779B97F4A7C15ull);
      EXPECT_EQ(l.owner, keys[k].owner);
      EXPECT_EQ(l.id, id) << k << "/" << m;
    }
  }
}

TEST_F(PrepareInstances, TheNameFilterLeavesOtherInstancesOut) {
  ASSERT_TRUE(rt.CreateInstance({1, 0}, "fx/lamp.vfx", glm::mat4(1.0f), 0));
  ASSERT_TRUE(rt.CreateInstance({2, 0}, "fx/spark.vfx", glm::mat4(1.0f), 0));
  Tick(2);
  // The filter matches a part of the effect's name: "spark" lets fx/spark.vfx through and leaves
  // the lamp out of both lights and groups.
  rt.nameFilter = "spark";
  rt.PrepareInstances(test::ViewAt(glm::vec3(0.0f)), {}, {}, {}, list, lights, 1.0f);
  EXPECT_TRUE(lights.empty());
  EXPECT_EQ(list.groups.size(), 1u);
  rt.nameFilter = "nothing";
  // Drops the group from the first call, so the check below speaks for the second call alone.
  list = {};
  rt.PrepareInstances(test::ViewAt(glm::vec3(0.0f)), {}, {}, {}, list, lights, 1.0f);
  EXPECT_TRUE(list.groups.empty());
}

TEST_F(PrepareInstances, TheViewDrawsTheInstanceBetweenItsLastTwoTicks) {
  ASSERT_TRUE(rt.CreateInstance({2, 0}, "fx/spark.vfx", glm::mat4(1.0f), 0));
  Tick(1);
  // Must come before the move: it fixes the origin as the start of the blend. Called afterwards,
  // both transforms would be equal and the blend would have no effect.
  rt.KeepPreviousTransforms();
  // From the origin 0.8 m along the view's axis (a step the blend sweeps
  // through; a jump of over 1 m is drawn at once where it lands): a quarter
  // of the way is 0.2 m nearer the camera at z = 10 than the origin.
  rt.SetInstanceTransform({2, 0}, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.8f)));
  // The last argument is the share of the way from the previous transform to the current one: 0.25
  // x 0.8 = 0.2, so the depth is 10 - 0.2 = 9.8. At 1 it is the current transform, 10 - 0.8 = 9.2.
  rt.PrepareInstances(test::ViewAt(glm::vec3(0.0f, 0.0f, 10.0f)), {}, {}, {}, list, lights, 0.25f);
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_FLOAT_EQ(list.groups[0].depth, 9.8f);
  list = {};
  rt.PrepareInstances(test::ViewAt(glm::vec3(0.0f, 0.0f, 10.0f)), {}, {}, {}, list, lights, 1.0f);
  ASSERT_EQ(list.groups.size(), 1u);
  EXPECT_FLOAT_EQ(list.groups[0].depth, 9.2f);
}

// A point light whose position comes from a chain of 40 compositions, each
// taking both inputs from the next: 1 KB of file naming the chain's constant
// by 2^40 paths. The light is drawn, at 2^40 times the constant. The same file
// is a seed of effect_prepare_fuzz (shared_chain_light.vfx).
std::vector<std::uint8_t> SharedChainLight() {
  test::VfxWriter w;
  const auto graph = AddGraph(w);
  const auto lamp = w.AddNode("FxPointLightShapeNode");
  const auto life = w.AddNode("FxConstLifeNode");
  w.Int(life, "lifeFrame", 600);
  w.Connect(AddInterval(w, 1), lamp, 0).Connect(life, lamp, 1).Connect(lamp, graph, 0);
  std::uint32_t below = w.AddNode("FxConstVectorNode");
  w.Vector(below, "vector", {1.0f, 0.5f, 0.25f, 0.0f}).Float(below, "force", 1.0f);
  // Each pass adds a node that sums the node below with itself, which doubles the value: three
  // passes would give (8, 4, 2). Evaluating every path separately would take 2^40 steps, so the
  // test can only finish if shared nodes are not walked once per path.
  for (int i = 0; i < 40; ++i) {
    const auto comp = w.AddNode("FxCompositionVectorNode");
    w.Connect(below, comp, 0).Connect(below, comp, 1);
    below = comp;
  }
  w.Connect(below, lamp, 2);
  return w.Build();
}

TEST_F(PrepareInstances, ALightAtTheEndOfASharedChainIsDrawn) {
  store.files["fx/chain.vfx"] = SharedChainLight();
  // Keeps the point of the test: a file this small can still name a huge number of paths, so file
  // size does not bound the work.
  ASSERT_LT(store.files["fx/chain.vfx"].size(), 2048u);
  ASSERT_TRUE(rt.CreateInstance({1, 0}, "fx/chain.vfx", glm::mat4(1.0f), 0));
  Tick(1);
  rt.PrepareInstances(test::ViewAt(glm::vec3(0.0f)), {}, {}, {}, list, lights, 1.0f);
  ASSERT_EQ(lights.size(), 1u);
  // A power of two scales floats exactly, so the comparison below can ask for equality.
  const float paths = std::ldexp(1.0f, 40);
  EXPECT_EQ(lights[0].position / paths, glm::vec3(1.0f, 0.5f, 0.25f));
}

}  // namespace
}  // namespace hv::vfx
