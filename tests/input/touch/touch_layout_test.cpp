// The touch pad's layout from hand-computed positions: the X control's hit
// at 1080 px, the nearest control winning, TAB only in d-pad mode, the stick
// of a long drag and the d-pad of a short one.
#include "input/touch/touch_layout.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

TEST(TouchLayout, FingerNearTheBottomRightHitsX) {
  const SafeArea safe{0.0f, 0.0f, 1920.0f, 1080.0f};
  const auto controls = TouchControlsFor(safe, 1080.0f);
  EXPECT_FLOAT_EQ(controls[0].radius, 102.6f);
  EXPECT_FLOAT_EQ(controls[0].x, 1920.0f - 205.2f);
  EXPECT_FLOAT_EQ(controls[0].y, 1080.0f - 216.0f);
  EXPECT_EQ(TouchControlAt(controls, 1920.0f - 150.0f, 1080.0f - 216.0f, false), 0);
  // Far from every control: a stick or look finger.
  EXPECT_EQ(TouchControlAt(controls, 960.0f, 540.0f, false), std::nullopt);
  // Just inside 1.25 radii of O.
  EXPECT_EQ(TouchControlAt(controls, controls[1].x + 1.24f * controls[1].radius, controls[1].y, false), 1);
}

TEST(TouchLayout, SafeAreaMovesTheControls) {
  const SafeArea safe{40.0f, 20.0f, 1800.0f, 1000.0f};
  const auto controls = TouchControlsFor(safe, 1080.0f);
  EXPECT_FLOAT_EQ(controls[3].x, 40.0f + 1.2f * 108.0f);  // II from the left
  EXPECT_FLOAT_EQ(controls[3].y, 20.0f + 108.0f);         // and the top
  EXPECT_FLOAT_EQ(controls[2].y, 20.0f + 1000.0f - 4.3f * 108.0f);
}

TEST(TouchLayout, TabOnlyInDpadMode) {
  const auto controls = TouchControlsFor({0.0f, 0.0f, 1920.0f, 1080.0f}, 1080.0f);
  const float x = controls[kTouchTab].x, y = controls[kTouchTab].y;
  EXPECT_EQ(TouchControlAt(controls, x, y, true), kTouchTab);
  EXPECT_EQ(TouchControlAt(controls, x, y, false), std::nullopt);
}

TEST(TouchLayout, StickAndDpad) {
  const auto stick = TouchStick(200.0f, 0.0f, 1000.0f);
  EXPECT_FLOAT_EQ(stick[0], 1.0f);
  EXPECT_FLOAT_EQ(stick[1], 0.0f);
  const auto half = TouchStick(0.0f, -60.0f, 1000.0f);
  EXPECT_FLOAT_EQ(half[1], -0.5f);
  EXPECT_EQ(TouchDpadFor(0.0f, -50.0f, 1000.0f), (TouchDpad{true, false, false, false}));
  EXPECT_EQ(TouchDpadFor(30.0f, 41.0f, 1000.0f), (TouchDpad{false, true, false, false}));
  EXPECT_EQ(TouchDpadFor(-41.0f, 0.0f, 1000.0f), (TouchDpad{false, false, true, false}));
}

}  // namespace
}  // namespace hv
