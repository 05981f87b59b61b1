// Touch controls over a recording pad: a finger on X presses cross, a stick
// drag, a look drag, a real pad dropping every touch and hiding the
// overlay, d-pad mode's drag and TAB tap, a d-pad direction kept while a
// control finger lifts, and an inert set without a pad.
#include "input/touch/touch_controls.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

using Kind = TouchEvent::Kind;

struct Rig {
  std::vector<TouchPadState> sent;
  TouchControls touch{[this](const TouchPadState& s) { sent.push_back(s); }};
  Rig(float w = 1920.0f, float h = 1080.0f) { touch.SetWindow(w, h, {}); }
  void Event(Kind k, std::int64_t id, float x, float y) { touch.HandleEvent({k, id, x, y}); }
};

TEST(TouchControls, FingerOnXPressesCross) {
  Rig rig;
  rig.Event(Kind::kFingerDown, 1, (1920.0f - 150.0f) / 1920.0f, (1080.0f - 216.0f) / 1080.0f);
  EXPECT_TRUE(rig.touch.pad().cross);
  rig.Event(Kind::kFingerUp, 1, 0, 0);
  EXPECT_FALSE(rig.touch.pad().cross);
}

TEST(TouchControls, StickAndLookDrags) {
  Rig rig(1600.0f, 1000.0f);
  rig.Event(Kind::kFingerDown, 7, 0.2f, 0.5f);                    // left side: the stick
  rig.Event(Kind::kFingerMotion, 7, (320.0f + 200.0f) / 1600.0f, 0.5f);  // 200 px right
  EXPECT_FLOAT_EQ(rig.touch.pad().lx, 1.0f);
  EXPECT_FLOAT_EQ(rig.touch.pad().ly, 0.0f);
  rig.Event(Kind::kFingerDown, 8, 0.6f, 0.5f);  // right side: look
  rig.Event(Kind::kFingerMotion, 8, 0.6f + 100.0f / 1600.0f, 0.5f);
  const auto look = rig.touch.TakeLookDelta();
  EXPECT_NEAR(look[0], 0.1f, 1e-5f);
  EXPECT_EQ(rig.touch.TakeLookDelta()[0], 0.0f);
}

TEST(TouchControls, RealPadDropsEveryTouchAndHidesTheOverlay) {
  Rig rig;
  rig.Event(Kind::kFingerDown, 1, 0.2f, 0.5f);
  rig.Event(Kind::kFingerMotion, 1, 0.3f, 0.5f);
  ASSERT_TRUE(rig.touch.IsActive());
  rig.Event(Kind::kRealPadUse, 0, 0, 0);
  EXPECT_FALSE(rig.touch.IsActive());
  EXPECT_EQ(rig.touch.fingers(), 0u);
  EXPECT_EQ(rig.sent.back(), TouchPadState{});
  rig.Event(Kind::kFingerDown, 2, 0.2f, 0.5f);  // a finger brings it back
  EXPECT_TRUE(rig.touch.IsActive());
}

TEST(TouchControls, DpadModeDragAndTab) {
  Rig rig(1920.0f, 1000.0f);
  rig.touch.SetDpadMode(true);
  rig.Event(Kind::kFingerDown, 1, 0.2f, 0.5f);
  rig.Event(Kind::kFingerMotion, 1, 0.2f, 0.45f);  // 0.05 of the height up
  EXPECT_TRUE(rig.touch.pad().up);
  EXPECT_EQ(rig.touch.pad().ly, 0.0f);  // no stick in d-pad mode
  rig.Event(Kind::kFingerUp, 1, 0, 0);
  EXPECT_FALSE(rig.touch.pad().up);
  // TAB sits 4 u from the left and 1 u from the top.
  rig.Event(Kind::kFingerDown, 2, 400.0f / 1920.0f, 100.0f / 1000.0f);
  EXPECT_TRUE(rig.touch.TakeTabTap());
  EXPECT_FALSE(rig.touch.TakeTabTap());
}

TEST(TouchControls, DpadHeldWhileAControlFingerLifts) {
  Rig rig;
  rig.touch.SetDpadMode(true);
  rig.Event(Kind::kFingerDown, 1, 0.2f, 0.5f);
  rig.Event(Kind::kFingerMotion, 1, 0.2f, 0.45f);  // 0.05 of the height up
  ASSERT_TRUE(rig.sent.back().up);
  rig.Event(Kind::kFingerDown, 2, (1920.0f - 150.0f) / 1920.0f, (1080.0f - 216.0f) / 1080.0f);  // on X
  ASSERT_TRUE(rig.sent.back().cross);
  rig.Event(Kind::kFingerUp, 2, 0, 0);
  EXPECT_FALSE(rig.sent.back().cross);
  EXPECT_TRUE(rig.sent.back().up);  // finger 1 still holds up
  rig.Event(Kind::kFingerUp, 1, 0, 0);
  EXPECT_FALSE(rig.sent.back().up);
}

TEST(TouchControls, WithoutAPadNothingHappens) {
  TouchControls touch{TouchControls::PadSink{}};
  touch.SetWindow(1920.0f, 1080.0f, {});
  touch.HandleEvent({Kind::kFingerDown, 1, 0.2f, 0.5f});
  EXPECT_EQ(touch.fingers(), 0u);
  EXPECT_FALSE(touch.IsActive());
}

TEST(TouchControls, DebugLinesForDownUpAndCancel) {
  test::LogCapture log;
  TouchControls touch([](const TouchPadState&) {}, true);
  touch.SetWindow(1920.0f, 1080.0f, {});
  touch.HandleEvent({Kind::kFingerDown, 0x2a, 0.25f, 0.5f});
  touch.HandleEvent({Kind::kFingerMotion, 0x2a, 0.3f, 0.5f});
  touch.HandleEvent({Kind::kFingerUp, 0x2a, 0.3f, 0.5f, true});
  EXPECT_EQ(log.LinesStartingWith("touch:"),
            (std::vector<std::string>{"touch: down finger 2a at 0.250 0.500, 0 held before",
                                      "touch: cancel finger 2a at 0.300 0.500, 1 held before"}));
}

}  // namespace
}  // namespace hv
