// The synthetic game played by an input script, as `hv --headless
// --virtual-pads` runs it: a virtual DualSense is attached and opened by the
// gamepad manager, the script starts the game, walks the player to a floor
// point (directly, or through the pad bot's sticks), checks what it expects,
// and the run's exit code counts the failed checks. Each run goes twice: the
// lines that tell what happened, frame numbers included, must not depend on
// the machine's speed.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "formats/image/image_decode.h"
#include "game/animation/player_animator.h"
#include "game/animation/walk_motions.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_game.h"

namespace hv::test {
namespace {

constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// The script of the run: the pad attached at once, the game started at the
// opening's last step, then a walk of 5 m from where "QorvPlayer" stands
// (0, 0, 2) in the first hallway stage, which lies at the origin.
std::string Script(const std::string& extra) {
  return "1 pattach 0 ps5\n"
         "1 sstep 13\n"
         "1 sgamestep StartGame\n"
         "1 sstep 15\n"
         "10 expect pads 1\n" +
         extra +
         "20 goto 0 0 7 600\n"
         "20 sexpect pads 1\n"
         "20 squit\n";
}

// The lines that tell what the run did, in order.
std::vector<std::string> Outcome(const std::string& log) {
  static const std::regex kept(
      R"(\] (?:info |error) ((?:expect |controller: step |input script: |input script frame |virtual pad |input: gamepad opened: ).*))");
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(log)) {
    std::smatch m;
    if (std::regex_search(line, m, kept)) out.push_back(m[1]);
  }
  return out;
}

bool Has(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class ScriptedRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    // The synthetic game has no player body: the run walks with the tests'
    // rig, model and walk motions.
    SyntheticGame content = DefaultSyntheticGame();
    content.archiveFiles.push_back({::hv::anim::kPlayerRigPath, anim::WriteRig(player::HumanoidRig())});
    content.archiveFiles.push_back({::hv::anim::kPlayerModelPath, player::HumanoidFmdl()});
    content.archiveFiles.push_back({::hv::anim::kPlayerMotionArchive, anim::WriteMotionArchive(player::WalkMotions())});
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  }

  struct Run {
    RunResult result;
    std::string log;
  };
  // hv on the game with the script `text`; the log of the run. `validated`
  // turns the validation layer on; `everyFrame` renders every frame, each
  // recorded by the scene renderer (one row of the frame report apiece), and
  // writes the last one as end.png.
  Run Play(const std::string& text, bool validated, bool everyFrame) {
    WriteFileText(dir_ / "s.txt", text);
    std::vector<std::string> args = {"--headless", "--virtual-pads", "--game", game_.string(), "--start-floor",
                                     "f000", "--frames", "3000", "--input-script", (dir_ / "s.txt").string(),
                                     "--width", "320", "--height", "180"};
    if (validated) args.push_back("--validation");
    if (everyFrame) args.insert(args.end(), {"--render-all", "--screenshot", (dir_ / "end.png").string()});
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    RunOptions options{dir_.path(), exe_};
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env = {{"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt},
                   {"SDL_VIDEODRIVER", "dummy"},
                   {"SDL_AUDIODRIVER", "dummy"},
                   {"APPDATA", (dir_ / "appdata").string()},
                   {"VK_LOADER_LAYERS_DISABLE", std::nullopt},
                   {"VK_ICD_FILENAMES", kLavapipe},
                   {"MESA_SHADER_CACHE_DISABLE", "true"},
                   {"HV_SYSTEM_LANGUAGE", "en-US"},
                   {"HV_MEMORY_GATE", "0"},
                   {"HV_FRAME_CSV", everyFrame ? std::optional<std::string>((dir_ / "frames.csv").string())
                                              : std::nullopt},
                   {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    for (const auto& [name, value] : extraEnv_) options.env[name] = value;
    options.timeLimitMs = 300000;
    Run run{RunProgram(args, options), ""};
    run.log = ReadFileText(dir_ / "hv.log");
    return run;
  }
  // Plays the script twice (the first time with the validation layer) and
  // checks that both runs tell the same story; the first run's lines.
  std::vector<std::string> PlayTwice(const std::string& text, int exitCode) {
    const Run first = Play(text, true, false);
    EXPECT_EQ(first.result.exitCode, exitCode) << first.result.err << first.log;
    EXPECT_NE(first.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << first.log;
    EXPECT_EQ(first.log.find("] error vulkan"), std::string::npos) << "no validation error\n" << first.log;
    const Run second = Play(text, false, false);
    EXPECT_EQ(second.result.exitCode, exitCode) << second.result.err;
    const std::vector<std::string> lines = Outcome(first.log);
    EXPECT_EQ(lines, Outcome(second.log));
    return lines;
  }

  // The run rendered each of its frames, and end.png is its last frame at
  // 320 x 180, not one flat colour.
  void ExpectEveryFrameRenderedAndThePicture(const std::string& log) {
    std::smatch m;
    static const std::regex stop(R"(game: stopped at frame (\d+):)");
    ASSERT_TRUE(std::regex_search(log, m, stop)) << log;
    const std::size_t frames = std::stoul(m[1]);
    const std::vector<std::string> rows = SplitLines(ReadFileText(dir_ / "frames.csv"));
    ASSERT_FALSE(rows.empty()) << "no frame report\n" << log;
    EXPECT_EQ(std::count_if(rows.begin() + 1, rows.end(), [](const std::string& r) { return !r.empty(); }),
              static_cast<std::ptrdiff_t>(frames))
        << "one recorded frame per frame of the run";
    EXPECT_NE(log.find("screenshot " + (dir_ / "end.png").string() + " written (320x180)"), std::string::npos)
        << log;
    const std::string png = ReadFileText(dir_ / "end.png");
    MipLevels levels;
    std::uint32_t width = 0, height = 0;
    std::string error;
    const EncodedImage image{reinterpret_cast<const std::uint8_t*>(png.data()), png.size()};
    ASSERT_TRUE(image.Decode(false, kMaxImageDimension, levels, width, height, error)) << error;
    EXPECT_EQ(width, 320u);
    EXPECT_EQ(height, 180u);
    const std::vector<std::uint8_t>& rgba = levels[0];
    const auto same = [&](std::size_t i) { return std::equal(rgba.begin(), rgba.begin() + 3, rgba.begin() + i); };
    bool flat = true;
    for (std::size_t i = 4; flat && i + 4 <= rgba.size(); i += 4) flat = same(i);
    EXPECT_FALSE(flat) << "end.png is one flat colour";
  }

  ScratchDir dir_;
  std::map<std::string, std::optional<std::string>> extraEnv_;
  std::vector<std::string> extraArgs_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(ScriptedRun, TheScriptStartsTheGameWalksThePlayerAndItsChecksPass) {
  const std::vector<std::string> lines = PlayTwice(Script(""), 0);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(Has(lines, "virtual pad 0: 'DualSense Wireless Controller (virtual)' attached as joystick ")) << all;
  EXPECT_TRUE(Has(lines, "input: gamepad opened: 1 'DualSense Wireless Controller (virtual)' type ps5")) << all;
  EXPECT_TRUE(Has(lines, "expect ok frame 10: 1 gamepads open")) << all;
  EXPECT_TRUE(Has(lines, "controller: step 14 -> 15")) << all;
  EXPECT_TRUE(Has(lines, "input script: reached (")) << all;
  EXPECT_FALSE(Has(lines, "input script: stuck")) << all;
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(Has(lines, "input script: 2 expectations, 0 failed")) << all;
}

// Every frame of a short run is rendered, with the validation layer and
// without a validation error, and the last one is written as end.png. The
// run is short because a frame costs about a second on lavapipe.
TEST_F(ScriptedRun, EveryFrameIsRenderedAndTheLastOneIsWritten) {
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "24 squit\n",
      true, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error vulkan"), std::string::npos) << "no validation error\n" << run.log;
  ExpectEveryFrameRenderedAndThePicture(run.log);
}

// The pad bot takes over once the game has started (it skips game-step
// changes, which a pad cannot make): virtual joystick, gamepad manager,
// sample, tick, game.
TEST_F(ScriptedRun, ThePadBotWalksThroughTheVirtualPad) {
  const std::vector<std::string> lines = PlayTwice(Script("30 pbot 0\n"), 0);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(Has(lines, "input script frame 30: pad bot drives virtual pad 0")) << all;
  EXPECT_FALSE(Has(lines, "input script: reached (")) << "the pad bot walked, not the direct bot\n" << all;
  EXPECT_TRUE(Has(lines, "input script: pad reached (")) << all;
  EXPECT_FALSE(Has(lines, "input script: pad gave up")) << all;
  EXPECT_TRUE(Has(lines, "input script: 2 expectations, 0 failed")) << all;
}

// Photo mode from the script, every frame rendered: the free camera comes
// on with it, the photo taken is written into HV_PHOTO_DIR, and leaving
// turns both off.
TEST_F(ScriptedRun, APhotoTakenInPhotoModeIsWrittenToThePhotoFolder) {
  extraEnv_["HV_PHOTO_DIR"] = (dir_ / "photos").string();
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "40 sphoto 2\n"
      "44 sphototake\n"
      "48 sphoto 3\n"
      "52 squit\n",
      false, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("extras: free camera on at ("), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("extras: photo mode on, lens "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("extras: photo mode off"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("extras: free camera off"), std::string::npos) << run.log;
  ASSERT_TRUE(std::filesystem::is_directory(dir_ / "photos")) << run.log;
  std::vector<std::filesystem::path> photos;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "photos")) photos.push_back(entry.path());
  ASSERT_EQ(photos.size(), 1u) << run.log;
  EXPECT_EQ(photos[0].filename().string().rfind("hv_", 0), 0u);
  EXPECT_NE(run.log.find("screenshot " + photos[0].string() + " written (320x180)"), std::string::npos) << run.log;
}

// The dumps of a frame that writes a picture: HV_DRAW_DUMP writes that
// frame's draws to its value + the frame number + ".bin", HV_TARGET_DUMP the
// render targets beside the photo under the photo's name less ".png"; the
// frames without a picture dump nothing.
TEST_F(ScriptedRun, AFrameWithAPhotoDumpsItsDrawsAndTargets) {
  extraEnv_["HV_PHOTO_DIR"] = (dir_ / "photos").string();
  extraEnv_["HV_DRAW_DUMP"] = (dir_ / "draws_").string();
  extraEnv_["HV_TARGET_DUMP"] = "1";
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "40 sphoto 2\n"
      "44 sphototake\n"
      "48 squit\n",
      false, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  std::vector<std::string> drawDumps;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    if (entry.path().filename().string().rfind("draws_", 0) == 0) drawDumps.push_back(entry.path().filename().string());
  ASSERT_EQ(drawDumps.size(), 1u) << run.log;
  EXPECT_TRUE(std::regex_match(drawDumps[0], std::regex(R"(draws_\d+\.bin)"))) << drawDumps[0];
  EXPECT_GT(std::filesystem::file_size(dir_ / drawDumps[0]), 0u);
  std::vector<std::filesystem::path> photos;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "photos"))
    if (entry.path().extension() == ".png") photos.push_back(entry.path());
  ASSERT_EQ(photos.size(), 1u) << run.log;
  const std::filesystem::path index = photos[0].parent_path() / (photos[0].stem().string() + ".targets.txt");
  ASSERT_TRUE(std::filesystem::exists(index)) << run.log;
  EXPECT_FALSE(ReadFileText(index).empty());
}

// Walking through the first hallway's doorway with the trap log on: the
// player's entering the doorway's box is logged, the stage's trap script's
// Exec runs, and leaving the box on the far side is logged.
TEST_F(ScriptedRun, WalkingThroughTheDoorwayRunsItsTrapScript) {
  extraArgs_ = {"--trap-log"};
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "20 goto 0 0 11.5 900\n"
      "20 squit\n",
      false, false);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::size_t enter = run.log.find("GEO_TRAP_S_ENTER");
  const std::size_t exec = run.log.find("hall_a_trap: ");  // the stage trap script's Exec
  const std::size_t out = run.log.find("GEO_TRAP_S_OUT");
  ASSERT_NE(enter, std::string::npos) << run.log;
  EXPECT_NE(run.log.find("trap: enter "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("trap: leave "), std::string::npos) << run.log;
  ASSERT_NE(exec, std::string::npos) << run.log;
  ASSERT_NE(out, std::string::npos) << run.log;
  EXPECT_LT(enter, out);
  EXPECT_LT(exec, out);
}

// The synthetic cutscene played twice by the script: its stream (under the
// "#Eng/" folder) is read once; without the stream the demo warns once and
// plays on without it.
TEST_F(ScriptedRun, ADemoReadsItsStreamOnceAndAMissingStreamOnlyWarns) {
  const std::string script = fmt::format(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "30 splaydemo {0}\n"
      "40 splaydemo {0}\n"
      "50 squit\n",
      kSyntheticDemo);
  const auto streamLines = [](const std::string& log, const std::string& part) {
    std::size_t n = 0;
    for (const std::string& line : SplitLines(log)) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  };
  const Run run = Play(script, false, false);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(streamLines(run.log, fmt::format("demo: {} stream {} (120 frames, DemoData 120,", kSyntheticDemo,
                                             kSyntheticDemoLocalStream)),
            1u)
      << run.log;
  EXPECT_EQ(streamLines(run.log, fmt::format("input script frame 40: demo {} started", kSyntheticDemo)), 1u)
      << run.log;

  SyntheticGame content = DefaultSyntheticGame();
  std::erase_if(content.archiveFiles, [](const SyntheticGame::File& f) { return f.path == kSyntheticDemoLocalStream; });
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  const Run missing = Play(script, false, false);
  EXPECT_EQ(missing.result.exitCode, 0) << missing.result.err << missing.log;
  EXPECT_EQ(streamLines(missing.log, fmt::format("demo: stream {} not found", kSyntheticDemoStream)), 1u)
      << missing.log;
  EXPECT_EQ(streamLines(missing.log, fmt::format("input script frame 40: demo {} started", kSyntheticDemo)), 1u)
      << missing.log;
  EXPECT_EQ(streamLines(missing.log, "info  exit: code 0 ("), 1u) << missing.log;
}

TEST_F(ScriptedRun, AFailedCheckEndsTheRunWithCodeThree) {
  const std::vector<std::string> lines = PlayTwice(Script("10 expect pads 2\n"), 3);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(Has(lines, "expect FAILED frame 10: 1 gamepads open (wanted 2)")) << all;
  EXPECT_TRUE(Has(lines, "input script: 3 expectations, 1 failed")) << all;
  EXPECT_NE(ReadFileText(dir_ / "hv.log").find("info  exit: code 3 ("), std::string::npos);
}

}  // namespace
}  // namespace hv::test
