// The crosshair style from the hv.ini crosshair keys: each number clamped to
// its range and converted, the switches copied.
#include "app/loop/crosshair_style.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

// One number goes into all six keys, as each key has its own range. For 20, length and gap stay
// 20, thickness stops at 10 and becomes 5.0, opacity stops at 10 and becomes 1.0, and shape and
// colour stop at 6.
TEST(CrosshairStyle, NumbersAreClampedAndConverted) {
  struct Case {
    int value;
    float length, thickness, gap, opacity;
    int shapeAndColour;
  };
  // The rows sit on and around the range ends: 0 is valid for the gap but is raised to 1 for the
  // length, and 9 is past the last shape but still inside the opacity's range.
  const Case cases[] = {
      // value: length 1..20, thickness 1..10 x 0.5, gap 0..20, opacity 1..10 x 0.1, shape and colour 0..6
      {-1, 1.0f, 0.5f, 0.0f, 0.1f, 0},  {0, 1.0f, 0.5f, 0.0f, 0.1f, 0},    {1, 1.0f, 0.5f, 1.0f, 0.1f, 1},
      {6, 6.0f, 3.0f, 6.0f, 0.6f, 6},   {9, 9.0f, 4.5f, 9.0f, 0.9f, 6},    {10, 10.0f, 5.0f, 10.0f, 1.0f, 6},
      {20, 20.0f, 5.0f, 20.0f, 1.0f, 6}, {25, 20.0f, 5.0f, 20.0f, 1.0f, 6},
  };
  for (const Case& c : cases) {
    Settings s;
    s.crosshair.length = s.crosshair.thickness = s.crosshair.gap = s.crosshair.opacity = c.value;
    s.crosshair.shape = s.crosshair.color = c.value;
    const ui::CrosshairStyle style = CrosshairStyleFromSettings(s);
    EXPECT_EQ(style.length, c.length) << c.value;
    // Steps of 0.1 have no exact float value, so the scaled numbers are compared with a tolerance,
    // while length and gap are whole numbers and must match exactly.
    EXPECT_FLOAT_EQ(style.thickness, c.thickness) << c.value;
    EXPECT_EQ(style.gap, c.gap) << c.value;
    EXPECT_FLOAT_EQ(style.opacity, c.opacity) << c.value;
    EXPECT_EQ(style.shape, c.shapeAndColour) << c.value;
    EXPECT_EQ(style.colour, c.shapeAndColour) << c.value;
  }
}

TEST(CrosshairStyle, SwitchesAreCopied) {
  Settings s;
  s.crosshair.dynamic = false;
  s.crosshair.dot = true;
  s.crosshair.outline = false;
  s.crosshair.hit_marker = true;
  s.crosshair.behind_sights = true;
  const ui::CrosshairStyle a = CrosshairStyleFromSettings(s);
  EXPECT_EQ(a.dynamic, 0);
  EXPECT_EQ(a.dot, 1);
  EXPECT_EQ(a.outline, 0);
  EXPECT_EQ(a.hitMarker, 1);
  EXPECT_EQ(a.behindSights, 1);
  // Every switch is flipped on the same settings, so a field stuck at one value fails in one of
  // the two passes.
  s.crosshair.dynamic = true;
  s.crosshair.dot = false;
  s.crosshair.outline = true;
  s.crosshair.hit_marker = false;
  s.crosshair.behind_sights = false;
  const ui::CrosshairStyle b = CrosshairStyleFromSettings(s);
  EXPECT_EQ(b.dynamic, 1);
  EXPECT_EQ(b.dot, 0);
  EXPECT_EQ(b.outline, 1);
  EXPECT_EQ(b.hitMarker, 0);
  EXPECT_EQ(b.behindSights, 0);
}

}  // namespace
}  // namespace hv
