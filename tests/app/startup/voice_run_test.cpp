// The voice recogniser in a whole run: headless on the synthetic game at the
// floor whose riddle listens for the word, a spoken test sound made with
// espeak-ng and sox in place of the microphone, and the fake speech library
// in the voice folder, scripted through its environment: the VAD's
// probability follows the chunk's loudness and the decoder answers in
// segment order.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/speech_runtime/fake_speech_runtime.h"
#include "support/vfs/synthetic_game.h"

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

  test::RunResult Run(const fs::path& sound) {
    test::RunOptions options{dir_.path(), exe_};
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"APPDATA", (dir_ / "appdata").string()},
                   {"VK_LOADER_LAYERS_DISABLE", std::nullopt},
                   {"VK_ICD_FILENAMES", test::TestVulkanIcd()},
                   {"HV_SYSTEM_LANGUAGE", "en-US"},
                   {"HV_MEMORY_GATE", "0"},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"},
                   {"HV_LOG_TICKS", "1"},
                   {"HV_VOICE_INPUT", sound.string()},
                   {"HV_FAKE_WHISPER_VAD_RMS", "20"},
                   {"HV_FAKE_WHISPER_ANSWERS", "Jack.|Hello there."}};
    // 5.5 s of the 6 s sound at 60 frames a second: both utterances close
    // before the sound would start again.
    return test::RunProgram({"--game", game_.string(), "--headless", "--start-floor", "f160", "--frames", "330"},
                            options);
  }

  test::ScratchDir dir_;
  fs::path exe_;
  fs::path game_ = dir_ / "game";
};

TEST_F(VoiceRun, ASpokenWordReachesTheRiddleOnceAndTheSameFramesInTwoRuns) {
  if (std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "espeak-ng and sox make the spoken sound (scripts/install-deps.sh installs them)";
  }
  // "jack" and "hello there" with 1.5 s of quiet noise before, between and
  // after, as 16 kHz mono 16-bit.
  const fs::path sound = dir_ / "words.wav";
  const std::string make = "cd '" + dir_.path().string() +
                           "' && espeak-ng -w jack_raw.wav jack && espeak-ng -w hello_raw.wav 'hello there'"
                           " && sox jack_raw.wav -r 16000 -c 1 -b 16 jack.wav"
                           " && sox hello_raw.wav -r 16000 -c 1 -b 16 hello.wav"
                           " && sox -n -r 16000 -c 1 -b 16 quiet.wav synth 1.5 whitenoise vol 0.002"
                           " && sox quiet.wav jack.wav quiet.wav hello.wav quiet.wav words.wav";
  ASSERT_EQ(std::system(make.c_str()), 0);

  const fs::path voice = dir_ / "voice";
  fs::create_directories(voice);
  test::PlaceSpeechBase(voice);
  test::PlaceCpuVariant(voice, "haswell", test::FakeCpuVariant::Score3);
  for (const char* model : {"ggml-base.en-q5_1.bin", "ggml-silero-v6.2.0.bin"}) {
    std::ofstream(voice / model, std::ios::binary) << "model bytes of our own";
  }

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

}  // namespace
}  // namespace hv
