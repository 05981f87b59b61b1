/*
 * Checks the effects' small number helpers: the random step and its float form, gathered seeds,
 * clamped casts, 8-bit rounding and the camera cut test. Local functions run the random step
 * backwards, so that a test can start from the state that yields a chosen result. The other tests
 * feed literal values at and around the limits.
 */
#include "render/effects/effect_random.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "render/effects/effect_runtime.h"
#include "render/effects/value_cast.h"
#include "effect_fixture.h"

namespace hv::vfx {
namespace {

// Undoes x ^= x << k (or >> k) by repeated substitution.
std::uint32_t UndoLeft(std::uint32_t y, int k) {
  // The lowest k bits of y are already those of x, and each pass makes k more correct. For k = 5
  // there are 7 passes: 5 + 35 covers all 32 bits.
  std::uint32_t x = y;
  for (int i = 0; i < 32 / k + 1; ++i) x = y ^ (x << k);
  return x;
}
std::uint32_t UndoRight(std::uint32_t y, int k) {
  // The same from the top down: for k = 7, 5 passes give 7 + 35 bits.
  std::uint32_t x = y;
  for (int i = 0; i < 32 / k + 1; ++i) x = y ^ (x >> k);
  return x;
}
// The state whose step gives `result`.
std::uint32_t StateBefore(std::uint32_t result) { return UndoLeft(UndoRight(UndoLeft(result, 5), 7), 13); }

TEST(EffectRandom, StepsFromZeroAsFromOne) {
  // A xor-shift maps 0 to itself, so 0 has to step as 1 does: 1 -> 0x2001 (<< 13) -> 0x2041 (>> 7)
  // -> 0x42861 (<< 5).
  std::uint32_t s = 0;
  EXPECT_EQ(Rand32(s), 0x42861u);
  EXPECT_EQ(s, 0x42861u);
  EXPECT_EQ(Rand32(s), 0x4411651u);
  std::uint32_t one = 1;
  EXPECT_EQ(Rand32(one), 0x42861u);
}

TEST(EffectRandom, Rand01IsNeverNegativeAndReachesOne) {
  // The largest result, reached by inversion since random draws would hardly hit it. It gives
  // exactly 1, so users of Rand01 must allow for both ends of [0, 1].
  std::uint32_t s = StateBefore(0xFFFFFFFFu);
  std::uint32_t check = s;
  ASSERT_EQ(Rand32(check), 0xFFFFFFFFu);
  EXPECT_EQ(Rand01(s), 1.0f);

  std::uint32_t state = 12345;
  for (int i = 0; i < 100000; ++i) {
    const float f = Rand01(state);
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
}

TEST(EffectRandom, GatherSeedTable) {
  struct Case {
    std::uint32_t instance, seedValue, type, index, expected;
  };
  // The index of 99 in the rows of type 1 and 2 shows that these types ignore it.
  const Case cases[] = {
      {10, 5, 1, 99, 15},                     // seed + state
      {0xFFFFFFF0u, 0x20, 1, 0, 0x10},        // wraps
      {10, 7, 2, 99, 7},                      // the seed value
      {10, 0, 2, 99, 1},                      // 0 becomes 1
      {10, 5, 0, 3, 23},                      // index + 2 x state
      {10, 5, 7, 3, 23},                      // any other type likewise
      {0x80000001u, 5, 0, 1, 3},              // 2 x state wraps
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GatherSeed(c.instance, c.seedValue, c.type, c.index), c.expected)
        << c.instance << " " << c.seedValue << " " << c.type << " " << c.index;
  }
}

// Converting a NaN or an out-of-range float to an integer is undefined in C++, so the range must
// be dealt with before the cast. Fractions are cut towards zero.
TEST(EffectValueCast, ClampsAndMapsNanToZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(ClampedInt(nan, -5, 5), 0);
  EXPECT_EQ(ClampedInt(inf, 0, 100), 100);
  EXPECT_EQ(ClampedInt(-inf, 0, 100), 0);
  EXPECT_EQ(ClampedInt(3.9f, 0, 100), 3);
  EXPECT_EQ(ClampedInt(-3.9f, -10, 100), -3);
  EXPECT_EQ(ClampedInt(1e30f, 0, 0xFFFF), 0xFFFF);
  EXPECT_EQ(ClampedUint32(nan), 0u);
  EXPECT_EQ(ClampedUint32(-1.0f), 0u);
  EXPECT_EQ(ClampedUint32(1e20f), 0xFFFFFFFFu);
  EXPECT_EQ(ClampedUint32(4.0f), 4u);
}

// Cuts down to a step of 1/255 instead of rounding: 0.5 x 255 = 127.5 gives 127.
TEST(EffectValueCast, QuantizeUnorm8) {
  EXPECT_EQ(QuantizeUnorm8(-0.3f), 0.0f);
  EXPECT_EQ(QuantizeUnorm8(0.5f), 127.0f / 255.0f);
  EXPECT_EQ(QuantizeUnorm8(0.999f), 254.0f / 255.0f);
  EXPECT_EQ(QuantizeUnorm8(1.0f), 1.0f);
  EXPECT_EQ(QuantizeUnorm8(1.7f), 1.0f);
}

TEST(EffectCameraCut, DistanceAndTurn) {
  const EffectView a = test::ViewAt({0, 0, 0});
  // A move of exactly 3 is not yet a cut.
  EXPECT_FALSE(IsCameraCut(a, test::ViewAt({3.0f, 0, 0})));
  EXPECT_TRUE(IsCameraCut(a, test::ViewAt({3.01f, 0, 0})));
  // Forward vectors whose dot product is 0.7070.
  const float d = 0.7070f;
  // The square root keeps the vector at unit length. The limit lies between 0.7070 and 0.7072, a
  // turn of about 45 degrees.
  EXPECT_TRUE(IsCameraCut(a, test::ViewAt({0, 0, 0}, {std::sqrt(1 - d * d), 0.0f, -d})));
  const float e = 0.7072f;
  EXPECT_FALSE(IsCameraCut(a, test::ViewAt({0, 0, 0}, {std::sqrt(1 - e * e), 0.0f, -e})));
}

}  // namespace
}  // namespace hv::vfx
