#include "render/effects/value_graph.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "effect_fixture.h"

namespace hv::vfx {
namespace {

using namespace test;

constexpr float kPi = 3.14159265f;

VectorProgram Const(glm::vec4 p) {
  VectorProgram v;
  v.opcode = kOpConst;
  v.a = p;
  return v;
}

VectorProgram Op(std::uint8_t opcode, std::int32_t a = -1, std::int32_t b = -1) {
  VectorProgram v;
  v.opcode = opcode;
  v.inputA = a;
  v.inputB = b;
  return v;
}

// Turned 90 degrees about y (x -> -z, z -> x) and scaled by `scale`.
glm::mat4 TurnedY(float scale) {
  return glm::scale(glm::rotate(glm::mat4(1.0f), kPi / 2, glm::vec3(0, 1, 0)), glm::vec3(scale));
}

void ExpectVec(const glm::vec4& got, const glm::vec4& want, float tolerance = 1e-5f) {
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "component " << c;
}

// The fixed context: age 0.5 s of a 2 s life, frame time 30 of an effect
// 120 frames long (normalised age 0.25, instance seconds 0.5, progress
// 0.25), the view at (0, 0, 10) looking down -z, an identity transform, and
// two value slots.
class ValueGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    def.allFrame = 120;
    def.stateSlotCount = 2;
    inst.frameTime = 30;
    view.position = {0, 0, 10};
    particle.age = 0.5f;
    particle.life = 2.0f;
    values = {glm::vec4(5, 6, 7, 8), glm::vec4(1, 0, 0, 0)};
    ctx.def = &def;
    ctx.instance = &inst;
    ctx.view = &view;
    ctx.particle = &particle;
    ctx.frame = &frame;
    ctx.values = values.data();
    Times();
  }
  void Times() {
    FillValueTimes(ctx);
  }
  // The value of the last program (or `node`).
  glm::vec4 Eval(std::vector<VectorProgram> programs, std::int32_t node = -100) {
    def.programs = std::move(programs);
    glm::vec4 out(-7.0f);
    rt.EvaluateValue(out, ctx, node == -100 ? static_cast<std::int32_t>(def.programs.size()) - 1 : node);
    return out;
  }

  EffectDef def;
  EffectInstance inst;
  EffectView view;
  Particle particle;
  SpawnFrame frame;
  std::vector<glm::vec4> values;
  EffectRuntime rt;
  ValueContext ctx;
};

TEST_F(ValueGraphTest, ContextTimes) {
  EXPECT_FLOAT_EQ(ctx.age, 0.5f);
  EXPECT_FLOAT_EQ(ctx.life, 2.0f);
  EXPECT_FLOAT_EQ(ctx.normalizedAge, 0.25f);
  EXPECT_FLOAT_EQ(ctx.instanceSeconds, 0.5f);
  EXPECT_FLOAT_EQ(ctx.progress, 0.25f);
  // An endless particle of age 5 with a 2 s life: fmodf(5, 2) = 1; kind 5
  // gives A x 1.
  particle.age = 5.0f;
  particle.endless = true;
  Times();
  EXPECT_FLOAT_EQ(ctx.age, 1.0f);
  ExpectVec(Eval({Const({3, 3, 3, 3}), Op(kOpUniformVelocity, 0)}), {3, 3, 3, 3});
}

TEST_F(ValueGraphTest, NothingGivesZero) {
  VectorProgram unknown = Const({1, 1, 1, 1});
  unknown.opcode = 99;
  ExpectVec(Eval({Const({1, 2, 3, 4})}, -1), glm::vec4(0));
  ExpectVec(Eval({Const({1, 2, 3, 4})}, 1), glm::vec4(0));
  ExpectVec(Eval({Op(kOpUnsupported)}), glm::vec4(0));
  ExpectVec(Eval({unknown}), glm::vec4(0));
}

TEST_F(ValueGraphTest, ConstantsAndStoredValues) {
  VectorProgram stored = Op(kOpRandom);
  stored.stateSlot = 0;
  ExpectVec(Eval({Const({1, 2, 3, 4})}), {1, 2, 3, 4});
  ExpectVec(Eval({stored}), {5, 6, 7, 8});
  stored.opcode = kOpSpread;
  ExpectVec(Eval({stored}), {5, 6, 7, 8});
  stored.stateSlot = -1;
  ExpectVec(Eval({stored}), glm::vec4(0));
  stored.stateSlot = 2;  // past the definition's slots
  ExpectVec(Eval({stored}), glm::vec4(0));
  ctx.values = nullptr;
  stored.stateSlot = 0;
  ExpectVec(Eval({stored}), glm::vec4(0));
}

TEST_F(ValueGraphTest, GlobalVectorsInTheTransformsAxes) {
  // Axis columns of TurnedY(2), normalised: (0, 0, -1), (0, 1, 0), (1, 0, 0);
  // (1, 0, 0) -> (dot with each) = (0, 0, 1), w kept.
  ctx.transform = TurnedY(2.0f);
  VectorProgram global = Const({1, 0, 0, 7});
  global.optionBits = 1;
  ExpectVec(Eval({global}), {0, 0, 1, 7});
  VectorProgram storedGlobal = Op(kOpRandom);
  storedGlobal.stateSlot = 1;  // (1, 0, 0, 0)
  storedGlobal.optionBits = 1;
  ExpectVec(Eval({storedGlobal}), {0, 0, 1, 0});
  global.optionBits = 1 | 8;  // vectorType 1: left as it is
  ExpectVec(Eval({global}), {1, 0, 0, 7});
  global.optionBits = 1;
  ctx.transform = glm::scale(glm::mat4(1.0f), glm::vec3(1, 0.000001f, 1));  // an axis of length 1e-6
  ExpectVec(Eval({global}), {1, 0, 0, 7});
}

TEST_F(ValueGraphTest, CompositionAndMultiply) {
  // A = (1, 2, 3, 4), B = (10, 20, 30, 40), mask P = (0, 1, 0, 1), Q = 5:
  // kind 3: A + (1 - P) B + Q P = (11, 7, 33, 9);
  // kind 4: A ((1 - P) B + Q P) = (10, 10, 90, 20).
  VectorProgram comp = Op(kOpComposition, 0, 1);
  comp.a = {0, 1, 0, 1};
  comp.b = glm::vec4(5);
  const VectorProgram a = Const({1, 2, 3, 4}), b = Const({10, 20, 30, 40});
  ExpectVec(Eval({a, b, comp}), {11, 7, 33, 9});
  comp.opcode = kOpMultiply;
  ExpectVec(Eval({a, b, comp}), {10, 10, 90, 20});
  comp.a = glm::vec4(0);  // mask 0: B throughout
  ExpectVec(Eval({a, b, comp}), {10, 40, 90, 160});
  comp.a = glm::vec4(1);  // mask 1: Q throughout
  ExpectVec(Eval({a, b, comp}), {5, 10, 15, 20});
}

TEST_F(ValueGraphTest, VelocityAndAcceleration) {
  const VectorProgram a = Const({2, 4, 6, 8}), b = Const({4, 4, 4, 4});
  ExpectVec(Eval({a, Op(kOpUniformVelocity, 0)}), {1, 2, 3, 4});  // A x 0.5
  // A x 0.5 + B x 0.25 (no factor 1/2): (2, 3, 4, 5).
  ExpectVec(Eval({a, b, Op(kOpUniformAccel, 0, 1)}), {2, 3, 4, 5});
  ExpectVec(Eval({a, b, Op(kOpUniformVelocityTime, 0, 1)}), {8, 16, 24, 32});
}

TEST_F(ValueGraphTest, DragTime) {
  // Age 0.8 of 2 s: normalised age 0.4; instance seconds 0.5; progress 0.25.
  particle.age = 0.8f;
  Times();
  struct Case {
    float drag, scale;
    std::uint32_t method;
    float t;
  };
  const Case cases[] = {
      {1, 1, 0, 0.4f}, {1, 1, 1, 0.8f}, {1, 1, 2, 0.5f}, {1, 1, 7, 0.8f},
      // drag 2, scale 3: method 0: 3 (1 - 0.6^2) = 1.92; method 1: x life =
      // 3.84; method 2: 3 (1 - 0.75^2) x 120 / 60 = 2.625; others: age.
      {2, 3, 0, 1.92f}, {2, 3, 1, 3.84f}, {2, 3, 2, 2.625f}, {2, 3, 5, 0.8f},
      {1, 3, 0, 1.2f},  // scale alone: 3 (1 - 0.6) = 1.2
  };
  for (const Case& c : cases) {
    VectorProgram drag = Op(kOpDragTime);
    drag.a = {c.drag, c.scale, 0, 0};
    drag.mode = c.method;
    ExpectVec(Eval({drag}), glm::vec4(c.t));
  }
}

TEST_F(ValueGraphTest, TimeScale) {
  // s = 1 + (5 - 1) x 0.25 = 2; A (s (1 - P) + P) with P = (1, 0, 1, 0).
  VectorProgram scale = Op(kOpTimeScale, 0);
  scale.a = {1, 0, 1, 0};
  scale.b = {1, 5, 0, 0};
  ExpectVec(Eval({Const({2, 2, 2, 2}), scale}), {2, 4, 2, 4});
}

TEST_F(ValueGraphTest, KeyframeSourcesAndMethods) {
  // Age 0.8: the sources give m = 0.8 (age), 0.4 (normalised), 0.5
  // (instance seconds), 0.25 (progress). Tracks: x 0 -> 0, 1 -> 10 (10 m);
  // y one key, 5; z 0.3 -> 2, 1 -> 9 (2 before 0.3, else 2 + 10 (m - 0.3));
  // w none (0). A = 1.
  particle.age = 0.8f;
  Times();
  VectorProgram key = Op(kOpKeyframe, 0);
  key.curves[0] = MakeCurveChannel({0, 1}, {0, 10});
  key.curves[1] = MakeCurveChannel({0.7f}, {5});
  key.curves[2] = MakeCurveChannel({0.3f, 1}, {2, 9});
  const float tx[] = {8, 4, 5, 2.5f};
  const float tz[] = {7, 3, 4, 2};
  for (std::uint8_t source = 0; source < 4; ++source) {
    for (std::uint32_t method = 0; method < 4; ++method) {
      SCOPED_TRACE(testing::Message() << "source " << int{source} << " method " << method);
      key.timeMode = source;
      key.mode = method;
      const glm::vec4 want = method == 0   ? glm::vec4(1 + tx[source], 6, 1 + tz[source], 1)
                             : method == 1 ? glm::vec4(1 - tx[source], -4, 1 - tz[source], 1)
                             : method == 2 ? glm::vec4(tx[source], 5, tz[source], 0)
                                           : glm::vec4(10, 5, 9, 0);  // the tracks at A = 1
      ExpectVec(Eval({Const({1, 1, 1, 1}), key}), want);
    }
  }
  // Without an input A is 0.
  key.inputA = -1;
  key.mode = 0;
  key.timeMode = 0;
  ExpectVec(Eval({key}), {8, 5, 7, 0});
}

TEST_F(ValueGraphTest, Oscillate) {
  // sin(2 pi A B): products 0.25, 0.5, 0.75, 0.125.
  const glm::vec4 got = Eval({Const({0.25f, 0.5f, 1, 0.125f}), Const({1, 1, 0.75f, 1}), Op(kOpOscillate2, 0, 1)});
  ExpectVec(got, {1, 0, -1, std::sqrt(0.5f)}, 1e-5f);
}

TEST_F(ValueGraphTest, UvMapsAndAnimation) {
  VectorProgram map = Op(kOpUvMap);
  map.a = {0.5f, 0.25f, -0.5f, 0.75f};
  ExpectVec(Eval({map}), {0.5f, 0.25f, -0.5f, 0.75f});
  VectorProgram random = Op(kOpUvMapRandom);
  random.stateSlot = 0;
  ExpectVec(Eval({random}), {5, 6, 7, 8});

  // 10 images a second on a 4 x 2 grid, stored start 1: at age 0.5, n = 1 +
  // 5 = 6 -> cell (2, 1): (0.5, 0.5, 0.25, 0.5). At age 1, n = 11: clamped
  // to image 7 -> (0.75, 0.5); wrapped to 3 -> (0.75, 0).
  values[0] = {1, 0, 0, 0};
  VectorProgram anime = Op(kOpUvAnimeInterval);
  anime.stateSlot = 0;
  anime.a = {10, 4, 2, 0};
  ExpectVec(Eval({anime}), {0.5f, 0.5f, 0.25f, 0.5f});
  particle.age = 1.0f;
  Times();
  ExpectVec(Eval({anime}), {0.75f, 0, 0.25f, 0.5f});
  anime.optionBits = 1;  // clamp
  ExpectVec(Eval({anime}), {0.75f, 0.5f, 0.25f, 0.5f});
  // A stored flip u mirrors; with the mirror-u flag as well they cancel.
  values[0] = {1, 1, 0, 0};
  ExpectVec(Eval({anime}), {1.0f, 0.5f, -0.25f, 0.5f});
  anime.optionBits = 1 | 16;
  ExpectVec(Eval({anime}), {0.75f, 0.5f, 0.25f, 0.5f});
  values[0] = {1, 0, 1, 0};
  anime.optionBits = 1 | 32;  // stored flip v and mirror v cancel too
  ExpectVec(Eval({anime}), {0.75f, 0.5f, 0.25f, 0.5f});
  anime.optionBits = 1;
  ExpectVec(Eval({anime}), {0.75f, 1.0f, 0.25f, -0.5f});
}

TEST_F(ValueGraphTest, UvAnimationWithOutsideValues) {
  // Rates and grids from a damaged file stay defined: NaN advances nothing,
  // a huge rate is clamped, a grid count below 1 counts as 1.
  values[0] = {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0};
  VectorProgram anime = Op(kOpUvAnimeInterval);
  anime.stateSlot = 0;
  struct Case {
    glm::vec4 p;
    glm::vec4 want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {{nan, 4, 2, 0}, {0, 0, 0.25f, 0.5f}},
      {{1e30f, 4, 2, 0}, {0, 0, 0.25f, 0.5f}},  // 2^40 images on: a multiple of 8
      {{10, -5, nan, 0}, {0, 0, 1, 1}},
      {{10, 3e9f, 3e9f, 0}, {5.0f / 1073741824.0f, 0, 1.0f / 1073741824.0f, 1.0f / 1073741824.0f}},
  };
  for (const Case& c : cases) {
    anime.a = c.p;
    ExpectVec(Eval({anime}), c.want, 1e-6f);
  }
}

TEST_F(ValueGraphTest, CameraCorrection) {
  // View at (0, 0, 10), the point at the transform's origin: the unit
  // direction (0, 0, 1), in the identity frame; A + 2 (0, 0, 1).
  VectorProgram corr = Op(kOpCameraCorrection, 0);
  corr.a.x = 2;
  const VectorProgram a = Const({1, 2, 3, 4});
  ExpectVec(Eval({a, corr}), {1, 2, 5, 4});
  // Turned 90 degrees about y: (0, 0, 1) in the axis columns (0, 0, -1),
  // (0, 1, 0), (1, 0, 0) is (-1, 0, 0).
  ctx.transform = TurnedY(1.0f);
  ExpectVec(Eval({a, corr}), {-1, 2, 3, 4});
  // The point at the view position: A itself.
  ctx.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 10));
  ExpectVec(Eval({a, corr}), {1, 2, 3, 4});
  // Method 1 with a world-flagged input: A is the point, the direction stays
  // in the world: from (0, 0, 4) to (0, 0, 10) is (0, 0, 1).
  ctx.transform = TurnedY(1.0f);
  corr.mode = 1;
  VectorProgram world = Const({0, 0, 4, 1});
  world.followFlag = 1;
  ExpectVec(Eval({world, corr}), {0, 0, 6, 1});
  // Method 1 without the flag: the point is the transform applied to A.
  ctx.transform = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 4));
  ExpectVec(Eval({Const({0, 0, 0, 1}), corr}), {0, 0, 2, 1});
}

TEST_F(ValueGraphTest, CameraFollow) {
  VectorProgram follow = Op(kOpCameraFollow, 0);
  follow.a = {1, 2, 3, 0};
  // View frame: right x, up y, forward -z, at (0, 0, 10): + (1, 2, -3).
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow}), {1, 2, 7, 0});
  // A turned by the view (flag 2) or by the transform's columns.
  follow.optionBits = 2;
  ExpectVec(Eval({Const({1, 0, 0, 5}), follow}), {2, 2, 7, 0});
  follow.optionBits = 0;
  ctx.transform = glm::scale(glm::mat4(1.0f), glm::vec3(2));
  ExpectVec(Eval({Const({1, 0, 0, 5}), follow}), {3, 2, 7, 0});
  ctx.transform = glm::mat4(1.0f);
  // Pitched down: up (0, 0.8, -0.6), forward (0, -0.6, -0.8):
  // (0, 0, 10) + 1 x + 2 up + 3 forward = (1, -0.2, 6.4); yaw only gives the
  // level frame again.
  view.up = {0, 0.8f, -0.6f};
  view.forward = {0, -0.6f, -0.8f};
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow}), {1, -0.2f, 6.4f, 0});
  follow.optionBits = 1;
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow}), {1, 2, 7, 0});
  // Looking straight down, yaw has no forward: (0, 0, -1).
  view.forward = {0, -1, 0};
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow}), {1, 2, 7, 0});
  // A world-space particle uses its spawn camera frame: right x, up y,
  // forward -z, at (5, 0, 0).
  follow.optionBits = 0;
  frame.cameraFrame[2] = glm::vec4(0, 0, -1, 0);
  frame.cameraFrame[3] = glm::vec4(5, 0, 0, 1);
  ctx.worldSpace = true;
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow}), {6, 2, -3, 0});
  // Without a particle: the view, now looking down: (0, 0, 10) + 1 x +
  // 2 (0, 0.8, -0.6) + 3 (0, -1, 0) = (1, -1.4, 8.8).
  ctx.particle = nullptr;
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow}), {1, -1.4f, 8.8f, 0});
}

TEST_F(ValueGraphTest, CenterScroll) {
  // Centre (0, 0, 10), half size 1: x 2.5 -> 0.5, y -0.5 stays, z 13.2 -> 9.2;
  // [c - h, c + h) includes c - h and not c + h.
  VectorProgram scroll = Op(kOpCenterScroll, 0);
  scroll.a = {1, 1, 1, 0};
  ExpectVec(Eval({Const({2.5f, -0.5f, 13.2f, 7}), scroll}), {0.5f, -0.5f, 9.2f, 0});
  ExpectVec(Eval({Const({-1, 1, 11, 0}), scroll}), {-1, -1, 9, 0});
  // A half size below 0.001 is 0.001; Q moves the centre along the view.
  scroll.a = {0, 0, 0, 0};
  scroll.b = {0, 0, 2, 0};  // 2 ahead: z 8
  ExpectVec(Eval({Const({0.0005f, 0.0025f, 8.0f, 0}), scroll}), {0.0005f, 0.0005f, 8.0f, 0}, 1e-6f);
}

TEST_F(ValueGraphTest, CenterScrollInTheSpawnFrame) {
  // The input is a camera-follow at the view; with flag 1 it is taken at the
  // spawn camera (5, 0, 0) instead: (5, 0, 0) wrapped around (0, 0, 10) with
  // half size 10 gives (5, 0, 0); at the view it would be (0, 0, 10).
  VectorProgram follow = Op(kOpCameraFollow, 0);
  VectorProgram scroll = Op(kOpCenterScroll, 1);
  scroll.a = {10, 10, 10, 0};
  frame.cameraFrame[2] = glm::vec4(0, 0, -1, 0);
  frame.cameraFrame[3] = glm::vec4(5, 0, 0, 1);
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow, scroll}), {0, 0, 10, 0});
  scroll.optionBits = 1;
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow, scroll}), {5, 0, 0, 0});
}

TEST_F(ValueGraphTest, CenterDistanceRate) {
  // Near 1, far 3, scales 1 -> 5 around the view position: distance 0.5
  // (before) 1, 2 (between) 3, 4 (past) 5; the largest axis counts.
  VectorProgram rate = Op(kOpCenterDistRate);
  rate.a = glm::vec4(1);
  rate.b = glm::vec4(3);
  rate.c = {1, 5, 0, 0};
  const std::pair<glm::vec3, float> cases[] = {
      {{0.5f, 0, 10}, 1}, {{2, 0, 10}, 3}, {{4, 0, 10}, 5}, {{0.5f, -2, 10.5f}, 3}, {{1, 1, 11}, 1}};
  for (const auto& [position, scale] : cases) {
    ctx.particlePosition = position;
    ExpectVec(Eval({rate}), glm::vec4(scale));
  }
  ctx.particlePosition = {2, 0, 10};
  ExpectVec(Eval({Const({1, 2, 3, 4}), Op(kOpPool, 0), [&] {
                    VectorProgram r = rate;
                    r.inputA = 1;
                    return r;
                  }()}),
            {3, 6, 9, 12});
  // A band narrower than 0.00001 steps at the near distance.
  rate.b = glm::vec4(1.000001f);
  ctx.particlePosition = {1.5f, 0, 10};
  ExpectVec(Eval({rate}), glm::vec4(5));
  ctx.particlePosition = {0.9f, 0, 10};
  ExpectVec(Eval({rate}), glm::vec4(1));
}

TEST_F(ValueGraphTest, CameraAngle) {
  VectorProgram angle = Op(kOpCameraAngle);
  angle.mode = 2;  // z against the forward (0, 0, -1): pi
  ExpectVec(Eval({angle}), glm::vec4(kPi));
  angle.mode = 0;
  ExpectVec(Eval({angle}), glm::vec4(kPi / 2));
  angle.mode = 9;  // any other axis: z
  ExpectVec(Eval({angle}), glm::vec4(kPi));
  // Flag 1: the transform's axes; turned about y, z becomes (1, 0, 0) and x
  // becomes (0, 0, -1), the forward itself.
  ctx.transform = TurnedY(3.0f);
  angle.optionBits = 1;
  angle.mode = 2;
  ExpectVec(Eval({angle}), glm::vec4(kPi / 2));
  angle.mode = 0;
  ExpectVec(Eval({angle}), glm::vec4(0), 1e-3f);
}

TEST_F(ValueGraphTest, InterpolateLine) {
  // Spawn index 1 of 4: P + 0.25 (Q - P).
  particle.spawnIndex = 1;
  particle.batchSize = 4;
  VectorProgram line = Op(kOpInterpolateLine);
  line.a = {1, 1, 1, 0};
  line.b = {5, 9, 13, 0};
  ExpectVec(Eval({line}), {2, 3, 4, 0});
  particle.batchSize = 0;
  ExpectVec(Eval({line}), {1, 1, 1, 0});
  ctx.particle = nullptr;
  ExpectVec(Eval({line}), {1, 1, 1, 0});
}

TEST_F(ValueGraphTest, ReceiveTakesTheInstancesInput) {
  FileStore store;
  store.files["fx.vfx"] = SimpleEffect();
  rt.fileReader = store.Reader();
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), 0));
  ctx.instance = rt.FindInstance({1, 1});
  VectorProgram receive = Op(kOpReceive);
  receive.receiveKey = 0x12345678;
  receive.a = {1, 1, 1, 1};
  receive.b = glm::vec4(2);
  ExpectVec(Eval({receive}), {2, 2, 2, 2});
  rt.SetInstanceInput({1, 1}, 0x12345678, {1, 2, 3, 4});
  ExpectVec(Eval({receive}), {2, 4, 6, 8});
}

TEST_F(ValueGraphTest, PoolAndWind) {
  ExpectVec(Eval({Const({1, 2, 3, 4}), Op(kOpPool, 0)}), {1, 2, 3, 4});
  ExpectVec(Eval({Op(kOpPool)}), glm::vec4(0));
  // Wind (1, 2, 3) in TurnedY(2)'s unit axes (0, 0, -1), (0, 1, 0), (1, 0, 0)
  // is (-3, 2, 1); times 0.5.
  rt.wind = {1, 2, 3};
  ctx.transform = TurnedY(2.0f);
  VectorProgram wind = Op(kOpWind);
  wind.a.x = 0.5f;
  ExpectVec(Eval({wind}), {-1.5f, 1, 0.5f, 0});
}

TEST_F(ValueGraphTest, LoopsOfInputsEndWithZero) {
  // 0 -> 1 -> 0 and a program that is its own input: a file can say so.
  ExpectVec(Eval({Op(kOpPool, 1), Op(kOpPool, 0)}), glm::vec4(0));
  ExpectVec(Eval({Op(kOpComposition, 0, 0)}), glm::vec4(0));
  // A chain as long as the program list still evaluates.
  std::vector<VectorProgram> chain;
  for (int i = 0; i < 50; ++i) chain.push_back(Op(kOpPool, i + 1));
  chain.push_back(Const({1, 2, 3, 4}));
  ExpectVec(Eval(chain, 0), {1, 2, 3, 4});
}

// A chain of compositions each taking both inputs from the next names its
// last program by 2^64 paths: each program is computed once per call, and a
// later call computes afresh (here with another age).
TEST_F(ValueGraphTest, SharedInputsAreComputedOncePerCall) {
  constexpr int kChain = 64;
  std::vector<VectorProgram> chain;
  for (int i = 0; i < kChain; ++i) chain.push_back(Op(kOpComposition, i + 1, i + 1));
  chain.push_back(Op(kOpUniformVelocity, kChain + 1));
  chain.push_back(Const({1, 2, 0, -1}));
  const float paths = std::ldexp(1.0f, kChain);
  ExpectVec(Eval(chain, 0) / paths, {0.5f, 1.0f, 0.0f, -0.5f});
  particle.age = 1.5f;
  Times();
  glm::vec4 out;
  rt.EvaluateValue(out, ctx, 0);
  ExpectVec(out / paths, {1.5f, 3.0f, 0.0f, -1.5f});
}

// A program read in the view and, below a spawn-frame centre scroll, in the
// spawn camera frame keeps one value for each: (5, 0, 0) at the spawn camera
// plus (0, 0, 10) at the view, in either order.
TEST_F(ValueGraphTest, AProgramReadInBothFramesKeepsBothValues) {
  VectorProgram follow = Op(kOpCameraFollow, 0);
  VectorProgram scroll = Op(kOpCenterScroll, 1);
  scroll.a = {10, 10, 10, 0};
  scroll.optionBits = 1;
  frame.cameraFrame[2] = glm::vec4(0, 0, -1, 0);
  frame.cameraFrame[3] = glm::vec4(5, 0, 0, 1);
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow, scroll, Op(kOpComposition, 2, 1)}), {5, 0, 10, 0});
  ExpectVec(Eval({Const({0, 0, 0, 0}), follow, scroll, Op(kOpComposition, 1, 2)}), {5, 0, 10, 0});
}

}  // namespace
}  // namespace hv::vfx
