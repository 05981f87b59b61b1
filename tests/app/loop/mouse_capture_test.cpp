// The gameplay mouse capture over a scripted SDL: relative mode, the grab
// fallback, a failure that is not retried until the mouse was released, and
// the release.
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

}  // namespace
}  // namespace hv
