// A spoken recording through the microphone into the recogniser: espeak-ng
// says "jack", "hello there" and "jack" with quiet noise between, SDL's disk
// audio driver plays the file into the microphone, and every read goes to
// the recogniser over the scripted fake library (speech from the chunks'
// loudness, the decoder answering in segment order). The words' voiced
// spans come from the file's own energy, so the bounds hold for other
// espeak-ng voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "scripted_whisper.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/speech_runtime/spoken_words.h"
#include "voice/microphone.h"
#include "voice/voice_recognizer.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

constexpr int kChunk = kVoiceChunkSamples;
constexpr float kRmsFactor = 20.0f;  // the fake VAD's probability per unit of RMS
// A chunk this loud is speech to the fake VAD at unit gain (p >= startp).
constexpr double kSpeechRms = 0.5 / kRmsFactor;
// Quiet runs shorter than this many chunks belong to the word around them
// (the recogniser closes a segment after 0.35 s, 11 chunks).
constexpr int kJoinChunks = 11;
// The pre-roll with the chunk that opens a segment, and the closing silence,
// each with one chunk of slack for where in its chunk the word starts.
constexpr long kMostBefore = 4800 + 2 * kChunk;
constexpr long kMostAfter = kJoinChunks * kChunk + kChunk;

std::vector<std::int16_t> ReadRaw(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct Span {
  long begin;  // first sample
  long end;    // one past the last
};

// The runs of speech-loud chunks, quiet gaps shorter than kJoinChunks
// joined.
std::vector<Span> VoicedSpans(const std::vector<std::int16_t>& samples) {
  std::vector<Span> spans;
  int quiet = 0;
  for (std::size_t at = 0; at + kChunk <= samples.size(); at += kChunk) {
    double sum = 0.0;
    for (int i = 0; i < kChunk; ++i) {
      const double x = samples[at + static_cast<std::size_t>(i)] / 32768.0;
      sum += x * x;
    }
    if (std::sqrt(sum / kChunk) < kSpeechRms) {
      ++quiet;
      continue;
    }
    const long begin = static_cast<long>(at);
    if (!spans.empty() && quiet < kJoinChunks) {
      spans.back().end = begin + kChunk;
    } else {
      spans.push_back({begin, begin + kChunk});
    }
    quiet = 0;
  }
  return spans;
}

// Where in `fed`, from `from` on, the decoded segment (the fed samples
// scaled by one factor, clipped at full scale, then zero-padded) begins;
// `length` samples of it are fed audio. The two "jack"s are the same
// samples, so each search starts past the previous segment.
std::optional<long> FindSegment(const std::vector<std::int16_t>& fed, const std::vector<float>& decoded,
                                std::size_t length, std::size_t from) {
  // Sample points to compare, away from the clipping.
  std::vector<std::size_t> probes;
  for (std::size_t i = 0; i < length && probes.size() < 64; i += std::max<std::size_t>(1, length / 64))
    if (std::fabs(decoded[i]) > 0.001f && std::fabs(decoded[i]) < 0.9f) probes.push_back(i);
  if (probes.size() < 8) return std::nullopt;
  const std::size_t first = probes[0];
  for (std::size_t off = from; off + length <= fed.size(); ++off) {
    const float sample = fed[off + first];
    if (sample == 0) continue;
    const float scale = decoded[first] / sample;
    if (scale <= 0.0f) continue;
    const bool all = std::all_of(probes.begin(), probes.end(), [&](std::size_t i) {
      return std::fabs(decoded[i] - scale * fed[off + i]) <= 0.002f * std::fabs(decoded[i]) + 1e-6f;
    });
    if (all) return static_cast<long>(off);
  }
  return std::nullopt;
}

TEST(SpokenMicrophone, ThreeWordsRecordedThroughTheDiskDriverAreThreeUtterances) {
  if (!test::HaveSpeechTools()) {
    GTEST_SKIP() << "espeak-ng and sox make the spoken sound (scripts/install-deps.sh installs them)";
  }
  test::InChild([] {
    test::ScratchDir scratch;
    const fs::path dir = scratch.path();
    ASSERT_TRUE(test::MakeSpokenWords(dir));
    const std::string make = "cd '" + dir.string() +
                             "' && sox quiet.wav jack.wav quiet.wav hello.wav quiet.wav jack.wav quiet.wav"
                             " -t raw -e signed-integer words.raw";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::vector<std::int16_t> file = ReadRaw(dir / "words.raw");
    const std::vector<Span> spans = VoicedSpans(file);
    ASSERT_EQ(spans.size(), 3u) << "the spoken file's words";

    const fs::path voice = dir / "voice";
    fs::create_directories(voice);
    test::FakeWhisperControl* control = test::LoadScriptedRuntime(voice);
    ASSERT_NE(control, nullptr);
    test::ScriptWordTokens(*control);
    control->script.nVocab = 100;
    control->script.vadFromRms = kRmsFactor;
    control->script.answers = {"Jack.", "Hello there.", "Jack."};
    test::WriteModelFile(voice / kVadModelFile, 10, 1);
    test::WriteModelFile(voice / kDefaultSpeechModel, 20, 2);

    test::ScopedEnv env;
    env.Set("SDL_AUDIODRIVER", "disk")
        .Set("SDL_DISKAUDIOFILEIN", (dir / "words.raw").string())
        .Set("SDL_DISKAUDIOFILE", (dir / "out.raw").string())
        .Set("SDL_DISKAUDIODELAY", "1")
        .Unset("HV_TEST_SLOW_AUDIO_MS");

    test::LogCapture log;
    VoiceRecognizer recognizer;
    recognizer.tuning().rescue = 0;  // one decode per segment
    ASSERT_TRUE(recognizer.Start(voice, "jack"));
    {
      Microphone mic;
      ASSERT_TRUE(mic.Open(kVoiceSampleRate, ""));
      // The whole file, then a second of the driver's silence that closes
      // the last segment on its own. The driver records many times faster
      // than a microphone, so the file (longer than the recogniser's 8 s
      // backlog) could all be read while the worker waits for a processor,
      // and the backlog would drop its start: each read is drained before
      // the next, as a microphone's own pace would allow.
      const std::size_t want = file.size() + kVoiceSampleRate;
      std::vector<std::int16_t> fed;
      std::vector<std::int16_t> chunk;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (fed.size() < want && std::chrono::steady_clock::now() < deadline) {
        if (mic.Read(chunk) == 0) {
          std::this_thread::yield();
          continue;
        }
        fed.insert(fed.end(), chunk.begin(), chunk.end());
        recognizer.Feed(chunk);
        recognizer.Drain();
      }
      EXPECT_FALSE(log.Contains("backlog dropped"));
      ASSERT_GE(fed.size(), want);
      ASSERT_TRUE(std::equal(file.begin(), file.end(), fed.begin())) << "the recording differs from the file";
      mic.Close();
      recognizer.Flush();

      const std::vector<VoiceResult> results = recognizer.TakeResults();
      ASSERT_EQ(results.size(), 3u);
      EXPECT_EQ(results[0].text, "Jack.");
      EXPECT_TRUE(results[0].heard);
      EXPECT_EQ(results[1].text, "Hello there.");
      EXPECT_FALSE(results[1].heard);
      EXPECT_EQ(results[2].text, "Jack.");
      EXPECT_TRUE(results[2].heard);
      EXPECT_EQ(log.LinesStartingWith("voice: utterance").size(), 3u);

      ASSERT_EQ(control->seen.calls.size(), 3u);
      long previousEnd = 0;
      for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "segment " << i);
        const std::vector<float>& decoded = control->seen.calls[i].samples;
        const auto length = static_cast<std::size_t>(std::lround(results[i].duration * kVoiceSampleRate));
        ASSERT_LE(length, decoded.size());
        const std::optional<long> start = FindSegment(fed, decoded, length, static_cast<std::size_t>(previousEnd));
        ASSERT_TRUE(start.has_value()) << "the decoded segment is not fed audio";
        const long end = *start + static_cast<long>(length);
        previousEnd = end;
        EXPECT_LE(*start, spans[i].begin);
        EXPECT_GE(end, spans[i].end);
        EXPECT_LE(spans[i].begin - *start, kMostBefore);
        EXPECT_LE(end - spans[i].end, kMostAfter);
      }
    }
    recognizer.Stop();
    sdl::QuitSubSystem(sdl::kInitAudio);
  });
}

}  // namespace
}  // namespace hv
