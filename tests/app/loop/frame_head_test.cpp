// The frame head over a scripted window, clock and game UI: raise attempts,
// the focus loss that keeps the game running, the freeze of a minimised
// window, the headset's focus and freeze in VR, the shader-preparation
// screen of a start with an empty pipeline cache, the loading screen's
// shortest time, and a run without a window.
#include "app/loop/frame_head.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <optional>
#include <vector>

#include <fmt/format.h>

#include "support/common/log_capture.h"

namespace hv {
namespace {

struct FakeWindow : FrameHeadServices {
  std::uint64_t now = 0;
  bool focused = false;
  std::vector<std::uint64_t> raisedAt;  // milliseconds
  std::vector<bool> pauses;
  std::uint64_t NowNs() override { return now; }
  bool WindowFocused() override { return focused; }
  bool RaiseWindow() override {
    raisedAt.push_back(now / 1'000'000);
    return false;
  }
  std::string ForegroundText() override { return "other"; }
  std::string WindowStateText() override { return "state"; }
  std::string LastWindowEvent() override { return "focus lost of the game window (SDL window 1)"; }
  void PauseSound(bool paused) override { pauses.push_back(paused); }
  std::uint64_t AudioClock() override { return 4800; }
  // The game UI: its boot texts as set, and the title picture, which shows
  // for its seconds from the moment it is set (the ticks count it down).
  std::vector<std::string> bootTexts;
  struct Title {
    std::uint32_t image;
    float seconds;
    std::uint64_t atMs;
  };
  std::vector<Title> titles;
  void SetBootText(std::string text) override { bootTexts.push_back(std::move(text)); }
  void ShowTitlePicture(std::uint32_t image, float seconds) override { titles.push_back({image, seconds, now / 1'000'000}); }
  bool PictureShown() override {
    return !titles.empty() && now < titles.back().atMs * 1'000'000 + static_cast<std::uint64_t>(titles.back().seconds * 1e9);
  }
};

// A VR run's headset session and game UI menu, as the test sets them; the
// pauses asked for, each opening the pause menu when `pauseOpensMenu`.
struct FakeVr : FrameHeadVr {
  bool unfocused = false;
  bool uiLoaded = true;
  bool menuOpen = false;
  bool pauseOpensMenu = false;
  int pauses = 0;
  bool SessionUnfocused() override { return unfocused; }
  bool UiLoaded() override { return uiLoaded; }
  bool MenuOpen() override { return menuOpen; }
  void PauseOnFocusLoss() override {
    ++pauses;
    menuOpen = menuOpen || pauseOpensMenu;
  }
};

constexpr std::uint64_t kMs = 1'000'000;
constexpr char kPreparing[] = "pc_boot_preparing_shaders\x1f";

TEST(FrameHeadTest, WindowBehindAnotherProgramIsRaisedFourTimesAtMost) {
  test::LogCapture log;
  FakeWindow w;
  FrameHead head(w, true, 0.0f);
  head.Start();
  for (std::uint64_t frame = 0; frame < 300; ++frame) {
    EXPECT_FALSE(head.Decide(frame, true, std::nullopt, 0, true));
    w.now += 10 * kMs;  // 100 frames a second
  }
  EXPECT_EQ(w.raisedAt, (std::vector<std::uint64_t>{0, 700, 1400, 2100}));
  EXPECT_EQ(log.LinesStartingWith("focus: window not in front yet, raise ").size(), 4u);
  EXPECT_TRUE(log.Contains("focus: window not in front yet, raise 4 of 4: still behind (other)"));
}

TEST(FrameHeadTest, NoRaiseOnceTheWindowHadTheFocus) {
  FakeWindow w;
  w.focused = true;
  FrameHead head(w, true, 0.0f);
  head.Start();
  head.Decide(0, true, std::nullopt, 0, true);
  w.focused = false;
  for (std::uint64_t frame = 1; frame < 100; ++frame, w.now += 50 * kMs) head.Decide(frame, true, std::nullopt, 0, true);
  EXPECT_TRUE(w.raisedAt.empty());
}

TEST(FrameHeadTest, FocusLossRunsOnAndMinimisingFreezes) {
  test::LogCapture log;
  FakeWindow w;
  w.focused = true;
  FrameHead head(w, true, 0.0f);
  head.SetInitialFocus(true);
  head.Start();
  EXPECT_FALSE(head.Decide(10, true, std::nullopt, 15, true));
  w.focused = false;  // Alt+Tab away
  EXPECT_FALSE(head.Decide(11, true, std::nullopt, 15, true)) << "the game keeps running";
  EXPECT_FALSE(head.frozen());
  EXPECT_TRUE(log.Contains("focus: lost at frame 11: other; last SDL event focus lost of the game window (SDL window 1); state"));

  EXPECT_TRUE(head.Decide(12, false, std::nullopt, 15, true)) << "minimised: idle";
  EXPECT_TRUE(head.frozen());
  EXPECT_TRUE(head.TakeClockReset());
  EXPECT_TRUE(head.Decide(13, false, std::nullopt, 15, true));
  EXPECT_FALSE(head.Decide(14, true, std::nullopt, 15, true)) << "restored";
  EXPECT_EQ(w.pauses, (std::vector<bool>{true, false}));
  EXPECT_EQ(log.LinesStartingWith("focus: game "),
            (std::vector<std::string>{"focus: game frozen in the background at frame 12, audio clock 4800",
                                      "focus: game resumed at frame 14, audio clock 4800"}));
  EXPECT_EQ(log.LinesStartingWith("focus: frozen because "),
            std::vector<std::string>{"focus: frozen because the window is minimized; last SDL event focus lost of the "
                                     "game window (SDL window 1); other"});
}

// With a VR view the headset's session decides: a frame with a focused
// session, then one in the case's state. The desktop window has no focus
// throughout and is never raised.
TEST(FrameHeadTest, WithAVrViewTheHeadsetsFocusAndTheMenuDecideTheFreeze) {
  struct Case {
    const char* name;
    bool running;  // the session runs (the frame's `active`)
    bool unfocused, uiLoaded, menuOpen;
    bool frozen, focused;
    const char* frozenBecause;  // "" when not frozen
  };
  const Case cases[] = {
      {"the session does not run", false, false, true, false, true, true, "the window is minimized"},
      {"the session does not run, a menu open", false, false, true, true, true, true, "the window is minimized"},
      {"focused", true, false, true, false, false, true, ""},
      {"unfocused without a UI", true, true, false, false, true, false, "the window lost the focus"},
      {"unfocused, no menu open", true, true, true, false, true, false, "the window lost the focus"},
      {"unfocused over an open menu", true, true, true, true, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    FakeWindow w;
    FakeVr vr;
    FrameHead head(w, true, 0.0f);
    head.SetInitialFocus(true);
    head.Start();
    EXPECT_FALSE(head.Decide(10, true, std::nullopt, 15, true, &vr));
    EXPECT_TRUE(head.focused()) << "the headset's focus, not the window's";
    vr.unfocused = c.unfocused;
    vr.uiLoaded = c.uiLoaded;
    vr.menuOpen = c.menuOpen;
    EXPECT_EQ(head.Decide(11, c.running, std::nullopt, 15, true, &vr), c.frozen);
    EXPECT_EQ(head.frozen(), c.frozen);
    EXPECT_EQ(head.focused(), c.focused);
    EXPECT_EQ(log.LinesStartingWith("focus: lost at frame 11: ").size(), c.focused ? 0u : 1u);
    EXPECT_EQ(w.pauses, c.frozen ? std::vector<bool>{true} : std::vector<bool>{});
    if (c.frozen) {
      EXPECT_EQ(log.LinesStartingWith("focus: frozen because "),
                std::vector<std::string>{fmt::format("focus: frozen because {}; last SDL event focus lost of the game "
                                                     "window (SDL window 1); other",
                                                     c.frozenBecause)});
    }
    EXPECT_TRUE(w.raisedAt.empty());
  }
}

// While the headset is unfocused a menu that opens lets the game run under
// it, its close freezes the game again, and the focus back resumes it.
TEST(FrameHeadTest, AnUnfocusedHeadsetFreezesExactlyWhileNoMenuIsOpen) {
  test::LogCapture log;
  FakeWindow w;
  FakeVr vr;
  FrameHead head(w, true, 0.0f);
  head.SetInitialFocus(true);
  head.Start();
  std::uint64_t frame = 0;
  const auto step = [&] { return head.Decide(frame++, true, std::nullopt, 15, true, &vr); };
  EXPECT_FALSE(step());
  vr.unfocused = true;
  EXPECT_TRUE(step());
  vr.menuOpen = true;
  EXPECT_FALSE(step());
  vr.menuOpen = false;
  EXPECT_TRUE(step());
  vr.unfocused = false;
  EXPECT_FALSE(step());
  EXPECT_EQ(w.pauses, (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(log.LinesStartingWith("focus: lost at frame ").size(), 1u);
}

// The headset's focus loss asks for the pause once, before the freeze is
// decided: the pause menu it opens keeps the game running in that frame
// already.
TEST(FrameHeadTest, AHeadsetFocusLossPausesOnceBeforeTheFreezeIsDecided) {
  test::LogCapture log;
  FakeWindow w;
  FakeVr vr;
  vr.pauseOpensMenu = true;
  FrameHead head(w, true, 0.0f);
  head.SetInitialFocus(true);
  head.Start();
  EXPECT_FALSE(head.Decide(0, true, std::nullopt, 15, true, &vr));
  EXPECT_EQ(vr.pauses, 0);
  vr.unfocused = true;
  EXPECT_FALSE(head.Decide(1, true, std::nullopt, 15, true, &vr)) << "the pause menu runs";
  EXPECT_EQ(vr.pauses, 1);
  EXPECT_TRUE(vr.menuOpen);
  EXPECT_FALSE(head.Decide(2, true, std::nullopt, 15, true, &vr));
  EXPECT_EQ(vr.pauses, 1) << "once per loss";
  EXPECT_TRUE(w.pauses.empty()) << "never frozen";
  vr.unfocused = false;
  head.Decide(3, true, std::nullopt, 15, true, &vr);
  EXPECT_EQ(vr.pauses, 1);
  // A script's focus loss is a loss too.
  EXPECT_FALSE(head.Decide(4, true, false, 15, true, &vr));
  EXPECT_EQ(vr.pauses, 2);
  EXPECT_EQ(log.LinesStartingWith("focus: lost at frame ").size(), 2u);
}

// A VR run whose window starts behind another program: the headset is the
// view, so the window is not raised, and its focus is not asked for.
TEST(FrameHeadTest, NoRaiseWithAVrView) {
  FakeWindow w;
  FakeVr vr;
  vr.unfocused = true;
  FrameHead head(w, true, 0.0f);
  head.Start();
  for (std::uint64_t frame = 0; frame < 300; ++frame, w.now += 10 * kMs) {
    head.Decide(frame, true, std::nullopt, 0, true, &vr);
  }
  EXPECT_TRUE(w.raisedAt.empty());
}

TEST(FrameHeadTest, LoadingScreenLastsAtLeastOneSecondOrFiveWithATitlePicture) {
  for (const float title : {0.0f, 4.0f}) {
    test::LogCapture log;
    FakeWindow w;
    w.focused = true;
    FrameHead head(w, true, title);
    head.Start();
    std::uint64_t frame = 0;
    while (head.loadingScreen() && frame < 1000) {
      head.Decide(frame++, true, std::nullopt, 0, true);
      w.now += 100 * kMs;
    }
    // Released on the first frame at or past the shortest time.
    const double expected = title + 1.0;
    EXPECT_EQ(log.LinesStartingWith("start: loading screen released after "),
              std::vector<std::string>{fmt::format("start: loading screen released after {:.1f} s", expected)});
  }
}

TEST(FrameHeadTest, LoadingScreenWaitsForThePipelinesUpToAMinuteBeforeStepSix) {
  test::LogCapture log;
  FakeWindow w;
  FrameHead head(w, false, 0.0f);
  head.Start();
  w.now = 30'000 * kMs;
  head.Decide(0, true, std::nullopt, 0, false);
  EXPECT_TRUE(head.loadingScreen());
  head.Decide(1, true, std::nullopt, 6, false);  // the game is past its loading steps
  EXPECT_FALSE(head.loadingScreen());
  EXPECT_TRUE(log.Contains("start: loading screen released after 30.0 s (pipelines still being made)"));
}

// A start as set-up leaves it: the shader-preparation screen or not, the
// title picture waiting for that screen's end or already shown; the
// warm-up's twelve jobs finish one a second until `reportAt` (none: never).
// Frames come every 100 ms until the loading screen is released.
TEST(FrameHeadTest, ShaderPreparationScreenComesFirstAndHandsOverToTheTitleAndTheLoadingScreen) {
  struct Case {
    const char* name;
    bool shaderScreen;           // the pipeline cache was empty
    std::uint32_t waitingTitle;  // 0: no title picture waits
    float titleSeconds;          // 4 once a title picture is loaded
    std::optional<double> reportAt;
    std::vector<std::string> shaderLines;  // "boot: shader preparation screen shown for ..."
    std::optional<std::uint64_t> titleAtMs;  // when the waiting title picture shows
    std::string releaseLine;
  };
  const std::vector<Case> cases = {
      {"cold cache with a title picture", true, 7, 4.0f, 12.0,
       {"boot: shader preparation screen shown for 12.0 s"}, 12'000,
       "start: loading screen released after 5.0 s"},
      {"cold cache without a title picture", true, 0, 0.0f, 12.0,
       {"boot: shader preparation screen shown for 12.0 s"}, std::nullopt,
       "start: loading screen released after 1.0 s"},
      // The screen gives up after 300 s; the loading screen then waits up to
      // a minute more for the pipelines.
      {"pipelines never reported", true, 7, 4.0f, std::nullopt,
       {"boot: shader preparation screen shown for 300.1 s (pipelines still being made)"}, 300'100,
       "start: loading screen released after 60.0 s (pipelines still being made)"},
      {"warm cache", false, 0, 4.0f, 2.0, {}, std::nullopt, "start: loading screen released after 5.0 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log;
    FakeWindow w;
    w.focused = true;
    FrameHead head(w, true, c.titleSeconds);
    if (c.shaderScreen) head.ShowShaderScreen(c.waitingTitle);
    head.Start();
    EXPECT_EQ(head.shaderScreen(), c.shaderScreen);
    std::optional<std::uint64_t> shaderEndMs;
    for (std::uint64_t frame = 0; head.loadingScreen() && frame < 5000; ++frame) {
      const double seconds = static_cast<double>(w.now) * 1e-9;
      const bool reported = c.reportAt && seconds >= *c.reportAt - 1e-9;
      const std::size_t done = std::min<std::size_t>(12, static_cast<std::size_t>(seconds + 1e-9));
      const bool wasShown = head.shaderScreen();
      head.ShaderScreen(reported, done, 12);
      if (wasShown && !head.shaderScreen()) shaderEndMs = w.now / kMs;
      // The loading screen stays up while the shader-preparation screen is.
      if (head.shaderScreen()) {
        EXPECT_TRUE(head.loadingScreen());
      }
      head.Decide(frame, true, std::nullopt, 0, reported);
      w.now += 100 * kMs;
    }
    EXPECT_EQ(log.LinesStartingWith("boot: shader preparation screen shown for "), c.shaderLines);
    EXPECT_EQ(log.LinesStartingWith("start: loading screen released after "), std::vector<std::string>{c.releaseLine});
    if (c.titleAtMs) {
      ASSERT_EQ(w.titles.size(), 1u);
      EXPECT_EQ(w.titles[0].image, c.waitingTitle);
      EXPECT_FLOAT_EQ(w.titles[0].seconds, 4.0f);
      EXPECT_EQ(w.titles[0].atMs, *c.titleAtMs);
      EXPECT_EQ(shaderEndMs, c.titleAtMs) << "the title shows when the screen ends";
    } else {
      EXPECT_TRUE(w.titles.empty());
    }
    if (!c.shaderScreen) {
      EXPECT_TRUE(w.bootTexts.empty()) << "no boot text without the screen";
      continue;
    }
    // The text follows the warm-up while the screen is up and is cleared
    // once, at its end.
    ASSERT_GE(w.bootTexts.size(), 2u);
    EXPECT_EQ(w.bootTexts.front(), std::string(kPreparing) + "0");
    EXPECT_EQ(w.bootTexts.back(), "");
    EXPECT_EQ(std::count(w.bootTexts.begin(), w.bootTexts.end(), ""), 1);
    const std::string beforeEnd = w.bootTexts[w.bootTexts.size() - 2];
    EXPECT_EQ(beforeEnd, std::string(kPreparing) + (c.reportAt ? "91" : "100"));  // 11 of 12, or all 12
  }
}

TEST(FrameHeadTest, ShaderPreparationTextCountsThePercentageOfJobsDone) {
  struct Case {
    std::size_t done, jobs;
    const char* percent;
  };
  for (const Case& c : {Case{0, 12, "0"}, Case{6, 12, "50"}, Case{11, 12, "91"}, Case{12, 12, "100"},
                        Case{0, 0, "0"}}) {
    FakeWindow w;
    FrameHead head(w, true, 0.0f);
    head.ShowShaderScreen(0);
    head.Start();
    head.ShaderScreen(false, c.done, c.jobs);
    EXPECT_EQ(w.bootTexts, std::vector<std::string>{std::string(kPreparing) + c.percent}) << c.done << " of " << c.jobs;
    EXPECT_TRUE(head.shaderScreen());
  }
}

// A title picture that stays on screen longer than its time (slow ticks
// count it down slower) holds the loading screen until 1 s after it went.
TEST(FrameHeadTest, LoadingScreenWaitsForATitlePictureStillOnScreen) {
  test::LogCapture log;
  FakeWindow w;
  w.focused = true;
  FrameHead head(w, true, 4.0f);
  w.ShowTitlePicture(3, 7.5f);  // shown at 0 s, gone at 7.5 s
  head.Start();
  for (std::uint64_t frame = 0; head.loadingScreen() && frame < 1000; ++frame) {
    head.Decide(frame, true, std::nullopt, 0, true);
    w.now += 300 * kMs;  // last seen at 7.2 s
  }
  EXPECT_EQ(log.LinesStartingWith("start: loading screen released after "),
            std::vector<std::string>{"start: loading screen released after 8.4 s"});
}

TEST(FrameHeadTest, RunWithoutAWindowNeverRaisesOrFreezesButLogsAScriptedFocusLoss) {
  test::LogCapture log;
  FakeWindow w;
  FrameHead head(w, false, 0.0f);
  head.Start();
  EXPECT_FALSE(head.Decide(0, true, std::nullopt, 0, true));
  EXPECT_FALSE(head.Decide(1, true, true, 0, true));
  EXPECT_FALSE(head.Decide(2, true, false, 0, true));
  EXPECT_TRUE(w.raisedAt.empty());
  EXPECT_TRUE(w.pauses.empty());
  EXPECT_EQ(log.LinesStartingWith("focus: lost at frame ").size(), 1u);
  EXPECT_TRUE(log.Contains("focus: lost at frame 2: "));
}

}  // namespace
}  // namespace hv
