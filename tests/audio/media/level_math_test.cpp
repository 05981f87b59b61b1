// The engine's shared math as one table of cases: name ids, curve shapes,
// curves, scalings, ramp lengths and the level functions.
#include "audio/media/level_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "audio/media/audio_names.h"
#include "audio/media/curves.h"
#include "audio/media/ramp.h"

namespace {

using namespace hv::audio;

// NaN answers false to every ordered comparison and is unequal to itself, so a range check that
// doesn't expect it can let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// FNV-1 multiplies by the prime first and XORs the byte in after. For "a", the basis times the
// prime wraps to 0x050C5D1F, and XOR with 0x61 gives 0x050C5D7E; the reversed order of FNV-1a
// would give another id. The empty name runs no step and keeps the starting basis.
TEST(HashName32, FnvOneOfTheLowerCasedName) {
  struct Case {
    std::string name;
    std::uint32_t id;
  };
  // "a" and "foobar" are the published FNV-1 32-bit test values.
  const Case cases[] = {
      {"", 0x811C9DC5u},    {"a", 0x050C5D7Eu},      {"abc", 0x439C2F4Bu},    {"ABC", 0x439C2F4Bu},
      {"aBc", 0x439C2F4Bu}, {"foobar", 0x31F0B262u}, {"FOOBAR", 0x31F0B262u},
  };
  for (const Case& c : cases) EXPECT_EQ(HashName32(c.name), c.id) << '"' << c.name << '"';

  // Only A-Z fold: "@" (0x40), "[" (0x5B) and bytes of 0x80 and above stay.
  for (const unsigned char byte : {0x40, 0x5B, 0xC4, 0xFF}) {
    // One hash step done by hand, wrapping modulo 2^32 as unsigned arithmetic does. For 0x40 it
    // gives 0x050C5D5F; a fold that set bit 0x20 without a range check would turn the byte into
    // 0x60 and end in 7F instead.
    const std::uint32_t expected = (0x811C9DC5u * 16777619u) ^ byte;
    // Where char is signed, 0xC4 and 0xFF arrive negative. The hash has to take them as unsigned,
    // or sign extension would flip the upper 24 bits too.
    EXPECT_EQ(HashName32(std::string(1, static_cast<char>(byte))), expected) << int(byte);
  }
}

TEST(AudioMath, TableOfValues) {
  // A tolerance of 0 demands the exact value, which suits clamps, held values and frame counts. A
  // NaN result fails at any tolerance.
  struct Case {
    const char* what;
    float got;
    float want;
    float tolerance;
  };
  // The third field is the curve shape, and a segment takes it from its left point: shape 9 holds
  // 0 up to x = 10, where the second point's 5 takes over.
  const std::vector<GraphPoint> holdThenLinear = {{0.0f, 0.0f, 9}, {10.0f, 5.0f, 4}};
  const std::vector<GraphPoint> linear = {{0.0f, 0.0f, 4}, {10.0f, 10.0f, 4}};
  const std::vector<GraphPoint> onePoint = {{3.0f, 7.0f, 0}};
  const Curve hold{0, holdThenLinear};
  const Curve straight{0, linear};
  const Curve single{0, onePoint};
  const Curve none{};
  // The first field picks the scaling that EvaluateScaled applies to the curve's value. Here 4
  // reads the 7 as decibels, so the gain is 10^(7/20), about 2.239.
  const Curve scaled{4, onePoint};

  // Some rows pin values that a textbook formula would miss. QuadOut(0.5) is 0.625, not 0.75, and
  // FastPow10(0) is 0.999039, not 1, so a more exact replacement fails here. Scaling 2 is odd
  // around 0: 0.5 gives -20 log10(1 - 0.5) = 6.02, held at 96.3 from 1 up. RampFrames rounds up to
  // steps of 21, then adds one block of 1024: 22 gives 2 x 1024 + 1024 = 3072, while anything
  // below 1 gives no ramp.
  const Case cases[] = {
      // Shapes at t = 0.5 (InverseS at 0.25 and 0.75), clamping, Hold, unknown shapes.
      {"CubicOut(0.5)", ApplyCurveShape(0, 0.5f), 0.875f, 1e-6f},
      {"SineOut(0.5)", ApplyCurveShape(1, 0.5f), 0.70710677f, 1e-6f},
      {"QuadOut(0.5)", ApplyCurveShape(2, 0.5f), 0.625f, 1e-6f},
      {"InverseS(0.25)", ApplyCurveShape(3, 0.25f), 0.35355338f, 1e-6f},
      {"InverseS(0.75)", ApplyCurveShape(3, 0.75f), 0.64644662f, 1e-6f},
      {"Linear(0.3)", ApplyCurveShape(4, 0.3f), 0.3f, 0.0f},
      {"SCurve(0.25)", ApplyCurveShape(5, 0.25f), 0.14644662f, 1e-6f},
      {"QuadIn(0.5)", ApplyCurveShape(6, 0.5f), 0.375f, 1e-6f},
      {"SineIn(0.5)", ApplyCurveShape(7, 0.5f), 0.29289322f, 1e-6f},
      {"CubicIn(0.5)", ApplyCurveShape(8, 0.5f), 0.125f, 1e-6f},
      {"CubicOut(1.5) = at 1", ApplyCurveShape(0, 1.5f), 1.0f, 1e-6f},
      {"QuadIn(1.5) = at 1", ApplyCurveShape(6, 1.5f), 1.0f, 1e-6f},
      {"SineOut(-0.2) = at 0", ApplyCurveShape(1, -0.2f), 0.0f, 0.0f},
      {"Hold(0.999)", ApplyCurveShape(9, 0.999f), 0.0f, 0.0f},
      {"Hold(1)", ApplyCurveShape(9, 1.0f), 1.0f, 0.0f},
      {"shape 12 is linear", ApplyCurveShape(12, 0.3f), 0.3f, 0.0f},
      {"shape 12 clamps", ApplyCurveShape(12, 1.5f), 1.0f, 0.0f},
      // Curves.
      {"hold segment at 9.99", hold.Evaluate(9.99f), 0.0f, 0.0f},
      {"hold segment at 10", hold.Evaluate(10.0f), 5.0f, 0.0f},
      {"before the first point", hold.Evaluate(-4.0f), 0.0f, 0.0f},
      {"linear segment", straight.Evaluate(2.5f), 2.5f, 1e-6f},
      {"one point, left", single.Evaluate(-100.0f), 7.0f, 0.0f},
      {"one point, right", single.Evaluate(100.0f), 7.0f, 0.0f},
      {"no points", none.Evaluate(1.0f), 0.0f, 0.0f},
      {"NaN position holds the last value", straight.Evaluate(kNaN), 10.0f, 0.0f},
      {"EvaluateScaled", scaled.EvaluateScaled(0.0f), std::pow(10.0f, 7.0f / 20.0f), 1e-4f},
      // Scalings.
      {"scaling 2, 0", ScaleCurveValue(2, 0.0f), 0.0f, 1e-6f},
      {"scaling 2, -0.5", ScaleCurveValue(2, -0.5f), -6.0206f, 1e-3f},
      {"scaling 2, 0.5", ScaleCurveValue(2, 0.5f), 6.0206f, 1e-3f},
      {"scaling 2, -1", ScaleCurveValue(2, -1.0f), -96.3f, 0.0f},
      {"scaling 2, -3", ScaleCurveValue(2, -3.0f), -96.3f, 0.0f},
      {"scaling 2, 1", ScaleCurveValue(2, 1.0f), 96.3f, 0.0f},
      {"scaling 2, 3", ScaleCurveValue(2, 3.0f), 96.3f, 0.0f},
      {"scaling 4, -6.0206", ScaleCurveValue(4, -6.0206f), 0.5f, 1e-4f},
      {"scaling 0", ScaleCurveValue(0, -3.5f), -3.5f, 0.0f},
      {"scaling 3", ScaleCurveValue(3, 42.0f), 42.0f, 0.0f},
      // Ramp lengths (frames).
      {"RampFrames(0.9)", static_cast<float>(RampFrames(0.9f)), 0.0f, 0.0f},
      {"RampFrames(1)", static_cast<float>(RampFrames(1.0f)), 2048.0f, 0.0f},
      {"RampFrames(21)", static_cast<float>(RampFrames(21.0f)), 2048.0f, 0.0f},
      {"RampFrames(22)", static_cast<float>(RampFrames(22.0f)), 3072.0f, 0.0f},
      {"RampFrames(1000)", static_cast<float>(RampFrames(1000.0f)), 50176.0f, 0.0f},
      {"RampFrames(-5)", static_cast<float>(RampFrames(-5.0f)), 0.0f, 0.0f},
      // Level functions.
      {"DbToGain(-144)", DbToGain(-144.0f), 0.0f, 0.0f},
      {"DbToGain(0)", DbToGain(0.0f), 1.0f, 1e-6f},
      {"DbToGain(-6.0206)", DbToGain(-6.0206f), 0.5f, 1e-5f},
      {"GainToDb(0)", GainToDb(0.0f), -160.0f, 0.0f},
      {"GainToDb(-1)", GainToDb(-1.0f), -160.0f, 0.0f},
      {"GainToDb(0.5)", GainToDb(0.5f), -6.0206f, 1e-3f},
      {"FastPow10(-37.5)", FastPow10(-37.5f), 0.0f, 0.0f},
      {"FastPow10(0)", FastPow10(0.0f), 0.999039f, 1e-6f},
      {"FastPow10(-1)", FastPow10(-1.0f), 0.100229f, 1e-6f},
      {"FastGainToDb(0.5)", FastGainToDb(0.5f), -6.0206f, 1e-3f},
      {"FastGainToDb(-0.5)", FastGainToDb(-0.5f), -6.0206f, 1e-3f},
      {"FastGainToDb(0)", FastGainToDb(0.0f), -764.6f, 0.1f},
      {"LowPassValueToHz(-5)", LowPassValueToHz(-5.0f), 20000.0f, 1e-2f},
      {"LowPassValueToHz(0)", LowPassValueToHz(0.0f), 20000.0f, 1e-2f},
      {"LowPassValueToHz(30)", LowPassValueToHz(30.0f), 7000.0f, 1e-2f},
      {"LowPassValueToHz(100)", LowPassValueToHz(100.0f), 16.797443f, 1e-5f},
      {"LowPassValueToHz(150)", LowPassValueToHz(150.0f), 16.797443f, 1e-5f},
      {"LowPassValueToHz(NaN)", LowPassValueToHz(kNaN), 20000.0f, 1e-2f},
  };
  for (const Case& c : cases) EXPECT_NEAR(c.got, c.want, c.tolerance) << c.what;

  // The cut to exact silence sits at -144 itself; just above it the gain is tiny, about 6.4e-8,
  // but not zero.
  EXPECT_GT(DbToGain(-143.9f), 0.0f);
}

// Times and levels come from bank data: NaN and values far out of range must
// neither reach an undefined float-to-integer conversion nor give garbage.
TEST(AudioMath, OutOfRangeInputsStayDefined) {
  EXPECT_EQ(RampFrames(kNaN), 0u);
  EXPECT_EQ(RampFrames(-kInf), 0u);
  // The input is held at the largest 32-bit signed integer before the usual rounding. The result,
  // 104715395072 frames, needs 64 bits, so a narrower return type would fail here.
  const std::uint64_t longest = ((2147483647ull + 20) / 21) * 1024 + 1024;
  EXPECT_EQ(RampFrames(kInf), longest);
  EXPECT_EQ(RampFrames(1e30f), longest);
  // 3e9 would still fit an unsigned 32-bit integer, so this row shows that the bound is the signed
  // one.
  EXPECT_EQ(RampFrames(3e9f), longest);

  EXPECT_EQ(FastPow10(kNaN), 0.0f);
  // 10^38.5 is about 3.16e38, close under the largest float of about 3.4e38.
  const float top = FastPow10(38.5f);
  EXPECT_TRUE(std::isfinite(top));
  EXPECT_GT(top, 1e38f);
  // 10^39 no longer fits a float. Larger inputs must give exactly the value at 38.5, never
  // infinity.
  for (const float x : {39.0f, 100.0f, 1e20f, kInf}) EXPECT_EQ(FastPow10(x), top) << x;
}

}  // namespace
