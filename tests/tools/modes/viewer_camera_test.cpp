// The viewer's camera arithmetic: the default camera, the bounds of a
// stage's placements near its reference point, the top view over them, the
// --camera option after it, and the keys and mouse of a windowed run.
#include "tools/modes/viewer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace hv {
namespace {

void ExpectNear(const glm::vec3& got, const glm::vec3& want) {
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

TEST(ViewerCamera, TheDefaultStandsBeforeTheOriginLookingDownALittle) {
  const Camera c = DefaultViewerCamera();
  ExpectNear(c.position, {0.0f, 1.6f, 4.0f});
  EXPECT_EQ(c.yaw, 0.0f);
  EXPECT_EQ(c.pitch, -0.2f);
  EXPECT_NEAR(c.fieldOfView, 3.14159265f / 3.0f, 1e-6f);
  EXPECT_EQ(c.nearPlane, 0.05f);
  EXPECT_EQ(c.farPlane, 100.0f);
}

TEST(ViewerCamera, OnlyPlacementsWithinSixtyUnitsWidenTheBounds) {
  const glm::vec3 reference(100.0f, 0.0f, 0.0f);
  ViewerBounds b;
  b.Widen({100.0f, 0.0f, 0.0f}, reference);
  b.Widen({110.0f, 2.0f, -20.0f}, reference);
  b.Widen({100.0f, 0.0f, 60.0f}, reference);    // exactly 60 away: counts
  b.Widen({0.0f, 0.0f, 0.0f}, reference);       // 100 away
  b.Widen({100.0f, 0.0f, -60.01f}, reference);  // just past
  ExpectNear(b.min, {100.0f, 0.0f, -20.0f});
  ExpectNear(b.max, {110.0f, 2.0f, 60.0f});

  ViewerBounds far;
  far.Widen({0.0f, 0.0f, 0.0f}, reference);
  ExpectNear(far.min, glm::vec3(1e9f));
  ExpectNear(far.max, glm::vec3(-1e9f));
}

TEST(ViewerCamera, TheTopViewLooksDownOnTheMiddleAndTheGivenCameraComesAfterIt) {
  ViewerBounds b;
  b.min = {-4.0f, 0.0f, -10.0f};
  b.max = {6.0f, 3.0f, 2.0f};
  Camera c = DefaultViewerCamera();
  c.yaw = 0.7f;
  PlaceTopView(c, b);
  // x extent 10, z extent 12: the larger is 12.
  ExpectNear(c.position, {1.0f, 1.5f + 0.9f * 12.0f + 5.0f, -4.0f + 0.01f});
  EXPECT_EQ(c.pitch, -1.5f);
  EXPECT_EQ(c.yaw, 0.7f);
  PlaceGivenCamera(c, {3.0f, 2.0f, -1.0f, 1.25f});
  ExpectNear(c.position, {3.0f, 2.0f, -1.0f});
  EXPECT_EQ(c.yaw, 1.25f);
  EXPECT_EQ(c.pitch, 0.0f);
}

// A stage with nothing near its reference point has bounds that nothing
// widened: the top view then keeps the camera it was given.
TEST(ViewerCamera, TheTopViewOfEmptyBoundsLeavesTheCamera) {
  const Camera start = DefaultViewerCamera();
  Camera c = start;
  PlaceTopView(c, ViewerBounds{});
  EXPECT_TRUE(std::isfinite(c.position.x) && std::isfinite(c.position.y) && std::isfinite(c.position.z));
  ExpectNear(c.position, start.position);
  EXPECT_EQ(c.pitch, start.pitch);
  EXPECT_EQ(c.yaw, start.yaw);

  // One placement is enough for a top view: a point with no extent.
  ViewerBounds one;
  one.Widen({2.0f, 1.0f, -3.0f}, {0.0f, 0.0f, 0.0f});
  PlaceTopView(c, one);
  ExpectNear(c.position, {2.0f, 1.0f + 5.0f, -3.0f + 0.01f});
  EXPECT_EQ(c.pitch, -1.5f);
}

TEST(ViewerCamera, KeysMoveAlongTheViewAndShiftSixTimesFaster) {
  struct Case {
    const char* name;
    ViewerControls controls;
    glm::vec3 move;  // after one second, from the origin at yaw 0, pitch 0
  };
  const auto with = [](auto set) {
    ViewerControls c;
    set(c);
    return c;
  };
  const Case cases[] = {
      {"W", with([](ViewerControls& c) { c.forward = true; }), {0.0f, 0.0f, -2.0f}},
      {"S", with([](ViewerControls& c) { c.back = true; }), {0.0f, 0.0f, 2.0f}},
      {"D", with([](ViewerControls& c) { c.right = true; }), {2.0f, 0.0f, 0.0f}},
      {"A", with([](ViewerControls& c) { c.left = true; }), {-2.0f, 0.0f, 0.0f}},
      {"E", with([](ViewerControls& c) { c.up = true; }), {0.0f, 2.0f, 0.0f}},
      {"Q", with([](ViewerControls& c) { c.down = true; }), {0.0f, -2.0f, 0.0f}},
      {"Shift+W", with([](ViewerControls& c) { c.forward = c.fast = true; }), {0.0f, 0.0f, -12.0f}},
      {"W while the UI has the keyboard", with([](ViewerControls& c) { c.forward = c.uiKeyboard = true; }),
       {0.0f, 0.0f, 0.0f}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Camera c;
    ControlViewerCamera(c, k.controls, 1.0f);
    ExpectNear(c.position, k.move);
  }
  // Turned a quarter to the left and looking down, W follows the view.
  Camera c;
  c.yaw = 1.5707964f;
  c.pitch = -0.5f;
  ViewerControls w;
  w.forward = true;
  ControlViewerCamera(c, w, 0.5f);
  ExpectNear(c.position, c.Forward());
  ExpectNear(c.position, {-std::cos(0.5f), -std::sin(0.5f), 0.0f});
}

TEST(ViewerCamera, TheRightButtonTurnsByTheMouseWithinThePitchLimits) {
  Camera c;
  ViewerControls m;
  m.mouseX = 100.0f;
  m.mouseY = -50.0f;
  ControlViewerCamera(c, m, 0.0f);
  EXPECT_EQ(c.yaw, 0.0f) << "without the button the mouse does nothing";
  m.turning = true;
  ControlViewerCamera(c, m, 0.0f);
  EXPECT_NEAR(c.yaw, -0.3f, 1e-6f);
  EXPECT_NEAR(c.pitch, 0.15f, 1e-6f);
  m.mouseY = -10000.0f;
  ControlViewerCamera(c, m, 0.0f);
  EXPECT_EQ(c.pitch, 1.5f);
  m.mouseY = 10000.0f;
  ControlViewerCamera(c, m, 0.0f);
  EXPECT_EQ(c.pitch, -1.5f);
}

}  // namespace
}  // namespace hv
