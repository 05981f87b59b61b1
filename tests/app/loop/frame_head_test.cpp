// The frame head over a scripted window and clock: raise attempts, the focus
// loss that keeps the game running, the freeze of a minimised window, the
// loading screen's shortest time, and a run without a window.
#include "app/loop/frame_head.h"

#include <gtest/gtest.h>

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
};

constexpr std::uint64_t kMs = 1'000'000;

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
