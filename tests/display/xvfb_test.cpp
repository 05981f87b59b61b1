// The window and the displays on a real X server (a private Xvfb with SDL's
// x11 driver): the log lines of the display environment and the displays,
// and the window in each of the three modes and switching between them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/log_capture.h"
#include "display/display_env.h"
#include "display/platform_report.h"
#include "display/window_modes.h"
#include "settings/settings.h"
#include "platform/sdl.h"
#include "platform/sdl_display.h"
#include "scoped_env.h"
#include "xvfb_server.h"

namespace hv {
namespace {

// rfind from position 0 can match only at the very start, so the rest of the line is not searched.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Keeps the order of the log, so an index into the result counts matching lines as they were
// written.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> out;
  for (const std::string& l : lines) {
    if (StartsWith(l, start)) out.push_back(l);
  }
  return out;
}

// Each test initialises SDL's video anew on the one shared server and quits it afterwards. The
// tests open the window themselves, since each needs a different starting mode.
class UnderXvfb : public testing::Test {
 protected:
  void SetUp() override {
    const test::XvfbServer& x = test::XvfbServer::Shared();
    // A fatal failure here skips the test body, but TearDown still runs; sdlUp_ tells it whether
    // there is anything to quit.
    ASSERT_TRUE(x.Running()) << x.Error();
    // Cleared before the two variables are set, so that nothing from the surrounding desktop
    // session appears in the log line that expects DISPLAY alone.
    for (const char* name : kDisplayVariables) env_.Unset(name);
    env_.Set("DISPLAY", x.Display()).Set("SDL_VIDEODRIVER", "x11");
    ASSERT_TRUE(sdl::Init(sdl::kInitVideo)) << sdl::GetError();
    sdlUp_ = true;
  }
  void TearDown() override {
    // The window has to go while SDL's video is still up.
    sdl::DestroyWindow(window_);
    if (sdlUp_) sdl::Quit();
  }

  void OpenWindow(int mode) {
    window_ = sdl::CreateWindow("Halvane", settings_.display.width, settings_.display.height,
                                GameWindowFlags(true, mode));
    ASSERT_NE(window_, nullptr) << sdl::GetError();
  }

  test::ScopedEnv env_;
  bool sdlUp_ = false;
  SDL_Window* window_ = nullptr;
  Settings settings_;
  // The sizes handed to the resize callback, in the order of the calls.
  std::vector<std::pair<int, int>> resizes_;
};

// Holds the result of DetectDisplayEnvironment. gamescope starts as true, so the test's check for
// false passes only if the detection really wrote it.
struct FakeApp {
  bool gamescope = true;
  std::string gamescopeEvidence;
};

TEST_F(UnderXvfb, LogsTheDriverTheEnvironmentAndEveryDisplay) {
  test::LogCapture log;
  LogVideoDriver();
  FakeApp app;
  DetectDisplayEnvironment(app);
  LogDisplays();
  EXPECT_FALSE(app.gamescope);

  const std::vector<std::string> lines = log.Texts();
  // Fatal, because the lines are indexed below.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "info  video: SDL driver x11 (built in: " + VideoDriverList() + ")");
  EXPECT_NE(VideoDriverList().find("x11"), std::string::npos);
  EXPECT_EQ(lines[1], "info  display: SDL driver x11, gamescope no, environment: DISPLAY=" +
                          test::XvfbServer::Shared().Display());

  const std::vector<sdl::DisplayId> displays = sdl::GetDisplays();
  ASSERT_EQ(displays.size(), 1u);
  const std::vector<std::string> displayLines = LinesStartingWith(lines, "info  display 0");
  ASSERT_EQ(displayLines.size(), 1u);
  // The sizes follow from the screen the server is started with, 1920x1080x24. Only the display's
  // name is taken from SDL, since it is not fixed by the test.
  EXPECT_EQ(displayLines[0], "info  display 0 (primary): '" + sdl::GetDisplayName(0) +
                                 "', bounds 1920x1080 at 0,0, usable 1920x1080 at 0,0, content scale 1.00, desktop "
                                 "mode 1920x1080 @ 0.00 Hz density 1.00, current mode 1920x1080 @ 0.00 Hz, 1 "
                                 "fullscreen modes: 1920x1080@0");
  // One line from each of the three calls: LogDisplays writes one per display, and there is one
  // display.
  EXPECT_EQ(lines.size(), 3u);
}

// SDL2's own flag tells the two fullscreens apart.
Uint32 FullscreenKind(SDL_Window* window) { return SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP; }

// Drives one window through a list of modes and checks the window's flags after each switch, then
// the settings, the reported sizes and the log once at the end.
TEST_F(UnderXvfb, OpensInEachModeAndSwitchesBetweenThem) {
  OpenWindow(0);
  // Opened and shown before the capture begins, so the log holds only what the switches write.
  sdl::ShowWindow(window_);
  test::LogCapture log;
  const auto apply = [&](int mode) {
    settings_.display.fullscreen = mode;
    ApplyWindowMode(window_, settings_, false, false, [&](int w, int h) { resizes_.emplace_back(w, h); });
  };

  // Begins with the mode the window already has, then makes all six changes between different
  // modes: 0 to 1, 1 to 2, 2 to 0, 0 to 2, 2 to 1 and 1 to 0.
  for (int mode : {0, 1, 2, 0, 2, 1, 0}) {
    SCOPED_TRACE(mode);
    apply(mode);
    EXPECT_EQ(settings_.display.fullscreen, mode);
    // SDL_WINDOW_FULLSCREEN_DESKTOP includes the bit of SDL_WINDOW_FULLSCREEN, so the whole masked
    // value must be compared. Testing that single bit, as the next check does, only tells
    // fullscreen from windowed.
    const Uint32 expected = mode == 0   ? 0u
                            : mode == 1 ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP}
                                        : Uint32{SDL_WINDOW_FULLSCREEN};
    EXPECT_EQ(FullscreenKind(window_), expected);
    EXPECT_EQ((sdl::GetWindowFlags(window_) & sdl::kWindowFullscreen) != 0, mode != 0);
  }

  // The display offers one mode; the exclusive switch takes it and keeps its size.
  EXPECT_EQ(settings_.display.width, 1920);
  EXPECT_EQ(settings_.display.height, 1080);
  // Mode 2 occurs twice in the list and reports its size each time; the other five switches report
  // none.
  EXPECT_EQ(resizes_, (std::vector<std::pair<int, int>>{{1920, 1080}, {1920, 1080}}));

  const std::vector<std::string> lines = log.Texts();
  const std::vector<std::string> exclusive = LinesStartingWith(lines, "info  display: exclusive mode");
  ASSERT_EQ(exclusive.size(), 2u);
  // Only the first line is compared in full. It starts from 1600x900, while by the second
  // exclusive switch the settings already hold 1920x1080.
  EXPECT_EQ(exclusive[0],
            "info  display: exclusive mode 1920x1080 @ 0.00 Hz, the closest of 1 sizes to hv.ini's 1600x900; "
            "refresh rate Auto, the highest (offered at this size: none)");
  const std::vector<std::string> requested = LinesStartingWith(lines, "info  display: window mode requested: ");
  // One request per switch, so an index here is also the position in the mode list: requested[2]
  // is the first exclusive switch and requested[6] the last return to a window.
  ASSERT_EQ(requested.size(), 7u);
  EXPECT_TRUE(StartsWith(requested[0], "info  display: window mode requested: window (hv.ini window 1600x900)"))
      << requested[0];
  // The hv.ini size in this line is already the adopted 1920x1080, no longer 1600x900.
  EXPECT_TRUE(StartsWith(requested[2], "info  display: window mode requested: exclusive fullscreen (hv.ini "
                                       "exclusive fullscreen 1920x1080), window 1920x1080"))
      << requested[2];
  EXPECT_NE(requested[2].find("(fullscreen), display 0"), std::string::npos) << requested[2];
  EXPECT_NE(requested[6].find("(no fullscreen flag), display 0"), std::string::npos) << requested[6];
  EXPECT_TRUE(LinesStartingWith(lines, "warn").empty());
}

TEST_F(UnderXvfb, OpensFullscreenAtStartAndReportsTheWindow) {
  settings_.display.fullscreen = 1;
  // The window is created in the mode worked out from the settings, so it is fullscreen before
  // ShowWindowAtStart is called.
  const int mode = WindowMode(settings_, false, false);
  OpenWindow(mode);
  test::LogCapture log;
  ShowWindowAtStart(window_, settings_, false, false, [&](int w, int h) { resizes_.emplace_back(w, h); });
  EXPECT_EQ(FullscreenKind(window_), Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
  EXPECT_EQ(sdl::GetWindowFlags(window_) & sdl::kWindowHidden, 0u);

  const std::vector<std::string> lines = log.Texts();
  // The order is part of the check: the request, the window as shown, the display, the raise.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(StartsWith(lines[0], "info  display: window mode requested: borderless fullscreen")) << lines[0];
  // Borderless fullscreen covers the 1920x1080 display but leaves the 1600x900 of the settings
  // alone, unlike the exclusive mode.
  EXPECT_TRUE(StartsWith(lines[1], "info  display: window shown: borderless fullscreen (hv.ini borderless "
                                   "fullscreen 1600x900), window 1920x1080, pixels 1920x1080"))
      << lines[1];
  EXPECT_TRUE(StartsWith(lines[2], "info  display 0 (primary): ")) << lines[2];
  EXPECT_TRUE(StartsWith(lines[3], "info  window: raised at start, ")) << lines[3];
}

// The settings ask for a plain window throughout. With gamescope on and no window mode picked yet,
// the window is borderless all the same; once the last flag says it was picked, the same settings
// give a window.
TEST_F(UnderXvfb, WindowModeOfGamescopeUntilTheWindowIsPicked) {
  OpenWindow(1);
  test::LogCapture log;
  settings_.display.fullscreen = 0;
  ApplyWindowMode(window_, settings_, true, false, nullptr);
  EXPECT_EQ(FullscreenKind(window_), Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
  ApplyWindowMode(window_, settings_, true, true, nullptr);
  EXPECT_EQ(FullscreenKind(window_), 0u);
  // The substitution affects the window only, and the setting keeps its value.
  EXPECT_EQ(settings_.display.fullscreen, 0);
  // Counted over both calls, so the second must not log a substitution.
  EXPECT_EQ(LinesStartingWith(log.Texts(), "info  display: borderless fullscreen instead of hv.ini's window").size(),
            1u);
}

}  // namespace
}  // namespace hv
