// The event pump under SDL's dummy video driver, with events pushed into
// SDL's queue by the test.
#include "app/events/event_pump.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

// Tests the event pump through SDL's real queue and watches it through the callbacks in targets,
// which write into the fixture's own fields. SetUp starts SDL, makes a hidden window and empties
// the queue before it wires those callbacks. A test then pushes events, calls PumpEvents with
// trace and targets, and reads what arrived in running, chosen, resizes, handedOn and trace.
// GoogleTest builds a new fixture for each test, so the counters and the trace start fresh, while
// the SDL queue is shared and has to be flushed.
class EventPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before SDL_InitSubSystem, because SDL picks its video driver when the video
    // subsystem starts.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    window = SDL_CreateWindow("pump", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Starting SDL and creating the window can queue events of their own. Without the flush they
    // would add to exact counts such as handedOn == 2.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    targets.window = window;
    targets.running = &running;
    targets.windowMode = [this] { return mode; };
    targets.chooseWindowMode = [this](int m) { chosen.push_back(m); };
    targets.markResize = [this](int w, int h) { resizes.push_back(std::to_string(w) + "x" + std::to_string(h)); };
    targets.eachEvent = [this](const SDL_Event&) { ++handedOn; };
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when an ASSERT in SetUp failed, so window can still be null
    // here.
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }
  // SDL_PushEvent returns 1 when the event was queued, 0 when it was filtered out and a negative
  // value on error, so comparing with 1 catches both failures. SDL copies the event, so the
  // address of the parameter is enough. A failed ASSERT leaves only this helper, not the calling
  // test.
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  void PushWindowEvent(std::uint8_t event, int d1 = 0, int d2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SDL_GetWindowID(window);
    e.window.data1 = d1;
    e.window.data2 = d2;
    Push(e);
  }
  void PushAltEnter(bool repeat) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    Push(e);
  }

  SDL_Window* window = nullptr;
  std::uint8_t running = 1;
  int mode = 0;
  std::vector<int> chosen;
  std::vector<std::string> resizes;
  int handedOn = 0;
  WindowTrace trace;
  PumpTargets targets;
};

TEST_F(EventPumpTest, TwoQuitsLogOneLineAndStopTheLoop) {
  test::LogCapture log;
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  PushWindowEvent(SDL_WINDOWEVENT_CLOSE);
  EXPECT_TRUE(PumpEvents(trace, targets));
  EXPECT_EQ(running, 0);
  EXPECT_EQ(log.LinesStartingWith("window: "),
            std::vector<std::string>{"window: quit requested (window closed, Alt+F4 or the system)"});
  // Both events reach eachEvent, although together they log a single line.
  EXPECT_EQ(handedOn, 2);
}

TEST_F(EventPumpTest, AltEnterTogglesWindowAndBorderless) {
  // Each pair is the mode before and the mode that must be chosen. Mode 0 leads to 1, while 1 and
  // 2 both lead back to 0.
  const std::pair<int, int> cases[] = {{0, 1}, {1, 0}, {2, 0}};
  for (const auto& [from, to] : cases) {
    mode = from;
    chosen.clear();
    PushAltEnter(false);
    PushAltEnter(true);  // a repeat does nothing
    PumpEvents(trace, targets);
    // The fresh press and the repeat are pumped together, so a vector of exactly one entry also
    // proves that the repeat chose nothing.
    EXPECT_EQ(chosen, std::vector<int>{to}) << from;
  }
}

TEST_F(EventPumpTest, RightButtonSizeAndFocusAreTraced) {
  test::LogCapture log;
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.button = SDL_BUTTON_RIGHT;
  press.button.windowID = SDL_GetWindowID(window) + 100;  // another window: ignored
  Push(press);
  PumpEvents(trace, targets);
  EXPECT_FALSE(trace.rightButton);
  press.button.windowID = SDL_GetWindowID(window);
  Push(press);
  PushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 64, 48);
  PushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  PumpEvents(trace, targets);
  EXPECT_TRUE(trace.rightButton);
  EXPECT_EQ(resizes.size(), 1u);
  // Two window events were pushed, but the count is 1 and the last one recorded is the focus loss.
  // The size change shows up in resizes instead.
  EXPECT_EQ(trace.windowEventCount, 1);
  // rfind with position 0 is a prefix test. The text goes on with the SDL window ID, which the
  // test does not fix.
  EXPECT_EQ(trace.lastWindowEvent.rfind("FOCUS_LOST of the game window (SDL window ", 0), 0u) << trace.lastWindowEvent;
  EXPECT_EQ(log.LinesStartingWith("window input: right button down; frame 0, zoom 0.000, peephole false, right event true")
                .size(),
            1u);
  EXPECT_EQ(log.LinesStartingWith("focus: SDL FOCUS_LOST of the game window").size(), 1u);
}

TEST_F(EventPumpTest, WindowInputLinesStopAtTheLimit) {
  test::LogCapture log;
  // Of 140 calls the first 128 write their line (indexes 0 to 127), the next writes the limit
  // notice at index 128, and the last 11 write nothing. The notice counts too, so lineCount ends
  // at 129.
  for (int i = 0; i < 140; ++i) LogWindowInput(trace, nullptr, "x");
  const auto lines = log.LinesStartingWith("window input: ");
  ASSERT_EQ(lines.size(), 129u);
  EXPECT_EQ(lines[127], "window input: x; frame 0, zoom 0.000, peephole false, no window");
  EXPECT_EQ(lines[128], "window input: event detail limit reached; focus losses still include the current state");
  EXPECT_EQ(trace.lineCount, 129);
}

TEST_F(EventPumpTest, HeadlessRunsNeverPoll) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  // Only the pump's view of the window is cleared. The fixture's own pointer stays, so TearDown
  // still destroys the window. The queued quit must leave running at 1.
  targets.window = nullptr;
  EXPECT_TRUE(PumpEvents(trace, targets));
  EXPECT_EQ(running, 1);
  EXPECT_FALSE(GameWindowHasFocus(nullptr));
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// SDL_Event is a union, so the key fields are written whatever the type is. The mouse motion case
// therefore carries the bytes of a J press and can be turned down only by its type.
SDL_Event KeyEvent(std::uint32_t type, int scancode, bool repeat) {
  SDL_Event e{};
  e.type = type;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

TEST(LatchKeyDownTest, OnlyAFreshPressOfTheKeySetsTheFlag) {
  struct Case {
    const char* what;
    SDL_Event event;
    int scancode;
    bool before;
    bool after;
  };
  // The flag is a latch: a fresh press sets it, and the "set stays set" row shows that an
  // unrelated event does not clear it. Scancode 0 must match like any other value and not be taken
  // for "no key".
  const Case cases[] = {
      {"fresh press", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_J, false), SDL_SCANCODE_J, false, true},
      {"auto-repeat", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_J, true), SDL_SCANCODE_J, false, false},
      {"key-up", KeyEvent(SDL_KEYUP, SDL_SCANCODE_J, false), SDL_SCANCODE_J, false, false},
      {"another key", KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_K, false), SDL_SCANCODE_J, false, false},
      {"another event", KeyEvent(SDL_MOUSEMOTION, SDL_SCANCODE_J, false), SDL_SCANCODE_J, false, false},
      {"set stays set", KeyEvent(SDL_KEYUP, SDL_SCANCODE_K, false), SDL_SCANCODE_J, true, true},
      {"scancode 0 like any other", KeyEvent(SDL_KEYDOWN, 0, false), 0, false, true},
  };
  for (const Case& c : cases) {
    bool flag = c.before;
    LatchKeyDown(flag, c.event, c.scancode);
    EXPECT_EQ(flag, c.after) << c.what;
  }
}

}  // namespace
}  // namespace hv
