// Switching the window mode against a scripted window system: the mode of
// the run, the exclusive selection, every fallback and what it rewrites.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/log_capture.h"
#include "display/window_modes.h"
#include "settings/settings.h"
#include "platform/sdl.h"

namespace hv {
namespace {

// Drives ApplyWindowMode against a fake window system that logs its calls and can refuse a mode or
// the switch to fullscreen. A test fills in a Switch, calls Apply, then compares the order of the
// calls, the rewritten settings, the sizes passed to the resize callback and the captured log
// lines. The fake keeps the mode and the fullscreen state from one call to the next, so a second
// Apply starts where the first ended, as in the gamescope test. A LogCapture has to exist before
// the Apply whose lines it is to hold.
sdl::DisplayMode Mode(int w, int h, double rate) {
  sdl::DisplayMode m;
  m.w = w;
  m.h = h;
  m.refreshRate = rate;
  m.display = 0;
  return m;
}

// Records the calls; refuses what the test says.
class FakeWindows final : public WindowSystem {
 public:
  std::vector<sdl::DisplayMode> modes;
  // The mode to fall back on when `modes` is empty; without it too, no exclusive mode is possible.
  std::optional<sdl::DisplayMode> desktop;
  bool refuseExclusiveMode = false;
  bool refuseFullscreen = false;
  int pixelsW = 2560;
  int pixelsH = 1440;

  std::vector<std::string> calls;
  // Empty stands for the desktop's own mode, which is what borderless uses; a value is an
  // exclusive mode.
  std::optional<sdl::DisplayMode> fullscreenMode;  // what fullscreen means now
  bool fullscreen = false;

  sdl::DisplayId DisplayForWindow(SDL_Window*) override { return 0; }
  std::vector<sdl::DisplayMode> FullscreenModes(sdl::DisplayId) override { return modes; }
  std::optional<sdl::DisplayMode> DesktopMode(sdl::DisplayId) override { return desktop; }
  bool SetFullscreenMode(SDL_Window*, const sdl::DisplayMode* mode) override {
    // Recorded before the refusal below, so a refused attempt shows up in the expected lists as
    // well.
    calls.push_back(mode ? "mode " + std::to_string(mode->w) + "x" + std::to_string(mode->h) : "mode desktop");
    // Only an exclusive mode can be refused. Going back to the desktop mode works in each test, so
    // a fallback can finish, and a refusal leaves the earlier mode in place.
    if (mode && refuseExclusiveMode) {
      error_ = "mode refused";
      return false;
    }
    fullscreenMode = mode ? std::optional<sdl::DisplayMode>(*mode) : std::nullopt;
    return true;
  }
  bool SetFullscreen(SDL_Window*, bool on) override {
    calls.push_back(on ? "fullscreen on" : "fullscreen off");
    // Leaving fullscreen is not refused, for the same reason: the last fallback, a window, must be
    // reachable.
    if (on && refuseFullscreen) {
      error_ = "switch refused";
      return false;
    }
    fullscreen = on;
    return true;
  }
  void SetSize(SDL_Window*, int w, int h) override {
    // The size is only noted; Size goes on reporting 1280x720, so log lines show that size even
    // after a resize.
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void Sync(SDL_Window*) override { calls.push_back("sync"); }
  // Differs from the size in pixels on purpose of the checks: mixing up the two would show as
  // 1280x720 against 2560x1440.
  void Size(SDL_Window*, int& w, int& h) override {
    w = 1280;
    h = 720;
  }
  void SizeInPixels(SDL_Window*, int& w, int& h) override {
    w = pixelsW;
    h = pixelsH;
  }
  std::uint64_t Flags(SDL_Window*) override {
    // Follows the state SetFullscreen left, which is where the 0x20 and 0x21 of the expected log
    // lines come from.
    return sdl::kWindowResizable | (fullscreen ? sdl::kWindowFullscreen : 0);
  }
  std::string Error() override { return error_; }

 private:
  // Holds the text of the last refusal and is not cleared by a later success; empty until
  // something was refused.
  std::string error_;
};

// Not null, so ApplyWindowMode goes to work, but no window lies behind it: the fake ignores the
// pointer.
SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(std::uintptr_t{0x1000});

struct Switch {
  FakeWindows windows;
  Settings settings;
  // The sizes handed to the resize callback, in order. Tests read it to see whether the renderer
  // was told of a new size.
  std::vector<std::pair<int, int>> resizes;

  // Passes `settings` itself, not a copy, so tests can read afterwards what a fallback or an
  // accepted mode rewrote.
  void Apply(bool gamescope = false, bool chosen = false) {
    ApplyWindowMode(kWindow, settings, gamescope, chosen,
                    [this](int w, int h) { resizes.emplace_back(w, h); }, windows);
  }
};

TEST(ApplyWindowMode, WithoutAWindowDoesNothing) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 2;
  // The resize callback is null as well, so the return has to come before any use of it.
  ApplyWindowMode(nullptr, run.settings, false, false, nullptr, run.windows);
  EXPECT_TRUE(run.windows.calls.empty());
  EXPECT_TRUE(log.Texts().empty());
  EXPECT_EQ(run.settings.display.fullscreen, 2);
}

TEST(ApplyWindowMode, WindowAndBorderless) {
  test::LogCapture log;
  Switch run;
  run.Apply();
  // The desktop mode is set even for a window, before fullscreen is left, so no exclusive mode
  // stays selected for later. No size is set either: that happens only after a refused switch.
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode desktop", "fullscreen off"}));
  EXPECT_TRUE(run.resizes.empty());

  run.windows.calls.clear();
  run.settings.display.fullscreen = 1;
  run.Apply();
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode desktop", "fullscreen on", "sync"}));
  // The callback gets the size in pixels, not the window's 1280x720, and only after the sync.
  EXPECT_EQ(run.resizes, (std::vector<std::pair<int, int>>{{2560, 1440}}));
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "info  display: window mode requested: window (hv.ini window 1600x900), window 1280x720, pixels "
                "2560x1440, flags 0x20 (no fullscreen flag), display 0",
                "info  display: window mode requested: borderless fullscreen (hv.ini borderless fullscreen "
                "1600x900), window 1280x720, pixels 2560x1440, flags 0x21 (fullscreen), display 0"}));
}

TEST(ApplyWindowMode, BorderlessWithoutAPixelSizeLeavesTheRendererAlone) {
  Switch run;
  run.settings.display.fullscreen = 1;
  // One side of zero is enough to hold the callback back; the width is still 2560.
  run.windows.pixelsH = 0;
  run.Apply();
  EXPECT_TRUE(run.resizes.empty());
}

TEST(ApplyWindowMode, ExclusiveTakesTheClosestModeAndKeepsItsSize) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 2;
  run.settings.display.width = 1700;
  run.settings.display.height = 950;
  run.settings.display.refresh_rate = 144.0f;
  // 1600x900 is 100 and 50 away from 1700x950, 1920x1080 is 220 and 130 away. So the 144 Hz asked
  // for is given up with the larger size, and 120 is the highest rate left.
  run.windows.modes = {Mode(1920, 1080, 144), Mode(1600, 900, 120), Mode(1600, 900, 60)};
  run.Apply();
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode 1600x900", "fullscreen on"}));
  ASSERT_TRUE(run.windows.fullscreenMode);
  EXPECT_EQ(run.windows.fullscreenMode->refreshRate, 120.0);
  EXPECT_EQ(run.settings.display.fullscreen, 2);
  // The accepted mode's size replaces the stored one. The first log line still names 1700x950 and
  // the second 1600x900, so the rewrite falls between them.
  EXPECT_EQ(run.settings.display.width, 1600);
  EXPECT_EQ(run.settings.display.height, 900);
  EXPECT_TRUE(run.resizes.empty());
  const std::vector<std::string> lines = log.Texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "info  display: exclusive mode 1600x900 @ 120.00 Hz, the closest of 2 sizes to hv.ini's 1700x950; refresh "
            "rate 144 Hz is not offered at this size, the highest instead (offered at this size: 120 Hz, 60 Hz)");
  EXPECT_EQ(lines[1].rfind("info  display: window mode requested: exclusive fullscreen (hv.ini exclusive "
                           "fullscreen 1600x900)",
                           0),
            0u)
      << lines[1];
}

TEST(ApplyWindowMode, ExclusiveWithoutAListTakesTheDesktopMode) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 2;
  // With an empty list the desktop mode is used as the exclusive mode, and the log counts 0 sizes
  // because none came from a list.
  run.windows.desktop = Mode(3840, 2160, 60);
  run.Apply();
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode 3840x2160", "fullscreen on"}));
  EXPECT_EQ(run.settings.display.width, 3840);
  EXPECT_EQ(log.Texts().at(0),
            "info  display: exclusive mode 3840x2160 @ 60.00 Hz, the closest of 0 sizes to hv.ini's 1600x900; refresh "
            "rate Auto, the highest (offered at this size: none)");
}

TEST(ApplyWindowMode, ExclusiveWithNoModeAtAllFallsBackToBorderless) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 2;
  run.Apply();
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode desktop", "fullscreen on", "sync"}));
  EXPECT_EQ(run.settings.display.fullscreen, 1);
  // The mode falls back to 1, but the size stays, as no exclusive mode was accepted.
  EXPECT_EQ(run.settings.display.width, 1600);
  // The line ends after the colon because the fake has refused nothing and its error text is
  // empty.
  EXPECT_EQ(log.Texts().at(0), "warn  display: no exclusive modes available: ");
  EXPECT_EQ(run.resizes.size(), 1u);
}

TEST(ApplyWindowMode, RefusedExclusiveModeFallsBackToBorderless) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 2;
  run.windows.modes = {Mode(1920, 1080, 60)};
  run.windows.refuseExclusiveMode = true;
  run.Apply();
  EXPECT_EQ(run.windows.calls,
            (std::vector<std::string>{"mode 1920x1080", "mode desktop", "fullscreen on", "sync"}));
  EXPECT_EQ(run.settings.display.fullscreen, 1);
  // Borderless reset the selection to the desktop mode.
  EXPECT_FALSE(run.windows.fullscreenMode);
  ASSERT_GE(log.Texts().size(), 2u);
  // The first line announces the chosen mode before it is tried, so the refusal comes second.
  EXPECT_EQ(log.Texts()[1], "warn  display: exclusive mode 1920x1080 unavailable: mode refused");
}

// A refused exclusive mode leaves hv.ini's size as the player set it, both
// in borderless and in the window that follows a refused fullscreen switch;
// so does an accepted mode whose fullscreen switch is then refused.
TEST(ApplyWindowMode, RefusedExclusiveModeKeepsThePlayersSize) {
  struct Case {
    const char* name;
    bool refuseExclusiveMode;
    bool refuseFullscreen;
    // The setting expected afterwards: 1 after a fall to borderless, 0 after a fall to a window.
    int mode;
    std::vector<std::string> calls;
  };
  // In the second case each step down is visible: the exclusive mode is refused, borderless is
  // tried and refused, and the window is restored at 1000x700. In the third the mode itself is
  // accepted, so borderless is not tried and the switch alone leads to the window.
  const std::vector<Case> cases = {
      {"borderless", true, false, 1, {"mode 1920x1080", "mode desktop", "fullscreen on", "sync"}},
      {"fullscreen refused too",
       true,
       true,
       0,
       {"mode 1920x1080", "mode desktop", "fullscreen on", "mode desktop", "fullscreen off", "size 1000x700"}},
      {"mode taken, switch refused",
       false,
       true,
       0,
       {"mode 1920x1080", "fullscreen on", "mode desktop", "fullscreen off", "size 1000x700"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    Switch run;
    run.settings.display.fullscreen = 2;
    // Unlike the 1920x1080 on offer, so a size copied from the mode too early would show.
    run.settings.display.width = 1000;
    run.settings.display.height = 700;
    run.windows.modes = {Mode(1920, 1080, 60)};
    run.windows.refuseExclusiveMode = c.refuseExclusiveMode;
    run.windows.refuseFullscreen = c.refuseFullscreen;
    run.Apply();
    EXPECT_EQ(run.windows.calls, c.calls);
    EXPECT_EQ(run.settings.display.fullscreen, c.mode);
    EXPECT_EQ(run.settings.display.width, 1000);
    EXPECT_EQ(run.settings.display.height, 700);
  }
}

TEST(ApplyWindowMode, RefusedFullscreenReturnsToAWindowAtTheSettingsSize) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 1;
  run.settings.display.width = 1280;
  run.settings.display.height = 800;
  run.windows.refuseFullscreen = true;
  run.Apply();
  // The desktop mode comes first and fullscreen is turned off before the size is set; the size is
  // the one from the settings.
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode desktop", "fullscreen on", "mode desktop",
                                                         "fullscreen off", "size 1280x800"}));
  EXPECT_EQ(run.settings.display.fullscreen, 0);
  EXPECT_TRUE(run.resizes.empty());
  EXPECT_EQ(log.Texts().at(0), "warn  display: fullscreen mode 1 failed: switch refused");
  EXPECT_EQ(log.Texts().at(1).rfind("info  display: window mode requested: window (hv.ini window 1280x800)", 0), 0u);
}

TEST(ApplyWindowMode, GamescopeKeepsBorderlessUntilTheWindowIsPicked) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 2;
  run.windows.modes = {Mode(1920, 1080, 60)};
  run.Apply(true);
  // An exclusive mode is on offer, yet it is not even tried under gamescope.
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode desktop", "fullscreen on", "sync"}));
  EXPECT_EQ(run.settings.display.fullscreen, 2);  // the setting stays as the player left it

  run.settings.display.fullscreen = 0;
  run.Apply(true);
  // The stored window setting does not count until it was picked, so the window is still
  // fullscreen here.
  EXPECT_TRUE(run.windows.fullscreen);
  run.windows.calls.clear();
  run.Apply(true, true);
  EXPECT_EQ(run.windows.calls, (std::vector<std::string>{"mode desktop", "fullscreen off"}));

  const std::vector<std::string> lines = log.Texts();
  // The two borderless runs log a reason and a state line each; the picked window needs no reason
  // and adds one line.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0],
            "info  display: borderless fullscreen instead of hv.ini's exclusive fullscreen in this session: gamescope "
            "only emulates an exclusive mode and keeps the window at its screen's size");
  EXPECT_EQ(lines[1].rfind("info  display: window mode requested: borderless fullscreen (hv.ini exclusive fullscreen "
                           "1600x900)",
                           0),
            0u);
  EXPECT_EQ(lines[2],
            "info  display: borderless fullscreen instead of hv.ini's window in this session: gamescope scales the one "
            "window it shows to fit, a window of another shape than its screen gets bars");
  EXPECT_EQ(lines[4].rfind("info  display: window mode requested: window (hv.ini window 1600x900)", 0), 0u);
}

TEST(ApplyWindowMode, OutOfRangeSettingIsNamedAsStored) {
  test::LogCapture log;
  Switch run;
  run.settings.display.fullscreen = 9;
  run.windows.modes = {Mode(1600, 900, 60)};
  run.Apply(true);
  // 9 lies above the range and is treated as exclusive, which picks the reason, while the name
  // comes from the raw value, and WindowModeName calls that "window".
  EXPECT_EQ(log.Texts().at(0),
            "info  display: borderless fullscreen instead of hv.ini's window in this session: gamescope only "
            "emulates an exclusive mode and keeps the window at its screen's size");
}

TEST(LogWindowState, NothingWithoutAWindow) {
  test::LogCapture log;
  FakeWindows windows;
  LogWindowState(nullptr, Settings{}, 0, "window shown", windows);
  EXPECT_TRUE(log.Texts().empty());
}

}  // namespace
}  // namespace hv
