/*
 * Pins piecewise-linear evaluation on small hand-made curves, including inputs outside the points,
 * NaN and an empty curve.
 */
#include "game/scripts/linear_curve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

TEST(LinearCurveTest, StraightLinesBetweenPointsAndZeroOutside) {
  const LinearCurve tent{{{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 0.0f}}};
  const std::pair<float, float> cases[] = {{0.5f, 0.5f}, {1.0f, 1.0f}, {1.5f, 0.5f}, {2.0f, 0.0f},
                                           {3.0f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}};
  for (const auto& [x, y] : cases) EXPECT_FLOAT_EQ(tent.Evaluate(x), y) << x;

  // Starts at x = 0.5 with value 2, so a result of 0 at 0.25 shows the first value isn't held
  // backwards.
  const LinearCurve late{{{0.5f, 2.0f}, {1.0f, 4.0f}}};
  EXPECT_EQ(late.Evaluate(0.25f), 0.0f);
  EXPECT_EQ(LinearCurve{}.Evaluate(0.5f), 0.0f);

  // Two points share x = 1, making a jump; just past it the flat 5-to-5 segment applies.
  const LinearCurve step{{{0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 5.0f}, {2.0f, 5.0f}}};
  EXPECT_FLOAT_EQ(step.Evaluate(1.0001f), 5.0f);
}

}  // namespace
}  // namespace hv
