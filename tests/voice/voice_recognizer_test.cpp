// The recogniser over the scripted fake library: starting and its failures,
// the backlog, the segmentation of scripted VAD probabilities, the automatic
// gain, the published results and the worker's thread handling. Every test
// that loads the library runs in a forked child. Waits go through Drain,
// Flush and bounded waits on conditions, never sleeps.
#include "voice/voice_recognizer.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scripted_whisper.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::FakeDecode;
using test::FakeWhisperControl;
using test::InChild;

constexpr int kVocab = 100;
constexpr int kChunk = kVoiceChunkSamples;
constexpr float kStrong = 0.9f;
constexpr float kWeak = 0.3f;  // at least half of startp: a bridge
constexpr float kQuiet = 0.1f;

// A one-shot gate a fake hook waits at until the test opens it, telling
// the test that it was reached.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool reached = false;
  bool open = false;

  static void Hook(void* user) {
    auto* gate = static_cast<Gate*>(user);
    std::unique_lock lock(gate->mutex);
    gate->reached = true;
    gate->changed.notify_all();
    gate->changed.wait(lock, [gate] { return gate->open; });
  }
  bool WaitReached() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [this] { return reached; });
  }
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// The scripted library and the three files Start looks for, in a child's
// scratch folder.
struct Rig {
  test::ScratchDir scratch;
  fs::path folder = scratch.path();
  FakeWhisperControl* control = nullptr;

  bool Load() {
    control = test::LoadScriptedRuntime(folder);
    if (control == nullptr) return false;
    test::ScriptWordTokens(*control);
    control->script.nVocab = kVocab;
    test::WriteModelFile(folder / kVadModelFile, 10, 1);
    test::WriteModelFile(folder / kDefaultSpeechModel, 20, 2);
    return true;
  }
};

// The recogniser with the second look off, so that each segment is one
// whisper_full call.
void Prepare(VoiceRecognizer& recognizer) { recognizer.tuning().rescue = 0; }

// `chunks` chunks whose samples carry their chunk's number (200 + n), so
// that a decoded segment shows which fed audio it holds.
std::vector<std::int16_t> NumberedChunks(int chunks, int first = 0) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(chunks) * kChunk);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(200 + first + i / kChunk);
  return samples;
}

std::vector<float> Probs(std::initializer_list<std::pair<float, int>> runs) {
  std::vector<float> probs;
  for (const auto& [p, n] : runs) probs.insert(probs.end(), static_cast<std::size_t>(n), p);
  return probs;
}

constexpr int kLead = 12;  // quiet chunks ahead of each script: a full pre-roll

struct Segment {
  int openChunk;      // the chunk that opened it
  int preroll;        // samples up to and including that chunk
  std::size_t length; // samples decoded, before padding
  bool cut;
};

struct SegmentCase {
  const char* name;
  std::vector<float> probs;  // after the lead
  bool bridge;
  std::vector<Segment> segments;
};

// Checks a decoded segment against the numbered chunks that were fed: the
// decoder scales a segment by one factor, so the step between neighbouring
// chunks gives the factor and every sample its chunk.
void ExpectHoldsFedChunks(const std::vector<float>& decoded, const Segment& expected) {
  ASSERT_GE(decoded.size(), expected.length);
  ASSERT_GT(expected.length, static_cast<std::size_t>(expected.preroll));
  const float unit = decoded[static_cast<std::size_t>(expected.preroll)] -
                     decoded[static_cast<std::size_t>(expected.preroll) - 1];
  ASSERT_GT(unit, 0.0f);
  const int open = static_cast<int>(std::lround(decoded[static_cast<std::size_t>(expected.preroll) - 1] / unit)) - 200;
  EXPECT_EQ(open, expected.openChunk);
  int wrong = 0;
  for (std::size_t i = 0; i < expected.length; ++i) {
    const long p = expected.preroll;
    const long at = static_cast<long>(i);
    const long chunk = at < p ? expected.openChunk - (p - 1 - at) / kChunk : expected.openChunk + 1 + (at - p) / kChunk;
    if (std::fabs(decoded[i] / unit - static_cast<float>(200 + chunk)) > 0.1f) ++wrong;
  }
  EXPECT_EQ(wrong, 0) << "samples that are not the fed audio of their chunk";
  for (std::size_t i = expected.length; i < decoded.size(); ++i) ASSERT_EQ(decoded[i], 0.0f) << i;
}

const SegmentCase kSegmentCases[] = {
    {"OneStrongChunkOpensNothing", Probs({{kStrong, 1}, {kQuiet, 20}}), true, {}},
    {"TwoStrongOpenAtTheSecond", Probs({{kStrong, 3}, {kQuiet, 11}}), true, {{kLead + 1, 5312, 9024, false}}},
    {"ABridgedChunkOpensAtTheThirdWithVoicedThree", Probs({{kStrong, 1}, {kWeak, 1}, {kStrong, 1}, {kQuiet, 11}}),
     true, {{kLead + 2, 5312, 8512, false}}},
    {"TwoWeakChunksEndTheRun", Probs({{kStrong, 1}, {kWeak, 2}, {kStrong, 3}, {kQuiet, 11}}), true,
     {{kLead + 4, 5312, 9024, false}}},
    {"WithoutTheBridgeOneWeakChunkEndsTheRun", Probs({{kStrong, 1}, {kWeak, 1}, {kStrong, 3}, {kQuiet, 11}}), false,
     {{kLead + 3, 5312, 9024, false}}},
    {"TenQuietChunksDoNotCloseIt", Probs({{kStrong, 3}, {kQuiet, 10}, {kStrong, 1}, {kQuiet, 11}}), true,
     {{kLead + 1, 5312, 5312 + 512 + 10 * 512 + 512 + 3200, false}}},
    {"TheLongestSegmentIsCutAndSpeechStartsANewRun", Probs({{kStrong, 151}, {kQuiet, 11}}), true,
     {{kLead + 1, 5312, 80064, true}, {kLead + 149, 1024, 1024 + 512 + 3200, false}}},
    {"TwoVoicedChunksAreDiscarded", Probs({{kStrong, 2}, {kQuiet, 11}}), true, {}},
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class Segmentation : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(Segmentation, CutsTheFedAudioAsTheProbabilitiesSay) {
  InChild([] {
    const SegmentCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.control->script.vadProbs = Probs({{kQuiet, kLead}});
    rig.control->script.vadProbs.insert(rig.control->script.vadProbs.end(), c.probs.begin(), c.probs.end());
    rig.control->script.answers.assign(c.segments.size(), "Hello.");
    test::LogCapture capture;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    recognizer.tuning().bridge = c.bridge;
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    recognizer.Feed(NumberedChunks(kLead + static_cast<int>(c.probs.size())));
    recognizer.Drain();
    ASSERT_EQ(recognizer.state(), VoiceState::Ready);

    const std::vector<VoiceResult> results = recognizer.TakeResults();
    ASSERT_EQ(rig.control->seen.calls.size(), c.segments.size());
    ASSERT_EQ(results.size(), c.segments.size());
    const std::vector<std::string> lines = capture.LinesStartingWith("voice: utterance");
    ASSERT_EQ(lines.size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(results[i].duration, static_cast<float>(c.segments[i].length) / kVoiceSampleRate);
      ExpectHoldsFedChunks(rig.control->seen.calls[i].samples, c.segments[i]);
      EXPECT_EQ(lines[i].find(", cut)") != std::string::npos, c.segments[i].cut) << lines[i];
    }
    EXPECT_FALSE(capture.Contains("discarded")) << "only with diagnostics";
    EXPECT_FALSE(capture.Contains("VAD p="));
  });
}

INSTANTIATE_TEST_SUITE_P(Scripts, Segmentation, ::testing::ValuesIn(kSegmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceRecognizer, DiagnosticsLogEachChunkAndADiscardedSegment) {
  InChild([] {
    ::setenv("HV_VOICE_DIAGNOSTICS", "1", 1);
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.control->script.vadProbs = Probs({{kStrong, 2}, {kQuiet, 11}});
    test::LogCapture capture;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    recognizer.Feed(NumberedChunks(13));
    recognizer.Drain();
    EXPECT_TRUE(rig.control->seen.calls.empty());
    const std::vector<std::string> vad = capture.LinesStartingWith("voice: VAD p=");
    ASSERT_EQ(vad.size(), 13u);
    EXPECT_EQ(vad[0], "voice: VAD p=0.900 gain=1.00 speech=0 start=0/2 silence=0/11 voiced=0.000s");
    EXPECT_EQ(vad[2], "voice: VAD p=0.100 gain=1.00 speech=1 start=2/2 silence=0/11 voiced=0.064s");
    EXPECT_EQ(capture.LinesStartingWith("voice: discarded"),
              (std::vector<std::string>{"voice: discarded short VAD segment (0.064s voiced < 0.096s, 0.416s "
                                        "captured, 11 silence chunks)"}));
  });
}

TEST(VoiceRecognizer, FlushDecodesAnOpenSegmentAsCutWithThePartialChunkPadded) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.control->script.vadProbs = Probs({{kQuiet, kLead}, {kStrong, 5}});
    rig.control->script.answers = {"Hello."};
    test::LogCapture capture;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    std::vector<std::int16_t> fed = NumberedChunks(kLead + 4);
    fed.insert(fed.end(), 100, static_cast<std::int16_t>(200 + kLead + 4));
    recognizer.Feed(fed);
    recognizer.Flush();
    ASSERT_EQ(rig.control->seen.calls.size(), 1u);
    const std::vector<float>& decoded = rig.control->seen.calls[0].samples;
    ExpectHoldsFedChunks(decoded, {kLead + 1, 5312, 5312 + 2 * 512 + 100, true});
    // The rest of the padded chunk is silence (checked by the helper to the
    // end of the decoded samples).
    EXPECT_EQ(recognizer.TakeResults().at(0).duration, static_cast<float>(5312 + 3 * 512) / kVoiceSampleRate);
    EXPECT_EQ(capture.LinesStartingWith("voice: utterance").size(), 1u);
    EXPECT_TRUE(capture.Contains(", cut)"));

    // Nothing pending and no segment open: nothing more.
    recognizer.Flush();
    EXPECT_EQ(rig.control->seen.calls.size(), 1u);
    EXPECT_TRUE(recognizer.TakeResults().empty());
  });
}


struct MissingCase {
  const char* name;
  const char* missing;  // the file left out, or made a folder
  bool folder;
};

const MissingCase kMissingCases[] = {
    {"SpeechModel", kDefaultSpeechModel, false},
    {"VadModel", kVadModelFile, false},
    {"Library", kWhisperLibraryFile, false},
    {"SpeechModelIsAFolder", kDefaultSpeechModel, true},
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingFile : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingFile, FailsTheStartWithoutAWorker) {
  const MissingCase& c = GetParam();
  test::ScratchDir scratch;
  const fs::path folder = scratch.path();
  for (const char* file : {kDefaultSpeechModel, kVadModelFile, kWhisperLibraryFile}) {
    if (std::string(file) != c.missing) test::WriteModelFile(folder / file, 4, 1);
  }
  if (c.folder) fs::create_directory(folder / c.missing);
  test::LogCapture capture;
  VoiceRecognizer recognizer;
  EXPECT_FALSE(recognizer.Start(folder, "jack"));
  EXPECT_EQ(recognizer.state(), VoiceState::Failed);
  EXPECT_EQ(recognizer.detail(), VoiceDetail::FilesMissing);
  EXPECT_EQ(capture.LevelLines(), (std::vector<std::string>{"error voice: " + std::string(c.missing) +
                                                            " is missing from " + folder.string()}));
  EXPECT_FALSE(recognizer.Feed(NumberedChunks(4)));
  EXPECT_FALSE(recognizer.Drain()) << "returns at once: no worker";
  EXPECT_FALSE(recognizer.Flush());
}

INSTANTIATE_TEST_SUITE_P(Files, MissingFile, ::testing::ValuesIn(kMissingCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceRecognizer, FeedBeforeStartQueuesNothing) {
  VoiceRecognizer recognizer;
  EXPECT_FALSE(recognizer.Feed(NumberedChunks(4)));
  EXPECT_EQ(recognizer.state(), VoiceState::Off);
  EXPECT_FALSE(recognizer.Drain());
}

TEST(VoiceRecognizer, StartsThenIsReadyOnceTheModelsLoad) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    Gate load;
    rig.control->script.onInit = &Gate::Hook;
    rig.control->script.onInitUser = &load;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    EXPECT_EQ(recognizer.word(), "jack");
    ASSERT_TRUE(load.WaitReached());
    EXPECT_EQ(recognizer.state(), VoiceState::Starting);
    EXPECT_EQ(recognizer.detail(), VoiceDetail::Loading);
    // Drain waits for the load, which a helper lets finish.
    std::thread release([&load] { load.Open(); });
    recognizer.Drain();
    EXPECT_EQ(recognizer.state(), VoiceState::Ready);
    EXPECT_EQ(recognizer.detail(), VoiceDetail::None);
    release.join();
    recognizer.Stop();
    EXPECT_EQ(recognizer.state(), VoiceState::Off);
  });
}

TEST(VoiceRecognizer, ARuntimeThatDoesNotLoadFailsTheStart) {
  InChild([] {
    test::ScratchDir scratch;
    const fs::path folder = scratch.path();
    test::WriteModelFile(folder / kVadModelFile, 10, 1);
    test::WriteModelFile(folder / kDefaultSpeechModel, 20, 2);
    test::WriteModelFile(folder / kWhisperLibraryFile, 20, 3);  // no library
    VoiceRecognizer recognizer;
    ASSERT_TRUE(recognizer.Start(folder, "jack"));
    EXPECT_FALSE(recognizer.Drain());
    EXPECT_EQ(recognizer.state(), VoiceState::Failed);
    EXPECT_EQ(recognizer.detail(), VoiceDetail::RuntimeFailed);
    EXPECT_FALSE(recognizer.Feed(NumberedChunks(2)));
  });
}

TEST(VoiceRecognizer, AWorkerThatCannotStartFailsTheStartAndDrainReturns) {
  test::ScratchDir scratch;
  const fs::path folder = scratch.path();
  test::WriteModelFile(folder / kVadModelFile, 10, 1);
  test::WriteModelFile(folder / kDefaultSpeechModel, 20, 2);
  test::WriteModelFile(folder / kWhisperLibraryFile, 20, 3);
  test::LogCapture log;
  VoiceRecognizer recognizer;
  recognizer.SetThreadStartForTesting([](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category(), "thread start");
  });
  bool started = true;
  ASSERT_NO_THROW(started = recognizer.Start(folder, "jack"));
  EXPECT_FALSE(started);
  EXPECT_EQ(recognizer.state(), VoiceState::Failed);
  EXPECT_EQ(recognizer.detail(), VoiceDetail::RuntimeFailed);
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"error voice: the recogniser's thread cannot start (thread start: "
                                                   "Resource temporarily unavailable)"}));
  // No worker will wake a waiter: Drain and Feed answer at once.
  EXPECT_FALSE(recognizer.Feed(NumberedChunks(2)));
  EXPECT_FALSE(recognizer.Drain());
  recognizer.Stop();
  EXPECT_EQ(recognizer.state(), VoiceState::Off);
}

// The level of one chunk of a constant value, as the recogniser measures it.
double ChunkLevel(std::int16_t value) {
  const double s = value / 32768.0;
  return 10.0 * std::log10(s * s + 1e-12);
}

TEST(VoiceRecognizer, ABacklogKeepsTheNewestEightSecondsAndResetsTheSegmentation) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    Gate load;
    rig.control->script.onInit = &Gate::Hook;
    rig.control->script.onInitUser = &load;
    test::LogCapture capture;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    ASSERT_TRUE(load.WaitReached());
    std::vector<std::int16_t> nine(9 * 16000);
    for (std::size_t i = 0; i < nine.size(); ++i) nine[i] = static_cast<std::int16_t>(i / 16000 + 1);  // its second
    EXPECT_FALSE(recognizer.Feed(nine));
    EXPECT_EQ(capture.LevelLines(), (std::vector<std::string>{"warn voice: microphone backlog dropped 1.00 s of audio "
                                                              "(kept 8.00 s queued); resetting VAD segment"}));
    load.Open();
    recognizer.Drain();
    ASSERT_EQ(rig.control->seen.vadChunks.size(), 128000u / kChunk);
    // The first second was dropped: the first chunk is of the second,
    // lifted by the gain its level gives.
    const float gain = static_cast<float>(std::pow(10.0, (-62.0 - ChunkLevel(2)) / 20.0));
    EXPECT_NEAR(rig.control->seen.vadChunks.front().front(), 2.0f / 32768.0f * gain, 1e-7f);
    // One reset when the VAD loads, one for the backlog.
    EXPECT_EQ(rig.control->seen.models[test::kVadModel].vadResets, 2);
  });
}

TEST(VoiceRecognizer, TheGainLiftsTheNoiseFloorWithinItsLimitAndHoldsInsideASegment) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.control->script.vadProbs = Probs({{kQuiet, 20}, {kStrong, 12}, {kQuiet, 10}, {kQuiet, 7}});
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    auto feed = [&recognizer](int chunks, std::int16_t value) {
      recognizer.Feed(std::vector<std::int16_t>(static_cast<std::size_t>(chunks) * kChunk, value));
      recognizer.Drain();
    };
    const std::vector<std::vector<float>>& seen = rig.control->seen.vadChunks;
    // A loud history: no gain.
    feed(20, 8000);
    EXPECT_EQ(seen.back()[0], 8000 / 32768.0f);
    // Inside a segment the gain holds, though quiet chunks would now be
    // the history's tenth percentile.
    feed(2, 8000);
    feed(10, 3);
    EXPECT_EQ(seen.back()[0], 3 / 32768.0f);
    // Noise at about -80 dBFS is lifted to the -62 floor.
    recognizer.Reset();
    feed(10, 3);
    EXPECT_NEAR(-62.0 - ChunkLevel(3), 18.0, 1.0);
    const float lifted = static_cast<float>(std::pow(10.0, (-62.0 - ChunkLevel(3)) / 20.0));
    EXPECT_NEAR(seen.back()[0], 3 / 32768.0f * lifted, 1e-7f);
    // Below -100 dBFS (silence, counted as -100): the 30 dB limit, shown
    // on chunks of 1; a loud chunk then is clamped.
    recognizer.Reset();
    feed(1, 0);
    feed(5, 1);
    const float limit = static_cast<float>(std::pow(10.0, 30.0 / 20.0));
    EXPECT_NEAR(seen.back()[0], 1 / 32768.0f * limit, 1e-7f);
    feed(1, -30000);
    EXPECT_EQ(seen.back()[0], -1.0f);
    EXPECT_EQ(seen.size(), 49u);
  });
}

// A decode that answers `text` with p(word) `p` on the speech model.
FakeDecode Answer(const std::string& text, double p) {
  FakeDecode decode;
  decode.segments = {text};
  decode.steps.push_back({0, test::RowWithWordMass(kVocab, {11, 12}, p)});
  return decode;
}

// Feeds one segment (lead, strong chunks, closing quiet) and drains.
std::vector<float> OneSegmentProbs(int strong) { return Probs({{kQuiet, kLead}, {kStrong, strong}, {kQuiet, 11}}); }

TEST(VoiceRecognizer, PublishesResultsAndTellsOfEachNewHeardOne) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    const int rounds = 3;
    for (int i = 0; i < rounds; ++i) {
      const std::vector<float> probs = OneSegmentProbs(10);
      rig.control->script.vadProbs.insert(rig.control->script.vadProbs.end(), probs.begin(), probs.end());
    }
    rig.control->script.decodes = {Answer("Jack.", 0.9), Answer("Hello there.", 0.01), Answer("", 0.01)};
    test::LogCapture capture;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    const std::vector<std::int16_t> segment = NumberedChunks(kLead + 10 + 11);

    // The worker may finish the segment before Feed itself looks at the
    // count, and then Feed is the call that tells of it: once, by either.
    const bool toldByFeed = recognizer.Feed(segment);
    const bool toldByDrain = recognizer.Drain();
    EXPECT_NE(toldByFeed, toldByDrain) << "told of the heard result exactly once";
    EXPECT_FALSE(recognizer.Feed({})) << "once per new heard result";
    const std::vector<std::string> lines = capture.LinesStartingWith("voice: utterance");
    ASSERT_EQ(lines.size(), 1u);
    const double seconds = (5312 + 8 * 512 + 3200) / 16000.0;  // 0.79 s
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("voice: utterance 1 \\(" + fmt::format("{:.2f}", seconds) +
                                                      " s\\) heard 'Jack\\.', p\\(jack\\) 0\\.900, decoded in "
                                                      "[0-9]+ ms: the word")))
        << lines[0];
    EXPECT_EQ(recognizer.LastText(), "Jack.");

    recognizer.Feed(segment);
    EXPECT_FALSE(recognizer.Drain()) << "not the word";
    EXPECT_EQ(recognizer.LastText(), "Hello there.");
    // The third decodes to nothing but took time: published, the text kept.
    recognizer.Feed(segment);
    EXPECT_FALSE(recognizer.Drain());
    EXPECT_EQ(recognizer.LastText(), "Hello there.");
    const std::vector<VoiceResult> results = recognizer.TakeResults();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_TRUE(results[0].heard);
    EXPECT_FLOAT_EQ(results[0].p, 0.9f);
    EXPECT_FALSE(results[1].heard);
    EXPECT_TRUE(recognizer.TakeResults().empty());
  });
}

TEST(VoiceRecognizer, TheSixtyFifthResultDropsTheFirst) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    for (int i = 0; i < 65; ++i) {
      const std::vector<float> probs = OneSegmentProbs(10);
      rig.control->script.vadProbs.insert(rig.control->script.vadProbs.end(), probs.begin(), probs.end());
      rig.control->script.answers.push_back("Word " + std::to_string(i + 1) + ".");
    }
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    const std::vector<std::int16_t> segment = NumberedChunks(kLead + 10 + 11);
    for (int i = 0; i < 65; ++i) {
      recognizer.Feed(segment);
      recognizer.Drain();
    }
    const std::vector<VoiceResult> results = recognizer.TakeResults();
    ASSERT_EQ(results.size(), 64u);
    EXPECT_EQ(results.front().text, "Word 2.");
    EXPECT_EQ(results.back().text, "Word 65.");
  });
}

TEST(VoiceRecognizer, ResetForgetsTheQueueTheOpenSegmentAndTheText) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.control->script.vadProbs = OneSegmentProbs(10);
    const std::vector<float> after = Probs({{kStrong, 3}, {kQuiet, 11}});
    rig.control->script.vadProbs.insert(rig.control->script.vadProbs.end(), after.begin(), after.end());
    rig.control->script.answers = {"Hello.", "Again."};
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    recognizer.Feed(NumberedChunks(kLead + 10 + 11));
    recognizer.Drain();
    EXPECT_EQ(recognizer.LastText(), "Hello.");
    // A segment opens, then Reset: the segment and the text are forgotten.
    recognizer.Feed(NumberedChunks(3));
    recognizer.Drain();
    recognizer.Reset();
    EXPECT_EQ(recognizer.LastText(), "");
    recognizer.Feed(NumberedChunks(11));
    recognizer.Drain();
    EXPECT_EQ(rig.control->seen.calls.size(), 1u) << "the open segment was dropped, not closed";
    EXPECT_EQ(rig.control->seen.models[test::kVadModel].vadResets, 2);
  });
}

TEST(VoiceRecognizer, ADecodeUnderWayAtAResetIsNotPublished) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.control->script.vadProbs = OneSegmentProbs(10);
    rig.control->script.decodes = {Answer("Jack.", 0.9)};
    Gate decode;
    rig.control->script.onDecode = &Gate::Hook;
    rig.control->script.onDecodeUser = &decode;
    test::LogCapture capture;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    EXPECT_FALSE(recognizer.Feed(NumberedChunks(kLead + 10 + 11)));
    ASSERT_TRUE(decode.WaitReached());
    // Listening stops while the word is being decoded.
    recognizer.Reset();
    decode.Open();
    EXPECT_FALSE(recognizer.Drain()) << "the stale word is not told";
    EXPECT_EQ(recognizer.LastText(), "");
    EXPECT_TRUE(recognizer.TakeResults().empty());
    EXPECT_FALSE(recognizer.Feed({}));
    // Nor does the log say it was heard: the decode is logged as dropped.
    const std::vector<std::string> utterances = capture.LinesStartingWith("voice: utterance");
    ASSERT_EQ(utterances.size(), 1u) << ::testing::PrintToString(utterances);
    EXPECT_TRUE(utterances[0].ends_with(" dropped: listening was reset")) << utterances[0];
    EXPECT_FALSE(utterances[0].ends_with(": the word")) << utterances[0];
  });
}

// Holds the second decode at its gate, so that the test knows the first
// one was published without asking the recogniser.
struct SecondDecode {
  int calls = 0;  // the decoding thread's
  Gate gate;

  static void Hook(void* user) {
    auto* second = static_cast<SecondDecode*>(user);
    if (++second->calls == 2) Gate::Hook(&second->gate);
  }
};

TEST(VoiceRecognizer, AHeardWordNotYetToldIsForgottenByAReset) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    for (int i = 0; i < 2; ++i) {
      const std::vector<float> probs = OneSegmentProbs(10);
      rig.control->script.vadProbs.insert(rig.control->script.vadProbs.end(), probs.begin(), probs.end());
    }
    rig.control->script.decodes = {Answer("Jack.", 0.9), Answer("Hello.", 0.01)};
    Gate load;
    rig.control->script.onInit = &Gate::Hook;
    rig.control->script.onInitUser = &load;
    SecondDecode second;
    rig.control->script.onDecode = &SecondDecode::Hook;
    rig.control->script.onDecodeUser = &second;
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    ASSERT_TRUE(load.WaitReached());
    // Both segments are queued while the models load, so this Feed cannot
    // see the word.
    std::vector<std::int16_t> fed = NumberedChunks(kLead + 10 + 11);
    fed.insert(fed.end(), fed.begin(), fed.end());
    EXPECT_FALSE(recognizer.Feed(fed));
    load.Open();
    ASSERT_TRUE(second.gate.WaitReached());
    ASSERT_EQ(recognizer.LastText(), "Jack.") << "the word was published";
    recognizer.Reset();
    EXPECT_FALSE(recognizer.Feed({})) << "the word from before the reset is not told";
    second.gate.Open();
    EXPECT_FALSE(recognizer.Drain());
    EXPECT_EQ(recognizer.LastText(), "");
  });
}

// A recogniser in the middle of a decode that waits until it is aborted.
struct Decoding {
  Rig rig;
  Gate decode;
  std::unique_ptr<VoiceRecognizer> recognizer = std::make_unique<VoiceRecognizer>();

  bool Begin() {
    if (!rig.Load()) return false;
    rig.control->script.vadProbs = OneSegmentProbs(10);
    FakeDecode waits;
    waits.waitForAbort = true;
    rig.control->script.decodes = {waits};
    rig.control->script.onDecode = &Gate::Hook;
    rig.control->script.onDecodeUser = &decode;
    decode.Open();  // the hook only tells that the decode began
    Prepare(*recognizer);
    if (!recognizer->Start(rig.folder, "jack")) return false;
    recognizer->Feed(NumberedChunks(kLead + 10 + 11));
    return decode.WaitReached();
  }
};

TEST(VoiceRecognizer, StopDuringADecodeAbortsItQuietly) {
  InChild([] {
    Decoding d;
    test::LogCapture capture;
    ASSERT_TRUE(d.Begin());
    d.recognizer->Stop();
    EXPECT_EQ(d.recognizer->state(), VoiceState::Off);
    EXPECT_FALSE(capture.Contains("whisper_full failed"));
    EXPECT_TRUE(capture.LinesStartingWith("voice: utterance").empty());
    EXPECT_TRUE(d.recognizer->TakeResults().empty());
    ASSERT_EQ(d.rig.control->seen.calls.size(), 1u);
    EXPECT_TRUE(d.rig.control->seen.calls[0].aborted);
  });
}

TEST(VoiceRecognizer, DestroyingOneThatDecodesEndsCleanly) {
  InChild([] {
    Decoding d;
    ASSERT_TRUE(d.Begin());
    d.recognizer.reset();
    ASSERT_EQ(d.rig.control->seen.calls.size(), 1u);
    EXPECT_TRUE(d.rig.control->seen.calls[0].aborted);
    for (const test::FakeModelRecord& model : d.rig.control->seen.models) EXPECT_EQ(model.frees, 1);
  });
}

TEST(VoiceRecognizer, StartWhileRunningStopsTheOldWorkerAndKeepsAnOpenSegment) {
  InChild([] {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    rig.control->script.vadProbs = Probs({{kQuiet, kLead}, {kStrong, 3}, {kQuiet, 11}});
    rig.control->script.answers = {"Hello."};
    VoiceRecognizer recognizer;
    Prepare(recognizer);
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    recognizer.Feed(NumberedChunks(kLead + 3));
    recognizer.Drain();
    ASSERT_TRUE(recognizer.Start(rig.folder, "jack"));
    recognizer.Drain();
    EXPECT_EQ(recognizer.state(), VoiceState::Ready);
    // The old worker freed its models; the segment it opened closes now.
    recognizer.Feed(NumberedChunks(11, kLead + 3));
    recognizer.Drain();
    ASSERT_EQ(rig.control->seen.calls.size(), 1u);
    ExpectHoldsFedChunks(rig.control->seen.calls[0].samples, {kLead + 1, 5312, 5312 + 512 + 3200, false});
  });
}

}  // namespace
}  // namespace hv
