// The platform report: driver lists, the summary for a failed video start,
// and the audio lines under SDL's dummy audio driver.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/log_capture.h"
#include "display/platform_report.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "scoped_env.h"

namespace hv {
namespace {

// Compares the texts of the platform report with what SDL itself says on the machine running the
// tests. The plain tests call the text functions with no SDL subsystem started, and take the
// expected driver lists from SDL or from the list functions, so that they hold for differing SDL
// builds. The DummyAudio tests start SDL's audio on its dummy driver, which gives one playback and
// one recording device with fixed names, and quit SDL after each test. Variables are changed
// through ScopedEnv before the call that reads them.
TEST(PlatformReport, EnvAssignmentMarksUnsetAndEmptyAlike) {
  test::ScopedEnv env;
  env.Set("HV_TEST_REPORT_VAR", "wayland-1");
  EXPECT_EQ(EnvAssignment("HV_TEST_REPORT_VAR"), "HV_TEST_REPORT_VAR=wayland-1");
  env.Set("HV_TEST_REPORT_VAR", "");
  EXPECT_EQ(EnvAssignment("HV_TEST_REPORT_VAR"), "HV_TEST_REPORT_VAR=(unset)");
  env.Unset("HV_TEST_REPORT_VAR");
  EXPECT_EQ(EnvAssignment("HV_TEST_REPORT_VAR"), "HV_TEST_REPORT_VAR=(unset)");
}

TEST(PlatformReport, DriverListsInSdlOrder) {
  std::string video;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) video += (i ? ", " : "") + std::string(SDL_GetVideoDriver(i));
  EXPECT_EQ(VideoDriverList(), video);
  EXPECT_NE(VideoDriverList().find("x11"), std::string::npos);
  const std::string audio = AudioDriverList();
  EXPECT_NE(audio.find("dummy"), std::string::npos);
  // Pins the separator and the order together: in SDL's list the dummy driver follows the disk
  // writer.
  EXPECT_NE(audio.find("disk, dummy"), std::string::npos) << audio;
}

TEST(PlatformReport, SummaryForAFailedVideoStart) {
  test::ScopedEnv env;
  // One variable is set empty and one removed, and the tail expects "(unset)" for both.
  env.Unset("SDL_VIDEODRIVER").Set("DISPLAY", ":7").Set("WAYLAND_DISPLAY", "").Unset("XDG_SESSION_TYPE");
  const std::string head = fmt::format("SDL {}.{}.{}, video drivers built in: {}; SDL_VIDEO_DRIVER hint: ",
                                       SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL, VideoDriverList());
  const std::string tail = "; DISPLAY=:7; WAYLAND_DISPLAY=(unset); XDG_SESSION_TYPE=(unset)";
  EXPECT_EQ(PlatformSummary(), head + "(unset)" + tail);
  env.Set("SDL_VIDEODRIVER", "");
  EXPECT_EQ(PlatformSummary(), head + "(unset)" + tail);
  // The variable is spelled SDL_VIDEODRIVER, the label in the text SDL_VIDEO_DRIVER; the value
  // must still come through.
  env.Set("SDL_VIDEODRIVER", "wayland");
  EXPECT_EQ(PlatformSummary(), head + "wayland" + tail);
}

TEST(PlatformReport, NoVideoAndNoAudioSayNone) {
  test::LogCapture log;
  LogVideoDriver();
  // The argument asks for the recording devices too, which adds a second audio line.
  LogAudioDevices(true);
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{"info  video: SDL driver none (built in: " + VideoDriverList() + ")",
                                      "info  audio: SDL driver none (built in: " + AudioDriverList() +
                                          "), playback devices: none",
                                      "info  audio: recording devices: none"}));
  // Either a null list or a count of zero is enough for "none": the count of 3 beside the null
  // pointer must not lead to a read.
  EXPECT_EQ(AudioDeviceList(nullptr, 3), "none");
  const sdl::AudioDeviceId one = 1;
  EXPECT_EQ(AudioDeviceList(&one, 0), "none");
}

class DummyAudio : public testing::Test {
 protected:
  void SetUp() override {
    // Has to come before Init, since SDL picks its audio driver when the subsystem starts.
    env_.Set("SDL_AUDIODRIVER", "dummy");
    ASSERT_TRUE(sdl::Init(sdl::kInitAudio)) << sdl::GetError();
  }
  // GoogleTest runs this before the fixture's members are destroyed, so SDL quits while the driver
  // variable is still set.
  void TearDown() override { sdl::Quit(); }
  test::ScopedEnv env_;
};

TEST_F(DummyAudio, DevicesByNameWithAPlaceholderForTheNameless) {
  const std::vector<sdl::AudioDeviceId> playback = sdl::GetAudioPlaybackDevices();
  const std::vector<sdl::AudioDeviceId> recording = sdl::GetAudioRecordingDevices();
  ASSERT_EQ(playback.size(), 1u);
  ASSERT_EQ(recording.size(), 1u);
  // The two ids in the middle name no device and give "?" each, without ending the list; the names
  // keep the order of the ids, playback and recording mixed.
  const std::vector<sdl::AudioDeviceId> ids = {playback[0], playback[0] + 40u, 0u, recording[0]};
  EXPECT_EQ(AudioDeviceList(ids.data(), static_cast<int>(ids.size())),
            "System audio output device; ?; ?; System audio capture device");
}

TEST_F(DummyAudio, AudioLines) {
  test::LogCapture log;
  LogAudioDevices(false);
  LogAudioDevices(true);
  const std::string first =
      "info  audio: SDL driver dummy (built in: " + AudioDriverList() + "), playback devices: System audio output device";
  // The call with false gives the playback line alone, the one with true repeats it and adds the
  // recording line: three in all.
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{first, first,
                                                   "info  audio: recording devices: System audio capture device"}));
}

}  // namespace
}  // namespace hv
