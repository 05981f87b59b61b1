/*
 * Checks the values drawn once when a particle spawns: random vectors, UV cells, spread directions
 * and UV animation starts. The fixture tests write a small effect file in memory, load it through
 * the runtime, tick it and read the stored values back from the emitter. The last two tests skip
 * the file and call EvaluateSpawnValue on programs filled in by hand, so they can use indices,
 * slots and grid sizes that are out of range. Runs within one test share the runtime, so a test
 * that loops clears instances and caches before loading again.
 */
#include "render/effects/spawn_value.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "effect_fixture.h"

namespace hv::vfx {
namespace {

using namespace test;

constexpr float kPi = 3.14159265f;

// Runs an effect whose sprite takes `value` on its position port and emits
// `num` particles per batch; returns the emitter after `ticks` ticks.
class SpawnValues : public ::testing::Test {
 protected:
  // The file name and instance key are the same on every call, so a second call in one test must
  // come after RemoveAllInstances and ClearCaches. The returned reference points into an instance
  // held by rt; copy what must outlive that instance.
  const EmitterState& Run(VfxWriter& w, std::uint32_t value, std::uint32_t num = 50, int ticks = 1,
                          std::uint32_t seed = 5) {
    const auto graph = AddGraph(w, 6000);
    const auto shape = AddSprite(w, graph, 0, AddInterval(w, num), 6000);
    w.Connect(value, shape, 3);
    store.files["fx.vfx"] = w.Build();
    rt.fileReader = store.Reader();
    EXPECT_TRUE(rt.CreateInstance({1, 1}, "fx.vfx", glm::mat4(1.0f), UserSeed(seed)));
    for (int i = 0; i < ticks; ++i) rt.Update(1.0f / 60.0f, ViewAt({0, 0, 0}));
    const EffectInstance& inst = *rt.FindInstance({1, 1});
    // With a single state slot there is one stored value per particle, which lets the tests pair
    // values[i] with particles[i].
    EXPECT_EQ(inst.def->stateSlotCount, 1u);
    EXPECT_EQ(inst.emitters[0].values.size(), inst.emitters[0].particles.size());
    return inst.emitters[0];
  }
  // Declared before rt so that it is destroyed after it; the runtime's file reader comes from this
  // store.
  FileStore store;
  EffectRuntime rt;
};

TEST_F(SpawnValues, RandomVectorWithXySquereSharesOneFactor) {
  VfxWriter w;
  const auto rnd = w.AddNode("FxRandomVectorNode");
  // The x range is exactly 1 wide, so v.x - 1 recovers the factor, and the other ranges are 2, 3
  // and 4 wide. A factor of 0.5 gives (1.5, 2, 2.5, 3).
  w.Vector(rnd, "randomMin", {1, 1, 1, 1}).Vector(rnd, "randomMax", {2, 3, 4, 5}).Int(rnd, "xySquere", 1);
  const EmitterState& em = Run(w, rnd);
  ASSERT_EQ(em.values.size(), 50u);
  for (const glm::vec4& v : em.values) {
    const float r = v.x - 1.0f;  // the one factor
    EXPECT_GE(r, 0.0f);
    EXPECT_LE(r, 1.0f);
    EXPECT_FLOAT_EQ(v.y, 1.0f + 2.0f * r);
    EXPECT_FLOAT_EQ(v.z, 1.0f + 3.0f * r);
    EXPECT_FLOAT_EQ(v.w, 1.0f + 4.0f * r);
  }
}

TEST_F(SpawnValues, RandomVectorWithoutXySquereDrawsFourFactors) {
  VfxWriter w;
  const auto rnd = w.AddNode("FxRandomVectorNode");
  w.Vector(rnd, "randomMax", {1, 1, 1, 1});
  const EmitterState& em = Run(w, rnd);
  int differing = 0;
  // Where x and y have equal bounds, one shared factor would make them equal in every particle, so
  // differences show separate draws. The check below tolerates up to 9 chance matches among the
  // 50.
  for (const glm::vec4& v : em.values) differing += v.x != v.y;
  EXPECT_GT(differing, 40);
}

TEST_F(SpawnValues, UvCellsOnA4By4Grid) {
  for (const bool flips : {false, true}) {
    rt.RemoveAllInstances();
    VfxWriter w;
    const auto uv = w.AddNode("FxUVMapRandomVectorNode");
    w.Int(uv, "randomDivisionWidthGrid", 4).Int(uv, "randomDivisionHeightGrid", 4);
    if (flips) w.Int(uv, "randomFlipU", 1).Int(uv, "randomFlipV", 1);
    store = FileStore();
    rt.ClearCaches();
    const EmitterState& em = Run(w, uv, 200);
    int flippedU = 0, flippedV = 0;
    for (const glm::vec4& v : em.values) {
      // A cell of a 4 by 4 grid is 1/4 wide; a negative size means the cell is mirrored.
      EXPECT_EQ(std::fabs(v.z), 0.25f);
      EXPECT_EQ(std::fabs(v.w), 0.25f);
      // The origin is on the 0.25 grid, at the far edge when mirrored.
      const float u0 = v.z < 0 ? v.x - 0.25f : v.x;
      // A mirrored cell starts at its far edge and runs backwards: origin 0.75 with size -0.25 is
      // the cell that begins at 0.5. Multiples of 0.25 are exact in binary, so the fmod checks can
      // compare with 0 directly.
      const float v0 = v.w < 0 ? v.y - 0.25f : v.y;
      EXPECT_EQ(std::fmod(u0, 0.25f), 0.0f);
      EXPECT_EQ(std::fmod(v0, 0.25f), 0.0f);
      EXPECT_GE(u0, 0.0f);
      EXPECT_LE(u0, 0.75f);
      EXPECT_GE(v0, 0.0f);
      EXPECT_LE(v0, 0.75f);
      flippedU += v.z < 0;
      flippedV += v.w < 0;
    }
    // An even chance would flip about 100 of the 200 particles on each axis, so the bounds leave
    // 40 either way.
    if (flips) {
      EXPECT_GT(flippedU, 60);
      EXPECT_LT(flippedU, 140);
      EXPECT_GT(flippedV, 60);
      EXPECT_LT(flippedV, 140);
    } else {
      EXPECT_EQ(flippedU + flippedV, 0);
    }
  }
}

// A spread node with elevation, range angle (degrees), force and the two
// method bits (1: fixed elevation, 2: even spread).
std::uint32_t AddSpread(VfxWriter& w, float elevation, float rangeAngle, int methodBits, float force = 2.0f,
                        float forceRange = 0.0f) {
  const auto s = w.AddNode("FxSpreadVectorNode");
  w.Float(s, "elevation", elevation).Float(s, "rangeAngle", rangeAngle).Float(s, "force", force);
  // The range is written only when positive, together with the force type that goes with it. Force
  // 2 with range 0.5 is expected to give lengths from 1.5 to 2.5.
  if (forceRange > 0) w.Int(s, "forceType", 1).Float(s, 0xEF65426Du, forceRange);
  if (methodBits & 1) w.Int(s, 0xE6B68466u, 1);
  if (methodBits & 2) w.Int(s, 0xD8F07EBDu, 1);
  return s;
}

TEST_F(SpawnValues, SpreadWithElevationZeroPointsUp) {
  for (const int bits : {1, 0}) {
    rt.RemoveAllInstances();
    rt.ClearCaches();
    VfxWriter w;
    const EmitterState& em = Run(w, AddSpread(w, 0.0f, 360.0f, bits, 1.0f));
    for (const glm::vec4& v : em.values) {
      if (bits == 1) {
        EXPECT_EQ(v, glm::vec4(0.0f, 1.0f, 0.0f, 0.0f));
      } else {
        // cos(1.5703) is about 0.0005 off the axis.
        EXPECT_NEAR(v.x, 0.0f, 0.0005f);
        // Half a turn over two is 1.570796, so the tilt is about 0.000496, just inside the
        // tolerance. Loosening the angle any further would fail here.
        EXPECT_NEAR(v.z, 0.0f, 0.0005f);
        EXPECT_NEAR(v.y, 1.0f, 0.0005f);
      }
    }
  }
}

TEST_F(SpawnValues, EvenSpreadGivesEvenAzimuthsAndOneForce) {
  VfxWriter w;
  // Elevation 180 puts the directions near the horizontal plane.
  const EmitterState& em = Run(w, AddSpread(w, 180.0f, 360.0f, 3, 2.0f, 0.5f), 8, 3);
  ASSERT_EQ(em.particles.size(), 16u);  // two batches of 8
  for (std::size_t batch = 0; batch < 2; ++batch) {
    // The batch's first particle supplies the force that the other seven must match.
    const float force = glm::length(em.values[batch * 8]);
    EXPECT_GE(force, 1.5f);
    EXPECT_LE(force, 2.5f);
    for (std::size_t k = 0; k < 8; ++k) {
      const glm::vec4& v = em.values[batch * 8 + k];
      EXPECT_NEAR(glm::length(v), force, 1e-4f);
      // The azimuth is measured from +z towards +x. atan2 returns negative angles for the second
      // half of the circle, so k = 6 comes back as -pi/2 and becomes 3 pi/2. The small threshold
      // keeps rounding noise around k = 0 from being moved up to 2 pi.
      float a = std::atan2(v.x, v.z);
      if (a < -1e-4f) a += 2 * kPi;
      EXPECT_NEAR(a, static_cast<float>(k) * 2 * kPi / 8, 1e-4f) << k;
    }
  }
  EXPECT_NE(glm::length(em.values[0]), glm::length(em.values[8]));  // a new force per batch
}

TEST_F(SpawnValues, EvenSpreadBitAloneChangesNothing) {
  // Copies are kept because the next pass removes the instance that the emitter reference points
  // into.
  std::vector<glm::vec4> plain, withBit;
  for (const int bits : {0, 2}) {
    rt.RemoveAllInstances();
    rt.ClearCaches();
    VfxWriter w;
    const EmitterState& em = Run(w, AddSpread(w, 45.0f, 180.0f, bits, 2.0f, 0.5f), 10, 3);
    (bits == 0 ? plain : withBit) = em.values;
  }
  ASSERT_EQ(plain.size(), 20u);
  // Exact equality holds only if the lone bit changes neither the formula nor the number and order
  // of random draws, as both runs use the same seed.
  EXPECT_EQ(plain, withBit);
}

TEST_F(SpawnValues, UvAnimeStartAndFlipsFromTheParticleRandom) {
  VfxWriter w;
  const auto uv = w.AddNode("FxUVAnimeIntervalVectorNode");
  w.Int(uv, "randomStart", 1).Int(uv, "randomFlipU", 1).Int(uv, "randomFlipV", 1);
  // The 3 and 2 multiply to the 6 images that the start is reduced by below.
  w.Int(uv, 0x1D121378u, 3).Int(uv, 0x9EC5A541u, 2);
  const EmitterState& em = Run(w, uv, 30);
  ASSERT_EQ(em.particles.size(), 30u);
  for (std::size_t i = 0; i < em.particles.size(); ++i) {
    // One random word supplies all three results. For r = 1234 the start is 1234 % 6 = 4, flip u
    // is bit 0 = 0 and flip v is bit 1 = 1. As 6 is even, an odd start comes with flip u set.
    const std::uint32_t r = em.particles[i].random;
    EXPECT_EQ(em.values[i], glm::vec4(static_cast<float>(r % 6), static_cast<float>(r & 1),
                                      static_cast<float>((r >> 1) & 1), 0.0f));
  }
}

// Hand-built programs that the definition builder would never make: the
// evaluation must still stay within its marks, slots and depth.
TEST(SpawnValueChecks, DeepChainsAndBadIndicesAreCut) {
  EffectDef def;
  def.stateSlotCount = 1;
  // Long enough that following the chain without a depth limit would nest 100000 calls.
  const std::int32_t n = 100000;
  def.programs.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    VectorProgram& p = def.programs[static_cast<std::size_t>(i)];
    p.opcode = kOpRandom;
    p.inputA = i + 1 < n ? i + 1 : 0;  // a long chain closing on itself
    p.inputB = 1 << 30;                // past the list
  }
  def.programs.back().stateSlot = 0;  // only reachable beyond the depth cap
  def.programs[0].stateSlot = 7;      // past the slots
  def.programs[1].stateSlot = 0;
  def.programs[1].b = glm::vec4(1.0f);
  EffectInstance inst;
  // No runtime creates this instance, so the per-slot arrays are sized by hand to match
  // stateSlotCount.
  inst.slotRandom.assign(1, 9u);
  inst.slotShared.assign(1, 0.0f);
  // -1 lies outside the 0 to 1 range that program 1 draws from, so a slot left unwritten fails the
  // checks.
  std::vector<glm::vec4> values(1, glm::vec4(-1.0f));
  std::vector<std::uint8_t> visited(def.programs.size(), 0);
  Particle particle;
  EvaluateSpawnValue(inst, def, 0, values, particle, visited);
  // Program 1 drew into slot 0; the last program lay too deep to be reached.
  EXPECT_GE(values[0].x, 0.0f);
  EXPECT_LE(values[0].x, 1.0f);
  EXPECT_EQ(visited.back(), 0);
  EXPECT_EQ(visited[1], 1);

  // Indices below 0 or past the list do nothing.
  for (const std::int32_t node : {-1, n, 1 << 30}) {
    // Marks from the previous call would hide a visit, so they are cleared before each index is
    // tried.
    std::fill(visited.begin(), visited.end(), std::uint8_t{0});
    EvaluateSpawnValue(inst, def, node, values, particle, visited);
    EXPECT_EQ(std::count(visited.begin(), visited.end(), 1), 0);
  }
}

TEST(SpawnValueChecks, GridSizesFromDataAreClamped) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::uint8_t opcode;
    glm::vec4 a;
    std::uint32_t bits;
    glm::vec4 expected;
  };
  // Both animation cases set option bit 2 and take their start from the particle's random, 1234.
  // With the huge grid the remainder leaves 1234 unchanged; with a NaN dimension the expected
  // start is 0.
  const Case cases[] = {
      // A NaN or negative grid counts as 0: one cell of size 1.
      {kOpUvMapRandom, {nan, -3.0f, 0, 0}, 0, {0, 0, 1, 1}},
      // A grid of 1e30 images: the start is the particle's random itself.
      {kOpUvAnimeInterval, {60, 1e30f, 1e30f, 0}, 2, {1234, 0, 0, 0}},
      {kOpUvAnimeInterval, {60, nan, 4, 0}, 2, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EffectDef def;
    def.stateSlotCount = 1;
    def.programs.resize(1);
    def.programs[0].opcode = c.opcode;
    def.programs[0].a = c.a;
    def.programs[0].optionBits = c.bits;
    def.programs[0].stateSlot = 0;
    EffectInstance inst;
    inst.slotRandom.assign(1, 1u);
    inst.slotShared.assign(1, 0.0f);
    // No expected vector contains -1, so a case that writes nothing cannot pass.
    std::vector<glm::vec4> values(1, glm::vec4(-1.0f));
    std::vector<std::uint8_t> visited(1, 0);
    Particle particle;
    particle.random = 1234;
    EvaluateSpawnValue(inst, def, 0, values, particle, visited);
    // The opcode is widened to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(values[0], c.expected) << int{c.opcode};
  }
}

}  // namespace
}  // namespace hv::vfx
