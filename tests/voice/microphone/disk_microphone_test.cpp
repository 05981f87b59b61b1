// The microphone over SDL itself with SDL's disk audio driver: the recording
// device reads a raw 16-bit mono file that the test writes (then gives
// silence), the playback device writes what it plays to another file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "voice/microphone.h"

namespace hv {
namespace {

using testing::Contains;
using testing::MatchesRegex;

constexpr auto kBound = std::chrono::seconds(60);

void WriteSamples(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
}

std::vector<char> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A ramp that never reaches zero, so the recorded samples stand out from the
// drivers' silence.
std::vector<std::int16_t> Ramp(int count) {
  std::vector<std::int16_t> samples;
  for (int i = 0; i < count; ++i) samples.push_back(static_cast<std::int16_t>((i * 37) % 20000 + 1));
  return samples;
}

// SDL's audio under the disk driver for one test; quit again afterwards so
// the next test starts it with its own variables.
class DiskMicrophone : public testing::Test {
 protected:
  void SetUp() override {
    env_.Set("SDL_AUDIODRIVER", "disk")
        .Set("SDL_DISKAUDIOFILEIN", (dir_.path() / "in.raw").string())
        .Set("SDL_DISKAUDIOFILE", (dir_.path() / "out.raw").string())
        .Set("SDL_DISKAUDIODELAY", "1")
        .Unset("HV_TEST_SLOW_AUDIO_MS");
  }
  void TearDown() override { sdl::QuitSubSystem(sdl::kInitAudio); }

  // Reads until `count` samples came or the bound passed.
  static std::vector<std::int16_t> ReadAtLeast(Microphone& mic, std::size_t count) {
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> chunk;
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (all.size() < count && std::chrono::steady_clock::now() < deadline) {
      if (mic.Read(chunk) == 0) {
        std::this_thread::yield();
        continue;
      }
      all.insert(all.end(), chunk.begin(), chunk.end());
    }
    return all;
  }

  test::ScratchDir dir_;
  test::ScopedEnv env_;
};

TEST_F(DiskMicrophone, ReadsTheFilesSamplesInOrderThenSilence) {
  const std::vector<std::int16_t> file = Ramp(5000);
  WriteSamples(dir_.path() / "in.raw", file);
  test::LogCapture log;
  Microphone mic;
  ASSERT_TRUE(mic.Open(16000, ""));
  const std::vector<std::int16_t> got = ReadAtLeast(mic, file.size() + 2000);
  ASSERT_GE(got.size(), file.size() + 2000);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin())) << "the recording differs from the file";
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(file.size()), got.end(),
                          [](std::int16_t s) { return s == 0; }));
  const std::vector<std::string> lines = log.LevelLines();
  EXPECT_THAT(lines, Contains(MatchesRegex("info microphone: recording at 16000 Hz \\(opened in [0-9]+\\.[0-9][0-9] s\\)")));
  EXPECT_THAT(lines, Contains(MatchesRegex("info audio: SDL driver disk \\(built in: .*disk.*\\), playback devices: .*")));
  EXPECT_THAT(lines, Contains(MatchesRegex("info audio: recording devices: .+")));
}

TEST_F(DiskMicrophone, AMissingInputFileFailsBothOpens) {
  test::LogCapture log;
  Microphone mic;
  EXPECT_FALSE(mic.Open(16000, ""));
  EXPECT_THAT(log.LevelLines(), Contains(MatchesRegex("warn microphone: no recording device: .+")));
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  int result = 0;
  while ((result = mic.OpenAsync(16000, "")) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  EXPECT_EQ(result, 2);
}

TEST_F(DiskMicrophone, AsynchronousOpenRecordsTheFile) {
  const std::vector<std::int16_t> file = Ramp(3000);
  WriteSamples(dir_.path() / "in.raw", file);
  Microphone mic;
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  int result = 0;
  while ((result = mic.OpenAsync(16000, "")) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(result, 1);
  const std::vector<std::int16_t> got = ReadAtLeast(mic, file.size());
  ASSERT_GE(got.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
}

// An open given up at once: the abandoned opener closes the device it got
// on its own thread, and the next open records the file from its start.
TEST_F(DiskMicrophone, AnOpenGivenUpLeavesTheNextOneTheWholeFile) {
  const std::vector<std::int16_t> file = Ramp(3000);
  WriteSamples(dir_.path() / "in.raw", file);
  Microphone mic;
  ASSERT_EQ(mic.OpenAsync(16000, ""), 0);
  mic.Close();
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  int result = 0;
  while ((result = mic.OpenAsync(16000, "")) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  ASSERT_EQ(result, 1);
  const std::vector<std::int16_t> got = ReadAtLeast(mic, file.size());
  ASSERT_GE(got.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), got.begin()));
}

// The playback device plays silence whenever its queue runs dry, so the
// played file holds the recorded samples in order with silence around and
// perhaps between them.
TEST_F(DiskMicrophone, MonitoringPlaysTheRecordedSamples) {
  const std::vector<std::int16_t> file = Ramp(4000);
  WriteSamples(dir_.path() / "in.raw", file);
  std::vector<std::int16_t> played;
  {
    Microphone mic;
    ASSERT_TRUE(mic.Open(16000, ""));
    ASSERT_TRUE(mic.SetMonitoring(true));
    ASSERT_GE(ReadAtLeast(mic, file.size()).size(), file.size());
    // No more reads: the silence after the file would fill the monitor's
    // queue and have it cleared. Wait until the playback file holds the
    // recorded samples.
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<char> bytes = ReadBytes(dir_.path() / "out.raw");
      // The driver may not have written a whole sample yet, and an empty
      // vector's data may be null, which memcpy must not be given.
      std::vector<float> floats(bytes.size() / sizeof(float));
      if (!floats.empty()) std::memcpy(floats.data(), bytes.data(), floats.size() * sizeof(float));
      played.clear();
      for (const float f : floats)
        if (f != 0.0f) played.push_back(static_cast<std::int16_t>(std::lround(f * 32768.0f)));
      if (played.size() >= file.size()) break;
      std::this_thread::yield();
    }
  }
  ASSERT_GE(played.size(), file.size());
  EXPECT_TRUE(std::equal(file.begin(), file.end(), played.begin())) << "the monitor played other samples";
}

}  // namespace
}  // namespace hv
