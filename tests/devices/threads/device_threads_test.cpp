// Device start threads over a scripted device system: the starts on the
// calling thread and on threads of their own, the test delays, the waits on
// the audio start, the DirectInput probe, the shutdown's answer, and start
// threads that cannot be created.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/log_capture.h"
#include "devices/device_threads.h"
#include "fake_devices.h"
#include "display/scoped_env.h"

namespace hv {
namespace {

using test::FakeDevices;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

// These names are cleared before each test, because a delay left in the developer's environment
// would add a "held" line to the log and move the fake clock, and the tests compare whole lines
// such as "boot: controllers 0.000 s".
constexpr const char* kTestDelays[] = {"HV_TEST_SLOW_GAMEPAD_MS", "HV_TEST_SLOW_AUDIO_MS",
                                       "HV_TEST_SLOW_DIRECTINPUT_MS"};

// Compares whole lines, so "init audio" does not match a longer entry. It returns a plain bool,
// which lets a test compare presence with an expected flag instead of branching on it.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Each test drives one starter over one scripted device system and then reads the recorded calls
// and log lines. The member order matters: starter_ is built from devices_, so devices_ must come
// first, and the starter is destroyed before the devices, the log capture and the environment.
class DeviceStart : public testing::Test {
 protected:
  // Runs before each test body, so a test that wants a delay sets it afterwards.
  void SetUp() override {
    for (const char* name : kTestDelays) env_.Unset(name);
  }

  // Waits (under the state's mutex) until the condition holds; false after a hang guard.
  template <class Pred>
  bool WaitForState(Pred pred) {
    // The 30 s are real time, not the fake clock. The condition is checked before the first sleep,
    // so a state reached earlier returns at once and no wake-up can be missed.
    DeviceStartState& st = starter_.State();
    std::unique_lock<std::mutex> lock(st.mutex);
    return st.changed.wait_for(lock, std::chrono::seconds(30), pred);
  }
  // A start that is over has not been handed over yet: FinishControllerStart does that on the
  // test's thread.
  bool WaitForControllerStartOver() {
    return WaitForState([&] { return starter_.State().controllerStart == kDeviceStartOver; });
  }

  test::ScopedEnv env_;
  test::LogCapture log_;
  std::shared_ptr<FakeDevices> devices_ = std::make_shared<FakeDevices>();
  DeviceStarter starter_{devices_};
};

// With onThreads left out, both starts run inside StartDevices, controllers first. controllerStart
// describes only a start on a thread, so it stays at "not started" although the controllers are
// ready, and there is nothing for FinishControllerStart to hand over.
TEST_F(DeviceStart, WithoutThreadsBothStartHereAndNothingChanges) {
  devices_->gamepads = 2;
  starter_.StartDevices({.controllers = true, .audio = true});
  EXPECT_EQ(devices_->Calls(), (std::vector<std::string>{"init gamepads", "init audio"}));
  EXPECT_EQ(log_.Texts(), (std::vector<std::string>{"info  boot: controllers 0.000 s (2 gamepads connected)",
                                                    "info  boot: audio devices 0.000 s (driver dummy)"}));
  EXPECT_TRUE(starter_.ControllersReady());
  EXPECT_FALSE(starter_.IsAudioStartRunning());
  EXPECT_EQ(starter_.State().controllerStart, kDeviceStartNotStarted);
  EXPECT_FALSE(starter_.FinishControllerStart());
  EXPECT_TRUE(starter_.JoinDeviceThreads());
  // Still the two boot lines: neither the finish nor the join logged anything.
  EXPECT_EQ(log_.Texts().size(), 2u);
}

// The comparison covers the whole list in order, so each backend hint has to be set before "init
// gamepads", the point where SDL picks its joystick backends.
TEST_F(DeviceStart, VirtualPadsTurnEveryJoystickBackendOff) {
  starter_.StartDevices({.controllers = true, .audio = false, .onThreads = false, .backendsOff = true});
  EXPECT_EQ(devices_->Calls(),
            (std::vector<std::string>{"hint SDL_JOYSTICK_HIDAPI=0 (override)", "hint SDL_JOYSTICK_RAWINPUT=0 (override)",
                                      "hint SDL_JOYSTICK_DIRECTINPUT=0 (override)",
                                      "hint SDL_XINPUT_ENABLED=0 (override)", "hint SDL_JOYSTICK_WGI=0 (override)",
                                      "hint SDL_JOYSTICK_GAMEINPUT=0 (override)", "init gamepads"}));
  EXPECT_TRUE(starter_.JoinDeviceThreads());
}

TEST_F(DeviceStart, GamepadCountInTheDetail) {
  // The count 2 case also passes a prefix, which goes inside the parentheses ahead of the count;
  // the other two pass an empty one. Only a count of 1 takes the singular "gamepad".
  const struct {
    int count;
    const char* line;
  } cases[] = {{0, "info  boot: controllers 0.000 s (0 gamepads connected)"},
               {1, "info  boot: controllers 0.000 s (1 gamepad connected)"},
               {2, "info  boot: controllers 0.000 s (on its own thread, 2 gamepads connected)"}};
  for (const auto& c : cases) {
    // The starter is reused from case to case, so the newest log line is the one to compare.
    devices_->gamepads = c.count;
    EXPECT_TRUE(starter_.StartControllers(c.count == 2 ? "on its own thread, " : ""));
    EXPECT_EQ(log_.Texts().back(), c.line);
  }
}

// A failed start is a warning that carries the device system's error text after "none:". The audio
// line also names the built-in drivers, and the thread prefix is kept on failure as on success.
TEST_F(DeviceStart, FailedStartsSayWhatTheGameRunsWith) {
  devices_->gamepadsStart = false;
  devices_->audioStarts = false;
  devices_->error = "Audio target 'x' not available";
  EXPECT_FALSE(starter_.StartControllers(""));
  starter_.StartAudioDevices("on its own thread, ");
  EXPECT_EQ(log_.Texts(),
            (std::vector<std::string>{
                "warn  boot: controllers 0.000 s (none: Audio target 'x' not available; the game runs with the "
                "keyboard and mouse)",
                "warn  boot: audio devices 0.000 s (on its own thread, none: Audio target 'x' not available; audio "
                "drivers built in: pulseaudio, disk, dummy; the game runs without sound)"}));
}

// The delay comes after the gamepad start and between lock and unlock, so another user of the
// joystick lock would be blocked for its length. It moves the fake clock by 3000 / 1000 = 3.0 s,
// which is the time both later lines report.
TEST_F(DeviceStart, SlowGamepadStartHoldsTheJoystickLock) {
  env_.Set("HV_TEST_SLOW_GAMEPAD_MS", "3000");
  devices_->gamepads = 1;
  EXPECT_TRUE(starter_.StartControllers(""));
  EXPECT_EQ(devices_->Calls(),
            (std::vector<std::string>{"init gamepads", "lock joysticks", "delay 3000", "unlock joysticks"}));
  EXPECT_EQ(log_.Texts(),
            (std::vector<std::string>{
                "info  boot: the controller start is held 3000 ms with the joystick lock (HV_TEST_SLOW_GAMEPAD_MS)",
                "info  boot: controllers 3.000 s (1 gamepad connected)",
                "warn  boot: the controllers took 3.0 s to start"}));
}

// The delay applies to the failing start as well. The clock runs 0, 2.5, 4.0, and the second start
// reports 1.500 s, so the line gives the time of that start and not the clock's reading.
TEST_F(DeviceStart, SlowAudioStartIsHeldWhateverTheOutcome) {
  env_.Set("HV_TEST_SLOW_AUDIO_MS", "2500");
  starter_.StartAudioDevices("");
  devices_->audioStarts = false;
  env_.Set("HV_TEST_SLOW_AUDIO_MS", "1500");
  starter_.StartAudioDevices("");
  EXPECT_EQ(log_.Texts(),
            (std::vector<std::string>{
                "info  boot: the audio start is held 2500 ms (HV_TEST_SLOW_AUDIO_MS)",
                "info  boot: audio devices 2.500 s (driver dummy)", "warn  boot: the audio devices took 2.5 s to start",
                "info  boot: the audio start is held 1500 ms (HV_TEST_SLOW_AUDIO_MS)",
                "warn  boot: audio devices 1.500 s (none: no such device; audio drivers built in: pulseaudio, disk, "
                "dummy; the game runs without sound)"}));
}

TEST_F(DeviceStart, WaitingForAnAudioStartThatNeverRanReturnsAtOnce) {
  // In this mode a timed wait would move the clock by 0.25 s and raise the wait count, so zero for
  // both shows that no wait was made.
  devices_->waits = FakeDevices::Waits::kAdvance;
  EXPECT_FALSE(starter_.IsAudioStartRunning());
  EXPECT_TRUE(starter_.WaitForAudioStart(0.25));
  EXPECT_EQ(devices_->WaitCount(), 0);
  EXPECT_EQ(devices_->Time(), 0.0);
}

TEST_F(DeviceStart, AudioStartHeldByTheTestDelay) {
  env_.Set("HV_TEST_SLOW_AUDIO_MS", "5000");
  // Set before the start, or the audio thread could run through its delay before the test looks at
  // it.
  devices_->Hold(5000);
  // Timed waits now return at once and only move the fake clock. In the blocking mode the 0.25 s
  // wait below would sit until a wake-up or the 30 s guard.
  devices_->waits = FakeDevices::Waits::kAdvance;
  starter_.StartDevices({.audio = true, .onThreads = true});
  // From here the audio thread is known to be inside its delay, so the answers below do not depend
  // on thread timing.
  ASSERT_TRUE(devices_->WaitUntilHeld(5000));

  EXPECT_TRUE(starter_.IsAudioStartRunning());
  EXPECT_TRUE(starter_.ControllersReady());  // the controllers were not asked for
  // While the start is under way this reports false instead of making a second start on this
  // thread.
  EXPECT_FALSE(starter_.EnsureAudioStarted());
  EXPECT_FALSE(starter_.WaitForAudioStart(0.25));
  // Exactly the one 0.25 s wait has passed, so EnsureAudioStarted above did not wait for the
  // start.
  EXPECT_DOUBLE_EQ(devices_->Time(), 0.25);
  // A negative length must not turn the clock back. The 5.250 s expected below would be off if
  // this call or the join had moved the time.
  EXPECT_FALSE(starter_.WaitForAudioStart(-1.0));
  // False tells the caller not to end SDL, because a thread is still inside it.
  EXPECT_FALSE(starter_.JoinDeviceThreads());
  EXPECT_TRUE(Has(log_.Texts(), "warn  boot: the audio start still runs at the end; SDL is left to the process's end"));

  devices_->Release(5000);
  // The thread logs its result before it ends, so waiting for the end makes the log complete for
  // the checks below.
  ASSERT_TRUE(devices_->WaitForThreadEnd("audio"));
  EXPECT_FALSE(starter_.IsAudioStartRunning());
  EXPECT_TRUE(starter_.WaitForAudioStart(0.25));
  EXPECT_TRUE(starter_.EnsureAudioStarted());
  EXPECT_TRUE(starter_.JoinDeviceThreads());

  const std::vector<std::string> lines = log_.Texts();
  EXPECT_EQ(lines[0],
            "info  boot: the controllers and the audio devices start on threads of their own; the window does not "
            "wait for them");
  EXPECT_THAT(lines, Contains("info  boot: audio thread running"));
  EXPECT_THAT(lines, Contains("info  boot: the audio start is held 5000 ms (HV_TEST_SLOW_AUDIO_MS)"));
  // 0.25 s from the wait on this thread plus 5.0 s from the delay gives 5.250 s, as both move the
  // same clock.
  EXPECT_THAT(lines, Contains(MatchesRegex(
                         "info  boot: audio devices 5\\.250 s \\(on its own thread, driver dummy\\)")));
  // The single "init audio" shows that neither call of EnsureAudioStarted started the audio again:
  // the first found the start running, the second found it done.
  EXPECT_THAT(devices_->Calls(), ElementsAre("reserve stack", "check audio", "init audio", "delay 5000"));
}

TEST_F(DeviceStart, ControllersOnTheirThreadAreHandedOverOnce) {
  devices_->gamepads = 1;
  // The first value is the result code, 0 for success, and the second is the number of controllers
  // found.
  devices_->directInput = {0, 1};
  starter_.StartDevices({.controllers = true, .audio = true, .onThreads = true});
  // This holds even if the thread has already finished: the controllers count as ready only once
  // this thread has called FinishControllerStart.
  EXPECT_FALSE(starter_.ControllersReady());
  ASSERT_TRUE(WaitForControllerStartOver());
  ASSERT_TRUE(devices_->WaitForThreadEnd("audio"));
  EXPECT_EQ(starter_.State().controllerThreadId, 4242u);

  // Only the first call after the end of the start returns true, so a caller can use the answer to
  // do its hand-over work once.
  EXPECT_TRUE(starter_.FinishControllerStart());
  EXPECT_TRUE(starter_.ControllersReady());
  EXPECT_FALSE(starter_.FinishControllerStart());

  EXPECT_TRUE(starter_.JoinDeviceThreads());
  EXPECT_TRUE(devices_->WaitForThreadEnd("controllers"));
  EXPECT_TRUE(devices_->WaitForThreadEnd("directinput"));

  const std::vector<std::string> calls = devices_->Calls();
  // SDL's automatic joystick update is switched off before either thread makes a call, so event
  // handling on this thread does not touch the joysticks while they start. The hand-over switches
  // it on again.
  EXPECT_EQ(calls.front(), "hint SDL_AUTO_UPDATE_JOYSTICKS=0 (override)");
  EXPECT_THAT(calls, Contains("check pads"));
  EXPECT_THAT(calls, Contains("check audio"));
  EXPECT_THAT(calls, Contains("enumerate directinput"));
  // The probe answered in time, so DirectInput stays on.
  EXPECT_THAT(calls, Not(Contains("hint SDL_JOYSTICK_DIRECTINPUT=0")));
  // The join makes the controller thread quit the gamepads, after the hand-over and after every
  // other recorded call.
  EXPECT_EQ(calls.back(), "quit gamepads");
  const auto handOver = std::find(calls.begin(), calls.end(), "hint SDL_AUTO_UPDATE_JOYSTICKS=1 (override)");
  const auto gamepads = std::find(calls.begin(), calls.end(), "init gamepads");
  // Automatic updates come back only after the gamepad start has been made.
  EXPECT_LT(gamepads, handOver);

  const std::vector<std::string> lines = log_.Texts();
  EXPECT_THAT(lines, Contains("info  boot: controller thread running"));
  EXPECT_THAT(lines, Contains("info  boot: DirectInput enumeration 0.000 s (1 game controllers)"));
  EXPECT_THAT(lines, Contains("info  boot: controllers 0.000 s (on its own thread, 1 gamepad connected)"));
  EXPECT_THAT(lines, Contains("info  input: the controller start is over, the pads are read from this frame"));
  EXPECT_THAT(lines, Not(Contains(HasSubstr("warn"))));
}

TEST_F(DeviceStart, ShutdownWhileTheControllerStartRuns) {
  env_.Set("HV_TEST_SLOW_GAMEPAD_MS", "4000");
  devices_->Hold(4000);
  // With DirectInput switched off by its hint no probe runs, which leaves the controller thread as
  // the only one in this test.
  devices_->hintSwitches["SDL_JOYSTICK_DIRECTINPUT"] = false;
  starter_.StartDevices({.controllers = true, .onThreads = true});
  ASSERT_TRUE(devices_->WaitUntilHeld(4000));
  // There is nothing to hand over while the start is still held in its delay.
  EXPECT_FALSE(starter_.FinishControllerStart());
  EXPECT_FALSE(starter_.JoinDeviceThreads());
  EXPECT_EQ(log_.Texts().back(),
            "warn  boot: the controller start still runs at the end; SDL is left to the process's end");
  EXPECT_THAT(devices_->Calls(), Not(Contains("enumerate directinput")));

  // The thread is left to run; here it is ended by hand.
  devices_->Release(4000);
  // The start has to be over before the quit is posted, so that the thread goes through its states
  // in the usual order.
  ASSERT_TRUE(WaitForControllerStartOver());
  {
    DeviceStartState& st = starter_.State();
    std::lock_guard<std::mutex> lock(st.mutex);
    // Changed under the mutex, so the thread cannot miss it between checking its condition and
    // going to sleep.
    st.controllerQuitPosted = true;
  }
  starter_.State().changed.notify_all();
  // Waits for the thread to end before the fixture's members are destroyed.
  EXPECT_TRUE(devices_->WaitForThreadEnd("controllers"));
}

TEST_F(DeviceStart, ControllerThreadThatDoesNotEndKeepsSdlUp) {
  devices_->hintSwitches["SDL_JOYSTICK_DIRECTINPUT"] = false;
  // The controller thread will block inside QuitGamepads, so it gets the request to quit but does
  // not end.
  devices_->HoldQuit();
  starter_.StartDevices({.controllers = true, .audio = true, .onThreads = true});
  ASSERT_TRUE(WaitForControllerStartOver());
  ASSERT_TRUE(devices_->WaitForThreadEnd("audio"));
  // Switched only after both starts have settled, so that the time measured below is the join's
  // own waiting.
  devices_->waits = FakeDevices::Waits::kAdvance;
  const double before = devices_->Time();
  EXPECT_FALSE(starter_.JoinDeviceThreads());
  // The join waits 5 s in all for the thread and then gives up. On the fake clock this takes no
  // real time.
  EXPECT_DOUBLE_EQ(devices_->Time() - before, 5.0);
  EXPECT_EQ(log_.Texts().back(),
            "warn  boot: the controller thread did not end within 5 s; SDL is left to the process's end");
  // Lets the blocked thread leave the fake device system, so that it can end within the test.
  devices_->ReleaseQuit();
  EXPECT_TRUE(devices_->WaitForThreadEnd("controllers"));
}

// A failed start leaves no gamepads to keep up, so the thread ends without waiting for the
// shutdown's request. The start still counts as over and is handed over like a successful one.
TEST_F(DeviceStart, FailedControllerStartEndsItsThreadAtOnce) {
  devices_->hintSwitches["SDL_JOYSTICK_DIRECTINPUT"] = false;
  devices_->gamepadsStart = false;
  starter_.StartDevices({.controllers = true, .onThreads = true});
  ASSERT_TRUE(devices_->WaitForThreadEnd("controllers"));
  EXPECT_TRUE(starter_.FinishControllerStart());
  EXPECT_TRUE(starter_.JoinDeviceThreads());
  EXPECT_THAT(devices_->Calls(), Not(Contains("quit gamepads")));
}

// The audio thread is the first start, the controller thread the second; the
// starts named in `fails` throw as a start past the thread limit does.
DeviceStarter::ThreadStart FailingThreadStart(std::vector<int> fails) {
  // The count lives in the closure, which is why the lambda is mutable. Attempts count from 1 and
  // a failed one counts too: with {1} the first start throws and the second gets a real thread.
  return [fails, attempt = 0](std::function<void()> body) mutable -> std::thread {
    ++attempt;
    if (std::find(fails.begin(), fails.end(), attempt) != fails.end()) {
      // The system error's text is "thread start: " followed by the message for EAGAIN, and the
      // expected log lines quote it.
      throw std::system_error(EAGAIN, std::generic_category(), "thread start");
    }
    return std::thread(std::move(body));
  };
}

TEST(DeviceStartThreads, AThreadThatCannotStartMakesItsStartHere) {
  constexpr const char* kAudioLine =
      "warn  boot: the audio thread cannot start (thread start: Resource temporarily unavailable); the audio devices "
      "start on this thread";
  constexpr const char* kControllerLine =
      "warn  boot: the controller thread cannot start (thread start: Resource temporarily unavailable); the "
      "controllers start on this thread";
  // Both fail, only the controllers fail, only the audio fails: each start must fall back without
  // disturbing the other.
  const struct {
    bool audioFails;
    bool controllersFail;
  } cases[] = {{true, true}, {false, true}, {true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "audio fails " << c.audioFails << ", controllers fail " << c.controllersFail);
    test::ScopedEnv env;
    for (const char* name : kTestDelays) env.Unset(name);
    test::LogCapture log;
    auto devices = std::make_shared<FakeDevices>();
    devices->gamepads = 1;
    // No probe, so the audio and the controllers are the only starts that the numbering below has
    // to cover.
    devices->hintSwitches["SDL_JOYSTICK_DIRECTINPUT"] = false;
    DeviceStarter starter(devices);
    std::vector<int> fails;
    if (c.audioFails) fails.push_back(1);
    // The controllers are the second attempt even when the audio start has failed.
    if (c.controllersFail) fails.push_back(2);
    starter.SetThreadStartForTesting(FailingThreadStart(fails));

    ASSERT_NO_THROW(starter.StartDevices({.controllers = true, .audio = true, .onThreads = true}));
    // Without an audio thread there is no end to wait for: the start was made inside StartDevices.
    if (!c.audioFails) {
      ASSERT_TRUE(devices->WaitForThreadEnd("audio"));
    }
    EXPECT_FALSE(starter.IsAudioStartRunning());
    if (c.controllersFail) {
      // Started here: ready at once, with nothing to hand over.
      EXPECT_TRUE(starter.ControllersReady());
      EXPECT_EQ(starter.State().controllerStart, kDeviceStartNotStarted);
      EXPECT_FALSE(starter.FinishControllerStart());
    } else {
      DeviceStartState& st = starter.State();
      std::unique_lock<std::mutex> lock(st.mutex);
      ASSERT_TRUE(st.changed.wait_for(lock, std::chrono::seconds(30),
                                      [&] { return st.controllerStart == kDeviceStartOver; }));
      // Released before calling back into the starter, because a std::mutex cannot be taken twice
      // by the same thread.
      lock.unlock();
      EXPECT_TRUE(starter.FinishControllerStart());
    }
    EXPECT_TRUE(starter.ControllersReady());
    // Neither start is left running: the shutdown may end SDL.
    EXPECT_TRUE(starter.JoinDeviceThreads());
    if (!c.controllersFail) {
      EXPECT_TRUE(devices->WaitForThreadEnd("controllers"));
    }

    const std::vector<std::string> calls = devices->Calls();
    EXPECT_THAT(calls, Contains("init gamepads"));
    EXPECT_THAT(calls, Contains("init audio"));
    // The "check" steps belong to the thread bodies, so their presence shows whether a start ran
    // on a thread or here.
    EXPECT_EQ(Has(calls, "check audio"), !c.audioFails);
    EXPECT_EQ(Has(calls, "check pads"), !c.controllersFail);
    // The event handling updates the joysticks again.
    EXPECT_THAT(calls, Contains("hint SDL_AUTO_UPDATE_JOYSTICKS=1 (override)"));

    const std::vector<std::string> lines = log.Texts();
    EXPECT_EQ(Has(lines, kAudioLine), c.audioFails);
    EXPECT_EQ(Has(lines, kControllerLine), c.controllersFail);
    // The threaded form reads "(on its own thread, driver dummy)", so this exact line appears only
    // when the audio started on the calling thread.
    EXPECT_EQ(Has(lines, "info  boot: audio devices 0.000 s (driver dummy)"), c.audioFails);
    EXPECT_EQ(Has(lines, "info  boot: controllers 0.000 s (1 gamepad connected)"), c.controllersFail);
  }
}

TEST_F(DeviceStart, DirectInputProbeInTime) {
  // The scripted answer is still its default here, a failure. A failure that arrives in time does
  // not count as slow, so DirectInput is not ruled out.
  EXPECT_FALSE(starter_.DirectInputTooSlow());
  devices_->directInput = {0, 3};
  EXPECT_FALSE(starter_.DirectInputTooSlow());
  EXPECT_TRUE(devices_->WaitForThreadEnd("directinput"));
  EXPECT_EQ(log_.Texts(), (std::vector<std::string>{"info  boot: DirectInput enumeration 0.000 s (failed, 0x80004005)",
                                                    "info  boot: DirectInput enumeration 0.000 s (3 game controllers)"}));
}

TEST_F(DeviceStart, DirectInputProbeTooSlow) {
  env_.Set("HV_TEST_SLOW_DIRECTINPUT_MS", "5000");
  devices_->Hold(5000);
  // The waiter's 2 s pass at once on the fake clock while the probe stays in its held delay.
  devices_->waits = FakeDevices::Waits::kAdvance;
  EXPECT_TRUE(starter_.DirectInputTooSlow());
  EXPECT_EQ(log_.Texts().back(),
            "warn  boot: DirectInput enumeration not over after 2 s: the controllers start without DirectInput this "
            "time (XInput, HIDAPI and the others as usual; a pad only DirectInput knows is missing until a start "
            "where it answers in time)");
  // The release adds the delay's 5 s to a clock standing at 2. A probe that read its start time at
  // 0 reports 7.0 s, one that read it at 2 reports 5.0 s.
  devices_->Release(5000);
  ASSERT_TRUE(devices_->WaitForThreadEnd("directinput"));
  // The probe started its clock before or after the waiter's 2 s passed.
  EXPECT_THAT(log_.Texts().back(),
              MatchesRegex("info  boot: DirectInput enumeration over after [57]\\.0 s \\(0 game controllers\\)"));
}

TEST_F(DeviceStart, SlowDirectInputIsLeftOutOfTheControllerStart) {
  env_.Set("HV_TEST_SLOW_DIRECTINPUT_MS", "5000");
  devices_->Hold(5000);
  devices_->waits = FakeDevices::Waits::kAdvance;
  starter_.StartDevices({.controllers = true, .onThreads = true});
  ASSERT_TRUE(WaitForControllerStartOver());
  // DirectInput is turned off by a plain hint, without the override, and the controllers start
  // without waiting for the probe to end.
  EXPECT_THAT(devices_->Calls(), Contains("hint SDL_JOYSTICK_DIRECTINPUT=0"));
  EXPECT_THAT(devices_->Calls(), Contains("init gamepads"));
  devices_->Release(5000);
  ASSERT_TRUE(devices_->WaitForThreadEnd("directinput"));
  // The join below waits for the controller thread. Still in the advancing mode, its 5 s limit
  // would pass at once and it could answer false before the thread had ended.
  devices_->waits = FakeDevices::Waits::kBlock;
  EXPECT_TRUE(starter_.JoinDeviceThreads());
  EXPECT_TRUE(devices_->WaitForThreadEnd("controllers"));
}

TEST_F(DeviceStart, DirectInputProbeThreadThatCannotStartLeavesDirectInputOn) {
  constexpr const char* kLine =
      "warn  boot: the DirectInput probe thread cannot start (thread start: Resource temporarily unavailable); the "
      "controllers start without the probe";
  // Asked directly: the probe's start is the first.
  starter_.SetThreadStartForTesting(FailingThreadStart({1}));
  // False means "not too slow": without a probe nothing speaks against DirectInput, so it is left
  // on.
  EXPECT_FALSE(starter_.DirectInputTooSlow());
  EXPECT_EQ(log_.Texts(), (std::vector<std::string>{kLine}));

  // On the controller thread (the first start), where a throw would end the
  // process: the controllers start as usual, DirectInput left on.
  auto devices = std::make_shared<FakeDevices>();
  DeviceStarter starter(devices);
  // No audio is asked for, so attempt 1 is the controller thread and attempt 2 is the probe it
  // tries to start.
  starter.SetThreadStartForTesting(FailingThreadStart({2}));
  starter.StartDevices({.controllers = true, .onThreads = true});
  DeviceStartState& st = starter.State();
  {
    std::unique_lock<std::mutex> lock(st.mutex);
    ASSERT_TRUE(st.changed.wait_for(lock, std::chrono::seconds(30),
                                    [&] { return st.controllerStart == kDeviceStartOver; }));
  }
  EXPECT_TRUE(starter.FinishControllerStart());
  EXPECT_THAT(devices->Calls(), Contains("init gamepads"));
  EXPECT_THAT(devices->Calls(), Not(Contains("hint SDL_JOYSTICK_DIRECTINPUT=0")));
  EXPECT_THAT(devices->Calls(), Not(Contains("enumerate directinput")));
  const std::vector<std::string> lines = log_.Texts();
  // Both starters write to the same log capture: one line comes from the direct question, one from
  // the controller thread.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(kLine)), 2);
  EXPECT_TRUE(starter.JoinDeviceThreads());
  EXPECT_TRUE(devices->WaitForThreadEnd("controllers"));
}

TEST_F(DeviceStart, EnsureAudioStarted) {
  // The first call makes the start itself and the second finds it done, hence the single "init
  // audio".
  EXPECT_TRUE(starter_.EnsureAudioStarted());
  EXPECT_TRUE(starter_.EnsureAudioStarted());
  EXPECT_EQ(devices_->Calls(), (std::vector<std::string>{"init audio"}));

  auto failing = std::make_shared<FakeDevices>();
  failing->audioStarts = false;
  DeviceStarter other(failing);
  // When the start fails the answer is false, so a caller can tell that there is no sound.
  EXPECT_FALSE(other.EnsureAudioStarted());
}

// Audio that another part started after a failed boot start is that part's
// to quit: the starter takes a start of its own, once, and the audio stays
// up when the other part quits.
TEST_F(DeviceStart, EnsureAudioStartedHoldsAudioThatAnotherPartStarted) {
  devices_->audioStarts = false;
  // Runs on this thread, so the failed boot start is over before the next line changes the answer.
  starter_.StartDevices({.audio = true});
  devices_->audioStarts = true;
  devices_->OtherPartStartsAudio();
  EXPECT_TRUE(starter_.EnsureAudioStarted());
  EXPECT_TRUE(starter_.EnsureAudioStarted());
  // The fake counts starts: 0 after the failed boot start, 1 from the other part, 2 after the
  // first EnsureAudioStarted. This quit takes it to 1, so the audio is still up.
  devices_->OtherPartQuitsAudio();
  EXPECT_TRUE(devices_->AudioIsUp());
  EXPECT_TRUE(starter_.EnsureAudioStarted());
  // One entry is the failed boot start and one the starter's own. The two later calls of
  // EnsureAudioStarted added none.
  EXPECT_EQ(devices_->Calls(), (std::vector<std::string>{"init audio", "init audio"}));
}

TEST(EnvMilliseconds, PositiveDecimalNumbersOnly) {
  test::ScopedEnv env;
  // Leading blanks and text after the digits are ignored, so " 12ms" gives 12. Zero, negative
  // numbers and text without digits give 0, and a number too large for an int becomes INT_MAX
  // instead of wrapping.
  const struct {
    const char* value;
    int ms;
  } cases[] = {{"250", 250}, {"0", 0}, {"-5", 0}, {"abc", 0}, {" 12ms", 12}, {"", 0}, {"99999999999", INT_MAX}};
  for (const auto& c : cases) {
    env.Set("HV_TEST_SLOW_PROBE_MS", c.value);
    EXPECT_EQ(EnvMilliseconds("HV_TEST_SLOW_PROBE_MS"), c.ms) << c.value;
  }
  env.Unset("HV_TEST_SLOW_PROBE_MS");
  // An unset variable reads the same as "0", so no delay is the default.
  EXPECT_EQ(EnvMilliseconds("HV_TEST_SLOW_PROBE_MS"), 0);
}

}  // namespace
}  // namespace hv
