/*
 * Drives effect instances in an EffectRuntime through their whole life: creation and seeding,
 * ticking, stopping, sweeping and removal. A fixture keeps small effect files in a FileStore and
 * hands the runtime a reader over it. Each test then creates instances under {owner, slot} keys
 * and reads the stored state back through FindInstance. The creation counter and the instance map
 * belong to the runtime, so within a test the order of creations decides the seeds that come from
 * the counter. A closing test pins the state of a runtime that nothing has touched.
 */
#include <gtest/gtest.h>

#include "effect_fixture.h"
#include "render/effects/effect_random.h"

namespace hv::vfx {
namespace {

using namespace test;

class EffectInstances : public ::testing::Test {
 protected:
  // The first argument of SimpleEffect is the number of particles per emitting tick, the second
  // their life in frames; a life of 0 makes them endless. The third file has a graph with nothing
  // connected to it, so it loads but has nothing to show.
  EffectInstances() {
    store.files["fx.vfx"] = SimpleEffect(2, 600);
    store.files["endless.vfx"] = SimpleEffect(2, 0);
    VfxWriter w;
    AddGraph(w);
    store.files["empty.vfx"] = w.Build();
    rt.fileReader = store.Reader();
  }
  // Each step is one frame of 1/60 s. Update also sweeps, and it does so before it ages the
  // particles, so an instance that loses its last particle in a tick is still there when the tick
  // ends.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) rt.Update(1.0f / 60.0f, view);
  }
  // Declared before rt, hence destroyed after the runtime that holds a reader over it. The reader
  // looks at the store when asked, which lets tests add files after the constructor has run.
  FileStore store;
  EffectRuntime rt;
  EffectView view = ViewAt({0, 0, 0});
};

TEST_F(EffectInstances, CreationCounterAndSeeds) {
  const glm::mat4 m(1.0f);
  // Missing effect: false, the counter does not move.
  EXPECT_FALSE(rt.CreateInstance({1, 0}, "missing.vfx", m, 0));
  EXPECT_EQ(rt.CreationCounter(), 0u);
  // No shape and no lens flare: false, yet the counter advances.
  EXPECT_FALSE(rt.CreateInstance({1, 0}, "empty.vfx", m, 0));
  EXPECT_EQ(rt.CreationCounter(), 1u);
  EXPECT_EQ(rt.FindInstance({1, 0}), nullptr);

  struct Case {
    std::uint64_t option;
    std::uint32_t expectedSeed;
  };
  // The counter stands at 1, 2, 3, 4 for these creations in turn.
  const Case cases[] = {
      {0x12345678, 1},            // bit 32 clear: the counter, the low bits ignored
      {UserSeed(0xABCD), 0xABCD},  // bit 32 set: the caller's seed
      {UserSeed(0), 0xFFFFFF},     // a seed of 0 becomes 0xFFFFFF
      {0xFFFFFFFEull << 32 | 9, 4},  // bit 33 and up without bit 32: the counter
  };
  // A slot of its own for each case: a repeated key would replace the earlier instance.
  std::uint64_t slot = 10;
  for (const Case& c : cases) {
    ASSERT_TRUE(rt.CreateInstance({1, slot}, "fx.vfx", m, c.option));
    const EffectInstance* inst = rt.FindInstance({1, slot});
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->seed, c.expectedSeed) << c.option;
    // Creation has already taken one step from the seed, so a seed of 1 leaves random at 0x42861.
    // Rand32 changes its argument, hence the copy.
    std::uint32_t stepped = c.expectedSeed;
    EXPECT_EQ(inst->random, Rand32(stepped));
    ++slot;
  }
}

// A fresh runtime counts from 0 and option 0 has bit 32 clear, so the seed is the counter's 0,
// which is replaced just as a caller's 0 is.
TEST_F(EffectInstances, CounterZeroGivesSeedFFFFFF) {
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), 0));
  EXPECT_EQ(rt.FindInstance({1, 1})->seed, 0xFFFFFFu);
}

TEST_F(EffectInstances, SameKeyTwiceKeepsOnlyTheSecond) {
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), UserSeed(5)));
  Tick(3);
  ASSERT_GT(Particles(rt, {1, 1}), 0u);
  // A second creation under a live key succeeds and starts afresh: the first instance's particles
  // go with it, and the count is 0 until the next tick.
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "endless.vfx", glm::mat4(1.0f), UserSeed(6)));
  EXPECT_EQ(rt.Instances().size(), 1u);
  const EffectInstance* inst = rt.FindInstance({1, 1});
  EXPECT_EQ(inst->def->name, "endless.vfx");
  EXPECT_EQ(inst->seed, 6u);
  EXPECT_EQ(Particles(rt, {1, 1}), 0u);
}

TEST_F(EffectInstances, StopDropsEndlessParticlesAndSweepWaitsForTheRest) {
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "endless.vfx", glm::mat4(1.0f), UserSeed(1)));
  ASSERT_TRUE(rt.CreateInstance({1, 2}, "fx.vfx", glm::mat4(1.0f), UserSeed(2)));
  Tick(2);
  ASSERT_GT(Particles(rt, {1, 1}), 0u);
  ASSERT_GT(Particles(rt, {1, 2}), 0u);
  // The stop acts at once, without a tick. Endless particles have to go here, since they would not
  // die by themselves and the sweep waits for an instance to be empty.
  rt.StopInstance({1, 1});
  EXPECT_TRUE(rt.IsInstanceStopped({1, 1}));
  EXPECT_EQ(Particles(rt, {1, 1}), 0u);
  const std::size_t mortal = Particles(rt, {1, 2});
  rt.StopInstance({1, 2});
  EXPECT_EQ(Particles(rt, {1, 2}), mortal);  // they live out their life
  // Active and stopped are not opposites: a stopped instance counts as active while it still has
  // particles.
  EXPECT_FALSE(rt.IsInstanceActive({1, 1}));
  EXPECT_TRUE(rt.IsInstanceActive({1, 2}));
  Tick();
  EXPECT_EQ(rt.FindInstance({1, 1}), nullptr);  // swept
  ASSERT_NE(rt.FindInstance({1, 2}), nullptr);
  EXPECT_EQ(Particles(rt, {1, 2}), mortal);  // no emission after the stop
}

TEST_F(EffectInstances, StoppedInstanceGoesAtTheFirstSweepAfterItsLastParticle) {
  // One particle of one frame of life... at least 1/60 s.
  VfxWriter w;
  const auto graph = AddGraph(w);
  AddSprite(w, graph, 0, AddInterval(w, 1), 30);
  // One particle per emission with a life of 30 frames, or 0.5 s.
  store.files["one.vfx"] = w.Build();
  ASSERT_TRUE(rt.CreateInstance({2, 0}, "one.vfx", glm::mat4(1.0f), UserSeed(1)));
  Tick();
  ASSERT_EQ(Particles(rt, {2, 0}), 1u);
  rt.StopInstance({2, 0});
  int ticks = 0;
  while (Particles(rt, {2, 0}) > 0) {
    // An extra sweep in each pass shows that being stopped is not enough while a particle lives.
    rt.SweepFinishedInstances();
    ASSERT_NE(rt.FindInstance({2, 0}), nullptr) << "swept with a particle left";
    Tick();
    // Ends the test if the particle fails to die, instead of looping forever.
    ASSERT_LT(++ticks, 100);
  }
  // The particle leaves its birth tick at age 0, so the 30th tick after that brings it to its life
  // of 30 frames.
  EXPECT_EQ(ticks, 30);
  ASSERT_NE(rt.FindInstance({2, 0}), nullptr);  // the tick's sweep ran before the particle died
  rt.SweepFinishedInstances();
  EXPECT_EQ(rt.FindInstance({2, 0}), nullptr);
}

// The sweep takes an instance that is both stopped and empty. This one was not ticked yet, so it
// is empty but still running.
TEST_F(EffectInstances, SweepKeepsRunningInstancesWithoutParticles) {
  ASSERT_TRUE(rt.CreateInstance({3, 0}, "fx.vfx", glm::mat4(1.0f), UserSeed(1)));
  ASSERT_EQ(Particles(rt, {3, 0}), 0u);
  rt.SweepFinishedInstances();
  EXPECT_NE(rt.FindInstance({3, 0}), nullptr);
}

TEST_F(EffectInstances, RemoveOwnerRemovesExactlyItsInstances) {
  const glm::mat4 m(1.0f);
  // The keys surround owner 5: its neighbours 4 and 6, the lowest and highest slots under it, and
  // slot 5 under other owners, which a mix-up of the two halves would remove.
  for (const InstanceKey k : {InstanceKey{4, 1}, InstanceKey{5, 0}, InstanceKey{5, 4}, InstanceKey{5, ~0ull},
                              InstanceKey{6, 5}, InstanceKey{~0ull, 5}, InstanceKey{0, 5}}) {
    ASSERT_TRUE(rt.CreateInstance(k, "fx.vfx", m, 0));
  }
  rt.RemoveOwner(5);
  std::vector<InstanceKey> left;
  for (const auto& [k, inst] : rt.Instances()) left.push_back(k);
  // Iteration follows key order, not creation order: {0, 5} was created last and comes first.
  EXPECT_EQ(left, (std::vector<InstanceKey>{{0, 5}, {4, 1}, {6, 5}, {~0ull, 5}}));
  // An owner equal to other owners' slot matches nothing.
  rt.RemoveOwner(1);
  EXPECT_EQ(rt.Instances().size(), 4u);
  EXPECT_EQ(rt.RemoveInstance({6, 5}), 1u);
  EXPECT_EQ(rt.RemoveInstance({6, 5}), 0u);
  rt.RemoveAllInstances();
  EXPECT_TRUE(rt.Instances().empty());
}

TEST(InstanceKeyOrder, OwnerThenSlotUnsigned) {
  EXPECT_LT((InstanceKey{7, 1}), (InstanceKey{7, ~0ull}));
  EXPECT_LT((InstanceKey{7, ~0ull}), (InstanceKey{8, 0}));
  EXPECT_LT((InstanceKey{1, 9}), (InstanceKey{~0ull, 0}));
}

TEST_F(EffectInstances, InputsAndParameters) {
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), 0));
  const glm::vec4 fallback(9.0f);
  rt.SetInstanceInput({1, 1}, 7, glm::vec4(1.0f));
  rt.SetInstanceInput({1, 1}, 7, glm::vec4(2.0f));
  rt.SetInstanceInput({9, 9}, 7, glm::vec4(3.0f));  // no instance: nothing
  // Points at the stored instance, so the parameter changes made below show through it.
  const EffectInstance& inst = *rt.FindInstance({1, 1});
  EXPECT_EQ(inst.inputs.size(), 1u);
  EXPECT_EQ(inst.Input(7, fallback), glm::vec4(2.0f));

  rt.SetInstanceParameter({1, 1}, 3, glm::vec4(4.0f));
  // The id is kept whole, but Input looks parameters up by the low 16 bits: 70000 becomes 4464,
  // which has no entry, while 0x10003 becomes 3 and finds one.
  rt.SetInstanceParameter({1, 1}, 70000, glm::vec4(5.0f));
  rt.SetInstanceParameter({1, 1}, 3, glm::vec4(6.0f));
  EXPECT_EQ(inst.parameters.size(), 2u);
  EXPECT_EQ(inst.Input(3, fallback), glm::vec4(6.0f));
  EXPECT_EQ(inst.Input(0x10003, fallback), glm::vec4(6.0f));  // the low 16 bits
  EXPECT_EQ(inst.Input(70000, fallback), fallback);          // ids above 65535 find none
  EXPECT_EQ(inst.Input(4, fallback), fallback);
  EXPECT_EQ(inst.Input(7, fallback), glm::vec4(2.0f));  // inputs come first
}

// Calls on an unknown key do nothing and create nothing. Both queries answer false, so "not
// stopped" does not mean that the instance exists.
TEST_F(EffectInstances, MissingKeysAnswerFalseOrZero) {
  const InstanceKey k{42, 42};
  rt.SetInstanceTransform(k, glm::mat4(2.0f));
  rt.StopInstance(k);
  EXPECT_FALSE(rt.IsInstanceActive(k));
  EXPECT_FALSE(rt.IsInstanceStopped(k));
  EXPECT_EQ(rt.RemoveInstance(k), 0u);
  EXPECT_EQ(rt.ParticleCount(), 0u);
}

TEST_F(EffectInstances, TransformsAndPreviousTransforms) {
  const glm::mat4 a = glm::mat4(1.0f);
  glm::mat4 b(1.0f);
  b[3] = glm::vec4(1, 2, 3, 1);
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "fx.vfx", a, 0));
  // Moves the current transform alone; the previous one stays until KeepPreviousTransforms copies
  // the current over it.
  rt.SetInstanceTransform({1, 1}, b);
  EXPECT_EQ(rt.FindInstance({1, 1})->transform, b);
  EXPECT_EQ(rt.FindInstance({1, 1})->previousTransform, a);
  rt.KeepPreviousTransforms();
  EXPECT_EQ(rt.FindInstance({1, 1})->previousTransform, b);
}

TEST_F(EffectInstances, ParticleCountsByEffectLargestFirst) {
  store.files["big.vfx"] = SimpleEffect(5, 600);
  store.files["small.vfx"] = SimpleEffect(1, 600);
  ASSERT_TRUE(rt.CreateInstance({1, 1}, "small.vfx", glm::mat4(1.0f), 0));
  ASSERT_TRUE(rt.CreateInstance({1, 2}, "big.vfx", glm::mat4(1.0f), 0));
  ASSERT_TRUE(rt.CreateInstance({1, 3}, "fx.vfx", glm::mat4(1.0f), 0));
  ASSERT_TRUE(rt.CreateInstance({2, 3}, "small.vfx", glm::mat4(1.0f), 0));
  Tick();
  // Instances of the same effect are added up under its name. Effects fx and small tie at 2, so
  // only the counts are compared for them, not which comes first.
  const auto counts = rt.ParticleCountsByEffect();
  // Per tick that emits: big 5, fx 2, small 1 + 1.
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0], (std::pair<std::string, std::uint64_t>{"big.vfx", 5}));
  EXPECT_EQ(counts[1].second, 2u);
  EXPECT_EQ(counts[2].second, 2u);
  EXPECT_EQ(rt.ParticleCount(), 9u);
}

}  // namespace
}  // namespace hv::vfx

namespace hv::vfx {
namespace {

TEST(EffectRuntimeState, FreshRuntimeIsEmpty) {
  // Const, so each query below must work on a runtime that cannot be changed.
  const EffectRuntime rt;
  EXPECT_FALSE(rt.survival);
  EXPECT_EQ(rt.smokeScale, 1.0f);
  EXPECT_EQ(rt.currentDef, nullptr);
  EXPECT_FALSE(rt.fileReader);
  EXPECT_FALSE(rt.modelLookup);
  EXPECT_FALSE(rt.lightBlockQuery);
  EXPECT_FALSE(rt.lightsHook);
  EXPECT_TRUE(rt.nameFilter.empty());
  EXPECT_TRUE(rt.Instances().empty());
  EXPECT_TRUE(rt.ModelCache().empty());
  EXPECT_EQ(rt.CreationCounter(), 0u);
  EXPECT_EQ(rt.wind, glm::vec3(0.0f));
  EXPECT_EQ(rt.ParticleCount(), 0u);
}

}  // namespace
}  // namespace hv::vfx
