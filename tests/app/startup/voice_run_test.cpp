// The voice recogniser in a whole run on the synthetic game at the floor
// whose riddle listens for the word, with the fake speech library in the
// voice folder, scripted through its environment: the VAD's probability
// follows the chunk's loudness and the decoder answers in segment order.
// The spoken words are made with espeak-ng and sox: headless they are a test
// sound in place of the microphone; in a window on a virtual X display they
// are recorded by the microphone from SDL's disk audio driver. The voice
// tool runs go through the same fake: --voice-test on recordings of our own
// tones, --voice-listen on the disk driver's microphone.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/child.h"
#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/speech_runtime/fake_speech_runtime.h"
#include "support/speech_runtime/spoken_words.h"
#include "support/vfs/synthetic_game.h"
#include "support/vulkan/x11_window.h"
#include "support/vulkan/xvfb.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// The lines of the recogniser's utterances and of the riddle's word, with
// their frame numbers and without their times (decoding times vary).
std::vector<std::string> HeardLines(const std::string& log) {
  static const std::regex time(R"(^\[ *[0-9.]+\] )");
  static const std::regex decoded(R"(decoded in [0-9]+ ms)");
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.find(" voice: utterance ") == std::string::npos && line.find(" nazo: heard ") == std::string::npos) {
      continue;
    }
    lines.push_back(std::regex_replace(std::regex_replace(line, time, ""), decoded, "decoded"));
  }
  return lines;
}

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class VoiceRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = test::InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), game_, &error)) << error;
  }

  // The environment of every run: headless unless a test gives a display,
  // the fake speech library scripted with `answers`.
  std::map<std::string, std::optional<std::string>> Env(const std::string& answers) const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"APPDATA", (dir_ / "appdata").string()},
            {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir_ / "runtime").string()},
            {"VK_LOADER_LAYERS_DISABLE", std::nullopt},
            {"VK_ICD_FILENAMES", test::TestVulkanIcd()},
            {"HV_SYSTEM_LANGUAGE", "en-US"},
            {"HV_MEMORY_GATE", "0"},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"},
            {"HV_LOG_TICKS", "1"},
            {"HV_FAKE_WHISPER_VAD_RMS", "20"},
            {"HV_FAKE_WHISPER_ANSWERS", answers}};
  }

  test::RunResult Run(const fs::path& sound) {
    test::RunOptions options{dir_.path(), exe_};
    options.env = Env("Jack.|Hello there.");
    options.env["HV_VOICE_INPUT"] = sound.string();
    // 5.5 s of the 6 s sound at 60 frames a second: both utterances close
    // before the sound would start again.
    return test::RunProgram({"--game", game_.string(), "--headless", "--start-floor", "f160", "--frames", "330"},
                            options);
  }

  // The fake speech runtime and the two model files in the voice folder of
  // the working folder, where the program looks for them.
  void PlaceVoiceFolder() {
    const fs::path voice = dir_ / "voice";
    fs::create_directories(voice);
    test::PlaceSpeechBase(voice);
    test::PlaceCpuVariant(voice, "haswell", test::FakeCpuVariant::Score3);
    for (const char* model : {"ggml-base.en-q5_1.bin", "ggml-silero-v6.2.0.bin"}) {
      std::ofstream(voice / model, std::ios::binary) << "model bytes of our own";
    }
  }

  test::ScratchDir dir_;
  fs::path exe_;
  fs::path game_ = dir_ / "game";
};

TEST_F(VoiceRun, ASpokenWordReachesTheRiddleOnceAndTheSameFramesInTwoRuns) {
  if (!test::HaveSpeechTools()) {
    GTEST_SKIP() << "espeak-ng and sox make the spoken sound (scripts/install-deps.sh installs them)";
  }
  // "jack" and "hello there" with 1.5 s of quiet noise before, between and
  // after, as 16 kHz mono 16-bit.
  const fs::path sound = dir_ / "words.wav";
  ASSERT_TRUE(test::MakeSpokenWords(dir_.path()));
  const std::string make =
      "cd '" + dir_.path().string() + "' && sox quiet.wav jack.wav quiet.wav hello.wav quiet.wav words.wav";
  ASSERT_EQ(std::system(make.c_str()), 0);

  PlaceVoiceFolder();
  const fs::path voice = dir_ / "voice";

  std::vector<std::vector<std::string>> runs;
  for (int run = 0; run < 2; ++run) {
    const test::RunResult r = Run(sound);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = test::ReadFileText(dir_ / "hv.log");
    EXPECT_EQ(Count(log, "nazo: voice recognition on"), 1) << log;
    const std::vector<std::string> lines = HeardLines(log);
    ASSERT_EQ(lines.size(), 3u) << log;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(info  #[0-9]+ voice: utterance 1 \([0-9.]+ s\) heard )"
                                                      R"('Jack\.', p\(jack\) [0-9.]+, decoded: the word)")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(info  #[0-9]+ nazo: heard 'jack' .*)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(info  #[0-9]+ voice: utterance 2 \([0-9.]+ s\) heard )"
                                                      R"('Hello there\.', p\(jack\) [0-9.]+, decoded)")))
        << lines[2];
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    runs.push_back(lines);
  }
  EXPECT_EQ(runs[0], runs[1]) << "the same utterances in the same frames";

  // An empty voice folder: the recogniser says what is missing, the run
  // goes on to its normal end.
  fs::remove_all(voice);
  fs::create_directories(voice);
  const test::RunResult r = Run(sound);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = test::ReadFileText(dir_ / "hv.log");
  EXPECT_EQ(Count(log, " voice: ggml-base.en-q5_1.bin is missing from "), 1) << log;
  EXPECT_TRUE(HeardLines(log).empty()) << log;
  EXPECT_EQ(Count(log, " exit: code 0 (normal end)"), 1) << log;
}

// Seconds of a 16 kHz mono 16-bit WAV file that sox wrote (a 44-byte head).
double WavSeconds(const fs::path& wav) {
  return static_cast<double>(fs::file_size(wav) - 44) / (2.0 * 16000.0);
}

// The spoken words through the microphone in a window: SDL's disk audio
// driver plays a raw file of "jack", "hello there" and "jack" into the
// recording device once, from the moment the device opens, then silence.
// The riddle of f160 asks as the run starts, so the voice step opens the
// microphone (input is on by default) on its opener thread, polls the open
// until it is done, then reads every frame while the recogniser decodes on
// its worker (no draining: a live microphone). Only the order of the lines
// is asserted, and the utterances' lengths against the words' files, so
// other espeak-ng voices and a loaded machine's frame times pass.
TEST_F(VoiceRun, ThreeSpokenWordsThroughTheMicrophoneOfAWindowedRun) {
  if (!test::HaveSpeechTools()) {
    GTEST_SKIP() << "espeak-ng and sox make the spoken sound (scripts/install-deps.sh installs them)";
  }
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  ASSERT_TRUE(test::MakeSpokenWords(dir_.path()));
  const std::string make = "cd '" + dir_.path().string() +
                           "' && sox quiet.wav jack.wav quiet.wav hello.wav quiet.wav jack.wav quiet.wav"
                           " -t raw -e signed-integer words.raw";
  ASSERT_EQ(std::system(make.c_str()), 0);
  PlaceVoiceFolder();

  auto env = Env("Jack.|Hello there.|Jack.");
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  env["SDL_AUDIODRIVER"] = "disk";
  env["SDL_DISKAUDIOFILEIN"] = (dir_ / "words.raw").string();
  env["SDL_DISKAUDIOFILE"] = (dir_ / "out.raw").string();
  // The driver records a 1024-sample buffer (64 ms) every 128 ms: the file
  // plays at half speed, which the recogniser, counting samples, does not
  // notice, and a long frame on a loaded machine leaves half as much audio
  // waiting (a backlog over the recogniser's 8 s would lose some).
  env["SDL_DISKAUDIODELAY"] = "128";
  test::Child child(exe_, {"--game", game_.string(), "--width", "320", "--height", "200", "--start-floor", "f160"},
                    dir_.path(), env);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil(" voice: utterance 3 ")) << child.text();
  if (Count(child.text(), " nazo: heard 'jack' ") < 2) {
    ASSERT_TRUE(child.ReadUntil(" nazo: heard 'jack' ")) << child.text();
  }
  ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
  EXPECT_EQ(child.Finish(), 0) << child.text();

  const std::string log = test::ReadFileText(dir_ / "bin" / "data" / "hv.log");
  std::vector<std::string> utterances;
  std::vector<std::size_t> nazo;  // per line of the riddle's word: the utterances before it
  const std::vector<std::string> lines = HeardLines(log);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(" nazo: heard ") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(info  #[0-9]+ nazo: heard 'jack' .*)"))) << lines[i];
      nazo.push_back(utterances.size());
    } else {
      utterances.push_back(lines[i]);
    }
  }
  ASSERT_EQ(utterances.size(), 3u) << log;
  // The riddle hears each "jack" after its utterance is decoded, and
  // nothing for "hello there".
  ASSERT_EQ(nazo.size(), 2u) << log;
  EXPECT_GE(nazo[0], 1u) << log;
  EXPECT_EQ(nazo[1], 3u) << log;
  const std::regex line(R"(info  #[0-9]+ voice: utterance ([0-9]+) \(([0-9.]+) s\) heard '([A-Za-z. ]+)', )"
                        R"(p\(jack\) [0-9.]+, decoded(: the word)?)");
  struct Want {
    const char* text;
    bool word;
    fs::path file;
  };
  const Want wants[] = {{"Jack.", true, dir_ / "jack.wav"},
                        {"Hello there.", false, dir_ / "hello.wav"},
                        {"Jack.", true, dir_ / "jack.wav"}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(utterances[i]);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(utterances[i], m, line));
    EXPECT_EQ(m[1].str(), std::to_string(i + 1));
    EXPECT_EQ(m[3].str(), wants[i].text);
    EXPECT_EQ(m[4].matched, wants[i].word);
    // A segment holds its word's voiced part, which lies inside the word's
    // file, and at most the pre-roll before and the closing quiet after.
    const double seconds = std::stod(m[2].str());
    EXPECT_GT(seconds, 0.5 * WavSeconds(wants[i].file));
    EXPECT_LT(seconds, WavSeconds(wants[i].file) + 1.0);
  }
  EXPECT_EQ(Count(log, "microphone: recording at 16000 Hz (opened in "), 1) << log;
  EXPECT_EQ(Count(log, "nazo: voice recognition on"), 1) << log;
  EXPECT_EQ(Count(log, "voice: HV_VOICE_INPUT"), 0) << log;
  EXPECT_EQ(Count(log, "voice: microphone backlog dropped"), 0) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(Count(log, " exit: code 0 (normal end)"), 1) << log;
}


// A 16 kHz mono 16-bit WAV file: `quiet` seconds of silence, `loud` seconds
// of a loud 300 Hz tone, `quiet` seconds of silence.
void WriteToneWav(const fs::path& path, double quiet, double loud) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(quiet * 16000), 0);
  for (int i = 0; i < static_cast<int>(loud * 16000); ++i)
    samples.push_back(static_cast<std::int16_t>(12000.0 * std::sin(2.0 * 3.14159265358979 * 300.0 * i / 16000.0)));
  samples.resize(samples.size() + static_cast<std::size_t>(quiet * 16000), 0);
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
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
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

// --voice-test over the fake speech runtime in the working folder's voice
// folder: a folder of two recordings, each a loud burst between silences
// that the scripted decoder answers in turn, the word for the first only;
// each file's line, the count of files with the word, code 0 (every file
// was run through).
TEST_F(VoiceRun, TheVoiceTestRunsEachRecordingThroughTheRecogniser) {
  PlaceVoiceFolder();
  const fs::path clips = dir_ / "clips";
  fs::create_directories(clips);
  WriteToneWav(clips / "a.wav", 1.0, 0.8);
  WriteToneWav(clips / "b.wav", 1.0, 0.8);
  test::RunOptions options{dir_.path(), exe_};
  options.env = Env("Jack.|Hello there.");
  const test::RunResult r = test::RunProgram({"--voice-test", clips.string()}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = test::ReadFileText(dir_ / "hv.log");
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(info  #[0-9]+ voice test: file a\.wav \| [1-9][0-9]* detections \| 1 )"
                                                R"(utterances \| 2\.80 s \| \[Jack\.\|[0-9]\.[0-9]{3}\|[0-9.]+s\|[0-9]+ms\]\n)")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(info  #[0-9]+ voice test: file b\.wav \| 0 detections \| 1 )"
                                                R"(utterances \| 2\.80 s \| \[Hello there\.\|)")))
      << log;
  EXPECT_EQ(Count(log, " voice test: 1 of 2 files with the word"), 1) << log;
  EXPECT_EQ(Count(log, " exit: code 0 (--voice-test ended)"), 1) << log;
}

// --voice-listen for two seconds over SDL's disk audio driver, whose
// recording device plays a raw file: the first prompt, the closing line
// and code 0.
TEST_F(VoiceRun, TheListenRunPromptsAndEndsAfterItsTime) {
  PlaceVoiceFolder();
  std::ofstream(dir_ / "in.raw", std::ios::binary) << std::string(32000, '\0');
  test::RunOptions options{dir_.path(), exe_};
  options.env = Env("Jack.");
  options.env["SDL_AUDIODRIVER"] = "disk";
  options.env["SDL_DISKAUDIOFILEIN"] = (dir_ / "in.raw").string();
  options.env["SDL_DISKAUDIOFILE"] = (dir_ / "out.raw").string();
  const test::RunResult r = test::RunProgram({"--voice-listen", "2"}, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.find("Listening for 2 s. Follow the lines below.\n\n[  0.0 s] >>> Stay quiet for 10 seconds "
                       "while the recognizer starts.\n"),
            0u)
      << r.out;
  EXPECT_NE(r.out.find("\nDone: 0 utterances. hv.log and the segments are in this folder; send them back.\n"),
            std::string::npos)
      << r.out;
  const std::string log = test::ReadFileText(dir_ / "hv.log");
  EXPECT_EQ(Count(log, "voice listen: prompt at 0.0 s: Stay quiet for 10 seconds while the recognizer starts."), 1)
      << log;
  EXPECT_EQ(Count(log, " exit: code 0 (--voice-listen ended)"), 1) << log;
}

}  // namespace
}  // namespace hv
