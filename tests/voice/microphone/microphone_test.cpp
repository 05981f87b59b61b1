// The microphone over a fake of its audio layer: the device choice, the
// failures, reading, monitoring and the asynchronous open with the device
// open held on the opener thread.
#include "voice/microphone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_microphone_audio.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr sdl::AudioDeviceId kBuiltIn = 0x80000001u;
constexpr sdl::AudioDeviceId kNameless = 0x80000002u;
constexpr sdl::AudioDeviceId kWebcam = 0x80000003u;
constexpr sdl::AudioDeviceId kHeadset = 0x80000004u;

std::shared_ptr<test::FakeMicrophoneAudio> FourDevices() {
  auto audio = std::make_shared<test::FakeMicrophoneAudio>();
  audio->devices = {{kBuiltIn, "Built-in Audio Analog Stereo"},
                    {kNameless, std::nullopt},
                    {kWebcam, "Webcam USB Mic"},
                    {kHeadset, "USB Headset"}};
  return audio;
}

// Polls the asynchronous open until it answers, within the bound.
int PollOpen(Microphone& mic, int rate, const std::string& device) {
  const auto deadline = std::chrono::steady_clock::now() + test::kWaitBound;
  int result = 0;
  while ((result = mic.OpenAsync(rate, device)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  return result;
}

struct DeviceChoiceCase {
  const char* name;
  sdl::AudioDeviceId opened;
  const char* line;  // expected log line, empty: none of the choice's lines
};

class MicrophoneDeviceChoice : public testing::TestWithParam<DeviceChoiceCase> {};

TEST_P(MicrophoneDeviceChoice, ChoosesByPartOfTheNameCaseInsensitively) {
  const DeviceChoiceCase& c = GetParam();
  auto audio = FourDevices();
  test::LogCapture log;
  Microphone mic(audio);
  ASSERT_TRUE(mic.Open(16000, c.name));
  EXPECT_TRUE(mic.IsOpen());
  EXPECT_THAT(audio->counts->openedDevices, ElementsAre(c.opened));
  const std::vector<std::string> lines = log.LevelLines();
  if (*c.line) {
    EXPECT_THAT(lines, Contains(std::string(c.line)));
  } else {
    EXPECT_THAT(lines, Not(Contains(HasSubstr("microphone: using"))));
    EXPECT_THAT(lines, Not(Contains(HasSubstr("no device matches"))));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MicrophoneDeviceChoice,
    testing::Values(
        // Lower case finds capitals; of two matches the first in SDL's order;
        // the nameless device between them is passed over.
        DeviceChoiceCase{"usb", kWebcam, "info microphone: using Webcam USB Mic"},
        DeviceChoiceCase{"HEADSET", kHeadset, "info microphone: using USB Headset"},
        DeviceChoiceCase{"xyz", sdl::kDefaultRecordingDevice,
                         "warn microphone: no device matches 'xyz', using default"},
        DeviceChoiceCase{"", sdl::kDefaultRecordingDevice, ""}));

// Two devices where the first one's name holds the second one's whole name,
// as the settings store it from the device list.
constexpr sdl::AudioDeviceId kHeadsetMic = 1;
constexpr sdl::AudioDeviceId kPlainMic = 2;

struct WholeNameCase {
  const char* name;
  sdl::AudioDeviceId opened;
};

class MicrophoneWholeName : public testing::TestWithParam<WholeNameCase> {};

TEST_P(MicrophoneWholeName, AWholeNameWinsOverAnEarlierNameHoldingIt) {
  const WholeNameCase& c = GetParam();
  auto audio = std::make_shared<test::FakeMicrophoneAudio>();
  audio->devices = {{kHeadsetMic, "Headset Microphone (USB Audio)"}, {kPlainMic, "Microphone (USB Audio)"}};
  Microphone mic(audio);
  ASSERT_TRUE(mic.Open(16000, c.name));
  EXPECT_THAT(audio->counts->openedDevices, ElementsAre(c.opened));
}

INSTANTIATE_TEST_SUITE_P(Cases, MicrophoneWholeName,
                         testing::Values(
                             // The whole name, also in other case; a part of
                             // both names still takes the first.
                             WholeNameCase{"Microphone (USB Audio)", kPlainMic},
                             WholeNameCase{"MICROPHONE (usb audio)", kPlainMic},
                             WholeNameCase{"Headset Microphone (USB Audio)", kHeadsetMic},
                             WholeNameCase{"usb", kHeadsetMic}));

TEST(Microphone, OpenLogsTheRateAndTheTimeItTook) {
  auto audio = FourDevices();
  test::LogCapture log;
  Microphone mic(audio);
  ASSERT_TRUE(mic.Open(16000, ""));
  EXPECT_THAT(log.LevelLines(),
              Contains(testing::MatchesRegex("info microphone: recording at 16000 Hz \\(opened in [0-9]+\\.[0-9][0-9] s\\)")));
}

TEST(Microphone, ADeviceThatCannotOpenFailsBothOpens) {
  auto audio = FourDevices();
  audio->recordingOpens = false;
  audio->error = "Couldn't open the device";
  test::LogCapture log;
  Microphone mic(audio);
  EXPECT_FALSE(mic.Open(16000, ""));
  EXPECT_FALSE(mic.IsOpen());
  EXPECT_THAT(log.LevelLines(), Contains("warn microphone: no recording device: Couldn't open the device"));
  EXPECT_EQ(PollOpen(mic, 16000, ""), 2);
  EXPECT_FALSE(mic.IsOpen());
  EXPECT_FALSE(mic.OpenPending());
}

TEST(Microphone, NoOpenWhileTheAudioDevicesStillStart) {
  auto audio = FourDevices();
  audio->startRunning = true;
  test::LogCapture log;
  Microphone mic(audio);
  EXPECT_FALSE(mic.Open(16000, ""));
  EXPECT_EQ(mic.OpenAsync(16000, ""), 2);
  const std::string line =
      "error microphone: SDL audio init failed: the audio devices are still starting (audio drivers built in: fake, "
      "dummy)";
  const std::vector<std::string> lines = log.LevelLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2);
  EXPECT_EQ(audio->counts->opensEntered, 0);
}

TEST(Microphone, NoOpenWhenSdlAudioCannotStartSaysWhy) {
  auto audio = FourDevices();
  audio->started = false;
  audio->error = "No available audio device";
  test::LogCapture log;
  Microphone mic(audio);
  EXPECT_FALSE(mic.Open(16000, ""));
  EXPECT_THAT(log.LevelLines(), Contains("error microphone: SDL audio init failed: No available audio device (audio "
                                         "drivers built in: fake, dummy)"));
}

TEST(Microphone, ReadWithoutAStreamOrWithNothingRecordedIsEmpty) {
  auto audio = FourDevices();
  Microphone mic(audio);
  std::vector<std::int16_t> samples{1, 2, 3};
  EXPECT_EQ(mic.Read(samples), 0);
  EXPECT_THAT(samples, IsEmpty());
  ASSERT_TRUE(mic.Open(16000, ""));
  samples = {4, 5};
  EXPECT_EQ(mic.Read(samples), 0);
  EXPECT_THAT(samples, IsEmpty());
}

TEST(Microphone, ReadReplacesWithEverythingRecordedInWholeSamples) {
  auto audio = FourDevices();
  audio->recordedBytes = 7;  // three whole samples and half of one
  Microphone mic(audio);
  ASSERT_TRUE(mic.Open(16000, ""));
  std::vector<std::int16_t> samples{9, 9, 9, 9, 9, 9};
  EXPECT_EQ(mic.Read(samples), 3);
  EXPECT_THAT(samples, ElementsAre(1, 1, 1));
}

// SDL stops an unplugged recording device for good: the read that finds it
// gone closes the microphone, and the next open chooses a device anew.
TEST(Microphone, ARemovedDeviceClosesOnTheNextReadAndTheNextOpenChoosesAgain) {
  auto audio = FourDevices();
  audio->recordedBytes = 4;
  test::LogCapture log;
  Microphone mic(audio);
  ASSERT_TRUE(mic.Open(16000, "webcam"));
  ASSERT_TRUE(mic.SetMonitoring(true));
  audio->RemoveDevices();
  std::vector<std::int16_t> samples{9};
  EXPECT_EQ(mic.Read(samples), 0);
  EXPECT_THAT(samples, IsEmpty());
  EXPECT_FALSE(mic.IsOpen());
  EXPECT_FALSE(mic.Monitoring());
  EXPECT_EQ(audio->counts->recordingsDestroyed, 1);
  EXPECT_EQ(mic.Read(samples), 0);  // closed: nothing more to find
  const std::string removed = "warn microphone: the recording device was removed";
  const std::vector<std::string> lines = log.LevelLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), removed), 1);
  // The webcam left the device list with its plug: the default records.
  audio->devices.erase(audio->devices.begin() + 2);
  ASSERT_TRUE(mic.Open(16000, "webcam"));
  EXPECT_THAT(audio->counts->openedDevices, ElementsAre(kWebcam, sdl::kDefaultRecordingDevice));
  EXPECT_THAT(log.LevelLines(), Contains("warn microphone: no device matches 'webcam', using default"));
  EXPECT_EQ(audio->counts->recordingsMade, 2);
  EXPECT_EQ(mic.Read(samples), 2);
  EXPECT_THAT(samples, ElementsAre(2, 2));
}

TEST(MicrophoneMonitoring, OnNeedsAStreamOffAlwaysHolds) {
  auto audio = FourDevices();
  Microphone mic(audio);
  EXPECT_FALSE(mic.SetMonitoring(true));
  EXPECT_TRUE(mic.SetMonitoring(false));
  ASSERT_TRUE(mic.Open(16000, ""));
  EXPECT_TRUE(mic.SetMonitoring(true));
  EXPECT_TRUE(mic.Monitoring());
  EXPECT_TRUE(mic.SetMonitoring(true));
  EXPECT_TRUE(mic.SetMonitoring(false));
  EXPECT_FALSE(mic.Monitoring());
  EXPECT_TRUE(mic.SetMonitoring(true));
  mic.Close();
  EXPECT_FALSE(mic.Monitoring());
  EXPECT_FALSE(mic.SetMonitoring(true));
}

TEST(MicrophoneMonitoring, AMonitorThatCannotStartLeavesRecordingOn) {
  auto audio = FourDevices();
  audio->monitorOpens = false;
  audio->error = "no playback device";
  audio->recordedBytes = 4;
  test::LogCapture log;
  Microphone mic(audio);
  ASSERT_TRUE(mic.Open(16000, ""));
  EXPECT_FALSE(mic.SetMonitoring(true));
  EXPECT_THAT(log.LevelLines(), Contains("warn microphone: monitoring unavailable: no playback device"));
  std::vector<std::int16_t> samples;
  EXPECT_EQ(mic.Read(samples), 2);
}

struct MonitorQueueCase {
  int queuedBytes;
  std::vector<std::string> calls;
};

class MicrophoneMonitorQueue : public testing::TestWithParam<MonitorQueueCase> {};

// More than half a second of 16-bit mono waiting (the rate in bytes) is
// dropped before the new samples go in.
TEST_P(MicrophoneMonitorQueue, ClearsOnlyAboveHalfASecond) {
  auto audio = FourDevices();
  audio->recordedBytes = 6;
  audio->counts->monitorQueued = GetParam().queuedBytes;
  Microphone mic(audio);
  ASSERT_TRUE(mic.Open(16000, ""));
  ASSERT_TRUE(mic.SetMonitoring(true));
  std::vector<std::int16_t> samples;
  ASSERT_EQ(mic.Read(samples), 3);
  EXPECT_EQ(audio->counts->monitorCalls, GetParam().calls);
  EXPECT_THAT(audio->counts->monitored, ElementsAre(1, 1, 1));
  // Nothing read: nothing queued.
  EXPECT_EQ(mic.Read(samples), 0);
  EXPECT_EQ(audio->counts->monitorCalls, GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(Cases, MicrophoneMonitorQueue,
                         testing::Values(MonitorQueueCase{0, {"put"}}, MonitorQueueCase{16000, {"put"}},
                                         MonitorQueueCase{16001, {"clear", "put"}}));

TEST(MicrophoneAsyncOpen, PendingUntilTheOpenerFinishesThenOpen) {
  auto audio = FourDevices();
  audio->Hold();
  Microphone mic(audio);
  EXPECT_EQ(mic.OpenAsync(16000, "usb"), 0);
  ASSERT_TRUE(audio->WaitOpensEntered(1));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mic.OpenAsync(16000, "usb"), 0);
  EXPECT_TRUE(mic.OpenPending());
  EXPECT_FALSE(mic.IsOpen());
  audio->Release();
  EXPECT_EQ(PollOpen(mic, 16000, "usb"), 1);
  EXPECT_TRUE(mic.IsOpen());
  EXPECT_FALSE(mic.OpenPending());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mic.OpenAsync(16000, "usb"), 1);
  EXPECT_EQ(audio->counts->opensEntered, 1);
  EXPECT_THAT(audio->counts->openedDevices, ElementsAre(kWebcam));
}

TEST(MicrophoneAsyncOpen, CloseInFlightAbandonsTheOpenersStream) {
  auto audio = FourDevices();
  audio->recordedBytes = 4;
  audio->Hold();
  Microphone mic(audio);
  EXPECT_EQ(mic.OpenAsync(16000, ""), 0);
  ASSERT_TRUE(audio->WaitOpensEntered(1));
  mic.Close();
  EXPECT_FALSE(mic.OpenPending());
  // A new open waits for the abandoned opener and starts none meanwhile.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(mic.OpenAsync(16000, ""), 0);
  EXPECT_EQ(audio->counts->opensEntered, 1);
  audio->Release();
  // The abandoned opener destroys its own stream.
  ASSERT_TRUE(audio->WaitRecordingsDestroyed(1));
  EXPECT_NE(audio->counts->destroyedOn[0], std::this_thread::get_id());
  EXPECT_EQ(PollOpen(mic, 16000, ""), 1);
  EXPECT_EQ(audio->counts->opensEntered, 2);
  // The owner holds the second stream, never the first.
  std::vector<std::int16_t> samples;
  ASSERT_EQ(mic.Read(samples), 2);
  EXPECT_THAT(samples, ElementsAre(2, 2));
  mic.Close();
  EXPECT_EQ(audio->counts->recordingsMade, 2);
  EXPECT_EQ(audio->counts->recordingsDestroyed, 2);
}

TEST(MicrophoneAsyncOpen, SynchronousOpenWaitsForAnAbandonedOpener) {
  auto audio = FourDevices();
  audio->Hold();
  Microphone mic(audio);
  EXPECT_EQ(mic.OpenAsync(16000, ""), 0);
  ASSERT_TRUE(audio->WaitOpensEntered(1));
  std::thread releaser([&] {
    audio->WaitOpensEntered(1);
    audio->Release();
  });
  // Open closes the pending open and joins its opener before opening anew;
  // the held opener is released from the other thread.
  EXPECT_TRUE(mic.Open(16000, ""));
  releaser.join();
  EXPECT_EQ(audio->counts->recordingsMade, 2);
  EXPECT_EQ(audio->counts->recordingsDestroyed, 1);
}

TEST(MicrophoneAsyncOpen, DestroyingWaitsForARunningOpener) {
  auto audio = FourDevices();
  audio->Hold();
  auto mic = std::make_unique<Microphone>(audio);
  EXPECT_EQ(mic->OpenAsync(16000, ""), 0);
  ASSERT_TRUE(audio->WaitOpensEntered(1));
  std::thread destroyer([&] { mic.reset(); });
  audio->Release();
  destroyer.join();
  // By the time the destructor returned the opener had made its stream and
  // destroyed it.
  std::lock_guard lock(audio->counts->mutex);
  EXPECT_EQ(audio->counts->opensLeft, 1);
  EXPECT_EQ(audio->counts->recordingsMade, 1);
  EXPECT_EQ(audio->counts->recordingsDestroyed, 1);
}

}  // namespace
}  // namespace hv
