// The device start threads against the start-up's own thread over SDL 2's
// hint list, which has no lock.
#include <gtest/gtest.h>

#include "devices/device_threads.h"
#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// SDL 2's hint list has no lock. With every entry made before the start
// threads run, hint look-ups on this thread while SDL's gamepad start
// watches its hints on its own thread are clean under ThreadSanitizer. (The
// audio start stays off: SDL's own state shared by the two start threads is
// not this test's subject.)
TEST(DeviceStartHints, LookUpsWhileTheSubsystemsStartOnThreads) {
  test::ScopedEnv env;
  env.Unset("HV_TEST_SLOW_GAMEPAD_MS").Unset("HV_TEST_SLOW_DIRECTINPUT_MS");
  test::LogCapture log;
  sdl::AddEveryHintEntry();
  DeviceStarter starter(ProcessDeviceSystem());
  starter.StartDevices({.controllers = true, .audio = false, .onThreads = true});
  const char* names[] = {"SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "SDL_GAMECONTROLLER_IGNORE_DEVICES",
                         "SDL_JOYSTICK_HIDAPI_PS5", "SDL_MOUSE_FOCUS_CLICKTHROUGH"};
  DeviceStartState& st = starter.State();
  while (st.controllerStart != kDeviceStartOver) {
    for (const char* name : names) sdl::GetHintBoolean(name, false);
  }
  EXPECT_TRUE(starter.FinishControllerStart());
  EXPECT_TRUE(starter.JoinDeviceThreads());
  sdl::Quit();
}

}  // namespace
}  // namespace hv
