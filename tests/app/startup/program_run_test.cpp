// The whole program run as a child on a synthetic game folder: the phases of a
// headless start in order up to the frame loop and its one exit line, a
// renderer that cannot start, a window on a virtual X display that presents
// frames until it is closed, the tool modes with their exit codes, the mods
// folder and a mod's script, the capture runs that are not built yet, game
// and data folders that are links, and the start faults of the controller and
// audio start threads.
#include <fmt/format.h>
#include <glm/gtc/quaternion.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/common/test_driver.h"
#include "app/launch/mods_folder.h"
#include "formats/anim/fmdl_skeleton.h"
#include "formats/anim/help_bones.h"
#include "support/anim/file_writers.h"
#include "support/anim/player_body.h"
#include "support/audio/sox_stat.h"
#include "formats/pathcode/path_code.h"
#include "platform/env.h"
#include "support/vfs/synthetic_anim_test.h"
#include "tools/animtest/demo_test_fixture.h"
#include "tools/animtest/motion_test_fixture.h"
#include "support/vfs/synthetic_player.h"
#include "settings/settings.h"
#include "support/common/child.h"
#include "support/common/png_reference.h"
#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/formats/ftex_writer.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_scene_resources.h"
#include "support/vfs/synthetic_stages.h"
#include "vfs/core_packages.h"
#include "vfs/scrambled_files.h"
#include "vfs/zelk_package.h"
#include "support/vulkan/x11_window.h"
#include "support/vulkan/xvfb.h"
#include "support/xr/xr_test_rig.h"
#include "ui/pc_settings/pc_settings_graphics.h"
#include "guard_test_support.h"

namespace hv {
namespace {

using test::Child;
using test::Count;
using test::ReadFileText;
using test::RunOptions;
using test::RunResult;
using test::ScratchDir;
using test::SplitLines;

constexpr const char* kLavapipe = hv::test::TestVulkanIcd();

// Fails the test unless each text occurs in `log` after the one before.
void ExpectInOrder(const std::string& log, const std::vector<std::string>& order) {
  std::size_t at = 0;
  for (const auto& step : order) {
    const auto pos = log.find(step, at);
    ASSERT_NE(pos, std::string::npos) << "missing or out of order: " << step << "\n" << log;
    at = pos + step.size();
  }
}

// The one exit line of a log, or empty when there is not exactly one.
std::string OnlyExitLine(const std::string& log) {
  std::string found;
  int n = 0;
  for (const auto& l : SplitLines(log)) {
    const auto at = l.find("] info  exit: code ");
    if (at == std::string::npos) continue;
    found = l.substr(at + 8);
    ++n;
  }
  return n == 1 ? found : std::string();
}

// `stream` without the program's own log lines. The program writes each of
// its lines whole, "[    1.234] info  text" up to its line break, in one
// write to standard error; an OpenXR API layer in the same process writes
// its lines there too, piece by piece, so one of the program's lines can
// land in the middle of a layer's line. Taking the program's lines out
// wherever they stand puts the layer's lines back together.
std::string WithoutLogLines(const std::string& stream) {
  // The length of the log line that starts at `at`, or 0 when none does.
  const auto logLineAt = [&stream](std::size_t at) -> std::size_t {
    const auto digit = [&stream](std::size_t i) {
      return i < stream.size() && stream[i] >= '0' && stream[i] <= '9';
    };
    std::size_t i = at + 1;
    while (i < stream.size() && stream[i] == ' ') ++i;
    const std::size_t whole = i;
    while (digit(i)) ++i;
    if (i == whole || i >= stream.size() || stream[i] != '.') return 0;
    if (!digit(i + 1) || !digit(i + 2) || !digit(i + 3)) return 0;
    i += 4;
    bool level = false;
    for (const char* name : {"] debug ", "] info  ", "] warn  ", "] error "})
      level = level || stream.compare(i, 8, name) == 0;
    if (!level) return 0;
    const std::size_t end = stream.find('\n', i + 8);
    return end == std::string::npos ? 0 : end + 1 - at;
  };
  std::string out;
  out.reserve(stream.size());
  for (std::size_t i = 0; i < stream.size();) {
    const std::size_t n = stream[i] == '[' ? logLineAt(i) : 0;
    if (n == 0) out += stream[i++];
    else i += n;
  }
  return out;
}

// How often the core validation layer said it writes its findings as text,
// in a run's standard output and error apart from the program's log lines.
int LayerStartLines(const RunResult& r) {
  return Count(WithoutLogLines(r.out) + "\n" + WithoutLogLines(r.err), "Core Validation output type: text");
}

// How often "VALID_ERROR" stands in the layer's file and in a run's output,
// the output counted both as written and with the program's log lines taken
// out (a layer finding that one of them split): 0 only when neither has one.
int LayerErrors(const std::string& layerFile, const RunResult& r) {
  const std::string written = layerFile + "\n" + r.out + "\n" + r.err;
  return Count(written + "\n" + WithoutLogLines(r.out) + "\n" + WithoutLogLines(r.err), "VALID_ERROR");
}

TEST(WithoutLogLines, TakesOutTheProgramsLinesWhereverTheyStand) {
  struct Case {
    const char* name;
    std::string stream;
    std::string expected;
    int layerLines;
  };
  const Case cases[] = {
      {"a layer line split by a log line",
       "[    0.412] info  boot: video\nCore Validation output type: [    1.234] info  #0 start: audio thread\ntext, "
       "first time = 1\n[    1.301] warn  vr: late\n",
       "Core Validation output type: text, first time = 1\n", 1},
      {"a clean layer line", "Core Validation output type: text, first time = 1\n[   12.005] error vr: lost\n",
       "Core Validation output type: text, first time = 1\n", 1},
      {"no layer line", "[    0.001] debug a\n[layer] not ours [  100.250] info  #12 b: c\n\n",
       "[layer] not ours \n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WithoutLogLines(c.stream), c.expected) << c.name;
    EXPECT_EQ(LayerStartLines(RunResult{0, "", c.stream}), c.layerLines) << c.name;
  }
  // A layer finding split by a log line is still found.
  EXPECT_EQ(LayerErrors("", RunResult{0, "", "VALID_[    2.000] info  x\nERROR | xrEndFrame\n"}), 1);
}

class ProgramRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = test::InstallHvCopy(dir_ / "bin");
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), game_, &error)) << error;
  }

  // The environment of every run: no display unless a test gives one, no
  // real profile, lavapipe for Vulkan, no memory gate. Runs that load the
  // Vulkan driver check no leaks: Mesa's driver leaks objects of its own and
  // is unloaded before the check.
  std::map<std::string, std::optional<std::string>> Env() const {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return {{"DISPLAY", std::nullopt},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"SDL_VIDEODRIVER", "dummy"},
            {"SDL_AUDIODRIVER", "dummy"},
            {"APPDATA", (dir_ / "appdata").string()},
            {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir_ / "runtime").string()},
            {"VK_LOADER_LAYERS_DISABLE", std::nullopt},
            {"VK_ICD_FILENAMES", kLavapipe},
            {"HV_SYSTEM_LANGUAGE", "en-US"},
            {"HV_MEMORY_GATE", "0"},
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
  }

  RunResult Run(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> extra = {},
                bool withGame = true) {
    RunOptions options{dir_.path(), exe_};
    options.env = Env();
    for (auto& [k, v] : extra) options.env[k] = v;
    if (withGame) args.insert(args.begin(), {"--game", game_.string()});
    return test::RunProgram(args, options);
  }

  std::string WorkLog() const { return ReadFileText(dir_ / "hv.log"); }

  // The program's data pack (the shipped date) beside this run's program.
  void CopyBuiltDataPack() {
    const std::filesystem::path builtPack = test::HvExe().parent_path() / "hv-data.hvdp";
    ASSERT_TRUE(std::filesystem::exists(builtPack)) << builtPack;
    std::filesystem::copy_file(builtPack, exe_.parent_path() / "hv-data.hvdp",
                               std::filesystem::copy_options::overwrite_existing);
  }

  ScratchDir dir_;
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

TEST_F(ProgramRun, HeadlessRunGoesThroughEveryPhaseToTheFrameLoopAndEndsWithOneTrueExitLine) {
  const RunResult r = Run({"--headless"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  hv-port version 1.1.3 (linux), Vantry Engine",
                      "info  boot: data folder ",
                      "info  boot: crash reporting ",
                      "info  boot: game folder ",
                      "info  boot: game archives ",
                      "info  boot: video ",
                      "info  rendering api: Vulkan",
                      "info  ray tracing: ",
                      "info  graphics: ",
                      "info  boot: mods and graphics settings ",
                      "info  start: instance (vkCreateInstance",
                      "info  vulkan: ray queries enabled (scratch alignment ",
                      "info  start: device (vkCreateDevice",
                      "info  renderer: Vulkan device ready, no window (headless)",
                      "info  boot: graphics device ",
                      "info  startup: texture manager and scene renderer",
                      "info  startup: ray tracing structures and shadow pass",
                      "info  startup: ray tracing Full tier passes",
                      "info  startup: ray traced reflection and ambient occlusion passes",
                      "info  startup: scene renderer ready",
                      "info  startup: model cache",
                      "info  startup: game",
                      "info  boot: game data ",
                      "info  game: stopped at frame 3: step ",
                      "info  exit: code 0 (normal end)"});
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
  // Nothing of the window's part of the start runs headless, and nothing went wrong.
  EXPECT_EQ(Count(log, "boot: window"), 0);
  EXPECT_EQ(Count(log, "start: window"), 0);
  EXPECT_EQ(Count(log, "mods: "), 0);  // no --mods: no folder looked at
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bin" / "mods"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bin" / "data" / "graphics-starting.txt"));
}

TEST_F(ProgramRun, HeadlessRunPlaysItsFramesOfOneTickAndStops) {
  const RunResult r = Run({"--headless", "--frames", "5"}, {{"HV_LOG_TICKS", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"] info  #0 boot: game data ", "] info  #0 startup: game UI", "] info  #0 startup: effects pass",
                      "] info  #5 game: stopped at frame 5: step ", "] info  #5 exit: code 0 (normal end)"});
  // The log's frame prefix follows the counter; the stop line names the
  // game's place: its step, floor, loop and feet.
  EXPECT_TRUE(std::regex_search(
      log, std::regex(R"(game: stopped at frame 5: step -?\d+, floor \w*, loop \d+, feet \(-?\d+\.\d\d -?\d+\.\d\d -?\d+\.\d\d\))")))
      << log;
  EXPECT_EQ(Count(log, "game: stopped at frame"), 1);
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// VR asked for on the command line with no OpenXR runtime installed: the
// loader beside the program finds none, the run says why VR is off and
// renders its frames without it.
TEST_F(ProgramRun, HeadlessRunWithVrAskedForGoesOnWithoutIt) {
  const RunResult r =
      Run({"--headless", "--vr", "--frames", "3"}, {{"XR_RUNTIME_JSON", (dir_ / "no_runtime.json").string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  const std::string reason =
      "xrCreateInstance (is an OpenXR runtime installed and active?): XR_ERROR_RUNTIME_UNAVAILABLE (no OpenXR runtime "
      "is installed or active)";
  EXPECT_EQ(Count(log, "] info  vr: off for this run: " + reason + "\n"), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 1) << log;  // the failed call's own line
  EXPECT_EQ(Count(log, "] error vr: xrCreateInstance (is an OpenXR runtime installed and active?) failed: "), 1)
      << log;
  EXPECT_EQ(Count(log, "through the VR runtime"), 0) << log;
  EXPECT_EQ(Count(log, "game: stopped at frame 3"), 1) << log;
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
}

// VR through the tests' runtime, Debian's loader and the core validation
// layer: the runtime makes the renderer's Vulkan instance and device, and
// the session starts on that device once the renderer is up. The runtime
// is not run as a session here (no test asks it to): it never becomes
// ready, and the exit ends the session with no frame submitted.
TEST_F(ProgramRun, HeadlessRunWithAVrRuntimeMakesTheDeviceThroughIt) {
  const std::filesystem::path validation = dir_ / "xr-validation.txt";
  const RunResult r = Run({"--headless", "--vr", "--frames", "3"},
                          {{"XR_RUNTIME_JSON", test::xr::WriteRuntimeManifest(dir_.path(),
                                                                             test::xr::FakeRuntimeLibrary())
                                                   .string()},
                           {"XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation"},
                           {"XR_CORE_VALIDATION_EXPORT_TYPE", "text"},
                           {"XR_CORE_VALIDATION_FILE_NAME", validation.string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"] info  vr: runtime Fake 1.2.3, system 'Fake Headset' (vendor 0x2a), views 1440x1600 (max "
                      "2880x3200), tracking orientation true position false\n",
                      "] info  start: instance (vkCreateInstance through the VR runtime: ",
                      "] info  start: device (vkCreateDevice",
                      "] info  vr: session created\n", "] info  game: stopped at frame 3",
                      "] info  vr: 0 frames submitted\n", "] info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "vr: off for this run"), 0) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  // The layer ran (it says so once) and found nothing.
  EXPECT_EQ(LayerStartLines(r), 1) << r.out << r.err;
  const std::string layer = std::filesystem::exists(validation) ? ReadFileText(validation) : std::string();
  EXPECT_EQ(LayerErrors(layer, r), 0) << layer << r.out << r.err;
}

// A VR run's set-up: the tests' runtime behind Debian's loader with the
// core validation layer, run as a runtime runs a session, recording every
// frame it is sent; the Vulkan validation layers on; eye images at half
// the headset's recommended size.
class VrProgramRun : public ProgramRun {
 protected:
  RunResult RunVr(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> extra) {
    std::filesystem::create_directories(dir_ / "s");
    test::WriteFileText(dir_ / "s" / "hv.ini", "[vr]\nresolution_scale = 0.5\n");
    args.insert(args.end(), {"--headless", "--vr", "--validation", "--settings", (dir_ / "s" / "hv.ini").string()});
    std::map<std::string, std::optional<std::string>> env = {
        {"XR_RUNTIME_JSON",
         test::xr::WriteRuntimeManifest(dir_.path(), test::xr::FakeRuntimeLibrary()).string()},
        {"XR_ENABLE_API_LAYERS", "XR_APILAYER_LUNARG_core_validation"},
        {"XR_CORE_VALIDATION_EXPORT_TYPE", "text"},
        {"XR_CORE_VALIDATION_FILE_NAME", validation_.string()},
        {"HV_FAKE_XR_SESSION", "1"},
        {"HV_FAKE_XR_RECORD", record_.string()}};
    for (auto& [k, v] : extra) env[k] = v;
    return Run(args, env);
  }
  // The runtime's frames that carried layers, and every one of them in the
  // form "projection {w}x{h} quad 1.400x0.788" (the eyes and the HUD).
  std::vector<std::string> SubmittedFrames() const {
    std::vector<std::string> out;
    for (const std::string& line : SplitLines(ReadFileText(record_))) {
      const auto colon = line.find(':');
      if (colon != std::string::npos && colon + 1 < line.size()) out.push_back(line.substr(colon + 2));
    }
    return out;
  }
  // The colours a picture holds.
  static std::set<std::uint32_t> ShadesOf(const test::PillowImage& picture) {
    std::set<std::uint32_t> shades;
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4)
      shades.insert(picture.rgba[i] | picture.rgba[i + 1] << 8 | picture.rgba[i + 2] << 16);
    return shades;
  }
  // Two pictures of the scene, one per eye: more than a few shades in each,
  // and differing where the eyes see differently.
  static void ExpectTheEyesOfTheScene(const test::PillowImage& left, const test::PillowImage& right) {
    ASSERT_EQ(left.rgba.size(), right.rgba.size());
    ASSERT_FALSE(left.rgba.empty());
    for (const test::PillowImage* eye : {&left, &right}) {
      const std::set<std::uint32_t> shades = ShadesOf(*eye);
      EXPECT_GT(shades.size(), 16u);
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < left.rgba.size(); ++i) differing += left.rgba[i] != right.rgba[i] ? 1 : 0;
    EXPECT_GT(differing, left.rgba.size() / 100) << "the two eyes see from two places";
  }
  // `shot` is one picture per eye, <stem>_left and <stem>_right, of the
  // scene from each eye; no picture under the plain name.
  void ExpectOnePicturePerEye(const std::filesystem::path& shot) const {
    EXPECT_FALSE(std::filesystem::exists(shot));
    if (!test::PillowAvailable()) GTEST_SKIP() << "python3 with Pillow is needed to read the pictures";
    const std::filesystem::path stem = shot.parent_path() / shot.stem();
    const test::PillowImage left = test::ReadWithPillow(stem.string() + "_left" + shot.extension().string());
    const test::PillowImage right = test::ReadWithPillow(stem.string() + "_right" + shot.extension().string());
    ASSERT_TRUE(left.error.empty() && right.error.empty()) << left.error << right.error << WorkLog();
    ExpectTheEyesOfTheScene(left, right);
  }
  void ExpectNoValidationErrors(const RunResult& r) const {
    const std::string layer = std::filesystem::exists(validation_) ? ReadFileText(validation_) : std::string();
    EXPECT_EQ(LayerErrors(layer, r), 0) << layer << r.out << r.err;
    EXPECT_EQ(LayerStartLines(r), 1) << r.out << r.err;
    EXPECT_EQ(Count(WorkLog(), "] error "), 0) << WorkLog();
  }
  std::filesystem::path validation_ = dir_ / "xr-validation.txt";
  std::filesystem::path record_ = dir_ / "xr-frames.txt";
};

// 120 frames through the VR view: every frame sends both eyes and the HUD,
// the host's count is the runtime's, and the runtime's pictures of both
// eyes show the scene, each from its own eye.
TEST_F(VrProgramRun, EveryFrameSendsTheEyesAndTheHud) {
  const std::filesystem::path pngs = dir_ / "xr-png";
  std::filesystem::create_directories(pngs);
  const RunResult r = RunVr({"--frames", "120"}, {{"HV_FAKE_XR_PNG_FOLDER", pngs.string()}, {"HV_FAKE_XR_PNG_FRAME", "100"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"] info  vr: session created\n", "] info  vr: centred on the head at (",
                      "] info  vr: eyes drawn at ", "] info  vr: first stereo frame submitted\n",
                      "] info  game: stopped at frame 120", "] info  vr: 120 frames submitted\n",
                      "] info  exit: code 0 (normal end)"});
  const std::vector<std::string> frames = SubmittedFrames();
  ASSERT_EQ(frames.size(), 120u) << ReadFileText(record_);
  const std::regex eyesAndHud(R"(projection \d+x\d+ quad 1\.400x0\.788)");
  std::size_t both = 0;
  for (const std::string& f : frames) both += std::regex_match(f, eyesAndHud) ? 1 : 0;
  EXPECT_EQ(both, frames.size()) << ReadFileText(record_);
  ExpectNoValidationErrors(r);
  if (!test::PillowAvailable()) GTEST_SKIP() << "python3 with Pillow is needed to read the runtime's pictures";
  const test::PillowImage left = test::ReadWithPillow(pngs / "100-0-0.png");
  const test::PillowImage right = test::ReadWithPillow(pngs / "100-0-1.png");
  ASSERT_TRUE(left.error.empty() && right.error.empty()) << left.error << right.error;
  ExpectTheEyesOfTheScene(left, right);
}

// A picture asked for in the stereo view is one picture per eye: a_left.png
// and a_right.png, each of the scene and each from its own eye; no a.png.
// The script's shot is taken on its frame, --screenshot on the run's last.
TEST_F(VrProgramRun, AStereoShotWritesOnePicturePerEye) {
  const std::filesystem::path shot = dir_ / "a.png";
  const RunResult r = RunVr({"--frames", "40", "--input", "30 shot " + shot.string()}, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectNoValidationErrors(r);
  ExpectOnePicturePerEye(shot);
}

TEST_F(VrProgramRun, AStereoScreenshotAtTheEndWritesOnePicturePerEye) {
  const std::filesystem::path shot = dir_ / "a.png";
  const RunResult r = RunVr({"--frames", "40", "--screenshot", shot.string()}, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectNoValidationErrors(r);
  const std::string log = WorkLog();
  ExpectInOrder(log, {"] info  screenshot ev ", ": " + (dir_ / "a_left.png").string() + "\n",
                      "] info  screenshot ev ", ": " + (dir_ / "a_right.png").string() + "\n",
                      "] info  game: stopped at frame 40"});
  EXPECT_EQ(Count(log, "] info  screenshot ev "), 2) << log;
  ExpectOnePicturePerEye(shot);
}

// While the date runs the headset shows the virtual screen: --screenshot is
// one picture of it under the name asked for, none per eye.
TEST_F(VrProgramRun, AScreenshotOfTheVirtualScreenIsOnePictureWithoutASuffix) {
  CopyBuiltDataPack();
  const std::filesystem::path shot = dir_ / "a.png";
  const RunResult r = RunVr({"--frames", "90", "--screenshot", shot.string(), "--input", "60 snerithdate"}, {});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  ExpectNoValidationErrors(r);
  const std::string log = WorkLog();
  ExpectInOrder(log, {"] info  vr: virtual screen (a camera the game frames)\n",
                      "] info  screenshot ev ", ": " + shot.string() + "\n", "] info  game: stopped at frame 90"});
  EXPECT_EQ(Count(log, "] info  screenshot ev "), 1) << log;
  for (const char* name : {"a_left.png", "a_right.png"})
    EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
  if (!test::PillowAvailable()) GTEST_SKIP() << "python3 with Pillow is needed to read the picture";
  const test::PillowImage screen = test::ReadWithPillow(shot);
  ASSERT_TRUE(screen.error.empty()) << screen.error << log;
  EXPECT_EQ(screen.width, 1920u);
  EXPECT_EQ(screen.height, 1080u);
  const std::set<std::uint32_t> shades = ShadesOf(screen);
  EXPECT_GT(shades.size(), 16u);
}

// The runtime ends the session before the frame count: the last frame draws
// no VR view to take --screenshot from, which says so, writes nothing and
// ends the run with an error.
TEST_F(VrProgramRun, AScreenshotWithNoVrViewOnTheLastFrameFailsTheRun) {
  const std::filesystem::path shot = dir_ / "a.png";
  const RunResult r = RunVr({"--frames", "120", "--screenshot", shot.string()}, {{"HV_FAKE_XR_EXIT_AFTER", "60"}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"] info  vr: session ended by the runtime, quitting\n",
                      "] error vr: no picture for --screenshot " + shot.string() +
                          ": the run's last frame drew no whole VR view (the VR session had ended or was not "
                          "running)\n",
                      "] error frame loop: the picture asked for at the end could not be written; the run ends with "
                      "an error\n"});
  EXPECT_EQ(Count(log, "] error "), 2) << log;
  for (const char* name : {"a.png", "a_left.png", "a_right.png"})
    EXPECT_FALSE(std::filesystem::exists(dir_ / name)) << name;
}

// The runtime ends the session after 60 frames: the run quits normally
// with the quit line and the runtime's count.
TEST_F(VrProgramRun, TheRuntimeEndingTheSessionEndsTheRunNormally) {
  const RunResult r = RunVr({"--frames", "120"}, {{"HV_FAKE_XR_EXIT_AFTER", "60"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"] info  vr: first stereo frame submitted\n",
                      "] info  vr: session ended by the runtime, quitting\n", "] info  game: stopped at frame ",
                      "] info  vr: 60 frames submitted\n", "] info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "vr: session ended by the runtime, quitting"), 1) << log;
  EXPECT_EQ(SubmittedFrames().size(), 60u) << ReadFileText(record_);
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
  ExpectNoValidationErrors(r);
}

// hv.ini's [upscaling] words in their other spellings, and a quality word
// the tables do not know: the run starts and renders, the quality default
// standing for the unknown word.
TEST_F(ProgramRun, HeadlessRunReadsTheUpscalingWordsOfHvIni) {
  std::filesystem::create_directories(dir_ / "s");
  test::WriteFileText(dir_ / "s" / "hv.ini",
                      "[upscaling]\nupscaler = DLAA\nquality = bogus\ndlss_model = preset_K\n"
                      "frame_generation = dlss_g\n");
  const RunResult r = Run({"--headless", "--frames", "3", "--settings", (dir_ / "s" / "hv.ini").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "game: stopped at frame 3"), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
}

// Path-traced lighting end to end: hv.ini's ray quality 4 on lavapipe with
// the validation layers on makes the path-traced passes and images, and the
// picture after the game's start is lit like the raster one on the far
// wall, where the plaque's label stands in front of it: the direct light's
// shadow rays pass the label's clear texels, as the G-buffer cuts them
// away, so the wall seen through them is not in the label's shadow.
TEST_F(ProgramRun, HeadlessPathTracedRunLightsTheWallThroughTheLabelsClearTexels) {
  std::filesystem::create_directories(dir_ / "s");
  test::WriteFileText(dir_ / "start.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n12 squit\n");
  // The game with the player's body, as make_synthetic_game writes it: the
  // camera stands at the player's eyes facing the lamp's room.
  const std::filesystem::path game = dir_ / "game_with_body";
  test::SyntheticGame withBody = test::DefaultSyntheticGame();
  test::AddPlayerBody(withBody);
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(withBody, game, &error)) << error;
  std::optional<test::ScreenshotPicture> pictures[2];
  for (int quality : {0, 4}) {
    test::WriteFileText(dir_ / "s" / "hv.ini", "[graphics]\nray_quality = " + std::to_string(quality) + "\n");
    const std::filesystem::path shot = dir_ / ("quality" + std::to_string(quality) + ".png");
    const RunResult r = Run({"--game", game.string(), "--headless", "--validation", "--settings",
                             (dir_ / "s" / "hv.ini").string(), "--start-floor", "f000", "--frames", "40",
                             "--input-script", (dir_ / "start.txt").string(), "--width", "320", "--height", "180",
                             "--screenshot", shot.string()},
                            {}, false);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    if (quality == 4) {
      ExpectInOrder(log, {"info  startup: path traced lighting passes",
                          "info  ray tracing: path traced lighting images 320x180 (indirect light 160x90)"});
      EXPECT_EQ(Count(log, "path traced lighting's passes could not be created"), 0) << log;
      EXPECT_EQ(Count(log, "DLSS Ray Reconstruction passes could not be created"), 0) << log;
    }
    pictures[quality == 4 ? 1 : 0] = test::ReadScreenshot(shot);
    ASSERT_TRUE(pictures[quality == 4 ? 1 : 0].has_value());
    std::filesystem::copy_file(shot, std::filesystem::path(HV_BINARY_DIR) / ("path_traced_run_" +
                                                                             std::to_string(quality) + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
  }
  const test::ScreenshotPicture& raster = *pictures[0];
  const test::ScreenshotPicture& traced = *pictures[1];
  EXPECT_FALSE(traced.Flat());
  // The plaque (its label's drawing and the wall through its clear texels)
  // and the lit wall beside the doorway.
  EXPECT_NEAR(raster.Mean(90, 80, 132, 112), traced.Mean(90, 80, 132, 112), 20.0);
  EXPECT_NEAR(raster.Mean(200, 60, 240, 110), traced.Mean(200, 60, 240, 110), 20.0);
}

// The start-up hands the preset table to the settings load and to the
// graphics summary: default settings are the original preset, and an hv.ini
// of an older version holding the older ultra starts as the current ultra.
TEST_F(ProgramRun, HeadlessRunNamesTheGraphicsPresetAndUpgradesTheOlderUltra) {
  const RunResult plain = Run({"--headless", "--frames", "1"});
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  std::string log = WorkLog();
  EXPECT_EQ(Count(log, "info  graphics: preset original, shadow maps 3, ambient occlusion on, reflections on, bloom "
                       "on, depth of field on, motion blur on, lens distortion on, film grain 1.00, anisotropy 0, "
                       "texture detail 1"),
            1)
      << log;
  EXPECT_EQ(Count(log, "preset custom"), 0) << log;

  // The older ultra, written without [graphics] flare_strength as older versions did.
  Settings older;
  Settings::ApplyGraphicsPreset(older, 3, false, BuiltInGraphicsPresets());
  ASSERT_TRUE(BuiltInGraphicsPresets().ApplyOlder(older, 3));
  std::string text = ComposeSettingsText(older);
  const std::size_t section = text.find("\n[graphics]\n");
  const std::size_t line = text.find("\nflare_strength", section);
  ASSERT_NE(line, std::string::npos);
  text.erase(line + 1, text.find('\n', line + 1) - line);
  std::filesystem::create_directories(dir_ / "s");
  test::WriteFileText(dir_ / "s" / "hv.ini", text);
  const RunResult upgraded = Run({"--headless", "--frames", "1", "--settings", (dir_ / "s" / "hv.ini").string()});
  EXPECT_EQ(upgraded.exitCode, 0) << upgraded.err;
  log = WorkLog();
  EXPECT_EQ(Count(log, "info  graphics: preset ultra, shadow maps 3, "), 1) << log;
  EXPECT_EQ(Count(log, "film grain 0.50, anisotropy 16, texture detail 2"), 1) << log;
}

// Streamline asked for by the environment: the runtime is not next to the
// program (a file of that name in the working folder does not count), so the
// run warns once and plays its frames as without it.
TEST_F(ProgramRun, HeadlessRunWithStreamlineAskedForGoesOnWithoutIt) {
  test::WriteFileText(dir_ / "sl.interposer.dll", "planted in the working folder");
  const RunResult r = Run({"--headless", "--frames", "3"}, {{"HV_STREAMLINE", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "warn  streamline: not loaded: sl.interposer.dll is missing next to hv"), 1) << log;
  EXPECT_EQ(Count(log, "game: stopped at frame 3"), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
}

// The upscale host is the Vulkan context's hooks in every run: on lavapipe no
// DLSS extension is asked for, so none is reported missing, and the frames
// play as without it.
TEST_F(ProgramRun, HeadlessRunTakesTheUpscaleHostAsContextHooks) {
  const RunResult r = Run({"--headless", "--frames", "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "(DLSS) unavailable"), 0) << log;
  EXPECT_EQ(Count(log, "frame generation queues"), 0) << log;
  EXPECT_EQ(Count(log, "game: stopped at frame 3"), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
}

// The renderer's start in a headless run: the original pipeline at the size
// asked for; with HV_HDR_HEADLESS=scrgb the scRGB output, whose half-float
// targets the scene renderer draws into; DirectX 12 asked for on this system
// falls back to Vulkan before the renderer starts.
TEST_F(ProgramRun, HeadlessRendererStartsTheOriginalPipelineInSdrInScRgbAndAfterTheDirectX12Fallback) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> hdr;
    const char* ready;
  };
  const std::vector<std::string> base = {"--headless", "--frames", "3", "--width", "320", "--height", "180"};
  std::vector<std::string> d3d12 = base;
  d3d12.insert(d3d12.end(), {"--backend", "d3d12"});
  const std::vector<Case> cases = {
      {base, std::nullopt, "info  renderer: Vulkan device ready, no window (headless), 320x180 SDR"},
      {base, "scrgb", "info  renderer: Vulkan device ready, no window (headless), 320x180 scRGB"},
      {d3d12, std::nullopt, "info  renderer: Vulkan device ready, no window (headless), 320x180 SDR"},
  };
  for (const Case& c : cases) {
    const RunResult r = Run(c.args, {{"HV_HDR_HEADLESS", c.hdr}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "info  renderer: original pipeline"), 1) << log;
    EXPECT_EQ(Count(log, c.ready), 1) << log;
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
  }
}

// DirectX 12 asked for on the command line: the probe's refusal once, then
// the frames on Vulkan, whose picture is the plain Vulkan run's.
TEST_F(ProgramRun, HeadlessDirectX12RunFallsBackToVulkanAndDrawsThePlainRunsPicture) {
  // The game started on its first floor, so that the picture shows a room.
  test::WriteFileText(dir_ / "start.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n12 squit\n");
  std::optional<test::ScreenshotPicture> pictures[2];
  for (int d3d12 : {0, 1}) {
    const std::filesystem::path shot = dir_ / (d3d12 != 0 ? "d3d12.png" : "vulkan.png");
    std::vector<std::string> args = {"--headless",     "--start-floor", "f000",  "--frames",
                                     "40",             "--input-script", (dir_ / "start.txt").string(),
                                     "--width",        "320",            "--height", "180",
                                     "--screenshot",   shot.string()};
    if (d3d12 != 0) args.insert(args.end(), {"--backend", "d3d12"});
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "info  rendering api: DirectX 12 cannot run here: DirectX 12 exists only on Windows"), d3d12)
        << log;
    EXPECT_EQ(Count(log, "info  renderer: Vulkan device ready, no window (headless), 320x180 SDR"), 1) << log;
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    pictures[d3d12] = test::ReadScreenshot(shot);
    ASSERT_TRUE(pictures[d3d12].has_value()) << shot;
  }
  EXPECT_FALSE(pictures[1]->Flat());
  EXPECT_EQ(MeanDifference(*pictures[0], *pictures[1]), 0.0);
}

TEST_F(ProgramRun, RenderTraceWritesOneLinePerDrawnFrame) {
  // A headless run draws only its last frame: one trace line, after one
  // tick, unblended.
  const RunResult r = Run({"--headless", "--frames", "3"}, {{"HV_RENDER_TRACE", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "render trace "), 1) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(render trace 3: ticks 1 t 1\.0000 camera \()"))) << log;
}

// The timing tables of a run, written when it ends: a row per tick and a
// row per measured (rendered) frame.
TEST_F(ProgramRun, HeadlessRunWritesItsTickAndFramePartsTablesAtExit) {
  const RunResult r = Run({"--headless", "--frames", "5"},
                          {{"HV_TICK_CSV", (dir_ / "ticks.csv").string()}, {"HV_PARTS_CSV", (dir_ / "parts.csv").string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto ticks = SplitLines(ReadFileText(dir_ / "ticks.csv"));
  ASSERT_EQ(ticks.size(), 6u) << ReadFileText(dir_ / "ticks.csv");
  EXPECT_EQ(ticks[0], "tick,game_ms,vfx_ms,ui_ms,audio_ms");
  EXPECT_TRUE(std::regex_match(ticks[5], std::regex(R"(4,\d+\.\d{4},\d+\.\d{4},\d+\.\d{4},\d+\.\d{4})"))) << ticks[5];
  const auto parts = SplitLines(ReadFileText(dir_ / "parts.csv"));
  ASSERT_EQ(parts.size(), 2u) << ReadFileText(dir_ / "parts.csv");
  EXPECT_EQ(parts[0], "frame,wait_ms,build_ms,vfx_ms,render_ms,submit_ms,tick,loop_ms");
  // The one drawn frame is the fifth; the first row's loop time is 0.
  EXPECT_TRUE(std::regex_match(parts[1], std::regex(R"(0(,\d+\.\d{4}){5},5,0\.0000)"))) << parts[1];
}

// A capture run writes the game's sound of its game time: 60 ticks of 1/60 s
// are one second, 48000 sample frames of 32-bit floats, as sox reads them.
TEST_F(ProgramRun, AudioCaptureRunWritesTheSoundOfItsGameTime) {
  if (!std::filesystem::exists("/usr/bin/soxi")) GTEST_SKIP() << "sox is not installed";
  struct Case {
    std::optional<std::string> channelsVariable;
    int channels;
  };
  for (const Case& c : {Case{std::nullopt, 2}, Case{"6", 6}}) {
    const std::filesystem::path wav = dir_ / "out.wav";
    const RunResult r = Run({"--headless", "--frames", "60", "--audio-capture", wav.string()},
                            {{"HV_CAPTURE_CHANNELS", c.channelsVariable}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "info  audio capture: 1 s written to " + wav.string()), 1) << log;
    RunOptions options{dir_.path(), "/usr/bin/soxi"};
    const RunResult info = test::RunProgram({wav.string()}, options);
    EXPECT_EQ(info.exitCode, 0) << info.out << info.err;
    EXPECT_THAT(info.out, testing::HasSubstr("Channels       : " + std::to_string(c.channels))) << info.out;
    EXPECT_THAT(info.out, testing::HasSubstr("Sample Rate    : 48000")) << info.out;
    EXPECT_THAT(info.out, testing::HasSubstr("= 48000 samples")) << info.out;
    EXPECT_THAT(info.out, testing::HasSubstr("32-bit Floating Point PCM")) << info.out;
    EXPECT_EQ(test::ReadFileBytes(wav).size(), 44u + 48000u * 4u * static_cast<unsigned>(c.channels));
  }
  // A file that cannot be written is a warning, not a written line, and the run fails.
  const RunResult bad =
      Run({"--headless", "--frames", "2", "--audio-capture", (dir_ / "no" / "such" / "out.wav").string()});
  EXPECT_EQ(bad.exitCode, 1) << bad.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "warn  audio capture: cannot open "), 1) << log;
  EXPECT_EQ(Count(log, "written to"), 0) << log;
}

// A headless frame hands the scene renderer its motion reference with the
// tick's length: the motion blur of its one rendered frame spans a 30 Hz
// tick, not the wall-clock time since a build (none before the first).
TEST_F(ProgramRun, HeadlessFrameHandsTheMotionBlurTheTickLength) {
  const RunResult r = Run({"--headless", "--frames", "1", "--tick-rate", "30"}, {{"HV_TRACE_MOTION_BLUR", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "info  motion blur: original passes, frame 33.33 ms"), 1) << log;
}

// "--lua <frame:code>" runs its code in the game's Lua state once, at its frame.
TEST_F(ProgramRun, LuaGivenForAFrameRunsOnceAtThatFrame) {
  const RunResult r = Run({"--headless", "--frames", "5", "--lua", "2:error('lua at two')", "--lua", "9:error('never')"},
                          {{"HV_LOG_TICKS", "1"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "lua at two"), 1) << log;
  EXPECT_EQ(Count(log, "never"), 0) << log;
}

TEST_F(ProgramRun, HeadlessRunFollowsItsInputScriptFileThenItsInlineTextUntilTheScriptQuits) {
  {
    std::ofstream route(dir_ / "route.txt", std::ios::binary);
    route << "# a route\n3 slog\n";
  }
  const RunResult r =
      Run({"--headless", "--frames", "100", "--input-script", (dir_ / "route.txt").string(), "--input", "3 log; 6 squit"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  input script frame 3: step ", "info  input script seq frame 3: step ",
                      "info  game: stopped at frame 7: step "});
  EXPECT_EQ(Count(log, "] error "), 0) << log;

  const RunResult missing = Run({"--headless", "--frames", "2", "--input-script", (dir_ / "none.txt").string()});
  EXPECT_EQ(missing.exitCode, 0) << missing.err;
  EXPECT_EQ(Count(WorkLog(), "error input script: cannot open "), 1);
}

// The ghost date played headless by the input script: a second start is
// refused while it runs, a number that is no option changes nothing, every
// menu of the shipped script is answered, and the date ends, finishes and
// returns to the game.
TEST_F(ProgramRun, HeadlessRunPlaysTheDateThroughItsMenusAndReturns) {
  CopyBuiltDataPack();
  const RunResult r = Run({"--headless", "--frames", "1000", "--input",
                           "60 snerithdate; 70 snerithdate; 71 snerithchoice 9; 72 snerithchoice 1; "
                           "73 snerithchoice 1; 74 snerithchoice 1; 75 snerithchoice 1; 76 snerithselfie 0 0 0 0 take; "
                           "77 snerithchoice 1; 78 snerithwait"},
                          {{"HV_PHOTO_DIR", (dir_ / "photos").string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  // The synthetic game's hallway package holds no bathtub model.
  ExpectInOrder(log, {"info  nerith date: /Assets/qorv/level/promotion/hv_2014/hallway/hv14_hallway.fpk read for the "
                      "sitting pose\n",
                      "info  nerith date: started (the input script), ",
                      ", pose the built-in sitting pose (no bathtub model loaded)\n",
                      "info  nerith date: cannot start (the input script), already running\n",
                      "info  nerith date: choice order up: ", "nerithchoice 9 is not an option\n",
                      "info  nerith date: choice order -> opt_order_tea ", "info  nerith date: choice compliment -> ",
                      "info  nerith date: choice memory -> ", "info  nerith date: choice secret -> ",
                      "info  nerith date: choice last -> ", "info  nerith date: ending good ",
                      "info  nerith date: finished (good)\n", "info  nerith date: returned to f000 (ending good)\n",
                      "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "nerith date: choice order up: "), 1) << log;
  EXPECT_EQ(Count(log, "read for the sitting pose"), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// The date's selfie saved for real: the panel answered by the input script,
// the photo taken, developed, and the polaroid's square of a 1280 x 720
// frame written into the photo folder, named back to the date in its notice;
// then a folder that cannot be made, and the date going on without it.
TEST_F(ProgramRun, HeadlessDateSelfieWritesThePolaroidIntoThePhotoFolder) {
  CopyBuiltDataPack();
  const std::filesystem::path photos = dir_ / "photos";
  const RunResult r = Run({"--headless", "--width", "1280", "--height", "720", "--frames", "1000", "--input",
                           "60 snerithdate; 71 snerithchoice 1; 72 snerithchoice 1; 73 snerithchoice 1; "
                           "74 snerithchoice 1; 75 snerithselfie 2 0 -1 -1 take; 76 snerithchoice 1; 77 snerithwait"},
                          {{"HV_PHOTO_DIR", photos.string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ASSERT_TRUE(std::filesystem::is_directory(photos)) << log;
  std::vector<std::filesystem::path> written;
  for (const auto& entry : std::filesystem::directory_iterator(photos)) written.push_back(entry.path());
  ASSERT_EQ(written.size(), 1u) << log;
  const std::string name = written[0].filename().string();
  EXPECT_TRUE(name.starts_with("hv_") && name.ends_with(".png")) << name;
  ExpectInOrder(log, {"info  nerith date: selfie panel up (",
                      "info  nerith date: photo (selfie: Nerith big grin tilt +0, you frown tilt -1)\n",
                      "info  nerith date: selfie developed, saving the polaroid\n",
                      "info  nerith date: polaroid saved as " + name + "\n", "info  nerith date: choice last -> ",
                      "info  nerith date: finished ("});
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  const std::optional<test::ScreenshotPicture> polaroid = test::ReadScreenshot(written[0]);
  ASSERT_TRUE(polaroid.has_value()) << written[0] << " " << std::filesystem::file_size(written[0]);
  EXPECT_EQ(polaroid->width, 576u);
  EXPECT_EQ(polaroid->height, 576u);

  // A photo folder that cannot be made (its parent is a regular file, which
  // stops root too): the save fails, the date says so and plays on to its end.
  const std::filesystem::path blocker = dir_ / "not_a_folder";
  test::WriteFileText(blocker, "a file where the photo folder's parent should be");
  const RunResult failed = Run({"--headless", "--width", "320", "--height", "180", "--frames", "1000", "--input",
                                "60 snerithdate; 71 snerithchoice 1; 72 snerithchoice 1; 73 snerithchoice 1; "
                                "74 snerithchoice 1; 75 snerithselfie 0 0 0 0 take; 76 snerithchoice 1; 77 snerithwait"},
                               {{"HV_PHOTO_DIR", (blocker / "photos").string()}});
  EXPECT_EQ(failed.exitCode, 0) << failed.err;
  const std::string failedLog = WorkLog();
  ExpectInOrder(failedLog, {"info  nerith date: selfie developed, saving the polaroid\n",
                            "warn  nerith date: the polaroid could not be saved (hv_", "info  nerith date: choice last -> ",
                            "info  nerith date: finished (", "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(failedLog, "polaroid saved as"), 0) << failedLog;
  EXPECT_TRUE(std::filesystem::is_regular_file(blocker));
}

// The selfie with the player's body (the game as make_synthetic_game writes
// it): the panel comes up with the player's model, and the saved polaroid
// differs from the one of a game without the body, where she sits alone.
TEST_F(ProgramRun, HeadlessDateSelfieSeatsThePlayersBodyBesideHer) {
  CopyBuiltDataPack();
  const std::filesystem::path withBody = dir_ / "game_with_body";
  test::SyntheticGame content = test::DefaultSyntheticGame();
  test::AddPlayerBody(content);
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(content, withBody, &error)) << error;
  const auto selfie = [&](const std::filesystem::path* game, const std::string& folder, const std::string& panel) {
    const std::filesystem::path photos = dir_ / folder;
    std::vector<std::string> args = {"--headless", "--width", "320", "--height", "180", "--frames", "1000", "--input",
                                     "60 snerithdate; 71 snerithchoice 1; 72 snerithchoice 1; 73 snerithchoice 1; "
                                     "74 snerithchoice 1; 75 snerithselfie 0 0 0 0 take; 76 snerithchoice 1; "
                                     "77 snerithwait"};
    if (game != nullptr) args.insert(args.begin(), {"--game", game->string()});
    const RunResult r = Run(args, {{"HV_PHOTO_DIR", photos.string()}}, game == nullptr);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    ExpectInOrder(log, {"info  nerith date: selfie panel up (" + panel + ")\n", "info  nerith date: polaroid saved as ",
                        "info  nerith date: finished ("});
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    std::vector<std::filesystem::path> written;
    if (std::filesystem::is_directory(photos))
      for (const auto& entry : std::filesystem::directory_iterator(photos)) written.push_back(entry.path());
    EXPECT_EQ(written.size(), 1u) << log;
    return written.empty() ? std::optional<test::ScreenshotPicture>() : test::ReadScreenshot(written[0]);
  };
  const std::optional<test::ScreenshotPicture> alone = selfie(nullptr, "alone", "no player model, her alone");
  const std::optional<test::ScreenshotPicture> together = selfie(&withBody, "together", "with the player's model");
  ASSERT_TRUE(alone && together);
  ASSERT_EQ(alone->rgba.size(), together->rgba.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 4 <= alone->rgba.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(alone->rgba[i + c] - together->rgba[i + c]) > 24) {
        ++differing;
        break;
      }
  EXPECT_GT(static_cast<double>(differing) / static_cast<double>(alone->rgba.size() / 4), 0.02);
}

// The shipped date played headless with its sound captured: the date music
// loads with its loop and sounds, and the script's stage directions move the
// sound moods in the order the shipped script gives them.
TEST_F(ProgramRun, HeadlessDateRunPlaysItsMusicAndFollowsTheScriptsMoods) {
  if (!std::filesystem::exists(test::audio::kSoxProgram)) GTEST_SKIP() << "sox is not installed";
  const std::filesystem::path builtPack = test::HvExe().parent_path() / "hv-data.hvdp";
  ASSERT_TRUE(std::filesystem::exists(builtPack)) << builtPack;
  std::filesystem::copy_file(builtPack, exe_.parent_path() / "hv-data.hvdp",
                             std::filesystem::copy_options::overwrite_existing);
  const std::filesystem::path wav = dir_ / "date.wav";
  // The mirror's secret brings the violent twitch.
  const RunResult r = Run({"--headless", "--frames", "1000", "--audio-capture", wav.string(), "--input",
                           "60 snerithdate; 71 snerithchoice 1; 72 snerithchoice 1; 73 snerithchoice 1; "
                           "74 snerithchoice 3; 75 snerithselfie 0 0 0 0 take; 76 snerithchoice 1; 77 snerithwait"},
                          {{"HV_PHOTO_DIR", (dir_ / "photos").string()}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  nerith date: music loop 33.553 s to 86.583 s, crossfade 1.5 s, outro to ",
                      "info  nerith date: started (the input script), ", "info  nerith date: music date (playing id ",
                      "info  nerith date: music slow (playing id ", "info  nerith date: choice memory -> opt_ask_house ",
                      "info  nerith date: sound sweet -> dread\n", "info  nerith date: the ambient bed 0x1A95368D ",
                      "info  nerith date: choice secret -> opt_secret_mirror ", "info  nerith date: violent twitch\n",
                      "info  nerith date: sound dread -> scare\n", "info  nerith date: Play_bgm_unrest01 (playing id ",
                      "info  nerith date: ending good ", "info  nerith date: finished (good)\n"});
  EXPECT_EQ(Count(log, "nerith date: sound "), 2) << log;
  // Scare for the rest of the date: the third scene's music cue brings no music.
  EXPECT_EQ(Count(log, "nerith date: music date (playing id "), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;

  // The synthetic game's own steady sound runs all along; while the date
  // music plays (from the end of the intro at 4.2 s until the dread fades
  // it) the capture peaks above it.
  const test::audio::SoxStats before = test::audio::SoxStat(wav, {}, {"trim", "2", "1"});
  const test::audio::SoxStats music = test::audio::SoxStat(wav, {}, {"trim", "4.4", "1.2"});
  ASSERT_TRUE(before.ok) << before.error;
  ASSERT_TRUE(music.ok) << music.error;
  EXPECT_GT(music.maximum, before.maximum + 0.05) << before.maximum << " " << music.maximum;
  EXPECT_GT(music.rms, before.rms) << before.rms << " " << music.rms;
}

// A picture's mean colour: its hue in degrees (0 to 360), its saturation
// (0 to 1) and the green share of its level (0 to 1).
struct MeanColour {
  double hue = 0.0, saturation = 0.0, green = 0.0;
};
MeanColour MeanColourOf(const test::ScreenshotPicture& p) {
  double sum[3] = {0, 0, 0};
  for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) sum[c] += p.rgba[i + c];
  const double r = sum[0], g = sum[1], b = sum[2];
  const double high = std::max({r, g, b}), low = std::min({r, g, b}), range = high - low;
  MeanColour out;
  if (high <= 0.0) return out;
  out.green = g / (r + g + b);
  out.saturation = range / high;
  if (range <= 0.0) return out;
  double hue = high == r ? std::fmod((g - b) / range, 6.0) : high == g ? (b - r) / range + 2.0 : (r - g) / range + 4.0;
  out.hue = hue < 0.0 ? hue * 60.0 + 360.0 : hue * 60.0;
  return out;
}

// The scene renderer's resources from the synthetic game's own files: the
// three fixed textures load at the start, the reflection cube map the
// resident package names loads once, and on the floor whose colour
// grading names the game's green table the picture turns green. With that
// table broken and the flare sprite missing, each says so once and the run
// goes on with the identity grade and the built-in sprite: the same floor
// keeps its own colours.
TEST_F(ProgramRun, HeadlessScreenshotOfTheTintedFloorShowsItsColourTable) {
  const std::vector<std::string> play = {
      "--headless", "--validation", "--width", "320", "--height", "180", "--start-floor", test::kFloorTintFloor,
      "--frames", "120", "--input", "1 sstep 13; 1 sgamestep StartGame; 1 sstep 15 600; 20 swait 60; 20 squit"};
  const auto shoot = [&](const std::filesystem::path& game, const std::filesystem::path& shot) {
    std::vector<std::string> args = {"--game", game.string()};
    args.insert(args.end(), play.begin(), play.end());
    args.insert(args.end(), {"--screenshot", shot.string()});
    const RunResult r = Run(args, {}, false);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    std::optional<test::ScreenshotPicture> picture = test::ReadScreenshot(shot);
    EXPECT_TRUE(picture.has_value()) << shot;
    return std::pair{log, picture};
  };
  const std::string resource = "info  scene renderer: resource ";
  const auto [tintedLog, tinted] = shoot(game_, dir_ / "tinted.png");
  ExpectInOrder(tintedLog, {resource + test::kMaterialTablePath + " 256x2 format 44 flags 0x0\n",
                            resource + test::kViewNoisePath + " 64x64 format 9 with 7 levels\n",
                            resource + test::kFlareSpritePath + " 32x32 format 44 with 6 levels\n",
                            "info  render scene: resident settings, tonemap speed 1.6, color scale (1 1 1), 1 LUTs",
                            "info  screenshot written to"});
  EXPECT_EQ(Count(tintedLog, "] warn  scene renderer: "), 0) << tintedLog;
  // The resident package's reflection setting names the scene's cube map.
  EXPECT_EQ(Count(tintedLog, std::string("info  scene renderer: reflection texture ") + test::kReflectionCubePath +
                                 " loaded\n"),
            1)
      << tintedLog;

  // The same game with a table of the wrong depth and without the flare.
  test::SyntheticGame broken = test::DefaultSyntheticGame();
  const std::string tablePath = std::string(test::kFloorTintTablePath) + ".ftex";
  const std::string flarePath = std::string(test::kFlareSpritePath) + ".ftex";
  std::erase_if(broken.textures, [&](const test::SyntheticGame::File& f) { return f.path == flarePath; });
  test::FtexDesc flat;
  flat.width = flat.height = 16;
  flat.depth = 8;
  flat.mips = {{std::vector<std::uint8_t>(16 * 16 * 8 * 4, 0x40), 0}};
  for (test::SyntheticGame::File& f : broken.textures)
    if (f.path == tablePath) f.data = test::WriteFtex(flat).main;
  const std::filesystem::path brokenGame = dir_ / "broken_game";
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(broken, brokenGame, &error)) << error;
  const auto [plainLog, plain] = shoot(brokenGame, dir_ / "plain.png");
  EXPECT_EQ(Count(plainLog, std::string("] warn  scene renderer: resource ") + test::kFlareSpritePath + " missing\n"), 1)
      << plainLog;
  EXPECT_EQ(Count(plainLog, std::string("] warn  scene renderer: color LUT ") + test::kFloorTintTablePath +
                                " unavailable, using identity\n"),
            1)
      << plainLog;
  EXPECT_EQ(Count(plainLog, "info  screenshot written to"), 1) << plainLog;

  // The tinted floor's mean colour is green and saturated; without its
  // table the same floor's is a near grey (so that its hue says little).
  ASSERT_TRUE(tinted.has_value() && plain.has_value());
  const MeanColour green = MeanColourOf(*tinted), own = MeanColourOf(*plain);
  const std::string measured = fmt::format("tinted: hue {:.1f} saturation {:.3f} green {:.3f}; plain: hue {:.1f} "
                                           "saturation {:.3f} green {:.3f}",
                                           green.hue, green.saturation, green.green, own.hue, own.saturation,
                                           own.green);
  EXPECT_NEAR(green.hue, 120.0, 15.0) << measured;
  EXPECT_GT(green.saturation, 0.5) << measured;
  EXPECT_LT(own.saturation, 0.3) << measured;
  EXPECT_GT(green.green - own.green, 0.2) << measured;
}

// A date frame through the frame loop's date path, validation on: the
// shipped cafe backdrop behind the ghost seated in the built-in pose, no
// hallway. The picture is compared with our reference in tests/fixtures/date
// (looked at by eye when it was made; HV_WRITE_REFERENCE=1 writes it anew)
// within a mean of 2/255, and probes check what it must show: the backdrop's
// corners against the hallway's, and the ghost in the middle standing out
// from the backdrop beside her. Then two frames of the last scene's garden
// show the light "dark" darkening the scene.
TEST_F(ProgramRun, HeadlessScreenshotOfTheDateShowsTheBackdropAndTheGhost) {
  CopyBuiltDataPack();
  const std::filesystem::path hallwayShot = dir_ / "hallway.png";
  const std::filesystem::path dateShot = dir_ / "date.png";
  const std::vector<std::string> common = {"--headless", "--validation", "--width", "320", "--height", "180"};
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), common.begin(), common.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    return log;
  };
  run({"--frames", "300", "--screenshot", hallwayShot.string()});
  const std::string log =
      run({"--frames", "480", "--input", "60 snerithdate", "--screenshot", dateShot.string()});
  ExpectInOrder(log, {"info  nerith date: picture bg_cafe", "info  screenshot written to"});
  EXPECT_EQ(Count(log, ", pose the built-in sitting pose (no bathtub model loaded)"), 1) << log;
  const std::optional<test::ScreenshotPicture> hallway = test::ReadScreenshot(hallwayShot);
  const std::optional<test::ScreenshotPicture> date = test::ReadScreenshot(dateShot);
  ASSERT_TRUE(hallway.has_value() && date.has_value());
  ASSERT_EQ(date->width, 320u);
  ASSERT_EQ(date->height, 180u);
  std::filesystem::copy_file(dateShot, std::filesystem::path(HV_BINARY_DIR) / "date_scene.png",
                             std::filesystem::copy_options::overwrite_existing);

  // Not the hallway: the upper corners (above the date's text box) show the
  // backdrop, far from what the hallway's frame has there.
  EXPECT_GT(MeanDifference(*hallway, *date), 10.0);
  const double dateCorners = date->Mean(0, 0, 40, 40) + date->Mean(280, 0, 320, 40);
  const double hallwayCorners = hallway->Mean(0, 0, 40, 40) + hallway->Mean(280, 0, 320, 40);
  EXPECT_GT(std::abs(dateCorners - hallwayCorners), 60.0) << dateCorners << " " << hallwayCorners;
  // The ghost sits in the middle: her column differs from the backdrop's
  // beside her.
  const double middle = date->Mean(150, 30, 170, 110);
  const double beside = date->Mean(40, 30, 60, 110);
  EXPECT_GT(std::abs(middle - beside), 30.0) << middle << " " << beside;

  const std::filesystem::path reference =
      std::filesystem::path(HV_SOURCE_DIR) / "tests" / "fixtures" / "date" / "scene_frame.png";
  if (const char* write = std::getenv("HV_WRITE_REFERENCE"); write != nullptr && std::string(write) == "1")
    std::filesystem::copy_file(dateShot, reference, std::filesystem::copy_options::overwrite_existing);
  const std::optional<test::ScreenshotPicture> expected = test::ReadScreenshot(reference);
  ASSERT_TRUE(expected.has_value()) << reference;
  EXPECT_LE(MeanDifference(*expected, *date), 2.0);

  // The shipped script's bad ending turns the light "dark" before its first
  // line, in the garden that the last scene showed under "dusk". The menus
  // are answered toward it (no tea, the cold remark, the house, the secret
  // kept, the selfie taken, leaving), the date skips to a line and rests there
  // while the light eases in. From the selfie on, the date is seen through the
  // polaroid: the backdrop picture around it keeps its fixed tint, and the
  // lit scene shows in the viewfinder window (x 115..205, y 26..110 of this
  // frame) through the selfie camera, her head close up, which is clearly
  // darker under "dark" than under "dusk". The run renders only the frames
  // it shows, so the date's still-camera average must not carry the photo's
  // frame, shown long before under another light, into the shot.
  const std::string toScene4 =
      "60 snerithdate; 71 snerithchoice 3; 72 snerithchoice 3; 73 snerithchoice 1; 74 snerithchoice 2; "
      "75 snerithselfie 0 0 0 0 take; ";
  const auto garden = [&](const std::string& steps, const std::string& line, const std::filesystem::path& shot) {
    std::vector<std::string> args = {"--frames", "900", "--input", toScene4 + steps + "snerithline " + line,
                                     "--screenshot", shot.string()};
    args.insert(args.begin(), common.begin(), common.end());
    const RunResult r = Run(args, {{"HV_PHOTO_DIR", (dir_ / "photos").string()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    ExpectInOrder(log, {"info  nerith date: polaroid saved as ", "info  nerith date: scene 4 (title_scene4)\n",
                        "info  nerith date: line " + line + " (nerith)\n", ": nerithline " + line + " reached\n",
                        "info  screenshot written to"});
    EXPECT_EQ(Count(log, "nerith date: ending "), 0) << log;
    std::optional<test::ScreenshotPicture> picture = test::ReadScreenshot(shot);
    EXPECT_TRUE(picture.has_value() && picture->width == 320u && picture->height == 180u) << shot;
    return std::pair{log, picture};
  };
  const auto [duskLog, dusk] = garden("77 ", "s4_late2", dir_ / "date_dusk.png");
  EXPECT_EQ(Count(duskLog, "nerith date: choice last -> "), 0) << duskLog;
  const auto [darkLog, dark] = garden("76 snerithchoice 2; 77 ", "s4_bad1", dir_ / "date_dark.png");
  ExpectInOrder(darkLog, {"info  nerith date: choice last -> opt_leave (affection -1, now -3)\n",
                          "info  nerith date: line s4_bad1 (nerith)\n"});
  ASSERT_TRUE(dusk.has_value() && dark.has_value());
  for (const char* name : {"date_dark.png", "date_dusk.png"}) {
    std::filesystem::copy_file(dir_ / name, std::filesystem::path(HV_BINARY_DIR) / (std::string("date_scene_") + (name + 5)),
                               std::filesystem::copy_options::overwrite_existing);
  }
  const auto window = [](const test::ScreenshotPicture& p) { return p.Mean(120, 30, 200, 105); };
  const auto surround = [](const test::ScreenshotPicture& p) { return p.Mean(0, 0, 100, 100); };
  EXPECT_LT(window(*dark), window(*dusk) * 0.6) << window(*dark) << " " << window(*dusk);
  // The polaroid's surround is the same picture at the same tint in both.
  EXPECT_NEAR(surround(*dark), surround(*dusk), 3.0) << surround(*dark) << " " << surround(*dusk);
}

// A date chosen in the Museum is left by the keyboard's Escape: the date
// leaves from its menu with no ending and the run is back in the game.
TEST_F(ProgramRun, HeadlessMuseumDateIsLeftByEscape) {
  CopyBuiltDataPack();
  const RunResult r = Run({"--headless", "--virtual-pads", "--width", "320", "--height", "180", "--frames", "900",
                           "--input", "60 sarchive coffee_nerith; 60 swait 120; 60 sktap Escape; 60 swait 400; 60 slog; 60 squit"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_EQ(Count(log, "] error "), 0) << log;
  ExpectInOrder(log, {"info  nerith date: started (the Muse)", "info  nerith date: left from the menu (no ending)\n",
                      "info  nerith date: returned to the menu on ", "input script seq frame"});
  EXPECT_EQ(Count(log, "nerith date: left from the menu (no ending)"), 1) << log;
}

// The frame of the first line of `log` (written with HV_LOG_TICKS) holding
// `text`; -1 when none does.
long TickOfLine(const std::string& log, const std::string& text) {
  const std::size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  const std::size_t mark = log.rfind(" #", at);
  return mark == std::string::npos ? -1 : std::strtol(log.c_str() + mark + 2, nullptr, 10);
}

// The date's way in on the synthetic game's first hallway played as floor
// "f160" at Game+ tier 4: with the portrait open (three rushes), ten seconds
// of zoom on it start the date; with two rushes the zoom does nothing.
TEST_F(ProgramRun, HeadlessZoomOnTheOpenPortraitForTenSecondsStartsTheDate) {
  const std::filesystem::path builtPack = test::HvExe().parent_path() / "hv-data.hvdp";
  ASSERT_TRUE(std::filesystem::exists(builtPack)) << builtPack;
  std::filesystem::copy_file(builtPack, exe_.parent_path() / "hv-data.hvdp",
                             std::filesystem::copy_options::overwrite_existing);
  const auto play = [&](int rushes) {
    return Run({"--headless", "--start-floor", "f160", "--tick-rate", "30", "--frames", "500", "--input",
                fmt::format("1 sstep 13; 1 sgamestep StartGame; 1 sstep 15 600; 20 snerithrushes {}; "
                            "20 steleport -0.3 0 5.5; 20 fportrait; 21 szoom 1; 21 swait 360; 21 squit",
                            rushes)},
               {{"HV_GAMEPLUS_TIER", "4"}, {"HV_LOG_TICKS", "1"}});
  };
  const RunResult r = play(3);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"nerith date: rush count set to 3/3 (input script)\n",
                      "nerith date: hint glint lit on the portrait (rush 3/3)\n",
                      fmt::format("nerith date: portrait zoom armed (the wedding photo at {:.2f} {:.2f} {:.2f})\n",
                                  test::kWeddingPortraitAt[0], test::kWeddingPortraitAt[1],
                                  test::kWeddingPortraitAt[2]),
                      "nerith date: hint glint and tint fade (the date started)\n",
                      "nerith date: portrait held 10 s, the date starts\n",
                      "nerith date: started (the portrait zoom), ", "exit: code 0 (normal end)"});
  // Ten seconds of 30 Hz ticks from the arming tick to the one that starts the date.
  const long armed = TickOfLine(log, "nerith date: portrait zoom armed");
  const long held = TickOfLine(log, "nerith date: portrait held 10 s");
  ASSERT_GE(armed, 0) << log;
  EXPECT_EQ(held - armed, 299) << log;
  EXPECT_EQ(Count(log, "nerith date: started"), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;

  const RunResult closed = play(2);
  EXPECT_EQ(closed.exitCode, 0) << closed.err;
  const std::string closedLog = WorkLog();
  EXPECT_EQ(Count(closedLog, "nerith date: rush count set to 2/3 (input script)"), 1) << closedLog;
  EXPECT_EQ(Count(closedLog, "portrait zoom armed"), 0) << closedLog;
  EXPECT_EQ(Count(closedLog, "nerith date: started"), 0) << closedLog;
}

// The synthetic game's own scripts drive the start: the resident package's
// game script loads the first hallway stage (whose two scripts run) and the
// second (with its trap script) at its door, and the game flow walks on to the
// opening demo.
TEST_F(ProgramRun, GameScriptsLoadTheHallwayStagesAndTheFlowReachesTheOpeningDemo) {
  const RunResult r = Run({"--headless", "--start-floor", "f000", "--frames", "200"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  script: 1 of 1 scripts of /Assets/qorv/level/common/resident.fpk loaded",
                      "info  controller: step 2 -> 3",
                      "info  script: 2 of 2 scripts of /Assets/qorv/level/hallway/hall_a.fpk loaded",
                      "info  stage: /Assets/qorv/level/hallway/hall_a.fpk set as current",
                      "info  script: 1 of 1 scripts of /Assets/qorv/level/hallway/hall_b.fpk loaded",
                      "info  stage: /Assets/qorv/level/hallway/hall_b.fpk loaded as next (id 3) at current:door",
                      "info  controller: step 12 -> 13",
                      "info  game: stopped at frame 200: step 13, floor f000, loop 1, feet (",
                      "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "failed or missing"), 0) << log;
  EXPECT_EQ(Count(log, "lua: load"), 0) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// The game UI starts over the synthetic game's UI data, and a notice the
// start-up collected (the frame generation turned off after a lost device)
// is queued on it.
TEST_F(ProgramRun, HeadlessRunStartsTheGameUiAndQueuesTheStartNotices) {
  const std::string lost =
      test::LogLineText(1.0, "info", "frame generation: FSR on DirectX 12, the swapchain is made again") + "\n" +
      test::LogLineText(3.5, "info", "vulkan: device lost at present") + "\n";
  test::WriteFileText(dir_ / "hv.log", lost);
  test::WriteFileText(dir_ / "hv-previous.log", lost);
  std::filesystem::create_directories(dir_ / "s");
  test::WriteFileText(dir_ / "s" / "hv.ini", "[upscaling]\nframe_generation = fsr3\n");
  const RunResult r = Run({"--headless", "--frames", "3", "--settings", (dir_ / "s" / "hv.ini").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  startup: game UI", "info  ui: game UI ready", "info  notice: queued pc_notice_fg_start_lost",
                      "info  startup: effects pass", "info  exit: code 0 (normal end)"});
  // A run without a window has neither the shader-preparation screen nor the
  // title picture: its first frame shows the loading screen.
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(info  boot: first frame \d+\.\d{3} s \(the loading screen\)\n)")))
      << log;
  EXPECT_EQ(Count(log, "shader preparation screen"), 0) << log;
  EXPECT_EQ(Count(log, "not part of this build yet; the game runs without it"), 0) << log;
  EXPECT_EQ(Count(log, "ui: texture /Assets/qorv/effect/"), 0) << log;
}

// hv.ini naming an earlier version brings the update's thank-you notice
// once: hv.ini keeps this version, and the next start shows none.
TEST_F(ProgramRun, AnEarlierVersionInTheSettingsBringsTheThankYouNoticeOnce) {
  std::filesystem::create_directories(dir_ / "s");
  const std::string ini = (dir_ / "s" / "hv.ini").string();
  test::WriteFileText(ini, "[ui]\nlast_version = 0.0.1\n");
  const RunResult r = Run({"--headless", "--frames", "3", "--settings", ini});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  ui: game UI ready", "info  support: first start of ",
                      " after 0.0.1: the update's thank-you notice", "info  notice: queued pc_notice_updated_support",
                      "info  exit: code 0 (normal end)"});
  const std::string written = ReadFileText(ini);
  EXPECT_EQ(Count(written, "last_version = 0.0.1"), 0) << written;
  EXPECT_EQ(Count(written, "last_version"), 1) << written;

  const RunResult again = Run({"--headless", "--frames", "3", "--settings", ini});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Count(WorkLog(), "thank-you notice"), 0) << WorkLog();
}

// Without the UI packages the game UI does not start; the run goes on
// without it and ends normally.
TEST_F(ProgramRun, HeadlessRunWithoutTheUiDataRunsOnWithoutTheGameUi) {
  test::SyntheticGame content = test::DefaultSyntheticGame();
  std::erase_if(content.packages, [](const auto& p) { return p.path.starts_with("/Assets/qorv/ui/"); });
  ScratchDir other;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(content, other.path(), &error)) << error;
  const RunResult r = Run({"--headless", "--frames", "3", "--game", other.path().string()}, {}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  startup: game UI", "error ui: UI data missing", "info  startup: effects pass",
                      "info  game: stopped at frame 3", "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "ui: game UI ready"), 0) << log;
}

TEST_F(ProgramRun, GameWithoutItsResidentPackageEndsWithCodeOneAndBuildsNothingElse) {
  test::SyntheticGame content = test::DefaultSyntheticGame();
  std::erase_if(content.packages, [](const auto& p) { return p.path.find("resident") != std::string::npos; });
  ScratchDir other;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(content, other.path(), &error)) << error;
  const RunResult r = Run({"--headless", "--game", other.path().string()}, {}, false);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  startup: game", "error game: resident package missing",
                      "info  exit: code 1 (the game ended with code 1)"});
  EXPECT_EQ(Count(log, "boot: game data"), 0);
  EXPECT_EQ(Count(log, "startup: game UI"), 0);
  EXPECT_EQ(Count(log, "game: stopped"), 0);
}

TEST_F(ProgramRun, RendererThatCannotStartEndsWithCodeOneAndSaysSo) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
  };
  ScratchDir icd;
  test::WriteFileText(icd / "none.json", "{\"file_format_version\": \"1.0.0\"}");
  const std::vector<Case> cases = {
      {"device creation refused by the start fault test", {{"HV_TEST_START_FAULT", "device:fail"}}},
      {"no Vulkan driver", {{"VK_ICD_FILENAMES", (icd / "none.json").string()}}},
  };
  for (const auto& c : cases) {
    const RunResult r = Run({"--headless"}, c.env);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    const std::string log = WorkLog();
    ExpectInOrder(log, {"info  boot: mods and graphics settings ", "error renderer: the Vulkan device could not be set up",
                        "error startup failed: ", "info  boot: graphics device ",
                        "info  exit: code 1 (the graphics device could not be set up)"});
    EXPECT_EQ(OnlyExitLine(log), "exit: code 1 (the graphics device could not be set up)") << c.what;
    EXPECT_EQ(Count(log, "normal end"), 0) << c.what;
    EXPECT_EQ(Count(log, "startup: game"), 0) << c.what;
    EXPECT_EQ(Count(log, "startup: texture manager"), 0) << c.what;
  }
}

TEST_F(ProgramRun, HeadlessRunWithAModsFolderLoadsItsModsAndCountsTheFilesTheyReplace) {
  const auto mod = dir_ / "my mods" / "brighter";
  test::WriteFileText(mod / "mod.json", R"({"name": "Brighter", "version": "1.2"})");
  test::WriteFileText(mod / "assets" / "qorv" / "ui" / "title.uif", "mod bytes");
  std::filesystem::create_directories(dir_ / "my mods" / ".git");
  const RunResult r = Run({"--headless", "--mods", (dir_ / "my mods").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  ExpectInOrder(log, {"info  mods: Brighter 1.2 (1 files)",
                      "info  mods: 1 found in " + (dir_ / "my mods").string() + ", 1 files replaced",
                      "info  boot: mods and graphics settings "});
  EXPECT_EQ(Count(log, "] warn  mods: "), 0) << log;
  // --no-mods wins over --mods.
  const RunResult off = Run({"--headless", "--no-mods", "--mods", (dir_ / "my mods").string()});
  EXPECT_EQ(off.exitCode, 0) << off.err;
  EXPECT_EQ(Count(WorkLog(), "mods: "), 0);
}

TEST_F(ProgramRun, HeadlessRunDeliversTheGamesEventsToAModScript) {
  const auto mod = dir_ / "my mods" / "watch";
  test::WriteFileText(mod / "mod.json", R"({"name": "Watcher", "version": "1"})");
  test::WriteFileText(mod / "init.lua", R"(
    local ticks = 0
    Mod.On('FloorEnter', function(floor, loop) Mod.Log('FloorEnter', floor, loop) end)
    Mod.On('StepChange', function(from, to) Mod.Log('StepChange', from, to) end)
    Mod.On('Tick', function(seconds) ticks = ticks + 1 if ticks <= 2 then Mod.Log('Tick', seconds) end end)
    Mod.On('Message', function(message, sender) Mod.Log('Message', message, sender) end)
  )");
  const RunResult r = Run({"--headless", "--frames", "30", "--mods", (dir_ / "my mods").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  // A headless run without input stays on the start's first steps: no floor
  // is entered and no message posted (the session's flow tests show those).
  ExpectInOrder(log, {"info  mods: Watcher init.lua ran", "info  mod: Watcher: Tick 0.016666667535901",
                      "info  controller: step 0 -> 1", "info  mod: Watcher: StepChange 0 1",
                      "info  mod: Watcher: Tick 0.016666667535901", "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// ---------------------------------------------------------------- tool modes

TEST_F(ProgramRun, ToolModesEndWithTheirOwnCodeAndOneExitLine) {
  struct Case {
    std::vector<std::string> args;
    bool withGame;
    int code;
    const char* message;  // in the log
    const char* exitLine;
    bool toolRun = true;  // the log is in the working folder, else in the data folder
  };
  // No speech runtime in the voice folder: both voice runs end at the
  // recogniser's start.
  const std::vector<Case> cases = {
      {{"--voice-test", "words.wav"}, false, 1, "error voice test: the recogniser did not start",
       "exit: code 1 (--voice-test ended)"},
      {{"--voice-test", "words.wav", "--voice-listen", "3"}, false, 1, "error voice test: the recogniser did not start",
       "exit: code 1 (--voice-test ended)"},
      {{"--voice-listen", "3"}, false, 1, "error voice listen: the recogniser did not start",
       "exit: code 1 (--voice-listen ended)"},
      {{"--anim-test", "--script-test"}, true, 1,
       "error anim test: no reference folder dump/demo (pass it after --anim-test)",
       "exit: code 1 (--anim-test ended)"},
      {{"--script-test", "--zelk2-test", "p_st00"}, true, 0, "info  script test: ", "exit: code 0 (--script-test ended)"},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, {}, c.withGame);
    EXPECT_EQ(r.exitCode, c.code) << c.args[0] << "\n" << r.err;
    const std::string log = c.toolRun ? WorkLog() : ReadFileText(dir_ / "bin" / "data" / "hv.log");
    EXPECT_EQ(Count(log, c.message), 1) << log;
    EXPECT_EQ(OnlyExitLine(log), c.exitLine) << log;
    EXPECT_EQ(Count(log, "boot: video"), 0) << log;  // no SDL video, no renderer
    EXPECT_EQ(Count(log, "anim test:") + Count(log, "script test:") + Count(log, "voice test:") +
                  Count(log, "voice listen:") + Count(log, "vfs: package p_st00"),
              1)
        << "only the first mode that applies runs\n"
        << log;
  }
}

// The chunks the script test runs in a synthetic game: the ".lua" files of
// its data packages and its marked ".lua" files outside "shaders/".
int ScriptChunksOf(const test::SyntheticGame& game) {
  int chunks = 0;
  for (const auto& package : game.packages) {
    if (!package.path.ends_with(".fpkd")) continue;
    for (const auto& file : package.files) chunks += file.path.ends_with(".lua") ? 1 : 0;
  }
  for (const auto& file : game.archiveFiles) {
    const std::string_view path = file.path;
    if (path.ends_with(".lua") && !path.starts_with("shaders/") && IsScrambledFile(file.data)) ++chunks;
    if (!path.ends_with(".fpkd")) continue;
    std::string error;
    const std::shared_ptr<ZelkPackage> package = ZelkPackage::Parse(file.path, file.data, &error);
    EXPECT_NE(package, nullptr) << file.path << ": " << error;
    if (package == nullptr) continue;
    for (const ZelkEntry& entry : package->Entries()) chunks += entry.name.ends_with(".lua") ? 1 : 0;
  }
  return chunks;
}

TEST_F(ProgramRun, ScriptAndEntityFileTestsReadTheSyntheticGame) {
  {
    const RunResult r = Run({"--headless", "--script-test"});
    EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 2) << r.err;
    const std::string log = WorkLog();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(log, m, std::regex("script test: ([0-9]+) chunks ran, ([0-9]+) failed"))) << log;
    const int ran = std::stoi(m[1].str());
    const int failed = std::stoi(m[2].str());
    EXPECT_EQ(ran + failed, ScriptChunksOf(test::DefaultSyntheticGame())) << log;
    EXPECT_GT(ran + failed, 0);
    EXPECT_EQ(r.exitCode, failed == 0 ? 0 : 2);
  }
  const std::string stage = std::string(test::kHallwayStageA) + "d";
  const RunResult r = Run({"--headless", "--zelk2-test", stage});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_TRUE(std::regex_search(log, std::regex("info  /Assets/qorv/level/hallway/[^ ]+\\.zelk2: [1-9][0-9]* entities, "
                                                "[1-9][0-9]* classes\n")))
      << log;
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (--zelk2-test ended)") << log;
  const RunResult missing = Run({"--headless", "--zelk2-test", "/Assets/qorv/level/none.fpkd"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(OnlyExitLine(WorkLog()), "exit: code 1 (--zelk2-test ended)");
}

// The help-bone references of the synthetic player, made with the landed
// evaluation: the run reads them, drives the table of the synthetic game's
// player model and reports each file.
std::string HelpBoneReference(float offset) {
  anim::Skeleton skeleton;
  EXPECT_TRUE(anim::ReadFmdlSkeleton(skeleton, test::player::HumanoidFmdl()));
  anim::HelpBones table;
  EXPECT_TRUE(table.Read(test::anim::WriteFrdv(test::player::HumanoidHelpBones())));
  std::vector<glm::quat> rotations;
  std::vector<glm::vec3> positions;
  for (std::size_t i = 0; i < skeleton.BoneCount(); ++i) {
    const float f = 0.01f * static_cast<float>(i + 1);
    rotations.push_back(glm::normalize(glm::quat(1.0f, f, 0.5f * f, -f)));
    positions.push_back(skeleton.bindPositions[i]);
  }
  std::string in = "[";
  std::string inPositions = "[";
  for (std::size_t i = 0; i < rotations.size(); ++i) {
    in += fmt::format("{}[{:.9g}, {:.9g}, {:.9g}, {:.9g}]", i ? ", " : "", rotations[i].x, rotations[i].y,
                      rotations[i].z, rotations[i].w);
    inPositions += fmt::format("{}[{:.9g}, {:.9g}, {:.9g}]", i ? ", " : "", positions[i].x, positions[i].y,
                               positions[i].z);
  }
  table.Evaluate(skeleton.bindOffsets, rotations, positions);
  std::string out = "[";
  std::string outPositions = "[";
  for (std::size_t i = 0; i < rotations.size(); ++i) {
    out += fmt::format("{}[{:.9g}, {:.9g}, {:.9g}, {:.9g}]", i ? ", " : "", rotations[i].x, rotations[i].y,
                       rotations[i].z, rotations[i].w + offset);
    outPositions += fmt::format("{}[{:.9g}, {:.9g}, {:.9g}]", i ? ", " : "", positions[i].x, positions[i].y,
                                positions[i].z);
  }
  return fmt::format(R"({{"frdv": "{}", "fmdl": "{}", "poses": [{{"rotation": {}], "position": {}], )"
                     R"("outRotation": {}], "outPosition": {}]}}]}})",
                     test::kPlayerHelpBoneFile, test::kPlayerModelFile, in, inPositions, out, outPositions);
}

// A shaders folder without the engine's shaders in the working folder: the
// scene renderer cannot start after the texture manager did; the run ends
// with its reason, and the textures go before the device (no use after free).
TEST_F(ProgramRun, MissingShadersEndTheRunWithoutTouchingAFreedDevice) {
  // The renderer's own shaders are there (it starts), the scene renderer's are not.
  std::filesystem::create_directories(dir_ / "shaders");
  for (const char* name : {"fullscreen.vert.spv", "composite.frag.spv", "fg_ui_layer.frag.spv"}) {
    std::filesystem::copy_file(std::filesystem::path(HV_BINARY_DIR) / "bin" / "shaders" / name, dir_ / "shaders" / name);
  }
  const RunResult r = Run({"--headless", "--frames", "3"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = WorkLog();
  EXPECT_THAT(log, testing::HasSubstr("shaders/mesh.vert.spv not found"));
  EXPECT_EQ(OnlyExitLine(log), "exit: code 1 (the texture manager or the scene renderer could not be set up)") << log;
  EXPECT_EQ(r.err.find("AddressSanitizer"), std::string::npos) << r.err;
}

TEST_F(ProgramRun, AnimTestReportsTheHelpBoneFilesOfItsFolder) {
  // The game with the synthetic player's body, whose model and help bones the references name.
  test::SyntheticGame game = test::DefaultSyntheticGame();
  test::AddPlayerBody(game);
  test::AddAnimTestData(game);  // the fixed checks' models and stream
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(game, game_, &error)) << error;
  const auto refs = dir_ / "refs";
  std::filesystem::create_directories(refs);
  test::WriteFileText(refs / "helpbones_plr.json", HelpBoneReference(0.0f));
  test::WriteFileText(refs / "readme.json", "not a reference");  // no prefix: not a reference file
  {
    const RunResult r = Run({"--anim-test", refs.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_THAT(log, testing::HasSubstr(fmt::format("info  anim test: {:<28} rotation 46/46 max ", "helpbones_plr")));
    EXPECT_THAT(log, testing::HasSubstr(" position 45/45 max "));
    EXPECT_THAT(log, testing::HasSubstr("info  anim test: 1 files checked, 0 failed"));
    EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (--anim-test ended)") << log;
    EXPECT_EQ(Count(log, "boot: video"), 0) << log;
  }
  test::WriteFileText(refs / "helpbones_tilted.json", HelpBoneReference(0.05f));
  test::WriteFileText(refs / "gc_broken.json", "[1,]");
  {
    const RunResult r = Run({"--anim-test", refs.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    const std::string log = WorkLog();
    EXPECT_THAT(log, testing::HasSubstr("error anim test: " + (refs / "gc_broken.json").string() +
                                        " is not valid JSON"));
    EXPECT_THAT(log, testing::ContainsRegex("anim test: helpbones_tilted +rotation [0-9]+/46 max .*  FAIL"));
    EXPECT_THAT(log, testing::HasSubstr("warn  anim test:   rotation first failure: pose 0 SKL_000_WAIST rotation mine"));
    EXPECT_THAT(log, testing::HasSubstr("info  anim test: 2 files checked, 2 failed"));
  }
  {
    // A filter skips the files whose name lacks it, uncounted.
    const RunResult r = Run({"--anim-test", refs.string(), "--anim-only", "plr"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(WorkLog(), testing::HasSubstr("info  anim test: 1 files checked, 0 failed"));
  }
}

// References written from the synthetic game's own data: a gimmick motion and
// the player-pose cutscene stream. The whole self-test passes on it, and one
// mutated reference value fails its file with its first failure.
TEST_F(ProgramRun, AnimTestPassesOnTheSyntheticGameAndFailsAMutatedReference) {
  test::SyntheticGame game = test::DefaultSyntheticGame();
  test::AddPlayerBody(game);
  test::AddAnimTestData(game);
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(game, game_, &error)) << error;
  anim::MotionArchive gimmick;
  for (const auto& file : game.archiveFiles) {
    if (file.path == test::kGimmickMotionFile) {
      ASSERT_TRUE(gimmick.Load(file.data, &error)) << error;
    }
  }
  ASSERT_NE(gimmick.Find(test::kGimmickMotionId), nullptr);
  DemoStream stream;
  ASSERT_TRUE(stream.file.Parse(test::PlayerPoseStream(HashName32("SKL_003_NECK")), &error)) << error;

  const auto refs = dir_ / "refs";
  std::filesystem::create_directories(refs);
  test::RefJson motion = test::TrackReference(*gimmick.Find(test::kGimmickMotionId));
  test::WriteFileText(refs / "motion_2f.json", motion.Dump());
  test::RefJson byPath = test::TrackReference(*gimmick.Find(PathCode64(test::kGimmickMotionPath)));
  byPath["path"] = std::string(test::kGimmickMotionPath);
  test::WriteFileText(refs / "motion_door.json", byPath.Dump());
  test::WriteFileText(refs / "gc_p00_010.json", test::DemoReference(stream, 100, 70).Dump());
  test::WriteFileText(refs / "helpbones_plr.json", HelpBoneReference(0.0f));
  {
    const RunResult r = Run({"--anim-test", refs.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_THAT(log, testing::HasSubstr(fmt::format("info  anim test: {:<28} keys ", "motion_2f")));
    EXPECT_THAT(log, testing::HasSubstr(fmt::format("info  anim test: {:<28} header ", "gc_p00_010")));
    EXPECT_THAT(log, testing::HasSubstr("player pose frame 64: 0 unresolved bones, head y 1.650, feet y 0.080 0.080 "
                                        "(model space) ok"));
    EXPECT_EQ(Count(log, "matches fmdl loader yes"), 8) << log;
    EXPECT_THAT(log, testing::HasSubstr("info  anim test: 4 files checked, 0 failed"));
    EXPECT_EQ(Count(log, "FAIL"), 0) << log;
    EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (--anim-test ended)") << log;
    EXPECT_EQ(Count(log, "boot: video"), 0) << log;
  }
  motion["bones"][0]["tracks"][1]["keys"][1][1][2] = 0.75;
  test::WriteFileText(refs / "motion_2f.json", motion.Dump());
  {
    const RunResult r = Run({"--anim-test", refs.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    const std::string log = WorkLog();
    EXPECT_THAT(log, testing::ContainsRegex("info  anim test: motion_2f +keys [0-9]+/[0-9]+ max .*  FAIL"));
    EXPECT_THAT(log, testing::HasSubstr("warn  anim test:   keys first failure: unit key 1[2] mine 0.200000 ref 0.750000"));
    EXPECT_THAT(log, testing::HasSubstr("info  anim test: 4 files checked, 1 failed"));
    EXPECT_EQ(OnlyExitLine(log), "exit: code 2 (--anim-test ended)") << log;
  }
}

TEST_F(ProgramRun, PadListStartsTheGamepadSubsystemAndListsWhatSdlSees) {
  const RunResult r = Run({"--list-pads"}, {}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_THAT(log, testing::ContainsRegex("info  pads: SDL 2\\.[0-9]+\\.[0-9]+ sees [0-9]+ joysticks"));
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (--list-pads ended)") << log;
  EXPECT_EQ(Count(log, "boot: game folder"), 0);  // needs no game files
}

// A loop-preview capture run from the command line: headless at its own
// size whatever the command line asks, its folder's four files, its log in
// the folder, and the frame loop's exit code. The default synthetic game
// (without the title that make_synthetic_game adds, whose capture runs
// tests/app/capture_run shows) stays on its title, so the script's first
// step holds the run to its last frame; every picture it did reach is a PNG
// of the capture's size.
TEST_F(ProgramRun, LoopPreviewCaptureRunsHeadlessAtItsOwnSizeIntoItsFolder) {
  const std::filesystem::path shots = dir_ / "shots";
  const RunResult r = Run({"--make-loop-previews", "shots", "--width", "1920", "--height", "1080"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "hv.log")) << "the log is the folder's";
  const std::string log = ReadFileText(shots / "capture.log");
  EXPECT_THAT(log, testing::HasSubstr("info  renderer: Vulkan device ready, no window (headless), 640x360 "));
  EXPECT_THAT(log, testing::HasSubstr("info  game: stopped at frame 120000:"));
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
  EXPECT_EQ(ReadFileText(shots / "version.txt"), "5\n");
  const std::string script = ReadFileText(shots / "capture.txt");
  EXPECT_EQ(script.rfind("20 sstep 15\n20 sloop 0\n20 sbrowsed\n", 0), 0u) << script;
  EXPECT_THAT(script, testing::HasSubstr("20 sshot " + shots.string() + "/loop-17.png\n"));
  // The run's settings are the defaults; the run itself records at its end
  // the version that last ran.
  Settings defaults;
  ASSERT_TRUE(SaveSettings(dir_ / "defaults.ini", defaults));
  const auto withoutVersion = [](const std::string& text) {
    std::vector<std::string> lines = test::SplitLines(text);
    std::erase_if(lines, [](const std::string& line) { return line.rfind("last_version = ", 0) == 0; });
    return lines;
  };
  EXPECT_TRUE(withoutVersion(ReadFileText(shots / "preview.ini")) == withoutVersion(ReadFileText(dir_ / "defaults.ini")))
      << "preview.ini holds other than the default settings";
  for (int n = 0; n < 18; ++n) {
    const std::filesystem::path picture = shots / fmt::format("loop-{}.png", n);
    if (!std::filesystem::exists(picture)) continue;
    const std::optional<test::ScreenshotPicture> shot = test::ReadScreenshot(picture);
    ASSERT_TRUE(shot.has_value()) << picture;
    EXPECT_EQ(shot->width, 640u);
    EXPECT_EQ(shot->height, 360u);
  }
}

// A survival visions capture run: its folder and log, and after the frame
// loop the stills, or a line for each vision the run did not shoot.
TEST_F(ProgramRun, SurvivalVisionsCaptureEndsWithTheStillsOrSaysWhichWereNotShot) {
  const std::filesystem::path shots = dir_ / "visions";
  const RunResult r = Run({"--make-survival-visions", shots.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = ReadFileText(shots / "capture.log");
  EXPECT_THAT(log, testing::HasSubstr("info  renderer: Vulkan device ready, no window (headless), 640x880 "));
  EXPECT_EQ(ReadFileText(shots / "version.txt"), "2\n");
  EXPECT_EQ(ReadFileText(shots / "capture.txt").rfind("20 sstep 15\n20 swait 30\n20 sloop 17\n", 0), 0u);
  for (const char* name : {"fuse", "radio", "lantern", "door"}) {
    const bool made = std::filesystem::exists(shots / fmt::format("{}.png", name));
    EXPECT_THAT(log, testing::HasSubstr(fmt::format("info  survival visions: {} {}", name, made ? "made" : "not shot")));
  }
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
}

// The viewer in place of the game: a stage with the models of its entity
// file (its ".fpk" companion loaded for them), written as a picture that is
// kept in the build folder for a person to look at; without --screenshot it
// ends after its frames; a texture on its panel under the debug view.
TEST_F(ProgramRun, ViewerRunsAfterTheWholeGraphicsStartInsteadOfTheGame) {
  const std::string stage = std::string(test::kHallwayStageA) + "d";
  const std::filesystem::path shot = dir_ / "out.png";
  {
    const RunResult r = Run({"--headless", "--stage", stage, "--frames", "3", "--width", "640", "--height", "360",
                             "--screenshot", shot.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    // The hall's model lies only in hall_a.fpk: loaded, it shows the
    // companion of the ".fpkd" path was loaded.
    ExpectInOrder(log, {"info  startup: model cache", "info  startup: viewer", "info  stage " + stage + ": 1 models",
                        "info  viewer: 1 models loaded, 0 failed, 1 drawn, 0 textures missing",
                        "info  screenshot written to", "info  exit: code 0 (normal end)"});
    EXPECT_EQ(Count(log, "startup: game"), 0);
    const std::optional<test::ScreenshotPicture> picture = test::ReadScreenshot(shot);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 640u);
    EXPECT_FALSE(picture->Flat()) << "the hallway is drawn";
    std::filesystem::copy_file(shot, std::filesystem::path(HV_BINARY_DIR) / "viewer_stage.png",
                               std::filesystem::copy_options::overwrite_existing);
  }
  {
    const RunResult r = Run({"--headless", "--stage", stage, "--top", "--camera", "0", "1.6", "6", "0.5"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "viewer: 1 models loaded"), 1) << log;
    // --camera after --top: the given camera stands.
    EXPECT_EQ(Count(log, "viewer: ended after 3 frames, camera 0.00 1.60 6.00 yaw 0.50 pitch 0.00"), 1) << log;
    EXPECT_EQ(Count(log, "screenshot"), 0) << log;
    EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
  }
  const RunResult r = Run({"--headless", "--texture-test", test::kHallwayLabelTexture, "--width", "320", "--height",
                           "180", "--screenshot", shot.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string log = WorkLog();
  EXPECT_TRUE(std::regex_search(log, std::regex(std::string("texture test ") + test::kHallwayLabelTexture +
                                                ": loaded \\(index [0-9]+\\)")))
      << log;
  EXPECT_EQ(Count(log, " models loaded"), 0) << "no stage, no count line\n" << log;
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
  EXPECT_TRUE(std::filesystem::exists(shot));
}

// With a window the keys and the mouse move the camera: W held walks into
// the hallway and a right-button drag turns it, while the window shows new
// pictures; the close ends the viewer with 0 and its last line tells where
// the camera went.
TEST_F(ProgramRun, ViewerInAWindowWalksWithWAndTurnsWithARightButtonDrag) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  auto env = Env();
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  const std::string stage = std::string(test::kHallwayStageA) + "d";
  Child child(exe_, {"--game", game_.string(), "--stage", stage, "--width", "320", "--height", "200"}, dir_.path(),
              env);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("renderer: first frame presented")) << child.text();
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> before;
  ASSERT_TRUE(test::ReadX11Window(display.Name(), "Halvane", width, height, before));
  ASSERT_TRUE(test::FocusX11Window(display.Name(), "Halvane"));
  // Held until the window has shown twenty new pictures: a walking camera
  // changes every frame. The press is sent again on every look, as a held
  // key repeats: SDL reads the keyboard's real state a moment after the
  // focus arrives, and this server's keyboard has no key down.
  int changes = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (changes < 20 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_TRUE(test::SendX11Key(display.Name(), "Halvane", "w", true));
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(test::ReadX11Window(display.Name(), "Halvane", width, height, now));
    if (now != before) ++changes;
    before = std::move(now);
  }
  ASSERT_TRUE(test::SendX11Key(display.Name(), "Halvane", "w", false));
  // A drag to the right with the right button turns the camera to the
  // right (the yaw goes down), while the window shows new pictures. The real
  // pointer is put at the drag's start first: the sent motions leave it
  // where it was, and SDL measures the first of them from where it last saw
  // it. The drag's motions wait for the press to reach the viewer and have
  // a time of their own: a slow walk leaves the drag all of it.
  ASSERT_TRUE(test::WarpX11Pointer(display.Name(), "Halvane", 10, 100));
  ASSERT_TRUE(test::SendX11Pointer(display.Name(), "Halvane", 0, true, 10, 100));
  ASSERT_TRUE(test::SendX11Pointer(display.Name(), "Halvane", 3, true, 10, 100));
  ASSERT_TRUE(child.ReadUntil("window input: right button down")) << child.text();
  changes = 0;
  int x = 10;
  const auto dragDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (changes < 10 && x < 310 && std::chrono::steady_clock::now() < dragDeadline) {
    x += 4;
    ASSERT_TRUE(test::SendX11Pointer(display.Name(), "Halvane", 3, true, x, 100));
    ASSERT_TRUE(test::SendX11Pointer(display.Name(), "Halvane", 0, true, x, 100));
    std::vector<std::uint8_t> now;
    ASSERT_TRUE(test::ReadX11Window(display.Name(), "Halvane", width, height, now));
    if (now != before) ++changes;
    before = std::move(now);
  }
  ASSERT_TRUE(test::SendX11Pointer(display.Name(), "Halvane", 3, false, x, 100));
  ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
  EXPECT_EQ(child.Finish(), 0) << child.text();
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("viewer: ended after [0-9]+ frames, camera (-?[0-9.]+) (-?[0-9.]+) "
                                                   "(-?[0-9.]+) yaw (-?[0-9.]+) pitch (-?[0-9.]+)")))
      << log;
  EXPECT_EQ(std::stof(m[1].str()), 0.0f);
  EXPECT_LT(std::stof(m[3].str()), 4.0f) << "W walks forward, towards -z";
  EXPECT_LT(std::stof(m[2].str()), 1.6f) << "along the view, which looks down a little";
  EXPECT_LT(std::stof(m[4].str()), 0.0f) << "the drag turned the camera right";
  EXPECT_EQ(m[5].str(), "-0.20") << "a level drag keeps the pitch";
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)") << log;
}

// ---------------------------------------------------------------- game and data folders

TEST_F(ProgramRun, GameFolderThatIsALinkIsRefusedHeadlessAndWindowed) {
  // The search refuses a linked game folder and says why; the start then
  // ends as with no game files at all, never mounting the folder behind it.
  const std::filesystem::path defaultFolder = dir_ / "bin" / "game" / "CUSA58203";
  const std::filesystem::path given = dir_ / "linked game";
  std::filesystem::create_directories(defaultFolder.parent_path());
  std::filesystem::create_directory_symlink(game_, defaultFolder);
  std::filesystem::create_directory_symlink(game_, given);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::filesystem::path link;
    const char* source;
  };
  const std::vector<Case> cases = {
      {"default folder, headless", {"--headless"}, defaultFolder, "the default folder"},
      {"default folder, windowed", {}, defaultFolder, "the default folder"},
      {"--game, headless", {"--headless", "--game", given.string()}, given, "--game or HV_GAME_DIR"},
      {"--game, windowed", {"--game", given.string()}, given, "--game or HV_GAME_DIR"},
  };
  for (const auto& c : cases) {
    const bool headless = !c.args.empty() && c.args[0] == "--headless";
    const RunResult r = Run(c.args, {}, false);
    EXPECT_EQ(r.exitCode, 1) << c.what << "\n" << r.err;
    const std::string log = headless ? WorkLog() : ReadFileText(dir_ / "bin" / "data" / "hv.log");
    ExpectInOrder(log, {"warn  game folder: " + c.link.string() + " (" + c.source +
                            ") is a link, not a real folder; it is not used: give the folder it points to",
                        "info  boot: game folder ", " s (not found)",
                        "error startup failed: no game files in " + c.link.string(),
                        "info  exit: code 1 (the game files were not found)"});
    EXPECT_EQ(Count(log, "vfs: mounted"), 0) << c.what << "\n" << log;
    EXPECT_EQ(Count(log, "game files found at"), 0) << c.what;
    EXPECT_EQ(Count(log, "boot: video"), 0) << c.what;
  }
}

TEST_F(ProgramRun, GivenGameFolderThatIsMissingIsNotReportedAsFoundElsewhere) {
  for (const std::string& given : {(dir_ / "missing").string(), std::string("missing"), std::string("./missing/")}) {
    const RunResult r = Run({"--headless", "--game", given}, {}, false);
    EXPECT_EQ(r.exitCode, 1) << given;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "chunk1.psarc missing or unreadable"), 1) << given << "\n" << log;
    EXPECT_EQ(Count(log, "game files found at"), 0) << given << "\n" << log;
  }
  // A folder found elsewhere than the options' folder is still named.
  std::string error;
  ASSERT_TRUE(
      test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir_ / "bin" / "game" / "CUSA58203" / "dump", &error))
      << error;
  const RunResult r = Run({"--headless"}, {}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(WorkLog(), "info  game files found at " + (dir_ / "bin" / "game" / "CUSA58203" / "dump").string()),
            1)
      << WorkLog();
}

TEST_F(ProgramRun, TheNotFoundMessageNamesTheFolderWhereTheNextStartFindsTheGame) {
  // Without game files the message says where to put the player's folder;
  // a folder of any name put there is what the next start finds.
  const RunResult missing = Run({}, {}, false);
  EXPECT_EQ(missing.exitCode, 1) << missing.err;
  const std::string lead = "put that folder into ";
  const std::size_t from = missing.err.find(lead);
  ASSERT_NE(from, std::string::npos) << missing.err;
  const std::size_t to =
      missing.err.find(std::string(", or start ") + kProgramFileName + " with --game <folder>.", from);
  ASSERT_NE(to, std::string::npos) << missing.err;
  const std::filesystem::path named = missing.err.substr(from + lead.size(), to - from - lead.size());
  // Where a player can put it: a full path, in this installation.
  ASSERT_TRUE(named.is_absolute()) << named;
  ASSERT_EQ(named.lexically_relative(dir_.path()).begin()->string(), "bin") << named;

  const std::filesystem::path game = named / "My Halvane";
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), game, &error)) << error;
  const RunResult r = Run({"--headless"}, {}, false);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Count(WorkLog(), "info  game files found at " + game.string()), 1) << WorkLog();
}

TEST_F(ProgramRun, IncompleteGameFolderOfTheRecordIsForgotten) {
  // The record of an earlier start names a folder that has lost a core
  // package: the start ends with the incomplete message, which asks for the
  // game files again, and the record goes so that the next start does.
  test::SyntheticGame game = test::DefaultSyntheticGame();
  std::erase_if(game.packages, [](const auto& p) { return p.path == kCorePackagePaths[3]; });
  const std::filesystem::path folder = dir_ / "partial game";
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(game, folder, &error)) << error;
  const std::filesystem::path record = dir_ / "bin" / "data" / "game_dir.txt";
  test::WriteFileText(record, folder.string() + "\n");

  const RunResult r = Run({}, {}, false);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  ExpectInOrder(log, {"s (game_dir.txt, the folder picked at an earlier start)",
                      "error startup failed: the game files in " + folder.string() +
                          " are not a complete Halvane: 1 of the 12 core packages are missing",
                      "info  exit: code 1 (the game files are incomplete)"});
  EXPECT_FALSE(std::filesystem::exists(record)) << log;
}

TEST_F(ProgramRun, DataFolderThatIsALinkEndsTheStartHeadlessAndWindowed) {
  std::filesystem::create_directories(dir_ / "elsewhere");
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", dir_ / "bin" / "data");
  const std::filesystem::path data = dir_ / "bin" / "data";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env;
  };
  const std::vector<Case> cases = {
      {"headless with the data folder", {"--headless", "--log", (dir_ / "x.log").string()},
       {{"HV_HEADLESS_USER_DATA", "1"}}},
      {"windowed", {"--log", (dir_ / "x.log").string()}, {}},
  };
  for (const auto& c : cases) {
    const RunResult r = Run(c.args, c.env);
    EXPECT_EQ(r.exitCode, 1) << c.what;
    EXPECT_NE(r.err.find("Halvane cannot prepare its data folder:\n" + data.string() +
                         "\nUser data destination must be a real directory: '" + data.string() + "'\n"),
              std::string::npos)
        << c.what << "\n"
        << r.err;
    const std::string log = ReadFileText(dir_ / "x.log");
    EXPECT_EQ(Count(log, "boot: data folder"), 0) << c.what;
    EXPECT_EQ(Count(log, "exit: code"), 0) << c.what;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere"));
}

// ---------------------------------------------------------------- a window

TEST_F(ProgramRun, WindowOnAVirtualDisplayPresentsFramesUntilItIsClosed) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  auto env = Env();
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  Child child(exe_, {"--game", game_.string(), "--validation", "--width", "320", "--height", "200"}, dir_.path(),
              env);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("renderer: first frame presented")) << child.text();
  // The first start has no pipeline cache yet: the shader-preparation screen
  // stays until the pipeline warm-up has reported (on a loaded machine it can
  // outlast the first frames; a close cancels what is left).
  if (child.text().find("boot: shader preparation screen shown for ") == std::string::npos) {
    ASSERT_TRUE(child.ReadUntil("boot: shader preparation screen shown for ")) << child.text();
  }
  ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
  EXPECT_EQ(child.Finish(), 0) << child.text();

  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  // The API choice and the implicit-layer environment come before the
  // device start threads, which read the environment.
  ExpectInOrder(log, {"info  boot: video ",
                      "info  rendering api: Vulkan",
                      "info  vulkan: VK_LOADER_LAYERS_DISABLE=",
                      "info  boot: the controllers and the audio devices start on threads of their own",
                      "info  boot: settings ",
                      "info  start: window (SDL_CreateWindow",
                      "info  start: window done in ",
                      "info  boot: window ",
                      "info  mods: made the empty folder " + (dir_ / "bin" / "mods").string(),
                      "info  boot: mods and graphics settings ",
                      "info  start: instance (vkCreateInstance",
                      "layer VK_LAYER_KHRONOS_validation)",
                      "info  start: device (vkCreateDevice",
                      "info  vulkan: swapchain present mode ",
                      "info  renderer: Vulkan device ready, swapchain 320x200",
                      "info  start: the graphics start is over (start marker removed, watchdog off)",
                      "info  boot: graphics device ",
                      "info  startup: game",
                      "info  renderer: first frame presented (320x200)",
                      "info  window: close requested",
                      "info  vulkan: pipeline creation took ",  // the renderer is released
                      "info  exit: code 0 (normal end)"});
  EXPECT_EQ(OnlyExitLine(log), "exit: code 0 (normal end)");
  // The effects pass's pipelines are made ahead on worker threads, the first
  // frames need not wait for them; they show the shader-preparation screen
  // (the synthetic game has no title picture) until the pipelines are made.
  ExpectInOrder(log, {"info  vulkan: pipeline cache cold start (",
                      "info  boot: no title picture at ",
                      "info  boot: first frame ", " s (the shader preparation screen)\n",
                      " made ahead in ", " s (first start, cleared cache or new driver)\n",
                      "info  boot: shader preparation screen shown for ",
                      "info  exit: code 0 (normal end)"});
  // The status section describes the frame pacing of the window's display
  // (v-sync on, no limit: the settings' defaults).
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(info  display: .+ \d+x\d+ at \d+\.\d\d Hz, window mode 0; )"
                                                R"(v-sync on, no fps limit: the display paces the frames\n)")))
      << log;
  EXPECT_EQ(Count(log, "] error "), 0) << "no validation or other errors\n" << log;
  EXPECT_EQ(Count(log, "SDL is left to the process's end"), 0) << "the device threads ended\n" << log;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bin" / "data" / "graphics-starting.txt"));
  // The developer overlay's layout file sits beside the log.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "bin" / "data" / "hv_imgui.ini"));
  // The first windowed start made the mods folder with its README.
  const auto readme = test::ReadFileBytes(dir_ / "bin" / "mods" / "README.txt");
  EXPECT_EQ(std::string(readme.begin(), readme.end()), ModsReadmeText(ProjectSourceUrl()));
  // The first start wrote hv.ini before the window existed: the command
  // line's window size lives in memory only.
  Settings saved;
  ASSERT_TRUE(LoadSettings(dir_ / "bin" / "data" / "hv.ini", saved));
  EXPECT_EQ(saved.display.width, 1600);
  EXPECT_EQ(saved.display.height, 900);
}

// DLSS Frame Generation asked for in a window: Streamline never loads here,
// so the upscale host makes no DLSS Frame Generation object, nothing attaches
// to the swapchain and the window presents as it does without the request.
TEST_F(ProgramRun, WindowWithDlssFrameGenerationAskedForPresentsWithoutIt) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  auto env = Env();
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  env["HV_FRAME_GENERATION"] = "dlssg";
  Child child(exe_, {"--game", game_.string(), "--validation", "--width", "320", "--height", "200"}, dir_.path(),
              env);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("renderer: first frame presented")) << child.text();
  if (child.text().find(" made ahead in ") == std::string::npos) {
    ASSERT_TRUE(child.ReadUntil(" made ahead in ")) << child.text();
  }
  ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
  EXPECT_EQ(child.Finish(), 0) << child.text();
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  ExpectInOrder(log, {"info  renderer: Vulkan device ready, swapchain 320x200",
                      "info  renderer: first frame presented (320x200)", "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "unknown HV_FRAME_GENERATION"), 0) << log;
  EXPECT_EQ(Count(log, "DLSS Frame Generation transition"), 0) << "no hooks attached\n" << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// The developer overlay of a windowed run: --debug shows the debug panel from
// the first frame ("Game", "View", "Renderer"), and an F10 tap from the input script opens the settings
// window; both are drawn over the presented frames without a validation
// message, and Dear ImGui's layout file beside the log remembers each window.
TEST_F(ProgramRun, DeveloperWindowsAreDrawnOverTheWindowsFrames) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  auto env = Env();
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  Child child(exe_,
              {"--game", game_.string(), "--validation", "--width", "320", "--height", "200", "--debug", "--input",
               "5 ktap F10; 40 squit"},
              dir_.path(), env);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Finish(), 0) << child.text();
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  EXPECT_EQ(Count(log, "] error "), 0) << "no validation or other errors\n" << log;
  const std::string layout = ReadFileText(dir_ / "bin" / "data" / "hv_imgui.ini");
  for (const char* window : {"[Window][Game]", "[Window][View]", "[Window][Renderer]", "[Window][Settings (F10)]"}) {
    EXPECT_NE(layout.find(window), std::string::npos) << window << "\n" << layout;
  }
}

// A PCM WAV file of 16-bit mono samples at `rate`.
std::string MonoWav(int rate, std::size_t samples) {
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
  };
  const auto data = static_cast<std::uint32_t>(samples * 2);
  out += "RIFF";
  u32(36 + data);
  out += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * 2));
  u16(2);
  u16(16);
  out += "data";
  u32(data);
  for (std::size_t i = 0; i < samples; ++i) u16(1000);
  return out;
}

// The window shows the rendered scene: the synthetic game started by the
// README's script and frozen, its window read from the X server at the
// frame of the script's shot, against the shot itself and the same frame
// rendered headless.
TEST_F(ProgramRun, TheWindowShowsTheSceneTheHeadlessRunRenders) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  test::WriteFileText(dir_ / "hv.ini", "[graphics]\nfilm_grain = 0\n");
  const std::string script =
      "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n1 sfreeze 1\n150 shot win.png\n400 squit\n";
  test::WriteFileText(dir_ / "s.txt", script);
  const std::vector<std::string> common = {"--game", game_.string(), "--start-floor", "f000",
                                           "--settings", (dir_ / "hv.ini").string(), "--input-script",
                                           (dir_ / "s.txt").string(), "--width", "320", "--height", "180"};

  // Headless, in a folder of its own (its shot is win.png there).
  std::filesystem::create_directories(dir_ / "headless");
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--headless", "--frames", "150", "--screenshot", (dir_ / "head.png").string()});
  RunOptions options{dir_ / "headless", exe_};
  options.env = Env();
  const RunResult headless = test::RunProgram(args, options);
  ASSERT_EQ(headless.exitCode, 0) << headless.err;
  const std::string headLog = ReadFileText(dir_ / "headless" / "hv.log");
  EXPECT_NE(headLog.find("input script: game clock frozen"), std::string::npos) << headLog;

  auto env = Env();
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  Child child(exe_, common, dir_.path(), env);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("screenshot written to win.png")) << child.text();
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(test::ReadX11Window(display.Name(), "Halvane", width, height, rgb));
  const test::ScreenshotPicture window = test::PictureFromRgb(width, height, rgb);
  // The rest of the run shows the same frozen frame: the window ends it.
  ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
  EXPECT_EQ(child.Finish(), 0) << child.text();
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  EXPECT_NE(log.find("input script: game clock frozen"), std::string::npos);

  const std::optional<test::ScreenshotPicture> shot = test::ReadScreenshot(dir_ / "win.png");
  const std::optional<test::ScreenshotPicture> head = test::ReadScreenshot(dir_ / "head.png");
  ASSERT_EQ(window.width, 320u);
  ASSERT_EQ(window.height, 180u);
  ASSERT_TRUE(shot && head);
  ASSERT_EQ(shot->width, 320u);
  ASSERT_EQ(head->width, 320u);
  ASSERT_EQ(head->height, 180u);
  // The old window showed one cleared colour; the scene is more than that.
  EXPECT_FALSE(window.Flat());
  EXPECT_FALSE(shot->Flat());
  EXPECT_FALSE(head->Flat());
  // The three agree within a few levels per channel on average: the window
  // and its shot are one picture; the headless run renders only the frames
  // it needs, so the scene's eye adaptation has settled over fewer frames
  // (about 5.5 levels apart on lavapipe).
  constexpr double kTolerance = 8.0;
  EXPECT_LE(MeanDifference(window, *shot), 1.0);
  EXPECT_LE(MeanDifference(window, *shot), kTolerance);
  EXPECT_LE(MeanDifference(*shot, *head), kTolerance);
  EXPECT_LE(MeanDifference(window, *head), kTolerance);
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// With no game UI drawn, the overlay split around the film grain
// (HV_UI_OVER_GRAIN unset) and drawn whole ("0") give the same picture. The
// save icon of the first boot's save is the one piece of UI in the hallway:
// the clock freezes once it has gone (its 0.1 s delay, its two seconds and
// its set-out, some 140 ticks at 60 Hz).
TEST_F(ProgramRun, HeadlessScreenshotsWithAndWithoutTheUiOverTheGrainAgree) {
  test::WriteFileText(dir_ / "s.txt", "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n1 swait 160\n1 sfreeze 1\n");
  const auto shot = [&](const char* name, std::map<std::string, std::optional<std::string>> env) {
    const RunResult r = Run({"--headless", "--frames", "220", "--start-floor", "f000", "--input-script",
                             (dir_ / "s.txt").string(), "--width", "320", "--height", "180", "--screenshot",
                             (dir_ / name).string()},
                            std::move(env));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string log = WorkLog();
    EXPECT_EQ(Count(log, "screenshot written to " + (dir_ / name).string()), 1) << log;
    EXPECT_EQ(Count(log, "] error "), 0) << log;
    ExpectInOrder(log, {"ui: save icon shows (saving)", "ui: save icon hidden", "input script: game clock frozen",
                        "screenshot written to " + (dir_ / name).string()});
    EXPECT_EQ(Count(log, "ui: save icon shows"), 1) << log;
    return test::ReadScreenshot(dir_ / name);
  };
  const std::optional<test::ScreenshotPicture> split = shot("split.png", {});
  const std::optional<test::ScreenshotPicture> whole = shot("whole.png", {{"HV_UI_OVER_GRAIN", "0"}});
  ASSERT_TRUE(split && whole);
  ASSERT_EQ(split->width, 320u);
  ASSERT_EQ(split->height, 180u);
  EXPECT_FALSE(split->Flat());
  // The same colour in every pixel (the pictures are one size).
  EXPECT_EQ(MeanDifference(*split, *whole), 0.0);
}

// --screenshot writes the last frame at the run's size; into a folder that
// does not exist it says so and leaves nothing behind.
TEST_F(ProgramRun, HeadlessScreenshotIsWrittenAtTheTargetSizeOrSaysWhyNot) {
  const RunResult r = Run({"--headless", "--frames", "3", "--width", "200", "--height", "120", "--screenshot",
                           (dir_ / "out.png").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::string log = WorkLog();
  EXPECT_EQ(Count(log, "screenshot written to " + (dir_ / "out.png").string()), 1) << log;
  if (const std::optional<test::ScreenshotPicture> out = test::ReadScreenshot(dir_ / "out.png")) {
    EXPECT_EQ(out->width, 200u);
    EXPECT_EQ(out->height, 120u);
  } else {
    ADD_FAILURE() << "out.png does not decode";
  }
  if (const auto problems = test::PngcheckProblems(dir_ / "out.png")) {
    EXPECT_EQ(*problems, "");
  }
  if (test::PillowAvailable()) {
    const test::PillowImage pillow = test::ReadWithPillow(dir_ / "out.png");
    EXPECT_EQ(pillow.error, "");
    EXPECT_EQ(pillow.mode, "RGBA");
    EXPECT_EQ(pillow.width, 200u);
    EXPECT_EQ(pillow.height, 120u);
  }

  const std::filesystem::path missing = dir_ / "missing" / "out.png";
  const RunResult m = Run({"--headless", "--frames", "3", "--screenshot", missing.string()});
  // A run asked for a picture it could not write has failed.
  EXPECT_EQ(m.exitCode, 1) << m.err;
  log = WorkLog();
  EXPECT_EQ(Count(log, "screenshot " + missing.string() + " write failed"), 1) << log;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// HV_TOUCH with a window: the touch controls attach their virtual pad in
// slot 3 and the gamepad manager opens it like any pad; HV_VOICE_INPUT's
// sound replaces the microphone of the voice step.
TEST_F(ProgramRun, TouchControlsAndTheVoiceTestSoundJoinAWindowedRun) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  {
    std::ofstream wav(dir_ / "jack.wav", std::ios::binary);
    wav << MonoWav(16000, 8000);
  }
  auto env = Env();
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  env["HV_TOUCH"] = "1";
  env["HV_VOICE_INPUT"] = (dir_ / "jack.wav").string();
  Child child(exe_, {"--game", game_.string(), "--width", "320", "--height", "200"}, dir_.path(), env);
  ASSERT_TRUE(child.started());
  // The pad opens in the first frame, before it is presented.
  ASSERT_TRUE(child.ReadUntil("input: gamepad opened: ")) << child.text();
  ASSERT_TRUE(child.ReadUntil("renderer: first frame presented")) << child.text();
  ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
  EXPECT_EQ(child.Finish(), 0) << child.text();
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  ExpectInOrder(log, {"info  startup: game",
                      "info  voice: HV_VOICE_INPUT " + (dir_ / "jack.wav").string() +
                          " (0.50 s) replaces the microphone",
                      "info  touch controls: on (virtual pad 3)",
                      "info  input: gamepad opened: ",
                      "DualSense Wireless Controller (virtual)",
                      "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "touch controls: "), 1) << log;
  EXPECT_EQ(Count(log, "] error "), 0) << log;
}

// At the riddle of f160 the voice step of a windowed run opens the
// microphone on its opener thread: here SDL's disk driver, recording a raw
// 16-bit mono file.
TEST_F(ProgramRun, TheRiddleOpensTheMicrophoneInAWindowedRun) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  {
    std::ofstream raw(dir_ / "in.raw", std::ios::binary);
    for (int i = 0; i < 16000; ++i) {
      const auto s = static_cast<std::int16_t>((i % 64 - 32) * 200);
      raw.write(reinterpret_cast<const char*>(&s), 2);
    }
  }
  auto env = Env();
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  env["SDL_AUDIODRIVER"] = "disk";
  env["SDL_DISKAUDIOFILEIN"] = (dir_ / "in.raw").string();
  env["SDL_DISKAUDIOFILE"] = (dir_ / "out.raw").string();
  Child child(exe_, {"--game", game_.string(), "--width", "320", "--height", "200", "--start-floor", "f160"},
              dir_.path(), env);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntil("info  microphone: recording at 16000 Hz (opened in ")) << child.text();
  ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
  EXPECT_EQ(child.Finish(), 0) << child.text();
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  ExpectInOrder(log, {"info  nazo: voice recognition on", "info  microphone: recording at 16000 Hz",
                      "info  audio: SDL driver disk (built in: ", "info  audio: recording devices: ",
                      "info  exit: code 0 (normal end)"});
  EXPECT_EQ(Count(log, "voice: no microphone to listen with"), 0) << log;
  EXPECT_EQ(Count(log, "microphone: recording at "), 1) << log;
}

TEST_F(ProgramRun, StartFaultsActInTheControllerAndAudioStartThreads) {
  // A windowed run starts the controllers and the audio devices on threads
  // of their own, which run the start-fault test under the step names "pads"
  // and "audio". The window keeps the run going until it is closed, so a
  // fault that ends the process is the only way it ends before that.
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  struct Case {
    const char* fault;
    const char* thread;  // its first line
    int code;            // 0: the run goes on until the window is closed
  };
  const std::vector<Case> cases = {
      {"pads:exit", "boot: controller thread running", 7},
      {"audio:exit", "boot: audio thread running", 7},
      {"audio:failfast", "boot: audio thread running", 7},
      {"pads:crash", "boot: controller thread running", 128 + SIGSEGV},
      {"audio:stack", "boot: audio thread running", 128 + SIGSEGV},
      {"pads:fail", "boot: controller thread running", 0},
      {"audio:hang", "boot: audio thread running", 0},
  };
  for (const auto& c : cases) {
    auto env = Env();
    env["DISPLAY"] = display.Name();
    env["SDL_VIDEODRIVER"] = "x11";
    env["HV_TEST_START_FAULT"] = c.fault;
    // A crash ends the process by its signal, not through a sanitizer's report.
    env["ASAN_OPTIONS"] = *env["ASAN_OPTIONS"] + ":handle_segv=0";
    const char* tsan = std::getenv("TSAN_OPTIONS");
    env["TSAN_OPTIONS"] = std::string(tsan ? tsan : "") + ":handle_segv=0";
    Child child(exe_, {"--game", game_.string(), "--width", "320", "--height", "200"}, dir_.path(), env);
    ASSERT_TRUE(child.started());
    // The stream ends early only when the fault ended the process; a run
    // that shows its window goes on until the window is closed here.
    const bool windowShown = child.ReadUntil("renderer: first frame presented");
    EXPECT_EQ(windowShown, c.code == 0) << c.fault << "\n" << child.text();
    if (windowShown) {
      ASSERT_TRUE(test::CloseX11Window(display.Name(), "Halvane")) << child.text();
    }
    EXPECT_EQ(child.Finish(), windowShown ? 0 : c.code) << c.fault << "\n" << child.text();
    const std::string step = std::string(c.fault).substr(0, std::string(c.fault).find(':'));
    const std::string word = std::string(c.fault).substr(step.size() + 1);
    const std::string line = "info  start test: " + word + " in '" + step + "' (HV_TEST_START_FAULT)";
    // The implicit-layer environment is written before the start threads run.
    ExpectInOrder(child.text(),
                  {"info  vulkan: VK_LOADER_LAYERS_DISABLE=",
                   "info  boot: the controllers and the audio devices start on threads of their own",
                   std::string("info  ") + c.thread, line});
    EXPECT_EQ(Count(child.text(), "start test: "), 1) << c.fault << "\n" << child.text();
    // A fault that ends the process while the main thread is inside a step of
    // the graphics start leaves graphics-starting.txt naming that step, as
    // any death there does; the next start reports it. Each case starts as
    // after a clean end, so it is checked and removed here.
    const std::filesystem::path marker = dir_ / "bin" / "data" / "graphics-starting.txt";
    if (std::filesystem::exists(marker)) {
      EXPECT_FALSE(windowShown) << c.fault;
      EXPECT_THAT(ReadFileText(marker), testing::ContainsRegex("\nstep=(window|instance|devices|device)\n"))
          << c.fault;
      std::filesystem::remove(marker);
    }
  }
}

}  // namespace
}  // namespace hv
