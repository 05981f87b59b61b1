// The audio capture: the channel choice of HV_CAPTURE_CHANNELS, the WAV
// file's bytes (checked against a header built here by hand and by sox),
// blocks in step with the game clock, the stop at the WAV size limit and a
// file that cannot be written.
#include "app/loop/audio_capture.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

std::uint32_t U32At(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Holds the process's file size limit at `bytes` (writes past it fail with
// EFBIG instead of raising SIGXFSZ) until it goes out of scope.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : oldHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*oldHandler_)(int);
};

// A mixer that writes a ramp, so that a block's place in the buffer shows.
struct RampMix {
  float next = 0.0f;
  int calls = 0;
  void operator()(float* out, std::uint32_t frames, std::uint32_t channels) {
    ++calls;
    for (std::size_t i = 0; i < std::size_t{frames} * channels; ++i) out[i] = next++;
  }
};

TEST(AudioCapture, ChannelsFromTheEnvironmentValue) {
  struct Case {
    const char* value;
    int channels;
  };
  const Case cases[] = {{nullptr, 2}, {"4", 2}, {"5", 2},  {"7", 2},   {"0", 2},  {"six", 2},
                        {"", 2},      {"6", 6}, {"8", 8},  {"8x", 8},  {"6 ch", 6}, {" 6", 6},
                        {"66", 2},    {"-6", 2}, {"99999999999999999999", 2}};
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureChannels(c.value), c.channels) << (c.value ? c.value : "(unset)");
  }
}

TEST(AudioCapture, EmptyCaptureIsAHeaderOnly) {
  test::ScratchDir dir;
  test::LogCapture log;
  ASSERT_TRUE(WriteCaptureWav(dir / "empty.wav", {}, 2));
  const auto bytes = test::ReadFileBytes(dir / "empty.wav");
  // The header of a stereo float file with no data, byte by byte.
  const std::vector<unsigned char> expected = {
      'R', 'I', 'F', 'F', 36,   0,    0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0,   0,  3, 0,
      2,   0,   0x80, 0xBB, 0,  0,    0, 0xDC, 5, 0,   8,   0,   32,  0,   'd', 'a', 't', 'a', 0,   0,  0, 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(log.Lines("info"), std::vector<std::string>{"audio capture: 0 s written to " + (dir / "empty.wav").string()});
}

TEST(AudioCapture, TenSecondsOfStereo) {
  test::ScratchDir dir;
  test::LogCapture log;
  const std::vector<float> samples(960'000, 0.25f);
  ASSERT_TRUE(WriteCaptureWav(dir / "ten.wav", samples, 2));
  const auto bytes = test::ReadFileBytes(dir / "ten.wav");
  ASSERT_EQ(bytes.size(), 44u + 3'840'000u);
  EXPECT_EQ(U32At(bytes, 4), 3'840'036u);
  EXPECT_EQ(U32At(bytes, 40), 3'840'000u);
  float last = 0.0f;
  std::memcpy(&last, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(last, 0.25f);
  EXPECT_TRUE(log.Contains("audio capture: 10 s written to " + (dir / "ten.wav").string()));

  // sox reads it as 48 kHz float of that length.
  if (!fs::exists("/usr/bin/soxi")) GTEST_SKIP() << "sox is not installed";
  test::RunOptions options;
  options.workDir = dir.path();
  options.program = "/usr/bin/soxi";
  const test::RunResult r = test::RunProgram({(dir / "ten.wav").string()}, options);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Channels       : 2"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Sample Rate    : 48000"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("= 480000 samples"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("32-bit Floating Point PCM"), std::string::npos) << r.out;
}

TEST(AudioCapture, EightChannelHeader) {
  test::ScratchDir dir;
  test::LogCapture log;
  const std::vector<float> samples(8 * 4800, 0.0f);
  ASSERT_TRUE(WriteCaptureWav(dir / "eight.wav", samples, 8));
  const auto bytes = test::ReadFileBytes(dir / "eight.wav");
  ASSERT_GE(bytes.size(), 44u);
  EXPECT_EQ(bytes[22], 8);                  // channels
  EXPECT_EQ(U32At(bytes, 28), 8u * 192000u);  // bytes a second
  EXPECT_EQ(bytes[32], 32);                 // bytes a sample frame
  EXPECT_EQ(U32At(bytes, 40), 8u * 4800u * 4u);
  EXPECT_TRUE(log.Contains("audio capture: 0.1 s written to "));
}

TEST(AudioCapture, FileThatCannotBeWrittenIsAWarningNotAWrittenLine) {
  test::ScratchDir dir;
  test::LogCapture log;
  const std::vector<float> samples(96, 0.0f);
  EXPECT_FALSE(WriteCaptureWav(dir / "missing" / "out.wav", samples, 2));
  EXPECT_FALSE(WriteCaptureWav(dir.path(), samples, 2));  // a folder
  EXPECT_FALSE(log.Contains("written to"));
  EXPECT_EQ(log.LinesStartingWith("audio capture: cannot open ").size(), 1u) << log.Text();
  EXPECT_EQ(log.LinesStartingWith("audio capture: cannot put the capture at ").size(), 1u) << log.Text();
  fs::path folderTemp = dir.path();
  folderTemp += ".tmp";
  EXPECT_FALSE(fs::exists(folderTemp)) << "the temporary beside the folder is removed";
}

// A write that fails part way (a full disk; here the file size limit)
// leaves the capture an earlier run wrote as it was, and no temporary.
TEST(AudioCapture, FailedWriteKeepsTheEarlierCapture) {
  test::ScratchDir dir;
  const fs::path wav = dir / "out.wav";
  ASSERT_TRUE(WriteCaptureWav(wav, std::vector<float>(96, 0.5f), 2));
  const std::vector<unsigned char> before = test::ReadFileBytes(wav);
  test::LogCapture log;
  {
    FileSizeLimit limit(4096);
    EXPECT_FALSE(WriteCaptureWav(wav, std::vector<float>(4800, 0.25f), 2));
  }
  EXPECT_TRUE(log.Contains("audio capture: writing " + wav.string() + " failed: ")) << log.Text();
  EXPECT_FALSE(log.Contains("written to"));
  EXPECT_EQ(test::ReadFileBytes(wav), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary is left";
}

TEST(AudioCapture, BlocksFollowTheGameClock) {
  test::ScratchDir dir;
  AudioCapture capture(dir / "c.wav");
  RampMix mix;
  std::uint64_t frames = 0;
  // 60 ticks of a 60 Hz game: one second, 800 frames a tick.
  for (int i = 0; i < 60; ++i) frames += capture.MixFor(1.0f / 60.0f, std::ref(mix));
  EXPECT_EQ(frames, 48'000u);
  EXPECT_EQ(capture.channels(), 2);
  ASSERT_EQ(capture.samples().size(), 96'000u);
  // Each block went to the end of the buffer.
  for (std::size_t i = 0; i < capture.samples().size(); i += 997) EXPECT_EQ(capture.samples()[i], static_cast<float>(i));
  // A 144 Hz clock: fractions carry over; two seconds are 96000 frames.
  AudioCapture uneven(dir / "u.wav");
  RampMix silence;
  frames = 0;
  for (int i = 0; i < 288; ++i) frames += uneven.MixFor(1.0 / 144.0, std::ref(silence));
  EXPECT_EQ(frames, 96'000u);
}

TEST(AudioCapture, WithoutAFileTheSoundStillAdvancesInStereo) {
  setenv("HV_CAPTURE_CHANNELS", "8", 1);
  AudioCapture capture{fs::path()};
  RampMix mix;
  EXPECT_EQ(capture.MixFor(0.5, std::ref(mix)), 24'000u);
  unsetenv("HV_CAPTURE_CHANNELS");
  EXPECT_EQ(mix.calls, 1);
  EXPECT_EQ(mix.next, 48'000.0f);  // stereo
  EXPECT_EQ(capture.channels(), 2);
  EXPECT_TRUE(capture.samples().empty());
  EXPECT_TRUE(capture.Write());
}

TEST(AudioCapture, ChannelsAreReadOnceAtTheFirstBlock) {
  test::ScratchDir dir;
  setenv("HV_CAPTURE_CHANNELS", "6", 1);
  AudioCapture capture(dir / "six.wav");
  RampMix mix;
  capture.MixBlock(100, std::ref(mix));
  setenv("HV_CAPTURE_CHANNELS", "8", 1);
  capture.MixBlock(100, std::ref(mix));
  unsetenv("HV_CAPTURE_CHANNELS");
  EXPECT_EQ(capture.channels(), 6);
  EXPECT_EQ(capture.samples().size(), 1200u);
  test::LogCapture log;
  ASSERT_TRUE(capture.Write());
  EXPECT_EQ(test::ReadFileBytes(dir / "six.wav").size(), 44u + 4800u);
}

// The data size is a 32-bit number: the capture stops at the limit (here a
// small one) with one warning and writes what it holds.
TEST(AudioCapture, StopsAtTheSizeLimitWithOneWarning) {
  test::ScratchDir dir;
  test::LogCapture log;
  const std::uint64_t limit = 1000 * 8 + 4;  // 1000 stereo frames and half of one
  AudioCapture capture(dir / "full.wav", limit);
  RampMix mix;
  for (int i = 0; i < 3; ++i) capture.MixBlock(400, std::ref(mix));
  EXPECT_TRUE(capture.stopped());
  EXPECT_EQ(capture.samples().size(), 2000u);
  EXPECT_EQ(capture.samples().back(), 1999.0f);  // the part of the third block that fits
  capture.MixBlock(400, std::ref(mix));
  EXPECT_EQ(mix.calls, 4);  // the sound goes on
  EXPECT_EQ(capture.samples().size(), 2000u);
  EXPECT_EQ(log.Lines("warn").size(), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("audio capture: 0.0 s captured, as much as a WAV file holds")) << log.Text();
  ASSERT_TRUE(capture.Write());
  const auto bytes = test::ReadFileBytes(dir / "full.wav");
  EXPECT_EQ(U32At(bytes, 40), 8000u);
  EXPECT_EQ(U32At(bytes, 4), 8036u);
}

TEST(AudioCapture, TheDefaultLimitKeepsTheRiffSizeIn32Bits) {
  EXPECT_EQ(kWavDataLimitBytes + 36, 0xFFFFFFFFull);
}

}  // namespace
}  // namespace hv
