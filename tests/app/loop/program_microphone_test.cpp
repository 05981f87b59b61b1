// The voice loop's microphone over the program's: the voice loop's open is
// the asynchronous one, and reads append to what the loop already holds;
// the voice loop polls that open until the stream is there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/loop/voice_loop.h"
#include "app/loop/voice_upkeep.h"
#include "voice/microphone/fake_microphone_audio.h"

namespace hv {
namespace {

using testing::ElementsAre;

TEST(ProgramMicrophone, OpensAsynchronouslyAndAppendsWhatItReads) {
  auto audio = std::make_shared<test::FakeMicrophoneAudio>();
  audio->recordedBytes = 6;
  audio->Hold();
  ProgramMicrophone mic(audio);
  EXPECT_EQ(mic.Open(16000, ""), 0);
  EXPECT_TRUE(mic.OpenPending());
  EXPECT_FALSE(mic.IsOpen());
  audio->Release();
  const auto deadline = std::chrono::steady_clock::now() + test::kWaitBound;
  int result = 0;
  while ((result = mic.Open(16000, "")) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(result, 1);
  EXPECT_TRUE(mic.IsOpen());
  EXPECT_FALSE(mic.OpenPending());

  std::vector<std::int16_t> samples{7};
  mic.Read(samples);
  EXPECT_THAT(samples, ElementsAre(7, 1, 1, 1));
  mic.Read(samples);  // nothing more recorded
  EXPECT_THAT(samples, ElementsAre(7, 1, 1, 1));
  EXPECT_TRUE(mic.SetMonitoring(true));
  mic.Close();
  EXPECT_FALSE(mic.IsOpen());
  EXPECT_TRUE(mic.SetMonitoring(false));
  EXPECT_FALSE(mic.SetMonitoring(true));
}

// A recogniser that is ready at once and notes the size of every feed.
struct CountingRecognizer final : SpeechRecognizer {
  explicit CountingRecognizer(std::vector<std::size_t>& fed) : fed_(fed) {}
  void Start(const std::string&, std::string_view) override {}
  void Reset() override {}
  int State() override { return kRecognizerReady; }
  int FailureReason() override { return 0; }
  bool Feed(std::span<const std::int16_t> samples) override {
    fed_.push_back(samples.size());
    return false;
  }
  bool Drain() override { return false; }
  std::string LatestWord() override { return {}; }
  std::string HeardText() override { return {}; }

 private:
  std::vector<std::size_t>& fed_;
};

// The voice loop over the program's microphone and the fake audio, asking
// for the microphone every frame, with a recogniser that notes each feed.
struct VoiceLoopRig {
  VoiceLoopRig() {
    audio->recordedBytes = 6;
    page.inputOn = true;
    frame.seconds = 1.0 / 60.0;
    frame.window = frame.devices = true;
    frame.gameAsks = true;
  }
  void Frame() { loop.Frame(page, frame); }
  // Frames until the microphone is open, or the wait bound passes.
  void FramesUntilOpen() {
    const auto deadline = std::chrono::steady_clock::now() + test::kWaitBound;
    while (!mic.IsOpen() && std::chrono::steady_clock::now() < deadline) {
      Frame();
      std::this_thread::yield();
    }
  }

  std::shared_ptr<test::FakeMicrophoneAudio> audio = std::make_shared<test::FakeMicrophoneAudio>();
  ProgramMicrophone mic{audio};
  std::vector<std::size_t> fed;
  VoiceLoop loop{mic, [this] { return std::make_unique<CountingRecognizer>(fed); }, [](std::string_view) {}, "voice"};
  VoicePage page;
  VoiceFrame frame;
};

// The open is under way while the device opens on the opener thread; the
// loop asks again every frame, and the frame that finds the stream reads
// what it recorded into the recogniser.
TEST(ProgramMicrophone, TheVoiceLoopPollsTheOpenUntilTheRecordingReachesTheRecognizer) {
  VoiceLoopRig r;
  r.audio->Hold();
  r.Frame();
  ASSERT_TRUE(r.audio->WaitOpensEntered(1));
  r.Frame();
  EXPECT_TRUE(r.mic.OpenPending());
  EXPECT_EQ(r.page.status, (VoiceStatusKeys{"pc_mic_waiting", "pc_mic_st_loading"}));
  EXPECT_TRUE(r.fed.empty());

  r.audio->Release();
  r.FramesUntilOpen();
  ASSERT_TRUE(r.mic.IsOpen()) << "the loop never took the opened stream";
  EXPECT_EQ(r.fed, std::vector<std::size_t>{3});
  EXPECT_EQ(r.page.status, (VoiceStatusKeys{"pc_mic_say_jack", "pc_mic_no_word"}));
  r.loop.Close();
  std::lock_guard lock(r.audio->counts->mutex);
  EXPECT_EQ(r.audio->counts->recordingsMade, 1);
  EXPECT_EQ(r.audio->counts->recordingsDestroyed, 1);
}

// An open given up while its device still opens (here the device row
// changed) holds the next open back until the abandoned one has ended:
// the page waits for the microphone meanwhile, and then the new device
// opens and records.
TEST(ProgramMicrophone, AnOpenHeldBackByAnAbandonedOneStillWaits) {
  VoiceLoopRig r;
  r.audio->Hold();
  r.Frame();
  ASSERT_TRUE(r.audio->WaitOpensEntered(1));
  r.page.device = "USB microphone";
  r.Frame();
  EXPECT_FALSE(r.mic.IsOpen());
  EXPECT_EQ(r.page.status, (VoiceStatusKeys{"pc_mic_waiting", "pc_mic_st_loading"}));
  r.Frame();
  EXPECT_EQ(r.page.status, (VoiceStatusKeys{"pc_mic_waiting", "pc_mic_st_loading"}));
  EXPECT_TRUE(r.fed.empty());

  r.audio->Release();
  r.FramesUntilOpen();
  ASSERT_TRUE(r.mic.IsOpen()) << "the new device never opened";
  EXPECT_EQ(r.fed, std::vector<std::size_t>{3});
  EXPECT_EQ(r.page.status, (VoiceStatusKeys{"pc_mic_say_jack", "pc_mic_no_word"}));
  r.loop.Close();
  std::lock_guard lock(r.audio->counts->mutex);
  EXPECT_EQ(r.audio->counts->recordingsMade, 2);
  EXPECT_EQ(r.audio->counts->recordingsDestroyed, 2) << "the abandoned open's stream was kept";
}

// An unplugged device records nothing again: the frame that finds it gone
// closes the microphone, and the loop opens it anew on the frames after,
// without the settings being touched.
TEST(ProgramMicrophone, TheVoiceLoopOpensAgainAfterTheDeviceWasRemoved) {
  VoiceLoopRig r;
  r.FramesUntilOpen();
  ASSERT_TRUE(r.mic.IsOpen());
  ASSERT_EQ(r.fed, std::vector<std::size_t>{3});

  r.audio->RemoveDevices();
  r.Frame();
  ASSERT_FALSE(r.mic.IsOpen()) << "the removed device was kept open";
  r.Frame();
  EXPECT_TRUE(r.mic.IsOpen() || r.mic.OpenPending()) << "the loop did not open again";
  r.FramesUntilOpen();
  ASSERT_TRUE(r.mic.IsOpen());
  EXPECT_EQ(r.fed.back(), 3u) << "the new recording did not reach the recogniser";
  EXPECT_EQ(r.page.status, (VoiceStatusKeys{"pc_mic_say_jack", "pc_mic_no_word"}));
  r.loop.Close();
  std::lock_guard lock(r.audio->counts->mutex);
  EXPECT_EQ(r.audio->counts->recordingsMade, 2);
  EXPECT_EQ(r.audio->counts->recordingsDestroyed, 2);
}

}  // namespace
}  // namespace hv
