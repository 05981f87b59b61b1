// The gameplay mouse capture over a scripted SDL: relative mode, the grab
// fallback, a failure that is not retried until the mouse was released, and
// the release; the frame's rules of when the mouse is captured and which
// mode the devices are sampled in; and the menu cursor hidden for a pad.
#include "app/loop/mouse_capture.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/state/input_state.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

struct FakeMouse : MouseCaptureSystem {
  bool relativeWorks = true, grabWorks = true;
  std::vector<std::string> calls, notes;
  bool SetRelativeMode(bool on, std::string& error) override {
    calls.push_back(on ? "relative on" : "relative off");
    if (on && !relativeWorks) error = "no relative mode";
    return !on || relativeWorks;
  }
  bool SetGrab(bool on, std::string& error) override {
    calls.push_back(on ? "grab on" : "grab off");
    if (on && !grabWorks) error = "no grab";
    return !on || grabWorks;
  }
  std::string VideoDriver() override { return "x11"; }
  void Note(const std::string& text) override { notes.push_back(text); }
  // The menu cursor's side: the pointer and SDL's cursor.
  float x = 100.0f, y = 100.0f;
  bool cursorShown = true, imguiHeld = false;
  std::vector<std::string> cursorCalls;
  void MousePosition(float& outX, float& outY) override {
    outX = x;
    outY = y;
  }
  void ShowCursor(bool shown) override {
    cursorCalls.push_back(shown ? "show" : "hide");
    cursorShown = shown;
  }
  bool CursorShown() override { return cursorShown; }
  void HoldCursorFromImGui(bool held) override { imguiHeld = held; }
};

TEST(MouseCaptureTest, RelativeThenGrabThenFailureEachLogged) {
  struct Case {
    bool relative, grab;
    const char* level;
    const char* line;
    bool succeeded;
  };
  const Case cases[] = {
      {true, true, "info", "input: mouse captured with relative mode (SDL driver x11)", true},
      {false, true, "warn",
       "input: relative mouse mode unavailable (no relative mode); cursor confined with SDL mouse grab (driver x11)",
       true},
      {false, false, "warn",
       "input: cannot capture mouse with relative mode (no relative mode) or SDL mouse grab (no grab) (driver x11)",
       false},
  };
  for (const Case& c : cases) {
    test::LogCapture log;
    FakeMouse mouse;
    mouse.relativeWorks = c.relative;
    mouse.grabWorks = c.grab;
    MouseCapture capture(mouse);
    capture.Update(true, true);
    capture.Update(true, true);  // once captured, nothing more
    EXPECT_EQ(log.Lines(c.level), std::vector<std::string>{c.line});
    EXPECT_TRUE(capture.captured());
    EXPECT_EQ(capture.succeeded(), c.succeeded);
    EXPECT_EQ(mouse.notes.size(), 1u);
    capture.Update(true, false);  // focus lost: released
    EXPECT_FALSE(capture.captured());
    EXPECT_FALSE(capture.succeeded());
    EXPECT_EQ(mouse.notes.back(), "gameplay mouse capture released");
    EXPECT_EQ(mouse.calls.back(), "grab off");
  }
}

TEST(MouseCaptureTest, NotAllowedMeansReleased) {
  FakeMouse mouse;
  MouseCapture capture(mouse);
  capture.Update(false, true);
  EXPECT_FALSE(capture.captured());
  EXPECT_TRUE(mouse.calls.empty());
  capture.Update(true, true);
  capture.Update(false, true);  // a menu opened
  EXPECT_FALSE(capture.captured());
  EXPECT_EQ(mouse.calls, (std::vector<std::string>{"relative on", "relative off", "grab off"}));
}

// Where the mouse may be captured and which mode the devices are sampled
// in: the menu-like screens (a menu over no theater, the date) free the
// cursor and sample in cursor mode, the developer windows and a VR view free
// it too, and photo mode's and a theater's mouse-look hold it only while the
// right button is down. Each row gives the mode after a capture that took
// and after none (released, failed, or no window).
TEST(MouseRulesTest, CaptureAndSamplingModeFollowTheScreen) {
  struct Case {
    const char* what;
    MouseFrameState state;
    bool allowed;
    int modeCaptured;
    int modeFree;
  };
  const Case cases[] = {
      {"gameplay", {.window = true}, true, 1, 0},
      {"the right button in gameplay", {.window = true, .rightButton = true}, true, 1, 0},
      {"an open menu", {.window = true, .menuOpen = true}, false, 1, 2},
      {"a menu over a theater session", {.window = true, .menuOpen = true, .theaterRuns = true}, true, 1, 0},
      {"the date", {.window = true, .date = true}, false, 1, 2},
      {"the date under the settings window", {.window = true, .settingsWindow = true, .date = true}, false, 0, 0},
      {"a menu under the settings window", {.window = true, .settingsWindow = true, .menuOpen = true}, false, 0, 0},
      {"the debug panel", {.window = true, .debugPanel = true}, false, 1, 0},
      {"the settings window", {.window = true, .settingsWindow = true}, false, 1, 0},
      {"a VR view", {.window = true, .vrView = true}, false, 1, 0},
      {"photo mode", {.window = true, .photoMode = true}, false, 1, 0},
      {"photo mode, right button held", {.window = true, .photoMode = true, .rightButton = true}, true, 1, 0},
      {"a theater's free look", {.window = true, .theaterRuns = true, .theaterFreeLook = true}, false, 1, 0},
      {"a theater's free look, right button held",
       {.window = true, .theaterRuns = true, .theaterFreeLook = true, .rightButton = true}, true, 1, 0},
      {"a theater without free look", {.window = true, .theaterRuns = true}, true, 1, 0},
      {"photo mode under an open menu", {.window = true, .menuOpen = true, .photoMode = true, .rightButton = true},
       false, 1, 2},
      {"no window, gameplay", {}, true, 1, 1},
      {"no window, an open menu", {.menuOpen = true}, false, 1, 2},
      {"no window, the date", {.date = true}, false, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GameplayCaptureAllowed(c.state), c.allowed);
    EXPECT_EQ(SamplingMode(c.state, true), c.modeCaptured);
    EXPECT_EQ(SamplingMode(c.state, false), c.modeFree);
  }
}

// A menu opened over gameplay releases the captured mouse (relative mode
// off, so the cursor shows and points), and closing it captures it again.
TEST(MouseRulesTest, AMenuReleasesTheMouseUntilItCloses) {
  FakeMouse mouse;
  MouseCapture capture(mouse);
  MouseFrameState state{.window = true};
  const auto frame = [&] {
    capture.Update(GameplayCaptureAllowed(state), true);
    return SamplingMode(state, capture.succeeded());
  };
  EXPECT_EQ(frame(), 1);
  EXPECT_TRUE(capture.captured());
  state.menuOpen = true;
  EXPECT_EQ(frame(), 2);
  EXPECT_FALSE(capture.captured());
  state.menuOpen = false;
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(mouse.calls, (std::vector<std::string>{"relative on", "relative off", "grab off", "relative on"}));
}

// One frame's input with a pad's button pressed.
InputState PadPress() {
  InputState frame;
  frame.device_used = 1;
  frame.pad_active = 1;
  return frame;
}

// A pad used on an open menu hides the pointer once, with one line; it
// stays hidden while nothing else happens, also when something else (Dear
// ImGui's backend) showed SDL's cursor again, and comes back when the mouse
// moves more than 3 pixels.
TEST(MenuCursorTest, APadHidesThePointerUntilTheMouseMoves) {
  test::LogCapture log;
  FakeMouse mouse;
  MenuCursor cursor(mouse);
  const MouseFrameState menu{.window = true, .menuOpen = true};
  cursor.Update(menu, false, InputState{});
  EXPECT_FALSE(cursor.hidden());
  EXPECT_TRUE(mouse.cursorCalls.empty());
  EXPECT_FALSE(mouse.imguiHeld);

  cursor.Update(menu, false, PadPress());
  EXPECT_TRUE(cursor.hidden());
  EXPECT_EQ(mouse.cursorCalls, std::vector<std::string>{"hide"});
  EXPECT_FALSE(mouse.cursorShown);
  EXPECT_TRUE(mouse.imguiHeld);
  EXPECT_EQ(log.Lines("info"), std::vector<std::string>{"input: menu cursor hidden for the controller"});

  mouse.x += 3.0f;  // not more than 3 pixels
  cursor.Update(menu, false, InputState{});
  EXPECT_TRUE(cursor.hidden());
  mouse.cursorShown = true;  // shown behind the menu cursor's back
  cursor.Update(menu, false, InputState{});
  EXPECT_TRUE(cursor.hidden());
  EXPECT_EQ(mouse.cursorCalls, (std::vector<std::string>{"hide", "hide"}));
  EXPECT_FALSE(mouse.cursorShown);
  EXPECT_EQ(log.Lines("info").size(), 1u);

  mouse.y += 3.5f;
  cursor.Update(menu, false, InputState{});
  EXPECT_FALSE(cursor.hidden());
  EXPECT_EQ(mouse.cursorCalls, (std::vector<std::string>{"hide", "hide", "show"}));
  EXPECT_TRUE(mouse.cursorShown);
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{"input: menu cursor hidden for the controller",
                                                          "input: menu cursor shown"}));
  cursor.Update(menu, false, InputState{});
  EXPECT_FALSE(mouse.imguiHeld);
}

// What counts as the controller driving the menu, and what takes the
// pointer back from a hidden cursor, in one frame's input.
TEST(MenuCursorTest, WhatHidesAndWhatShowsThePointer) {
  struct Case {
    const char* what;
    InputState frame;
    bool hidesShown;   // from a shown cursor
    bool keepsHidden;  // from a hidden cursor
  };
  const Case cases[] = {
      {"nothing", {}, false, true},
      {"a pad button", {.device_used = 1, .pad_active = 1}, true, true},
      {"a pad held, no press", {.pad_active = 1}, false, true},
      {"the left stick", {.move = {0.0f, 0.6f}, .stick_move = 1}, true, true},
      {"the left stick at half", {.move = {0.0f, 0.5f}, .stick_move = 1}, false, true},
      {"keys walking", {.move = {0.0f, 1.0f}}, false, true},
      {"the right stick", {.look = {0.4f, 0.4f}, .pad_active = 1}, true, true},
      {"the right stick at half", {.look = {0.5f, 0.0f}, .pad_active = 1}, false, true},
      {"a key", {.device_used = 1}, false, false},
      {"a left click", {.left_click = 1}, false, false},
      {"a right click", {.right_click = 1}, false, false},
      {"a pad button and a click", {.device_used = 1, .pad_active = 1, .left_click = 1}, false, false},
  };
  const MouseFrameState menu{.window = true, .menuOpen = true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMouse mouse;
    MenuCursor shown(mouse);
    shown.Update(menu, false, c.frame);
    EXPECT_EQ(shown.hidden(), c.hidesShown);
    MenuCursor hidden(mouse);
    hidden.Update(menu, false, PadPress());
    ASSERT_TRUE(hidden.hidden());
    hidden.Update(menu, false, c.frame);
    EXPECT_EQ(hidden.hidden(), c.keepsHidden);
  }
}

// The pointer hides only on a menu-like screen where it is free: a pad's
// press elsewhere hides nothing, and a hidden pointer is shown again when
// the screen stops being one (the menu closed, the settings window opened).
TEST(MenuCursorTest, OnlyAFreePointerOfAMenuLikeScreenHides) {
  struct Case {
    const char* what;
    MouseFrameState state;
    bool captureSucceeded;
    bool hides;
  };
  const Case cases[] = {
      {"an open menu", {.window = true, .menuOpen = true}, false, true},
      {"the date", {.window = true, .date = true}, false, true},
      {"gameplay", {.window = true}, false, false},
      {"a menu over a theater session", {.window = true, .menuOpen = true, .theaterRuns = true}, false, false},
      {"a menu under the settings window", {.window = true, .settingsWindow = true, .menuOpen = true}, false, false},
      {"a menu with the debug panel", {.window = true, .debugPanel = true, .menuOpen = true}, false, false},
      {"a menu while the capture took", {.window = true, .menuOpen = true}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeMouse mouse;
    MenuCursor cursor(mouse);
    cursor.Update(c.state, c.captureSucceeded, PadPress());
    EXPECT_EQ(cursor.hidden(), c.hides);
    EXPECT_EQ(mouse.cursorShown, !c.hides);

    MenuCursor onMenu(mouse);
    onMenu.Update({.window = true, .menuOpen = true}, false, PadPress());
    ASSERT_TRUE(onMenu.hidden());
    onMenu.Update(c.state, c.captureSucceeded, PadPress());
    EXPECT_EQ(onMenu.hidden(), c.hides);
    EXPECT_EQ(mouse.cursorShown, !c.hides);
  }
}

}  // namespace
}  // namespace hv
