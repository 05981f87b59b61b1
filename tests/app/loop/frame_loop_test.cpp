// The frame loop's spine over a recording double of its phases: the order of
// a frame and of a tick, the fixed-tick rule with an injected clock, the
// input record between frames and ticks, the blend record, and how a run
// ends (its frame count, the game's stop, a frame that could not be shown).
#include "app/loop/frame_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

struct Recorder {
  std::vector<std::string> calls;
  std::deque<double> elapsed;      // the clock's steps; 0 once used up
  bool active = true;              // Head's answer
  bool quitAtHead = false;         // Head clears running
  int step = 15;
  bool theater = false;            // an archive theater runs
  bool stopRequested = false;
  FramePresent present = FramePresent::kShown;
  std::vector<InputState> samples;  // one per frame, then empty ones
  std::size_t sampled = 0;
  std::vector<InputState> tickInputs;  // what each tick's update saw
  std::vector<std::uint64_t> presentedFrames;
  std::vector<bool> renderFlags;
  bool stopPictureWritten = true;  // what LogStop answers (the --screenshot picture)
  std::uint64_t stopFromFrame = 0;  // the game asks to stop in this frame's ticks (1-based); 0 never
  std::vector<float> cameraFactors;
  std::vector<const game::TickBlend*> blends;
  int captures = 0;
  Camera camera;

  bool Head(std::uint64_t, bool& running) {
    calls.push_back("head");
    if (quitAtHead) running = false;
    return active;
  }
  double ElapsedSeconds() {
    if (elapsed.empty()) return 0.0;
    const double e = elapsed.front();
    elapsed.pop_front();
    return e;
  }
  void Sample(InputState& frame, double) {
    calls.push_back("sample");
    frame = sampled < samples.size() ? samples[sampled] : InputState{};
    ++sampled;
  }
  void Pointer(InputState&) { calls.push_back("pointer"); }
  void Extras() { calls.push_back("extras"); }
  Camera TickCamera() {
    calls.push_back("camera");
    return camera;
  }
  void CaptureBlend(game::TickBlend& blend) {
    calls.push_back("blend");
    ++captures;
    blend.CaptureDraws({});
  }
  void Script(std::uint64_t, InputState&) { calls.push_back("script"); }
  int GameStep() const { return step; }
  bool TheaterRuns() const { return theater; }
  void EndingSkip(bool, bool, float) { calls.push_back("skip"); }
  void UpdateGame(float, const InputState& input, bool) {
    calls.push_back("update");
    tickInputs.push_back(input);
  }
  void AfterGame(float, const InputState&) { calls.push_back("after"); }
  void MenuTimers(float) { calls.push_back("menu"); }
  void Services(std::uint64_t frame) {
    calls.push_back("services");
    if (stopFromFrame != 0 && frame + 1 >= stopFromFrame) stopRequested = true;
  }
  void View(const game::TickBlend* blend, float factor) {
    calls.push_back("view");
    blends.push_back(blend);
    cameraFactors.push_back(factor);
  }
  FramePresent Present(std::uint64_t frame, bool render) {
    calls.push_back("present");
    presentedFrames.push_back(frame);
    renderFlags.push_back(render);
    return present;
  }
  bool StopRequested() const { return stopRequested; }
  bool LogStop(std::uint64_t frame) {
    calls.push_back("stop " + std::to_string(frame));
    return stopPictureWritten;
  }

  int Count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c == name;
    return n;
  }
};

FrameLoopConfig Headless(std::int64_t frames) {
  FrameLoopConfig c;
  c.headless = true;
  c.frames = frames;
  return c;
}

FrameLoopConfig Windowed() {
  FrameLoopConfig c;
  c.window = true;
  return c;
}

TEST(FrameLoopTest, OrderOfAPacedFrameWithOneTick) {
  Recorder r;
  r.elapsed = {1.0 / 60.0};
  FrameLoop<Recorder> loop(r, Windowed());
  loop.Frame();
  const std::vector<std::string> expected = {"head",  "sample", "pointer", "extras", "camera", "blend",
                                             "script", "skip",  "camera",  "update", "after",  "menu",
                                             "services", "view", "present"};
  EXPECT_EQ(r.calls, expected);
  EXPECT_EQ(loop.frame(), 1u);
  EXPECT_TRUE(loop.running());
}

TEST(FrameLoopTest, HeadlessRunMakesOneTickPerFrameAndEndsAtItsFrameCount) {
  test::LogCapture log;
  Recorder r;
  r.elapsed = {0.5, 0.0, 0.3, 0.0, 2.0};  // the clock does not matter unpaced
  FrameLoop<Recorder> loop(r, Headless(5));
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(r.Count("update"), 5);
  EXPECT_EQ(r.Count("head"), 5);
  EXPECT_EQ(r.Count("blend"), 0) << "an unpaced run keeps no blend record";
  EXPECT_EQ(r.presentedFrames, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(r.renderFlags, (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(r.calls.back(), "stop 5");
  EXPECT_EQ(r.Count("stop 5"), 1);
  for (const auto* b : r.blends) EXPECT_EQ(b, nullptr);
  EXPECT_TRUE(log.Lines("error").empty());
}

// A run asked for a picture at its end (--screenshot) that could not be
// written ends with code 1 after its stop line, whether it ended at its
// frame count or because the game asked to stop.
TEST(FrameLoopTest, AnEndPictureThatCannotBeWrittenEndsTheRunWithCode1) {
  for (const std::uint64_t stopFrom : {std::uint64_t{0}, std::uint64_t{2}}) {
    test::LogCapture log;
    Recorder r;
    r.stopPictureWritten = false;
    r.stopFromFrame = stopFrom;
    FrameLoop<Recorder> loop(r, Headless(3));
    EXPECT_EQ(loop.Run(), 1) << stopFrom;
    EXPECT_EQ(r.calls.back(), stopFrom == 0 ? "stop 3" : "stop 2");
    ASSERT_EQ(log.Lines("error").size(), 1u) << log.Text();
    EXPECT_NE(log.Lines("error")[0].find("could not be written"), std::string::npos);
  }
}

// Which frames a run without a window renders: the last one, every one with
// --render-all, and the frame in which the game asked to stop.
TEST(FrameLoopTest, HeadlessRunRendersOnlyTheFramesSomebodyLooksAt) {
  struct Case {
    const char* name;
    std::int64_t frames;
    bool renderAll;
    std::uint64_t stopFrom;
    std::vector<bool> rendered;
  };
  const Case cases[] = {
      {"frames 3: frame 3 only", 3, false, 0, {false, false, true}},
      {"--render-all: every frame", 3, true, 0, {true, true, true}},
      {"a stop in frame 2 ends there, rendered", 5, false, 2, {false, true}},
      {"--render-all and a stop", 5, true, 2, {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    r.stopFromFrame = c.stopFrom;
    FrameLoopConfig config = Headless(c.frames);
    config.renderAll = c.renderAll;
    FrameLoop<Recorder> loop(r, config);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(r.renderFlags, c.rendered);
  }
}

TEST(FrameLoopTest, DisplayRatePacesAHeadlessRun) {
  Recorder r;
  FrameLoopConfig c = Headless(3);
  c.displayRate = 30.0f;
  FrameLoop<Recorder> loop(r, c);
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(r.Count("update"), 6);  // two 60 Hz ticks per 1/30 s frame
  EXPECT_EQ(r.Count("blend"), 3);   // paced: once per frame, on its last tick
}

TEST(FrameLoopTest, TickRateOfFiveRunsTenTicksASecond) {
  Recorder r;
  FrameLoopConfig c = Windowed();
  c.tickRate = 5.0f;
  for (int i = 0; i < 10; ++i) r.elapsed.push_back(0.1);
  FrameLoop<Recorder> loop(r, c);
  for (int i = 0; i < 10; ++i) loop.Frame();
  EXPECT_EQ(r.Count("update"), 10);
}

TEST(FrameLoopTest, FrameWithoutATickKeepsTheBlendRecordWhileTheFactorRises) {
  Recorder r;
  r.elapsed = {1.0 / 60.0, 0.004, 0.004, 0.004};
  FrameLoop<Recorder> loop(r, Windowed());
  for (int i = 0; i < 4; ++i) loop.Frame();
  EXPECT_EQ(r.Count("update"), 1);
  EXPECT_EQ(r.captures, 1);
  ASSERT_EQ(r.blends.size(), 4u);
  for (const auto* b : r.blends) EXPECT_EQ(b, &loop.blend());
  EXPECT_LT(r.cameraFactors[0], 1e-4f);
  EXPECT_LT(r.cameraFactors[0], r.cameraFactors[1]);
  EXPECT_LT(r.cameraFactors[1], r.cameraFactors[2]);
  EXPECT_LT(r.cameraFactors[2], r.cameraFactors[3]);
  EXPECT_NEAR(r.cameraFactors[3], 0.012 * 60.0, 1e-3);
  EXPECT_FLOAT_EQ(loop.blend().alpha, r.cameraFactors[3]);  // mode 2: the draws blend too
}

TEST(FrameLoopTest, BlendModesDecideWhatIsHanded) {
  for (int mode : {0, 1, 2}) {
    Recorder r;
    r.elapsed = {0.025};
    FrameLoopConfig c = Windowed();
    c.blendMode = mode;
    FrameLoop<Recorder> loop(r, c);
    loop.Frame();
    ASSERT_EQ(r.blends.size(), 1u);
    if (mode == 0) {
      EXPECT_EQ(r.blends[0], nullptr);
      EXPECT_EQ(r.cameraFactors[0], 1.0f);
    } else {
      ASSERT_NE(r.blends[0], nullptr);
      EXPECT_NEAR(r.cameraFactors[0], 0.5f, 1e-4f);
      EXPECT_NEAR(r.blends[0]->alpha, mode == 1 ? 1.0f : 0.5f, 1e-4f) << mode;
    }
  }
}

TEST(FrameLoopTest, PressInAFrameWithoutATickWaitsForTheNextTickAndIsSeenOnce) {
  Recorder r;
  InputState press;
  press.raw = press.raw_pressed = raw_button::kCross;
  press.held = press.pressed = game_button::kAction;
  press.pause_pressed = 1;
  press.prompts.family = 1;
  InputState up;  // released before the next sample
  up.prompts.family = 1;
  r.samples = {press, up, up};
  r.elapsed = {0.005, 0.015, 1.0 / 60.0};
  FrameLoop<Recorder> loop(r, Windowed());
  loop.Frame();  // no tick: 0.005 s
  EXPECT_EQ(r.Count("update"), 0);
  EXPECT_EQ(loop.tickInput().raw_pressed, raw_button::kCross);
  loop.Frame();  // 0.02 s: one tick, which sees the press as pressed and held
  ASSERT_EQ(r.tickInputs.size(), 1u);
  EXPECT_EQ(r.tickInputs[0].raw_pressed, raw_button::kCross);
  EXPECT_EQ(r.tickInputs[0].raw, raw_button::kCross);
  EXPECT_EQ(r.tickInputs[0].pressed, game_button::kAction);
  EXPECT_EQ(r.tickInputs[0].held, game_button::kAction);
  EXPECT_EQ(r.tickInputs[0].pause_pressed, 1);
  EXPECT_EQ(r.tickInputs[0].prompts.family, 1);
  loop.Frame();  // the next tick sees nothing of it
  ASSERT_EQ(r.tickInputs.size(), 2u);
  EXPECT_EQ(r.tickInputs[1].raw_pressed | r.tickInputs[1].raw | r.tickInputs[1].held, 0u);
  EXPECT_EQ(r.tickInputs[1].pause_pressed, 0);
}

TEST(FrameLoopTest, DateAutoAndSkipPressesReachOneTickEach) {
  struct Case {
    const char* name;
    std::uint8_t InputState::*field;
  };
  const Case cases[] = {{"auto", &InputState::auto_pressed}, {"skip", &InputState::skip_pressed}};
  for (const Case& c : cases) {
    // A press on a frame without a tick waits for the next frame's tick.
    {
      Recorder r;
      InputState press;
      press.*c.field = 1;
      r.samples = {press, InputState{}};
      r.elapsed = {0.005, 0.015};
      FrameLoop<Recorder> loop(r, Windowed());
      loop.Frame();
      loop.Frame();
      ASSERT_EQ(r.tickInputs.size(), 1u) << c.name;
      EXPECT_EQ(r.tickInputs[0].*c.field, 1) << c.name;
    }
    // A frame running two ticks hands the press to the first only.
    {
      Recorder r;
      InputState press;
      press.*c.field = 1;
      r.samples = {press};
      r.elapsed = {2.0 / 60.0 + 0.001};
      FrameLoop<Recorder> loop(r, Windowed());
      loop.Frame();
      ASSERT_EQ(r.tickInputs.size(), 2u) << c.name;
      EXPECT_EQ(r.tickInputs[0].*c.field, 1) << c.name;
      EXPECT_EQ(r.tickInputs[1].*c.field, 0) << c.name;
    }
  }
}

TEST(FrameLoopTest, MouseMotionOfFramesWithoutATickAddsUp) {
  InputState tick;
  InputState a;
  a.mouse = {1.0f, 2.0f};
  a.move = {0.5f, 0.0f};
  InputState b;
  b.mouse = {3.0f, -1.0f};
  b.move = {0.0f, 1.0f};
  HandOffFrameInput(tick, a);
  HandOffFrameInput(tick, b);
  EXPECT_EQ(tick.mouse, (std::array<float, 2>{4.0f, 1.0f}));
  EXPECT_EQ(tick.move, b.move);  // sticks are the latest frame's
  tick.ClearPresses();
  EXPECT_EQ(tick.mouse, (std::array<float, 2>{0.0f, 0.0f}));
}

TEST(FrameLoopTest, PointerIsTheMousePositionInTheFittedRenderImage) {
  struct Case {
    float x, y;
    int ww, wh, pw, ph, rw, rh;
    float px, py;
  };
  const Case cases[] = {
      {800, 450, 1600, 900, 1600, 900, 1920, 1080, 960, 540},     // same shape: a plain scale
      {0, 0, 1600, 900, 1600, 900, 1920, 1080, 0, 0},
      {640, 400, 1280, 800, 1280, 800, 1920, 1080, 960, 540},     // letterboxed: 1280x720 at y 40
      {640, 40, 1280, 800, 1280, 800, 1920, 1080, 960, 0},
      {400, 225, 800, 450, 1600, 900, 1920, 1080, 960, 540},      // two pixels per window unit
      {100, 0, 1000, 500, 1000, 500, 500, 500, -150, 0},          // pillarboxed: 500x500 at x 250
  };
  for (const Case& c : cases) {
    const auto p = PointerInRender(c.x, c.y, c.ww, c.wh, c.pw, c.ph, c.rw, c.rh);
    ASSERT_TRUE(p.has_value());
    EXPECT_NEAR((*p)[0], c.px, 1e-3f) << c.x << "," << c.y;
    EXPECT_NEAR((*p)[1], c.py, 1e-3f) << c.x << "," << c.y;
  }
  EXPECT_FALSE(PointerInRender(1, 1, 0, 900, 1600, 900, 1920, 1080).has_value());
  EXPECT_FALSE(PointerInRender(1, 1, 1600, 900, 1600, 900, 0, 1080).has_value());
}

TEST(FrameLoopTest, StepTwentyEightEmptiesTheTicksInputButThePrompts) {
  Recorder r;
  r.step = 28;
  InputState s;
  s.move = {1.0f, 0.0f};
  s.raw = s.raw_pressed = raw_button::kCross;
  s.prompts.family = 2;
  s.gamepad_sensitivity = 2.0f;
  r.samples = {s};
  FrameLoop<Recorder> loop(r, Headless(1));
  loop.Run();
  ASSERT_EQ(r.tickInputs.size(), 1u);
  EXPECT_EQ(r.tickInputs[0].move[0], 0.0f);
  EXPECT_EQ(r.tickInputs[0].raw, 0u);
  EXPECT_EQ(r.tickInputs[0].prompts.family, 2);
  EXPECT_EQ(r.tickInputs[0].gamepad_sensitivity, 1.0f);
}

// A running archive theater takes the tick's input whole, so that its cancel
// reaches it, and the main game's ending skip hold does not step under it:
// not even in the ending's step 28.
TEST(FrameLoopTest, ARunningTheaterKeepsTheTicksInputAndHoldsTheEndingSkip) {
  struct Case {
    const char* name;
    int step;
    bool theater;
    bool emptied;
    int skips;
  };
  const Case cases[] = {
      {"step 28 without a theater", 28, false, true, 1},
      {"step 28 with a theater", 28, true, false, 0},
      {"step 15 with a theater", 15, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    r.step = c.step;
    r.theater = c.theater;
    InputState s;
    s.pause_pressed = 1;
    s.pause_held = 1;
    s.back_pressed = 1;
    s.raw = s.raw_pressed = raw_button::kCircle;
    r.samples = {s};
    FrameLoop<Recorder> loop(r, Headless(1));
    loop.Run();
    ASSERT_EQ(r.tickInputs.size(), 1u);
    const InputState& seen = r.tickInputs[0];
    EXPECT_EQ(seen.pause_pressed == 0, c.emptied);
    EXPECT_EQ(seen.back_pressed == 0, c.emptied);
    EXPECT_EQ(seen.raw_pressed == 0, c.emptied);
    EXPECT_EQ(r.Count("skip"), c.skips);
  }
}

TEST(FrameLoopTest, GameStopAndQuitEndTheRunAfterTheFrame) {
  {
    Recorder r;
    r.stopRequested = true;
    FrameLoop<Recorder> loop(r, Windowed());
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(r.Count("head"), 1);
    EXPECT_EQ(r.calls.back(), "stop 1");
  }
  {
    Recorder r;
    r.quitAtHead = true;
    FrameLoop<Recorder> loop(r, Windowed());
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(r.Count("head"), 1);
    EXPECT_EQ(r.Count("present"), 1) << "the frame is not left in the middle";
    EXPECT_EQ(r.Count("stop 1"), 0);
  }
}

TEST(FrameLoopTest, IdleFramesCountAndStillEndAHeadlessRun) {
  Recorder r;
  r.active = false;
  FrameLoop<Recorder> loop(r, Headless(4));
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(r.Count("head"), 4);
  EXPECT_EQ(r.Count("sample") + r.Count("update") + r.Count("present"), 0);
  EXPECT_EQ(r.calls.back(), "stop 4") << "the stop line and the end pictures";
}

// A headless run held idle through its frame count (a VR session paused by
// its runtime) whose picture asked for at the end cannot be written fails.
TEST(FrameLoopTest, IdleEndWhosePictureCannotBeWrittenFailsTheRun) {
  test::LogCapture log;
  Recorder r;
  r.active = false;
  r.stopPictureWritten = false;
  FrameLoop<Recorder> loop(r, Headless(4));
  EXPECT_EQ(loop.Run(), 1);
  EXPECT_EQ(r.Count("head"), 4);
  EXPECT_EQ(r.Count("stop 4"), 1);
  EXPECT_EQ(r.calls.back(), "stop 4");
  EXPECT_EQ(log.Lines("error"),
            std::vector<std::string>{
                "frame loop: the picture asked for at the end could not be written; the run ends with an error"});
}

TEST(FrameLoopTest, HeadlessRunWhoseLastFrameCannotBeRenderedEndsWithAnError) {
  test::LogCapture log;
  Recorder r;
  r.present = FramePresent::kFailed;
  FrameLoop<Recorder> loop(r, Headless(3));
  EXPECT_EQ(loop.Run(), 1);
  EXPECT_EQ(r.Count("head"), 3) << "the run ends at its frame count all the same";
  EXPECT_EQ(r.calls.back(), "stop 3");
  EXPECT_EQ(log.Lines("error"),
            std::vector<std::string>{"frame loop: the last frame (3) could not be rendered; the run ends with an error"});
}

TEST(FrameLoopTest, WindowedFrameThatCannotBePresentedEndsTheRun) {
  test::LogCapture log;
  Recorder r;
  r.elapsed = {0.02, 0.02};
  r.present = FramePresent::kFailed;
  FrameLoop<Recorder> loop(r, Windowed());
  EXPECT_EQ(loop.Run(), 1);
  EXPECT_EQ(r.Count("head"), 1);
  EXPECT_EQ(log.Lines("error"), std::vector<std::string>{"frame loop: frame 1 could not be presented; the run ends"});
}

// Phases that gather a capture list: the frames listed have a picture to save.
struct CaptureRecorder : Recorder {
  std::vector<std::uint64_t> captureBefore;  // counter values (before the increment) with a capture
  std::vector<std::uint64_t> gatheredAt;
  bool GatherCaptures(std::uint64_t frameBefore) {
    calls.push_back("gather");
    gatheredAt.push_back(frameBefore);
    for (std::uint64_t f : captureBefore)
      if (f == frameBefore) return true;
    return false;
  }
};

TEST(FrameLoopTest, HeadlessFrameWithAPendingCaptureIsRendered) {
  CaptureRecorder r;
  r.captureBefore = {1};  // frame 2
  FrameLoop<CaptureRecorder> loop(r, Headless(4));
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(r.renderFlags, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(r.gatheredAt, (std::vector<std::uint64_t>{0, 1, 2, 3}));
  // Gathered after the view and before the presentation.
  const auto view = std::find(r.calls.begin(), r.calls.end(), "view");
  ASSERT_NE(view, r.calls.end());
  EXPECT_EQ(*(view + 1), "gather");
  EXPECT_EQ(*(view + 2), "present");
}

// Phases that take the run's last frame before its captures are gathered.
struct LastFrameRecorder : CaptureRecorder {
  std::vector<std::uint64_t> lastAt;  // counter values (before the increment)
  void LastFrame(std::uint64_t frameBefore) {
    calls.push_back("last");
    lastAt.push_back(frameBefore);
  }
};

// The frame a run ends with is told once, before its captures are gathered,
// whether the frame count or the game's stop ends it.
TEST(FrameLoopTest, TheRunsLastFrameIsToldBeforeItsCapturesAreGathered) {
  struct Case {
    const char* name;
    FrameLoopConfig config;
    std::uint64_t stopFromFrame;
    std::uint64_t wantFrames;
  };
  const Case cases[] = {
      {"headless frame count", Headless(3), 0, 3},
      {"a stop before the frame count", Headless(5), 2, 2},
      {"a windowed run's stop", Windowed(), 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LastFrameRecorder r;
    r.stopFromFrame = c.stopFromFrame;
    FrameLoop<LastFrameRecorder> loop(r, c.config);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(r.Count("head"), static_cast<int>(c.wantFrames));
    EXPECT_EQ(r.lastAt, std::vector<std::uint64_t>{c.wantFrames - 1});
    const auto last = std::find(r.calls.begin(), r.calls.end(), "last");
    ASSERT_NE(last, r.calls.end());
    ASSERT_NE(last + 1, r.calls.end());
    EXPECT_EQ(*(last - 1), "view");
    EXPECT_EQ(*(last + 1), "gather");
    EXPECT_EQ(r.calls.back(), "stop " + std::to_string(c.wantFrames));
  }
}

// The tick camera moves inside chosen ticks, between the tick's first read
// and the read just before the update (a scripted teleport).
struct TeleportRecorder : Recorder {
  std::vector<int> teleportTicks;  // 0-based tick numbers
  std::vector<bool> changedSeen;
  int reads = 0;
  Camera TickCamera() {
    const int tick = reads / 2;
    const bool second = reads % 2 == 1;
    ++reads;
    for (int t : teleportTicks)
      if (t == tick && second) camera.position.x += 5.0f;
    return camera;
  }
  void UpdateGame(float, const InputState&, bool changed) { changedSeen.push_back(changed); }
};

TEST(FrameLoopTest, CameraChangedFlagHoldsOnlyTheLastTicksAnswer) {
  TeleportRecorder r;
  r.teleportTicks = {1};
  FrameLoop<TeleportRecorder> loop(r, Headless(4));
  loop.Frame();
  EXPECT_FALSE(loop.cameraChanged());
  loop.Frame();
  EXPECT_TRUE(loop.cameraChanged());
  loop.Frame();
  EXPECT_FALSE(loop.cameraChanged()) << "a later tick without a teleport clears it";
  EXPECT_EQ(r.changedSeen, (std::vector<bool>{false, true, false}));
}

// Phases whose update takes the tick's input the way a date's tick does
// (emptying the copy but its pointer): the effects and the UI after it see
// the copy as the update left it, and the next tick starts from the tick
// input again.
struct TakingRecorder : Recorder {
  std::vector<InputState> afterInputs;
  void UpdateGame(float, InputState& input, bool) {
    tickInputs.push_back(input);
    InputState left;
    left.pointer_set = input.pointer_set;
    left.pointer = input.pointer;
    input = left;
  }
  void AfterGame(float, const InputState& input) { afterInputs.push_back(input); }
};

TEST(FrameLoopTest, TheUiSeesTheTicksInputAsTheUpdateLeftIt) {
  TakingRecorder r;
  InputState s;
  s.raw = s.raw_pressed = raw_button::kCross;
  s.left_click = 1;
  s.pause_pressed = 1;
  s.pointer_set = 1;
  s.pointer = {10.0f, 20.0f};
  r.samples = {s, s};
  FrameLoop<TakingRecorder> loop(r, Headless(2));
  loop.Run();
  ASSERT_EQ(r.afterInputs.size(), 2u);
  ASSERT_EQ(r.tickInputs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.tickInputs[i].raw_pressed, raw_button::kCross);
    EXPECT_EQ(r.afterInputs[i].raw_pressed, 0u);
    EXPECT_EQ(r.afterInputs[i].raw, 0u);
    EXPECT_EQ(r.afterInputs[i].left_click, 0);
    EXPECT_EQ(r.afterInputs[i].pause_pressed, 0);
    EXPECT_EQ(r.afterInputs[i].pointer_set, 1);
    EXPECT_EQ(r.afterInputs[i].pointer, s.pointer);
  }
}

// Phases with a voice step: it runs once a frame, after the services and
// before the view, with the frame's delta; an idle frame skips it.
struct VoiceRecorder : Recorder {
  std::vector<double> voiceDeltas;
  void Voice(double delta) {
    calls.push_back("voice");
    voiceDeltas.push_back(delta);
  }
};

TEST(FrameLoopTest, VoiceRunsAfterTheServicesAndBeforeTheView) {
  VoiceRecorder r;
  r.elapsed = {1.0 / 60.0, 1.0 / 30.0};
  FrameLoop<VoiceRecorder> loop(r, Windowed());
  loop.Frame();
  const auto services = std::find(r.calls.begin(), r.calls.end(), "services");
  ASSERT_NE(services, r.calls.end());
  ASSERT_LT(services + 2, r.calls.end());
  EXPECT_EQ(*(services + 1), "voice");
  EXPECT_EQ(*(services + 2), "view");
  r.active = false;
  loop.Frame();  // idle: no voice
  r.active = true;
  loop.Frame();
  EXPECT_EQ(r.Count("voice"), 2);
  EXPECT_EQ(r.voiceDeltas, (std::vector<double>{1.0 / 60.0, 1.0 / 30.0}));
}

}  // namespace
}  // namespace hv
