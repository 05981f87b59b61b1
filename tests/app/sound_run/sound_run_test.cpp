// `hv --headless --audio-capture` on the synthetic game: an input script
// posts the game's 440 Hz sine event, the run renders its sound offline in
// step with the game clock and writes it at exit, and sox hears the sine in
// the file. Without the post the hallway's own sound source plays the sine;
// without the sound data the game runs silent and ends normally.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/name_hash.h"
#include "support/audio/capture_gaps.h"
#include "support/audio/package_writer.h"
#include "support/audio/sox_stat.h"
#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_effects.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_player.h"
#include "support/vfs/synthetic_stages.h"

namespace hv::test {
namespace {

class SoundRun : public testing::Test {
 protected:
  // The synthetic game as the tool writes it.
  void MakeGame() {
    RunOptions options;
    options.workDir = dir_.path();
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  struct Run {
    RunResult result;
    std::string log;
  };
  // `frames_` headless frames with the script `script` and `args`, the sound
  // captured to out.wav when `capture`.
  Run Play(const std::string& script, bool capture = true, const std::vector<std::string>& args = {}) {
    WriteFileText(dir_ / "s.txt", script);
    RunOptions options{dir_.path()};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    for (const auto& [name, value] : extraEnv_) options.env[name] = value;
    options.timeLimitMs = 300000;
    std::vector<std::string> all = {"--headless", "--game",         game_.string(),
                                    "--frames",   std::to_string(frames_), "--input-script", (dir_ / "s.txt").string()};
    if (capture) all.insert(all.end(), {"--audio-capture", (dir_ / "out.wav").string()});
    all.insert(all.end(), args.begin(), args.end());
    Run run{RunProgram(all, options), ""};
    run.log = ReadFileText(dir_ / "hv.log");
    return run;
  }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
  std::map<std::string, std::string> extraEnv_;  // more variables for the runs
  int frames_ = 120;
};

TEST_F(SoundRun, ThePostedSineIsCaptured) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  const Run run = Play("1 sound play_sine_440\n");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(audio: \d+ banks, \d+ media)"))) << run.log;
  EXPECT_NE(run.log.find("sound: ready (device false)"), std::string::npos) << run.log;
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(sound play_sine_440 posted as [1-9]\d*)"))) << run.log;
  EXPECT_NE(run.log.find("audio capture: "), std::string::npos) << run.log;
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_NEAR(stats.roughFrequency, 440.0, 20.0);
  EXPECT_GT(stats.maximum, 0.2);
}

// The game shows a caption for the phone's ring when sound captions are on:
// the picture with captions differs from the one without only in the lower
// half, where the caption's white text stands.
TEST_F(SoundRun, ThePhonesCaptionIsDrawnOnlyWithSoundCaptionsOn) {
  MakeGame();
  const auto shot = [&](bool captions) -> std::optional<ScreenshotPicture> {
    WriteFileText(dir_ / "hv.ini", fmt::format("[accessibility]\nsound_captions = {}\n", captions ? 1 : 0));
    const std::filesystem::path png = dir_ / (captions ? "with.png" : "without.png");
    const Run run = Play(fmt::format("1 sound {}\n", audio::kPhoneEventName), true,
                         {"--settings", (dir_ / "hv.ini").string(), "--width", "640", "--height", "360", "--screenshot",
                          png.string()});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(sound Play_tel_10_call posted as [1-9]\d*)"))) << run.log;
    std::optional<ScreenshotPicture> picture = ReadScreenshot(png);
    if (!picture) ADD_FAILURE() << "no screenshot " << png;
    return picture;
  };
  const std::optional<ScreenshotPicture> without = shot(false);
  const std::optional<ScreenshotPicture> with = shot(true);
  ASSERT_TRUE(without && with);
  ASSERT_EQ(with->width, without->width);
  ASSERT_EQ(with->height, without->height);
  std::size_t upper = 0, lower = 0, white = 0;
  for (std::uint32_t y = 0; y < with->height; ++y) {
    for (std::uint32_t x = 0; x < with->width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * with->width + x) * 4;
      if (std::equal(with->rgba.begin() + i, with->rgba.begin() + i + 3, without->rgba.begin() + i)) continue;
      (y < with->height / 2 ? upper : lower) += 1;
      // The glyphs are thin at this size: few pixels are covered whole.
      if (with->rgba[i] > 160 && with->rgba[i + 1] > 160 && with->rgba[i + 2] > 160) ++white;
    }
  }
  EXPECT_EQ(upper, 0u) << "the caption stands above the subtitles, in the lower half";
  EXPECT_GT(lower, 100u);
  EXPECT_GT(white, 20u) << "the caption's glyphs are white";
}

// The first hallway stage holds a sound source of the looping sine, 10 m in
// range, near the player's start: without any post it switches on and is
// heard, and it holds on without a break past the sine's two seconds while
// the player stands there. Its effect locator names an effect file the game
// lacks: it stays silent and the stage loads all the same.
TEST_F(SoundRun, TheHallwaySourceIsHeardWithoutAPost) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  frames_ = 330;  // 5.5 s: two ends of the sine's media
  const Run run = Play("\n");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("sound: ready (device false)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find(std::string("stage: ") + kHallwayStageA + " set as current"), std::string::npos) << run.log;
  EXPECT_TRUE(std::regex_search(
      run.log, std::regex(std::string("sound: source ") + audio::kHallToneEventName + R"( on at \d\.\d m \(stage \d+\))")))
      << run.log;
  EXPECT_EQ(run.log.find(std::string("sound: source ") + audio::kHallToneEventName + " off"), std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("sound play_sine_440 posted"), std::string::npos) << run.log;
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_NEAR(stats.roughFrequency, 440.0, 20.0);
  EXPECT_GT(stats.maximum, 0.2);

  // No break from its first sample to the end: no 5 ms below a tenth of
  // its level.
  std::string error;
  const std::optional<audio::FloatCapture> capture = audio::ReadFloatCapture(dir_ / "out.wav", &error);
  ASSERT_TRUE(capture) << error;
  ASSERT_EQ(capture->sampleRate, 48000u);
  const std::uint64_t frames = capture->samples.size() / capture->channels;
  std::uint64_t first = 0;
  while (first < frames && std::abs(capture->samples[first * capture->channels]) < 0.02f) ++first;
  ASSERT_LT(first, 48000u) << "the source sounds within the first second";
  ASSERT_GT(frames, first + 4 * 48000u) << "the run holds two loop ends";
  const std::optional<std::uint64_t> gap = audio::FirstQuietWindow(*capture, first, frames - 480, 240, 0.02f);
  EXPECT_FALSE(gap.has_value()) << "silent at " << (gap ? static_cast<double>(*gap) / 48000.0 : 0.0)
                                << " s; the tone started at " << static_cast<double>(first) / 48000.0 << " s";
}

// The option menu holds the game's sound: the hallway's tone, heard before
// the pad's options button opens the menu, falls silent under the open menu
// ("Pause_All") and plays again once it is closed ("Resume_All"); no event
// the run posts is missing from the sound data.
TEST_F(SoundRun, TheOptionMenuHoldsTheSoundUntilItCloses) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  frames_ = 1500;
  // Equal frame stamps keep their order: the "s" lines run one after another.
  const std::string press = "1 sbutton 0 options 1\n1 swait 2\n1 sbutton 0 options 0\n";
  const std::string second = "1 swait 60\n1 slog\n";
  const Run run = Play("1 pattach 0 ps5\n1 sstep 13\n1 sgamestep StartGame\n1 sstep 15 600\n" + second + second +
                           press + "1 smenu 1\n" + second + second + press + "1 smenu 0\n" + second + second +
                           "1 squit\n",
                       true, {"--virtual-pads"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("ui: option menu opened (pause)"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("expect FAILED"), std::string::npos) << run.log;
  EXPECT_FALSE(std::regex_search(run.log, std::regex(R"(audio: event \S+ \([0-9A-F]{8}\) not found)"))) << run.log;

  static const std::regex mark(R"(input script (?:seq|pad) frame (\d+): step)");
  std::vector<std::uint64_t> marks;
  for (const std::string& line : SplitLines(run.log)) {
    std::smatch m;
    if (std::regex_search(line, m, mark)) marks.push_back(std::stoull(m[1]));
  }
  ASSERT_EQ(marks.size(), 6u) << run.log;
  // A frame is 800 samples of the 48 kHz capture.
  const auto between = [&](std::uint64_t from, std::uint64_t to) {
    return audio::SoxStat(dir_ / "out.wav", {}, {"trim", fmt::format("{}s", from * 800), fmt::format("={}s", to * 800)});
  };
  const audio::SoxStats before = between(marks[0], marks[1]);
  const audio::SoxStats paused = between(marks[2], marks[3]);
  const audio::SoxStats after = between(marks[4], marks[5]);
  ASSERT_TRUE(before.ok && paused.ok && after.ok) << before.error << paused.error << after.error;
  EXPECT_GT(before.rms, 0.05) << "the hallway's tone before the menu";
  EXPECT_LT(std::max(paused.maximum, -paused.minimum), 0.005) << "under the open menu";
  EXPECT_GT(after.rms, 0.05) << "the hallway's tone after the menu";
  EXPECT_NEAR(after.roughFrequency, 440.0, 20.0);
}

TEST_F(SoundRun, WithoutInitBankTheGameRunsSilent) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  SyntheticGame content = DefaultSyntheticGame();
  std::erase_if(content.archiveFiles, [](const SyntheticGame::File& f) { return f.path.ends_with("/Init.bnk"); });
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  const Run run = Play("1 sound play_sine_440\n");
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("sound: init failed"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sound: ready"), std::string::npos) << run.log;
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_EQ(stats.maximum, 0.0);
}

// With a display rate and an audio period the capture holds whole periods
// of the offline clock: 120 frames at 60 Hz are 2 s, of which 137 periods
// of 700 frames fit (ticks alone would give 96000 frames).
TEST_F(SoundRun, AnAudioPeriodRendersWholePeriodsOfTheOfflineClock) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  const Run run = Play("1 sound play_sine_440\n", true, {"--audio-period", "700", "--display-rate", "60"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(std::filesystem::file_size(dir_ / "out.wav"), 44u + 137u * 700u * 2u * 4u);
  const audio::SoxStats stats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(stats.ok) << stats.error;
  EXPECT_NEAR(stats.roughFrequency, 440.0, 20.0);
}

// A run without a window has sound only when asked for it.
TEST_F(SoundRun, AHeadlessRunWithoutOfflineAudioHasNoSound) {
  MakeGame();
  const Run run = Play("1 sound play_sine_440\n", false);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("sound: ready"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sound: init failed"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sound play_sine_440 posted"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("boot: sound"), std::string::npos) << run.log;
}

// A capture asked for that cannot be written (its folder is missing; a full
// disk does the same) fails the run, so that a job checking the exit code
// does not take it for a success.
TEST_F(SoundRun, ACaptureThatCannotBeWrittenFailsTheRun) {
  MakeGame();
  const std::filesystem::path wav = dir_ / "missing" / "out.wav";
  const Run run = Play("1 sound play_sine_440\n", false, {"--audio-capture", wav.string()});
  EXPECT_EQ(run.result.exitCode, 1) << run.result.err << run.log;
  EXPECT_NE(run.log.find("warn  audio capture: cannot open "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("error audio capture: the capture asked for could not be written; the run ends with an error"),
            std::string::npos)
      << run.log;
  EXPECT_FALSE(std::filesystem::exists(wav));
}

// The synthetic cutscene played by the script, which waits for its end: its
// stream is read (its message functor listed), the player's messages come at
// their demo frames, the stream's sound plays on the audio clock and is
// heard in the capture (a 3 kHz tone that two high-pass filters keep while
// they take the hallway's 440 Hz source away). Without its stream the demo
// plays its DemoData length and finishes.
TEST_F(SoundRun, TheCutscenePlaysToItsEndOnTheClockOfItsSound) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  const std::string script = fmt::format(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "30 splaydemo {0}\n"
      "30 sdemo {0}\n"
      "30 squit\n",
      kSyntheticDemo);
  const std::string demo = kSyntheticDemo;
  const std::vector<std::string> args = {"--start-floor", "f000", "--frames", "400", "--width", "320", "--height", "180"};
  const Run run = Play(script, true, args);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  // The stream line lists the message functor by its name's code (no
  // entity of the synthetic game carries the name).
  EXPECT_NE(run.log.find(fmt::format("), messages: {:#x}@30", HashName48(kSyntheticDemoMessage))), std::string::npos)
      << run.log;
  EXPECT_NE(run.log.find("input script frame 30: demo " + demo + " started"), std::string::npos) << run.log;
  for (const char* message : {"PlayInit at frame 0.0", "Play at frame 0.0", "Start at frame 0.0",
                              "FinishMotion at frame 120.0", "Finish at frame 120.0", "PlayEnd at frame 120.0"})
    EXPECT_NE(run.log.find("demo: " + demo + " message " + message), std::string::npos) << message << run.log;
  EXPECT_TRUE(std::regex_search(
      run.log, std::regex("demo: " + demo + R"( sound stream playing id [1-9]\d*, clock follows the audio output)")))
      << run.log;
  // Played at game frame 30: six ticks of stream wait, one of lead-in, 120
  // demo frames in 121 ticks and a fifteenth of a second at its end.
  EXPECT_NE(run.log.find("demo: " + demo + " finished at frame 120.0, game frame 161"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("info  exit: code 0 ("), std::string::npos) << run.log;
  const audio::SoxStats tone =
      audio::SoxStat(dir_ / "out.wav", {}, {"highpass", "2000", "highpass", "2000", "highpass", "2000"});
  ASSERT_TRUE(tone.ok) << tone.error;
  EXPECT_GT(tone.maximum, 0.1);
  EXPECT_NEAR(tone.roughFrequency, kSyntheticDemoToneHz, 300.0);

  SyntheticGame content = DefaultSyntheticGame();
  std::erase_if(content.archiveFiles, [](const SyntheticGame::File& f) { return f.path == kSyntheticDemoLocalStream; });
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  const Run bare = Play(script, true, args);
  ASSERT_EQ(bare.result.exitCode, 0) << bare.result.err << bare.log;
  EXPECT_EQ(bare.log.find("sound stream playing"), std::string::npos) << bare.log;
  EXPECT_TRUE(
      std::regex_search(bare.log, std::regex("demo: " + demo + R"( finished at frame 120\.0, game frame \d+)")))
      << bare.log;
  const audio::SoxStats quiet =
      audio::SoxStat(dir_ / "out.wav", {}, {"highpass", "2000", "highpass", "2000", "highpass", "2000"});
  ASSERT_TRUE(quiet.ok) << quiet.error;
  EXPECT_LT(quiet.maximum, 0.05);
}

// The synthetic cutscene's light, effects and effect sound, every frame
// drawn and traced: its point light is in the lights trace on the frames
// the demo runs and gone after it; the white sprite and the ringing sprite
// become effect instances; the ring plays on a demo effect sound object
// from the frame after its effect starts until the kill stops it by its
// fade, and is heard in the capture (a 660 Hz sine that three band-passes
// keep while they take away the hallway's 440 Hz source and the stream's
// 3 kHz tone); the effect whose file the game lacks is reported once while
// the demo plays on to its end. Without the two sprites' files nothing
// rings, and a picture taken while the sprites stand is darker where they
// stood.
TEST_F(SoundRun, TheCutscenesLightEffectsAndEffectSoundRun) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  const std::string demo = kSyntheticDemo;
  const std::string script = fmt::format(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "30 splaydemo {0}\n"
      "30 swait 20\n"
      "30 sshot {1}\n"
      "30 sdemo {0}\n"
      "30 swait 5\n"
      "30 squit\n",
      demo, (dir_ / "demo.png").string());
  const std::vector<std::string> args = {"--start-floor", "f000", "--frames", "400", "--width", "320",
                                         "--height",      "180",  "--render-all"};
  // The picture while both sprites stand at the demo's origin.
  const auto shot = [&]() -> std::optional<ScreenshotPicture> {
    std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / "demo.png");
    if (!picture) ADD_FAILURE() << "no screenshot " << dir_ / "demo.png";
    std::filesystem::remove(dir_ / "demo.png");
    return picture;
  };
  const std::vector<std::string> ring = {"bandpass", "660", "40h", "bandpass", "660", "40h", "bandpass", "660", "40h"};
  extraEnv_["HV_RENDER_TRACE"] = "1";
  const Run run = Play(script, true, args);
  extraEnv_.clear();
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  EXPECT_NE(log.find(fmt::format("demo: {} effect {} at frame 10\n", demo, kWhiteSpriteEffectPath)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(fmt::format("demo: {} effect {} at frame 12 sound {}", demo, kRingingSpriteEffectPath,
                                 audio::kPhoneEventName)),
            std::string::npos)
      << log;
  for (const char* path : {kWhiteSpriteEffectPath, kRingingSpriteEffectPath})
    EXPECT_NE(log.find(fmt::format("vfx: demo {} effect {} created", demo, path)), std::string::npos) << path;
  const std::size_t rings = log.find(fmt::format("sound: {} at (", audio::kPhoneEventName));
  const std::size_t killed =
      log.find(fmt::format("demo: {} kills effect instance {:#x} at frame {} (1 live)", demo, kSyntheticDemoRingId,
                           kSyntheticDemoRingKillFrame));
  const std::size_t stopped = log.find(fmt::format("sound: {} stopped over {:.2f} s (curve 4) at (",
                                                   audio::kPhoneEventName, kRingingSpriteFadeSeconds));
  ASSERT_NE(rings, std::string::npos) << log;
  ASSERT_NE(killed, std::string::npos) << log;
  ASSERT_NE(stopped, std::string::npos) << "the ring was posted and stopped by its fade\n" << log;
  EXPECT_LT(rings, stopped);
  EXPECT_LT(rings, killed);
  EXPECT_EQ(Count(log, fmt::format("vfx: {} not found", kSyntheticDemoGoneEffect)), 1) << log;
  const std::size_t finished = log.find("demo: " + demo + " finished at frame 120.0");
  ASSERT_NE(finished, std::string::npos) << log;

  // The light in the lights trace: on frames while the demo runs, on none
  // after its end.
  const std::string light = fmt::format(" light {}|{} (", demo, kSyntheticDemoLight);
  std::size_t litBefore = 0, litAfter = 0, tracedAfter = 0;
  const std::regex lights(R"(render lights \d+:[^\n]*)");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), lights); it != std::sregex_iterator(); ++it) {
    const bool lit = it->str().find(light) != std::string::npos;
    if (static_cast<std::size_t>(it->position(0)) < finished) {
      litBefore += lit ? 1 : 0;
    } else {
      ++tracedAfter;
      litAfter += lit ? 1 : 0;
    }
  }
  EXPECT_GT(litBefore, 60u) << log;
  EXPECT_GT(tracedAfter, 0u) << log;
  EXPECT_EQ(litAfter, 0u) << log;

  const audio::SoxStats heard = audio::SoxStat(dir_ / "out.wav", {}, ring);
  ASSERT_TRUE(heard.ok) << heard.error;
  const std::optional<ScreenshotPicture> lit = shot();

  // Without the two sprites' files: no ring, no sprites in the picture.
  SyntheticGame content = DefaultSyntheticGame();
  std::erase_if(content.archiveFiles, [](const SyntheticGame::File& f) {
    return f.path == kRingingSpriteEffectPath || f.path == kWhiteSpriteEffectPath;
  });
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  const Run silent = Play(script, true, args);
  ASSERT_EQ(silent.result.exitCode, 0) << silent.result.err << silent.log;
  EXPECT_EQ(silent.log.find(fmt::format("sound: {} at (", audio::kPhoneEventName)), std::string::npos) << silent.log;
  EXPECT_NE(silent.log.find(fmt::format("demo: {} effect {} at frame 12\n", demo, kRingingSpriteEffectPath)),
            std::string::npos)
      << silent.log;
  EXPECT_EQ(Count(silent.log, fmt::format("vfx: {} not found", kWhiteSpriteEffectPath)), 1) << silent.log;
  EXPECT_NE(silent.log.find("demo: " + demo + " finished at frame 120.0"), std::string::npos) << silent.log;
  const audio::SoxStats quiet = audio::SoxStat(dir_ / "out.wav", {}, ring);
  ASSERT_TRUE(quiet.ok) << quiet.error;
  EXPECT_GT(heard.maximum, 0.05);
  EXPECT_GT(heard.maximum, 4.0 * quiet.maximum) << heard.maximum << " " << quiet.maximum;
  const std::optional<ScreenshotPicture> dark = shot();
  ASSERT_TRUE(lit && dark);
  ASSERT_EQ(lit->rgba.size(), dark->rgba.size());
  std::size_t brighter = 0, darker = 0;
  for (std::size_t i = 0; i + 4 <= lit->rgba.size(); i += 4) {
    const int a = lit->rgba[i] + lit->rgba[i + 1] + lit->rgba[i + 2];
    const int b = dark->rgba[i] + dark->rgba[i + 1] + dark->rgba[i + 2];
    brighter += a > b + 24 ? 1 : 0;
    darker += b > a + 24 ? 1 : 0;
  }
  EXPECT_GT(brighter, 50u) << "the additive sprites light up the picture";
  EXPECT_LT(darker, brighter / 10);
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

// The Game+ intercom end to end: at tier 2, rung on every loop, a scripted
// walk into the first hallway's light area rings it and 2.6 s of ticks later
// its screen sputters on; a picture taken while it glows, looking at the
// screen, is brighter there than the same picture at tier 1 and than the
// picture of a game without the lit monitor model (whose glowing screen is
// drawn in front of the wall); validation on throughout; and the capture
// holds the chime (its two notes, 659 and 523 Hz, which a band-pass keeps
// while it takes away the hallway's 440 Hz source).
TEST_F(SoundRun, TheIntercomRingsAndLightsItsScreenAtGamePlusTierTwo) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  MakeGame();
  WriteFileText(dir_ / "hv.ini", "[game]\ngame_plus = 1\n");
  frames_ = 1800;
  const std::string script = fmt::format(
      "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15 600\n20 goto {:.2f} 0 {:.2f} 900\n20 sface {:.2f} {:.2f} {:.2f}\n"
      "20 swait 200\n20 sshot {}\n20 squit\n",
      kIntercomAreaAt[0] + 0.2f, kIntercomAreaAt[2] - 0.4f, kIntercomScreenAt[0], kIntercomScreenAt[1], kIntercomScreenAt[2],
      "{floor}_shot.png");
  struct Result {
    Run run;
    std::optional<ScreenshotPicture> picture;
  };
  // The capture's level in the chime's band (its notes are 659 and 523 Hz)
  // over the 2.75 s from `start`; a long filter keeps the 440 Hz source out.
  const auto chimeBand = [&](double start) {
    return audio::SoxStat(dir_ / "out.wav", {},
                          {"trim", fmt::format("{:.3f}", start), "2.75", "sinc", "-n", "8191", "480-720"});
  };
  const auto play = [&](const char* tier) {
    // One fixed exposure, low enough that neither the lit screen nor the wall
    // clips: with eye adaptation the margin would compare exposures (the
    // screen's light on the wall lowers the path-traced one), and at the
    // metered exposure the screen clips to white in both modes.
    extraEnv_ = {{"HV_GAMEPLUS_TIER", tier},
                 {"HV_INTERCOM_RING", "2"},
                 {"HV_RENDER_OFF", "adaptation bloom grain dof motionblur"},
                 {"HV_EXPOSURE", "0.05"}, {"HV_INTERCOM_SEED", "7"}};
    std::filesystem::remove(dir_ / "f000_shot.png");
    Result r{Play(script, true,
                  {"--settings", (dir_ / "hv.ini").string(), "--start-floor", "f000", "--virtual-pads", "--width", "320",
                   "--height", "180", "--validation"}),
             std::nullopt};
    r.picture = ReadScreenshot(dir_ / "f000_shot.png");
    EXPECT_EQ(r.run.log.find("] error vulkan"), std::string::npos) << "no validation error\n" << r.run.log;
    return r;
  };
  const Result lit = play("2");
  ASSERT_EQ(lit.run.result.exitCode, 0) << lit.run.result.err << lit.run.log;
  EXPECT_NE(lit.run.log.find("game+: intercom shown, painting hidden in "), std::string::npos) << lit.run.log;
  EXPECT_NE(lit.run.log.find("game+: intercom roll for f000 pass 1: rings (forced, 10%)"), std::string::npos)
      << lit.run.log;
  std::smatch rang, sputter;
  ASSERT_TRUE(std::regex_search(lit.run.log, rang,
                                std::regex(R"(game\+: intercom rings \(the player at the corridor's end; f000 pass 1, frame (\d+)\))")))
      << lit.run.log;
  ASSERT_TRUE(std::regex_search(lit.run.log, sputter, std::regex(R"(game\+: intercom screen sputters on \(frame (\d+)\))")))
      << lit.run.log;
  const int ticks = std::stoi(sputter[1]) - std::stoi(rang[1]);
  EXPECT_GE(ticks, 155);
  EXPECT_LE(ticks, 157);
  EXPECT_EQ(lit.run.log.find("audio: donor event"), std::string::npos) << lit.run.log;
  // The game's clock and the capture's run together from the first tick.
  const double chimeStart = std::stoi(rang[1]) / 60.0;
  const audio::SoxStats litChime = chimeBand(chimeStart);

  const Result dark = play("1");
  ASSERT_EQ(dark.run.result.exitCode, 0) << dark.run.result.err << dark.run.log;
  EXPECT_EQ(dark.run.log.find("game+: intercom rings"), std::string::npos) << dark.run.log;
  ASSERT_TRUE(lit.picture && dark.picture);
  const int cx = static_cast<int>(lit.picture->width / 2), cy = static_cast<int>(lit.picture->height / 2);
  const double litLevel = lit.picture->Mean(cx - 8, cy - 8, cx + 8, cy + 8);
  const double darkLevel = dark.picture->Mean(cx - 8, cy - 8, cx + 8, cy + 8);
  EXPECT_GT(litLevel, darkLevel + 15.0) << "lit " << litLevel << " against " << darkLevel;

  const audio::SoxStats darkChime = chimeBand(chimeStart);

  // The same walk on a game without the lit monitor model: its screen
  // sputters on all the same, but only its light on the wall shows; with the
  // model its screen glows in front of the wall.
  SyntheticGame bare = DefaultSyntheticGame();
  AddPlayerBody(bare);
  ASSERT_EQ(std::erase_if(bare.archiveFiles,
                          [](const SyntheticGame::File& f) { return f.path == kIntercomLitModelPath; }),
            1u);
  const std::filesystem::path litGame = game_;
  game_ = dir_ / "game without the lit monitor";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(bare, game_, &error)) << error;
  const Result unlit = play("2");
  game_ = litGame;
  ASSERT_EQ(unlit.run.result.exitCode, 0) << unlit.run.result.err << unlit.run.log;
  EXPECT_NE(unlit.run.log.find("game+: intercom screen sputters on"), std::string::npos) << unlit.run.log;
  ASSERT_TRUE(unlit.picture.has_value());
  const double wallLevel = unlit.picture->Mean(cx - 8, cy - 8, cx + 8, cy + 8);
  EXPECT_GT(litLevel, wallLevel + 15.0) << "lit " << litLevel << " against its light alone " << wallLevel;

  ASSERT_TRUE(litChime.ok && darkChime.ok) << litChime.error << darkChime.error;
  EXPECT_GT(litChime.rms, 3.0 * darkChime.rms) << "chime band " << litChime.rms << " against " << darkChime.rms;
  EXPECT_NEAR(litChime.roughFrequency, 590.0, 110.0);
}

// The intercom's lit screen with path-traced lighting (ray_quality 4): the
// walk above at Game+ tier 2, where the screen glows, and at tier 1, where
// there is no intercom, once with the raster passes and once path traced.
// The path-traced screen box stands above its tier-1 picture by at least the
// margin the raster pictures give: the screen's own light shows in the
// path-traced picture as it does in the raster one (the composition adds it
// in both; the paths carry it too). Validation on throughout; the four
// pictures stay in the working folder (intercom_<mode>_<lit or dark>.png)
// for a person to look at.
TEST_F(SoundRun, TheIntercomScreenGlowsWithPathTracedLighting) {
  MakeGame();
  frames_ = 1800;
  // The player is put in the light area, not walked there, and the
  // intercom's seed is fixed: it rings on the same tick (27) in every run
  // with the same flicker, and the picture's tick (261) falls in the middle
  // of a steady stretch of the glow (level 0.08 from tick 250 to 273).
  const std::string script = fmt::format(
      "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15 600\n20 steleport {:.2f} 0 {:.2f}\n20 sface {:.2f} {:.2f} {:.2f}\n"
      "20 swait 234\n20 sshot {}\n20 squit\n",
      kIntercomAreaAt[0] + 0.2f, kIntercomAreaAt[2] - 0.4f, kIntercomScreenAt[0], kIntercomScreenAt[1], kIntercomScreenAt[2],
      "{floor}_shot.png");
  // The mean of the 16 x 16 box at the picture's centre, where the screen
  // stands, of the walk at `tier` with `rayQuality`.
  const auto screenLevel = [&](int rayQuality, const char* tier) -> std::optional<double> {
    WriteFileText(dir_ / "hv.ini", fmt::format("[game]\ngame_plus = 1\n[graphics]\nray_quality = {}\n", rayQuality));
    // One fixed exposure, low enough that neither the lit screen nor the wall
    // clips: with eye adaptation the margin would compare exposures (the
    // screen's light on the wall lowers the path-traced one), and at the
    // metered exposure the screen clips to white in both modes.
    extraEnv_ = {{"HV_GAMEPLUS_TIER", tier},
                 {"HV_INTERCOM_RING", "2"},
                 {"HV_RENDER_OFF", "adaptation bloom grain dof motionblur"},
                 {"HV_EXPOSURE", "0.05"}, {"HV_INTERCOM_SEED", "7"}};
    std::filesystem::remove(dir_ / "f000_shot.png");
    const Run run = Play(script, false,
                         {"--settings", (dir_ / "hv.ini").string(), "--start-floor", "f000", "--virtual-pads",
                          "--width", "320", "--height", "180", "--validation"});
    const std::string name =
        fmt::format("intercom_{}_{}", rayQuality == 4 ? "path" : "raster", std::string(tier) == "2" ? "lit" : "dark");
    EXPECT_EQ(run.result.exitCode, 0) << name << "\n" << run.result.err << run.log;
    EXPECT_EQ(Count(run.log, "] error "), 0) << name << "\n" << run.log;
    if (rayQuality == 4) {
      EXPECT_EQ(Count(run.log, "startup: path traced lighting passes"), 1) << run.log;
      EXPECT_EQ(Count(run.log, "ray tracing: the path traced lighting's passes could not be created"), 0) << run.log;
    }
    if (std::string(tier) == "2") {
      EXPECT_NE(run.log.find("game+: intercom screen sputters on"), std::string::npos) << name << "\n" << run.log;
      EXPECT_NE(run.log.find("game+: intercom rings (the player at the corridor's end; f000 pass 1, frame 27)"),
                std::string::npos)
          << name << "\n" << run.log;
    }
    std::error_code ec;
    std::filesystem::copy_file(dir_ / "f000_shot.png", name + ".png", std::filesystem::copy_options::overwrite_existing,
                               ec);
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / "f000_shot.png");
    if (!picture) {
      ADD_FAILURE() << name << ": no picture\n" << run.log;
      return std::nullopt;
    }
    const int cx = static_cast<int>(picture->width / 2), cy = static_cast<int>(picture->height / 2);
    return picture->Mean(cx - 8, cy - 8, cx + 8, cy + 8);
  };
  const std::optional<double> rasterLit = screenLevel(0, "2");
  const std::optional<double> rasterDark = screenLevel(0, "1");
  const std::optional<double> pathLit = screenLevel(4, "2");
  const std::optional<double> pathDark = screenLevel(4, "1");
  ASSERT_TRUE(rasterLit && rasterDark && pathLit && pathDark);
  const double rasterMargin = *rasterLit - *rasterDark;
  const double pathMargin = *pathLit - *pathDark;
  EXPECT_GT(rasterMargin, 15.0) << "raster lit " << *rasterLit << " against " << *rasterDark;
  EXPECT_GE(pathMargin, rasterMargin) << "path traced lit " << *pathLit << " against " << *pathDark << " (raster "
                                      << *rasterLit << " against " << *rasterDark << ")";
  RecordProperty("raster_margin", std::to_string(rasterMargin));
  RecordProperty("path_margin", std::to_string(pathMargin));
}

// The date hints end to end on the synthetic game's first hallway played as
// floor "f160" at Game+ tier 4: three rushes light the glint on the wedding
// portrait and queue the third sting of the date's music, which plays once
// the hallway has been quiet for 0.8 s. A picture facing the portrait is
// brighter there than the same picture without rushes, and the capture
// differs from that run's from the sting's tick on, and not before.
TEST_F(SoundRun, TheDateHintsGlintOnThePortraitAndPlayTheSting) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(HV_BINARY_DIR) / "bin" / "hv-data.hvdp"));
  MakeGame();
  frames_ = 600;
  struct Result {
    Run run;
    std::optional<ScreenshotPicture> picture;
  };
  const auto play = [&](int rushes) {
    extraEnv_ = {{"HV_GAMEPLUS_TIER", "4"}, {"HV_LOG_TICKS", "1"}};
    std::filesystem::remove(dir_ / "f160_shot.png");
    const std::string script = fmt::format(
        "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15 600\n20 snerithrushes {}\n20 steleport -0.3 0 5.5\n"
        "20 fportrait\n20 swait 150\n20 sshot {{floor}}_shot.png\n20 squit\n",
        rushes);
    // The f160 light roll fixed at white: the hints tint only a white room light.
    Result r{Play(script, true,
                  {"--start-floor", "f160", "--f160-light", "white", "--width", "320", "--height", "180"}),
             std::nullopt};
    r.picture = ReadScreenshot(dir_ / "f160_shot.png");
    return r;
  };
  const Result lit = play(3);
  ASSERT_EQ(lit.run.result.exitCode, 0) << lit.run.result.err << lit.run.log;
  EXPECT_NE(lit.run.log.find("nerith date: hint glint lit on the portrait (rush 3/3)"), std::string::npos)
      << lit.run.log;
  std::smatch sting;
  const std::regex stingLine(R"(#(\d+) nerith date: hint sting 3/3 \(the date's first notes, playing id [1-9]\d*\))");
  ASSERT_TRUE(std::regex_search(lit.run.log, sting, stingLine)) << lit.run.log;
  EXPECT_EQ(lit.run.log.find("] error "), std::string::npos) << lit.run.log;
  std::filesystem::rename(dir_ / "out.wav", dir_ / "lit.wav");

  const Result dark = play(0);
  ASSERT_EQ(dark.run.result.exitCode, 0) << dark.run.result.err << dark.run.log;
  EXPECT_EQ(dark.run.log.find("nerith date: hint sting"), std::string::npos) << dark.run.log;
  EXPECT_EQ(dark.run.log.find("hint glint lit"), std::string::npos) << dark.run.log;
  // The offline sound of the two runs is the same up to the sting: their
  // difference is silent before its tick and holds the sting after it (the
  // game's clock and the capture's run together from the first tick).
  RunOptions mix{dir_.path(), audio::kSoxProgram};
  const RunResult mixed = RunProgram({"-m", "-v", "1", (dir_ / "lit.wav").string(), "-v", "-1",
                                      (dir_ / "out.wav").string(), (dir_ / "diff.wav").string()},
                                     mix);
  ASSERT_EQ(mixed.exitCode, 0) << mixed.err;
  const double stingStart = std::stoi(sting[1]) / 60.0;
  const audio::SoxStats before =
      audio::SoxStat(dir_ / "diff.wav", {}, {"trim", "0", fmt::format("{:.3f}", stingStart - 0.02)});
  const audio::SoxStats after = audio::SoxStat(dir_ / "diff.wav", {}, {"trim", fmt::format("{:.3f}", stingStart)});
  ASSERT_TRUE(before.ok && after.ok) << before.error << after.error;
  EXPECT_LT(before.maximum, 1e-4);
  EXPECT_GT(after.maximum, 0.05);
  EXPECT_GT(after.rms, 0.01);

  ASSERT_TRUE(lit.picture && dark.picture);
  const int cx = static_cast<int>(lit.picture->width / 2), cy = static_cast<int>(lit.picture->height / 2);
  const double litLevel = lit.picture->Mean(cx - 8, cy - 8, cx + 8, cy + 8);
  const double darkLevel = dark.picture->Mean(cx - 8, cy - 8, cx + 8, cy + 8);
  EXPECT_GT(litLevel, darkLevel + 4.0) << "glint " << litLevel << " against " << darkLevel;
  // Most of that is the pinker room light, over the whole picture; the glint's
  // own small light (0.3 m of range) lifts the portrait above the wall 60
  // pixels aside, beyond its reach.
  const double litAside = lit.picture->Mean(cx + 52, cy - 8, cx + 68, cy + 8);
  const double darkAside = dark.picture->Mean(cx + 52, cy - 8, cx + 68, cy + 8);
  EXPECT_GT(litLevel - litAside, darkLevel - darkAside + 0.3)
      << "the portrait " << litLevel << " and aside " << litAside << " against " << darkLevel << " and " << darkAside;
}

}  // namespace
}  // namespace hv::test
