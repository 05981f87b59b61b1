// The program's voice step: HV_VOICE_INPUT's WAV file converted to the
// recogniser's 16 kHz mono, the voice key's name, and the step run by the
// frame loop after the services and before the view with this build's
// recogniser (no speech runtime: "files missing") and a microphone that no
// device can open.
#include "app/loop/voice_upkeep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/loop/frame_loop.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "app/loop/idle_frame_phases.h"
#include "app/loop/no_microphone.h"

namespace hv {
namespace {

// A PCM WAV file of 16-bit samples, interleaved.
std::vector<unsigned char> Wav(int rate, int channels, const std::vector<std::int16_t>& samples) {
  std::vector<unsigned char> out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  u32(36 + data);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * 2));
  u16(static_cast<std::uint16_t>(channels * 2));
  u16(16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  u32(data);
  for (std::int16_t s : samples) u16(static_cast<std::uint16_t>(s));
  return out;
}

TEST(VoiceTestSound, StereoAt48kHzBecomesMonoAt16kHz) {
  test::ScratchDir dir;
  // Half a second of a steady level, both channels alike.
  const std::vector<std::int16_t> stereo(48000, 4000);
  test::WriteFileBytes(dir / "jack.wav", Wav(48000, 2, stereo));
  test::LogCapture log;
  const std::vector<std::int16_t> samples = LoadVoiceTestSound((dir / "jack.wav").string());
  EXPECT_NEAR(static_cast<double>(samples.size()), 8000.0, 32.0);
  ASSERT_GT(samples.size(), 4000u);
  EXPECT_NEAR(samples[samples.size() / 2], 4000, 40) << "the middle of the sound keeps its level";
  const auto lines = log.LinesStartingWith("voice: HV_VOICE_INPUT");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("(0.50 s) replaces the microphone"), std::string::npos) << lines[0];
}

TEST(VoiceTestSound, UnreadableFileGivesNoSoundAndSaysWhy) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "broken.wav", "RIFF but not a sound");
  test::LogCapture log;
  EXPECT_TRUE(LoadVoiceTestSound((dir / "broken.wav").string()).empty());
  EXPECT_TRUE(LoadVoiceTestSound((dir / "missing.wav").string()).empty());
  EXPECT_EQ(log.LinesStartingWith("voice: cannot read HV_VOICE_INPUT").size(), 2u);
  EXPECT_TRUE(LoadVoiceTestSound("").empty());
  EXPECT_TRUE(log.LinesStartingWith("voice: HV_VOICE_INPUT").empty());
}

TEST(VoiceSwitches, LiveAndKey) {
  EXPECT_TRUE(VoiceInputLive("1"));
  for (const char* v : {"", "0", "11", "yes"}) EXPECT_FALSE(VoiceInputLive(v)) << v;
  EXPECT_FALSE(VoiceInputLive(nullptr));
  test::LogCapture log;
  EXPECT_EQ(VoiceKeyScancode(""), 0);
  EXPECT_NE(VoiceKeyScancode("J"), 0);
  EXPECT_EQ(VoiceKeyScancode("NoSuchKey"), 0);
  EXPECT_EQ(log.LinesStartingWith("voice: keyboard fallback key"),
            (std::vector<std::string>{"voice: keyboard fallback key 'J' resolved to J",
                                      "voice: keyboard fallback key 'NoSuchKey' is invalid"}));
}

// A windowed run whose voice step is the program's: the game asks for the
// word from frame `asksFrom` on; the view records what the page shows in
// its frame.
struct VoicePhases : test::IdleFramePhases {
  test::NoMicrophone mic;
  std::vector<std::string> heard;
  VoiceUpkeep voice;
  std::uint64_t asksFrom = 2;
  std::uint64_t keyFrame = 4;
  bool inputOn = true;
  std::uint64_t frame = 0;
  std::string note, state, text;
  float level = 0.0f;
  std::vector<std::string> calls;
  std::vector<std::string> shown;  // the note key at each view

  explicit VoicePhases(std::vector<std::int16_t> sound)
      : voice(mic, [] { return std::make_unique<RuntimeRecognizer>(); },
              [this](std::string_view w) { heard.emplace_back(w); }, std::move(sound), false) {}

  bool Head(std::uint64_t f, bool&) {
    frame = f;
    return true;
  }
  void Services(std::uint64_t) { calls.push_back("services"); }
  void Voice(double seconds) {
    calls.push_back("voice");
    VoiceFrame f;
    f.seconds = seconds;
    f.window = f.devices = true;
    f.keyAssigned = true;
    f.keyPressed = frame == keyFrame;
    f.gameAsks = frame >= asksFrom;
    voice.Frame(f, inputOn, "", {note, state, level, text});
  }
  void View(const game::TickBlend*, float) {
    calls.push_back("view");
    shown.push_back(note);
  }
  FramePresent Present(std::uint64_t, bool) { return FramePresent::kShown; }
  bool StopRequested() const { return frame >= 5; }
  bool LogStop(std::uint64_t) { return true; }
};

FrameLoopConfig Windowed() {
  FrameLoopConfig c;
  c.window = true;
  return c;
}

TEST(VoiceInTheLoop, TestSoundWithoutTheSpeechRuntimeShowsFilesMissingFromTheFrameTheGameAsks) {
  test::LogCapture log;
  VoicePhases run(std::vector<std::int16_t>(1600, 500));
  FrameLoop<VoicePhases> loop(run, Windowed());
  EXPECT_EQ(loop.Run(), 0);
  ASSERT_EQ(run.calls.size(), 18u);
  for (std::size_t i = 0; i < run.calls.size(); i += 3) {
    EXPECT_EQ(run.calls[i], "services");
    EXPECT_EQ(run.calls[i + 1], "voice");
    EXPECT_EQ(run.calls[i + 2], "view");
  }
  // Until the game asks nothing is published (the page keeps its start
  // value); from frame 2 the
  // recogniser exists and has failed: the speech files are missing.
  EXPECT_EQ(run.shown, (std::vector<std::string>{"pc_mic_disabled", "pc_mic_disabled", "pc_mic_err_files", "pc_mic_err_files", "pc_mic_err_files",
                                                 "pc_mic_err_files"}));
  EXPECT_EQ(run.state, "pc_mic_st_files");
  EXPECT_TRUE(run.voice.hasRecognizer());
  EXPECT_GT(run.level, -80.0f) << "the test sound is measured";
  // The key stands in for the word.
  EXPECT_EQ(run.heard, std::vector<std::string>{"jack"});
  EXPECT_EQ(log.LinesStartingWith("voice: fallback Jack from keyboard").size(), 1u);
  EXPECT_TRUE(log.LinesStartingWith("voice: no microphone").empty()) << "the test sound replaces the microphone";
  EXPECT_EQ(log.LinesStartingWith("voice: ggml-base.en-q5_1.bin is missing from ").size(), 1u);
}

TEST(VoiceInTheLoop, TheRecognizersDetailIsTheFailureReasonThePageShows) {
  const std::pair<VoiceDetail, int> cases[] = {
      {VoiceDetail::None, 0},           {VoiceDetail::FilesMissing, 1}, {VoiceDetail::RuntimeFailed, 2},
      {VoiceDetail::CpuUnsupported, 3}, {VoiceDetail::Loading, 4},
  };
  for (const auto& [detail, reason] : cases) EXPECT_EQ(VoiceFailureReason(detail), reason);
  VoiceSituation s;
  s.inputOn = true;
  s.recognizerState = kRecognizerFailed;
  s.failureReason = VoiceFailureReason(VoiceDetail::CpuUnsupported);
  const VoiceStatusKeys processor = VoiceStatusFor(s);
  s.failureReason = VoiceFailureReason(VoiceDetail::Loading);
  EXPECT_NE(VoiceStatusFor(s), processor) << "a model and the processor are told apart";
}

TEST(VoiceInTheLoop, WithoutATestSoundTheMissingMicrophoneIsReportedOnce) {
  test::LogCapture log;
  VoicePhases run({});
  FrameLoop<VoicePhases> loop(run, Windowed());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(run.note, "pc_mic_unavailable");
  EXPECT_EQ(run.state, "pc_mic_st_nomic");
  EXPECT_EQ(log.LinesStartingWith("voice: no microphone to listen with").size(), 1u);
}

TEST(VoiceInTheLoop, InputOffShowsOffAndDropsTheRecognizer) {
  VoicePhases run(std::vector<std::int16_t>(1600, 500));
  run.inputOn = false;
  FrameLoop<VoicePhases> loop(run, Windowed());
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(run.note, "pc_mic_disabled");
  EXPECT_EQ(run.state, "pc_off");
  EXPECT_EQ(run.level, -80.0f);
  EXPECT_FALSE(run.voice.hasRecognizer());
}

// The test page's flags come from the application record and go back to it:
// the test runs the recogniser while the PC pages show (here without a
// microphone), and a menu that no longer shows them ends the test.
TEST(VoiceTestPage, TheFlagsOfTheRecordDriveTheTestAndComeBack) {
  test::NoMicrophone mic;
  std::vector<std::string> heard;
  VoiceUpkeep voice(mic, [] { return std::make_unique<RuntimeRecognizer>(); },
                    [&](std::string_view w) { heard.emplace_back(w); }, {}, false);
  std::string note, state, text;
  float level = 0.0f;
  bool active = true, monitor = true;
  VoiceFrame f;
  f.seconds = 1.0 / 60.0;
  f.window = f.devices = true;
  f.menuOpen = f.menuShowsPcSettings = true;
  voice.Frame(f, true, "", {note, state, level, text, &active, &monitor});
  EXPECT_TRUE(active);
  EXPECT_TRUE(voice.hasRecognizer()) << "the test runs the recogniser though the game does not ask";
  EXPECT_EQ(note, "pc_mic_unavailable");
  EXPECT_EQ(state, "pc_mic_st_nomic");
  EXPECT_EQ(level, -80.0f);

  f.menuShowsPcSettings = false;
  voice.Frame(f, true, "", {note, state, level, text, &active, &monitor});
  EXPECT_FALSE(active);
  EXPECT_FALSE(monitor);
  EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace hv
