#include <cmath>
#include <cstring>
#include <set>

#include <gtest/gtest.h>

#include "effect_fixture.h"
#include "render/effects/effect_emission.h"

namespace hv::vfx {
namespace {

using namespace test;

constexpr float kTick = 1.0f / 60.0f;

std::vector<std::uint8_t> PlayModeEffect(std::uint32_t mode, std::uint32_t allFrame, std::uint32_t fadeInEnd = 0,
                                         std::uint32_t fadeOutStart = 0, std::uint32_t lifeFrames = 30) {
  VfxWriter w;
  const auto graph = AddGraph(w, allFrame, mode);
  w.Int(graph, "fadeInEndFrame", fadeInEnd).Int(graph, "fadeOutStartFrame", fadeOutStart);
  AddSprite(w, graph, 0, AddInterval(w, 1), lifeFrames);
  return w.Build();
}

class EffectUpdate : public ::testing::Test {
 protected:
  EffectUpdate() { rt.fileReader = store.Reader(); }
  const EffectInstance& Create(const std::vector<std::uint8_t>& file, InstanceKey key = {1, 1}) {
    store.files["fx.vfx"] = file;
    EXPECT_TRUE(rt.CreateInstance(key, "fx.vfx", glm::mat4(1.0f), UserSeed(77)));
    return *rt.FindInstance(key);
  }
  void Tick(int n = 1, float dt = kTick) {
    for (int i = 0; i < n; ++i) rt.Update(dt, view);
  }
  FileStore store;
  EffectRuntime rt;
  EffectView view = ViewAt({0, 0, 0});
};

TEST_F(EffectUpdate, FirstTickDoesNotAdvanceFrameTime) {
  const EffectInstance& inst = Create(SimpleEffect());
  Tick();
  EXPECT_TRUE(inst.started);
  EXPECT_EQ(inst.frameTime, 0.0f);
  EXPECT_EQ(Particles(rt, {1, 1}), 1u);
  Tick();
  EXPECT_FLOAT_EQ(inst.frameTime, 1.0f);
}

TEST_F(EffectUpdate, PlayOnceFinishesAndKeepsItsParticles) {
  const EffectInstance& inst = Create(PlayModeEffect(0, 10));
  Tick(11);
  EXPECT_TRUE(inst.finished);
  EXPECT_EQ(inst.frameTime, 10.0f);
  const std::size_t left = Particles(rt, {1, 1});
  ASSERT_GT(left, 0u);
  Tick();
  EXPECT_EQ(Particles(rt, {1, 1}), left);  // no emission, none died yet
  int ticks = 0;
  while (Particles(rt, {1, 1}) > 0) {
    EXPECT_TRUE(rt.IsInstanceActive({1, 1}));
    Tick();
    ASSERT_LT(++ticks, 100);
  }
  EXPECT_FALSE(rt.IsInstanceActive({1, 1}));
  EXPECT_NE(rt.FindInstance({1, 1}), nullptr);  // stays until removed
  EXPECT_EQ(inst.frameTime, 10.0f);
}

TEST_F(EffectUpdate, LoopWrapsWithFmodAndCountsLoops) {
  const EffectInstance& inst = Create(PlayModeEffect(1, 10));
  Tick(4, 0.05f);  // frames 0, 3, 6, 9
  EXPECT_FLOAT_EQ(inst.frameTime, 9.0f);
  EXPECT_EQ(inst.loopCount, 0);
  Tick(1, 0.05f);  // 12 wraps to 2
  EXPECT_NEAR(inst.frameTime, 2.0f, 1e-4f);
  EXPECT_EQ(inst.loopCount, 1);
  EXPECT_FALSE(inst.finished);
}

TEST_F(EffectUpdate, LoopBetweenFadesJumpsBackToFadeInEnd) {
  const EffectInstance& inst = Create(PlayModeEffect(2, 100, 20, 50));
  Tick(17, 0.05f);  // up to frame 48
  EXPECT_NEAR(inst.frameTime, 48.0f, 1e-3f);
  EXPECT_EQ(inst.loopCount, 0);
  Tick(1, 0.05f);  // 51 > 50
  EXPECT_EQ(inst.frameTime, 20.0f);
  EXPECT_EQ(inst.loopCount, 1);
}

// Particles added by each of `ticks` ticks (no particle dies meanwhile).
std::vector<std::size_t> Added(EffectRuntime& rt, const EffectView& view, int ticks) {
  std::vector<std::size_t> out;
  std::size_t before = Particles(rt, {1, 1});
  for (int i = 0; i < ticks; ++i) {
    rt.Update(kTick, view);
    const std::size_t now = Particles(rt, {1, 1});
    out.push_back(now - before);
    before = now;
  }
  return out;
}

TEST_F(EffectUpdate, ProbabilityAndCounts) {
  struct Case {
    float probability;
    std::uint32_t numMin, numMax;
    std::size_t lo, hi;  // each emitting tick adds a count in [lo, hi]
    bool emits;
  };
  const Case cases[] = {
      {100.0f, 3, 3, 3, 3, true},
      {0.0f, 3, 3, 0, 0, false},
      {100.0f, 2, 5, 2, 4, true},  // [numMin, numMax)
  };
  for (const Case& c : cases) {
    EffectRuntime local;
    FileStore files;
    VfxWriter w;
    const auto graph = AddGraph(w, 6000);
    const auto emit = AddInterval(w, 1, 1, c.probability);
    w.Int(emit, "numMin", c.numMin).Int(emit, "numMax", c.numMax);
    AddSprite(w, graph, 0, emit, 6000);
    files.files["fx.vfx"] = w.Build();
    local.fileReader = files.Reader();
    ASSERT_TRUE(local.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), UserSeed(3)));
    const auto added = Added(local, view, 200);
    std::set<std::size_t> seen;
    for (std::size_t i = 0; i < added.size(); ++i) {
      // With an interval of 1 frame the accumulator lets every other tick emit.
      if (i % 2 == 1) {
        EXPECT_EQ(added[i], 0u);
        continue;
      }
      if (!c.emits) {
        EXPECT_EQ(added[i], 0u);
        continue;
      }
      EXPECT_GE(added[i], c.lo);
      EXPECT_LE(added[i], c.hi);
      seen.insert(added[i]);
    }
    if (c.emits) {
      EXPECT_EQ(seen.size(), c.hi - c.lo + 1) << "every count in the range turns up";
    }
  }
}

TEST_F(EffectUpdate, CapStopsABatchEarly) {
  struct Case {
    std::uint32_t cap, num;
    std::size_t first, second;
  };
  const Case cases[] = {{5, 3, 3, 5}, {0, 5000, 4096, 4096}, {9000, 5000, 4096, 4096}, {4096, 3000, 3000, 4096}};
  for (const Case& c : cases) {
    VfxWriter w;
    const auto graph = AddGraph(w, 6000);
    const auto shape = AddSprite(w, graph, 0, AddInterval(w, c.num), 6000);
    w.Int(shape, "numSimulatedMaxParticle", c.cap);
    EffectRuntime local;
    FileStore files;
    files.files["fx.vfx"] = w.Build();
    local.fileReader = files.Reader();
    ASSERT_TRUE(local.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), 0));
    local.Update(kTick, view);
    EXPECT_EQ(Particles(local, {1, 1}), c.first) << c.cap << " " << c.num;
    local.Update(kTick, view);
    local.Update(kTick, view);
    EXPECT_EQ(Particles(local, {1, 1}), c.second) << c.cap << " " << c.num;
    // Spawn indices count within the batch; the batch size is what was asked for.
    const Particle& last = local.FindInstance({1, 1})->emitters[0].particles.back();
    EXPECT_EQ(last.batchSize, static_cast<std::int32_t>(c.num));
  }
}

TEST_F(EffectUpdate, OneShotDelayFiresOncePerLoop) {
  VfxWriter w;
  const auto graph = AddGraph(w, 30, 1);
  const auto emit = w.AddNode("FxDelayNumEmitNode");
  w.Int(emit, "delayFrame", 6).Int(emit, "lifeFrame", 1).Int(emit, "num", 2);
  AddSprite(w, graph, 0, emit, 6000);
  const EffectInstance& inst = Create(w.Build());
  const auto added = Added(rt, view, 90);
  std::vector<std::size_t> firing;
  for (std::size_t i = 0; i < added.size(); ++i) {
    if (added[i] != 0) {
      EXPECT_EQ(added[i], 2u);
      firing.push_back(i);
    }
  }
  // Tick i (from 0) stands at frame i mod 30: frame 6 of each loop.
  EXPECT_EQ(firing, (std::vector<std::size_t>{6, 36, 66}));
  EXPECT_EQ(inst.loopCount, 2);
}

TEST_F(EffectUpdate, FirstLoopOnlyEmitsThroughItsChildInLoopZero) {
  VfxWriter w;
  const auto graph = AddGraph(w, 10, 1);
  const auto only = w.AddNode("FxFirstLoopOnlyEmitNode");
  w.Connect(AddInterval(w, 1), only, 0);
  AddSprite(w, graph, 0, only, 6000);
  const EffectInstance& inst = Create(w.Build());
  const auto added = Added(rt, view, 30);
  std::size_t first = 0, later = 0;
  for (std::size_t i = 0; i < added.size(); ++i) (i <= 10 ? first : later) += added[i];
  EXPECT_EQ(first, 5u);  // ticks 0, 2, 4, 6, 8 of loop 0 (tick 10 wraps into loop 1)
  EXPECT_EQ(later, 0u);
  EXPECT_EQ(inst.loopCount, 2);
}

// An interval entry ticked at other rates than 60 Hz over 5 s of game time
// (300 frames): every tick counts its share of a frame towards the interval,
// so the entry keeps emitting at about its 60 Hz rate. The tick that emits
// counts no frames (at 60 Hz an interval of 1 emits every other tick), and
// the interval is crossed at most a tick late, so each gap lies between the
// interval and the interval plus two frames; 60 Hz and 30 Hz ticks are whole
// frames and give exactly their counts.
TEST_F(EffectUpdate, IntervalEntryKeepsItsRateAtEveryTickRate) {
  struct Case {
    int hz;
    std::uint32_t interval;
    std::size_t exact;  // 0: any count the gaps allow
  };
  const Case cases[] = {
      {60, 1, 150}, {60, 10, 28}, {30, 1, 75},  {30, 10, 25}, {75, 1, 0},
      {75, 10, 0},  {120, 1, 0},  {120, 10, 0}, {144, 1, 0},  {144, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.hz << " Hz, interval " << c.interval);
    VfxWriter w;
    const auto graph = AddGraph(w, 600, 1);
    AddSprite(w, graph, 0, AddInterval(w, 1, c.interval, 100.0f, 600), 6000);
    EffectRuntime local;
    FileStore files;
    files.files["fx.vfx"] = w.Build();
    local.fileReader = files.Reader();
    ASSERT_TRUE(local.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), UserSeed(5)));
    for (int i = 0; i < 5 * c.hz; ++i) local.Update(1.0f / static_cast<float>(c.hz), view);
    const std::size_t emitted = Particles(local, {1, 1});  // one a time, none dies
    if (c.exact != 0) {
      EXPECT_EQ(emitted, c.exact);
      continue;
    }
    EXPECT_GE(emitted, 300 / (c.interval + 2));
    EXPECT_LE(emitted, 300 / c.interval + 1);
  }
}

// A continuous delay entry ticked for one second at several tick rates
// fires once per 1/60 s of game time on average: 60 times, give or take
// the phase of the first tick. A tick that fires keeps its time past the
// frame, so at 100 Hz or 144 Hz the entry does not fall back to every
// second or third tick.
TEST_F(EffectUpdate, DelayEntryKeepsItsRateAtEveryTickRate) {
  for (const int hz : {60, 100, 120, 144}) {
    SCOPED_TRACE(::testing::Message() << hz << " Hz");
    VfxWriter w;
    const auto graph = AddGraph(w, 600, 1);
    const auto emit = w.AddNode("FxDelayNumEmitNode");
    w.Int(emit, "delayFrame", 0).Int(emit, "lifeFrame", 600).Int(emit, "num", 1);
    const auto sprite = AddSprite(w, graph, 0, emit, 6000);
    w.Int(sprite, "numSimulatedMaxParticle", 1000);
    EffectRuntime local;
    FileStore files;
    files.files["fx.vfx"] = w.Build();
    local.fileReader = files.Reader();
    ASSERT_TRUE(local.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), UserSeed(5)));
    for (int i = 0; i < hz; ++i) local.Update(1.0f / static_cast<float>(hz), view);
    const std::size_t emitted = Particles(local, {1, 1});  // one a time, none dies
    EXPECT_GE(emitted, 59u);
    EXPECT_LE(emitted, 61u);
  }
}

// A definition with emit entries only, for direct calls.
struct DirectEmission {
  explicit DirectEmission(std::vector<EmitterDef> entries) {
    def.emitters = std::move(entries);
    emitter.emission.resize(def.emitters.size());
  }
  std::int64_t Eval(std::int32_t entry, const EffectView& view) {
    return EvaluateEmission(def, inst, emitter, entry, 1.0f, kTick, view);
  }
  EffectDef def;
  EffectInstance inst;
  EmitterState emitter;
};

TEST(EffectEmission, LodTakesOffFloorOfRateTimesFactor) {
  EmitterDef ten;
  ten.numMin = ten.numMax = 10;
  EmitterDef lod;
  lod.kind = kEmitNumLod;
  lod.child = 0;
  lod.lodDistance = 10.0f;
  lod.lodRate = 0.5f;
  struct Case {
    float distance;
    bool inverse;
    std::int64_t expected;
  };
  // a = 10, floor(a x rate) = 5; e = min(1, d^2 / 100).
  const Case cases[] = {
      {5.0f, false, 10 - 1},   // e 0.25: 5 x 0.25 = 1.25 -> 1
      {5.0f, true, 10 - 3},    // e 0.75: 3.75 -> 3
      {20.0f, false, 10 - 5},  // e 1
      {0.0f, false, 10},       // e 0
  };
  for (const Case& c : cases) {
    lod.inverse = c.inverse;
    DirectEmission d({ten, lod});
    EXPECT_EQ(d.Eval(1, ViewAt({c.distance, 0, 0})), c.expected) << c.distance << " " << c.inverse;
  }
  // No LOD distance: the child's count.
  lod.lodDistance = 0.0f;
  DirectEmission d({ten, lod});
  EXPECT_EQ(d.Eval(1, ViewAt({50, 0, 0})), 10);
}

TEST(EffectEmission, WindowRollMatchesHandWorkedSteps) {
  EmitterDef e;
  e.lifeRandomRangeFrame = 10;
  e.delayFrame = 5;
  e.delayFrameRandomRange = 3;
  e.lifeFrame = 40;
  e.fadeOutPosition = 0.5f;
  // From state 12345: the first step is 0xC768DD39 (mod 20 = 1, the life
  // jitter), the second 0x73BA3AA3 (mod 6 = 3, the delay jitter).
  // start = 5 + 3 = 8; end = 40 + (8 + 1 - 10) = 39; length 31;
  // g = (int)(31 x 0.5) = 15: fade-out [23, 39], length 16.
  EmissionState st;
  st.random = 12345;
  RollEmissionWindow(st, e);
  EXPECT_EQ(st.random, 0x73BA3AA3u);
  EXPECT_EQ(st.windowStart, 8);
  EXPECT_EQ(st.windowEnd, 39);
  EXPECT_EQ(st.fadeOutStart, 23);
  EXPECT_EQ(st.fadeOutEnd, 39);
  EXPECT_EQ(st.fadeOutLength, 16);
  EXPECT_EQ(st.fadeInLength, 0);
  EXPECT_TRUE(st.windowRolled);

  // Reversed with a fade position of 0.25: g = (int)(0.75 x 31) = 23.
  e.fadeOutReverse = 1;
  e.fadeOutPosition = 0.25f;
  EmissionState rev;
  rev.random = 12345;
  RollEmissionWindow(rev, e);
  EXPECT_EQ(rev.fadeInStart, 8);
  EXPECT_EQ(rev.fadeInEnd, 31);
  EXPECT_EQ(rev.fadeInLength, 23);
  EXPECT_EQ(rev.fadeOutLength, 0);
}

TEST(EffectEmission, WindowValuesFromDataAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint16_t delay, delayRange, life;
    float fadePosition;
    std::uint16_t start, end, fadeStart, fadeLength;
  };
  const Case cases[] = {
      {10, 0, 20, nan, 10, 30, 10, 20},          // NaN position: g = 0
      {10, 0, 20, 1e30f, 10, 30, 30, 0},         // huge: g = length
      {10, 0, 20, -5.0f, 10, 30, 10, 20},        // negative: g = 0
      {65535, 0, 65535, 1.0f, 65535, 65535, 65535, 0},  // sums stop at 65535
  };
  for (const Case& c : cases) {
    EmitterDef e;
    e.delayFrame = c.delay;
    e.delayFrameRandomRange = c.delayRange;
    e.lifeFrame = c.life;
    e.fadeOutPosition = c.fadePosition;
    EmissionState st;
    RollEmissionWindow(st, e);
    EXPECT_EQ(st.windowStart, c.start) << c.fadePosition;
    EXPECT_EQ(st.windowEnd, c.end) << c.fadePosition;
    EXPECT_EQ(st.fadeOutStart, c.fadeStart) << c.fadePosition;
    EXPECT_EQ(st.fadeOutLength, c.fadeLength) << c.fadePosition;
  }
  // A delay jitter that would pass 65535 stops there instead of wrapping to
  // an early frame.
  EmitterDef e;
  e.delayFrame = 65530;
  e.delayFrameRandomRange = 30000;
  for (std::uint32_t seed = 1; seed < 50; ++seed) {
    EmissionState st;
    st.random = seed;
    RollEmissionWindow(st, e);
    EXPECT_GE(st.windowStart, 65530);
  }
}

TEST(EffectEmission, ChainsFromDataStopAtTheirDepthAndRange) {
  EmitterDef a;
  a.kind = kEmitNumLod;
  a.child = 1;
  EmitterDef b = a;
  b.child = 0;  // LOD entries wrapping each other
  EmitterDef c;
  c.kind = kEmitFirstLoopOnly;
  c.child = 3;
  EmitterDef d = c;
  d.child = 2;  // first-loop entries wrapping each other
  EmitterDef e = c;
  e.child = 99;  // past the list
  DirectEmission direct({a, b, c, d, e});
  const EffectView view = ViewAt({0, 0, 0});
  for (const std::int32_t entry : {0, 1, 2, 3, 4, -1, 5, 1000}) EXPECT_EQ(direct.Eval(entry, view), 0) << entry;
}

TEST(EffectEmission, FadedCountFollowsTheFade) {
  EmitterDef e;
  e.numMin = e.numMax = 100;
  e.lifeFrame = 100;
  e.fadeOutPosition = 0.5f;  // fade-out over frames [50, 100]
  e.intervalFrame = 0.0f;
  DirectEmission d({e});
  const EffectView view = ViewAt({0, 0, 0});
  // At frame 99 the factor 1 - 49/50 is a little below 0.02 in float: 1.9999 truncates to 1.
  for (const auto& [frame, expected] : std::vector<std::pair<float, std::int64_t>>{
           {0.0f, 100}, {49.0f, 100}, {50.0f, 100}, {75.0f, 50}, {99.0f, 1}, {100.0f, 0}, {101.0f, 0}}) {
    d.inst.frameTime = frame;
    EXPECT_EQ(d.Eval(0, view), expected) << frame;
  }
}

// A particle dies on the tick its age reaches its life exactly. Two are born
// each tick and age with it, so each tick the pair born the tick before
// reaches its life together: the first ends the run of untouched particles,
// the second dies in the sweep after it. Ages and lives are exact in binary
// (life 15 frames = 0.25 s, ticks of 0.125 s).
TEST_F(EffectUpdate, AParticleDiesWhenItsAgeReachesItsLife) {
  const EffectInstance& inst = Create(SimpleEffect(2, 15));
  bool someDied = false;
  std::size_t before = 0;
  for (int tick = 0; tick < 12; ++tick) {
    Tick(1, 0.125f);
    const EmitterState& em = inst.emitters[0];
    for (const Particle& p : em.particles) ASSERT_LT(p.age, p.life) << "tick " << tick;
    someDied |= em.particles.size() <= before;
    before = em.particles.size();
  }
  EXPECT_TRUE(someDied);
  EXPECT_EQ(before, 2u);  // this tick's pair
}

TEST_F(EffectUpdate, FramesAndValuesMoveWithTheirParticles) {
  // Random lives make particles die out of order. Each particle's spawn
  // frame holds the tick it was born in, and its value entry (a UV start of
  // a 1000 x 1000 grid) its random number.
  VfxWriter w;
  const auto graph = AddGraph(w, 6000);
  const auto emit = AddInterval(w, 1);
  w.Int(emit, "numMin", 1).Int(emit, "numMax", 4);
  const auto shape = w.AddNode("FxSpriteShapeNode");
  const auto life = w.AddNode("FxRandomLifeNode");
  w.Int(life, 0x9B076750u, 20).Int(life, 0x8F88FA93u, 15);
  const auto uv = w.AddNode("FxUVAnimeIntervalVectorNode");
  w.Int(uv, "randomStart", 1).Int(uv, 0x1D121378u, 1000).Int(uv, 0x9EC5A541u, 1000);
  w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(uv, shape, 5).Connect(shape, graph, 0);
  const EffectInstance& inst = Create(w.Build());
  std::size_t deaths = 0, before = 0;
  for (int tick = 0; tick < 120; ++tick) {
    glm::mat4 m(1.0f);
    m[3].x = static_cast<float>(tick);
    rt.SetInstanceTransform({1, 1}, m);
    const std::size_t alive = Particles(rt, {1, 1});
    rt.Update(kTick, view);
    const EmitterState& em = inst.emitters[0];
    if (em.particles.size() < alive) ++deaths;
    before = em.particles.size();
    ASSERT_EQ(em.frames.size(), em.particles.size());
    ASSERT_EQ(em.values.size(), em.particles.size());
    for (std::size_t i = 0; i < em.particles.size(); ++i) {
      const float born = em.frames[i].transform[3].x;
      ASSERT_NEAR(em.particles[i].age, (static_cast<float>(tick) - born) * kTick, 1e-4f) << tick << " " << i;
      ASSERT_EQ(em.values[i].x, static_cast<float>(em.particles[i].random)) << tick << " " << i;
    }
  }
  EXPECT_GT(before, 0u);
  EXPECT_GT(deaths, 10u);
}

TEST_F(EffectUpdate, ScrollMaterialMovesAndTurns) {
  VfxWriter w;
  const auto graph = AddGraph(w);
  const auto shape = AddSprite(w, graph, 0, AddInterval(w, 1));
  const auto mat = w.AddNode("FxScrollAnimationMaterialNode");
  w.Float(mat, 0x27F25FE0u, 3.0f).Float(mat, 0xFBFFDA19u, 2.0f);
  w.Connect(mat, shape, 2);
  const EffectInstance& inst = Create(w.Build());
  const EmitterState& em = inst.emitters[0];
  float phase0 = 0.0f, phase1 = 0.0f;
  for (int i = 1; i <= 20; ++i) {
    Tick(1, 0.1f);
    // u and v fall by 0.3 per tick, kept in [0, 1).
    const float expected = -0.3f * static_cast<float>(i) - std::floor(-0.3f * static_cast<float>(i));
    const float off = std::fabs(em.scrollU - expected);
    EXPECT_LT(std::min(off, 1.0f - off), 1e-4f) << i;  // on the circle: 0.9999999 is 0
    EXPECT_EQ(em.scrollU, em.scrollV);
    EXPECT_GE(em.scrollU, 0.0f);
    EXPECT_LT(em.scrollU, 1.0f);
    // Each phase grows by (0.5 .. 1.0) x speed x dt, that is 0.1 .. 0.2, modulo 2 pi.
    for (auto [now, before] : {std::pair{em.rotationPhase0, &phase0}, std::pair{em.rotationPhase1, &phase1}}) {
      float step = now - *before;
      if (step < 0) step += 6.2831855f;
      EXPECT_GE(step, 0.1f - 1e-5f);
      EXPECT_LE(step, 0.2f + 1e-5f);
      EXPECT_LT(now, 6.2831855f);
      *before = now;
    }
  }
  EXPECT_NE(em.rotationPhase0, em.rotationPhase1);  // one draw per phase
}

// Two particles equal in every field and value entry.
bool SameParticles(const EmitterState& a, const EmitterState& b) {
  if (a.particles.size() != b.particles.size() || a.frames.size() != b.frames.size() ||
      a.values.size() != b.values.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.particles.size(); ++i) {
    const Particle& x = a.particles[i];
    const Particle& y = b.particles[i];
    if (std::memcmp(&x.age, &y.age, sizeof(float)) != 0 || std::memcmp(&x.life, &y.life, sizeof(float)) != 0 ||
        x.endless != y.endless || x.spawnIndex != y.spawnIndex || x.batchSize != y.batchSize ||
        x.random != y.random || a.frames[i].transform != b.frames[i].transform ||
        a.frames[i].cameraFrame != b.frames[i].cameraFrame) {
      return false;
    }
  }
  return a.values.empty() || std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(glm::vec4)) == 0;
}

std::vector<std::uint8_t> BusyEffect() {
  VfxWriter w;
  const auto graph = AddGraph(w, 120, 1);
  for (std::uint8_t port = 0; port < 2; ++port) {
    const auto emit = AddInterval(w, 1, 2, 60.0f);
    w.Int(emit, "numMin", 1).Int(emit, "numMax", 6).Int(emit, "lifeRandomRangeFrame", 20);
    w.Int(emit, "delayFrameRandomRange", 5).Int(emit, "lifeFrame", 80);
    const auto shape = w.AddNode("FxSpriteShapeNode");
    const auto life = w.AddNode("FxRandomLifeNode");
    const auto rnd = w.AddNode("FxRandomVectorNode");
    w.Vector(rnd, "randomMax", {1, 2, 3, 4});
    const auto spread = w.AddNode("FxSpreadVectorNode");
    w.Float(spread, "elevation", 90.0f);
    const auto uv = w.AddNode("FxUVAnimeIntervalVectorNode");
    w.Int(uv, "randomStart", 1).Int(uv, 0x1D121378u, 4).Int(uv, 0x9EC5A541u, 4);
    w.Connect(emit, shape, 0).Connect(life, shape, 1).Connect(rnd, shape, 3).Connect(spread, shape, 4);
    w.Connect(uv, shape, 5).Connect(shape, graph, port);
  }
  return w.Build();
}

TEST_F(EffectUpdate, AnUnrelatedInstanceChangesNoOtherInstance) {
  store.files["busy.vfx"] = BusyEffect();
  FileStore store2;
  store2.files["busy.vfx"] = BusyEffect();
  EffectRuntime other;
  other.fileReader = store2.Reader();
  const InstanceKey a{1, 1}, b{3, 1}, extra{2, 1};
  ASSERT_TRUE(rt.CreateInstance(a, "busy.vfx", glm::mat4(1.0f), UserSeed(11)));
  ASSERT_TRUE(rt.CreateInstance(b, "busy.vfx", glm::mat4(1.0f), UserSeed(22)));
  ASSERT_TRUE(other.CreateInstance(a, "busy.vfx", glm::mat4(1.0f), UserSeed(11)));
  ASSERT_TRUE(other.CreateInstance(extra, "busy.vfx", glm::mat4(1.0f), UserSeed(33)));
  ASSERT_TRUE(other.CreateInstance(b, "busy.vfx", glm::mat4(1.0f), UserSeed(22)));
  for (int i = 0; i < 300; ++i) {
    rt.Update(kTick, view);
    other.Update(kTick, view);
  }
  ASSERT_GT(Particles(rt, a), 0u);
  for (const InstanceKey k : {a, b}) {
    const EffectInstance& x = *rt.FindInstance(k);
    const EffectInstance& y = *other.FindInstance(k);
    ASSERT_EQ(x.emitters.size(), y.emitters.size());
    for (std::size_t i = 0; i < x.emitters.size(); ++i) {
      EXPECT_TRUE(SameParticles(x.emitters[i], y.emitters[i])) << k.owner << " emitter " << i;
    }
  }
  // Different seeds do give different particles.
  EXPECT_FALSE(SameParticles(rt.FindInstance(a)->emitters[0], rt.FindInstance(b)->emitters[0]));
}

}  // namespace
}  // namespace hv::vfx
