// The device starts over SDL itself: the gamepad subsystem and the audio
// subsystem (SDL's dummy audio driver) on threads of their own, handed over,
// and ended so that SDL may be shut down.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/log_capture.h"
#include "devices/device_threads.h"
#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"

namespace hv {
namespace {

using testing::Contains;
using testing::MatchesRegex;

TEST(SdlDeviceStart, BothStartOnThreadsAndSdlMayQuitAfterwards) {
  test::ScopedEnv env;
  env.Set("SDL_AUDIODRIVER", "dummy")
      .Unset("HV_TEST_SLOW_GAMEPAD_MS")
      .Unset("HV_TEST_SLOW_AUDIO_MS")
      .Unset("HV_TEST_SLOW_DIRECTINPUT_MS");
  test::LogCapture log;
  DeviceStarter starter(ProcessDeviceSystem());
  starter.StartDevices({.controllers = true, .audio = true, .onThreads = true});
  EXPECT_FALSE(starter.ControllersReady());

  ASSERT_TRUE(starter.WaitForAudioStart(60.0));
  EXPECT_TRUE(sdl::WasInit(sdl::kInitAudio));
  EXPECT_TRUE(starter.EnsureAudioStarted());
  {
    DeviceStartState& st = starter.State();
    std::unique_lock<std::mutex> lock(st.mutex);
    ASSERT_TRUE(st.changed.wait_for(lock, std::chrono::seconds(60),
                                    [&] { return st.controllerStart == kDeviceStartOver; }));
  }
  EXPECT_TRUE(starter.FinishControllerStart());
  EXPECT_TRUE(sdl::WasInit(sdl::kInitGamepad));
  EXPECT_TRUE(starter.JoinDeviceThreads());
  EXPECT_FALSE(sdl::WasInit(sdl::kInitGamepad));
  sdl::Quit();

  const std::vector<std::string> lines = log.Texts();
  EXPECT_THAT(lines, Contains(MatchesRegex("info  boot: audio devices [0-9.]+ s \\(on its own thread, driver dummy\\)")));
  EXPECT_THAT(lines, Contains(MatchesRegex(
                         "info  boot: controllers [0-9.]+ s \\(on its own thread, [0-9]+ gamepads? connected\\)")));
  EXPECT_THAT(lines, Contains(MatchesRegex("info  boot: DirectInput enumeration [0-9.]+ s \\(failed, 0x80004005\\)")));
  EXPECT_THAT(lines, Contains("info  input: the controller start is over, the pads are read from this frame"));
}

// The entries change no answer: an unset hint gives the fallback, one the
// environment sets gives its value and keeps it against a normal-priority
// value, and a value set afterwards holds.
TEST(SdlHints, EntriesMadeAheadChangeNoAnswer) {
  test::ScopedEnv env;
  env.Unset("SDL_JOYSTICK_HIDAPI_PS4").Set("SDL_JOYSTICK_HIDAPI_PS5", "0");
  const auto answers = [] {
    return std::vector<bool>{sdl::GetHintBoolean("SDL_JOYSTICK_HIDAPI_PS4", true),
                             sdl::GetHintBoolean("SDL_JOYSTICK_HIDAPI_PS4", false),
                             sdl::GetHintBoolean("SDL_JOYSTICK_HIDAPI_PS5", true)};
  };
  const std::vector<bool> before = answers();
  EXPECT_EQ(before, (std::vector<bool>{true, false, false}));
  sdl::AddEveryHintEntry();
  EXPECT_EQ(answers(), before);
  EXPECT_FALSE(sdl::SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1"));
  EXPECT_FALSE(sdl::GetHintBoolean("SDL_JOYSTICK_HIDAPI_PS5", true));
  EXPECT_TRUE(sdl::SetHint("SDL_JOYSTICK_HIDAPI_PS4", "0"));
  EXPECT_FALSE(sdl::GetHintBoolean("SDL_JOYSTICK_HIDAPI_PS4", true));
  EXPECT_TRUE(sdl::SetHintOverride("SDL_JOYSTICK_HIDAPI_PS5", "1"));
  EXPECT_TRUE(sdl::GetHintBoolean("SDL_JOYSTICK_HIDAPI_PS5", false));
  sdl::Quit();  // clears every hint
}

}  // namespace
}  // namespace hv
