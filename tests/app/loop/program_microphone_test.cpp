// The voice loop's microphone over the program's: the voice loop's open is
// the asynchronous one, and reads append to what the loop already holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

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

}  // namespace
}  // namespace hv
