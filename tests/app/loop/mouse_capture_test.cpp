// The gameplay mouse capture over a scripted SDL: relative mode, the grab
// fallback, a failure that is not retried until the mouse was released, and
// the release; and the frame's rules of when the mouse is captured and which
// mode the devices are sampled in.
#include "app/loop/mouse_capture.h"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace hv
