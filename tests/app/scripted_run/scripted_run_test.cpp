// The synthetic game played by an input script, as `hv --headless
// --virtual-pads` runs it: a virtual DualSense is attached and opened by the
// gamepad manager, the script starts the game, walks the player to a floor
// point (directly, or through the pad bot's sticks), checks what it expects,
// and the run's exit code counts the failed checks. Each run goes twice: the
// lines that tell what happened, frame numbers included, must not depend on
// the machine's speed. The game folder is the one the make_synthetic_game
// tool writes, player body and walk motions included.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "settings/settings.h"
#include "support/audio/capture_gaps.h"
#include "support/audio/package_writer.h"
#include "support/common/scratch.h"
#include "support/common/test_driver.h"
#include "support/formats/screenshot_picture.h"
#include "support/net/http_test_server.h"
#include "support/net/livesplit_test_server.h"
#include "support/ui/option_menu_files.h"
#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_frame_photo.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_mod.h"
#include "support/vfs/synthetic_model.h"
#include "support/vfs/synthetic_stages.h"
#include "support/vfs/synthetic_ui.h"
#include "support/vulkan/xvfb.h"

namespace hv::test {
namespace {

constexpr const char* kLavapipe = hv::test::TestVulkanIcd();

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

// The EV of each frame's eye adaptation, from the "ev trace" lines of a run
// with HV_EV_TRACE and HV_LOG_TICKS (each line carries its frame).
std::map<std::uint64_t, double> EvByFrame(const std::string& log) {
  static const std::regex trace(R"(#(\d+) ev trace: .* ev (-?\d+\.\d+) dt )");
  std::map<std::uint64_t, double> out;
  for (const std::string& line : SplitLines(log)) {
    std::smatch m;
    if (std::regex_search(line, m, trace)) out[std::stoull(m[1])] = std::stod(m[2]);
  }
  return out;
}

// The EV traced last at or before `frame`; none before the first trace.
std::optional<double> EvAt(const std::map<std::uint64_t, double>& evs, std::uint64_t frame) {
  auto it = evs.upper_bound(frame);
  if (it == evs.begin()) return std::nullopt;
  return std::prev(it)->second;
}

// The game started and left standing in the first hallway: a static scene.
constexpr const char* kStandStill =
    "1 sstep 13\n"
    "1 sgamestep StartGame\n"
    "1 sstep 15\n";

class ScriptedRun : public testing::Test {
 protected:
  void SetUp() override {
    exe_ = InstallHvCopy(dir_ / "bin");
    // The folder the tool writes, as the README has it made.
    RunOptions options{dir_.path(), HV_SYNTHETIC_GAME_TOOL};
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.out << made.err;
  }

  struct Run {
    RunResult result;
    std::string log;
  };
  // hv on the game with the script `text`; the log of the run. `validated`
  // turns the validation layer on; `everyFrame` renders every frame, each
  // recorded by the scene renderer (one row of the frame report apiece), and
  // writes the last one as end.png.
  Run Play(const std::string& text, bool validated, bool everyFrame, int frames = 3000) {
    WriteFileText(dir_ / "s.txt", text);
    std::vector<std::string> args = {"--virtual-pads", "--game", game_.string(), "--start-floor",
                                     "f000", "--frames", std::to_string(frames), "--input-script",
                                     (dir_ / "s.txt").string(), "--width", "320", "--height", "180"};
    if (!windowed_) args.insert(args.begin(), "--headless");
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
                   {"XDG_RUNTIME_DIR", PrivateRuntimeFolder(dir_ / "runtime").string()},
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
    // A windowed run logs beside the program, as the player's would.
    run.log = ReadFileText(windowed_ ? dir_ / "bin" / "data" / "hv.log" : dir_ / "hv.log");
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
  // 320 x 180, neither one flat colour nor near black.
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
    EXPECT_NE(log.find("screenshot written to " + (dir_ / "end.png").string()), std::string::npos)
        << log;
    const std::optional<ScreenshotPicture> end = ReadScreenshot(dir_ / "end.png");
    ASSERT_TRUE(end.has_value()) << "end.png does not decode";
    EXPECT_EQ(end->width, 320u);
    EXPECT_EQ(end->height, 180u);
    EXPECT_FALSE(end->Flat()) << "end.png is one flat colour";
    EXPECT_GT(end->Mean(), kNearBlack) << "end.png is near black";
  }

  // A mean level (of 255) at or below which a picture counts as black. The
  // hallway at its settled exposure is dim (a mean of about 8); a picture
  // exposed away from it, or not lit, is below 1.
  static constexpr double kNearBlack = 4.0;

  ScratchDir dir_;
  std::map<std::string, std::optional<std::string>> extraEnv_;
  std::vector<std::string> extraArgs_;
  bool windowed_ = false;  // without --headless; extraEnv_ names the display
  std::filesystem::path exe_;
  std::filesystem::path game_ = dir_ / "game";
};

// The controller speaker with virtual pads: a DualShock 4 with
// HV_CONTROLLER_SPEAKER_DEVICE naming no device is tried every 2 s and its
// reason logged once; the run goes on and ends well.
TEST_F(ScriptedRun, AControllerSpeakerDeviceThatMatchesNothingIsLoggedOnce) {
  extraEnv_["HV_CONTROLLER_SPEAKER_DEVICE"] = "no such device";
  extraArgs_ = {"--audio-offline"};
  const Run run = Play("1 pattach 0 ps4\n299 squit\n", false, false, 300);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string line =
      "warn  input: controller PCM unavailable: HV_CONTROLLER_SPEAKER_DEVICE 'no such device' matched no single "
      "playback device with a fitting channel count (devices: ";
  std::size_t count = 0;
  for (std::size_t at = run.log.find(line); at != std::string::npos; at = run.log.find(line, at + 1)) ++count;
  EXPECT_EQ(count, 1u) << run.log;
}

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

// The pad's options button opens the pause menu, which pauses the game; a
// second press closes it and the game runs again.
TEST_F(ScriptedRun, TheOptionsButtonOpensAndClosesThePauseMenu) {
  const Run run = Play(std::string(kStandStill) +
                           "1 pattach 0 ps5\n"
                           "40 pbutton 0 options 1\n"
                           "42 pbutton 0 options 0\n"
                           "44 expect paused 1\n"
                           "50 pbutton 0 options 1\n"
                           "52 pbutton 0 options 0\n"
                           "54 expect paused 0\n"
                           "60 squit\n",
                       false, false, 70);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  const std::size_t opened = log.find("info  ui: option menu opened (pause), selector ");
  ASSERT_NE(opened, std::string::npos) << log;
  const std::size_t closed = log.find("info  ui: option menu closed: subtitles ", opened);
  EXPECT_NE(closed, std::string::npos) << log;
  EXPECT_NE(log.find("expect ok frame 44: paused 1"), std::string::npos) << log;
  EXPECT_NE(log.find("expect ok frame 54: paused 0"), std::string::npos) << log;
  EXPECT_EQ(log.find("] error "), std::string::npos) << log;
}

// The keyboard's pause key asks the game UI for the menu, which opens on
// the PC page and pauses the game; the pad's options button (above) opens
// the first page.
TEST_F(ScriptedRun, TheKeyboardsPauseKeyOpensTheMenuOnThePcPage) {
  const Run run = Play(std::string(kStandStill) +
                           "40 ktap Escape\n"
                           "70 expect paused 1\n"
                           "70 expect menu 1\n"
                           "70 expect page 1\n"
                           "72 squit\n",
                       false, false, 90);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  EXPECT_NE(log.find("info  ui: option menu opened (pause, PC settings), selector "), std::string::npos) << log;
  for (const char* line :
       {"expect ok frame 70: paused 1", "expect ok frame 70: menu open", "expect ok frame 70: menu page 1"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// The open pause menu draws in the rendered frames: the picture with the
// menu open differs from the one after it closed, and without a
// validation error.
TEST_F(ScriptedRun, TheOpenPauseMenuDrawsInTheFrame) {
  const std::string open = (dir_ / "open.png").string(), closed = (dir_ / "closed.png").string();
  const Run run = Play(std::string(kStandStill) +
                           "1 pattach 0 ps5\n"
                           "30 pbutton 0 options 1\n"
                           "32 pbutton 0 options 0\n"
                           "44 shot " + open + "\n"
                           "46 pbutton 0 options 1\n"
                           "48 pbutton 0 options 0\n"
                           "64 shot " + closed + "\n"
                           "66 squit\n",
                       true, true, 80);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("info  ui: option menu opened (pause)"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> withMenu = ReadScreenshot(open), without = ReadScreenshot(closed);
  ASSERT_TRUE(withMenu && without) << run.log;
  ASSERT_EQ(withMenu->rgba.size(), without->rgba.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 4 <= withMenu->rgba.size(); i += 4) {
    differing += std::abs(withMenu->rgba[i + 1] - without->rgba[i + 1]) > 8 ? 1 : 0;
  }
  EXPECT_GT(differing, withMenu->rgba.size() / 4 / 50) << "the menu covers at least 2 % of the picture";
}

// A headless run records the UI only in the frames it renders: the shot's
// frame is the first the pause menu is drawn in. Its texts show letters of
// thin strokes, not the solid boxes of an atlas that is not yet in the
// texture set, on a device that writes new texture slots while a frame
// records and on one that writes them only when a frame starts (the UI's
// fonts are made before then).
class ScriptedRunFirstMenuFrame : public ScriptedRun, public ::testing::WithParamInterface<bool> {};

TEST_P(ScriptedRunFirstMenuFrame, ShowsLetters) {
  const std::string open = (dir_ / "open.png").string();
  extraArgs_ = {"--width", "1280", "--height", "720"};
  if (!GetParam()) extraEnv_["HV_VK_NO_DESCRIPTOR_INDEXING"] = "1";
  const Run run = Play(std::string(kStandStill) +
                           "1 pattach 0 ps5\n"
                           "30 pbutton 0 options 1\n"
                           "32 pbutton 0 options 0\n"
                           "44 shot " + open + "\n"
                           "46 squit\n",
                       false, false, 80);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("info  ui: option menu opened (pause)"), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> shot = ReadScreenshot(open);
  ASSERT_TRUE(shot) << run.log;
  ASSERT_EQ(shot->width, 1280u);
  // The language list right of the middle: lit pixels, and the share of
  // them whose four neighbours are all lit (about three quarters for boxes,
  // about half for the synthetic font's thick strokes).
  const auto lit = [&](std::uint32_t x, std::uint32_t y) {
    return shot->rgba[(static_cast<std::size_t>(y) * shot->width + x) * 4 + 1] > 40;
  };
  std::size_t all = 0, interior = 0;
  for (std::uint32_t y = 250; y < 460; ++y) {
    for (std::uint32_t x = 630; x < 870; ++x) {
      if (!lit(x, y)) continue;
      ++all;
      interior += lit(x - 1, y) && lit(x + 1, y) && lit(x, y - 1) && lit(x, y + 1) ? 1 : 0;
    }
  }
  EXPECT_GT(all, 500u) << "the list's texts are drawn";
  EXPECT_LT(static_cast<double>(interior), 0.6 * static_cast<double>(all)) << "letters, not boxes";
}

INSTANTIATE_TEST_SUITE_P(Devices, ScriptedRunFirstMenuFrame, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithDescriptorIndexing" : "WithoutDescriptorIndexing";
                         });

// Every frame of a short run is rendered, with the validation layer and
// without a validation error, and the last one is written as end.png. The
// run is short because a frame costs about a second on lavapipe.
// The hue family of a pixel: 0 to 5 for the swatch hues (red, green, blue,
// yellow, cyan, magenta) when it is saturated (its strongest channel at
// least three times its weakest and a few levels up: the hallway is dim, a
// tile in the wall's darker corner peaks at 6 levels), -1 for a grey or
// dark one such as the lit wall or an untextured tile's white.
int HueFamily(const std::uint8_t* p) {
  const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
  if (hi < 5 || hi < 3 * lo + 2) return -1;
  const bool r = p[0] * 2 > hi, g = p[1] * 2 > hi, b = p[2] * 2 > hi;
  if (r && g && !b) return 3;
  if (!r && g && b) return 4;
  if (r && !g && b) return 5;
  if (r && !g && !b) return 0;
  if (!r && g && !b) return 1;
  if (!r && !g && b) return 2;
  return -1;
}

// The saturated patches of a picture: each run of 4-connected pixels of
// one hue family of at least `minPixels` pixels, counted by family.
std::array<int, 6> SaturatedPatches(const ScreenshotPicture& picture, int minPixels) {
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  std::vector<int> family(static_cast<std::size_t>(w * h));
  for (int i = 0; i < w * h; ++i) family[i] = HueFamily(picture.rgba.data() + i * 4);
  std::vector<bool> seen(family.size());
  std::array<int, 6> patches{};
  for (int start = 0; start < w * h; ++start) {
    if (family[start] < 0 || seen[start]) continue;
    int size = 0;
    std::vector<int> open = {start};
    seen[start] = true;
    while (!open.empty()) {
      const int at = open.back();
      open.pop_back();
      ++size;
      const int x = at % w, y = at / w;
      for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
        const int next = ny * w + nx;
        if (!seen[next] && family[next] == family[start]) {
          seen[next] = true;
          open.push_back(next);
        }
      }
    }
    if (size >= minPixels) ++patches[static_cast<std::size_t>(family[start])];
  }
  return patches;
}

// The script lines that take the player in front of the swatch wall, facing
// its middle, and wait there for the picture to settle.
std::string FaceTheSwatchWall() {
  const float centreX = kSwatchAt[0] - kSwatchPitch * (kSwatchColumns - 1) * 0.5f - kSwatchSize * 0.5f;
  const float centreY = kSwatchAt[1] + kSwatchPitch * (kSwatchRows - 1) * 0.5f + kSwatchSize * 0.5f;
  return fmt::format("20 steleport {:.2f} 0 8.7\n"
                     "20 sface {:.2f} {:.2f} 10\n"
                     "20 swait 60\n",
                     centreX, centreX, centreY);
}

// The swatch wall's tiles counted by hue family into `tiles`, tile i in
// `colour(i)`; every tile must have a family (a fatal failure otherwise).
void SwatchTilesByHue(const std::function<std::array<std::uint8_t, 3>(int)>& colour, std::array<int, 6>& tiles) {
  tiles = {};
  for (int i = 0; i < kSwatchCount; ++i) {
    const std::array<std::uint8_t, 3> c = colour(i);
    const std::uint8_t rgba[4] = {c[0], c[1], c[2], 255};
    const int family = HueFamily(rgba);
    ASSERT_GE(family, 0) << "swatch " << i;
    ++tiles[static_cast<std::size_t>(family)];
  }
}

// The swatch wall of the first hallway seen from close by: every one of its
// tiles has a texture of its own, 32 textures with the hallway's and the
// UI's others, more than the 22 that Debian 12's lavapipe (no descriptor
// indexing) leaves a stage. Every tile shows its texture's hue: as many
// saturated patches of each hue as the wall has tiles of it. On the tests'
// device through descriptor indexing; with it hidden (the "no_indexing:"
// run) through the shaders' constant-index slot switch, whose table of 128
// holds them all. Validation on, and no error either way.
TEST_F(ScriptedRun, EveryTileOfTheSwatchWallShowsItsTexture) {
  const Run run = Play(std::string(kStandStill) + FaceTheSwatchWall() + "20 squit\n", true, true);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  const bool hidden = DescriptorIndexingHidden();
  EXPECT_EQ(run.log.find("vulkan: descriptor indexing hidden from the renderer") != std::string::npos, hidden)
      << run.log;
  EXPECT_EQ(run.log.find("vulkan: descriptor indexing unavailable: ") != std::string::npos, hidden) << run.log;
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / "end.png");
  ASSERT_TRUE(picture.has_value());

  std::array<int, 6> tiles{};
  ASSERT_NO_FATAL_FAILURE(SwatchTilesByHue(SwatchColour, tiles));
  const std::array<int, 6> patches = SaturatedPatches(*picture, 20);
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(patches[f], tiles[f]) << "hue " << f;
  if (hidden) {
    EXPECT_NE(run.log.find("textures: the device's limits "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("leave 128 texture slots"), std::string::npos) << run.log;
  }
}

// The mod the tool writes beside the game, loaded with --mods on its
// folder: it is found with its one file and its script, its texture takes
// the place of the first swatch tile's (the wall shows one red tile fewer
// and one blue tile more), its script's line is logged, and the PC
// settings' mods page lists it by its name and version.
TEST_F(ScriptedRun, TheToolsModIsLoadedSeenAndListed) {
  const std::filesystem::path mods = game_ / "mods";
  const std::string label = std::string(kSyntheticModName) + " " + kSyntheticModVersion;
  const std::filesystem::path shot = dir_ / "swatch.png";
  extraArgs_ = {"--mods", mods.string()};
  extraEnv_["HV_PC_LAYOUT_LOG"] = "1";
  const Run run = Play(std::string(kStandStill) + FaceTheSwatchWall() + "20 sshot " + shot.string() +
                           "\n"
                           "20 swait 2\n"
                           "20 sui menu pc\n"
                           "20 smenu 1\n"
                           "20 swait 20\n"
                           "20 sui pcfocus " + label + "\n"
                           "20 swait 5\n"
                           "20 sexpect pctab pc_mods\n"
                           "20 squit\n",
                       false, false, 400);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  for (const std::string& line :
       {fmt::format("info  mods: {} ({} files), init.lua", label, 1),
        fmt::format("info  mods: 1 found in {}, 1 files replaced", mods.string()),
        fmt::format("info  mod: {}: {}", kSyntheticModName, kSyntheticModLogLine),
        fmt::format("info  mods: {} init.lua ran", kSyntheticModName)}) {
    EXPECT_NE(run.log.find("] " + line), std::string::npos) << line << "\n" << run.log;
  }
  EXPECT_EQ(run.log.find("] warn  mods: "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("found no PC settings row"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("expect FAILED"), std::string::npos) << run.log;
  // The mods page holds one row, the one focused by the mod's label above
  // (the layout report writes its lines into one log line, "\n" between).
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(pc-layout page pc_mods lang 0 [^\n]* rows 1\\n)"))) << run.log;

  const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture.has_value()) << run.log;
  std::array<int, 6> tiles{};
  ASSERT_NO_FATAL_FAILURE(SwatchTilesByHue(
      [](int i) { return i == kSyntheticModSwatch ? kSyntheticModSwatchColour : SwatchColour(i); }, tiles));
  std::array<int, 6> plain{};
  ASSERT_NO_FATAL_FAILURE(SwatchTilesByHue(SwatchColour, plain));
  ASSERT_NE(tiles, plain) << "the mod's tile has a hue of its own";
  const std::array<int, 6> patches = SaturatedPatches(*picture, 20);
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(patches[f], tiles[f]) << "hue " << f;
}

// The save icon while the game saves: the first boot's save on an empty
// save folder at the start, and the save of the first hallway's second
// doorway, which takes the player to the next floor. Shortly after each,
// the icon's white square stands in the lower right corner; once it has
// set out, nothing as bright stands there.
TEST_F(ScriptedRun, TheSaveIconShowsInTheCornerWhileTheGameSaves) {
  extraArgs_ = {"--save-dir", (dir_ / "saves").string()};
  const Run run = Play(std::string(kStandStill) +
                           "20 swait 20\n"
                           "20 sshot start.png\n"
                           "20 swait 2\n"
                           "20 swait 180\n"
                           "20 sshot quiet.png\n"
                           "20 swait 2\n"
                           "20 goto 0 0 5 600\n"
                           "20 goto 0 0 17 1200\n"
                           "20 goto 0 0 20.2 600\n"
                           "20 sfloor f010 600\n"
                           "20 sexpect save f000\n"
                           "20 swait 20\n"
                           "20 sshot saved.png\n"
                           "20 swait 2\n"
                           "20 swait 180\n"
                           "20 sshot after.png\n"
                           "20 swait 2\n"
                           "20 squit\n",
                       false, false);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("warn  ui: save icon"), std::string::npos) << run.log;
  std::size_t at = 0;
  for (const char* line : {"info  save: slot 0 written", "info  ui: save icon shows (saving)", "info  ui: save icon hidden",
                           "info  save: slot 1 written", "info  ui: save icon shows (saving)",
                           "info  ui: save icon hidden"}) {
    at = run.log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << run.log;
  }

  // The square's middle at 320 x 180 (2.5 pixels a UI unit, y down from the
  // middle), a pixel in from its edges.
  const float scale = 320.0f / 128.0f;
  const int cx = static_cast<int>(160.0f + kSyntheticSaveIconAt[0] * scale);
  const int cy = static_cast<int>(90.0f - kSyntheticSaveIconAt[1] * scale);
  const int half = static_cast<int>(kSyntheticSaveIconHalfSize * scale) - 1;
  for (const auto& [name, shown] : {std::pair{"start.png", true}, std::pair{"quiet.png", false},
                                    std::pair{"saved.png", true}, std::pair{"after.png", false}}) {
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / name);
    ASSERT_TRUE(picture.has_value()) << name << "\n" << run.log;
    const double level = picture->Mean(cx - half, cy - half, cx + half, cy + half);
    if (shown) {
      EXPECT_GT(level, 450.0) << name << ": the icon's square";
    } else {
      EXPECT_LT(level, 150.0) << name << ": the corner without the icon";
    }
  }
}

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

// HV_FRAME_DIAGNOSTICS names the recorder's folder: its event log begins
// with the header, the first frame that names the floor writes "scene" and
// the F5 key its own marker. Without the variable nothing is written.
TEST_F(ScriptedRun, TheFrameDiagnosticsLogTheSceneAndThePlayersMarker) {
  const std::filesystem::path folder = dir_ / "diagnostics";
  extraEnv_["HV_FRAME_DIAGNOSTICS"] = folder.string();
  extraArgs_ = {"--render-all"};
  const Run run = Play(std::string(kStandStill) + "40 ktap F5\n60 squit\n", false, false, 80);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::vector<std::string> rows = SplitLines(ReadFileText(folder / "events.csv"));
  ASSERT_FALSE(rows.empty()) << run.log;
  EXPECT_EQ(rows[0], "seconds,sequence,floor,pipeline,menu_open,event");
  std::vector<std::string> events;
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (!rows[i].empty()) events.push_back(rows[i].substr(rows[i].find(',') + 1));
  ASSERT_FALSE(events.empty()) << run.log;
  EXPECT_EQ(events.front().rfind("1,f000,original,0,", 0), 0u) << fmt::format("{}", fmt::join(events, "\n"));
  EXPECT_NE(std::find(events.begin(), events.end(), "1,f000,original,0,scene"), events.end())
      << fmt::format("{}", fmt::join(events, "\n"));
  const auto f5 = std::find_if(events.begin(), events.end(),
                               [](const std::string& e) { return e.find(",f000,original,0,player-F5") != std::string::npos; });
  EXPECT_NE(f5, events.end()) << fmt::format("{}", fmt::join(events, "\n"));
  EXPECT_NE(run.log.find("frame marker: player-F5 at sequence "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("frame diagnostics: recording into " + folder.string()), std::string::npos) << run.log;

  extraEnv_.erase("HV_FRAME_DIAGNOSTICS");
  std::filesystem::remove_all(folder);
  const Run plain = Play(std::string(kStandStill) + "40 ktap F5\n60 squit\n", false, false, 80);
  EXPECT_EQ(plain.result.exitCode, 0) << plain.result.err << plain.log;
  EXPECT_FALSE(std::filesystem::exists(folder));
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path()))
    EXPECT_NE(entry.path().filename(), "events.csv") << entry.path();
  EXPECT_EQ(plain.log.find("marker:"), std::string::npos) << plain.log;
}

// The recorder's readback in real runs. Frame mode, headless: one drawable
// row per rendered frame, in sequence, and no presents log (nothing is
// presented). In a window: one drawable row and one queued presentation row
// per presented frame, lavapipe telling no display times. Lamp mode with
// scRGB output: a row for each of the four wall regions of every frame,
// their patches lit and, from the second frame on, compared with the last.
TEST_F(ScriptedRun, TheDiagnosticsReadBackEveryFrameTheyAreShown) {
  const auto framesOf = [](const std::string& log) -> std::size_t {
    std::smatch m;
    static const std::regex stop(R"(game: stopped at frame (\d+):)");
    return std::regex_search(log, m, stop) ? std::stoul(m[1]) : 0;
  };
  const auto rowsOf = [](const std::filesystem::path& path) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> lines = SplitLines(ReadFileText(path));
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (lines[i].empty()) continue;
      std::vector<std::string> fields;
      std::size_t start = 0;
      for (std::size_t end; (end = lines[i].find(',', start)) != std::string::npos; start = end + 1)
        fields.push_back(lines[i].substr(start, end - start));
      fields.push_back(lines[i].substr(start));
      rows.push_back(fields);
    }
    return rows;
  };
  const std::string script = std::string(kStandStill) + "38 squit\n";

  const std::filesystem::path screen = dir_ / "frame-diagnostics";
  extraEnv_["HV_FRAME_DIAGNOSTICS"] = screen.string();
  extraArgs_ = {"--render-all"};
  Run run = Play(script, true, false, 40);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  std::size_t frames = framesOf(run.log);
  ASSERT_GT(frames, 30u) << run.log;
  std::vector<std::vector<std::string>> rows = rowsOf(screen / "screen-0.csv");
  ASSERT_EQ(rows.size(), frames) << "one drawable row per rendered frame";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 22u);
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(rows[i][8], "rendered");
    EXPECT_EQ(rows[i][12], "sdr_code_0_255");
    EXPECT_EQ(rows[i][13], "3840") << "twelve rows of 320";
  }
  EXPECT_FALSE(std::filesystem::exists(screen / "presents-0.csv")) << "nothing presented headless";

  test::XvfbDisplay display;
  std::string why;
  if (display.Start(&why)) {
    const std::filesystem::path shown = dir_ / "window-diagnostics";
    extraEnv_["HV_FRAME_DIAGNOSTICS"] = shown.string();
    extraEnv_["DISPLAY"] = display.Name();
    extraEnv_["SDL_VIDEODRIVER"] = "x11";
    extraArgs_ = {};
    windowed_ = true;
    run = Play(script, true, false, 40);
    windowed_ = false;
    extraEnv_.erase("DISPLAY");
    extraEnv_.erase("SDL_VIDEODRIVER");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("lamp diagnostics: display timing unavailable; presentation IDs are paired with scene "
                           "frames"),
              std::string::npos)
        << run.log;
    const std::vector<std::vector<std::string>> drawn = rowsOf(shown / "screen-0.csv");
    const std::vector<std::vector<std::string>> presents = rowsOf(shown / "presents-0.csv");
    ASSERT_GT(presents.size(), 30u) << run.log;
    ASSERT_EQ(drawn.size(), presents.size()) << "one drawable row per presented frame";
    for (std::size_t i = 0; i < presents.size(); ++i) {
      ASSERT_EQ(presents[i].size(), 12u);
      EXPECT_EQ(presents[i][0], "queued");
      EXPECT_EQ(presents[i][1], std::to_string(i + 1));
      EXPECT_EQ(presents[i][3], drawn[i][0]) << "the present pairs with its scene frame";
      EXPECT_EQ(presents[i][4], "rendered");
      EXPECT_EQ(presents[i][2], drawn[i][9]) << "the same swapchain";
    }
  } else {
    ADD_FAILURE() << "no virtual X display: " << why;
  }

  const std::filesystem::path lamps = dir_ / "lamp-diagnostics";
  extraEnv_.erase("HV_FRAME_DIAGNOSTICS");
  extraEnv_["HV_LAMP_DIAGNOSTICS"] = lamps.string();
  extraEnv_["HV_HDR_HEADLESS"] = "scrgb";
  extraArgs_ = {"--render-all"};
  run = Play(script, true, false, 40);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("outside the scRGB luminance capture"), std::string::npos) << run.log;
  frames = framesOf(run.log);
  rows = rowsOf(lamps / "frames-0.csv");
  ASSERT_EQ(rows.size(), 4 * frames) << run.log;
  const char* regions[] = {"center", "left-wall", "right-wall", "upper-wall"};
  bool lit = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), 54u);
    EXPECT_EQ(rows[i][0], std::to_string(i / 4 + 1));
    EXPECT_EQ(rows[i][21], "rendered");
    EXPECT_EQ(rows[i][24], regions[i % 4]);
    EXPECT_EQ(rows[i][27], "48");
    lit = lit || std::stod(rows[i][32]) > 1.0;
    EXPECT_EQ(rows[i][36].empty(), i < 4) << "compared from the second frame on: row " << i;
  }
  EXPECT_TRUE(lit) << "the hallway's walls are lit";
  EXPECT_EQ(rowsOf(lamps / "stages-0.csv").size(), 0u) << "no lamp fixture on this floor";
  EXPECT_EQ(ReadFileText(lamps / "tiles-0.pgm"), "");
}

// HV_TEST_SET_FG chooses on the Upscaling tab's frame-generation row as the
// player would: the kind's position in the row's list, the running
// selection and hv.ini follow; a kind the row does not offer is dropped.
TEST_F(ScriptedRun, TheFrameGenerationSwitchChoosesOnTheUpscalingTab) {
  const std::filesystem::path ini = dir_ / "hv.ini";
  extraArgs_ = {"--settings", ini.string()};
  extraEnv_["HV_TEST_SET_FG"] = "5:4";
  Run run = Play(std::string(kStandStill) + "20 squit\n", false, false, 30);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("frame generation: set to 4 by HV_TEST_SET_FG at frame 5"), std::string::npos) << run.log;
  Settings stored;
  ASSERT_TRUE(LoadSettings(ini, stored)) << run.log;
  EXPECT_EQ(stored.upscaling.frame_generation, "xess");

  extraEnv_["HV_TEST_SET_FG"] = "5:3";
  run = Play(std::string(kStandStill) + "20 squit\n", false, false, 30);
  EXPECT_NE(run.log.find("frame generation: mode 3 is not offered here; HV_TEST_SET_FG is dropped"),
            std::string::npos)
      << run.log;
  ASSERT_TRUE(LoadSettings(ini, stored));
  EXPECT_EQ(stored.upscaling.frame_generation, "xess") << "MetalFX is not offered";
}

// hv.ini's fps_counter shows the frame loop's rate in the top right corner:
// the last frame with the counter differs from the one without only there,
// where the counter's white figures stand. Every frame is rendered, so the
// run lasts well over the counter's half-second measure.
TEST_F(ScriptedRun, TheFpsCounterSettingShowsTheRateInTheTopRightCorner) {
  const auto shot = [&](bool counter) -> std::optional<ScreenshotPicture> {
    WriteFileText(dir_ / "hv.ini", fmt::format("[accessibility]\nfps_counter = {}\n", counter ? 1 : 0));
    extraArgs_ = {"--settings", (dir_ / "hv.ini").string(), "--width", "640", "--height", "360"};
    const Run run = Play(std::string(kStandStill) + "20 squit\n", false, true, 40);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / "end.png");
    if (!picture) ADD_FAILURE() << "no screenshot\n" << run.log;
    return picture;
  };
  const std::optional<ScreenshotPicture> without = shot(false);
  const std::optional<ScreenshotPicture> with = shot(true);
  ASSERT_TRUE(without && with);
  ASSERT_EQ(with->width, 640u);
  ASSERT_EQ(with->rgba.size(), without->rgba.size());
  std::size_t corner = 0, elsewhere = 0, white = 0;
  for (std::uint32_t y = 0; y < with->height; ++y) {
    for (std::uint32_t x = 0; x < with->width; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * with->width + x) * 4;
      if (std::equal(with->rgba.begin() + i, with->rgba.begin() + i + 3, without->rgba.begin() + i)) continue;
      (x >= 520 && y < 40 ? corner : elsewhere) += 1;
      // The figures are thin at this size: few pixels are covered whole.
      if (with->rgba[i] > 80 && with->rgba[i + 1] > 80 && with->rgba[i + 2] > 80) ++white;
    }
  }
  EXPECT_EQ(elsewhere, 0u) << "the counter stands in the top right corner only";
  EXPECT_GT(corner, 40u);
  EXPECT_GT(white, 5u) << "the counter's figures are light grey to white";
}

// extras.speedrun in hv.ini turns the speedrun timer on at the start, and a
// run starts once the player has control in the start room: a full run,
// whose attempt is saved to speedrun.ini beside hv.ini. With 0 the timer
// stays off and says nothing.
TEST_F(ScriptedRun, TheSpeedrunSettingStartsARunWhenThePlayerGetsControl) {
  for (const int mode : {2, 0}) {
    WriteFileText(dir_ / "hv.ini", fmt::format("[extras]\nspeedrun = {}\n", mode));
    extraArgs_ = {"--settings", (dir_ / "hv.ini").string()};
    const Run run = Play(std::string(kStandStill) + "20 squit\n", false, false, 40);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    std::vector<std::string> lines;
    for (const std::string& line : SplitLines(run.log)) {
      const std::size_t at = line.find("] info  speedrun: ");
      if (at != std::string::npos) lines.push_back(line.substr(at + 8));
    }
    if (mode == 0) {
      EXPECT_TRUE(lines.empty()) << run.log;
      continue;
    }
    ASSERT_EQ(lines.size(), 2u) << run.log;
    EXPECT_EQ(lines[0], "speedrun: timer on (game time)");
    EXPECT_EQ(lines[1], "speedrun: run started on f000 (full run)");
    const std::string records = ReadFileText(dir_ / "speedrun.ini");
    EXPECT_NE(records.find("[stats]\nattempts = 1\nfinished = 0\n"), std::string::npos) << records;
    std::filesystem::remove(dir_ / "speedrun.ini");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "speedrun.ini")) << "no records with the timer off";
}

// With LiveSplit on in hv.ini the run's start reaches a LiveSplit server in
// the background of the frame loop; with no server there the run goes on and
// says so once.
TEST_F(ScriptedRun, TheSpeedrunReachesALiveSplitServerWithoutWaitingOnIt) {
  test::LiveSplitTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  for (const int port : {server.port(), test::ClosedPort()}) {
    WriteFileText(dir_ / "hv.ini",
                  fmt::format("[extras]\nspeedrun = 2\nlivesplit = 1\nlivesplit_zeda = {}\n", port));
    extraArgs_ = {"--settings", (dir_ / "hv.ini").string()};
    const Run run = Play(std::string(kStandStill) + "40 squit\n", false, false, 60);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    const std::string noServer = fmt::format(
        "livesplit: no server at 127.0.0.1:{} (Control > Start TCP Server in LiveSplit), retrying", port);
    std::size_t noServerLines = 0;
    for (std::size_t at = run.log.find(noServer); at != std::string::npos; at = run.log.find(noServer, at + 1)) {
      ++noServerLines;
    }
    EXPECT_NE(run.log.find(fmt::format("livesplit: server client on, 127.0.0.1:{}", port)), std::string::npos)
        << run.log;
    if (port == server.port()) {
      EXPECT_EQ(noServerLines, 0u) << run.log;
      ASSERT_TRUE(server.WaitFor("line pausegametime", {})) << run.log;
      const std::vector<std::string> lines = server.Lines();
      ASSERT_GE(lines.size(), 4u);
      EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
                (std::vector<std::string>{"reset", "initgametime", "starttimer", "pausegametime"}));
      for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("setgametime ", 0), 0u) << lines[i];
      EXPECT_TRUE(server.Faults().empty());
    } else {
      EXPECT_EQ(noServerLines, 1u) << run.log;
      EXPECT_NE(run.log.find("speedrun: run started on f000 (full run)"), std::string::npos) << run.log;
    }
  }
}

// In a static scene rendered frame after frame the eye adaptation settles:
// the EV of frames 60 and 120 agree, and the last picture is as bright as
// frame 30's (not darkening towards black).
TEST_F(ScriptedRun, TheExposureOfAStaticSceneSettles) {
  extraEnv_["HV_EV_TRACE"] = "1";
  extraEnv_["HV_LOG_TICKS"] = "1";
  const std::string f30 = (dir_ / "f30.png").string();
  const Run run = Play(std::string(kStandStill) + "30 shot " + f30 + "\n", false, true, 120);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::map<std::uint64_t, double> evs = EvByFrame(run.log);
  const std::optional<double> ev60 = EvAt(evs, 60), ev120 = EvAt(evs, 120);
  ASSERT_TRUE(ev60 && ev120) << "no ev trace by frame 60\n" << run.log;
  EXPECT_NEAR(*ev60, *ev120, 0.1) << run.log;
  const std::optional<ScreenshotPicture> early = ReadScreenshot(f30), end = ReadScreenshot(dir_ / "end.png");
  ASSERT_TRUE(early && end) << run.log;
  EXPECT_GT(end->Mean(), kNearBlack);
  EXPECT_NEAR(end->Mean(), early->Mean(), 2.0) << "frame 30 " << early->Mean() << ", frame 120 " << end->Mean();
}

// The renderer's time is the game's: the same script rendered with one
// lavapipe thread and with six (so at very different speeds) writes the
// same pictures, byte for byte.
TEST_F(ScriptedRun, ThePicturesDoNotDependOnHowFastTheFramesAreDrawn) {
  const std::string script = std::string(kStandStill) + "30 shot " + (dir_ / "f30.png").string() + "\n";
  std::vector<std::string> pictures;
  for (const char* threads : {"1", "6"}) {
    extraEnv_["LP_NUM_THREADS"] = threads;
    const Run run = Play(script, false, true, 60);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    pictures.push_back(ReadFileText(dir_ / "f30.png") + ReadFileText(dir_ / "end.png"));
    ASSERT_FALSE(pictures.back().empty());
  }
  EXPECT_TRUE(pictures[0] == pictures[1]) << "the pictures differ between 1 and 6 threads";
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
  EXPECT_NE(run.log.find("screenshot written to " + photos[0].string()), std::string::npos) << run.log;
}

// The photo camera's first view faces the player from in front: the photo
// is no flat colour and shows the player's body (the same photo with the
// body hidden differs where he stands, in the middle). Every screenshot's
// line carries the frame's camera and exposure.
TEST_F(ScriptedRun, APhotoFacingThePlayerShowsHisBody) {
  extraEnv_["HV_PHOTO_DIR"] = (dir_ / "photos").string();
  // 35.6 degrees is the 21 mm lens the camera starts with; the last value
  // shows or hides the body.
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "40 sphoto 2\n"
      "42 sphotoset 35.6 0 0 0 0 0 1\n"
      "44 sphototake\n"
      "46 sphotoset 35.6 0 0 0 0 0 0\n"
      "48 sphototake\n"
      "50 sphoto 3\n"
      "52 squit\n",
      false, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  std::vector<std::filesystem::path> photos;
  if (std::filesystem::is_directory(dir_ / "photos")) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "photos")) photos.push_back(entry.path());
  }
  ASSERT_EQ(photos.size(), 2u) << run.log;
  std::sort(photos.begin(), photos.end());  // hv_<time>.png before hv_<time>_2.png
  const std::optional<ScreenshotPicture> body = ReadScreenshot(photos[0]);
  const std::optional<ScreenshotPicture> none = ReadScreenshot(photos[1]);
  ASSERT_TRUE(body && none && body->width == 320u && none->width == 320u) << run.log;
  EXPECT_FALSE(body->Flat()) << "the photo is one flat colour";
  // The body stands in the middle third of the frame.
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < 180; ++y) {
    for (std::uint32_t x = 107; x < 213; ++x) {
      const std::size_t i = (std::size_t{y} * 320 + x) * 4;
      int delta = 0;
      for (int k = 0; k < 3; ++k) delta = std::max(delta, std::abs(body->rgba[i + k] - none->rgba[i + k]));
      differing += delta > 4 ? 1 : 0;
    }
  }
  EXPECT_GT(differing, 200u) << "the body shows in the middle of the photo\n" << run.log;
  // The screenshot lines carry the photo camera, not zeros.
  static const std::regex line(R"(screenshot ev (-?[\d.]+) \(exposure ([\d.]+), .*camera \((-?[\d.]+) (-?[\d.]+) (-?[\d.]+)\))");
  std::size_t lines = 0;
  for (const std::string& l : SplitLines(run.log)) {
    std::smatch m;
    if (!std::regex_search(l, m, line)) continue;
    ++lines;
    EXPECT_GT(std::stod(m[2]), 0.0) << l;
    EXPECT_GT(std::abs(std::stod(m[3])) + std::abs(std::stod(m[4])) + std::abs(std::stod(m[5])), 0.5) << l;
  }
  EXPECT_GE(lines, 2u) << run.log;
}

// The --screenshot picture asked into a folder that does not exist: its
// write fails, and so does the run (code 1), after its stop line.
TEST_F(ScriptedRun, AnEndPictureThatCannotBeWrittenFailsTheRun) {
  const std::filesystem::path missing = dir_ / "missing" / "end.png";
  extraArgs_ = {"--screenshot", missing.string()};
  const Run run = Play(std::string(kStandStill) + "30 squit\n", false, false);
  EXPECT_EQ(run.result.exitCode, 1) << run.result.err << run.log;
  EXPECT_NE(run.log.find("screenshot " + missing.string() + " write failed"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("game: stopped at frame"), std::string::npos) << run.log;
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A headless run renders only the frames somebody looks at: each scripted
// shot, stamped or sequenced, is rendered and written in its own frame, not
// at the end, and its line names that frame and the frame's camera.
TEST_F(ScriptedRun, EachScriptedShotIsWrittenAtItsFrame) {
  const std::string a = (dir_ / "a.png").string(), b = (dir_ / "b.png").string();
  const Run run = Play(std::string(kStandStill) + "40 shot " + a + "\n60 sshot " + b + "\n80 squit\n", false, false);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  for (const auto& [path, frame] : {std::pair{a, 41}, std::pair{b, 61}}) {
    const std::string quoted = std::regex_replace(path, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
    const std::regex line(R"(camera \((-?[\d.]+) (-?[\d.]+) (-?[\d.]+)\) yaw -?[\d.]+ pitch -?[\d.]+ frame )" +
                          std::to_string(frame) + ": " + quoted);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.log, m, line)) << path << " at frame " << frame << "\n" << run.log;
    EXPECT_NEAR(std::stod(m[2]), 1.66, 0.2) << "the eye's height";
    EXPECT_TRUE(ReadScreenshot(path).has_value()) << path;
  }
}

// The photo mode's screen in the rendered frames: a thirds grid over the
// picture in both frames; with the panel shown its backdrop darkens the
// lines under it (the synthetic hallway is dark there already) and the
// selected row's highlight shows, and right of the panel nothing differs.
// A photo taken meanwhile carries no grid line.
TEST_F(ScriptedRun, ThePhotoScreenShowsItsPanelAndGrid) {
  extraEnv_["HV_PHOTO_DIR"] = (dir_ / "photos").string();
  const std::string panel = (dir_ / "panel.png").string(), bare = (dir_ / "bare.png").string();
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "40 sphoto 1\n"
      "41 sphotogrid 1\n"
      "44 shot " + panel + "\n"
      "45 sphoto 2\n"
      "48 shot " + bare + "\n"
      "49 sphototake\n"
      "52 squit\n",
      false, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("extras: photo grid 1"), std::string::npos) << run.log;
  // The photo itself carries no grid line.
  std::vector<std::filesystem::path> photos;
  if (std::filesystem::is_directory(dir_ / "photos")) {
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "photos")) photos.push_back(entry.path());
  }
  ASSERT_EQ(photos.size(), 1u) << run.log;
  const std::optional<ScreenshotPicture> photo = ReadScreenshot(photos[0]);
  ASSERT_TRUE(photo && photo->width == 320u) << run.log;
  EXPECT_NEAR(photo->rgba[(90 * 320 + 213) * 4 + 1], photo->rgba[(90 * 320 + 216) * 4 + 1], 3) << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> withPanel = ReadScreenshot(panel), without = ReadScreenshot(bare);
  ASSERT_TRUE(withPanel && without) << run.log;
  ASSERT_EQ(withPanel->width, 320u);
  ASSERT_EQ(withPanel->height, 180u);
  const auto at = [](const ScreenshotPicture& p, std::uint32_t x, std::uint32_t y) {
    return static_cast<int>(p.rgba[(y * p.width + x) * 4 + 1]);
  };
  // The lines at 2/3 (x 213) and 1/3 (y 60), one pixel at this height.
  for (const ScreenshotPicture* p : {&*withPanel, &*without}) {
    EXPECT_GT(at(*p, 213, 90), at(*p, 216, 90) + 40);
    EXPECT_GT(at(*p, 250, 60), at(*p, 250, 63) + 40);
  }
  // The backdrop (0.72 black up to canvas x 420, 105 pixels here) over the
  // horizontal line, but where the panel's texts cross it; beyond its fade
  // the two frames agree.
  int darkened = 0;
  for (std::uint32_t x = 0; x < 100; ++x) darkened += at(*withPanel, x, 60) < at(*without, x, 60) - 40 ? 1 : 0;
  EXPECT_GT(darkened, 60);
  EXPECT_NEAR(at(*withPanel, 250, 60), at(*without, 250, 60), 3);
  EXPECT_NEAR(at(*withPanel, 300, 150), at(*without, 300, 150), 3);
  // The selected row's highlight: panel pixels lighter than the bare frame's.
  int lighter = 0;
  for (std::uint32_t y = 0; y < 180; ++y) {
    if (y >= 58 && y <= 62) continue;
    for (std::uint32_t x = 0; x < 100; ++x) lighter += at(*withPanel, x, y) > at(*without, x, y) + 10 ? 1 : 0;
  }
  EXPECT_GT(lighter, 20);
}

// Without the option menu's model the photo screen has no panel to borrow
// its nodes from: the grid still draws, and the run ends normally.
TEST_F(ScriptedRun, WithoutTheOptionModelThePhotoGridStillDraws) {
  SyntheticGame content = DefaultSyntheticGame();
  std::size_t removed = 0;
  for (SyntheticGame::Package& package : content.packages) {
    removed += std::erase_if(package.files, [](const SyntheticGame::File& f) { return f.path == ui::kOptionModelPath; });
  }
  ASSERT_EQ(removed, 1u);
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  const std::string shot = (dir_ / "grid.png").string();
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "40 sphoto 1\n"
      "41 sphotogrid 1\n"
      "44 shot " + shot + "\n"
      "46 squit\n",
      false, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture && picture->width == 320u && picture->height == 180u) << run.log;
  const auto at = [&](std::uint32_t x, std::uint32_t y) {
    return static_cast<int>(picture->rgba[(y * picture->width + x) * 4 + 1]);
  };
  // The thirds grid's lines at x 213 and y 60, as with the panel.
  EXPECT_GT(at(213, 90), at(216, 90) + 40);
  EXPECT_GT(at(250, 60), at(250, 63) + 40);
}

// Photo mode with its panel from the script: the aspect set to 1:1 through
// the settings list crops the 320 x 180 frame to a 180 x 180 photo, with an
// exposure far out of range in the same list (held at +3 EV).
TEST_F(ScriptedRun, APhotoFramedOneToOneIsSquare) {
  extraEnv_["HV_PHOTO_DIR"] = (dir_ / "photos").string();
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "40 sphoto 1\n"
      "42 sphotoset 50 0 0 0 5 40 1\n"
      "44 sphototake\n"
      "48 squit\n",
      false, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_NE(run.log.find("extras: photo mode on, lens "), std::string::npos) << run.log;
  ASSERT_TRUE(std::filesystem::is_directory(dir_ / "photos")) << run.log;
  std::vector<std::filesystem::path> photos;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "photos")) photos.push_back(entry.path());
  ASSERT_EQ(photos.size(), 1u) << run.log;
  EXPECT_NE(run.log.find("screenshot written to " + photos[0].string()), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> photo = ReadScreenshot(photos[0]);
  ASSERT_TRUE(photo.has_value());
  EXPECT_EQ(photo->width, 180u);
  EXPECT_EQ(photo->height, 180u);
}

// A 1:1 photo at 4K: the frame is rendered at the photo's own size, 3840 x
// 3840, and the whole of it is the photo. The screen's bars that frame the
// crop on the window's 16:9 shape (the columns left of 0.219 and right of
// 0.781 of the width) are not drawn into it. The longest lens stretches the
// lit band ahead of the start across the whole width.
TEST_F(ScriptedRun, AFourKPhotoFramedOneToOneHasNoBarsInside) {
  extraEnv_["HV_PHOTO_DIR"] = (dir_ / "photos").string();
  const Run run = Play(
      "1 sstep 13\n"
      "1 sgamestep StartGame\n"
      "1 sstep 15\n"
      "40 sphoto 1\n"
      "42 sphotoset 10 0 0 0 5 40 1 1\n"
      "44 sphototake\n"
      "48 squit\n",
      false, true);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  ASSERT_TRUE(std::filesystem::is_directory(dir_ / "photos")) << run.log;
  std::vector<std::filesystem::path> photos;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "photos")) photos.push_back(entry.path());
  ASSERT_EQ(photos.size(), 1u) << run.log;
  const std::optional<ScreenshotPicture> photo = ReadScreenshot(photos[0]);
  ASSERT_TRUE(photo.has_value());
  ASSERT_EQ(photo->width, 3840u);
  ASSERT_EQ(photo->height, 3840u);
  // A column inside each old bar has lit pixels, as one in the middle has
  // (the dark rest is lifted by the film grain, a level or two).
  const auto columnLit = [&](std::uint32_t x) {
    for (std::uint32_t y = 0; y < photo->height; ++y) {
      const std::uint8_t* p = photo->rgba.data() + (static_cast<std::size_t>(y) * photo->width + x) * 4;
      if (p[0] > 16 || p[1] > 16 || p[2] > 16) return true;
    }
    return false;
  };
  ASSERT_TRUE(columnLit(1920));
  EXPECT_TRUE(columnLit(200));
  EXPECT_TRUE(columnLit(3640));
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
// plays on without it and without taking the camera.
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
  // Without its stream the demo has no camera track and does not take the camera.
  EXPECT_EQ(streamLines(missing.log, "camera at frame"), 0u) << missing.log;
}

TEST_F(ScriptedRun, AFailedCheckEndsTheRunWithCodeThree) {
  const std::vector<std::string> lines = PlayTwice(Script("10 expect pads 2\n"), 3);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_TRUE(Has(lines, "expect FAILED frame 10: 1 gamepads open (wanted 2)")) << all;
  EXPECT_TRUE(Has(lines, "input script: 3 expectations, 1 failed")) << all;
  EXPECT_NE(ReadFileText(dir_ / "hv.log").find("info  exit: code 3 ("), std::string::npos);
}

// The synthetic cutscene's functors reach the game: its sound plays at its
// frame, its black fade colour and fade-out darken the screen (a screenshot
// after the fade is darker than one before it), and a functor of a kind the
// player does not know is recorded once while the demo plays to its end.
TEST_F(ScriptedRun, TheCutscenesFunctorsSoundAndFadeTheScreen) {
  const auto script = [](int quitFrame) {
    return fmt::format(
        "1 sstep 13\n"
        "1 sgamestep StartGame\n"
        "1 sstep 15\n"
        "30 splaydemo {}\n"
        "{} squit\n",
        kSyntheticDemo, quitFrame);
  };
  const Run before = Play(script(45), false, true);
  ASSERT_EQ(before.result.exitCode, 0) << before.result.err << before.log;
  const std::optional<ScreenshotPicture> lit = ReadScreenshot(dir_ / "end.png");
  ASSERT_TRUE(lit.has_value()) << before.log;
  EXPECT_EQ(before.log.find(fmt::format("demo: {} fade out", kSyntheticDemo)), std::string::npos) << before.log;

  const Run after = Play(script(200), false, true);
  ASSERT_EQ(after.result.exitCode, 0) << after.result.err << after.log;
  const std::string demo = kSyntheticDemo;
  EXPECT_NE(after.log.find(fmt::format("demo: {} sound {:#x} at frame 20", demo, kSyntheticDemoSound)),
            std::string::npos)
      << after.log;
  EXPECT_NE(after.log.find(fmt::format("sound: id {:#x}", kSyntheticDemoSound)), std::string::npos) << after.log;
  EXPECT_NE(after.log.find(fmt::format("demo: {} fade out {:.2f} s at frame 50", demo, kSyntheticDemoFadeSeconds)),
            std::string::npos)
      << after.log;
  const std::string recorded =
      fmt::format("demo: {} functor {:#x} at frame 60 (1 params) recorded", demo, kSyntheticDemoOtherFunctor);
  std::size_t records = 0;
  for (const std::string& line : SplitLines(after.log)) records += line.find(recorded) != std::string::npos ? 1 : 0;
  EXPECT_EQ(records, 1u) << after.log;
  EXPECT_NE(after.log.find("demo: " + demo + " finished at frame 120.0"), std::string::npos) << after.log;
  const std::optional<ScreenshotPicture> faded = ReadScreenshot(dir_ / "end.png");
  ASSERT_TRUE(faded.has_value()) << after.log;
  EXPECT_LT(faded->Mean(), lit->Mean()) << "the screen after the fade-out is darker";
}

// The game UI draws the game's screen fade over the picture: the input
// script's strong fade-out to red covers every pixel once its 3 s are over
// (the colour held and drawn, not only recorded), and a fade-in afterwards
// gives the hallway back. The synthetic game's own fade-in at its logo phase
// is over by the first frames of play, so the picture there is not the fade's.
// Film grain is off: its noise lies over the whole frame, the fade included.
TEST_F(ScriptedRun, TheScreenFadeIsDrawnOverThePicture) {
  const std::string start = (dir_ / "start.png").string(), red = (dir_ / "red.png").string(),
                    back = (dir_ / "back.png").string();
  WriteFileText(dir_ / "hv.ini", "[graphics]\nfilm_grain = 0\n");
  extraArgs_ = {"--settings", (dir_ / "hv.ini").string()};
  const Run run = Play(std::string(kStandStill) +
                           "30 shot " + start + "\n"
                           "31 sui fadecolor 255\n"
                           "31 sui fade strong 3\n"
                           "250 shot " + red + "\n"
                           "251 sui fade in 0.2\n"
                           "300 shot " + back + "\n"
                           "302 squit\n",
                       false, false, 400);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::optional<ScreenshotPicture> first = ReadScreenshot(start), faded = ReadScreenshot(red),
                                         after = ReadScreenshot(back);
  ASSERT_TRUE(first && faded && after) << run.log;
  EXPECT_FALSE(first->Flat()) << "the hallway shows at the start of play";
  EXPECT_TRUE(faded->Flat()) << "the fade covers the whole picture";
  const std::uint8_t* px = faded->rgba.data();
  EXPECT_EQ(px[0], 255);
  EXPECT_GE(px[0] - px[1], 120) << "red, not grey or white";
  EXPECT_GE(px[0] - px[2], 120) << "red, not grey or white";
  EXPECT_FALSE(after->Flat()) << "the fade-in gives the hallway back";
  double redOverGreen = 0.0;
  for (std::size_t i = 0; i + 4 <= after->rgba.size(); i += 4) redOverGreen += after->rgba[i] - after->rgba[i + 1];
  EXPECT_LT(redOverGreen / static_cast<double>(after->rgba.size() / 4), 10.0) << "no red left";
}

// The synthetic cutscene takes the camera and the player: a screenshot while
// its camera shows differs from the player's own view at the same tick
// without the demo; the script's "sfree" waits for the release, which leaves
// the player where the demo's track has it at the release's frame, and the
// view is handed back at the demo camera when the camera is deleted.
TEST_F(ScriptedRun, TheCutsceneCameraShowsAndThePlayerIsHandedBack) {
  const std::string demo = kSyntheticDemo;
  const auto shot = [&](bool withDemo) {
    extraArgs_ = {"--screenshot", (dir_ / "shot.png").string()};
    const Run run = Play(fmt::format("{}{}50 squit\n", kStandStill, withDemo ? "30 splaydemo " + demo + "\n" : ""),
                         false, false);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    EXPECT_NE(run.log.find("screenshot written to "), std::string::npos) << run.log;
    return std::make_pair(run.log, ReadScreenshot(dir_ / "shot.png"));
  };
  const auto [demoLog, demoShot] = shot(true);
  const auto [playerLog, playerShot] = shot(false);
  ASSERT_TRUE(demoShot.has_value() && playerShot.has_value());
  EXPECT_TRUE(std::regex_search(demoLog, std::regex("demo: " + demo +
                                                    R"( camera at frame \d+\.\d: \(0\.000 1\.600 6\.500\) yaw -?0\.0 pitch -5\.7 focal 1\d\.\d)")))
      << demoLog;
  EXPECT_EQ(playerLog.find("camera at frame"), std::string::npos);
  ASSERT_EQ(demoShot->rgba.size(), playerShot->rgba.size());
  double difference = 0.0;
  for (std::size_t i = 0; i < demoShot->rgba.size(); ++i)
    difference += std::abs(int{demoShot->rgba[i]} - int{playerShot->rgba[i]});
  EXPECT_GT(difference / static_cast<double>(demoShot->rgba.size()), 1.0) << "the demo camera's view is another";

  // Every frame traced, so that the frames about the hand-back show their
  // camera.
  extraArgs_ = {"--render-all"};
  extraEnv_["HV_RENDER_TRACE"] = "1";
  const Run run = Play(fmt::format("{}30 splaydemo {}\n31 sdframe {} 10\n31 sfree\n31 slog\n31 sdemo {}\n31 slog\n"
                                   "31 squit\n",
                                   kStandStill, demo, demo, demo),
                       false, false);
  extraArgs_.clear();
  extraEnv_.clear();
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::size_t taken = run.log.find("demo: " + demo + " takes the player (Player1) at frame 0.0");
  const std::size_t released = run.log.find(
      fmt::format("demo: {} releases the player (release functor) at frame {}.0: (0.000 0.000 4.400) zelk yaw 90.0",
                  demo, kSyntheticDemoReleaseFrame));
  const std::size_t freed = run.log.find("input script seq frame ", released);
  std::smatch handBack;
  const bool handedBack = std::regex_search(
      run.log, handBack,
      std::regex("demo: " + demo +
                 R"( hands the camera back at \(0\.0000 1\.6000 6\.5000\): yaw -?0\.0 pitch -5\.7, its camera drawn to the end of the game frame, the eye anchored after this tick's step)"));
  ASSERT_NE(taken, std::string::npos) << run.log;
  ASSERT_NE(released, std::string::npos) << run.log;
  EXPECT_LT(taken, released);
  ASSERT_NE(freed, std::string::npos) << "sfree waits for the release\n" << run.log;
  EXPECT_NE(run.log.find("feet (0.00 0.00 4.40)", freed), std::string::npos) << run.log;
  ASSERT_TRUE(handedBack) << run.log;
  EXPECT_GT(static_cast<std::size_t>(handBack.position(0)), released);
  EXPECT_EQ(run.log.find("last camera kept"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("demo: " + demo + " finished at frame 120.0"), std::string::npos) << run.log;

  // The frames after the hand-back: the demo's camera lingers for the rest
  // of the game frame (two ticks), then the player's eye takes over where
  // that camera stood, looking the same way, not at the body's own eye 2.1 m
  // away: the view goes on from the cutscene. Two ticks of the body turning
  // towards the view (the eye keeps its offset in the body's frame until the
  // stick moves) carry it a little sideways, at the camera's height.
  static const std::regex trace(
      R"(render trace \d+: ticks \d+ t \S+ camera \((\S+) (\S+) (\S+)\) yaw (\S+) pitch (\S+))");
  struct Traced {
    glm::vec3 position;
    float yaw, pitch;
  };
  std::vector<Traced> after;
  const std::string tail = run.log.substr(static_cast<std::size_t>(handBack.position(0)));
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), trace); it != std::sregex_iterator() && after.size() < 3;
       ++it) {
    const std::smatch& m = *it;
    after.push_back({{std::stof(m[1]), std::stof(m[2]), std::stof(m[3])}, std::stof(m[4]), std::stof(m[5])});
  }
  ASSERT_EQ(after.size(), 3u) << run.log;
  const glm::vec3 handedBackAt(0.0f, 1.6f, 6.5f);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(after[i].yaw, 0.0f, 1e-3f);
    EXPECT_NEAR(after[i].pitch, -0.1f, 1e-3f);
    EXPECT_NEAR(after[i].position.y, 1.6f, 1e-3f);
    EXPECT_LT(glm::distance(after[i].position, handedBackAt), i < 2 ? 1e-3f : 0.5f);
  }
}

// The synthetic cutscene's actors: the skinned two-bone model is created,
// posed by its tracks and drawn (the render trace names its draw at its
// posed bones, and a screenshot while it stands before the demo camera
// differs from one of a game without its model file, where the actor's mesh
// is missing), and an actor whose model file is missing is logged so while
// the demo plays on to its end.
TEST_F(ScriptedRun, TheCutscenesActorsAreCreatedPosedAndDrawn) {
  const std::string demo = kSyntheticDemo;
  const std::string script = fmt::format("{}30 splaydemo {}\n50 squit\n", kStandStill, demo);
  // Every frame rendered and traced: the frames the demo runs name the
  // actor's draw at its posed last bone.
  extraArgs_ = {"--render-all", "--screenshot", (dir_ / "shot.png").string()};
  extraEnv_["HV_RENDER_TRACE"] = "1";
  const Run shown = Play(script, false, false);
  extraEnv_.erase("HV_RENDER_TRACE");
  extraArgs_ = {"--screenshot", (dir_ / "shot.png").string()};
  ASSERT_EQ(shown.result.exitCode, 0) << shown.result.err << shown.log;
  EXPECT_TRUE(std::regex_search(
      shown.log, std::regex("render trace \\d+: .* " + demo + "@\\d+\\.\\d+ " + kSyntheticDemoActor +
                            R"(\.arm drawn \(-?\d+\.\d+ -?\d+\.\d+ -?\d+\.\d+\) tick)")))
      << shown.log;
  const std::optional<ScreenshotPicture> withModel = ReadScreenshot(dir_ / "shot.png");
  EXPECT_NE(shown.log.find(fmt::format("demo: {} creates skinned model {} {}", demo, kSyntheticDemoActor,
                                       kSyntheticModelPath)),
            std::string::npos)
      << shown.log;
  EXPECT_EQ(shown.log.find(fmt::format("model {} {} (mesh missing)", kSyntheticDemoActor, kSyntheticModelPath)),
            std::string::npos);
  EXPECT_NE(shown.log.find(fmt::format("demo: {} creates static model {} {} (mesh missing)", demo,
                                       kSyntheticDemoMissingActor, kSyntheticDemoMissingModel)),
            std::string::npos)
      << shown.log;

  SyntheticGame content = DefaultSyntheticGame();
  std::erase_if(content.archiveFiles, [](const SyntheticGame::File& f) { return f.path == kSyntheticModelPath; });
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  const Run missing = Play(script, false, false);
  ASSERT_EQ(missing.result.exitCode, 0) << missing.result.err << missing.log;
  const std::optional<ScreenshotPicture> withoutModel = ReadScreenshot(dir_ / "shot.png");
  EXPECT_NE(missing.log.find(fmt::format("demo: {} creates skinned model {} {} (mesh missing)", demo,
                                         kSyntheticDemoActor, kSyntheticModelPath)),
            std::string::npos)
      << missing.log;
  ASSERT_TRUE(withModel.has_value() && withoutModel.has_value());
  ASSERT_EQ(withModel->rgba.size(), withoutModel->rgba.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i + 4 <= withModel->rgba.size(); i += 4)
    changed += std::equal(withModel->rgba.begin() + static_cast<std::ptrdiff_t>(i),
                          withModel->rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3,
                          withoutModel->rgba.begin() + static_cast<std::ptrdiff_t>(i))
                   ? 0
                   : 1;
  EXPECT_GT(changed, 100u) << "the model shows in the picture";

  // Without its model the demo still plays to its end.
  extraArgs_.clear();
  const Run whole = Play(fmt::format("{}30 splaydemo {}\n31 sdemo {}\n31 squit\n", kStandStill, demo, demo), false,
                         false);
  ASSERT_EQ(whole.result.exitCode, 0) << whole.result.err << whole.log;
  EXPECT_NE(whole.log.find("demo: " + demo + " finished at frame 120.0"), std::string::npos) << whole.log;
}

// The input script's "sui" lines reach the game UI: each recognised op logs
// its line, a word that is no op is reported, and the run ends 0.
TEST_F(ScriptedRun, SuiLinesDriveTheGameUi) {
  const Run run = Play(std::string(kStandStill) +
                           "30 sui menu\n"
                           "30 sui notice x 5\n"
                           "30 sui subs 1 3\n"
                           "30 sui brightness 12\n"
                           "30 sui nosuch\n"
                           "30 sexpect brightness 10\n"
                           "30 sexpect subtitles 3\n"
                           "30 sexpect menu 1\n"
                           "30 squit\n",
                       false, false, 200);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  ASSERT_NE(log.find("info  ui: game UI ready"), std::string::npos) << log;
  // The log writes control characters escaped: the notice's 0x1F as "\x1f".
  for (const char* line : {"info  ui script: menu \n", "info  ui script: notice x\n", "info  ui script: subs \n",
                           "info  ui script: brightness \n", "warn  input script: sui nosuch is not a UI op\n",
                           "info  notice: queued x\\x1f5", "info  ui: option menu opened (pause)",
                           "expect ok frame 30: brightness 10", "expect ok frame 30: subtitle language 3"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("ui script: nosuch"), std::string::npos) << log;
}

// An Archive entry replayed in the theater: the room cutscene's session
// starts on its floor, runs until its picture shows, and the player leaves
// it; the main game is paused and resumed around it. A Voice entry does not
// open, and the main session is the same before and after its refusal (the
// film noise of the effects line moves every tick and is left out).
TEST_F(ScriptedRun, AnArchiveSceneRunsInTheTheaterUntilThePlayerLeaves) {
  const Run run = Play(std::string(kStandStill) +
                           "20 sarchive door\n"
                           "20 sarchiveshown 600\n"
                           "20 sarchive -\n"
                           "20 swait 3\n"
                           "20 sstate save\n"
                           "20 sarchive radio_news\n"
                           "20 swait 2\n"
                           "20 sstate save\n"
                           "20 squit\n",
                       false, false, 400);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  std::size_t at = 0;
  for (const char* line : {"info  archive: theater opens door", "info  theater: door (gc_p00_010) starts on f010",
                           "info  input script: archive viewer showing", "info  theater: door done (left)",
                           "info  theater: door closed", "info  archive: theater ended",
                           "info  archive: radio_news cannot open in the theater"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // In this order: the session starts before the open is logged, and it is
  // left, closed and ended in turn.
  for (const char* line : {"theater: door (gc_p00_010) starts on f010", "archive: theater opens door",
                           "theater: door done (left)", "theater: door closed", "archive: theater ended"}) {
    const std::size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << " out of order\n" << log;
    at = found;
  }
  // The theater's session ran its steps up to the loop in play.
  EXPECT_NE(log.find("floor: SetFloorLevel f010 -> index 1"), std::string::npos) << log;
  EXPECT_EQ(log.find("input script: sarchiveshown: no viewer"), std::string::npos) << log;
  EXPECT_EQ(log.find("input script: sarchiveshown gave up"), std::string::npos) << log;

  // A saved state is the lines after its log line, up to the next log line.
  static const std::regex noise(R"(blur (\w+) ([-\d.]+) [-\d.]+)");
  std::vector<std::string> dumps;
  bool inDump = false;
  for (const std::string& line : SplitLines(log)) {
    if (line.find("session state saved") != std::string::npos) {
      dumps.emplace_back();
      inDump = true;
    } else if (line.rfind("[", 0) == 0) {
      inDump = false;
    } else if (inDump) {
      dumps.back() += std::regex_replace(line, noise, "blur $1 $2") + "\n";
    }
  }
  ASSERT_EQ(dumps.size(), 2u) << log;
  EXPECT_FALSE(dumps[0].empty());
  EXPECT_EQ(dumps[0], dumps[1]);
}

// A model of the Archive in the theater's model view: the radio stands in
// front of the orbit camera under the museum lights, the centre of its lit
// pixels near the middle of the picture, until the player leaves.
//
// The save icon draws over every screen, the model view included: the first
// boot's save and the theater game's own first boot, before its model view
// shows, each show it. The shot waits until it has gone: a save state change
// reaches the icon after 0.1 s, it then stays for two seconds and sets out in
// 11 frames, some 140 ticks at 60 Hz in all.
TEST_F(ScriptedRun, AnArchiveModelStandsInTheMiddleOfTheModelView) {
  const std::string shot = (dir_ / "radio.png").string();
  const Run run = Play(std::string(kStandStill) +
                           "20 sarchive radio\n"
                           "20 sarchiveshown 600\n"
                           "20 swait 160\n"
                           "20 sshot " + shot + "\n"
                           "20 swait 3\n"
                           "20 sarchive -\n"
                           "20 swait 3\n"
                           "20 squit\n",
                       true, true, 400);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  for (const char* line : {"info  archive: theater opens radio", "info  theater: model " , "info  theater: radio done (left)"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  // The icon's last showing before the shot has ended by then.
  const std::size_t written = log.find("info  screenshot written to " + shot);
  ASSERT_NE(written, std::string::npos) << log;
  const std::size_t shown = log.rfind("info  ui: save icon shows", written);
  ASSERT_NE(shown, std::string::npos) << log;
  EXPECT_LT(log.find("info  ui: save icon hidden", shown), written) << "the icon still shows in the shot\n" << log;
  EXPECT_EQ(log.find("theater: model /Assets/qorv/environ/object/qorvsb/radio/qorvsb_radi001/scenes/qorvsb_radi001.fmdl not found"),
            std::string::npos) << log;
  EXPECT_EQ(log.find("] error "), std::string::npos) << log;
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture.has_value()) << log;
  // Lit: clearly brighter than the empty background in the picture's corner.
  const int w = static_cast<int>(picture->width), h = static_cast<int>(picture->height);
  const int background = picture->Level(0, 0);
  double sx = 0.0, sy = 0.0;
  std::size_t lit = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (picture->Level(x, y) <= background + 45) continue;
      sx += x + 0.5;
      sy += y + 0.5;
      ++lit;
    }
  }
  ASSERT_GT(lit, static_cast<std::size_t>(w * h / 100)) << "the model covers at least 1 % of the picture";
  EXPECT_NEAR(sx / static_cast<double>(lit), w / 2.0, 0.05 * w);
  EXPECT_NEAR(sy / static_cast<double>(lit), h / 2.0, 0.05 * h);
}

// The player's cancel leaves a replay: the radio opened from the Museum's
// models hall, in its model view, is left by the keyboard's Escape and, in
// a second run, by a pad's circle, within a few ticks; the shot after it
// no longer shows the radio.
TEST_F(ScriptedRun, ThePlayersCancelLeavesTheRadiosModelView) {
  const std::filesystem::path ini = dir_ / "hv.ini";
  WriteFileText(ini, "[progress]\ngame_finished = 1\narchive_backfill = 1\narchive = floor:f010\n");
  extraArgs_ = {"--settings", ini.string()};
  for (const bool pad : {false, true}) {
    SCOPED_TRACE(pad ? "pad circle" : "Escape");
    const std::string radio = (dir_ / (pad ? "radio_pad.png" : "radio_key.png")).string();
    const std::string after = (dir_ / (pad ? "after_pad.png" : "after_key.png")).string();
    const Run run = Play(std::string(kStandStill) + (pad ? "1 pattach 0 ps5\n" : "") +
                             "30 sui menu pc\n"
                             "30 smenu 1\n"
                             "30 swait 20\n"
                             "30 sui pcfocus pc_archive\n"
                             "30 sui menutap accept\n"
                             "30 swait 3\n"
                             "30 sui pcfocus pc_archive_models\n"
                             "30 sui menutap accept\n"
                             "30 swait 3\n"
                             "30 sui pcfocus The radio\n"
                             "30 sui menutap accept\n"
                             "30 swait 3\n"
                             "30 sarchiveshown 600\n"
                             "30 sshot " + radio + "\n"
                             "30 swait 2\n"
                             "30 slog\n" +
                             (pad ? "30 stap 0 circle\n" : "30 sktap Escape\n") +
                             "30 swait 5\n"
                             "30 slog\n"
                             "30 sshot " + after + "\n"
                             "30 swait 2\n"
                             "30 squit\n",
                         false, false, 600);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    const std::string& log = run.log;
    EXPECT_EQ(log.find("found no PC settings row"), std::string::npos) << log;
    std::size_t at = 0;
    // The cancel's tick and the one five ticks later are the two "slog" lines.
    for (const char* line : {"info  archive: theater opens radio", "input script: archive viewer showing",
                             "input script seq frame", "info  theater: radio done (left)",
                             "info  archive: theater ended", "input script seq frame"}) {
      const std::size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << " missing or out of order\n" << log;
      at = found;
    }
    const std::optional<ScreenshotPicture> inTheater = ReadScreenshot(radio), left = ReadScreenshot(after);
    ASSERT_TRUE(inTheater.has_value() && left.has_value()) << log;
    EXPECT_GT(MeanDifference(*inTheater, *left), 8.0);
  }
}

// Before its picture a replay is black, after it not: the room cutscene's
// session walks towards its scene unseen, under the game UI's theater texts.
TEST_F(ScriptedRun, AReplayIsBlackUntilItShowsItsPicture) {
  // The output's film grain off: its noise would lift black by a level or two.
  const std::filesystem::path ini = dir_ / "hv.ini";
  WriteFileText(ini, "[graphics]\nfilm_grain = 0\n");
  extraArgs_ = {"--settings", ini.string()};
  const std::string waiting = (dir_ / "waiting.png").string();
  const std::string shown = (dir_ / "shown.png").string();
  const Run run = Play(std::string(kStandStill) +
                           "20 sarchive door\n"
                           "20 swait 3\n"
                           "20 sshot " + waiting + "\n"
                           "20 sarchiveshown 600\n"
                           "20 swait 3\n"
                           "20 sshot " + shown + "\n"
                           "20 sarchive -\n"
                           "20 swait 3\n"
                           "20 squit\n",
                       true, false, 600);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  ASSERT_NE(run.log.find("input script: archive viewer showing"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> black = ReadScreenshot(waiting), picture = ReadScreenshot(shown);
  ASSERT_TRUE(black.has_value() && picture.has_value()) << run.log;
  // Between the game UI's theater title (top left) and its hint (bottom)
  // the scene is black.
  int brightest = 0;
  for (int y = 16; y < 160; ++y)
    for (int x = 0; x < static_cast<int>(black->width); ++x) brightest = std::max(brightest, black->Level(x, y));
  EXPECT_LT(brightest, 2);
  int low = 255, high = 0;
  for (int y = 0; y < static_cast<int>(picture->height); ++y) {
    for (int x = 0; x < static_cast<int>(picture->width); ++x) {
      low = std::min(low, picture->Level(x, y));
      high = std::max(high, picture->Level(x, y));
    }
  }
  EXPECT_GT(high - low, 20) << "the replay's picture is not flat";
}

// A replay shows its own session's look: the main game's flashlight, on or
// off, changes nothing in a shot of the replayed cutscene.
TEST_F(ScriptedRun, AReplayShowsNoneOfTheMainGamesFlashlight) {
  std::optional<ScreenshotPicture> shots[2];
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "flashlight on" : "flashlight off");
    const std::string shot = (dir_ / (on ? "on.png" : "off.png")).string();
    const Run run = Play(std::string(kStandStill) + "20 shandylight " + (on ? "1" : "0") + "\n" +
                             "20 swait 2\n"
                             "20 sarchive door\n"
                             "20 sarchiveshown 600\n"
                             "20 swait 10\n"
                             "20 sshot " + shot + "\n"
                             "20 sarchive -\n"
                             "20 swait 3\n"
                             "20 squit\n",
                         false, false, 600);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    ASSERT_NE(run.log.find("input script: archive viewer showing"), std::string::npos) << run.log;
    shots[on ? 1 : 0] = ReadScreenshot(shot);
    ASSERT_TRUE(shots[on ? 1 : 0].has_value()) << run.log;
  }
  EXPECT_LE(MeanDifference(*shots[0], *shots[1]), 1.0);
}

// The subliminal string shows its text picture where the flash is placed:
// the synthetic game's text_sub pictures are 2 x 2 (red and green above blue
// and white), so the string's rectangle (four times as wide as its tenth of
// the screen's height, centred where the log says) shows each of those
// colours in the middle of its quarter, wherever that lies on the screen.
TEST_F(ScriptedRun, TheSubliminalStringShowsItsTextPicture) {
  const std::string flash = (dir_ / "flash.png").string();
  const Run run = Play(std::string(kStandStill) +
                           "30 sui subliminal 2 1\n"
                           "30 swait 10\n"
                           "30 sshot " + flash + "\n"
                           "30 swait 2\n"
                           "30 squit\n",
                       true, false, 200);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  static const std::regex placed(R"(ui: subliminal image 2 flag true no string false at \(([\d.]+) ([\d.]+)\))");
  std::smatch at;
  ASSERT_TRUE(std::regex_search(run.log, at, placed)) << run.log;
  const double cx = std::stod(at[1].str()), cy = std::stod(at[2].str());
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(flash);
  ASSERT_TRUE(picture.has_value()) << run.log;
  const int w = static_cast<int>(picture->width), h = static_cast<int>(picture->height);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 180);
  std::filesystem::copy_file(flash, std::filesystem::path(HV_BINARY_DIR) / "subliminal_flash.png",
                             std::filesystem::copy_options::overwrite_existing);
  // A 16:9 screen: 0.1 of its height tall, 0.4 of its width wide, around
  // the logged centre (two decimals, so a few pixels of margin). Each of the
  // picture's four texels lies at the middle of its quarter of the
  // rectangle; wherever that middle is on the screen, its colour stands out
  // there.
  const auto stands = [](int channel) {
    return [channel](const std::uint8_t* p) {
      for (int c = 0; c < 3; ++c)
        if (c != channel && p[channel] < p[c] + 120) return false;
      return true;
    };
  };
  const auto white = [](const std::uint8_t* p) { return std::min({p[0], p[1], p[2]}) > 180; };
  struct Texel {
    const char* name;
    double u, v;
    std::function<bool(const std::uint8_t*)> match;
  };
  int checked = 0;
  for (const Texel& t : {Texel{"red", 0.25, 0.25, stands(0)}, Texel{"green", 0.75, 0.25, stands(1)},
                         Texel{"blue", 0.25, 0.75, stands(2)}, Texel{"white", 0.75, 0.75, white}}) {
    const int x = static_cast<int>(std::floor((cx + (t.u - 0.5) * 0.4) * w));
    const int y = static_cast<int>(std::floor((cy + (t.v - 0.5) * 0.1) * h));
    if (x < 8 || x >= w - 8 || y < 3 || y >= h - 3) continue;
    ++checked;
    bool found = false;
    for (int yy = y - 3; yy <= y + 3 && !found; ++yy)
      for (int xx = x - 8; xx <= x + 8 && !found; ++xx)
        found = t.match(picture->rgba.data() + (static_cast<std::size_t>(yy) * w + xx) * 4);
    EXPECT_TRUE(found) << t.name << " around " << x << "," << y;
  }
  EXPECT_GE(checked, 1) << "some texel's quarter of the string is on the screen";
}

// The PC pages end to end: each run opens the option menu on its PC page,
// focuses rows by their label keys, steps them with menu taps, checks the
// rows with `sexpect`, and then the log and hv.ini read back. Every change
// made on the PC pages writes hv.ini once ("settings: PC settings written
// to ..."), so a run counts those lines. The runs are short (the menu opens
// in about 20 frames) and small (320 x 180, nothing is looked at).
struct PcPageRun {
  const char* name;
  const char* script;        // after the menu is open on the PC page
  const char* ini = "";      // hv.ini as the run finds it
  std::vector<std::string> args = {};
  std::map<std::string, std::string> env = {};
  std::vector<std::string> logHas = {};
  std::vector<std::string> logLacks = {};
  std::vector<std::string> iniHas = {};
  int writes = 0;            // hv.ini writes by the PC pages
  int exitCode = 0;
  int layoutBlocks = -1;     // "pc-layout end" lines, when counted
  bool oneMod = false;       // a mods folder (--mods) with the one mod "demo"
  // The program's folder is an installation that may update itself: its
  // install record and an updater (a stand-in script writing its arguments)
  // in it.
  bool updaterBeside = false;
  // The script's lines before `script`; null: the game started and the
  // option menu opened on the PC page by the UI command.
  const char* opening = nullptr;
  int frames = 200;          // the run's frame limit (--frames)
};

void PrintTo(const PcPageRun& run, std::ostream* os) { *os << run.name; }

const PcPageRun kPcPageRuns[] = {
    // A plain on/off row, reached by moving down from the first row of the
    // display tab, stepped, checked and written.
    {.name = "VsyncSteppedIsWrittenOnce",
     .script = "30 sui pcfocus pc_display_mode\n"
               "30 sexpect pcrow pc_display_mode\n"
               "30 sui menutap down\n"
               "30 swait 2\n"
               "30 sui menutap down\n"
               "30 swait 2\n"
               "30 sui menutap down\n"
               "30 swait 2\n"
               "30 sexpect pcrow pc_vsync\n"
               "30 sexpect pcvalue pc_vsync 1\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcvalue pc_vsync 0\n",
     .logHas = {"display: VSync off (applied at next frame)"},
     .iniHas = {"vsync = 0\n"},
     .writes = 1},
    // A row that does not wrap, stepped past its last choice: no change, no write.
    {.name = "AClampedRowSteppedPastItsEndWritesNothing",
     .script = "30 sui pcfocus pc_anisotropy\n"
               "30 sexpect pcvalue pc_anisotropy 4\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcvalue pc_anisotropy 4\n",
     .ini = "[graphics]\nanisotropy = 16\n",
     .iniHas = {"anisotropy = 16\n"}},
    // Windows HDR is off on this system: the HDR row is disabled with its
    // note, and a press on it changes nothing.
    {.name = "ThePressOnTheDisabledHdrRowChangesNothing",
     .script = "30 sui pcfocus pc_hdr\n"
               "30 sexpect pcenabled pc_hdr 0\n"
               "30 sexpect pcnote pc_hdr pc_note_hdr_windows_off\n"
               "30 sexpect pcabsent pc_hdr_settings\n"
               "30 sexpect pcabsent pc_hdr_windows_switch\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcvalue pc_hdr 0\n",
     .logLacks = {"display: HDR"}},
    // The HDR page is reached by its row's label; the peak row steps from Auto.
    {.name = "TheHdrPeakRowIsReachedByItsLabelAndWritten",
     .script = "30 sui pcfocus pc_hdr_peak\n"
               "30 sexpect pcrow pc_hdr_peak\n"
               "30 sexpect pcvaluekey pc_hdr_peak pc_hdr_peak_auto\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcvalue pc_hdr_peak 1\n",
     .logLacks = {"hdr: calibration opened"},
     .iniHas = {"hdr_peak = 400\n"},
     .writes = 1},
    // The crosshair page (behind the controls tab) by its shape row.
    {.name = "TheCrosshairShapeIsSteppedAndWritten",
     .script = "30 sui pcfocus pc_crosshair_shape\n"
               "30 sexpect pcrow pc_crosshair_shape\n"
               "30 sexpect pcvalue pc_crosshair_shape 0\n"
               "30 sexpect crosshair 0\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcvalue pc_crosshair_shape 1\n"
               "30 sexpect crosshair 1\n",
     .iniHas = {"[crosshair]\n", "shape = 1\n"},
     .writes = 1},
    // The gyro's calibration with no pad connected: the failure shows, and
    // nothing is saved.
    {.name = "TheGyroCalibrationWithoutAPadFails",
     .script = "30 sui pcfocus pc_gyro_calibrate\n"
               "30 sexpect pcenabled pc_gyro_calibrate 1\n"
               "30 sui menutap accept\n"
               "30 swait 2\n"
               "30 sexpect dialog confirm 0\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sexpect pcvaluekey pc_gyro_calibrate pc_gyro_calibrate_failed\n"
               "30 sexpect pcnote pc_gyro_calibrate pc_note_gyro_calibrate_failed\n",
     .ini = "[accessibility]\ngyro = 1\n",
     .logHas = {"warn  input: gyro calibration asked for, but no connected gamepad has a motion sensor"}},
    // A key binding: the row armed, a key pressed, the binding in [keys].
    // The layout report's values stay inside their rooms on that page.
    {.name = "AKeyPressedOnAnArmedRowIsBoundAndWritten",
     .script = "30 sui pcfocus pc_key_walk_forward\n"
               "30 sexpect pcvaluekey pc_key_walk_forward W\n"
               "30 sui menutap accept\n"
               "30 swait 2\n"
               "30 sexpect pcvaluekey pc_key_walk_forward pc_key_press_any\n"
               "30 sktap K\n"
               "30 swait 4\n"
               "30 sexpect pcvaluekey pc_key_walk_forward K\n",
     .env = {{"HV_PC_LAYOUT_LOG", "1"}},
     .iniHas = {"[keys]\n"},
     .writes = 1},
    // Escape on an armed row leaves the binding and the file as they were.
    {.name = "EscapeOnAnArmedRowKeepsTheBinding",
     .script = "30 sui pcfocus pc_key_walk_forward\n"
               "30 sui menutap accept\n"
               "30 swait 2\n"
               "30 sktap Escape\n"
               "30 swait 4\n"
               "30 sexpect pcvaluekey pc_key_walk_forward W\n"},
    // SDL's disk driver: the output device row lists the system default first.
    // The microphone test page, with no recording device: the status the
    // voice loop leaves and no level.
    {.name = "TheOutputDeviceRowListsTheSystemDefaultFirst",
     .script = "30 sui pcfocus pc_output_device\n"
               "30 sexpect pcvaluekey pc_output_device pc_system_default\n"
               "30 sui pcfocus pc_microphone_test\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sexpect pcvaluekey pc_mic_heard pc_mic_st_loading\n"
               "30 sexpect pcvalue pc_mic_level 0\n"
               "30 sexpect pcvalue pc_mic_monitor 0\n",
     .env = {{"SDL_AUDIODRIVER", "disk"}}},
    // Every upscaler but Off is blocked here (no vendor runtime next to the
    // program): a step only previews the blocked choice with its reason, and
    // writes nothing. DLSS 5 is refused by the GPU's vendor first.
    {.name = "ABlockedUpscalerIsOnlyPreviewed",
     .script = "30 sui pcfocus pc_upscaler\n"
               "30 sexpect pcvalue pc_upscaler 0\n"
               "30 sexpect pcenabled pc_neural_rendering 0\n"
               "30 sexpect pcnote pc_neural_rendering pc_note_nr_gpu\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcnote pc_upscaler FSR 3: Amd_fidelityfx_vk.dll is missing next to hv.\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcnote pc_upscaler FSR 4: Amd_fidelityfx_vk.dll is missing next to hv.\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcnote pc_upscaler DLSS: Needs an NVIDIA RTX GPU.\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcnote pc_upscaler XeSS: Libxess.dll is missing next to hv.\n"
               "30 sexpect pcvalue pc_upscaler 0\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sexpect pcvalue pc_upscaler 0\n"},
    // The layout report: one block for the page the menu opened on, the
    // menu opened as a player opens it: the pad's options button, then its
    // cross on the main page's PC entry. The start with default settings
    // reads them as the Original preset.
    {.name = "TheLayoutLogWritesOneBlock",
     .script = "30 swait 5\n"
               "30 sexpect pctab pc_section_display\n",
     .env = {{"HV_PC_LAYOUT_LOG", "1"}},
     .logHas = {"graphics: preset original, shadow maps 3, ", "ui: option menu opened (pause), ",
                "ui: option menu page PC settings"},
     .logLacks = {"graphics: preset custom", "ui script: menu"},
     .layoutBlocks = 1,
     .opening = "1 sstep 13\n"
                "1 sgamestep StartGame\n"
                "1 sstep 15\n"
                "1 pattach 0 ps5\n"
                "30 stap 0 options\n"
                "30 smenu 1\n"
                "30 swait 10\n"
                "30 stap 0 cross\n"
                "30 swait 30\n"},
    // A release offered by --fake-update to an installation without the
    // updater beside it (as the test's copy of hv is): no update row, the
    // row search finds none, and nothing is written.
    {.name = "AFakeReleaseWithoutAnUpdaterShowsNoUpdateRow",
     .script = "30 sui pcfocus pc_update_now\n"
               "30 sexpect pcabsent pc_update_now\n",
     .args = {"--fake-update", "9.9"},
     .logHas = {"update: no in-game update here (", "sui pcfocus pc_update_now found no PC settings row"},
     .logLacks = {"update: the player chose to update"}},
    // The same release on an installation with its updater: the start asks
    // on the PC pages (the game waits there) and is told "Not now"; then the
    // update button beside the tabs offers the release.
    {.name = "AFakeReleaseOnAnInstallationWithItsUpdaterIsOffered",
     .script = "30 sexpect pcvalue pc_update_now 0\n",
     .args = {"--fake-update", "9.9"},
     .logHas = {"update: in-game update for this install (", "update: asking at the start to update to 9.9",
                "update: the player chose Not now at the start's question"},
     .logLacks = {"update: the player chose to update", "hv-updater started"},
     .updaterBeside = true,
     .opening = "1 smenu 1\n"
                "1 swait 20\n"
                "1 sui pcfocus pc_update_no\n"
                "1 swait 3\n"
                "1 sui menutap accept\n"
                "1 swait 10\n"
                "1 sstep 13\n"
                "1 sgamestep StartGame\n"
                "1 sstep 15\n"
                "30 sui menu pc\n"
                "30 smenu 1\n"
                "30 swait 20\n"},
    // Saying yes to the start's question stores the choice: the game ends
    // and starts the updater.
    {.name = "AFakeReleaseOnAnInstallationWithItsUpdaterIsChosen",
     .script = "1 sexpect pcvalue pc_update_yes 0\n"
               "1 sui pcfocus pc_update_yes\n"
               "1 swait 3\n"
               "1 sui menutap accept\n"
               "1 swait 30\n",
     .args = {"--fake-update", "9.9"},
     .logHas = {"update: the player chose to update to 9.9", "hv-updater started"},
     .writes = 1,
     .updaterBeside = true,
     .opening = "1 smenu 1\n"
                "1 swait 20\n"},
    // A mods folder with one mod: its row on the mods tab, switched off and
    // written under [mods].
    {.name = "AModIsSwitchedOffAndWritten",
     .script = "30 sui pcfocus demo\n"
               "30 sexpect pctab pc_mods\n"
               "30 sexpect pcvalue demo 1\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcvalue demo 0\n",
     .iniHas = {"[mods]\n", "demo = 0\n"},
     .writes = 1,
     .oneMod = true},
    // No release: no update row.
    {.name = "WithoutAReleaseThereIsNoUpdateRow",
     .script = "30 sexpect pcabsent pc_update_now\n"},
    // The speedrun timer on the extras page, stepped, checked and written.
    {.name = "TheSpeedrunTimerIsSetOnTheExtrasPage",
     .script = "30 sui pcfocus pc_speedrun\n"
               "30 sexpect pcrow pc_speedrun\n"
               "30 sexpect pcvalue pc_speedrun 0\n"
               "30 sui menutap right\n"
               "30 swait 3\n"
               "30 sexpect pcvalue pc_speedrun 1\n"
               "30 sexpect pcvaluekey pc_speedrun pc_speedrun_real_time\n",
     .logHas = {"speedrun: timer on (real time)"},
     .iniHas = {"speedrun = 1\n"},
     .writes = 1},
    // The loop browser opened from the extras page with the release locks
    // off: every entry open with its own note; a headless run starts no
    // preview capture and says so once.
    {.name = "TheLoopBrowserListsItsEntriesAllOpen",
     .script = "30 sui pcfocus pc_loop_browser\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sexpect pcrow pc_loop_f000\n"
               "30 sexpect pcenabled pc_loop_f000 1\n"
               "30 sexpect pcnote pc_loop_f000 pc_note_loop_opening\n"
               "30 sexpect pcenabled pc_loop_f050b 1\n"
               "30 sexpect pcnote pc_loop_f050b pc_note_loop_hallway\n"
               "30 sexpect pcenabled pc_loop_ending 1\n"
               "30 sexpect pcenabled pc_loop_street 1\n"
               "30 sexpect pcnote pc_loop_street pc_note_loop_street\n",
     .args = {"--no-release-locks"},
     .logHas = {"loop browser: preview generation could not start (headless run)"},
     .logLacks = {"loop browser: generating"}},
    // The log sent from the extras page by a build without a crash-report
    // service: the row says it was not sent, and the game goes on. The report
    // runs on a thread of its own, so the check waits long enough for a
    // loaded machine to have scheduled it (a headless frame is short).
    {.name = "SendingTheLogWithoutAReportServiceSaysNotSent",
     .script = "30 sui pcfocus pc_send_log\n"
               "30 sexpect pcvaluekey pc_send_log pc_send_log_value\n"
               "30 sui menutap accept\n"
               "30 swait 2\n"
               "30 sexpect dialog confirm 1\n"
               "30 sui menukey left\n"
               "30 swait 2\n"
               "30 sexpect dialog confirm 0\n"
               "30 sui menutap accept\n"
               "30 swait 300\n"
               "30 sexpect pcvaluekey pc_send_log pc_send_log_failed\n"
               "30 sexpect pcenabled pc_send_log 1\n"
               "30 swait 30\n"
               "30 sexpect pcrow pc_send_log\n",
     .logHas = {"log report: sending hv.log to the developer",
                "warn  log report: not sent (this build has no crash-report service)"},
     .frames = 600},
    // The armory, reached from the extras page's survival entry and the
    // survival page's loadout entry (the sixth without a checkpoint), with
    // the debug credits: the first listed skin after the equipped one is
    // bought and equipped, and its purchase reaches hv.ini once; the next
    // skin costs more than is left, and its press changes nothing.
    {.name = "AnArmorySkinIsBoughtAndEquippedAndAPurchaseNotCoveredChangesNothing",
     .script = "30 sui pcfocus pc_survival\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sexpect pcscreen survival\n"
               "30 sui menutap down\n30 swait 2\n30 sui menutap down\n30 swait 2\n"
               "30 sui menutap down\n30 swait 2\n30 sui menutap down\n30 swait 2\n"
               "30 sui menutap down\n30 swait 2\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sexpect pcscreen armory\n"
               "30 sui menutap down\n30 swait 2\n"
               "30 sui menutap accept\n30 swait 3\n"
               "30 sui menutap down\n30 swait 2\n"
               "30 sui menutap accept\n30 swait 3\n"
               "30 sexpect pcscreen armory\n",
     .ini = "[progress]\nnight_unlocked = 1\nsurvival_announced = 1\n",
     .env = {{"HV_SURVIVAL_CREDITS", "400"}},
     .logHas = {"armory: bought 'Blued Steel' ($300, remaining $100)", "armory: equipped 'Blued Steel' on weapon 1"},
     .logLacks = {"armory: bought 'Brushed Nickel'", "armory: equipped 'Brushed Nickel'"},
     .iniHas = {"credits=100;skins=3;torches=1;wskins=0:1:0:0:0:0;"},
     .writes = 1},
    // The armory page's main action on a skin the credits cannot buy (250
    // of the 300 it costs): hv.ini keeps the profile it had (no skin owned,
    // no credits taken), and the armory page still shows.
    {.name = "TheArmoryPagesMainActionOnASkinTooDearChangesNothing",
     .script = "30 sui pcfocus pc_survival\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sui menutap down\n30 swait 2\n30 sui menutap down\n30 swait 2\n"
               "30 sui menutap down\n30 swait 2\n30 sui menutap down\n30 swait 2\n"
               "30 sui menutap down\n30 swait 2\n"
               "30 sui menutap accept\n"
               "30 swait 3\n"
               "30 sexpect pcscreen armory\n"
               "30 sui menutap down\n30 swait 2\n"
               "30 sui menutap accept\n30 swait 3\n"
               "30 sexpect pcscreen armory\n"
               "30 sexpect menu 1\n",
     .ini = "[progress]\nnight_unlocked = 1\nsurvival_announced = 1\n[game]\nsurvival_profile = \""
            "score=0:0:0:0:0;daily=0:0:0;dwins=0:0:0;unlocks=0;finish=0;torch=0;credits=250;skins=1;torches=1;"
            "wskins=0:0:0:0:0:0;reloads=1;wreloads=0:0:0:0:0:0\"\n",
     .logLacks = {"armory: bought", "armory: equipped"},
     .iniHas = {"survival_profile = \"score=0:0:0:0:0;daily=0:0:0;dwins=0:0:0;unlocks=0;finish=0;torch=0;credits=250;"
                "skins=1;torches=1;wskins=0:0:0:0:0:0;reloads=1;wreloads=0:0:0:0:0:0\"\n"},
     .writes = 0},
};

class PcPages : public ScriptedRun, public testing::WithParamInterface<PcPageRun> {};

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST_P(PcPages, RunsItsScriptAndWritesWhatItChanged) {
  const PcPageRun& c = GetParam();
  const std::filesystem::path ini = dir_ / "hv.ini";
  if (*c.ini != '\0') WriteFileText(ini, c.ini);
  extraArgs_ = {"--settings", ini.string()};
  extraArgs_.insert(extraArgs_.end(), c.args.begin(), c.args.end());
  for (const auto& [name, value] : c.env) extraEnv_[name] = value;
  if (c.env.contains("SDL_AUDIODRIVER")) extraEnv_["SDL_DISKAUDIOFILE"] = (dir_ / "audio.raw").string();
  if (c.updaterBeside) {
    WriteFileText(exe_.parent_path() / "hv-install-manifest.txt", "hv\n");
    const std::filesystem::path updater = exe_.parent_path() / "hv-updater";
    WriteFileText(updater, "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/updater-arguments.txt\"\n");
    std::filesystem::permissions(updater, std::filesystem::perms::owner_all);
  }
  if (c.oneMod) {
    std::filesystem::create_directories(dir_ / "mods" / "demo");
    WriteFileText(dir_ / "mods" / "demo" / "mod.json", "{}");
    extraArgs_.insert(extraArgs_.end(), {"--mods", (dir_ / "mods").string()});
  }
  const std::string opening = c.opening != nullptr ? std::string(c.opening)
                                                  : std::string(kStandStill) +
                                                        "30 sui menu pc\n"
                                                        "30 smenu 1\n"
                                                        "30 swait 20\n";
  const Run run = Play(opening + c.script + "30 squit\n", false, false, c.frames);
  EXPECT_EQ(run.result.exitCode, c.exitCode) << run.result.err << run.log;
  EXPECT_NE(run.log.find("expect ok frame"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("expect FAILED"), std::string::npos) << run.log;
  const bool rowMissing = std::any_of(c.logHas.begin(), c.logHas.end(), [](const std::string& line) {
    return line.find("found no PC settings row") != std::string::npos;
  });
  if (!rowMissing) { EXPECT_EQ(run.log.find("found no PC settings row"), std::string::npos) << run.log; }
  for (const std::string& line : c.logHas) EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
  for (const std::string& line : c.logLacks) EXPECT_EQ(run.log.find(line), std::string::npos) << line << "\n" << run.log;
  EXPECT_EQ(CountOf(run.log, "settings: PC settings written to " + ini.string()), static_cast<std::size_t>(c.writes))
      << run.log;
  const std::string written = ReadFileText(ini);
  for (const std::string& text : c.iniHas) EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
  if (c.layoutBlocks >= 0) {
    EXPECT_EQ(CountOf(run.log, "pc-layout end"), static_cast<std::size_t>(c.layoutBlocks)) << run.log;
  }
  if (c.env.contains("HV_PC_LAYOUT_LOG")) {
    // Every drawn value of every report lies inside its room.
    const std::regex re(R"(pc-layout row (\d+) (\S+) [^\n]*? value (\d+\.\d) [\d.]+ (\d+\.\d) [\d.]+ valueroom (\d+\.\d) (\d+\.\d))");
    int values = 0;
    for (auto it = std::sregex_iterator(run.log.begin(), run.log.end(), re); it != std::sregex_iterator(); ++it) {
      const std::smatch& m = *it;
      ++values;
      EXPECT_GE(std::stof(m[3]), std::stof(m[5]) - 0.5f) << m[0];
      EXPECT_LE(std::stof(m[4]), std::stof(m[6]) + 0.5f) << m[0];
    }
    EXPECT_GT(values, 0) << run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, PcPages, testing::ValuesIn(kPcPageRuns),
                         [](const testing::TestParamInfo<PcPageRun>& info) { return std::string(info.param.name); });

// A night started from the survival page with the PC pages' own input: the
// extras page's survival entry opens the survival page, whose first entry
// (the normal night) is accepted. On the street the night starts at once and
// the menu closes. From the hallway the menu closes on the loop browser's
// pick, the game restarts in the start room, and its door (here with its
// next-floor demo, as a start room's door has it; the player is put in the
// doorway) leads out onto the street, where the night starts. No
// "ssurvival" line starts it.
TEST_F(ScriptedRun, TheSurvivalPagesFirstEntryStartsANightOnTheStreetOrTakesThePlayerThere) {
  const std::filesystem::path ini = dir_ / "hv.ini";
  const std::string choose = "30 sui menu pc\n"
                             "30 smenu 1\n"
                             "30 swait 20\n"
                             "30 sui pcfocus pc_survival\n"
                             "30 sui menutap accept\n"
                             "30 swait 3\n"
                             "30 sexpect pcscreen survival\n"
                             "30 sui menutap accept\n";
  const auto at = [](const std::string& log, const std::string& line) {
    const std::size_t found = log.find(line);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    return found;
  };

  WriteFileText(ini, "[progress]\nnight_unlocked = 1\n");
  extraArgs_ = {"--settings", ini.string(), "--start-floor", "ending"};
  const Run street = Play("1 sstep 13\n1 sgamestep StartGame\n1 sstep 15 600\n20 sstreet\n20 swait 30\n" + choose +
                              "30 swait 30\n30 sexpect menu 0\n30 squit\n",
                          false, false, 1500);
  ASSERT_EQ(street.result.exitCode, 0) << street.result.err << street.log;
  EXPECT_EQ(street.log.find("expect FAILED"), std::string::npos) << street.log;
  const std::size_t walked = at(street.log, "street: walk started at");
  const std::size_t chosen = at(street.log, "survival: row 80 starts the night on the street");
  const std::size_t started = at(street.log, "survival: started (best wave 0, difficulty 1, from the first wave)");
  EXPECT_LT(walked, chosen);
  EXPECT_LT(chosen, started);
  EXPECT_EQ(CountOf(street.log, "survival: started ("), 1u) << street.log;
  EXPECT_NE(ReadFileText(ini).find("survival_difficulty = 1\n"), std::string::npos) << ReadFileText(ini);

  SyntheticGame content = DefaultSyntheticGame();
  PlayTheDemoAtTheFirstDoor(content);
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  WriteFileText(ini, "[progress]\nnight_unlocked = 1\n");
  extraArgs_ = {"--settings", ini.string()};
  const Run hallway = Play(std::string(kStandStill) + choose +
                               "30 swait 60\n30 sexpect menu 0\n30 sstep 15 1500\n30 swait 30\n30 steleport 0 0 10\n"
                               "30 swait 900\n30 squit\n",
                           false, false, 4000);
  ASSERT_EQ(hallway.result.exitCode, 0) << hallway.result.err << hallway.log;
  EXPECT_EQ(hallway.log.find("expect FAILED"), std::string::npos) << hallway.log;
  const std::size_t picked = at(hallway.log, "survival: row 80 starts the night through the loop browser");
  const std::size_t browser = at(hallway.log, "loop browser: the vudodede devev (difficulty 1)");
  const std::size_t room = at(hallway.log, "loop browser: the night's start room, its door opens onto the street");
  const std::size_t door = at(hallway.log, "loop browser: out of the start room onto the street");
  const std::size_t outside = at(hallway.log, "street: walk started at");
  const std::size_t night = at(hallway.log, "survival: started (best wave 0, difficulty 1, from the first wave)");
  EXPECT_LT(picked, browser);
  EXPECT_LT(browser, room);
  EXPECT_LT(room, door);
  EXPECT_LT(door, outside);
  EXPECT_LT(outside, night);
  EXPECT_EQ(CountOf(hallway.log, "survival: started ("), 1u) << hallway.log;
}

// The input script's loop picks reach the game's loop browser: "sloop 1"
// in the first hallway selects the entry; the step holds the script only
// while the pick's jump (its fade down to the reset) is pending, so the
// script's own steps follow the restart: the game puts the player at the
// start room's door, the script walks him through it (the synthetic game's
// first doorway is the start room's door after a pick), and the arrival
// comes on the picked loop's floor.
TEST_F(ScriptedRun, AScriptedLoopPickIsTakenByTheLoopBrowser) {
  const Run run = Play("1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n20 sloop 1\n20 slog\n20 sstep 20\n"
                       "20 sstep 15\n20 swait 5\n20 goto 0 0 12.5 900\n20 sbrowsed 900\n20 slog\n20 squit\n",
                       false, false, 3000);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::size_t selected = run.log.find("loop browser: selected f010 (pass 1)");
  EXPECT_NE(selected, std::string::npos) << run.log;
  EXPECT_LT(selected, run.log.find("loop browser: walk through the start room door")) << run.log;
  // The pick's step ends before the reset: its log line comes before the
  // reset's unload.
  const std::size_t picked = run.log.find("input script seq frame", selected);
  EXPECT_LT(picked, run.log.find("controller: step 19 -> 20", selected)) << run.log;
  const std::size_t door = run.log.find("loop browser: walk through the start room door", selected);
  EXPECT_NE(door, std::string::npos) << run.log;
  const std::size_t entered = run.log.find("loop browser: entered f010 (pass 1)", selected);
  EXPECT_NE(entered, std::string::npos) << run.log;
  EXPECT_LT(door, entered) << run.log;
  EXPECT_EQ(run.log.find("refused"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("sbrowsed gave up"), std::string::npos) << run.log;
}

// The strongest amplitude of a `hz` sine in channel 0 of `capture` over
// windows of a tenth of a second (a Goertzel filter per window).
double StrongestTone(const audio::FloatCapture& capture, double hz) {
  const std::size_t window = capture.sampleRate / 10;
  const std::size_t frames = capture.channels == 0 ? 0 : capture.samples.size() / capture.channels;
  const double coefficient = 2.0 * std::cos(2.0 * 3.14159265358979323846 * hz / capture.sampleRate);
  double best = 0.0;
  for (std::size_t start = 0; start + window <= frames; start += window / 2) {
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < window; ++i) {
      const double s0 = capture.samples[(start + i) * capture.channels] + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    best = std::max(best, 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(window));
  }
  return best;
}

// The museum end to end: a finished profile that reached the phone's voice
// opens the museum from the extras page, then the voices hall. The exhibit
// that is not reached shows "???", disabled, and a press on it changes
// nothing; the phone's exhibit plays its voice at the camera, and the
// captured sound holds the voice's pitch. (A headless run opens no output
// device: the capture is where its sound goes.)
TEST_F(ScriptedRun, AMuseumVoicePlaysAndALockedExhibitDoesNothing) {
  const std::filesystem::path ini = dir_ / "hv.ini";
  WriteFileText(ini, "[progress]\ngame_finished = 1\narchive_backfill = 1\narchive = voice:tria1000_171010\n");
  const std::filesystem::path capture = dir_ / "out.wav";
  extraArgs_ = {"--settings", ini.string(), "--audio-capture", capture.string()};
  const Run run = Play(std::string(kStandStill) +
                           "30 sui menu pc\n"
                           "30 smenu 1\n"
                           "30 swait 20\n"
                           "30 sui pcfocus pc_archive\n"
                           "30 sui menutap accept\n"
                           "30 swait 3\n"
                           "30 sui pcfocus pc_archive_hall_voices\n"
                           "30 sexpect pcrow pc_archive_hall_voices\n"
                           "30 sui menutap accept\n"
                           "30 swait 3\n"
                           "30 sui pcfocus ???\n"
                           "30 sexpect pcrow ???\n"
                           "30 sexpect pcenabled ??? 0\n"
                           "30 sexpect pcnote ??? pc_note_archive_hint_bag\n"
                           "30 sui menutap accept\n"
                           "30 swait 3\n"
                           "30 sui pcfocus The phone call\n"
                           "30 sui menutap accept\n"
                           "30 swait 60\n"
                           "30 squit\n",
                       false, false, 400);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("found no PC settings row"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("expect ok frame"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("expect FAILED"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("info  museum: "), std::string::npos) << run.log;
  const std::regex plays(R"(info  archive: phone plays Play_tel_voice_01 \(playing id [1-9]\d*\))");
  EXPECT_TRUE(std::regex_search(run.log, plays)) << run.log;
  EXPECT_EQ(run.log.find("archive: bag"), std::string::npos) << "the locked exhibit did nothing\n" << run.log;
  EXPECT_EQ(run.log.find("archive: no sound to play"), std::string::npos) << run.log;
  std::string error;
  const std::optional<audio::FloatCapture> sound = audio::ReadFloatCapture(capture, &error);
  ASSERT_TRUE(sound.has_value()) << error;
  EXPECT_GT(StrongestTone(*sound, audio::kPhoneVoiceHz), 0.1) << "the phone's voice is heard";
}

// The photos hall end to end: a finished profile holding the completed
// photo opens the museum, whose hall grid's photo card is the frame's photo
// built from the hallway package's pieces, then the photos hall, whose shelf
// shows it again. The pieces are read once however many frames draw the
// card. Without the hallway package the card has no picture, the warning
// says why, and the run ends normally. Rendered frames with validation on.
class MuseumPhotoRun : public ScriptedRun, public testing::WithParamInterface<bool> {};

TEST_P(MuseumPhotoRun, TheCompletedPhotoIsBuiltOnceOrWarnsWithoutItsPackage) {
  const bool withPackage = GetParam();
  if (!withPackage) {
    SyntheticGame content = DefaultSyntheticGame();
    ASSERT_EQ(std::erase_if(content.packages,
                            [](const SyntheticGame::Package& p) { return p.path == kFramePhotoPackage; }),
              1u);
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(content, game_, &error)) << error;
  }
  const std::filesystem::path ini = dir_ / "hv.ini";
  WriteFileText(ini, "[progress]\ngame_finished = 1\narchive_backfill = 1\narchive = photo:complete\n");
  extraArgs_ = {"--settings", ini.string()};
  const Run run = Play(std::string(kStandStill) +
                           "30 sui menu pc\n"
                           "30 smenu 1\n"
                           "30 swait 20\n"
                           "30 sui pcfocus pc_archive\n"
                           "30 sui menutap accept\n"
                           "30 swait 3\n"
                           "30 sui pcfocus pc_archive_photos\n"
                           "30 sexpect pcrow pc_archive_photos\n"
                           "30 swait 60\n"
                           "30 sui menutap accept\n"
                           "30 swait 3\n"
                           "30 sui pcfocus The whole photograph\n"
                           "30 swait 90\n"
                           "30 squit\n",
                       true, true, 400);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("found no PC settings row"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("expect FAILED"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
  const std::string missing =
      fmt::format("archive: the hallway package {} is missing; the completed photo has no picture", kFramePhotoPackage);
  if (withPackage) {
    EXPECT_EQ(CountOf(run.log, "archive: the frame's photo, 3 pieces"), 1u) << run.log;
    EXPECT_EQ(CountOf(run.log, "archive: frame piece "), 3u) << run.log;
    EXPECT_EQ(run.log.find(missing), std::string::npos) << run.log;
  } else {
    EXPECT_EQ(CountOf(run.log, missing), 1u) << run.log;
    EXPECT_EQ(run.log.find("archive: the frame's photo"), std::string::npos) << run.log;
  }
  ExpectEveryFrameRenderedAndThePicture(run.log);
}

INSTANTIATE_TEST_SUITE_P(Hallway, MuseumPhotoRun, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "WithItsPackage" : "WithoutItsPackage");
});

// A rectangle of the layout report, in pixels of the 1280 x 720 canvas.
struct LayoutBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The four numbers after the last match of `pattern` (whose groups are
// exactly those four) in the log; none without a match.
std::optional<LayoutBox> LastLayoutBox(const std::string& log, const std::string& pattern) {
  const std::regex re(pattern + R"( (\d+)\.\d (\d+)\.\d (\d+)\.\d (\d+)\.\d)");
  std::optional<LayoutBox> box;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::size_t n = m.size();
    box = LayoutBox{std::stoi(m[n - 4]), std::stoi(m[n - 3]), std::stoi(m[n - 2]), std::stoi(m[n - 1])};
  }
  return box;
}

// Pixels of `picture` inside `box` brighter than `level` (red + green + blue).
int BrightPixels(const ScreenshotPicture& picture, const LayoutBox& box, int level) {
  int count = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) count += picture.Level(x, y) > level ? 1 : 0;
  }
  return count;
}

// The PC page in a rendered frame: the pages opened on the mods tab with
// its one mod's row focused, the last frame written at the canvas's own
// size. The run's layout report places what the picture must show over the
// dark hallway (levels are the sums of a pixel's three channels): the
// current tab's label, the page's title where tabs show, drawn above 300
// while the other tabs, at half its opacity, stay below 250; the focused
// row's value readable on the focus bar (the bar fills the value's box, and
// the value's letters stand well above the bar's own level, at least 1.8
// times it); and the
// row's label "demo", a key without English text, drawn as it stands; and
// the support entry in one line ending at its place; the back prompt's
// icon drawn from the button art. Validation on, no error, and no warning
// of the button art or the menu's animations.
TEST_F(ScriptedRun, ThePcPageDrawsItsTitleAndFocusBar) {
  std::filesystem::create_directories(dir_ / "mods" / "demo");
  WriteFileText(dir_ / "mods" / "demo" / "mod.json", "{}");
  const std::filesystem::path shot = dir_ / "pc.png";
  extraArgs_ = {"--settings", (dir_ / "hv.ini").string(), "--mods", (dir_ / "mods").string(), "--screenshot",
                shot.string(), "--width", "1280", "--height", "720"};
  extraEnv_["HV_PC_LAYOUT_LOG"] = "1";
  const Run run = Play(std::string(kStandStill) +
                           "30 sui menu pc\n"
                           "30 smenu 1\n"
                           "30 swait 20\n"
                           "30 sui pcfocus demo\n"
                           "30 swait 5\n"
                           "30 sexpect pctab pc_mods\n"
                           "30 sexpect pcrow demo\n"
                           "30 squit\n",
                       true, false, 200);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  EXPECT_EQ(run.log.find("] error "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("atlas not made"), std::string::npos) << run.log;
  // The synthetic game carries the button art and the menu's loop and pose
  // animations.
  EXPECT_EQ(run.log.find("ui: PC page button icons failed"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("ui: option animation"), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture.has_value()) << run.log;
  ASSERT_EQ(picture->width, 1280u);
  ASSERT_EQ(picture->height, 720u);

  // The back prompt's icon: its node at (-52, -31) under the page's root at
  // (-7.5, 0) puts its centre on pixel (45, 670). The icon's face lights its
  // middle while the corners of its glow's square stay dim; without the
  // button art both meshes draw as one flat white square.
  EXPECT_GT(BrightPixels(*picture, LayoutBox{38, 664, 50, 676}, 450), 30) << "the back prompt's icon face";
  for (const LayoutBox& corner : {LayoutBox{30, 655, 36, 661}, LayoutBox{54, 655, 60, 661}, LayoutBox{30, 679, 36, 685},
                                  LayoutBox{54, 679, 60, 685}}) {
    EXPECT_EQ(BrightPixels(*picture, corner, 600), 0) << "the back prompt's glow corner at " << corner.x0 << " " << corner.y0;
  }

  const std::optional<LayoutBox> tab = LastLayoutBox(run.log, R"(pc-layout tab \d+ pc_mods)");
  const std::optional<LayoutBox> otherTab = LastLayoutBox(run.log, R"(pc-layout tab \d+ pc_section_sound)");
  const std::optional<LayoutBox> label = LastLayoutBox(run.log, R"(pc-layout row 0 demo col 0 lines 1 label)");
  const std::optional<LayoutBox> value =
      LastLayoutBox(run.log, R"(pc-layout row 0 demo col 0 lines 1 label [\d. ]+ labelroom [\d. ]+ value)");
  const std::optional<LayoutBox> support = LastLayoutBox(run.log, R"(pc-layout donate)");
  ASSERT_TRUE(tab && otherTab && label && value && support) << run.log;
  // The support entry: one line, right-aligned at pixel 1185 on the bottom line.
  EXPECT_LT(support->y1 - support->y0, 30) << run.log;
  EXPECT_GE(support->x1, 1160) << run.log;
  EXPECT_LE(support->x1, 1190) << run.log;
  EXPECT_NE(run.log.find("pc-layout page pc_mods lang 0 wide 1 step 3.00 line 2.40 scroll 0.00 cursor 0 rows 1"),
            std::string::npos)
      << run.log;

  EXPECT_GT(BrightPixels(*picture, *tab, 300), 20) << "the current tab's label";
  EXPECT_EQ(BrightPixels(*picture, *otherTab, 250), 0) << "another tab at half opacity";
  EXPECT_GT(BrightPixels(*picture, *label, 300), 20) << "the row's label as its key";
  std::vector<int> levels;
  for (int y = value->y0; y < value->y1; ++y) {
    for (int x = value->x0; x < value->x1; ++x) levels.push_back(picture->Level(x, y));
  }
  ASSERT_FALSE(levels.empty());
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
  const int bar = levels[levels.size() / 2];
  EXPECT_GT(bar, 150) << "the focus bar under the value";
  const int letters = std::max(bar * 9 / 5, bar + 120);
  EXPECT_GT(BrightPixels(*picture, *value, letters), 15) << "the value's letters on the bar, bar level " << bar;
  // The value and the bar are centred on the value's column.
  const int centre = (value->x0 + value->x1) / 2;
  EXPECT_NEAR(centre, 1035, 8) << "the value on its column";
  const LayoutBox beside{centre + 60, value->y0, centre + 120, value->y1};
  EXPECT_EQ(BrightPixels(*picture, beside, 150), 0) << "the backdrop beside the bar";
}

// The loop browser opened in a windowed run starts the capture of its
// missing previews: the running program again, headless, writing the script,
// the settings and its log into the data folder's preview folder. The test
// waits for that child to end so that nothing outlives the run's folder.
TEST_F(ScriptedRun, TheLoopBrowserOpenedInAWindowStartsThePreviewCapture) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  extraEnv_["DISPLAY"] = display.Name();
  extraEnv_["SDL_VIDEODRIVER"] = "x11";
  extraArgs_ = {"--no-release-locks"};
  windowed_ = true;
  const Run run = Play(std::string(kStandStill) +
                           "30 sui menu pc\n"
                           "30 smenu 1\n"
                           "30 swait 20\n"
                           "30 sui pcfocus pc_loop_browser\n"
                           "30 sui menutap accept\n"
                           "30 swait 3\n"
                           "30 sexpect pcrow pc_loop_f000\n"
                           "30 squit\n",
                       false, false, 400);
  windowed_ = false;
  EXPECT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  ASSERT_NE(run.log.find("info  loop browser: generating 18 preview(s)"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("could not start"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("this build has no capture runs"), std::string::npos) << run.log;

  const std::filesystem::path previews = dir_ / "bin" / "data" / "loop-previews-v5";
  EXPECT_EQ(ReadFileText(previews / "capture.txt").rfind("20 sstep 15\n20 sloop 0\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(previews / "preview.ini"));
  EXPECT_FALSE(std::filesystem::exists(previews / "version.txt")) << "the job writes no version";
  // The child's own end: its exit line in its log. Its frames make it end.
  std::string childLog;
  while (childLog.find("exit: code") == std::string::npos) {
    std::this_thread::yield();
    childLog = std::filesystem::exists(previews / "capture.log") ? ReadFileText(previews / "capture.log") : "";
  }
  EXPECT_NE(childLog.find("renderer: Vulkan device ready, no window (headless), 640x360"), std::string::npos)
      << childLog;
  EXPECT_NE(childLog.find("exit: code 0 (normal end)"), std::string::npos) << childLog;
}

}  // namespace
}  // namespace hv::test
