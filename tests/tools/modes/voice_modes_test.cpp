// The voice tool runs with a recogniser that answers as each test scripts
// it: the voice test's file list, its lines and exit codes; the listen run's
// prompts, levels and heard lines over SDL's disk audio driver, with a clock
// that a sleep advances, so a 160 s run takes no time.
#include "tools/modes/voice_modes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "display/scoped_env.h"
#include "platform/sdl.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;

// A 16 kHz mono 16-bit WAV file of `samples` samples of a quiet ramp.
void WriteWav(const fs::path& path, std::size_t samples) {
  std::vector<std::int16_t> data(samples);
  for (std::size_t i = 0; i < samples; ++i) data[i] = static_cast<std::int16_t>(i % 200);
  const auto bytes = static_cast<std::uint32_t>(samples * 2);
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(16000);
  u32(32000);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  out.write(reinterpret_cast<const char*>(data.data()), bytes);
}

// What the scripted recogniser was asked and answers.
struct Script {
  bool starts = true;
  bool ready = true;
  // Per fed file (counted by Reset): which of its Feed, Drain and Flush
  // calls report a new result (in call order, 0 first), and the utterances
  // it then gives.
  std::deque<std::vector<int>> newResultCalls;
  std::deque<std::vector<VoiceResult>> utterances;
  // The listen run: the utterances the Feed of this many samples fed in all
  // (the first Feed at or past the count) makes available.
  std::map<std::size_t, std::vector<VoiceResult>> heardAfterSamples;
  int resets = 0;
  std::size_t fed = 0;
  std::filesystem::path folder;
  std::string word;
};

class ScriptedRecognizer final : public ToolRecognizer {
 public:
  explicit ScriptedRecognizer(Script& s) : s_(s) {}
  bool Start(const fs::path& folder, const std::string& word) override {
    s_.folder = folder;
    s_.word = word;
    return s_.starts;
  }
  bool Ready() override { return s_.ready; }
  bool Drain() override { return Call(); }
  void Reset() override {
    ++s_.resets;
    call_ = 0;
    calls_.clear();
    if (!s_.newResultCalls.empty()) {
      calls_ = s_.newResultCalls.front();
      s_.newResultCalls.pop_front();
    }
    if (!s_.utterances.empty()) {
      next_ = s_.utterances.front();
      s_.utterances.pop_front();
    }
  }
  // A file's utterances come with its first feed.
  bool Feed(std::span<const std::int16_t> samples) override {
    pending_.insert(pending_.end(), next_.begin(), next_.end());
    next_.clear();
    s_.fed += samples.size();
    while (!s_.heardAfterSamples.empty() && s_.heardAfterSamples.begin()->first <= s_.fed) {
      for (const VoiceResult& u : s_.heardAfterSamples.begin()->second) pending_.push_back(u);
      s_.heardAfterSamples.erase(s_.heardAfterSamples.begin());
    }
    return Call();
  }
  bool Flush() override { return Call(); }
  std::vector<VoiceResult> TakeUtterances() override { return std::exchange(pending_, {}); }

 private:
  bool Call() {
    const int n = call_++;
    return std::find(calls_.begin(), calls_.end(), n) != calls_.end();
  }
  Script& s_;
  int call_ = 0;
  std::vector<int> calls_;
  std::vector<VoiceResult> pending_;
  std::vector<VoiceResult> next_;
};

// Services over the script, a console kept in `printed` and a clock that
// only the sleep moves.
struct Rig {
  Script script;
  std::string printed;
  std::uint64_t now = 5000;
  int sleeps = 0;  // those that moved the clock
  // When set, the clock stops at this many milliseconds of the run until
  // the recogniser was fed this many samples (within a minute), so that a
  // run on a loaded machine still records before it ends.
  std::uint64_t holdAt = 0;
  std::size_t holdUntilFed = 0;
  std::chrono::steady_clock::time_point holdDeadline{};

  VoiceToolServices Services() {
    VoiceToolServices s;
    s.makeRecognizer = [this] { return std::make_unique<ScriptedRecognizer>(script); };
    s.voiceFolder = "voice-folder";
    s.print = [this](std::string_view text) { printed += text; };
    s.flush = [] {};
    s.milliseconds = [this] { return now; };
    // The clock moves by the sleep at once; the audio thread gets the
    // processor meanwhile.
    s.sleep = [this](int ms) {
      std::this_thread::yield();
      if (holdAt != 0 && now - 5000 >= holdAt && script.fed < holdUntilFed) {
        if (holdDeadline == std::chrono::steady_clock::time_point{})
          holdDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        if (std::chrono::steady_clock::now() < holdDeadline) return;
      }
      now += static_cast<std::uint64_t>(ms);
      ++sleeps;
    };
    return s;
  }
};

// SDL's audio for one test, on the dummy driver unless the test says other.
class VoiceTool : public testing::Test {
 protected:
  void SetUp() override { env_.Set("SDL_AUDIODRIVER", "dummy"); }
  void TearDown() override { sdl::QuitSubSystem(sdl::kInitAudio); }

  test::ScratchDir dir_;
  test::ScopedEnv env_;
};

TEST_F(VoiceTool, TheFileListOfAFolderAListFileAndAnyOtherPath) {
  const fs::path folder = dir_ / "clips";
  fs::create_directories(folder / "sub.wav");  // a folder is no file
  for (const char* name : {"b.wav", "a.wav", "x.WAV", "notes.txt"}) std::ofstream(folder / name) << "x";
  EXPECT_THAT(VoiceTestFiles(folder), ElementsAre(folder / "a.wav", folder / "b.wav"));

  test::WriteFileText(dir_ / "list.txt", "one.wav\r\n\r\n  \ntwo words.wav  \t\r\nlast.wav");
  EXPECT_THAT(VoiceTestFiles(dir_ / "list.txt"), ElementsAre("one.wav", "two words.wav", "last.wav"));
  EXPECT_TRUE(VoiceTestFiles(dir_ / "missing.txt").empty());
  EXPECT_THAT(VoiceTestFiles(dir_ / "missing.wav"), ElementsAre(dir_ / "missing.wav"));
  EXPECT_THAT(VoiceTestFiles(folder / "notes.txt"), ElementsAre("x"));
}

TEST_F(VoiceTool, EachFileIsLoggedWithItsUtterancesAndAFileThatDoesNotLoadMakesTheCodeOne) {
  const fs::path folder = dir_ / "clips";
  fs::create_directories(folder);
  WriteWav(folder / "a.wav", 24000);  // 1.5 s: two feeds
  WriteWav(folder / "c.wav", 8000);
  test::WriteFileText(folder / "b.wav", "not a wave file");
  Rig rig;
  // a.wav: the second feed's drain and the flush report results; c.wav none.
  rig.script.newResultCalls = {{1, 4}, {}};
  rig.script.utterances = {{{"jack", 0.912f, 0.48f, 130.0f, true}, {"back", 0.0104f, 0.3f, 95.4f, false}}, {}};
  test::LogCapture log;
  EXPECT_EQ(RunVoiceTest(folder, rig.Services()), 1);
  EXPECT_EQ(rig.script.folder, fs::path("voice-folder"));
  EXPECT_EQ(rig.script.word, "jack");
  const std::vector<std::string> lines = log.LevelLines();
  EXPECT_THAT(lines, ElementsAre("info voice test: file a.wav | 2 detections | 2 utterances | 1.50 s | "
                                 "[jack|0.912|0.48s|130ms] [back|0.010|0.30s|95ms]",
                                 testing::StartsWith("error voice test: cannot load " + (folder / "b.wav").string() + ": "),
                                 "info voice test: file c.wav | 0 detections | 0 utterances | 0.50 s | ",
                                 "info voice test: 1 of 3 files with the word"));
  EXPECT_EQ(rig.script.resets, 2) << "the file that did not load is not fed";
}

TEST_F(VoiceTool, EveryFileProcessedIsCodeZeroAndAnEmptyFolderIsCodeOne) {
  const fs::path folder = dir_ / "clips";
  fs::create_directories(folder);
  Rig rig;
  {
    test::LogCapture log;
    EXPECT_EQ(RunVoiceTest(folder, rig.Services()), 1);
    EXPECT_THAT(log.Lines("info"), ElementsAre("voice test: 0 of 0 files with the word"));
  }
  WriteWav(folder / "a.wav", 16000);
  test::LogCapture log;
  EXPECT_EQ(RunVoiceTest(folder, rig.Services()), 0);
  EXPECT_TRUE(log.Contains("voice test: 0 of 1 files with the word"));
}

TEST_F(VoiceTool, ARecogniserThatDoesNotStartOrGetReadyEndsTheTestWithOne) {
  WriteWav(dir_ / "a.wav", 16000);
  for (const bool starts : {false, true}) {
    Rig rig;
    rig.script.starts = starts;
    rig.script.ready = false;
    test::LogCapture log;
    EXPECT_EQ(RunVoiceTest(dir_ / "a.wav", rig.Services()), 1);
    EXPECT_EQ(rig.script.resets, 0);
    EXPECT_FALSE(log.Contains("files with the word"));
  }
}

// This machine has no speech runtime in the voice folder: the real
// recogniser says what is missing and the test ends with 1.
TEST_F(VoiceTool, WithoutASpeechRuntimeTheRealRecogniserDoesNotStart) {
  WriteWav(dir_ / "a.wav", 16000);
  fs::create_directories(dir_ / "voice");
  VoiceToolServices services = ProgramVoiceToolServices();
  services.voiceFolder = dir_ / "voice";
  test::LogCapture log;
  EXPECT_EQ(RunVoiceTest(dir_ / "a.wav", services), 1);
  EXPECT_TRUE(log.Contains("is missing from")) << log.Text();
  EXPECT_FALSE(log.Contains("files with the word"));
}

TEST_F(VoiceTool, AudioThatCannotStartEndsBothRunsWithOne) {
  env_.Set("SDL_AUDIODRIVER", "no-such-driver");
  Rig rig;
  test::LogCapture log;
  EXPECT_EQ(RunVoiceTest(dir_ / "a.wav", rig.Services()), 1);
  EXPECT_EQ(RunVoiceListen(3.0f, "", rig.Services()), 1);
  EXPECT_THAT(log.Lines("error"), testing::Contains(testing::MatchesRegex(
                                      "SDL_Init\\(audio\\): .+ \\(audio drivers built in: .+\\)")));
  EXPECT_TRUE(rig.printed.empty());
}

TEST(VoiceBlockLevel, SilenceSitsAtTheFloorAndFullScaleNearZero) {
  const std::vector<std::int16_t> silence(160, 0);
  EXPECT_NEAR(VoiceBlockLevelDb(silence), 10.0 * std::log10(std::ldexp(1.0, -30)), 1e-4);
  EXPECT_NEAR(VoiceBlockLevelDb(silence), -90.309f, 1e-3);
  const std::vector<std::int16_t> loud(160, -32768);
  EXPECT_NEAR(VoiceBlockLevelDb(loud), 0.0f, 1e-4);
  std::vector<std::int16_t> half(160, 0);
  for (std::size_t i = 0; i < half.size(); i += 2) half[i] = 16384;
  EXPECT_NEAR(VoiceBlockLevelDb(half), 10.0 * std::log10(0.125), 1e-3);
}

// The listen run's microphone records a raw file through SDL's disk driver
// (silence once the file is played).
class VoiceListen : public VoiceTool {
 protected:
  void SetUp() override {
    env_.Set("SDL_AUDIODRIVER", "disk")
        .Set("SDL_DISKAUDIOFILEIN", (dir_ / "in.raw").string())
        .Set("SDL_DISKAUDIOFILE", (dir_ / "out.raw").string())
        .Set("SDL_DISKAUDIODELAY", "1")
        .Unset("HV_TEST_SLOW_AUDIO_MS");
  }
  void WriteInput(std::size_t samples) {
    std::vector<char> zeros(samples * 2, 0);
    std::ofstream(dir_ / "in.raw", std::ios::binary).write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
};

TEST_F(VoiceListen, PromptsAtTheirTimesHeardLinesAndTheClosingCount) {
  WriteInput(16000);
  Rig rig;
  // Three utterances in the pass whose feed brings the first whole block.
  rig.script.heardAfterSamples = {{160,
                                   {{"Jack.", 0.93f, 0.61f, 120.0f, true},
                                    {"back", 0.02f, 0.4f, 80.0f, false},
                                    {"Jack!", 0.88f, 0.5f, 90.0f, true}}}};
  rig.holdAt = 150000;
  rig.holdUntilFed = 160;
  test::LogCapture log;
  ASSERT_EQ(RunVoiceListen(160.0f, "", rig.Services()), 0);
  EXPECT_EQ(rig.sleeps, 8000);

  const std::vector<std::string> lines = test::SplitLines(rig.printed);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Listening for 160 s. Follow the lines below.");
  std::vector<std::string> prompts;
  for (const std::string& line : lines)
    if (line.find(" >>> ") != std::string::npos) prompts.push_back(line);
  ASSERT_EQ(prompts.size(), 21u) << rig.printed;
  EXPECT_EQ(prompts[0], "[  0.0 s] >>> Stay quiet for 10 seconds while the recognizer starts.");
  EXPECT_EQ(prompts[1], "[ 10.0 s] >>> Say JACK now, at your normal volume (1 of 10).");
  EXPECT_EQ(prompts[12], "[ 97.0 s] >>> Say JARITH (it should NOT count).");
  EXPECT_EQ(prompts[20], "[155.0 s] >>> Stay quiet until the end.");
  EXPECT_TRUE(log.Contains("voice listen: prompt at 10.0 s: Say JACK now, at your normal volume (1 of 10)."));

  // The heard lines: a silent block reads about -90.3 dBFS; of two
  // utterances taken in one pass only the first shows the measured peak.
  std::vector<std::string> heard;
  for (const std::string& line : lines)
    if (line.find(" heard ") != std::string::npos) heard.push_back(line.substr(line.find(']') + 1));
  EXPECT_THAT(heard, ElementsAre("     heard \"Jack.\" (0.61 s, peak -90 dBFS)  <- the word",
                                 "     heard \"back\" (0.40 s, peak -100 dBFS)",
                                 "     heard \"Jack!\" (0.50 s, peak -100 dBFS)  <- the word"));
  std::vector<std::string> logged;
  for (const std::string& line : log.Lines("info"))
    if (line.starts_with("voice listen: at ")) logged.push_back(line.substr(line.find(" heard ")));
  EXPECT_THAT(logged, ElementsAre(" heard 'Jack.', p(jack) 0.930, 0.61 s, peak -90 dBFS, decoded in 120 ms: the word",
                                  " heard 'back', p(jack) 0.020, 0.40 s, peak -100 dBFS, decoded in 80 ms",
                                  " heard 'Jack!', p(jack) 0.880, 0.50 s, peak -100 dBFS, decoded in 90 ms: the word"));
  EXPECT_EQ(lines.back(), "Done: 3 utterances. hv.log and the segments are in this folder; send them back.");
}

TEST_F(VoiceListen, ARunShorterThanTenSecondsShowsOnlyTheFirstPrompt) {
  WriteInput(1600);
  Rig rig;
  test::LogCapture log;
  ASSERT_EQ(RunVoiceListen(8.0f, "", rig.Services()), 0);
  EXPECT_EQ(test::Count(rig.printed, ">>> "), 1) << rig.printed;
  EXPECT_THAT(rig.printed, HasSubstr("Done: 0 utterances."));
}

TEST_F(VoiceListen, NoMicrophoneIsSaidOnTheConsoleAndEndsWithOne) {
  // No input file: the disk driver has no recording device to open.
  Rig rig;
  EXPECT_EQ(RunVoiceListen(3.0f, "", rig.Services()), 1);
  EXPECT_EQ(rig.printed, "No microphone could be opened (see hv.log).\n");
  EXPECT_EQ(rig.sleeps, 0);
}

TEST_F(VoiceListen, ARecogniserThatDoesNotStartEndsWithOneBeforeTheMicrophone) {
  WriteInput(1600);
  Rig rig;
  rig.script.starts = false;
  EXPECT_EQ(RunVoiceListen(3.0f, "", rig.Services()), 1);
  EXPECT_TRUE(rig.printed.empty());
}

}  // namespace
}  // namespace hv
