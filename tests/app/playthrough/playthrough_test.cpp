// The synthetic game played through headless, as a player would: one input
// script starts the game, opens and closes the option menu with the virtual
// pad's options button, walks with the pad from the first hallway through its
// doorway into the second, whose doorway trap rings the phone and takes the
// game on to the next floor with a save, walks back into the same doorway
// on the next floor, which leads to the ending, where the cutscene plays and
// carries the player through the ending stage's doorway into the credits.
// Everything after the start is driven by the synthetic game's own Lua
// scripts (support/vfs/synthetic_playthrough.h).
//
// The route is tests/app/playthrough/route.txt. Each stage ends with an
// "slog" line (frame, game step, floor), which the
// test reads for the stage's place in the run and in the sound capture: the
// capture is rendered offline, one game tick (1/60 s) per headless frame, so
// frame F starts at F / 60 s.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "formats/model/fmdl.h"
#include "support/anim/player_body.h"
#include "support/audio/float_wav_writer.h"
#include "support/audio/package_writer.h"
#include "ignored_route_lines.h"
#include "support/audio/sox_stat.h"
#include "support/common/child.h"
#include "support/common/scratch.h"
#include "support/formats/draw_dump.h"
#include "support/formats/obj_summary.h"
#include "support/formats/screenshot_picture.h"
#include "support/mods/gltf_writer.h"
#include "support/net/http_test_server.h"
#include "support/net/livesplit_test_server.h"
#include "support/vfs/street_sheets_model.h"
#include "support/vfs/synthetic_anim_test.h"
#include "support/vfs/synthetic_demo.h"
#include "support/vfs/synthetic_doll.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_nerith.h"
#include "support/vfs/synthetic_player.h"
#include "support/vfs/synthetic_playthrough.h"
#include "support/vfs/synthetic_stages.h"
#include "support/vfs/synthetic_task_things.h"
#include "support/vulkan/x11_window.h"
#include "support/vulkan/xvfb.h"

namespace hv::test {
namespace {

// One "slog" line: where the script stood at the end of a stage.
struct StageMark {
  std::uint64_t frame = 0;
  int step = -1;
  std::string floor;
};

// The night's own lines of a run's log ("survival: ..."), with the
// milliseconds things took taken out, so that two runs compare.
std::vector<std::string> NightLines(const std::string& log) {
  static const std::regex milliseconds("[0-9.]+ ms");
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(log))
    if (const std::size_t at = line.find("survival: "); at != std::string::npos)
      lines.push_back(std::regex_replace(line.substr(at), milliseconds, "ms"));
  return lines;
}

std::vector<StageMark> StageMarks(const std::string& log) {
  static const std::regex mark(R"(input script (?:seq|pad) frame (\d+): step (-?\d+) floor (\S+))");
  std::vector<StageMark> out;
  for (const std::string& line : SplitLines(log)) {
    std::smatch m;
    if (std::regex_search(line, m, mark)) out.push_back({std::stoull(m[1]), std::stoi(m[2]), m[3]});
  }
  return out;
}

// The stages' marks, in the order of the script's "slog" lines.
enum Mark : std::size_t {
  kStarted,      // the game started on the first floor
  kMenuClosed,   // the option menu opened and closed again
  kInHallB,      // walked through the first doorway into the second hallway
  kNextFloor,    // the second doorway's trap fired: the next floor
  kEnding,       // the same doorway on the next floor: the ending's step
  kCredits,      // the cutscene carried the player into the credits
  kCutsceneEnd,  // the cutscene ended over the credits
  kQuiet,        // a second of the credits after the cutscene
  kMarkCount
};

// The route, as the README has it: the pictures go into the working folder.
std::string Route() { return ReadFileText(std::filesystem::path(HV_SOURCE_DIR) / "tests/app/playthrough/route.txt"); }

// The route up to the ending's step, where the street is open; empty when
// the route has no such step (a run of it then fails at once).
std::string RouteToTheEnding() {
  const std::string route = Route(), ending = "20 sstep 28 600\n";
  const std::size_t endAt = route.find(ending);
  return endAt == std::string::npos ? std::string() : route.substr(0, endAt + ending.size());
}

// The route to the ending, out onto the street and into a night, then `night`.
std::string NightRoute(std::string_view night) {
  return RouteToTheEnding() + "20 sstreet\n20 swait 30\n20 ssurvival\n" + std::string(night);
}

class Playthrough : public testing::Test {
 protected:
  void SetUp() override {
    RunOptions options{dir_.path()};
    options.program = std::filesystem::path(HV_BINARY_DIR) / "bin" / "make_synthetic_game";
    const RunResult made = RunProgram({game_.string()}, options);
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }

  struct Run {
    RunResult result;
    std::string log;
  };
  std::map<std::string, std::string> env_;  // set for the runs besides the headless ones
  std::filesystem::path program_;            // the program run; empty: the built hv
  Run Play(const std::string& script, int frames) { return Play(script, frames, game_); }
  Run Play(const std::string& script, int frames, const std::filesystem::path& game,
           const std::vector<std::string>& extra = {}) {
    WriteFileText(dir_ / "route.txt", script);
    RunOptions options{dir_.path()};
    if (!program_.empty()) options.program = program_;
    options.env = HeadlessRunEnv(dir_ / "appdata");
    for (const auto& [name, value] : env_) options.env[name] = value;
    options.timeLimitMs = 600000;
    const std::vector<std::string> args = {
        "--headless", "--virtual-pads",  "--game",     game.string(),  "--start-floor", "f000",
        "--frames",   std::to_string(frames), "--input-script", (dir_ / "route.txt").string(),
        "--width",    "320",             "--height",   "180",          "--trap-log",    "--save-dir",
        (dir_ / "saves").string(), "--audio-capture", (dir_ / "out.wav").string()};
    std::vector<std::string> all = args;
    all.insert(all.end(), extra.begin(), extra.end());
    const auto start = std::chrono::steady_clock::now();
    Run run{RunProgram(all, options), ""};
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.log = ReadFileText(dir_ / "hv.log");
    EXPECT_EQ(IgnoredRouteLines(run.log), std::vector<std::string>{}) << "a line of the route did nothing";
    std::smatch m;
    static const std::regex stop(R"(game: stopped at frame (\d+))");
    // Printed so that the route's growth shows in the test output.
    std::cout << fmt::format("playthrough: {} frames in {:.1f} s\n",
                             std::regex_search(run.log, m, stop) ? m[1].str() : std::string("?"), seconds);
    return run;
  }

  // sox's figures for the capture between frames `from` and `to`, after
  // `filter`. The whole capture is filtered before the cut, so that a sound
  // cut off at the stretch's edges does not splash into other bands.
  audio::SoxStats Between(std::uint64_t from, std::uint64_t to, std::vector<std::string> filter = {}) {
    std::vector<std::string> effects = std::move(filter);
    for (std::string word : {std::string("trim"), fmt::format("{:.3f}", from / 60.0), fmt::format("={:.3f}", to / 60.0)})
      effects.push_back(std::move(word));
    return audio::SoxStat(dir_ / "out.wav", {}, effects);
  }

  // The night route's last frame with the survival HUD on and off
  // (HV_SURVIVAL_HUD 1 and 0), each a run on --seed 7 that ends normally
  // with no error line and whose log `checkLog` reads; both pictures are
  // kept in the build folder for review as <keep>.png and <keep>_off.png.
  struct HudPictures {
    std::optional<ScreenshotPicture> on, off;
  };
  HudPictures HudOnAndOff(const std::string& route, int frames, const std::string& keep,
                          const std::function<void(const std::string& log)>& checkLog) {
    const auto shoot = [&](const char* hud, const std::string& kept) {
      env_["HV_SURVIVAL_HUD"] = hud;
      const std::filesystem::path shot = dir_ / fmt::format("hud{}.png", hud);
      const Run run = Play(route, frames, game_, {"--seed", "7", "--screenshot", shot.string()});
      EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
      EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
      checkLog(run.log);
      std::error_code ec;
      std::filesystem::copy_file(shot, std::filesystem::path(HV_BINARY_DIR) / kept,
                                 std::filesystem::copy_options::overwrite_existing, ec);
      return ReadScreenshot(shot);
    };
    HudPictures pictures;
    pictures.on = shoot("1", keep + ".png");
    pictures.off = shoot("0", keep + "_off.png");
    return pictures;
  }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
};

const char* const kShots[] = {"walk.png", "menu.png", "prompt.png", "cutscene.png", "credits.png"};

// How far a run's picture may stray from its reference: at most `share` of
// its pixels differ by more than `levels` in a channel.
struct PictureTolerance {
  int levels;
  double share;
};
// The headless run's: another Mesa's rounding passes, a moved wall, menu or
// line of text does not.
constexpr PictureTolerance kHeadless{24, 0.01};
// A window's: its ticks are paced by the clock, so a shot's frame can come a
// few ticks later than in the headless run (a menu further into its fade, a
// cutscene's camera a little further on).
constexpr PictureTolerance kWindowed{32, 0.03};

// Against the reference pictures of tests/fixtures/playthrough (this route's
// pictures on lavapipe, headless), or of another folder of tests/fixtures.
void ExpectLikeReference(const ScreenshotPicture& picture, const char* name, PictureTolerance tolerance = kHeadless,
                         const char* folder = "playthrough") {
  const std::optional<ScreenshotPicture> reference =
      ReadScreenshot(std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures" / folder / name);
  ASSERT_TRUE(reference) << name;
  ASSERT_EQ(picture.rgba.size(), reference->rgba.size()) << name;
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 4 <= picture.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(picture.rgba[i + c] - reference->rgba[i + c]) > tolerance.levels) {
        ++differing;
        break;
      }
    }
  }
  const double share = static_cast<double>(differing) / static_cast<double>(picture.rgba.size() / 4);
  EXPECT_LE(share, tolerance.share) << name << " differs from its reference in " << share * 100.0 << " % of its pixels";
}
void ExpectLikeReference(const std::filesystem::path& path, const char* name, PictureTolerance tolerance = kHeadless,
                         const char* folder = "playthrough") {
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(path);
  ASSERT_TRUE(picture) << name;
  ExpectLikeReference(*picture, name, tolerance, folder);
}

// A line of the log after `from`; npos when it is not there.
std::size_t After(const std::string& log, const std::string& line, std::size_t from) {
  return from == std::string::npos ? std::string::npos : log.find(line, from);
}

TEST_F(Playthrough, TheSyntheticGameIsPlayedFromTheStartToTheCredits) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  const Run run = Play(Route(), 4000);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  // Each stage's checks: the script's expectations and its bounded waits.
  EXPECT_NE(log.find("input script: 23 expectations, 0 failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("] error "), std::string::npos) << log;
  EXPECT_EQ(log.find("input script: pad gave up"), std::string::npos) << log;
  // The menu's and the credits' prompt icons come from the button art: a UI
  // texture the game lacks would draw as a flat white square in the pictures
  // by a margin too small for their comparison to see.
  EXPECT_EQ(log.find("ui: PC page button icons failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("warn  ui: texture "), std::string::npos) << log;

  // Each stage where it should be: game step and floor.
  const std::vector<StageMark> marks = StageMarks(log);
  ASSERT_EQ(marks.size(), kMarkCount) << log;
  const std::pair<int, const char*> wanted[kMarkCount] = {
      {15, kHallwayFloor}, {15, kHallwayFloor}, {15, kHallwayFloor}, {15, kPlaythroughNextFloor},
      {28, "ending"}, {33, "ending"}, {33, "ending"}, {33, "ending"}};
  for (std::size_t i = 0; i < kMarkCount; ++i) {
    EXPECT_EQ(marks[i].step, wanted[i].first) << "stage " << i;
    EXPECT_EQ(marks[i].floor, wanted[i].second) << "stage " << i;
    if (i > 0) {
      EXPECT_GT(marks[i].frame, marks[i - 1].frame) << "stage " << i;
    }
  }

  // What happened between the marks, in order.
  std::size_t at = log.find("info  ui: option menu opened (pause)");
  at = After(log, "info  ui: option menu closed", at);
  EXPECT_NE(at, std::string::npos) << "the option menu opened and closed\n" << log;
  EXPECT_NE(log.find("input script frame 30: pad bot drives virtual pad 0"), std::string::npos) << log;
  at = After(log, "label prompt data", at);
  at = After(log, "screenshot written to prompt.png", at);
  at = After(log, "held zoom is 1", at);
  EXPECT_NE(at, std::string::npos) << "the plaque showed the pad's prompt and the player answered it\n" << log;
  at = After(log, "trap: enter hall_a|door_trap", at);
  at = After(log, "stage: next (id 3) activated", at);
  EXPECT_NE(at, std::string::npos) << "the first doorway handed over to the second hallway\n" << log;
  at = After(log, "trap: enter hall_b|door_trap", at);
  at = After(log, std::string("sound: ") + audio::kPhoneEventName, at);
  EXPECT_NE(at, std::string::npos) << "the trap fired and rang the phone\n" << log;
  const std::size_t trapAt = at;
  EXPECT_TRUE(std::regex_search(log.substr(trapAt == std::string::npos ? 0 : trapAt),
                                std::regex(R"(save: slot \d written \(floor f000)")))
      << "the save before the next floor\n" << log;
  at = After(log, "floor: NextFloor f000 -> f010 (loop 1)", at);
  at = After(log, "trap: enter hall_b|door_trap", at);
  at = After(log, "controller: step 15 -> 21", at);
  at = After(log, std::string("stage: ") + kEndingStage + " set as current", at);
  EXPECT_NE(at, std::string::npos) << "the doorway led to the ending stage\n" << log;
  at = After(log, std::string("demo: ") + kSyntheticDemo + " playing (120 frames, 2.00 s) at (0.000 0.000 5.500)", at);
  at = After(log, std::string("demo: ") + kSyntheticDemo + " subtitle ", at);
  at = After(log, "ui: subtitle on screen:  Radio line one", at);
  EXPECT_NE(at, std::string::npos) << "the cutscene's subtitle line shows\n" << log;
  at = After(log, "trap: enter hall_end|door_trap", at);
  at = After(log, "credits: port credits page started", at);
  EXPECT_NE(at, std::string::npos) << "the cutscene carried the player into the credits\n" << log;
  at = After(log, std::string("demo: ") + kSyntheticDemo + " finished at frame 120.0", at);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find("credits: port credits page finished"), std::string::npos) << "the credits ran on\n" << log;

  // The pictures at the stages: each written, at the run's size, neither
  // one flat colour nor black.
  for (const char* name : kShots) {
    EXPECT_NE(log.find(std::string("screenshot written to ") + name), std::string::npos) << name << log;
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / name);
    ASSERT_TRUE(picture.has_value()) << name;
    EXPECT_EQ(picture->width, 320u) << name;
    EXPECT_EQ(picture->height, 180u) << name;
    EXPECT_FALSE(picture->Flat()) << name;
    EXPECT_GT(picture->Mean(), 4.0) << name;
  }

  for (const char* name : kShots) ExpectLikeReference(dir_ / name, name);

  // The sound, stage by stage. The first hallway's source (the 440 Hz sine,
  // 10 m in range) plays while the player walks there, and so do the
  // player's footsteps (1 kHz) on its wooden floor: steep filters part them.
  const std::vector<std::string> belowSteps = {"sinc", "-t", "100", "-650"};
  const std::vector<std::string> stepBand = {"sinc", "-t", "100", "850-1150"};
  const audio::SoxStats whole = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_LT(whole.maximum, 0.99) << "no clipping";
  EXPECT_GT(whole.minimum, -0.99) << "no clipping";
  const audio::SoxStats hallway = Between(marks[kMenuClosed].frame + 10, marks[kMenuClosed].frame + 70, belowSteps);
  ASSERT_TRUE(hallway.ok) << hallway.error;
  EXPECT_NEAR(hallway.roughFrequency, 440.0, 20.0);
  EXPECT_GT(hallway.maximum, 0.1);
  const audio::SoxStats steps = Between(marks[kMenuClosed].frame + 10, marks[kMenuClosed].frame + 70, stepBand);
  ASSERT_TRUE(steps.ok) << steps.error;
  EXPECT_GT(steps.maximum, 0.1) << "footsteps while the player walks";
  EXPECT_NEAR(steps.roughFrequency, audio::kFootstepHz, 100.0);
  EXPECT_EQ(log.find("audio: event Play_plr_footstep"), std::string::npos) << "the walk's events are in the banks\n"
                                                                           << log;
  // Before the walk, while the player stands at the start, no footsteps.
  const audio::SoxStats standing = Between(marks[kStarted].frame, marks[kMenuClosed].frame, stepBand);
  ASSERT_TRUE(standing.ok) << standing.error;
  EXPECT_LT(standing.maximum, 0.01) << "no footsteps while the player stands";
  // Out of its range in the second hallway the source is not heard.
  const audio::SoxStats hallB = Between(marks[kInHallB].frame - 40, marks[kInHallB].frame, belowSteps);
  ASSERT_TRUE(hallB.ok) << hallB.error;
  EXPECT_LT(hallB.maximum, 0.01) << "near silence in the second hallway";
  // The trap's phone: half a second of 660 Hz about the trap's frame.
  const audio::SoxStats phone = Between(marks[kNextFloor].frame - 30, marks[kNextFloor].frame + 30);
  ASSERT_TRUE(phone.ok) << phone.error;
  EXPECT_GT(phone.maximum, 0.1) << "the phone rings at the trap";
  EXPECT_NEAR(phone.roughFrequency, 660.0, 30.0);
  // The cutscene's 3 kHz sound from the ending's step to the credits.
  const audio::SoxStats cutscene = Between(marks[kEnding].frame, marks[kCredits].frame,
                                           {"highpass", "2000", "highpass", "2000", "highpass", "2000"});
  ASSERT_TRUE(cutscene.ok) << cutscene.error;
  EXPECT_GT(cutscene.maximum, 0.1) << "the cutscene's sound plays";
  EXPECT_NEAR(cutscene.roughFrequency, kSyntheticDemoToneHz, 300.0);
  // After the cutscene the credits are silent.
  const audio::SoxStats credits = Between(marks[kCutsceneEnd].frame + 10, marks[kQuiet].frame);
  ASSERT_TRUE(credits.ok) << credits.error;
  EXPECT_LT(credits.maximum, 0.01) << "near silence over the credits";
}

// The route on a game whose second hallway lost its doorway trap: the trap
// never fires, the wait for the next floor gives up after its bound and ends
// the run with exit code 3, naming the stage; nothing after it runs.
// The route to the ending, then out onto the street of our own: a night asked
// for off the street starts nothing; on the street it starts once.
TEST_F(Playthrough, TheEndingsStreetStartsASurvivalNight) {
  std::string route = Route();
  const std::string started = "1 sstep 15 600\n", ending = "20 sstep 28 600\n";
  const std::size_t startAt = route.find(started), endAt = route.find(ending);
  ASSERT_NE(startAt, std::string::npos);
  ASSERT_NE(endAt, std::string::npos);
  route = route.substr(0, endAt + ending.size());
  route.insert(startAt + started.size(), "1 ssurvival\n1 sexpect floor f000\n");
  // 660 ticks of the night: the enemy profile's line comes every 300. The
  // player sprints forward all the while, marked at 6 s and 7 s; a mark
  // before the night times its countdown's beep.
  route +=
      "20 sstreet\n20 swait 30\n20 slog\n20 ssurvival\n20 sbutton 0 l3 1\n20 saxis 0 ly -1\n20 swait 360\n20 slog\n"
      "20 swait 60\n20 slog\n20 swait 240\n20 slog\n20 squit\n";
  env_["HV_SURVIVAL_PROF"] = "1";
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = run.log.find(text); at != std::string::npos; at = run.log.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("street: walk started at"), 1u) << run.log;
  EXPECT_EQ(count("survival: started (best wave 0, difficulty 1, from the first wave)"), 1u) << run.log;
  EXPECT_EQ(count("survival: started"), 1u) << run.log;
  EXPECT_EQ(count("demo: gc_p06_010_final held as scenery at frame 2900"), 1u) << run.log;
  EXPECT_LT(run.log.find("street: walk started at"), run.log.find("survival: started")) << run.log;
  EXPECT_EQ(count("] error"), 0u) << run.log;
  // The synthetic street's map, cars and props: before the night starts its
  // road is paved, its props dressed, and the city built around the street.
  EXPECT_EQ(count("survival: the road's "), 1u) << run.log;
  EXPECT_EQ(count("survival: 6 of the street's materials keep their highlights to the pixel"), 1u) << run.log;
  EXPECT_EQ(count(" dressed in "), 5u) << run.log;
  EXPECT_EQ(count(" could not be moved off what it stands on"), 0u) << run.log;
  EXPECT_EQ(count("street: the night's fences, "), 1u) << run.log;
  EXPECT_LT(run.log.find("survival: the road's "), run.log.find("street: the night's fences, ")) << run.log;
  EXPECT_LT(run.log.find("street: the night's fences, "), run.log.find("survival: started")) << run.log;
  // The countdown of 6 s starts the first wave. The synthetic game's doll
  // model gives the wave's enemies their body: every one rises as a doll.
  EXPECT_EQ(count("survival: wave 1 ("), 1u) << run.log;
  EXPECT_EQ(count("survival: wave "), 1u) << run.log;
  EXPECT_LT(run.log.find("survival: started"), run.log.find("survival: wave 1 (")) << run.log;
  EXPECT_GT(count("survival: doll rises at "), 0u) << run.log;
  EXPECT_EQ(count(" rises at "), count("survival: doll rises at ")) << run.log;
  EXPECT_LT(run.log.find("survival: wave 1 ("), run.log.find(" rises at ")) << run.log;
  // The night's enemy update is timed, one line every 300 ticks.
  EXPECT_EQ(count("survival prof: enemies "), 2u) << run.log;
  EXPECT_LT(run.log.find("survival: started"), run.log.find("survival prof: enemies ")) << run.log;
  // No body gives the chest its matrix here: the chest light leaves the
  // game's flashlight where the game put it and logs nothing.
  EXPECT_EQ(count("survival: chest light at"), 0u) << run.log;
  // The sprint from full stamina winds the player after about 6.45 s: between
  // the marks at 6 s and 7 s.
  // Held on, the winded player sprints again from a quarter of the stamina
  // and winds again before the night's last mark.
  EXPECT_EQ(count("survival: sprint (100 % stamina)"), 1u) << run.log;
  EXPECT_GE(count("survival: winded"), 1u) << run.log;
  // The marks are the route's log lines, written by the pad bot ("pad") or
  // by the script's own runner ("seq").
  const auto mark = [&](std::size_t from) {
    return std::min(run.log.find("input script pad frame", from), run.log.find("input script seq frame", from));
  };
  const std::size_t sprintAt = run.log.find("survival: sprint (100 % stamina)");
  const std::size_t sixAt = mark(sprintAt);
  const std::size_t sevenAt = mark(sixAt + 1);
  ASSERT_NE(sevenAt, std::string::npos) << run.log;
  EXPECT_LT(sixAt, run.log.find("survival: winded")) << run.log;
  EXPECT_LT(run.log.find("survival: winded"), sevenAt) << run.log;

  // The synthetic game has no countdown tick event: the night's own short
  // beep (a 1760 Hz ping) sounds in the capture a second into the countdown
  // and each second after, over a quiet street.
  const std::vector<StageMark> logged = StageMarks(run.log);
  ASSERT_GE(logged.size(), 4u) << run.log;
  const std::uint64_t night = logged[logged.size() - 4].frame;  // the "slog" before the night
  const std::vector<std::string> beepBand = {"sinc", "-t", "200", "1500-2000"};
  const audio::SoxStats before = Between(night - 25, night, beepBand);
  const audio::SoxStats beep = Between(night + 55, night + 85, beepBand);
  ASSERT_TRUE(before.ok && beep.ok) << before.error << beep.error;
  EXPECT_GT(beep.maximum, 0.02) << "the countdown's beep";
  EXPECT_GT(beep.maximum, 8.0 * std::max(before.maximum, 1e-4)) << before.maximum << " before, " << beep.maximum;
  EXPECT_LT(beep.maximum, 0.99) << "no clipping";

  // A second run with the same seed says the same of its night, but for the
  // milliseconds things took.
  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_FALSE(NightLines(run.log).empty());
  EXPECT_EQ(NightLines(again.log), NightLines(run.log));
}

// A night reached through the menus only, as the README shows it: the
// synthetic game with the night unlocked in hv.ini, started in its first
// hallway; the option menu's PC page, the extras page's survival row, then
// the survival page's first entry (the normal night). The menu closes, the
// loop browser takes the player to the start room, whose door (with its
// demo, as a start room's door has it) leads onto the street, where the
// night starts and its first wave comes after the countdown. No "sstreet"
// or "ssurvival" line. Without the unlock the survival row is greyed and
// accepting it leaves the extras page standing and starts nothing.
TEST_F(Playthrough, ANightIsReachedFromTheMenusOnly) {
  SyntheticGame content = DefaultSyntheticGame();
  PlayTheDemoAtTheFirstDoor(content);
  const std::filesystem::path game = dir_ / "game whose first door plays its demo";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, game, &error)) << error;
  const std::filesystem::path ini = dir_ / "hv.ini";
  const std::string start = "1 sstep 13\n1 sgamestep StartGame\n1 sstep 15\n";
  const std::string toTheRow = "30 sui menu pc\n30 smenu 1\n30 swait 20\n30 sui pcfocus pc_survival\n";
  const auto at = [](const std::string& log, const std::string& line, std::size_t from = 0) {
    const std::size_t found = log.find(line, from);
    EXPECT_NE(found, std::string::npos) << line << "\n" << log;
    return found;
  };

  WriteFileText(ini, "[progress]\nnight_unlocked = 1\n");
  const Run run = Play(start + toTheRow +
                           "30 sexpect pcenabled pc_survival 1\n30 sui menutap accept\n30 swait 3\n"
                           "30 sexpect pcscreen survival\n30 sui menutap accept\n30 swait 60\n30 sexpect menu 0\n"
                           "30 sstep 15 1500\n30 swait 30\n30 steleport 0 0 10\n30 swait 1200\n30 squit\n",
                       4500, game, {"--settings", ini.string()});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_EQ(run.log.find("expect FAILED"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  const std::size_t picked = at(run.log, "survival: row 80 starts the night through the loop browser");
  const std::size_t closed = at(run.log, ": menu closed", picked);
  const std::size_t outside = at(run.log, "street: walk started at", picked);
  const std::size_t night = at(run.log, "survival: started (best wave 0, difficulty 1, from the first wave)");
  const std::size_t wave = at(run.log, "survival: wave 1 (");
  EXPECT_LT(picked, closed);
  EXPECT_LT(closed, outside);
  EXPECT_LT(outside, night);
  EXPECT_LT(night, wave);
  EXPECT_EQ(Count(run.log, "survival: started ("), 1) << run.log;

  WriteFileText(ini, "");
  const Run locked = Play(start + toTheRow +
                              "30 sexpect pcenabled pc_survival 0\n30 sui menutap accept\n30 swait 30\n"
                              "30 sexpect pcscreen rows\n30 sexpect menu 1\n30 swait 300\n30 squit\n",
                          1000, game, {"--settings", ini.string()});
  ASSERT_EQ(locked.result.exitCode, 0) << locked.result.err << "\n" << locked.log;
  EXPECT_EQ(locked.log.find("expect FAILED"), std::string::npos) << locked.log;
  EXPECT_NE(locked.log.find("PC setting pc_survival disabled"), std::string::npos) << locked.log;
  EXPECT_EQ(locked.log.find("survival: row 80"), std::string::npos) << locked.log;
  EXPECT_EQ(locked.log.find("survival: started"), std::string::npos) << locked.log;
  EXPECT_EQ(locked.log.find("street: walk started at"), std::string::npos) << locked.log;
}

// The handgun in the night: six pulls of the pad's right trigger fire six
// rounds, counting down from the full clip, and the square button reloads
// the gun. A second run says the same of its night.
TEST_F(Playthrough, TheNightsHandgunFiresSixRoundsAndReloads) {
  std::string route = NightRoute("20 swait 60\n");
  for (int shot = 0; shot < 6; ++shot) route += "20 saxis 0 r2 1\n20 swait 10\n20 saxis 0 r2 0\n20 swait 20\n";
  route += "20 sbutton 0 square 1\n20 swait 10\n20 sbutton 0 square 0\n20 swait 150\n20 slog\n20 squit\n";
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  std::vector<std::string> fired;
  for (const std::string& l : lines)
    if (l.starts_with("survival: round fired, ")) fired.push_back(l);
  EXPECT_EQ(fired, (std::vector<std::string>{"survival: round fired, 14 in the gun", "survival: round fired, 13 in the gun",
                                             "survival: round fired, 12 in the gun", "survival: round fired, 11 in the gun",
                                             "survival: round fired, 10 in the gun", "survival: round fired, 9 in the gun"}))
      << fmt::format("{}", fmt::join(lines, "\n"));
  const auto reload = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.starts_with("survival: reload "); });
  ASSERT_NE(reload, lines.end()) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_GT(reload - lines.begin(), std::find(lines.begin(), lines.end(), fired.back()) - lines.begin());
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// The flashlight's burst from the pad's trigger, twice 2 s apart, at a
// doll risen 4 m ahead: the first burst catches her, the second only
// clicks (the burst's cool-down is far longer). The synthetic player wears no
// chest flashlight, so no chest light is placed. A second run says the same.
TEST_F(Playthrough, TheNightsFlashlightBurstCatchesOnceThenOnlyClicks) {
  std::string route = NightRoute("20 swait 5\n20 sact hold\n20 sact weapon=0\n20 sact spawn=0@4,0\n20 swait 30\n");
  for (int burst = 0; burst < 2; ++burst) route += "20 saxis 0 r2 1\n20 swait 10\n20 saxis 0 r2 0\n20 swait 110\n";
  route += "20 slog\n20 squit\n";
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  std::vector<std::string> bursts;
  for (const std::string& l : lines)
    if (l.starts_with("survival: flashlight burst, ")) bursts.push_back(l);
  EXPECT_EQ(bursts, std::vector<std::string>{"survival: flashlight burst, 1 caught"})
      << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(run.log.find("survival: chest light at "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// The handgun's shot with a sound file of ours in the night's sound folder
// (survival/sounds/shot_handgun.wav under the working folder): the offline
// capture is near silent in the second before the trigger's pull and holds
// the shot within the 100 ms after it, unclipped.
TEST_F(Playthrough, TheNightsFirstShotIsHeardInTheCapture) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  // A 0.25 s crack: a 900 Hz tone and a rattle of noise, both decaying fast.
  std::vector<float> crack(12000);
  std::uint32_t noise = 0x2545F491u;
  for (std::size_t i = 0; i < crack.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    const float t = static_cast<float>(i) / 48000.0f;
    const float rattle = static_cast<float>(noise >> 8) / 8388608.0f - 1.0f;
    crack[i] = 0.5f * std::exp(-t / 0.04f) * (0.6f * std::sin(6.2831853f * 900.0f * t) + 0.4f * rattle);
  }
  std::filesystem::create_directories(dir_ / "survival" / "sounds");
  WriteFileBytes(dir_ / "survival" / "sounds" / "shot_handgun.wav", audio::FloatWave(crack, 1, 48000));

  const Run run = Play(NightRoute("20 swait 5\n20 sact hold\n20 swait 120\n20 slog\n20 saxis 0 r2 1\n20 swait 10\n"
                                  "20 saxis 0 r2 0\n20 swait 60\n20 slog\n20 squit\n"),
                       4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("survival: sound shot_handgun recorded (0.25 s, 1 channel)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("survival: round fired, 14 in the gun"), std::string::npos) << run.log;
  const std::vector<StageMark> marks = StageMarks(run.log);
  ASSERT_GE(marks.size(), 2u) << run.log;
  const std::uint64_t pull = marks[marks.size() - 2].frame;

  const audio::SoxStats before = Between(pull - 60, pull);
  const audio::SoxStats shot = Between(pull, pull + 6);
  ASSERT_TRUE(before.ok) << before.error;
  ASSERT_TRUE(shot.ok) << shot.error;
  EXPECT_LT(std::max(before.maximum, -before.minimum), 0.02) << "before the pull";
  EXPECT_GT(std::max(shot.maximum, -shot.minimum), 0.1) << "the shot";
  EXPECT_LT(std::max(shot.maximum, -shot.minimum), 1.0) << "the shot clips";
}

// The handgun's reload from an empty gun is heard: with no sound file of
// its name the synthesised reload plays, logged by the sound log, and the
// offline capture is silent in the second before the reload's press and
// holds the sound within the 100 ms after it (before the handling sounds
// played, it stayed silent there).
TEST_F(Playthrough, TheNightsReloadIsHeardInTheCapture) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  env_["HV_SURVIVAL_SOUND_LOG"] = "1";
  const Run run = Play(NightRoute("20 swait 5\n20 sact hold\n20 sact clip=0\n20 swait 120\n20 slog\n20 sact reload\n"
                                  "20 swait 60\n20 slog\n20 squit\n"),
                       4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("survival sound: reload_handgun_empty at "), std::string::npos) << run.log;
  const std::vector<StageMark> marks = StageMarks(run.log);
  ASSERT_GE(marks.size(), 2u) << run.log;
  const std::uint64_t press = marks[marks.size() - 2].frame;

  // The act runs in the frame of the mark before it: the second before ends
  // a frame short of it (the cut's millisecond rounding would reach into
  // the sound's first samples).
  const audio::SoxStats before = Between(press - 61, press - 1);
  const audio::SoxStats reload = Between(press, press + 6);
  ASSERT_TRUE(before.ok) << before.error;
  ASSERT_TRUE(reload.ok) << reload.error;
  std::vector<std::string> heard;
  for (const std::string& line : SplitLines(run.log))
    if (line.find("survival sound: ") != std::string::npos || line.find("survival: act ") != std::string::npos)
      heard.push_back(line);
  const std::string night = fmt::format("{}", fmt::join(heard, "\n"));
  EXPECT_LT(std::max(before.maximum, -before.minimum), 0.02) << "before the press at frame " << press << "\n" << night;
  EXPECT_GT(std::max(reload.maximum, -reload.minimum), 0.05) << "the reload\n" << night;
}

// The night's wake-up from the acts ("wake"): the synthetic game's wake-up
// demo plays to its end, no wave starts under it, then the countdown starts
// and wave 1 follows; the enemies' profile lines come every 300 ticks
// throughout. A second run says the same of its night, the profile's times
// apart.
TEST_F(Playthrough, TheNightsWakeUpPlaysItsDemoThenStartsTheCountdown) {
  env_["HV_SURVIVAL_PROF"] = "1";
  const std::string route = NightRoute("20 swait 5\n20 sact wake\n20 swait 1500\n20 slog\n20 squit\n");
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("demo: gc_p00_020 finished at frame 800.0"), std::string::npos) << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(text); }) -
           lines.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(lines.size());
  const std::string joined = fmt::format("{}", fmt::join(lines, "\n"));
  ASSERT_LT(at("survival: act wake"), n) << joined;
  EXPECT_EQ(at("survival: waking on the street via gc_p00_020 at "), at("survival: act wake") + 1) << joined;
  EXPECT_EQ(at("survival: wake-up complete, countdown started"), at("survival: act wake") + 2) << joined;
  ASSERT_LT(at("survival: wave 1 ("), n) << joined;
  EXPECT_GT(at("survival: wave 1 ("), at("survival: wake-up complete, countdown started")) << joined;
  // The profile counts the ticks the enemies are updated, which the demo holds.
  std::vector<std::size_t> profiles;
  for (std::size_t from = run.log.find("survival prof: enemies "); from != std::string::npos;
       from = run.log.find("survival prof: enemies ", from + 1))
    profiles.push_back(from);
  ASSERT_GE(profiles.size(), 2u) << run.log;
  EXPECT_GT(profiles.front(), run.log.find("survival: wake-up complete, countdown started")) << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// Nerith's catch on the synthetic game's street: she rises 4 m ahead of
// the player standing still with the waves held and catches him. The night
// indexes the catch demo gc_p07_030 from the hallway's package when it
// starts, and the catch plays it to its end (kSyntheticCatchDemoFrames) where
// she caught him. On the lowest difficulty a healthy player survives it with
// the catch's damage (0.65 of that difficulty's 120 hp) and the night goes
// on (a doll raised after it rises); above it the catch is lethal and the
// player falls out of it (the ghost's cause, 4) and his results show over
// the catch's black, which stays under the night's HUD. No demo goes missing
// on the way.
TEST_F(Playthrough, NerithsCatchPlaysItsDemoThenTheNightGoesOnOrThePlayerFalls) {
  struct Case {
    int difficulty;
    const char* after;  // the line that follows the demo's end
  };
  const std::string night =
      "20 swait 5\n20 sact hold\n20 sact spawn=4@4,0\n20 swait 600\n20 sact spawn=0@6,0\n20 swait 60\n20 slog\n";
  for (const Case& c : {Case{0, "survival: survived Nerith's catch on wave 0 (42 hp left)"},
                        Case{1, "survival: the player fell on wave 0 (0 kills, best 0, cause 4, out of the catch)"}}) {
    SCOPED_TRACE(c.difficulty);
    const std::filesystem::path ini = dir_ / "hv.ini";
    WriteFileText(ini, fmt::format("[game]\nsurvival_difficulty = {}\n", c.difficulty));
    std::error_code ec;
    std::filesystem::remove(dir_ / "catch_results.png", ec);
    // A lethal catch's results are shot a while after the fall.
    const std::string route =
        NightRoute(night + (c.difficulty == 0 ? "" : "20 snightwait fallen 1 60\n20 swait 180\n20 sshot catch_results.png\n") +
                   "20 squit\n");
    const Run run = Play(route, 4400, game_, {"--seed", "7", "--settings", ini.string()});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    const std::string& log = run.log;
    // Indexed as the night starts, before its start is told.
    const std::size_t indexed =
        log.find(fmt::format("demo: {} indexed from {} (", kSyntheticCatchDemo, kSyntheticCatchPackage));
    const std::size_t started =
        After(log, fmt::format("survival: started (best wave 0, difficulty {}, ", c.difficulty), indexed);
    const std::size_t playing = After(
        log, fmt::format("demo: {} playing ({} frames, ", kSyntheticCatchDemo, kSyntheticCatchDemoFrames), started);
    const std::size_t caught = After(log, "survival: Nerith caught the player on wave 0 (nerith, ", playing);
    const std::size_t finished = After(
        log, fmt::format("demo: {} finished at frame {}.0,", kSyntheticCatchDemo, kSyntheticCatchDemoFrames), caught);
    const std::size_t after = After(log, c.after, finished);
    ASSERT_NE(after, std::string::npos) << log;
    EXPECT_EQ(log.find("survival: Nerith caught the player", caught + 1), std::string::npos) << log;
    const std::size_t lineEnd = log.find('\n', caught);
    EXPECT_NE(log.substr(caught, lineEnd - caught).find(c.difficulty == 0 ? ", survivable)" : ", lethal)"),
              std::string::npos)
        << log.substr(caught, lineEnd - caught);
    if (c.difficulty == 0) {
      EXPECT_EQ(log.find("survival: the player fell"), std::string::npos) << log;
      EXPECT_NE(After(log, "survival: doll rises at ", after), std::string::npos) << "the night goes on\n" << log;
    } else {
      // The catch's fade is black at once and the view never comes back,
      // while the results panel is lettered over it: the fall line in red.
      const std::optional<ScreenshotPicture> results = ReadScreenshot(dir_ / "catch_results.png");
      ASSERT_TRUE(results) << log;
      std::filesystem::copy_file(dir_ / "catch_results.png", std::filesystem::path(HV_BINARY_DIR) / "catch_results.png",
                                 std::filesystem::copy_options::overwrite_existing, ec);
      EXPECT_LE(results->Level(160, 15), 3);
      int red = 0;
      for (int y = 42; y < 56; ++y) {
        for (int x = 100; x < 220; ++x) {
          const std::size_t i = (static_cast<std::size_t>(y) * results->width + static_cast<std::size_t>(x)) * 4;
          const int r = results->rgba[i], g = results->rgba[i + 1], b = results->rgba[i + 2];
          red += r > 90 && g < 50 && r > 4 * g && r > 4 * b ? 1 : 0;
        }
      }
      EXPECT_GT(red, 20) << "the fall line is not lettered over the black";
    }
    EXPECT_EQ(log.find("] warn  demo: "), std::string::npos) << log;
    EXPECT_EQ(log.find("] error"), std::string::npos) << log;
  }
}

// The camera of a shot as its log line gives it ("camera (x y z) yaw Y
// pitch P frame N: <shot>", degrees; yaw 0 looks along -z, positive pitch
// up); none without the line.
struct ShotCamera {
  glm::vec3 position{0.0f};
  float yaw = 0.0f, pitch = 0.0f;
};
std::optional<ShotCamera> ShotCameraOf(const std::string& log, const std::string& shot) {
  static const std::regex line(
      R"(camera \((-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)\) yaw (-?[0-9.]+) pitch (-?[0-9.]+) frame \d+: (\S+))");
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    const std::smatch& m = *it;
    if (m[6].str() != shot) continue;
    return ShotCamera{glm::vec3(std::stof(m[1]), std::stof(m[2]), std::stof(m[3])), std::stof(m[4]),
                      std::stof(m[5])};
  }
  return std::nullopt;
}

// Where a world point falls on a 320 x 180 shot of `camera` with the wake-up
// camera's 50-degree vertical field of view: pixel x (right) and y (down),
// and the depth along the view in z (metres).
glm::vec3 OnShot(const ShotCamera& camera, const glm::vec3& point) {
  const float yaw = glm::radians(camera.yaw), pitch = glm::radians(camera.pitch);
  const glm::vec3 forward(-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch));
  const glm::vec3 right(std::cos(yaw), 0.0f, -std::sin(yaw));
  const glm::vec3 up = glm::cross(right, forward);
  const glm::vec3 d = point - camera.position;
  const float depth = glm::dot(d, forward);
  const float t = std::tan(glm::radians(25.0f));
  return glm::vec3(160.0f + glm::dot(d, right) / depth / (t * 320.0f / 180.0f) * 160.0f,
                   90.0f - glm::dot(d, up) / depth / t * 90.0f, depth);
}

// The wake-up from the acts ("wake") in pictures, under the validation
// layer: the synthetic game's wake-up demo gc_p00_020 fades the street in
// and lays the player's body on its back to its frame 160, gets it up by
// frame 720, and the shots at its frames 80 and 790 (kept in the build
// folder for review as night_wake_80.png and night_wake_790.png) show the
// wake-up camera low over the lying body, then behind and above the
// standing player. The body's pixels are those that change when the same
// night is drawn without the player's model (HV_DRAW_EXCLUDE): they cover
// the body's chest and head where the shot's camera puts them and lie
// nowhere outside the body's outline on the shot. A second run gives the
// same pictures byte for byte.
TEST_F(Playthrough, TheNightsWakeUpIsSeenLowOverTheLyingBodyThenFromBehindTheStandingPlayer) {
  const std::string demo = kSyntheticWakeDemo;
  const char* const shots[2] = {"wake_80.png", "wake_790.png"};
  const std::string route = NightRoute("20 swait 5\n20 sact wake\n20 sdframe " + demo + " 80 600\n20 sshot " +
                                       shots[0] + "\n20 sdframe " + demo + " 790 900\n20 sshot " + shots[1] +
                                       "\n20 squit\n");
  struct Night {
    std::string log;
    std::optional<ScreenshotPicture> pictures[2];
    std::vector<unsigned char> bytes[2];
  };
  const auto play = [&](const char* what) {
    Night night;
    const Run run = Play(route, 4000, game_, {"--seed", "7", "--validation"});
    EXPECT_EQ(run.result.exitCode, 0) << what << "\n" << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << what << "\n" << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << what << "\n" << run.log;
    EXPECT_EQ(run.log.find("gave up"), std::string::npos) << what << "\n" << run.log;
    EXPECT_NE(run.log.find("demo: " + demo + " fade in 0.75 s at frame 10"), std::string::npos) << what;
    for (int i = 0; i < 2; ++i) {
      EXPECT_NE(run.log.find(std::string("screenshot written to ") + shots[i]), std::string::npos)
          << what << "\n" << run.log;
      night.pictures[i] = ReadScreenshot(dir_ / shots[i]);
      if (std::filesystem::exists(dir_ / shots[i])) night.bytes[i] = ReadFileBytes(dir_ / shots[i]);
    }
    night.log = run.log;
    return night;
  };
  const Night night = play("the night");
  for (int i = 0; i < 2; ++i) {
    std::error_code ec;
    std::filesystem::copy_file(dir_ / shots[i], std::filesystem::path(HV_BINARY_DIR) / ("night_" + std::string(shots[i])),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  const Night again = play("the night again");
  env_["HV_DRAW_EXCLUDE"] = std::string(kPlayerModelFile);
  const Night bodiless = play("the night without the player's model");
  env_.erase("HV_DRAW_EXCLUDE");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(night.pictures[i] && again.pictures[i] && bodiless.pictures[i]) << shots[i];
    ASSERT_EQ(night.pictures[i]->width, 320u);
    ASSERT_EQ(night.pictures[i]->height, 180u);
    ASSERT_EQ(bodiless.pictures[i]->rgba.size(), night.pictures[i]->rgba.size());
    EXPECT_TRUE(night.bytes[i] == again.bytes[i]) << shots[i] << " differs between two runs";
  }

  // The wake point (the night wakes the player facing +z) and each shot's camera.
  static const std::regex waking(R"(survival: waking on the street via \S+ at \((-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(night.log, m, waking)) << night.log;
  const glm::vec3 wake(std::stof(m[1]), std::stof(m[2]), std::stof(m[3]));
  const std::optional<ShotCamera> low = ShotCameraOf(night.log, shots[0]);
  const std::optional<ShotCamera> behind = ShotCameraOf(night.log, shots[1]);
  ASSERT_TRUE(low && behind) << night.log;
  // Low over the lying body, some 2 m behind it, looking down at it.
  EXPECT_LT(low->position.y - wake.y, 0.8f);
  EXPECT_GT(low->position.y - wake.y, 0.4f);
  EXPECT_GT(wake.z - low->position.z, 1.5f);
  EXPECT_LT(low->pitch, -5.0f);
  // Behind the standing player and above his head bone (1.6 m), looking
  // ahead about level.
  EXPECT_GT(behind->position.y - wake.y, 1.6f);
  EXPECT_LT(behind->position.y - wake.y, 2.0f);
  EXPECT_GT(wake.z - behind->position.z, 1.0f);
  EXPECT_LT(std::abs(behind->pitch), 5.0f);

  // The body's bones in the world: lying at frame 80, standing at 790.
  const std::vector<player::BoneDef> bones = player::HumanoidBones();
  const glm::vec3 waist = bones[0].position;
  const auto lying = [&](const glm::vec3& bind) {
    const glm::vec3 o = bind - waist;
    return wake + glm::vec3(0.0f, kSyntheticWakeLyingWaist, 0.0f) + glm::vec3(o.x, o.z, -o.y);
  };
  const auto standing = [&](const glm::vec3& bind) { return wake + bind; };
  const auto boneAt = [&](const char* name) {
    for (const player::BoneDef& b : bones)
      if (b.name == name) return b.position;
    ADD_FAILURE() << name;
    return glm::vec3(0.0f);
  };

  struct Shot {
    const ShotCamera& camera;
    std::function<glm::vec3(const glm::vec3&)> pose;
  };
  const Shot wanted[2] = {{*low, lying}, {*behind, standing}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(shots[i]);
    const ScreenshotPicture& with = *night.pictures[i];
    const ScreenshotPicture& without = *bodiless.pictures[i];
    // A lit street, not a black or flat screen.
    EXPECT_FALSE(with.Flat());
    std::size_t lit = 0;
    for (int y = 0; y < 180; ++y)
      for (int x = 0; x < 320; ++x) lit += with.Level(x, y) > 30 ? 1 : 0;
    EXPECT_GT(lit, 320u * 180u / 20u) << "lit pixels";

    // The body's outline on the shot: each bone's point widened by 0.2 m
    // at its depth.
    float x0 = 320.0f, y0 = 180.0f, x1 = 0.0f, y1 = 0.0f;
    for (const player::BoneDef& b : bones) {
      const glm::vec3 at = OnShot(wanted[i].camera, wanted[i].pose(b.position));
      ASSERT_GT(at.z, 0.5f) << b.name;
      const float margin = 0.2f / at.z / std::tan(glm::radians(25.0f)) * 90.0f;
      x0 = std::min(x0, at.x - margin), x1 = std::max(x1, at.x + margin);
      y0 = std::min(y0, at.y - margin), y1 = std::max(y1, at.y + margin);
    }
    const auto differs = [&](int x, int y) {
      const std::size_t p = (static_cast<std::size_t>(y) * 320 + static_cast<std::size_t>(x)) * 4;
      for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(with.rgba[p + c] - without.rgba[p + c]) > 8) return true;
      return false;
    };
    std::size_t body = 0, outside = 0;
    for (int y = 0; y < 180; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (!differs(x, y)) continue;
        ++body;
        if (x < x0 || x > x1 || y < y0 || y > y1) ++outside;
      }
    }
    EXPECT_GT(body, 400u) << "the body's pixels";
    EXPECT_EQ(outside, 0u) << "pixels changed by the body outside its outline (" << x0 << " " << y0 << ")-(" << x1
                           << " " << y1 << ")";
    // Its chest and head, where the camera puts them, hide the lit street
    // behind them: the unlit body is dark there.
    for (const char* name : {"SKL_002_CHEST", "SKL_004_HEAD"}) {
      const glm::vec3 at = OnShot(wanted[i].camera, wanted[i].pose(boneAt(name)));
      const int x = static_cast<int>(std::lround(at.x)), y = static_cast<int>(std::lround(at.y));
      ASSERT_TRUE(x >= 1 && x < 319 && y >= 1 && y < 179) << name << " at " << at.x << " " << at.y;
      const double street = without.Mean(x - 1, y - 1, x + 2, y + 2), onBody = with.Mean(x - 1, y - 1, x + 2, y + 2);
      EXPECT_GT(street, 9.0) << name << " at " << x << " " << y << ": the street behind it";
      EXPECT_LT(onBody, 0.25 * street) << name << " at " << x << " " << y;
    }
  }
  // The camera moved between the shots, and the picture with it.
  EXPECT_GT(behind->position.y - low->position.y, 0.8f);
  std::size_t moved = 0;
  for (std::size_t p = 0; p + 4 <= night.pictures[0]->rgba.size(); p += 4)
    for (std::size_t c = 0; c < 3; ++c)
      if (std::abs(night.pictures[0]->rgba[p + c] - night.pictures[1]->rgba[p + c]) > 24) {
        ++moved;
        break;
      }
  EXPECT_GT(moved, 320u * 180u / 10u) << "pixels that differ between the two shots";
}

// The angle in degrees from the picture's horizontal of the main axis of
// its lit pixels (a level above 75 of 765), weighted by their level: about
// 0 for the flashlight's pool on level ground ahead, far from 0 when the
// view is rolled onto its side.
double LitAxisDegrees(const ScreenshotPicture& picture) {
  double n = 0.0, mx = 0.0, my = 0.0, xx = 0.0, yy = 0.0, xy = 0.0;
  for (int pass = 0; pass < 2; ++pass) {
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        const int level = picture.Level(static_cast<int>(x), static_cast<int>(y));
        if (level <= 75) continue;
        const double w = level, dx = x - mx, dy = y - my;
        if (pass == 0) {
          n += w;
          mx += w * x;
          my += w * y;
        } else {
          xx += w * dx * dx;
          yy += w * dy * dy;
          xy += w * dx * dy;
        }
      }
    }
    if (pass == 0 && n > 0.0) {
      mx /= n;
      my /= n;
    }
  }
  return 0.5 * std::atan2(2.0 * xy, xx - yy) * 180.0 / 3.14159265358979;
}

// The night's first wave stands around a player who does nothing: the
// dolls (in the synthetic doll's body) walk up and strike, each blow
// logged, until the player falls on wave 1, once (some 1,700 ticks into the
// night). Seconds after the fall the street is cleared ("quiet": no doll
// stands over the body to hide the light) and the view lies on the ground
// rolled onto its side: the flashlight's pool in the last frame stands far
// from level. The picture is kept in the build folder for review. A second
// run says the same of its night.
TEST_F(Playthrough, ANightStoodStillEndsWithThePlayerFallingOnTheFirstWave) {
  const std::string route = NightRoute("20 swait 2200\n20 sact quiet\n20 swait 200\n20 slog\n20 squit\n");
  const std::filesystem::path shot = dir_ / "fallen.png";
  // The view itself: the results screen would cover it.
  env_["HV_SURVIVAL_HUD"] = "0";
  const Run run = Play(route, 4400, game_, {"--seed", "7", "--screenshot", shot.string()});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_GT(count("survival: doll rises at "), 0) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_GT(count("survival: player hit for "), 0) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(count("survival: the player fell on wave 1 (0 kills, best 1, cause "), 1)
      << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(count("survival: the player fell"), 1) << fmt::format("{}", fmt::join(lines, "\n"));
  const auto first = [&](const std::string& prefix) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_LT(first("survival: player hit for "), first("survival: the player fell"));
  EXPECT_LT(first("survival: the player fell"), first("survival: act quiet"));
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> fallen = ReadScreenshot(shot);
  ASSERT_TRUE(fallen) << run.log;
  std::error_code ec;
  std::filesystem::copy_file(shot, std::filesystem::path(HV_BINARY_DIR) / "night_fallen_eyes.png",
                             std::filesystem::copy_options::overwrite_existing, ec);
  EXPECT_GT(std::abs(LitAxisDegrees(*fallen)), 30.0);

  const Run again = Play(route, 4400, game_, {"--seed", "7", "--screenshot", shot.string()});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// The same night's fall with the survival HUD on: the last frame, long after
// the fall, is the results screen over the view. Above the panel the view
// shows through the background (0.035, 0.004, 0.004 at 0.9) as in the
// ui-shot's probe; the fall line is lettered in red in the middle; the
// corners keep the danger vignette's red under the background. With
// HV_SURVIVAL_HUD=0 the same frame shows the view alone.
TEST_F(Playthrough, ANightStoodStillEndsOnTheResultsScreen) {
  const HudPictures pictures =
      HudOnAndOff(NightRoute("20 swait 2400\n20 slog\n20 squit\n"), 4400, "night_results", [](const std::string& log) {
        EXPECT_NE(log.find("survival: the player fell on wave 1 "), std::string::npos) << log;
      });
  const std::optional<ScreenshotPicture>& on = pictures.on;
  const std::optional<ScreenshotPicture>& off = pictures.off;
  ASSERT_TRUE(on && off);
  ASSERT_EQ(on->width, 320u);
  ASSERT_EQ(on->height, 180u);
  const auto channel = [](const ScreenshotPicture& p, int x, int y, int c) {
    return static_cast<int>(p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4 + c]);
  };
  // Canvas (640, 60) at the quarter scale, the ui-shot's probe: inside the
  // vignette's clear middle, above the shade and the texts, the dark view
  // under the dark red background. (The frame's output curve darkens such
  // low levels further than the ui-shot's plain target: red 4 for its 8.)
  ASSERT_LE(off->Level(160, 15), 12);
  EXPECT_GE(channel(*on, 160, 15, 0), 3);
  EXPECT_GE(channel(*on, 160, 15, 0), channel(*on, 160, 15, 1) + 3);
  EXPECT_GE(channel(*on, 160, 15, 0), channel(*on, 160, 15, 2) + 3);
  // The fall line ("You fell on wave 1", scale 1.5) in red. The lettering's
  // red has about seven times as much red as green (160, 24, 18); the
  // flashlight's pool on the brick behind it is brown, at most half green
  // (95, 45, 21 on the lit edges), and is not lettering.
  const auto lettering = [&](const ScreenshotPicture& p, int x, int y) {
    const int r = channel(p, x, y, 0), g = channel(p, x, y, 1), b = channel(p, x, y, 2);
    return r > 90 && g < 50 && r > 4 * g && r > 4 * b;
  };
  int red = 0, redOff = 0;
  for (int y = 42; y < 56; ++y) {
    for (int x = 100; x < 220; ++x) {
      red += lettering(*on, x, y) ? 1 : 0;
      redOff += lettering(*off, x, y) ? 1 : 0;
    }
  }
  EXPECT_GT(red, 20);
  EXPECT_EQ(redOff, 0);
  // The corner: the danger vignette's red at 0.51 under the background.
  EXPECT_GT(channel(*on, 0, 0, 0), channel(*on, 0, 0, 1) + 4);
  EXPECT_GT(channel(*on, 0, 0, 0), channel(*on, 160, 15, 0));
  // Off, the frame has no HUD: the view's own level, far brighter than the
  // results' background allows.
  EXPECT_GT(off->Mean(), on->Mean());
}

// Ten seconds into the night, wave 1 is under way: the running HUD shows
// its header ("Wave 1" centred at the top line, 22) and the weapon strip
// of the flashlight and the handgun (89.6 units from 1150.4 to 1240, its
// line 134 or, with carried items, 154 above the bottom line 698), as the
// strip's ui-shot probes expect them. With HV_SURVIVAL_HUD=0 the same frame
// has neither.
TEST_F(Playthrough, ANightsFirstWaveShowsItsHeaderAndWeaponStrip) {
  const HudPictures pictures =
      HudOnAndOff(NightRoute("20 swait 600\n20 slog\n20 squit\n"), 3000, "night_wave1", [](const std::string& log) {
        EXPECT_EQ(log.find("survival: the player fell"), std::string::npos) << log;
      });
  const std::optional<ScreenshotPicture>& on = pictures.on;
  const std::optional<ScreenshotPicture>& off = pictures.off;
  ASSERT_TRUE(on && off);
  ASSERT_EQ(on->width, 320u);
  ASSERT_EQ(on->height, 180u);
  // Pixels brighter than `level` (red + green + blue) in a box of the
  // quarter-scale picture.
  const auto lit = [](const ScreenshotPicture& p, int x0, int y0, int x1, int y1, int level) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += p.Level(x, y) > level ? 1 : 0;
    }
    return n;
  };
  // The header's lettering around canvas (640, 22..40).
  EXPECT_GT(lit(*on, 140, 4, 180, 10, 300), 4);
  EXPECT_EQ(lit(*off, 140, 4, 180, 10, 300), 0);
  // The strip without carried items: its line at 564, the handgun held from
  // 1200.9 in white at 0.95 (its barrel 568.6 to 574.35), its rule at 590;
  // the flashlight from 1150.4 dimmer.
  EXPECT_GT(on->Level(304, 142), 300);
  EXPECT_GT(on->Level(304, 147), 250);
  EXPECT_LE(off->Level(304, 142), 60);
  EXPECT_GT(lit(*on, 287, 133, 312, 152, 300), 20);
  EXPECT_EQ(lit(*off, 287, 133, 312, 152, 300), 0);
  // Nothing of the strip above its line, nor left of its start.
  EXPECT_EQ(lit(*on, 287, 120, 312, 140, 300), 0);
  EXPECT_EQ(lit(*on, 270, 133, 286, 152, 150), 0);
}

// The brightest pixel's level of a picture.
int PeakLevel(const ScreenshotPicture& picture) {
  int peak = 0;
  for (std::uint32_t y = 0; y < picture.height; ++y)
    for (std::uint32_t x = 0; x < picture.width; ++x)
      peak = std::max(peak, picture.Level(static_cast<int>(x), static_cast<int>(y)));
  return peak;
}

// The same night seen from outside ("sthird"): once the player falls, the
// body falls as a ragdoll and the camera swings behind it and turns to look
// at it, upright, instead of lying rolled on the ground: the lit street's
// pool lies level. So too for a player standing with his back 0.3 m from
// the street's wall line: the camera stays on his side of the wall.
TEST_F(Playthrough, ANightStoodStillInThirdPersonEndsLookingAtTheFallenBody) {
  struct Case {
    const char* what;
    const char* place;  // route lines before the wait
    const char* kept;   // the picture's name in the build folder
  };
  const Case cases[] = {
      {"in the open", "", "night_fallen_third.png"},
      {"back to a wall", "20 steleport 11.7 0 60\n20 sface 0 1.5 60\n", "night_fallen_third_wall.png"},
  };
  env_["HV_SURVIVAL_HUD"] = "0";  // the view itself, not the results over it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string route = NightRoute(std::string("20 sthird 1\n") + c.place + "20 swait 2400\n20 slog\n20 squit\n");
    const std::filesystem::path shot = dir_ / "fallen_third.png";
    const Run run = Play(route, 4400, game_, {"--seed", "7", "--screenshot", shot.string()});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("third person: on"), std::string::npos);
    const std::vector<std::string> lines = NightLines(run.log);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("survival: the player fell on wave 1 "); }),
              1)
        << fmt::format("{}", fmt::join(lines, "\n"));
    const std::optional<ScreenshotPicture> fallen = ReadScreenshot(shot);
    ASSERT_TRUE(fallen) << run.log;
    std::error_code ec;
    std::filesystem::copy_file(shot, std::filesystem::path(HV_BINARY_DIR) / c.kept,
                               std::filesystem::copy_options::overwrite_existing, ec);
    // Lying on the ground the eye would see the pool rolled far off level
    // (the first-person test's 30 degrees and more); the camera behind the
    // body stands upright over the lit street.
    EXPECT_GT(PeakLevel(*fallen), 40);
    EXPECT_LT(std::abs(LitAxisDegrees(*fallen)), 15.0);
  }
}

// The night played by its automatic player that never fights: the player
// falls on wave 1, the automatic fire after the fall retries at the same
// difficulty, and the night begins again from the first wave. A second run
// says the same of its night.
TEST_F(Playthrough, APassiveAutomaticNightRetriesAfterTheFallFromTheFirstWave) {
  const std::string route = NightRoute("20 swait 3200\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_AUTO"] = "1";
  env_["HV_SURVIVAL_PASSIVE"] = "1";
  const Run run = Play(route, 5400, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  const auto first = [&](const std::string& prefix, std::vector<std::string>::const_iterator from) {
    return std::find_if(from, lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  const auto fell = first("survival: the player fell on wave 1 (", lines.begin());
  ASSERT_NE(fell, lines.end()) << all;
  EXPECT_LT(first("survival: wave 1 (", lines.begin()), fell) << all;
  const auto retried = first("survival: retry", fell);
  ASSERT_NE(retried, lines.end()) << all;
  EXPECT_EQ(*retried, "survival: retry (difficulty 1)") << all;
  EXPECT_EQ(std::count_if(fell, retried, [](const std::string& l) { return l.starts_with("survival: wave "); }), 0)
      << all;
  EXPECT_NE(first("survival: wave 1 (", retried), lines.end()) << all;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 5400, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// The survival profile lives in hv.ini: a night the player falls in pays its
// credits into game.survival_profile, the next run starts from them, and a
// profile line that does not parse starts from the defaults without losing
// the file's other settings.
TEST_F(Playthrough, ANightsPayoutIsKeptInTheSettingsFileAcrossRuns) {
  program_ = InstallHvCopy(dir_ / "bin");
  env_["HV_HEADLESS_USER_DATA"] = "1";
  const std::filesystem::path ini = dir_ / "bin" / "data" / "hv.ini";
  std::filesystem::create_directories(ini.parent_path());
  std::string route = Route();
  const std::string ending = "20 sstep 28 600\n";
  const std::size_t endAt = route.find(ending);
  ASSERT_NE(endAt, std::string::npos);
  // Wave 3 at once: the fall in it pays the two waves before it.
  route = route.substr(0, endAt + ending.size()) +
          "20 sstreet\n20 swait 30\n20 ssurvival\n20 sact wave=3\n20 swait 2200\n20 squit\n";
  const std::vector<std::string> args = {"--seed", "7", "--log", (dir_ / "hv.log").string()};
  const auto payout = [](const std::string& log) {
    static const std::regex line(R"(survival: run payout \+\$(\d+) .* -> total \$(\d+))");
    std::smatch m;
    return std::regex_search(log, m, line) ? std::pair(std::stoi(m[1]), std::stoi(m[2])) : std::pair(-1, -1);
  };

  WriteFileText(ini, "[crosshair]\nshape = 3\n\n[game]\nsurvival_profile = \"credits=500\"\n");
  const Run first = Play(route, 4400, game_, args);
  ASSERT_EQ(first.result.exitCode, 0) << first.result.err << "\n" << first.log;
  ASSERT_NE(first.log.find("survival: the player fell on wave 3"), std::string::npos) << first.log;
  const auto [paid, total] = payout(first.log);
  ASSERT_GT(paid, 0) << first.log;
  EXPECT_EQ(total, 500 + paid);
  std::string settings = ReadFileText(ini);
  EXPECT_NE(settings.find(fmt::format(";credits={};", total)), std::string::npos) << settings;
  EXPECT_NE(settings.find("shape = 3"), std::string::npos) << settings;

  const Run second = Play(route, 4400, game_, args);
  ASSERT_EQ(second.result.exitCode, 0) << second.result.err << "\n" << second.log;
  EXPECT_EQ(payout(second.log), std::pair(paid, total + paid)) << second.log;

  // A line that does not parse: the defaults, and the other settings kept.
  WriteFileText(ini, "[crosshair]\nshape = 3\n\n[game]\nsurvival_profile = \"credits;;=x;cp9=\"\n");
  const Run third = Play(route, 4400, game_, args);
  ASSERT_EQ(third.result.exitCode, 0) << third.result.err << "\n" << third.log;
  EXPECT_EQ(payout(third.log), std::pair(paid, paid)) << third.log;
  settings = ReadFileText(ini);
  EXPECT_NE(settings.find(fmt::format(";credits={};", paid)), std::string::npos) << settings;
  EXPECT_NE(settings.find("shape = 3"), std::string::npos) << settings;
}

// --third-person turns the third-person view on for the run it is given to
// and leaves hv.ini's switch as it was; a run without it takes hv.ini's.
TEST_F(Playthrough, TheThirdPersonSwitchTurnsTheViewOnForItsRunAlone) {
  program_ = InstallHvCopy(dir_ / "bin");
  env_["HV_HEADLESS_USER_DATA"] = "1";
  const std::filesystem::path ini = dir_ / "bin" / "data" / "hv.ini";
  std::filesystem::create_directories(ini.parent_path());
  const std::string settings = "[crosshair]\nshape = 3\n\n[camera]\nthird_person = 0\n";
  const std::string route = "20 swait 30\n20 squit\n";
  const std::vector<std::string> log = {"--log", (dir_ / "hv.log").string()};
  struct Case {
    const char* what;
    bool withSwitch;
    bool on;
  };
  for (const Case& c : {Case{"with --third-person", true, true}, Case{"without it", false, false}}) {
    SCOPED_TRACE(c.what);
    WriteFileText(ini, settings);
    std::vector<std::string> args = log;
    if (c.withSwitch) args.push_back("--third-person");
    const Run run = Play(route, 200, game_, args);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("third person: on") != std::string::npos, c.on) << run.log;
    const std::string after = ReadFileText(ini);
    EXPECT_NE(after.find("\nthird_person = 0\n"), std::string::npos) << after;
    EXPECT_NE(after.find("shape = 3"), std::string::npos) << after;
  }
}

// A night fought by itself: the automatic player (HV_SURVIVAL_AUTO) aims,
// fires and reloads through the first wave of the synthetic game's street
// (dolls in the synthetic doll's body), killing each, until the wave is cleared.
// Two runs say the same of their night, with the enemies' bodies physical
// and, in two more, without (HV_SURVIVAL_PHYSICS=0): nothing depends on the
// clock.
TEST_F(Playthrough, ANightFoughtByItselfClearsTheFirstWave) {
  const std::string route = NightRoute("20 swait 7000\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_AUTO"] = "1";
  for (const char* physics : {"1", "0"}) {
    SCOPED_TRACE(physics);
    env_["HV_SURVIVAL_PHYSICS"] = physics;
    const Run run = Play(route, 10800, game_, {"--seed", "7"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    const std::vector<std::string> lines = NightLines(run.log);
    const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
    const auto at = [&](const std::string& prefix) {
      return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }) -
             lines.begin();
    };
    const auto n = static_cast<std::ptrdiff_t>(lines.size());
    ASSERT_LT(at("survival: wave 1 ("), n) << all;
    ASSERT_LT(at("survival: doll rises at "), n) << all;
    ASSERT_LT(at("survival: round fired, "), n) << all;
    ASSERT_LT(at("survival: doll down (1 kills)"), n) << all;
    ASSERT_LT(at("survival: wave 1 cleared"), n) << all;
    EXPECT_LT(at("survival: wave 1 ("), at("survival: doll rises at "));
    EXPECT_LT(at("survival: doll rises at "), at("survival: round fired, "));
    EXPECT_LT(at("survival: round fired, "), at("survival: doll down (1 kills)"));
    EXPECT_LT(at("survival: doll down (1 kills)"), at("survival: wave 1 cleared"));
    // Later waves may fell the player; the first is fought through unhurt enough.
    EXPECT_LT(at("survival: wave 1 cleared"), at("survival: the player fell")) << all;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

    const Run again = Play(route, 10800, game_, {"--seed", "7"});
    ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
    EXPECT_EQ(NightLines(again.log), lines);
  }
}

// Acts from the input script on the night: "hold" keeps the first wave from
// starting, "spawn=" asks for a doll 8 m ahead (she rises there in the
// synthetic game's doll body) and "wave=10"
// starts wave 10 on the next tick. A second run says the same of its night.
TEST_F(Playthrough, TheNightsActsHoldTheWavesAndStartWaveTen) {
  const std::string route = NightRoute(
      "20 swait 5\n20 sact hold\n20 swait 400\n20 sact spawn=0@8,0\n20 swait 100\n20 sact wave=10\n20 swait 30\n"
      "20 slog\n20 squit\n");
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(text); }) -
           lines.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(lines.size());
  ASSERT_LT(at("survival: started"), n) << run.log;
  ASSERT_LT(at("survival: act hold"), n) << run.log;
  ASSERT_LT(at("survival: act spawn=0@8,0"), n) << run.log;
  ASSERT_LT(at("survival: act wave=10"), n) << run.log;
  ASSERT_LT(at("survival: wave 10 ("), n) << run.log;
  EXPECT_LT(at("survival: started"), at("survival: act hold"));
  EXPECT_LT(at("survival: act hold"), at("survival: act spawn=0@8,0"));
  EXPECT_LT(at("survival: act spawn=0@8,0"), at("survival: act wave=10"));
  EXPECT_LT(at("survival: act wave=10"), at("survival: wave 10 ("));
  // Next comes wave 10's siren warning, then the wave.
  EXPECT_EQ(at("survival: warning pc_survival_omen_siren"), at("survival: act wave=10") + 1)
      << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(at("survival: wave 10 ("), at("survival: act wave=10") + 2) << fmt::format("{}", fmt::join(lines, "\n"));
  // Held: no wave before the act, wave 10 the only one.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("survival: wave "); }),
            1)
      << run.log;
  // The player stands at the street walk's start (-1.15, 27), facing up the
  // street: 8 m ahead is z 35.
  EXPECT_EQ(at("survival: act spawn=0@8,0") + 1, at("survival: doll rises at (-1.1 0.0 35.0), "))
      << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// A wave's task in the night: "sact mission=1" gives wave 3 the fuse (and its
// blackout), which goes on a wall by a doorway up the street; "sact look="
// stands the player before the meter box and the acts' held use restores it
// in 2.5 s, for its reward. A second run on the same seed tells the same
// story.
TEST_F(Playthrough, TheNightsFuseTaskIsPlacedAndDoneByHoldingUse) {
  const std::string route = NightRoute(
      "20 swait 5\n20 sact hold\n20 sact unhurt\n20 sact mission=1\n20 sact wave=3\n20 swait 30\n"
      "20 sact look=1.5,0\n20 swait 2\n20 sact use+\n20 swait 240\n20 sact use-\n20 swait 10\n20 slog\n20 squit\n");
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const auto at = [&](const std::string& text) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(text); }) -
           lines.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(lines.size());
  ASSERT_LT(at("survival: wave 3 ("), n) << run.log;
  // From the walk's start a doorway always lies beyond 10 m: the fuse is placed.
  EXPECT_EQ(at("survival: no place found for wave 3's task"), n);
  ASSERT_LT(at("survival: wave 3's task pc_survival_task_fuse (1 things, the first at "), n)
      << fmt::format("{}", fmt::join(lines, "\n"));
  ASSERT_LT(at("survival: looking at the task's thing"), n) << fmt::format("{}", fmt::join(lines, "\n"));
  ASSERT_LT(at("survival: wave 3's task done (+860)"), n) << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_LT(at("survival: wave 3 ("), at("survival: wave 3's task pc_survival_task_fuse"));
  EXPECT_LT(at("survival: looking at the task's thing"), at("survival: act use+"));
  EXPECT_LT(at("survival: act use+"), at("survival: wave 3's task done (+860)"));
  EXPECT_LT(at("survival: wave 3's task done (+860)"), at("survival: act use-"));
  // The wave's blackout fell before the fuse was restored.
  EXPECT_LT(at("survival: the street's lights go out on wave 3"), at("survival: wave 3's task done (+860)"))
      << fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// The melee in the night: with the waves held, a doll rises 8 m ahead and
// walks up to the player, who shoves her once she stands at arm's length
// (the stamina's cost in the shove's line) and then, given a pipe, swings it
// at her; both land on her. A second run says the same of its night.
TEST_F(Playthrough, TheNightsShoveAndPipeSwingLandOnTheEnemyAtArmsLength) {
  const std::string route =
      NightRoute("20 swait 5\n20 sact hold\n20 swait 400\n20 sact spawn=0@8,0\n20 swait 300\n20 sact melee\n"
                 "20 swait 60\n20 sact pipe\n20 swait 5\n20 sact melee\n20 swait 90\n20 slog\n20 squit\n");
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  const auto from = [&](std::ptrdiff_t start, const std::string& text) {
    return std::find_if(lines.begin() + start, lines.end(), [&](const std::string& l) { return l.starts_with(text); }) -
           lines.begin();
  };
  const auto n = static_cast<std::ptrdiff_t>(lines.size());
  const std::ptrdiff_t shove = from(0, "survival: act melee");
  ASSERT_LT(shove, n) << all;
  EXPECT_EQ(lines[static_cast<std::size_t>(shove) + 1], "survival: shove (70 % stamina left)") << all;
  const std::ptrdiff_t pipe = from(shove, "survival: act pipe");
  ASSERT_LT(pipe, n) << all;
  EXPECT_EQ(from(shove, "survival: the shove lands on "), from(shove, "survival: the shove lands on 1")) << all;
  EXPECT_LT(from(shove, "survival: the shove lands on 1"), pipe) << all;
  const std::ptrdiff_t swing = from(pipe, "survival: act melee");
  ASSERT_LT(swing, n) << all;
  EXPECT_LT(from(swing, "survival: the pipe lands on 1"), n) << all;
  // The swing costs no stamina: no shove line after the pipe came.
  EXPECT_EQ(from(pipe, "survival: shove ("), n) << all;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// The chest flashlight in the night: two presses at rest send the free hand
// to the switch and two during the handgun's reload toggle at once; either
// way each press logs one toggle, the light's state alternating, after its
// own press and before the next. A second run says the same.
TEST_F(Playthrough, EachFlashlightPressInTheNightTogglesTheLightOnce) {
  const std::string route = NightRoute(
      "20 swait 60\n20 sact flashclick\n20 swait 60\n20 sact flashclick\n20 swait 60\n"
      "20 saxis 0 r2 1\n20 swait 10\n20 saxis 0 r2 0\n20 swait 20\n"
      "20 sbutton 0 square 1\n20 swait 10\n20 sbutton 0 square 0\n20 swait 5\n"
      "20 sact flashclick\n20 swait 10\n20 sact flashclick\n20 swait 120\n20 slog\n20 squit\n");
  // The presses, the toggles and the reload's start, in order, after the night started.
  const auto story = [](const std::string& log) {
    std::vector<std::string> out;
    bool started = false;
    for (const std::string& line : SplitLines(log)) {
      started = started || line.find("survival: started") != std::string::npos;
      if (!started) continue;
      for (const char* part : {"survival: act flashclick", "street: flashlight ", "survival: reload "})
        if (const std::size_t at = line.find(part); at != std::string::npos) {
          out.push_back(part == std::string("survival: reload ") ? std::string(part) : line.substr(at));
          break;
        }
    }
    return out;
  };
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = story(run.log);
  const std::string joined = fmt::format("{}", fmt::join(lines, "\n"));
  ASSERT_EQ(lines.size(), 9u) << joined << "\n" << run.log;
  const std::vector<std::size_t> presses = {0, 2, 5, 7}, toggles = {1, 3, 6, 8};
  for (const std::size_t i : presses) EXPECT_EQ(lines[i], "survival: act flashclick") << joined;
  EXPECT_EQ(lines[4], "survival: reload ") << joined;
  for (std::size_t k = 0; k < toggles.size(); ++k) {
    const std::string& line = lines[toggles[k]];
    ASSERT_TRUE(line == "street: flashlight on" || line == "street: flashlight off") << joined;
    if (k > 0) {
      EXPECT_NE(line, lines[toggles[k - 1]]) << joined;
    }
  }
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(story(again.log), lines);
}

// The night on the street seen from the eyes with the handgun, a second of
// it and then `pictures` frames in a row, each kept as a picture: a headless
// run draws only the frames it keeps, and so poses the arms only on those.
std::string EyesNightRoute(int pictures) {
  if (RouteToTheEnding().empty()) return {};
  std::string route = NightRoute("20 swait 60\n");
  // A wait of 2 ends on the next frame (one of 1 ends on its own).
  for (int i = 0; i < pictures; ++i) route += fmt::format("20 sshot eyes-{:02}.png\n20 swait 2\n", i);
  return route + "20 squit\n";
}

// The arms' diagnostics on the night from the eyes: under HV_SURVIVAL_ARM_LOG
// the wrist and arm lines come on every 30th frame only (two or three of 61
// frames in a row), and the folder of HV_SURVIVAL_HAND_DUMP gets the handgun's
// files at the hip, whose OBJ an independent reader loads with the vertices
// of the dump meshes.
TEST_F(Playthrough, ANightFromTheEyesWritesTheArmLinesAndTheHandDump) {
  const std::string route = EyesNightRoute(61);
  ASSERT_FALSE(route.empty());
  const std::filesystem::path hands = dir_ / "hands";
  std::filesystem::create_directories(hands);
  env_["HV_SURVIVAL_ARM_LOG"] = "1";
  env_["HV_SURVIVAL_HAND_DUMP"] = hands.string();
  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  EXPECT_TRUE(std::filesystem::exists(dir_ / "eyes-60.png")) << run.log;
  const int wrists = Count(run.log, "info  survival wrist: ");
  EXPECT_GE(wrists, 2) << run.log;
  EXPECT_LE(wrists, 3) << run.log;
  EXPECT_EQ(Count(run.log, "info  survival arm: target ("), wrists) << run.log;
  EXPECT_EQ(Count(run.log, "info  survival arm: left "), wrists) << run.log;

  for (const auto& entry : std::filesystem::directory_iterator(hands))
    EXPECT_TRUE(entry.path().filename().string().starts_with("hand_1_hip.")) << entry.path();
  const ObjSummary obj = ReadObjSummary(hands / "hand_1_hip.obj");
  ASSERT_TRUE(obj.read) << obj.error;
  ASSERT_FALSE(obj.objects.empty());
  EXPECT_EQ(obj.objects[0], "right");
  EXPECT_GT(obj.faces, 0u);
  EXPECT_EQ(obj.outside, 0u);
  // The dump meshes as the .rig file lists them: the OBJ holds the right
  // one, and the left one when the left hand is shown.
  const std::string rig = ReadFileText(hands / "hand_1_hip.rig");
  const int right = Count(rig, "\nvertex 0 "), left = Count(rig, "\nvertex 1 ");
  EXPECT_GT(right, 0) << rig.substr(0, 2000);
  const bool leftShown = obj.objects.size() == 2;
  EXPECT_EQ(obj.vertices.size(), static_cast<std::size_t>(right + (leftShown ? left : 0)));
  EXPECT_EQ(Count(ReadFileText(hands / "hand_1_hip.bones"), "\n"), static_cast<int>(obj.vertices.size()));
  EXPECT_NE(ReadFileText(hands / "hand_1_hip.parts").find("\neye "), std::string::npos);
  EXPECT_NE(ReadFileText(hands / "hand_1_hip.joints").find("SKL_023_RHAND "), std::string::npos);
}

// The left hand in the first person with the shotgun: the hand dump of its
// hip pose puts the left hand (its bone in the gun's frame) within 3 cm of the
// gun's grip, the built-in shotgun's support point; two runs give the same
// dump, and the frame is kept for review (build/test/left_hand_shotgun.png).
TEST_F(Playthrough, ANightFromTheEyesWithTheShotgunPutsTheLeftHandOnItsGrip) {
  if (RouteToTheEnding().empty()) GTEST_SKIP() << "no route";
  // The arms are posed on the frames a picture is taken; 31 in a row hold a
  // dump frame (every 30th).
  std::string night = "20 sact weapon=2\n20 swait 90\n";
  for (int i = 0; i < 31; ++i) night += fmt::format("20 sshot shotgun-{:02}.png\n20 swait 2\n", i);
  const std::string route = NightRoute(night + "20 squit\n");
  const auto dumpOf = [&](const std::filesystem::path& hands) {
    std::filesystem::create_directories(hands);
    env_["HV_SURVIVAL_HAND_DUMP"] = hands.string();
    const Run run = Play(route, 4000, game_, {"--seed", "7", "--validation"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    std::string files;
    for (const auto& entry : std::filesystem::directory_iterator(hands)) files += entry.path().filename().string() + " ";
    EXPECT_TRUE(std::filesystem::exists(hands / "hand_2_hip.parts")) << "the dump holds " << files;
    return ReadFileText(hands / "hand_2_hip.parts");
  };
  const std::string parts = dumpOf(dir_ / "hands");
  ASSERT_FALSE(parts.empty());
  std::error_code ignored;
  std::filesystem::copy_file(dir_ / "shotgun-30.png", std::filesystem::path(HV_BINARY_DIR) / "left_hand_shotgun.png",
                             std::filesystem::copy_options::overwrite_existing, ignored);
  // "hand" and the sixteen values of the hand's matrix, column by column.
  const std::size_t at = parts.find("\nhand ");
  ASSERT_NE(at, std::string::npos) << parts;
  std::istringstream line(parts.substr(at + 6, parts.find('\n', at + 1) - at - 6));
  float m[16] = {};
  for (float& v : m) ASSERT_TRUE(line >> v) << parts;
  const glm::vec3 hand(m[12], m[13], m[14]);
  const glm::vec3 grip(0.045f, -0.045f, -0.05f);  // the built-in shotgun's support point
  EXPECT_LT(glm::distance(hand, grip), 0.03f) << "the left hand at " << hand.x << " " << hand.y << " " << hand.z;
  EXPECT_EQ(dumpOf(dir_ / "again"), parts);
}

// The dump folder's name on a plain file: the night's arms are posed on 31
// frames in a row, at least one of them a dump's, nothing is written and the
// night ends as one without the switch.
TEST_F(Playthrough, ANightFromTheEyesWithItsDumpFolderAFileEndsAsWithout) {
  const std::string route = EyesNightRoute(31);
  ASSERT_FALSE(route.empty());
  const std::filesystem::path plain = dir_ / "plain";
  WriteFileText(plain, "not a folder");
  env_["HV_SURVIVAL_HAND_DUMP"] = plain.string();
  env_["HV_SURVIVAL_ARM_LOG"] = "1";  // shows that a dump's frame was posed
  const Run blocked = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(blocked.result.exitCode, 0) << blocked.result.err << "\n" << blocked.log;
  EXPECT_GE(Count(blocked.log, "info  survival wrist: "), 1) << blocked.log;
  EXPECT_EQ(ReadFileText(plain), "not a folder");
  EXPECT_EQ(blocked.log.find("] error"), std::string::npos) << blocked.log;
  env_.clear();
  const Run without = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(without.result.exitCode, 0) << without.result.err << "\n" << without.log;
  EXPECT_FALSE(NightLines(without.log).empty());
  EXPECT_EQ(NightLines(blocked.log), NightLines(without.log));
}

// The street walk after the ending, once on the synthetic game, whose street
// sheets model gives the house its tenement tower, and once on a copy
// without that model: the tower's lines, then the warning and the house not
// built, and both runs end normally (the first with validation on). The
// last frame of each, written with --screenshot, faces the house's door: its
// front under the porch lantern shows where the street without it stays
// dark.
// A night on the street of our own seen from the eyes with the handgun: the
// first-person arms are made from the synthetic player's model and posed
// for the frame the screenshot keeps, under the validation layer.
TEST_F(Playthrough, ANightFromTheEyesPosesTheArmsForItsFrame) {
  const std::string route = NightRoute("20 swait 120\n20 squit\n");
  const std::filesystem::path shot = dir_ / "night.png";
  const Run run = Play(route, 4000, game_, {"--seed", "7", "--screenshot", shot.string(), "--validation"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("survival: started"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("info  survival: the first person arm made from the player's model"), std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("screenshot written to " + shot.string()), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture) << run.log;
  EXPECT_EQ(picture->width, 320u);
  // Standing, the flashlight's pool on the street ahead lies level.
  EXPECT_LT(std::abs(LitAxisDegrees(*picture)), 10.0);
}

// The night's own lights in the picture, first person with the handgun and
// two flares thrown onto the street, each run under the validation layer
// and kept in the build folder for review: as the night lights them, with
// the street lamps' light scaled to nothing (HV_SURVIVAL_LAMP=0), with the
// lights that shape the weapon and body scaled to nothing, and without the
// flares thrown. The ground lit by the lamps ahead is brighter with their
// light; the hand and gun in the lower right are brighter with the shaping
// lights; the flares' red glow shows on the street.
TEST_F(Playthrough, TheNightsLightsLightTheStreetTheFlaresAndTheArms) {
  const auto nightWith = [](const char* throws) {
    return NightRoute(fmt::format("20 swait 5\n20 sact hold\n20 sact weapon=1\n20 sact flares=2\n{}20 swait 150\n"
                                  "20 sshot lights.png\n20 swait 2\n20 squit\n",
                                  throws));
  };
  const std::string route = nightWith("20 sact flare\n20 swait 60\n20 sact flare\n");
  env_["HV_SURVIVAL_HUD"] = "0";
  const auto shoot = [&](const std::map<std::string, std::string>& tunables, const std::string& keep,
                         bool flares = true) {
    for (const auto& [name, value] : tunables) env_[name] = value;
    const Run run = Play(flares ? route : nightWith(""), 6000, game_, {"--seed", "7", "--validation"});
    for (const auto& [name, value] : tunables) env_.erase(name);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("validation:"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("survival: a flare thrown (0 left)") != std::string::npos, flares) << run.log;
    std::error_code ec;
    std::filesystem::copy_file(dir_ / "lights.png", std::filesystem::path(HV_BINARY_DIR) / keep,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return ReadScreenshot(dir_ / "lights.png");
  };
  const std::optional<ScreenshotPicture> lit = shoot({}, "night_lights.png");
  const std::optional<ScreenshotPicture> noLamps = shoot({{"HV_SURVIVAL_LAMP", "0"}}, "night_lights_nolamps.png");
  const std::optional<ScreenshotPicture> unshaped =
      shoot({{"HV_SURVIVAL_FILL", "0"}, {"HV_SURVIVAL_GLINT", "0"}, {"HV_SURVIVAL_EDGE", "0"},
             {"HV_SURVIVAL_NEAR", "0"}, {"HV_SURVIVAL_SHEEN", "0"}, {"HV_SURVIVAL_HAIR", "0"}},
            "night_lights_unshaped.png");
  const std::optional<ScreenshotPicture> noFlares = shoot({}, "night_lights_noflares.png", false);
  ASSERT_TRUE(lit && noLamps && unshaped && noFlares);
  ASSERT_EQ(lit->width, 320u);
  ASSERT_EQ(lit->height, 180u);
  // The street ahead where the lamps' pools lie (rows 80 to 110): its mean
  // level, 0 to 765, is above the unlamped one's by more than 20 (about 74
  // against 21 on lavapipe; the auto exposure narrows the gap).
  const double lamped = lit->Mean(0, 80, 320, 110), unlamped = noLamps->Mean(0, 80, 320, 110);
  EXPECT_GT(lamped, unlamped + 20.0) << lamped << " against " << unlamped;
  // The hand and the gun in the lower right: above the unshaped frame's by
  // more than 20 (about 132 against 85), and more than 1000 of its pixels
  // brighter by more than 24.
  const double shaped = lit->Mean(195, 115, 245, 180), flat = unshaped->Mean(195, 115, 245, 180);
  EXPECT_GT(shaped, flat + 20.0) << shaped << " against " << flat;
  int brighter = 0;
  for (int y = 115; y < 180; ++y)
    for (int x = 195; x < 250; ++x) brighter += lit->Level(x, y) > unshaped->Level(x, y) + 24 ? 1 : 0;
  EXPECT_GT(brighter, 1000);
  // The flares' red glow on the street below the horizon: red above 60 and
  // over twice the green and the blue, on more than a quarter of the rows
  // 110 to 180 (the lamps' light is orange, the moon's blue).
  const auto redBelow = [](const ScreenshotPicture& p) {
    int red = 0;
    for (int y = 110; y < 180; ++y)
      for (int x = 0; x < 320; ++x) {
        const std::uint8_t* c = &p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4];
        red += c[0] > 60 && c[0] > 2 * c[1] && c[0] > 2 * c[2] ? 1 : 0;
      }
    return red;
  };
  EXPECT_GT(redBelow(*lit), 320 * 70 / 4);
  // Without the flares thrown, hardly any.
  EXPECT_LT(redBelow(*noFlares), 320 * 70 / 40);
}

// The night's grade in the picture, each run under the validation layer and
// kept in the build folder for review: the night at full street light and in
// an outage (the street's light at 0.02). In the outage the street lamps'
// pools ahead (rows 80 to 110) go dark while the flashlight's pool on the
// ground ahead stays bright: the grade pushes it out into the dark (about 99
// lit against 134 in the outage on lavapipe; the lamps' band about 113
// against 5).
TEST_F(Playthrough, TheNightsGradeDarkensTheStreetButNotTheFlashlight) {
  env_["HV_SURVIVAL_HUD"] = "0";
  const auto shoot = [&](const std::string& route, const std::string& keep) {
    const Run run = Play(route, 6000, game_, {"--seed", "7", "--validation"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("validation:"), std::string::npos) << run.log;
    std::error_code ec;
    std::filesystem::copy_file(dir_ / "grade.png", std::filesystem::path(HV_BINARY_DIR) / keep,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return ReadScreenshot(dir_ / "grade.png");
  };
  const std::string end = "20 swait 150\n20 sshot grade.png\n20 swait 2\n20 squit\n";
  const std::optional<ScreenshotPicture> lit = shoot(NightRoute("20 swait 5\n20 sact hold\n" + end), "night_grade_lit.png");
  const std::optional<ScreenshotPicture> dark =
      shoot(NightRoute("20 swait 5\n20 sact hold\n20 sact blackout\n" + end), "night_grade_outage.png");
  ASSERT_TRUE(lit && dark);
  ASSERT_EQ(lit->width, 320u);
  ASSERT_EQ(lit->height, 180u);
  const double litBand = lit->Mean(0, 80, 320, 110), darkBand = dark->Mean(0, 80, 320, 110);
  EXPECT_LT(darkBand, 0.25 * litBand) << darkBand << " against " << litBand;
  // The flashlight's pool below the middle: at least as bright as at full
  // light, and far above the darkened street.
  const double litPool = lit->Mean(120, 100, 200, 160), darkPool = dark->Mean(120, 100, 200, 160);
  EXPECT_GT(darkPool, 0.8 * litPool) << darkPool << " against " << litPool;
  EXPECT_GT(darkPool, 4.0 * darkBand) << darkPool << " against " << darkBand;
}

// The night's look in the picture: the first wave is started and its
// enemies frozen where they rise ("freeze": none walks up or strikes), then
// the player is hurt to 30 of 100. The director's intensity climbs with the
// hurt flash and the low health, and four seconds later the frame's green
// and blue have fallen against its red. The same night unhurt keeps the
// intensity at 0 (nobody near), where the look changes nothing. Both frames
// are kept for review.
TEST_F(Playthrough, TheNightsLookTakesGreenAndBlueOutOfAHurtPlayersFrame) {
  env_["HV_SURVIVAL_HUD"] = "0";
  const auto shoot = [&](const std::string& hurt, const std::string& keep) {
    const Run run = Play(NightRoute("20 swait 5\n20 sact wave\n20 swait 5\n20 sact freeze\n" + hurt +
                                    "20 swait 240\n20 sshot look.png\n20 swait 2\n20 squit\n"),
                         6000, game_, {"--seed", "7", "--validation"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("validation:"), std::string::npos) << run.log;
    std::error_code ec;
    std::filesystem::copy_file(dir_ / "look.png", std::filesystem::path(HV_BINARY_DIR) / keep,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return ReadScreenshot(dir_ / "look.png");
  };
  const std::optional<ScreenshotPicture> calm = shoot("", "night_look_calm.png");
  const std::optional<ScreenshotPicture> hurt = shoot("20 sact hurt=70\n", "night_look_hurt.png");
  ASSERT_TRUE(calm && hurt);
  // Each channel's sum over the frame.
  const auto sums = [](const ScreenshotPicture& p) {
    std::array<double, 3> s{};
    for (std::size_t i = 0; i + 3 < p.rgba.size(); i += 4)
      for (int c = 0; c < 3; ++c) s[c] += p.rgba[i + c];
    return s;
  };
  const std::array<double, 3> a = sums(*calm), b = sums(*hurt);
  ASSERT_GT(a[0], 0.0);
  ASSERT_GT(b[0], 0.0);
  const double greenCalm = a[1] / a[0], greenHurt = b[1] / b[0], blueCalm = a[2] / a[0], blueHurt = b[2] / b[0];
  // About 0.58 against 0.78 for green and 0.37 against 0.51 for blue on
  // lavapipe (the look's gains 0.78 and 0.76 at an intensity of 0.77).
  EXPECT_LT(greenHurt, 0.85 * greenCalm) << greenHurt << " against " << greenCalm;
  EXPECT_LT(blueHurt, 0.85 * blueCalm) << blueHurt << " against " << blueCalm;
}

// The studio ("studio=4") on the synthetic game, whose folder holds the
// task things of support/vfs/synthetic_task_things.h: the night is started
// afresh with a hell lantern 1.15 m before the eyes; the studio's line and
// the things' line say so, and the frame's draws place the game's lantern
// twice, the second time its glass alone. Once more on a copy of the game
// without the task things: the line says "no" for them and the built-in
// lantern is drawn. The frame of each, written with --screenshot, shows the
// lantern's red glow in the middle of the dark street and is kept in the
// build folder for review. The night's grade turns the street lamps and
// the stage's lights dark in the studio: a still of the studio keeps the
// street around its thing dark, lit by the lantern's glow and its own red
// light.
TEST_F(Playthrough, TheStudioShowsAHellLanternBeforeTheEyes) {
  const std::string route =
      NightRoute("20 swait 5\n20 sact studio=4\n20 sact hold\n20 swait 40\n20 sshot studio_draws.png\n20 swait 2\n"
                 "20 squit\n");
  env_["HV_SURVIVAL_HUD"] = "0";
  env_["HV_DRAW_DUMP"] = (dir_ / "draws_").string();
  static const std::regex dumped(R"(draw dump: \d+ meshes, \d+ draws in ([^\n]*\.bin))");
  // The task draws of the run's last draw dump (the night's task group), by their index.
  const auto taskDraws = [&](const Run& run) {
    std::map<std::uint32_t, std::pair<std::string, DumpedDraw>> out;
    std::string last;
    for (std::sregex_iterator it(run.log.begin(), run.log.end(), dumped), end; it != end; ++it) last = (*it)[1].str();
    std::string error;
    const std::optional<DrawDump> dump = ReadDrawDump(last, &error);
    EXPECT_TRUE(dump) << error << "\n" << run.log;
    if (!dump) return out;
    for (const DumpedDraw& d : dump->draws)
      if ((d.tag >> 28) == 0x53555256Aull) out[static_cast<std::uint32_t>(d.tag) & 0x0FFFFFFFu] = {dump->meshes[d.mesh].name, d};
    return out;
  };
  // Red pixels: red above 60 and over twice the green and the blue.
  const auto redPixels = [](const ScreenshotPicture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* c = &p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4];
        if (c[0] > 60 && c[0] > 2 * c[1] && c[0] > 2 * c[2]) ++n;
      }
    return n;
  };
  // Bright pixels: a level (the sum of the three channels) above 150.
  const auto brightPixels = [](const ScreenshotPicture& p, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += p.Level(x, y) > 150 ? 1 : 0;
    return n;
  };
  // The lantern stands in the middle, below the eyes' height, and nothing
  // beside it shows above the flashlight's pool on the ground; the game's
  // lantern glows red there.
  const auto expectLanternAhead = [&](const std::filesystem::path& shot, const Run& run, bool glows) {
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
    ASSERT_TRUE(picture) << run.log;
    ASSERT_EQ(picture->width, 320u);
    ASSERT_EQ(picture->height, 180u);
    EXPECT_GT(brightPixels(*picture, 110, 60, 210, 180), 150) << shot;
    EXPECT_EQ(brightPixels(*picture, 0, 0, 80, 120) + brightPixels(*picture, 240, 0, 320, 120), 0) << shot;
    if (glows) {
      EXPECT_GT(redPixels(*picture, 110, 60, 210, 180), 150) << shot;
      // Its glow stays in the middle: no red at the sides. The handgun in
      // the lower right reaches x 251 and its edge facing the lantern takes
      // the lantern's own red light, so the right side's lower part starts
      // clear of the gun.
      EXPECT_EQ(redPixels(*picture, 0, 0, 80, 180) + redPixels(*picture, 240, 0, 320, 110) +
                    redPixels(*picture, 256, 110, 320, 180),
                0)
          << shot;
    }
  };

  const std::filesystem::path shot = dir_ / "studio.png";
  const Run run = Play(route, 4400, game_, {"--seed", "7", "--screenshot", shot.string()});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const std::string joined = fmt::format("{}", fmt::join(lines, "\n"));
  EXPECT_NE(std::find(lines.begin(), lines.end(), "survival: studio, the task 4's thing 1.15 m ahead"), lines.end())
      << joined;
  static const std::regex found(
      R"(survival: Halvane's things for the tasks: the meter box yes, the radio yes, the carton no, 8 pieces, the lamps yes/yes, the door yes \(wood \d+\))");
  EXPECT_TRUE(std::regex_search(run.log, found)) << joined;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  auto draws = taskDraws(run);
  ASSERT_EQ(draws.count(0), 1u) << run.log;
  ASSERT_EQ(draws.count(0x10), 1u) << run.log;
  EXPECT_NE(draws[0].first, "survival_lantern");
  EXPECT_EQ(draws[0x10].first, draws[0].first);
  // The lantern's meshes "frame", "glass" and "cap": the body without its
  // glass, then the glass alone.
  EXPECT_EQ(draws[0].second.hiddenSubmeshes, (std::array<std::uint64_t, 4>{2, 0, 0, 0}));
  EXPECT_EQ(draws[0x10].second.hiddenSubmeshes, (std::array<std::uint64_t, 4>{~2ull, ~0ull, ~0ull, ~0ull}));
  expectLanternAhead(shot, run, true);
  std::error_code ec;
  std::filesystem::copy_file(shot, std::filesystem::path(HV_BINARY_DIR) / "night_studio_lantern.png",
                             std::filesystem::copy_options::overwrite_existing, ec);

  SyntheticGame bare = DefaultSyntheticGame();
  AddPlayerBody(bare);
  for (const char* path : {kTaskPolePath, kTaskLanternPath, kTaskLampPath, kTaskDoorPath})
    EXPECT_EQ(std::count_if(bare.archiveFiles.begin(), bare.archiveFiles.end(),
                            [&](const SyntheticGame::File& f) { return f.path == path; }),
              0)
        << path;
  const std::filesystem::path folder = dir_ / "game without the task things";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(bare, folder, &error)) << error;
  const std::filesystem::path plainShot = dir_ / "studio_plain.png";
  const Run plain = Play(route, 4400, folder, {"--seed", "7", "--screenshot", plainShot.string()});
  ASSERT_EQ(plain.result.exitCode, 0) << plain.result.err << "\n" << plain.log;
  EXPECT_NE(plain.log.find("survival: studio, the task 4's thing 1.15 m ahead"), std::string::npos) << plain.log;
  EXPECT_NE(plain.log.find("survival: Halvane's things for the tasks: the meter box no, the radio yes, the carton no, "
                           "2 pieces, the lamps no/no, the door no (wood -1)"),
            std::string::npos)
      << fmt::format("{}", fmt::join(NightLines(plain.log), "\n"));
  EXPECT_EQ(plain.log.find("] error"), std::string::npos) << plain.log;
  draws = taskDraws(plain);
  ASSERT_EQ(draws.count(0), 1u) << plain.log;
  EXPECT_EQ(draws[0].first, "survival_lantern");
  EXPECT_EQ(draws.count(0x10), 0u);
  expectLanternAhead(plainShot, plain, false);
  std::filesystem::copy_file(plainShot, std::filesystem::path(HV_BINARY_DIR) / "night_studio_lantern_builtin.png",
                             std::filesystem::copy_options::overwrite_existing, ec);
}

// The same night seen from behind the body ("sthird") with the handgun at
// rest: the handgun's rig carries no poses for the chest, so the drawn body
// keeps the animator's arms, and the frame is drawn under the validation
// layer with nothing failing.
TEST_F(Playthrough, ANightInTheThirdPersonViewDrawsTheBodyWithTheGunAtRest) {
  const std::string route = NightRoute("20 swait 5\n20 sact hold\n20 sthird\n20 swait 120\n20 squit\n");
  const std::filesystem::path shot = dir_ / "third.png";
  const Run run = Play(route, 4000, game_, {"--seed", "7", "--screenshot", shot.string(), "--validation"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("survival: started"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("third person: on"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("screenshot written to " + shot.string()), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture) << run.log;
  EXPECT_EQ(picture->width, 320u);
}

// One pull of the handgun's trigger from the eyes, then one in the
// third-person view ("sthird"), where the gun sits in the body's hands: with
// the aim log on, both shots land within the handgun's spread of the
// crosshair. Once more on a player model without the right upper arm: the
// gun is placed without the arm's reach, the shot from behind still lands
// and nothing fails.
TEST_F(Playthrough, TheNightsShotsLandAtTheCrosshairFromTheEyesAndFromBehind) {
  const std::string pull = "20 saxis 0 r2 1\n20 swait 10\n20 saxis 0 r2 0\n20 swait 50\n";
  const std::string route = NightRoute("20 swait 60\n" + pull + "20 sthird\n20 swait 120\n" + pull + "20 squit\n");
  env_["HV_SURVIVAL_AIM_LOG"] = "1";
  // The handgun's spread of 0.012 and the first shot's bloom, in degrees.
  static constexpr double kSpreadDegrees = 1.0;
  // The runs' landing lines, in order: first or third person, and degrees.
  const auto landings = [](const Run& run) {
    static const std::regex landed(R"(survival: (first|third) person shot lands ([0-9.]+) deg off the crosshair)");
    std::vector<std::string> views;
    for (const std::string& line : SplitLines(run.log)) {
      std::smatch m;
      if (!std::regex_search(line, m, landed)) continue;
      views.push_back(m[1].str());
      EXPECT_LE(std::stod(m[2].str()), kSpreadDegrees) << line;
    }
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    return views;
  };
  const std::vector<std::string> both = {"first", "third"};

  const Run run = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("third person: on"), std::string::npos) << run.log;
  EXPECT_EQ(landings(run), both) << fmt::format("{}", fmt::join(NightLines(run.log), "\n"));

  SyntheticGame armless = DefaultSyntheticGame();
  AddPlayerBody(armless);
  int replaced = 0;
  for (SyntheticGame::File& file : armless.archiveFiles)
    if (file.path == kPlayerModelFile) {
      file.data = player::HumanoidBodyFmdl("SKL_021_RUARM");
      ++replaced;
    }
  ASSERT_EQ(replaced, 1);
  const std::filesystem::path folder = dir_ / "game without the right upper arm";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(armless, folder, &error)) << error;
  const Run without = Play(route, 4000, folder, {"--seed", "7"});
  ASSERT_EQ(without.result.exitCode, 0) << without.result.err << "\n" << without.log;
  EXPECT_EQ(landings(without), both) << fmt::format("{}", fmt::join(NightLines(without.log), "\n"));
}

TEST_F(Playthrough, TheStreetWalkBuildsTheTowerOrWarnsWithoutItsModel) {
  const std::string route = RouteToTheEnding() + "20 sstreet\n20 sface -0.6 1.5 21.5\n20 swait 90\n20 slog\n20 squit\n";

  const std::filesystem::path withTower = dir_ / "street.png";
  const Run run = Play(route, 4000, game_, {"--seed", "7", "--screenshot", withTower.string(), "--validation"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("street: walk started at"), std::string::npos) << run.log;
  static const std::regex base(
      R"(info  street: the tower's base cut from the street's tenement, [1-9]\d* triangles, [1-9]\d* of them the sides its front lacked)");
  EXPECT_TRUE(std::regex_search(run.log, base)) << run.log;
  EXPECT_NE(run.log.find("info  street: the tower built, 16 storeys, its cornice 67.3 m up"), std::string::npos)
      << run.log;
  EXPECT_EQ(run.log.find("street: the house could not be built"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  SyntheticGame bare = DefaultSyntheticGame();
  AddPlayerBody(bare);
  ASSERT_EQ(std::erase_if(bare.archiveFiles, [](const SyntheticGame::File& f) { return f.path == kStreetSheetsModelPath; }),
            1u);
  const std::filesystem::path folder = dir_ / "game without the street";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(bare, folder, &error)) << error;
  const std::filesystem::path without = dir_ / "bare.png";
  const Run bareRun = Play(route, 4000, folder, {"--seed", "7", "--screenshot", without.string()});
  ASSERT_EQ(bareRun.result.exitCode, 0) << bareRun.result.err << "\n" << bareRun.log;
  EXPECT_NE(bareRun.log.find(fmt::format("warn  street: the tower could not be cut from {}", kStreetSheetsModelPath)),
            std::string::npos)
      << bareRun.log;
  EXPECT_NE(bareRun.log.find("warn  street: the house could not be built"), std::string::npos) << bareRun.log;
  EXPECT_NE(bareRun.log.find("street: walk started at"), std::string::npos) << bareRun.log;
  EXPECT_NE(bareRun.log.find("game: stopped at frame"), std::string::npos) << bareRun.log;

  const std::optional<ScreenshotPicture> house = ReadScreenshot(withTower);
  const std::optional<ScreenshotPicture> street = ReadScreenshot(without);
  ASSERT_TRUE(house && street) << run.log;
  ASSERT_EQ(house->width, 320u);
  ASSERT_EQ(street->width, 320u);
  EXPECT_FALSE(house->Flat());
  // The door and its frame under the porch lantern, in the middle of the
  // picture (levels are the sums of a pixel's three channels).
  const double door = house->Mean(130, 40, 190, 160), none = street->Mean(130, 40, 190, 160);
  EXPECT_GT(door, none + 60.0) << "the house front " << door << " against the street without it " << none;
}

// The synthetic game with the second hallway's stage in place of its own
// without the doorway trap, written to `folder`.
void WriteGameWithoutTheSecondTrap(const std::filesystem::path& folder) {
  SyntheticGame broken = DefaultSyntheticGame();
  AddPlayerBody(broken);
  StagePackages hallB = HallwayStage(kHallwayStageB, "");
  int replaced = 0;
  for (SyntheticGame::File& file : broken.archiveFiles) {
    if (file.path == kHallwayStageB) {
      file.data = hallB.package;
      ++replaced;
    } else if (file.path == std::string(kHallwayStageB) + "d") {
      file.data = hallB.dataPackage;
      ++replaced;
    }
  }
  ASSERT_EQ(replaced, 2);
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(broken, folder, &error)) << error;
}

TEST_F(Playthrough, AStageThatCannotBeReachedEndsTheRunWithExitCode3) {
  const std::filesystem::path folder = dir_ / "broken game";
  ASSERT_NO_FATAL_FAILURE(WriteGameWithoutTheSecondTrap(folder));

  const Run run = Play(Route(), 4000, folder);
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err << run.log;
  const std::string& log = run.log;
  const std::regex gaveUp(R"(input script frame (\d+): sfloor f010 gave up after 600 frames; the run ends)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, gaveUp)) << log;
  EXPECT_NE(log.find("expect FAILED frame " + m[1].str() + ": floor f000 (wanted )"), std::string::npos) << log;
  // The frame loop ends after the tick that gave up, on the first floor.
  const std::regex stopped(R"(game: stopped at frame (\d+): step 15, floor f000,)");
  std::smatch s;
  ASSERT_TRUE(std::regex_search(log, s, stopped)) << log;
  EXPECT_LE(std::stoull(s[1]) - std::stoull(m[1]), 1u) << "the run ends there";
  // The twelve checks of the stages before it, and its own.
  EXPECT_NE(log.find("input script: 13 expectations, 1 failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("floor: NextFloor"), std::string::npos) << log;
  EXPECT_EQ(log.find("screenshot written to cutscene.png"), std::string::npos) << log;
}

// The same route in a window on a virtual X display, its ticks paced by the
// clock (on a slow machine several ticks a frame, so a press and its release
// a few ticks later fall between two samples of the pad): the checks all
// hold, it reaches the credits and the pictures at the shot frames (the
// frames the window presents) match the references within the window's
// tolerance. The sound is rendered by the game's clock (--audio-offline):
// a cutscene follows its sound, and on a loaded machine a frame of several
// seconds would carry a device-paced cutscene past the route's checks.
// At its end the route freezes the game clock on the credits instead of
// quitting, so the window holds that frame: read back from the X server, it
// is the picture of the credits' shot; closing the window ends the run.
TEST_F(Playthrough, TheRouteInAWindowShowsTheSamePictures) {
  test::XvfbDisplay display;
  std::string why;
  if (!display.Start(&why)) GTEST_SKIP() << "no virtual X display: " << why;
  // A program folder of its own: a windowed run keeps its log and data there.
  const std::filesystem::path exe = InstallHvCopy(dir_ / "bin");
  std::string route = Route();
  const std::string quit = "20 squit\n";
  const std::size_t quitAt = route.rfind(quit);
  ASSERT_NE(quitAt, std::string::npos) << route;
  route.replace(quitAt, quit.size(), "20 sfreeze 1\n");
  WriteFileText(dir_ / "route.txt", route);
  auto env = HeadlessRunEnv(dir_ / "appdata");
  env["DISPLAY"] = display.Name();
  env["SDL_VIDEODRIVER"] = "x11";
  // No v-sync: the virtual display has no refresh to pace the frames by. The
  // frame bound only ends a run whose window is never closed.
  const std::vector<std::string> args = {"--virtual-pads", "--game", game_.string(), "--start-floor", "f000",
                                         "--frames", "100000", "--input-script", (dir_ / "route.txt").string(),
                                         "--width", "320", "--height", "180", "--save-dir", (dir_ / "saves").string(),
                                         "--no-vsync", "--audio-offline"};
  Child child(exe, args, dir_.path(), env);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.ReadUntilAll({"screenshot written to credits.png", "input script: game clock frozen"}))
      << child.text();
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  ASSERT_TRUE(ReadX11Window(display.Name(), "Halvane", width, height, rgb)) << child.text();
  const ScreenshotPicture window = PictureFromRgb(width, height, rgb);
  ASSERT_TRUE(CloseX11Window(display.Name(), "Halvane")) << child.text();
  const int exitCode = child.Finish();
  const std::string log = ReadFileText(dir_ / "bin" / "data" / "hv.log");
  ASSERT_EQ(exitCode, 0) << child.text();
  EXPECT_NE(log.find("renderer: first frame presented (320x180)"), std::string::npos) << log;
  EXPECT_NE(log.find("input script: 23 expectations, 0 failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("] error "), std::string::npos) << log;
  std::size_t at = log.find("info  ui: option menu opened (pause)");
  at = After(log, "info  ui: option menu closed", at);
  at = After(log, "ui: subtitle on screen:  Radio line one", at);
  at = After(log, "credits: port credits page started", at);
  EXPECT_NE(at, std::string::npos) << "the menu opened and closed, the subtitle showed, the credits began\n" << log;
  for (const char* name : kShots) {
    EXPECT_NE(log.find(std::string("screenshot written to ") + name), std::string::npos) << name << log;
    ExpectLikeReference(dir_ / name, name, kWindowed);
  }
  // The window itself, as the X server holds it, on the credits.
  ASSERT_EQ(window.width, 320u);
  ASSERT_EQ(window.height, 180u);
  const std::optional<ScreenshotPicture> shot = ReadScreenshot(dir_ / "credits.png");
  ASSERT_TRUE(shot.has_value());
  EXPECT_LE(MeanDifference(window, *shot), 1.0) << "the window shows the credits' shot";
  ExpectLikeReference(window, "credits.png", kWindowed);
}

// The lines that tell what a run did: its checks and its stages' marks.
std::vector<std::string> Story(const std::string& log) {
  static const std::regex kept(R"(\] (?:info |warn |error) ((?:expect |input script(?: seq| pad)? frame |input script: ).*))");
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(log)) {
    std::smatch m;
    if (std::regex_search(line, m, kept)) out.push_back(m[1]);
  }
  return out;
}

// Two runs of the route tell the same story, frame numbers included, and
// draw byte-identical pictures.
TEST_F(Playthrough, TwoRunsTellTheSameStoryAndDrawTheSamePictures) {
  std::vector<std::string> stories[2];
  std::vector<std::string> pictures[2];
  for (int i = 0; i < 2; ++i) {
    // Both from the same start: without the first run's saves (the second
    // would write its save into the other slot).
    std::filesystem::remove_all(dir_ / "saves");
    const Run run = Play(Route(), 4000);
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    stories[i] = Story(run.log);
    for (const char* name : kShots) {
      pictures[i].push_back(ReadFileText(dir_ / name));
      EXPECT_FALSE(pictures[i].back().empty()) << name;
      std::filesystem::remove(dir_ / name);
    }
  }
  EXPECT_FALSE(stories[0].empty());
  EXPECT_EQ(stories[0], stories[1]);
  for (std::size_t k = 0; k < std::size(kShots); ++k) EXPECT_TRUE(pictures[0][k] == pictures[1][k]) << kShots[k];
}

// The route timed: hv.ini (read with --settings) turns the speedrun on in
// game time and LiveSplit's client on, pointed at `port` of 127.0.0.1. The
// records files go into the settings file's folder, the run's working
// folder; the run starts without the saves and records of an earlier one.
const char* const kRecordsFiles[] = {"speedrun.ini", "speedrun_history.txt", "speedrun_pb.lss"};

std::string TimedSettings(int port) {
  return fmt::format("[extras]\nspeedrun = 2\nlivesplit = 1\nlivesplit_zeda = {}\n", port);
}

// How often `line` stands in `log`.
std::size_t Count(const std::string& log, const std::string& line) {
  std::size_t n = 0;
  for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

// LiveSplit's game time as the client sends it ("h:mm:ss.mmm"), in
// milliseconds; -1 when the text is not of that form.
long long GameTimeMs(const std::string& text) {
  static const std::regex form(R"((\d+):(\d\d):(\d\d)\.(\d\d\d))");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return -1;
  return ((std::stoll(m[1]) * 60 + std::stoll(m[2])) * 60 + std::stoll(m[3])) * 1000 + std::stoll(m[4]);
}

// The segment names of a LiveSplit splits file as Python's XML parser reads
// them, one a line; the parser's complaint when it cannot.
RunResult LssSegmentNames(const std::filesystem::path& lss, const std::filesystem::path& workDir) {
  RunOptions options{workDir};
  options.program = "/usr/bin/python3";
  options.timeLimitMs = 60000;
  return RunProgram({"-c",
                     "import sys, xml.etree.ElementTree as ET\n"
                     "root = ET.parse(sys.argv[1]).getroot()\n"
                     "assert root.tag == 'Run', root.tag\n"
                     "for name in root.findall('./Segments/Segment/Name'): print(name.text)\n",
                     lss.string()},
                    options);
}

// The route timed, first with a LiveSplit server listening, then with the
// port closed. With the server: it receives the run's start, the game time
// while the run goes, never going back, and a split at each floor change of
// the route (the game time first), every line ending in CR LF; the records
// files are written by the credits and the splits file names the route's
// places in order. The pictures show the speedrun panel and match the
// timed route's references (tests/fixtures/playthrough_timed). With the
// port closed the client says so once and the run is the same: the credits
// come at the same frame.
TEST_F(Playthrough, TheTimedRouteSplitsOnLiveSplitAtEveryFloorChange) {
  LiveSplitTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  std::uint64_t creditsFrame[2] = {0, 0};
  for (const int port : {server.port(), ClosedPort()}) {
    SCOPED_TRACE(port == server.port() ? "with the server" : "with the port closed");
    std::filesystem::remove_all(dir_ / "saves");
    for (const char* name : kRecordsFiles) std::filesystem::remove(dir_ / name);
    WriteFileText(dir_ / "hv.ini", TimedSettings(port));
    const Run run = Play(Route(), 4000, game_, {"--settings", (dir_ / "hv.ini").string()});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    const std::string& log = run.log;
    EXPECT_NE(log.find("input script: 23 expectations, 0 failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("] error "), std::string::npos) << log;
    EXPECT_NE(log.find(fmt::format("livesplit: server client on, 127.0.0.1:{}", port)), std::string::npos) << log;
    const std::size_t noServer = Count(
        log, fmt::format("livesplit: no server at 127.0.0.1:{} (Control > Start TCP Server in LiveSplit), retrying", port));
    EXPECT_EQ(noServer, port == server.port() ? 0u : 1u) << log;

    // The run from the player's first control to the ending, split at the
    // next floor and at the ending, before the credits.
    std::size_t at = log.find("speedrun: run started on f000 (full run)");
    at = After(log, "speedrun: split 1 f000 real ", at);
    at = After(log, "floor: NextFloor f000 -> f010 (loop 1)", at);
    at = After(log, "speedrun: split 2 f010 real ", at);
    at = After(log, "speedrun: run finished: real ", at);
    at = After(log, "credits: port credits page started", at);
    EXPECT_NE(at, std::string::npos) << "the run started, split at each floor change and finished\n" << log;
    EXPECT_EQ(Count(log, "speedrun: split "), 2u) << log;
    const std::vector<StageMark> marks = StageMarks(log);
    ASSERT_EQ(marks.size(), kMarkCount) << log;
    creditsFrame[port == server.port() ? 0 : 1] = marks[kCredits].frame;

    for (const char* name : kRecordsFiles) EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / name)) << name;
    EXPECT_EQ(Count(ReadFileText(dir_ / "speedrun_history.txt"), "\n"), 1u) << "one finished run";
    const RunResult names = LssSegmentNames(dir_ / "speedrun_pb.lss", dir_.path());
    EXPECT_EQ(names.exitCode, 0) << names.err << ReadFileText(dir_ / "speedrun_pb.lss");
    EXPECT_EQ(names.out, "Start room\nLoop 1\n") << ReadFileText(dir_ / "speedrun_pb.lss");
    // The route's pictures with the speedrun panel: like their references,
    // and where the panel stands, the top left corner of the walk, unlike
    // the untimed route's picture.
    for (const char* name : kShots) {
      const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / name);
      ASSERT_TRUE(picture.has_value()) << name;
      EXPECT_FALSE(picture->Flat()) << name;
      EXPECT_GT(picture->Mean(), 4.0) << name;
      ExpectLikeReference(*picture, name, kHeadless, "playthrough_timed");
    }
    const std::optional<ScreenshotPicture> walk = ReadScreenshot(dir_ / "walk.png");
    const std::optional<ScreenshotPicture> untimed =
        ReadScreenshot(std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/playthrough/walk.png");
    ASSERT_TRUE(walk && untimed && walk->width == 320u && untimed->width == 320u);
    std::size_t panel = 0;
    for (std::uint32_t y = 0; y < 16; ++y) {
      for (std::uint32_t x = 0; x < 64; ++x) {
        const std::size_t i = (std::size_t{y} * 320 + x) * 4;
        for (std::size_t c = 0; c < 3; ++c) {
          if (std::abs(walk->rgba[i + c] - untimed->rgba[i + c]) > 24) {
            ++panel;
            break;
          }
        }
      }
    }
    EXPECT_GT(panel, 30u) << "the speedrun panel shows in the top left corner (" << panel << " pixels differ)";
    if (port != server.port()) continue;

    // The client closes the connection when the program ends.
    ASSERT_TRUE(server.WaitFor("eof", {})) << fmt::format("{}", fmt::join(server.Reports(), "\n"));
    const std::vector<std::string> lines = server.Lines();
    const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
    ASSERT_GE(lines.size(), 4u) << all;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"reset", "initgametime", "starttimer", "pausegametime"}));
    std::size_t splits = 0;
    long long last = 0;
    for (std::size_t i = 4; i < lines.size(); ++i) {
      if (lines[i] == "split") {
        ++splits;
        EXPECT_EQ(lines[i - 1].rfind("setgametime ", 0), 0u) << "the game time before split " << splits << "\n" << all;
        continue;
      }
      ASSERT_EQ(lines[i].rfind("setgametime ", 0), 0u) << lines[i] << "\n" << all;
      const long long ms = GameTimeMs(lines[i].substr(12));
      ASSERT_GE(ms, 0) << lines[i];
      EXPECT_GE(ms, last) << "the game time goes back at " << lines[i] << "\n" << all;
      last = ms;
    }
    EXPECT_EQ(splits, 2u) << all;
    EXPECT_EQ(lines.back(), "split") << "nothing after the ending's split\n" << all;
    // A line ended by LF alone, or cut off, is a fault.
    EXPECT_TRUE(server.Faults().empty()) << fmt::format("{}", fmt::join(server.Faults(), "\n"));
  }
  EXPECT_EQ(creditsFrame[0], creditsFrame[1]) << "the credits come at the same frame without the server";
}

// The timed route on the game whose second hallway lost its doorway trap:
// the wait for the next floor gives up and ends the run with exit code 3,
// naming the stage. The run started but never split nor finished: the
// server got the start and the game time but no split, the first attempt
// is counted in speedrun.ini, and there is no finished run in the history
// nor a splits file.
TEST_F(Playthrough, ATimedRouteThatCannotReachTheNextFloorEndsWithExitCode3AndNoSplit) {
  const std::filesystem::path folder = dir_ / "broken game";
  ASSERT_NO_FATAL_FAILURE(WriteGameWithoutTheSecondTrap(folder));
  LiveSplitTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  WriteFileText(dir_ / "hv.ini", TimedSettings(server.port()));
  const Run run = Play(Route(), 4000, folder, {"--settings", (dir_ / "hv.ini").string()});
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err << run.log;
  const std::string& log = run.log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(input script frame \d+: sfloor f010 gave up after 600 frames; the run ends)")))
      << log;
  EXPECT_NE(log.find("input script: 13 expectations, 1 failed"), std::string::npos) << log;
  EXPECT_NE(log.find("speedrun: run started on f000 (full run)"), std::string::npos) << log;
  EXPECT_EQ(log.find("speedrun: split "), std::string::npos) << log;
  EXPECT_EQ(log.find("speedrun: run finished"), std::string::npos) << log;

  ASSERT_TRUE(server.WaitFor("eof", {})) << fmt::format("{}", fmt::join(server.Reports(), "\n"));
  const std::vector<std::string> lines = server.Lines();
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  ASSERT_GE(lines.size(), 4u) << all;
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"reset", "initgametime", "starttimer", "pausegametime"}));
  for (std::size_t i = 4; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind("setgametime ", 0), 0u) << all;
  EXPECT_TRUE(server.Faults().empty()) << fmt::format("{}", fmt::join(server.Faults(), "\n"));

  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ / "speedrun.ini")) << "the attempt is counted at the start";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "speedrun_pb.lss")) << "no finished run, no splits file";
  EXPECT_EQ(ReadFileText(dir_ / "speedrun_history.txt"), "") << "no finished run in the history";
}

// The speedrun's lines of a run's log with their real times taken out
// ("real 0:05.12", "run 0:05.12 /"): what is left, the places and the game
// times, is the game's own and the same in every run.
std::vector<std::string> SpeedrunLines(const std::string& log) {
  static const std::regex realTime(R"((real|run) [0-9:.]+)");
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(log))
    if (const std::size_t at = line.find("speedrun: "); at != std::string::npos)
      lines.push_back(std::regex_replace(line.substr(at), realTime, "$1"));
  return lines;
}

// Two runs of the timed route on the LiveSplit server tell the same story,
// frame numbers and the speedrun's places and game times included, and draw
// byte-identical pictures.
TEST_F(Playthrough, TwoRunsOfTheTimedRouteTellTheSameStoryAndDrawTheSamePictures) {
  LiveSplitTestServer server;
  ASSERT_TRUE(server.started()) << server.error();
  std::vector<std::string> stories[2], speedruns[2], pictures[2];
  for (int i = 0; i < 2; ++i) {
    // Both from the same start: without the first run's saves and records
    // (the second would be compared against the first's best).
    std::filesystem::remove_all(dir_ / "saves");
    for (const char* name : kRecordsFiles) std::filesystem::remove(dir_ / name);
    WriteFileText(dir_ / "hv.ini", TimedSettings(server.port()));
    const Run run = Play(Route(), 4000, game_, {"--settings", (dir_ / "hv.ini").string()});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
    EXPECT_EQ(run.log.find("livesplit: no server at"), std::string::npos) << run.log;
    stories[i] = Story(run.log);
    speedruns[i] = SpeedrunLines(run.log);
    for (const char* name : kShots) {
      pictures[i].push_back(ReadFileText(dir_ / name));
      EXPECT_FALSE(pictures[i].back().empty()) << name;
      std::filesystem::remove(dir_ / name);
    }
  }
  EXPECT_FALSE(stories[0].empty());
  EXPECT_EQ(stories[0], stories[1]);
  EXPECT_FALSE(speedruns[0].empty());
  EXPECT_EQ(speedruns[0], speedruns[1]);
  for (std::size_t k = 0; k < std::size(kShots); ++k) EXPECT_TRUE(pictures[0][k] == pictures[1][k]) << kShots[k];
}

// The date reached from play (tests/app/playthrough/date_route.txt): Game+
// tier 4 on the floor f160, the speedrun timer in real time, the pictures
// into a folder of the run's own.
std::string DateRoute() {
  return ReadFileText(std::filesystem::path(HV_SOURCE_DIR) / "tests/app/playthrough/date_route.txt");
}

// The log clock's seconds of the first line holding `text` after `from`
// (every line begins "[seconds]"); -1 when there is none.
double StampOf(const std::string& log, const std::string& text, std::size_t from = 0) {
  const std::size_t at = log.find(text, from);
  if (at == std::string::npos) return -1.0;
  const std::size_t open = log.rfind('[', at);
  return open == std::string::npos ? -1.0 : std::strtod(log.c_str() + open + 1, nullptr);
}

// The frame of the first line holding `text` (written with HV_LOG_TICKS, "#F ");
// -1 when there is none.
long FrameOf(const std::string& log, const std::string& text) {
  const std::size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  const std::size_t mark = log.rfind(" #", at);
  return mark == std::string::npos ? -1 : std::strtol(log.c_str() + mark + 2, nullptr, 10);
}

// A speedrun time as the timer logs it ("m:ss.hh"), in seconds; -1 when the
// text is not of that form.
double RunTimeSeconds(const std::string& text) {
  static const std::regex form(R"((\d+):(\d\d)\.(\d\d))");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return -1.0;
  return std::stod(m[1]) * 60.0 + std::stod(m[2]) + std::stod(m[3]) / 100.0;
}

class DatePlaythrough : public Playthrough {
 protected:
  void SetUp() override {
    Playthrough::SetUp();
    env_["HV_GAMEPLUS_TIER"] = "4";
    env_["HV_LOG_TICKS"] = "1";
    env_["HV_PHOTO_DIR"] = (dir_ / "photos").string();
    WriteFileText(dir_ / "hv.ini", "[extras]\nspeedrun = 1\n");
  }
  Run PlayDate() {
    return Play(DateRoute(), 4000, game_,
                {"--start-floor", "f160", "--validation", "--settings", (dir_ / "hv.ini").string()});
  }
};

// The date from play: the open portrait held in the zoom starts it, every
// menu is answered, the selfie taken and saved, an ending reached and the
// run is back on its floor, where the next doorway splits the timed run.
// The first menu and the ending's title card match their references
// (tests/fixtures/playthrough_date, this route's pictures on lavapipe,
// looked at when made) within the headless tolerance. The capture holds the
// shutter's clicks over the date music; and the speedrun's real time
// leaves the date out: the run's real time at the split is the log clock's
// time from the run's start less the date's stretch.
TEST_F(DatePlaythrough, TheDateFromThePortraitPlaysToItsEndingWithTheRealTimeHeld) {
  if (!std::filesystem::exists(audio::kSoxProgram)) GTEST_SKIP() << "sox is not installed";
  const Run run = PlayDate();
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << run.log;
  const std::string& log = run.log;
  EXPECT_NE(log.find("input script: 6 expectations, 0 failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("] error "), std::string::npos) << log;
  std::size_t at = log.find("speedrun: timer on (real time)");
  at = After(log, "speedrun: run started on f160 (not from the start, no records)", at);
  at = After(log, "nerith date: rush count set to 3/3 (input script)", at);
  at = After(log, "nerith date: portrait zoom armed (the wedding photo at ", at);
  at = After(log, "nerith date: portrait held 10 s, the date starts", at);
  at = After(log, "nerith date: started (the portrait zoom), ", at);
  at = After(log, "expect ok frame ", at);  // the date runs
  at = After(log, "nerith date: choice order up: ", at);
  at = After(log, "screenshot written to choice.png", at);
  at = After(log, "nerith date: choice order -> opt_order_tea ", at);
  at = After(log, "nerith date: choice compliment -> ", at);
  at = After(log, "nerith date: choice memory -> opt_ask_music ", at);
  at = After(log, "nerith date: choice secret -> ", at);
  at = After(log, "nerith date: scene 3 ", at);
  at = After(log, "nerith date: music date (playing id ", at);
  at = After(log, "nerith date: photo (selfie: Nerith big grin tilt +0, you frown tilt -1)", at);
  at = After(log, "nerith date: polaroid saved as hv_", at);
  at = After(log, "nerith date: choice last -> ", at);
  at = After(log, "nerith date: ending good ", at);
  at = After(log, "screenshot written to ending.png", at);
  at = After(log, "nerith date: finished (good)", at);
  at = After(log, "speedrun: real time paused ", at);
  at = After(log, "nerith date: returned to f160 (ending good)", at);
  at = After(log, "floor: NextFloor f160 -> f160 (loop 2)", at);
  EXPECT_NE(at, std::string::npos) << "the date from the portrait to its ending and back, then the next floor\n" << log;
  EXPECT_EQ(Count(log, "nerith date: started"), 1u) << log;
  // No music stops between the third scene's cue and the photo.
  const std::size_t scene3 = log.find("nerith date: scene 3 ");
  const std::size_t photo = log.find("nerith date: photo (selfie");
  ASSERT_TRUE(scene3 != std::string::npos && photo != std::string::npos && scene3 < photo) << log;
  EXPECT_EQ(log.substr(scene3, photo - scene3).find("sound sweet ->"), std::string::npos) << log;

  // The pictures: the hallway before, the first menu and the ending's title.
  for (const char* name : {"hallway.png", "choice.png", "ending.png"}) {
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / name);
    ASSERT_TRUE(picture.has_value()) << name;
    EXPECT_FALSE(picture->Flat()) << name;
    EXPECT_GT(picture->Mean(), 4.0) << name;
    // Kept in the build folder for review.
    std::error_code ec;
    std::filesystem::copy_file(dir_ / name, std::filesystem::path(HV_BINARY_DIR) / (std::string("date_route_") + name),
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (std::string(name) != "hallway.png") ExpectLikeReference(*picture, name, kHeadless, "playthrough_date");
  }
  std::size_t polaroids = 0;
  if (std::filesystem::is_directory(dir_ / "photos"))
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_ / "photos")) ++polaroids;
  EXPECT_EQ(polaroids, 1u) << "the selfie's polaroid";

  // The capture, one 1/60 s tick a frame. The game's steady hallway sound
  // runs under the date (the synthetic game's bank has no pause event); the
  // date music peaks above it in the half second before the photo, and
  // above 3 kHz, where neither has much, the shutter's clicks stand out in
  // the photo's first 150 ms.
  const long dateFrame = FrameOf(log, "nerith date: started (the portrait zoom)");
  const long photoFrame = FrameOf(log, "nerith date: photo (selfie");
  ASSERT_GT(dateFrame, 0) << log;
  ASSERT_GT(photoFrame, dateFrame + 120) << log;
  const audio::SoxStats steady = Between(dateFrame + 60, dateFrame + 90);  // the intro, before its music
  const audio::SoxStats music = Between(photoFrame - 36, photoFrame - 6);
  const audio::SoxStats quiet = Between(photoFrame - 36, photoFrame - 6, {"highpass", "3000"});
  const audio::SoxStats shutter = Between(photoFrame, photoFrame + 9, {"highpass", "3000"});
  ASSERT_TRUE(steady.ok && music.ok && quiet.ok && shutter.ok) << steady.error << music.error << quiet.error
                                                               << shutter.error;
  EXPECT_GT(music.maximum, steady.maximum + 0.1) << steady.maximum << " " << music.maximum;
  EXPECT_GT(shutter.maximum, 0.15) << shutter.maximum;
  EXPECT_GT(shutter.maximum, 5.0 * quiet.maximum) << quiet.maximum << " " << shutter.maximum;

  // The real time. The timer holds it from the date's start to its end, as
  // it says; at the split after the date the run's real time is the log
  // clock's span from the run's start less the date's stretch (within 0.05 s:
  // the hundredths the timer shows and the log's milliseconds). A timer
  // that ran on through the date would be the date's stretch ahead.
  const double runStart = StampOf(log, "speedrun: run started on f160");
  const double dateStart = StampOf(log, "nerith date: started (the portrait zoom)");
  const double dateEnd = StampOf(log, "speedrun: real time paused ");
  std::smatch held, split;
  ASSERT_TRUE(std::regex_search(log, held, std::regex(R"(speedrun: real time paused (\d+\.\d) s \(Coffee with Nerith\))")))
      << log;
  static const std::regex splitLine(R"(\[\s*([0-9.]+)\] info  #\d+ speedrun: split 1 f160 real \S+ game \S+ \(run (\S+) / )");
  ASSERT_TRUE(std::regex_search(log, split, splitLine)) << log;
  const double splitStamp = std::stod(split[1]), runReal = RunTimeSeconds(split[2]);
  ASSERT_TRUE(runStart > 0.0 && dateStart > runStart && dateEnd > dateStart && splitStamp > dateEnd && runReal >= 0.0)
      << log;
  const double dateSpan = dateEnd - dateStart;
  // The date draws three pictures and saves the polaroid: its stretch is
  // long enough for the comparison below to tell.
  ASSERT_GT(dateSpan, 0.2) << log;
  EXPECT_NEAR(std::stod(held[1]), dateSpan, 0.1) << log;
  EXPECT_NEAR(runReal, (splitStamp - runStart) - dateSpan, 0.05)
      << "run real " << runReal << " s, from the run's start " << splitStamp - runStart << " s, the date " << dateSpan
      << " s";
}

// The date's way in broken: one rush short (the route's rush count set to
// 2), the portrait stays shut. The zoom on it starts nothing, the check that
// the date runs fails and names it, and the run ends with exit code 3
// without a date, an ending or a polaroid.
TEST_F(DatePlaythrough, OneRushShortTheZoomStartsNoDateAndTheRunEndsWithExitCode3) {
  std::string route = DateRoute();
  for (const std::string line : {"20 snerithrushes 3\n", "20 sexpect nerithrushes 3\n"}) {
    const std::size_t at = route.find(line);
    ASSERT_NE(at, std::string::npos) << line;
    route.replace(at + line.size() - 2, 1, "2");
  }
  const Run run = Play(route, 4000, game_,
                       {"--start-floor", "f160", "--validation", "--settings", (dir_ / "hv.ini").string()});
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err << run.log;
  const std::string& log = run.log;
  EXPECT_NE(log.find("nerith date: rush count set to 2/3 (input script)"), std::string::npos) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(expect FAILED frame \d+: nerith date not running \(wanted 1\))")))
      << log;
  EXPECT_NE(log.find("input script: 4 expectations, 1 failed"), std::string::npos) << log;  // the run ends at its frame bound
  EXPECT_EQ(log.find("portrait zoom armed"), std::string::npos) << log;
  EXPECT_EQ(log.find("nerith date: started"), std::string::npos) << log;
  EXPECT_EQ(log.find("speedrun: real time paused"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "photos")) << "no selfie, no polaroid";
}

// An outside program of ours plays the night through the automation agent:
// it answers every state line (a step every 6 ticks) with a walk up the
// street, a slow turn and shots, and after 2,000 ticks of the night it
// answers "quit", which ends the run after that frame. Every state line is
// JSON, and a second run writes the same state file byte for byte.
TEST_F(Playthrough, AnOutsideProgramPlaysTheNightThroughTheAgent) {
  const std::string route = NightRoute("20 swait 9000\n");
  constexpr int kFrames = 9000;
  const auto play = [&](const std::string& name) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer",
                   {folder.string(), "2000", "6"}, dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    const Run run = Play(route, kFrames, game_, {"--seed", "7"});
    EXPECT_EQ(answerer.Finish(), 0) << answerer.text();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("survival agent: linked in " + folder.string() + ", every 6 ticks"), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("survival agent: no answer"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    std::smatch m;
    static const std::regex stop(R"(game: stopped at frame (\d+))");
    EXPECT_TRUE(std::regex_search(run.log, m, stop) && std::stoi(m[1]) < kFrames) << run.log;
    EXPECT_NE(run.log.find("survival: round fired, "), std::string::npos) << run.log;
    return ReadFileText(folder / "state.jsonl");
  };
  const std::string states = play("agent");
  const std::vector<std::string> lines = SplitLines(states);
  // Steps at ticks 0, 6, ... 1998 and the quit's at 2004.
  ASSERT_EQ(lines.size(), 335u);
  EXPECT_TRUE(states.ends_with("}\n"));
  std::vector<double> yaws, feet;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    json::Value v;
    std::string error;
    ASSERT_TRUE(json::Parse(lines[i], v, &error)) << error << "\n" << lines[i];
    EXPECT_EQ(v.Number("s", 0), static_cast<double>(i + 1));
    yaws.push_back(v.Number("yaw", 0));
    const json::Value* at = v.Find("feet");
    ASSERT_TRUE(at != nullptr && at->array.size() == 3u) << lines[i];
    feet.push_back(at->array[2].number);
  }
  // The view follows the answers' turn (line 22 shows answer 21's), and the
  // player walked up the street.
  EXPECT_NEAR(std::remainder(yaws[21] - (3.14159265 + 0.4 * std::sin(21 * 0.05)), 2 * 3.14159265), 0.0, 0.05);
  EXPECT_GT(*std::max_element(feet.begin(), feet.end()), feet.front() + 5.0);

  EXPECT_EQ(play("again"), states);
}


// The night's lines with the pose trace and the script's marks, in the
// order of the log, the milliseconds taken out as NightLines does.
std::vector<std::string> NightTrace(const std::string& log) {
  static const std::regex milliseconds("[0-9.]+ ms");
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(log)) {
    for (const char* prefix : {"survival: ", "survival pose: ", "input script "}) {
      if (const std::size_t at = line.find(prefix); at != std::string::npos) {
        lines.push_back(std::regex_replace(line.substr(at), milliseconds, "ms"));
        break;
      }
    }
  }
  return lines;
}

struct EnemyPose {
  std::string kind;
  int state = -1;
  double x = 0.0, z = 0.0;
};
// The pose lines of one posing frame: one per enemy, in the enemies' order.
struct PoseFrame {
  std::vector<EnemyPose> enemies;
  int marksBefore = 0;  // the script's "slog" marks logged before it
};

// Splits a night's trace into its posing frames. Nothing leaves a night in
// which nobody is killed, so a frame has one line per rise logged before it;
// a frame cut short by a rise or a mark, or one with more lines, is an error.
bool IsMark(const std::string& line) {
  static const std::regex mark(R"(^input script (?:seq|pad) frame \d+: )");
  return std::regex_search(line, mark);
}

std::vector<PoseFrame> PoseFrames(const std::vector<std::string>& trace, std::string* error) {
  static const std::regex pose(R"(^survival pose: (\S+) state (\d) at \(([-\d.]+) [-\d.]+ ([-\d.]+)\))");
  std::vector<PoseFrame> frames;
  PoseFrame open;
  std::size_t risen = 0;
  int marks = 0;
  for (const std::string& line : trace) {
    std::smatch m;
    const bool rise = line.find(" rises at ") != std::string::npos;
    const bool isMark = IsMark(line);
    if ((rise || isMark) && !open.enemies.empty()) {
      *error = "a posing frame of " + std::to_string(open.enemies.size()) + " lines cut by: " + line;
      return frames;
    }
    if (rise) ++risen;
    if (isMark) ++marks;
    if (!std::regex_search(line, m, pose)) continue;
    if (open.enemies.empty()) open.marksBefore = marks;
    open.enemies.push_back({m[1], std::stoi(m[2]), std::stod(m[3]), std::stod(m[4])});
    if (open.enemies.size() > risen) {
      *error = "a pose line beyond the " + std::to_string(risen) + " risen: " + line;
      return frames;
    }
    if (open.enemies.size() == risen) frames.push_back(std::exchange(open, {}));
  }
  if (!open.enemies.empty()) *error = "the last posing frame is cut short";
  return frames;
}

std::string Joined(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

// The game make_synthetic_game writes, without the files at `dropped`,
// written into `folder`; false with `error` when a path is not there.
bool WriteGameWithout(const std::filesystem::path& folder, std::initializer_list<std::string_view> dropped,
                      std::string* error) {
  SyntheticGame game = DefaultSyntheticGame();
  AddPlayerBody(game);
  AddAnimTestData(game);
  for (std::string_view path : dropped) {
    if (std::erase_if(game.archiveFiles, [&](const SyntheticGame::File& f) { return f.path == path; }) == 0) {
      *error = std::string(path) + " is not in the game";
      return false;
    }
  }
  return WriteSyntheticGame(game, folder, error);
}

// The night with the enemies' pose trace on (HV_SURVIVAL_POSE_LOG), on a
// game without the doll's body: the mothers rise in the synthetic ghost's
// body, her walk is measured once ("Ocho", 1.2 m a loop of 60 frames) and
// from the first rise every 30th frame logs one pose line per enemy, so the
// 600 frames between the two marks hold exactly 20 posing frames. A game
// folder without the ghost's model either still plays its night, with
// nobody rising and no pose lines.
TEST_F(Playthrough, TheNightsPoseTraceFollowsTheMothersInTheGhostsBody) {
  const std::string route = NightRoute("20 swait 600\n20 slog\n20 swait 600\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  std::string error;
  const std::filesystem::path withoutDoll = dir_ / "game without the doll";
  ASSERT_TRUE(WriteGameWithout(withoutDoll, {kSyntheticDollPath}, &error)) << error;
  const Run run = Play(route, 4400, withoutDoll, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> trace = NightTrace(run.log);
  const auto count = [](const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_EQ(count(trace, "survival: motion Ocho walks "), 1) << Joined(trace);
  EXPECT_EQ(count(trace, "survival: motion Ocho walks 1.20 m/s"), 1) << Joined(trace);
  const auto firstRise = std::find_if(trace.begin(), trace.end(),
                                      [](const std::string& l) { return l.starts_with("survival: mother rises at "); });
  ASSERT_NE(firstRise, trace.end()) << Joined(trace);
  EXPECT_EQ(std::count_if(trace.begin(), firstRise, [](const std::string& l) { return l.starts_with("survival pose: "); }),
            0);
  const std::vector<PoseFrame> frames = PoseFrames(trace, &error);
  ASSERT_EQ(error, "") << Joined(trace);
  ASSERT_FALSE(frames.empty()) << Joined(trace);
  // The route's marks come before the night; the night's two are the last.
  const auto marks = static_cast<int>(std::count_if(trace.begin(), trace.end(), IsMark));
  ASSERT_GE(frames.front().marksBefore, 1);
  EXPECT_LT(frames.front().marksBefore, marks - 1);
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [&](const PoseFrame& f) { return f.marksBefore == marks - 1; }),
            20)
      << Joined(trace);
  for (const PoseFrame& frame : frames)
    for (const EnemyPose& e : frame.enemies) EXPECT_EQ(e.kind, "mother");
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const std::filesystem::path folder = dir_ / "game without the ghost";
  ASSERT_TRUE(WriteGameWithout(folder, {kSyntheticDollPath, kSyntheticGhostPath}, &error)) << error;
  const Run without = Play(route, 4400, folder, {"--seed", "7"});
  ASSERT_EQ(without.result.exitCode, 0) << without.result.err << "\n" << without.log;
  const std::vector<std::string> bare = NightTrace(without.log);
  EXPECT_EQ(count(bare, "survival: Nerith Ocho (missing)"), 1) << Joined(bare);
  EXPECT_EQ(count(bare, "survival: started "), 1) << Joined(bare);
  EXPECT_EQ(count(bare, "survival pose: "), 0) << Joined(bare);
  EXPECT_EQ(std::count_if(bare.begin(), bare.end(), [](const std::string& l) { return l.find(" rises at ") != std::string::npos; }),
            0)
      << Joined(bare);
  EXPECT_NE(without.log.find("game: stopped at frame"), std::string::npos) << without.log;
}

// A player who never moves and cannot be hurt (the "unhurt" act), with the
// pose trace on, on a game without the doll's body: each of the first
// wave's five mothers walks up, every posing frame nearer than the last,
// into the ring around the player; the ones that reach arm's length turn
// from approach (state 1) to attack (state 2), the others wait behind them. None comes nearer the player's
// feet than the 0.7 m of personal space, however the others crowd her, less
// the trace's centimetre. A second run gives the same lines.
TEST_F(Playthrough, MothersCloseInOnAStillPlayerAndAttackFromArmsLength) {
  const std::string route = NightRoute("20 swait 5\n20 sact unhurt\n20 swait 1800\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  std::string error;
  const std::filesystem::path withoutDoll = dir_ / "game without the doll";
  ASSERT_TRUE(WriteGameWithout(withoutDoll, {kSyntheticDollPath}, &error)) << error;
  const Run run = Play(route, 4400, withoutDoll, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> trace = NightTrace(run.log);
  const std::vector<PoseFrame> frames = PoseFrames(trace, &error);
  ASSERT_EQ(error, "") << Joined(trace);
  ASSERT_FALSE(frames.empty()) << Joined(trace);
  ASSERT_EQ(std::count(trace.begin(), trace.end(), "survival: act unhurt"), 1) << Joined(trace);
  EXPECT_EQ(run.log.find("survival: the player fell"), std::string::npos) << Joined(trace);

  // The player's feet, from the night's last mark.
  static const std::regex feet(R"(input script (?:seq|pad) frame \d+: .* feet \(([-\d.]+) [-\d.]+ ([-\d.]+)\))");
  std::smatch m;
  const auto lastMark = std::find_if(trace.rbegin(), trace.rend(), IsMark);
  ASSERT_TRUE(lastMark != trace.rend() && std::regex_search(*lastMark, m, feet)) << Joined(trace);
  const double px = std::stod(m[1]), pz = std::stod(m[2]);

  constexpr double kRing = 1.5;
  const std::size_t mothers = frames.back().enemies.size();
  ASSERT_EQ(mothers, 5u) << Joined(trace);
  std::size_t attackers = 0;
  for (std::size_t k = 0; k < mothers; ++k) {
    SCOPED_TRACE(k);
    std::vector<double> approach;  // her distances walking up, until she is in the ring
    bool attacked = false;
    double nearest = 1e9;
    for (const PoseFrame& frame : frames) {
      if (k >= frame.enemies.size()) continue;
      const EnemyPose& e = frame.enemies[k];
      ASSERT_EQ(e.kind, "mother");
      const double d = std::hypot(e.x - px, e.z - pz);
      EXPECT_GE(d, 0.7 - 0.01) << "at (" << e.x << " " << e.z << ")";
      if (e.state == 2 && !attacked) {
        attacked = true;
        EXPECT_FALSE(approach.empty()) << "she attacked before she approached";
      }
      if (e.state == 1 && !attacked && (approach.empty() || approach.back() >= kRing)) approach.push_back(d);
      nearest = std::min(nearest, d);
    }
    attackers += attacked ? 1 : 0;
    ASSERT_GE(approach.size(), 5u) << Joined(trace);
    for (std::size_t i = 1; i < approach.size(); ++i) EXPECT_LT(approach[i], approach[i - 1]) << i;
    EXPECT_LT(nearest, kRing);
  }
  EXPECT_GE(attackers, 3u) << Joined(trace);
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 4400, withoutDoll, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightTrace(again.log), trace);
}

// The dead of one automatic night as the pose trace shows them: for each
// enemy killed, the head heights of her lines in the dead state, in order,
// keyed by her kind and where she fell (a body on the ground keeps its
// feet's place).
std::map<std::string, std::vector<double>> DeadHeads(const std::vector<std::string>& trace) {
  static const std::regex dead(R"(^survival pose: (\S+) state 4 at (\([-\d. ]+\)) .* head y ([-\d.]+)$)");
  std::map<std::string, std::vector<double>> heads;
  for (const std::string& line : trace) {
    std::smatch m;
    if (std::regex_search(line, m, dead)) heads[m[1].str() + " " + m[2].str()].push_back(std::stod(m[3]));
  }
  return heads;
}

// The automatic night's killed enemies fall as bodies: the dolls' and the
// ghost's bodies carry the bones a fallen body is built on, so each one
// killed is handed to her ragdoll, stepped every tick until she rests. The
// pose trace shows a head (in the body's standing frame) coming down to the
// street and lying still; two runs tell the same story and take the same
// picture, 900 ticks after the night began; seen from above, the first body
// darkens the lit street where it lies. With the bodies switched off
// (HV_SURVIVAL_PHYSICS=0) no ragdoll is built and the night still counts its
// kills: a dead mother would keep her last motion's pose and topple stiffly
// (a doll slumps instead, the slump's own test). The pictures are kept in the
// build folder for review. The night's street lamps and the lights that
// follow the view are scaled to nothing, so that the street looks the same
// under both views from above and the body's shade alone tells them apart.
TEST_F(Playthrough, ANightFoughtByItselfLaysItsKilledOnTheStreet) {
  const std::string route = NightRoute("20 swait 900\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_AUTO"] = "1";
  for (const char* name : {"HV_SURVIVAL_LAMP", "HV_SURVIVAL_FILL", "HV_SURVIVAL_GLINT", "HV_SURVIVAL_EDGE",
                           "HV_SURVIVAL_NEAR", "HV_SURVIVAL_SHEEN", "HV_SURVIVAL_HAIR"})
    env_[name] = "0";
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  const auto play = [&](const char* physics, const char* kept, const std::string* other = nullptr) {
    const std::string& at = other != nullptr ? *other : route;
    env_["HV_SURVIVAL_PHYSICS"] = physics;
    const std::filesystem::path shot = dir_ / "body.png";
    std::filesystem::remove(shot);
    Run run = Play(at, 4000, game_, {"--seed", "7", "--screenshot", shot.string()});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    std::error_code ec;
    std::filesystem::copy_file(shot, std::filesystem::path(HV_BINARY_DIR) / kept,
                               std::filesystem::copy_options::overwrite_existing, ec);
    return std::pair{std::move(run), ReadScreenshot(shot)};
  };
  const auto killed = [](const std::vector<std::string>& lines) {
    static const std::regex first(R"(^survival: \S+ down \(1 kills\)$)");
    return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return std::regex_search(l, first); });
  };

  const auto [run, body] = play("1", "night_fallen_body.png");
  const std::vector<std::string> trace = NightTrace(run.log);
  ASSERT_TRUE(killed(trace)) << Joined(trace);
  ASSERT_TRUE(body) << run.log;
  const std::map<std::string, std::vector<double>> fallen = DeadHeads(trace);
  ASSERT_FALSE(fallen.empty()) << Joined(trace);
  bool seenFalling = false;
  for (const auto& [who, heads] : fallen) {
    const std::string seen = who + ": " + fmt::format("{}", fmt::join(heads, " "));
    // Every dead line lies below a standing head, and the body ends on the
    // street, its head within 0.4 m of the ground.
    for (const double head : heads) EXPECT_LT(head, 1.45) << seen;
    EXPECT_LT(heads.back(), 0.4) << seen;
    seenFalling = seenFalling || heads.front() > heads.back() + 0.3;
    // A body logged twice after it came down lies still.
    if (heads.size() >= 3) {
      EXPECT_NEAR(heads[heads.size() - 1], heads[heads.size() - 2], 0.02) << seen;
    }
  }
  EXPECT_TRUE(seenFalling) << Joined(trace);
  // Each body comes to rest within 5 s of its death (the line's figure is
  // the ragdoll's age); the last one killed may fall too near the run's end
  // to have rested yet.
  {
    static const std::regex rest(R"(^survival: body \d+ at rest after ([\d.]+) s$)");
    static const std::regex down(R"(^survival: \S+ down \(\d+ kills\)$)");
    std::size_t rests = 0, downs = 0;
    for (const std::string& line : trace) {
      std::smatch m;
      if (std::regex_search(line, m, rest)) {
        ++rests;
        EXPECT_LE(std::stod(m[1]), 5.0) << line;
      }
      downs += std::regex_search(line, down) ? 1 : 0;
    }
    EXPECT_GE(downs, 2u) << Joined(trace);
    EXPECT_GE(rests + 1, downs) << Joined(trace);
    EXPECT_LE(rests, downs) << Joined(trace);
  }

  // The same night seen from above: a fixed camera 2.4 m up and 2.4 m back
  // looks down on where the first body fell, then on the spot 3 m away that
  // lies farthest from every body; a fixed camera only frames the picture
  // and moves no one. The pictures are kept for review.
  {
    static const std::regex place(R"(\(([-\d.]+) [-\d.]+ ([-\d.]+)\))");
    std::vector<std::pair<double, double>> spots;
    for (const auto& [who, heads] : fallen) {
      std::smatch m;
      ASSERT_TRUE(std::regex_search(who, m, place)) << who;
      spots.emplace_back(std::stod(m[1]), std::stod(m[2]));
    }
    const auto [x, z] = spots.front();
    std::pair<double, double> bare{x, z};
    double clearest = -1.0;
    for (const auto& [dx, dz] : {std::pair{3.0, 0.0}, {-3.0, 0.0}, {0.0, 3.0}, {0.0, -3.0}}) {
      double nearest = 1e9;
      for (const auto& [sx, sz] : spots) nearest = std::min(nearest, std::hypot(x + dx - sx, z + dz - sz));
      if (nearest > clearest) clearest = nearest, bare = {x + dx, z + dz};
    }
    const auto look = [](double at, double to) {
      return fmt::format("20 scamera {:.2f} 2.4 {:.2f} 0 -0.7 0.7 60 0 1 0\n20 swait 4\n", at, to - 2.4);
    };
    const std::filesystem::path over = dir_ / "body_from_above.png";
    // A picture is taken at the end of its frame: the camera stays two
    // frames more before it moves on.
    const std::string framed = NightRoute("20 swait 900\n" + look(x, z) + "20 sshot " + over.string() +
                                          "\n20 swait 2\n" + look(bare.first, bare.second) + "20 squit\n");
    const auto [above, beside] = play("1", "night_body_beside.png", &framed);
    EXPECT_TRUE(killed(NightTrace(above.log))) << above.log;
    std::error_code ec;
    std::filesystem::copy_file(over, std::filesystem::path(HV_BINARY_DIR) / "night_body_from_above.png",
                               std::filesystem::copy_options::overwrite_existing, ec);
    const std::optional<ScreenshotPicture> onBody = ReadScreenshot(over);
    ASSERT_TRUE(onBody && beside) << above.log;
    ASSERT_EQ(onBody->width, beside->width);
    ASSERT_EQ(onBody->height, beside->height);
    // The street under the light is the same at both spots, so the body
    // shows as the pixels it darkens: a dark body lying in the pool of
    // light. A few of its edges catch more light than the street.
    std::size_t shadowed = 0, lit = 0;
    for (int y = 0; y < static_cast<int>(beside->height); ++y) {
      for (int px = 0; px < static_cast<int>(beside->width); ++px) {
        const int change = onBody->Level(px, y) - beside->Level(px, y);
        shadowed += change < -30;
        lit += change > 30;
      }
    }
    EXPECT_GE(shadowed, 200u) << "the body's pixels from above";
    EXPECT_GT(shadowed, 3 * lit) << "pixels the body darkens " << shadowed << " against those it lightens " << lit;
  }

  const auto [again, bodyAgain] = play("1", "night_fallen_body_again.png");
  EXPECT_EQ(NightTrace(again.log), trace);
  ASSERT_TRUE(bodyAgain);
  EXPECT_TRUE(bodyAgain->rgba == body->rgba);

  const auto [stiff, toppled] = play("0", "night_toppled_body.png");
  const std::vector<std::string> stiffTrace = NightTrace(stiff.log);
  EXPECT_TRUE(killed(stiffTrace)) << Joined(stiffTrace);
  EXPECT_TRUE(toppled) << stiff.log;
  const std::map<std::string, std::vector<double>> standing = DeadHeads(stiffTrace);
  ASSERT_FALSE(standing.empty()) << Joined(stiffTrace);
  for (const auto& [who, heads] : standing) {
    if (who.rfind("mother ", 0) != 0 && who.rfind("nerith ", 0) != 0) continue;
    for (const double head : heads) EXPECT_GT(head, 1.0) << who << ": no ragdoll, the motion's head";
  }
}

// The way map that the agent's "map=" has the night write: 167 rows of
// cells, the far end first, then 167 rows of link masks; on the synthetic
// street no probe lines follow (it has neither holes nor low floor).
struct WayMap {
  std::vector<std::string> lines;

  // The character of the cell under (x, z): '#', '+' or '.'.
  char At(double x, double z) const {
    const auto column = static_cast<std::size_t>(std::floor(x + 18.5));
    const auto row = static_cast<std::size_t>(std::floor(z - 23.0));
    return lines.at(166 - row).at(7 + column);
  }
};

void ExpectWayMapShape(const WayMap& map) {
  ASSERT_EQ(map.lines.size(), 334u) << Joined(map.lines);
  for (std::size_t row = 0; row < 167; ++row) {
    const std::string& cells = map.lines[166 - row];
    EXPECT_TRUE(cells.starts_with(fmt::format("{:6.1f} ", row + 23.0)) && cells.size() == 38u &&
                cells.find_first_not_of("#+.", 7) == std::string::npos)
        << cells;
    const std::string label = fmt::format("links {} ", row), links = map.lines[167 + row];
    EXPECT_TRUE(links.starts_with(label) && links.size() == label.size() + 62u &&
                links.find_first_not_of("0123456789abcdef", label.size()) == std::string::npos)
        << links;
  }
}

// What a night played through the agent left: its state file, the map
// file's text and the night's lines.
struct AgentNight {
  std::string states, map;
  std::vector<std::string> lines;
};

TEST_F(Playthrough, TheAgentsMapCommandWritesTheWayMapAndABadPathLeavesTheNightRunning) {
  // The night of make_synthetic_game's street with an outside program that
  // stands the player still: its second answer asks for the way map at a
  // path whose folder does not exist, its third at a good path; the 21st,
  // at tick 120, quits.
  const auto play = [&](const std::string& name) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    const std::filesystem::path map = folder / "ways.txt", nowhere = folder / "no-such-folder" / "ways.txt";
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer",
                   {folder.string(), "120", "6", "still", "2:map=" + nowhere.string(), "3:map=" + map.string()},
                   dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    const Run run = Play(NightRoute("20 swait 9000\n"), 9000, game_, {"--seed", "7"});
    EXPECT_EQ(answerer.Finish(), 0) << answerer.text();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("survival agent: no answer"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    EXPECT_FALSE(std::filesystem::exists(nowhere.parent_path()));
    return AgentNight{ReadFileText(folder / "state.jsonl"), ReadFileText(map), NightLines(run.log)};
  };
  const AgentNight night = play("agent");
  EXPECT_EQ(std::count_if(night.lines.begin(), night.lines.end(),
                          [](const std::string& l) { return l.starts_with("survival: the street's ways, "); }),
            1)
      << Joined(night.lines);
  // Steps at ticks 0, 6, ... 114 and the quit's at 120: the night went on
  // after the map it could not write.
  EXPECT_EQ(SplitLines(night.states).size(), 21u);

  const WayMap map{SplitLines(night.map)};
  ExpectWayMapShape(map);
  ASSERT_EQ(map.lines.size(), 334u);
  // The player's cell at the walk's start and open street reached; the
  // parked cars' cells, walled in, not.
  EXPECT_EQ(map.At(-1.15, 27.0), '.');
  EXPECT_EQ(map.At(-1.15, 60.0), '.');
  for (const auto& [x, z] : {std::pair{-5.5, 42.5}, std::pair{3.5, 74.5}, std::pair{-5.5, 122.5}})
    EXPECT_NE(map.At(x, z), '.') << x << " " << z;

  EXPECT_TRUE(play("again").map == night.map);
}

// An enemy round a parked car, through the agent, on the synthetic street
// with a car parked across the walk (kCarAcrossTheWalk): an outside program
// stands the player still; its first answer holds the waves and makes the
// player unhurt, its 70th spawns a doll 8 m ahead, behind the car (a mother
// rises there in the ghost's body), and its 300th asks for the way map. The
// map marks the car's cells unreached and the cells in front of and behind
// it reached; the mother, stated in every state line, walks round an end of
// the car, never through it, up to the player. A second run writes the same
// state file and map byte for byte.
TEST_F(Playthrough, AnEnemyBehindAParkedCarWalksRoundItToThePlayer) {
  SyntheticGame game = DefaultSyntheticGame();
  AddPlayerBody(game);
  AddAnimTestData(game);
  ParkCarAcrossTheWalk(game);
  const std::filesystem::path gameFolder = dir_ / "game with a car";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(game, gameFolder, &error)) << error;

  const auto play = [&](const std::string& name) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer",
                   {folder.string(), "2400", "6", "still", "1:hold;unhurt", "70:spawn=0@8,0",
                    "300:map=" + (folder / "ways.txt").string()},
                   dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    const Run run = Play(NightRoute("20 swait 10000\n"), 10000, gameFolder, {"--seed", "7"});
    EXPECT_EQ(answerer.Finish(), 0) << answerer.text();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("survival agent: no answer"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    return AgentNight{ReadFileText(folder / "state.jsonl"), ReadFileText(folder / "ways.txt"), NightLines(run.log)};
  };
  const AgentNight night = play("agent");
  EXPECT_NE(std::find(night.lines.begin(), night.lines.end(), "survival: act spawn=0@8,0"), night.lines.end())
      << Joined(night.lines);

  // Steps at ticks 0, 6, ... 2394 and the quit's at 2400.
  const std::vector<std::string> states = SplitLines(night.states);
  ASSERT_EQ(states.size(), 401u);
  struct Seen {
    int state;
    double x, z;
  };
  std::vector<Seen> mother;
  double px = 0.0, pz = 0.0;
  for (const std::string& line : states) {
    json::Value v;
    ASSERT_TRUE(json::Parse(line, v, &error)) << error << "\n" << line;
    const json::Value* feet = v.Find("feet");
    const json::Value* enemies = v.Find("en");
    ASSERT_TRUE(feet != nullptr && feet->array.size() == 3u && enemies != nullptr) << line;
    px = feet->array[0].number;
    pz = feet->array[2].number;
    ASSERT_LE(enemies->array.size(), 1u) << line;
    if (enemies->array.empty()) continue;
    const auto e = enemies->array.front().array;
    ASSERT_GE(e.size(), 6u) << line;
    mother.push_back({static_cast<int>(e[2].number), e[3].number, e[5].number});
  }
  ASSERT_GE(mother.size(), 2u) << night.states;
  const StreetBox car = kCarAcrossTheWalk;
  EXPECT_LT(pz, car.lo.z);
  EXPECT_GT(mother.front().z, car.hi.z);
  bool round = false, near = false;
  for (const Seen& at : mother) {
    SCOPED_TRACE(fmt::format("mother at ({:.2f} {:.2f}) state {}", at.x, at.z, at.state));
    const bool alongside = at.z > car.lo.z && at.z < car.hi.z;
    EXPECT_FALSE(alongside && at.x > car.lo.x && at.x < car.hi.x);
    round = round || (alongside && (at.x < car.lo.x || at.x > car.hi.x));
    near = near || std::hypot(at.x - px, at.z - pz) < 1.5;
  }
  EXPECT_TRUE(round);
  EXPECT_TRUE(near);

  const WayMap map{SplitLines(night.map)};
  ExpectWayMapShape(map);
  ASSERT_EQ(map.lines.size(), 334u);
  EXPECT_EQ(map.At(px, pz), '.');
  EXPECT_EQ(map.At(-1.15, car.lo.z - 0.5), '.');
  EXPECT_EQ(map.At(-1.15, car.hi.z + 0.5), '.');
  for (double x = -3.0; x < 0.6; x += 1.0)
    for (const double z : {30.5, 31.5}) EXPECT_NE(map.At(x, z), '.') << x << " " << z;

  const AgentNight again = play("again");
  EXPECT_TRUE(again.states == night.states);
  EXPECT_TRUE(again.map == night.map);
}

// One pose line's kind, state, place and its waist and head heights (model
// space), in the order of the log.
struct PoseHeight {
  std::string kind;
  int state = -1;
  std::string at;  // "(x y z)" as logged
  double waist = 0.0, head = 0.0;
};
std::vector<PoseHeight> PoseHeights(const std::vector<std::string>& trace) {
  static const std::regex pose(
      R"(^survival pose: (\S+) state (\d) at (\([-\d. ]+\)) .* waist y ([-\d.]+) head y ([-\d.]+))");
  std::vector<PoseHeight> out;
  for (const std::string& line : trace) {
    std::smatch m;
    if (std::regex_search(line, m, pose))
      out.push_back({m[1], std::stoi(m[2]), m[3], std::stod(m[4]), std::stod(m[5])});
  }
  return out;
}

std::ptrdiff_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

// A parked car's shadow: the player stands 5.8 m south of the fifth parked
// car's patch looking at its centre with the HUD off. The picture's middle,
// around the patch's centre, is darker than the same frame with the
// effects off (HV_VFX=0), which draws no effect quads. Both pictures are
// kept in the build folder for review.
TEST_F(Playthrough, AParkedCarsShadowDarkensTheStreetUnderIt) {
  const std::string route = NightRoute(
      "20 swait 5\n20 sact hold\n20 steleport -6.81 21.5\n20 sface -6.81 0 27.28\n20 swait 30\n"
      "20 sshot car.png\n20 swait 2\n20 squit\n");
  env_["HV_SURVIVAL_HUD"] = "0";
  std::array<double, 2> middle{};
  for (int round = 0; round < 2; ++round) {
    if (round == 1) env_["HV_VFX"] = "0";
    const Run run = Play(route, 4000, game_, {"--seed", "7"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / "car.png");
    ASSERT_TRUE(picture) << run.log;
    middle[round] = picture->Mean(140, 80, 180, 100);
    std::error_code ec;
    std::filesystem::copy_file(dir_ / "car.png",
                               std::filesystem::path(HV_BINARY_DIR) / (round == 0 ? "night_car.png" : "night_car_plain.png"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  EXPECT_LT(middle[0], 0.8 * middle[1]) << "the middle with the shadow " << middle[0] << ", without " << middle[1];
}

// Two flares burning on the street ahead, seen from the eyes with the HUD
// off, both alight for over 3 s: the night's own quads reach the frame's
// effects (the mist line of HV_SURVIVAL_POSE_LOG counts 24 puffs a flare),
// and the flares' red glow lights up many more red pixels than the same frame with the effects off
// (HV_VFX=0), which draws no effect quads at all. The picture with the
// glows is kept in the build folder for review; a second run draws it again
// byte for byte.
TEST_F(Playthrough, TwoBurningFlaresGlowRedAndSmokeThroughTheEffects) {
  const std::string route =
      NightRoute("20 swait 5\n20 sact hold\n20 sact flares=2\n20 sact flare\n20 swait 60\n20 sact flare\n"
                 "20 swait 240\n20 sshot flares.png\n20 swait 2\n20 squit\n");
  env_["HV_SURVIVAL_HUD"] = "0";
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  const auto redPixels = [](const ScreenshotPicture& p) {
    int n = 0;
    for (std::uint32_t y = 0; y < p.height; ++y)
      for (std::uint32_t x = 0; x < p.width; ++x) {
        const std::uint8_t* c = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
        n += c[0] > 60 && c[0] > 2 * c[1] + 10 && c[0] > 2 * c[2] + 10 ? 1 : 0;
      }
    return n;
  };
  std::array<std::string, 2> bytes;
  int lit = 0;
  for (int round = 0; round < 2; ++round) {
    const Run run = Play(route, 4000, game_, {"--seed", "7"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    EXPECT_EQ(Count(run.log, "survival: a flare thrown ("), 2) << run.log;
    EXPECT_NE(run.log.find("survival: 48 mist quads, texture "), std::string::npos) << run.log;
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / "flares.png");
    ASSERT_TRUE(picture) << run.log;
    lit = redPixels(*picture);
    bytes[round] = ReadFileText(dir_ / "flares.png");
    if (round == 0) {
      std::error_code ec;
      std::filesystem::copy_file(dir_ / "flares.png", std::filesystem::path(HV_BINARY_DIR) / "night_flares.png",
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
  }
  EXPECT_EQ(bytes[0], bytes[1]);

  env_["HV_VFX"] = "0";
  const Run off = Play(route, 4000, game_, {"--seed", "7"});
  ASSERT_EQ(off.result.exitCode, 0) << off.result.err << "\n" << off.log;
  EXPECT_EQ(off.log.find(" mist quads, texture "), std::string::npos) << off.log;
  const std::optional<ScreenshotPicture> plain = ReadScreenshot(dir_ / "flares.png");
  ASSERT_TRUE(plain) << off.log;
  EXPECT_GT(lit, redPixels(*plain) + 100) << "red pixels with the glows " << lit << ", without "
                                          << redPixels(*plain);
}

// A flare in the night, with an outside program that stands the player
// still writing the agent's state lines: "sact flares=1" then "sact flare"
// throws it ("a flare thrown (0 left)"); a second "sact flare" a second
// later has none to throw and logs nothing of it. From the release the state
// lines list the flare under "flares_lit", falling onto the street and then
// lying still on the street's ground, until it goes 24 s later. A second run
// tells the same story and writes the same state file.
TEST_F(Playthrough, AFlareThrownInTheNightLiesBurningOnTheStreetFor24s) {
  const std::string route =
      NightRoute("20 swait 5\n20 sact hold\n20 sact flares=1\n20 sact flare\n20 swait 60\n20 sact flare\n"
                 "20 swait 9000\n");
  struct Night {
    std::string states;
    std::vector<std::string> lines;
  };
  const auto play = [&](const std::string& name) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer",
                   {folder.string(), "1800", "6", "still"}, dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    const Run run = Play(route, 12000, game_, {"--seed", "7"});
    EXPECT_EQ(answerer.Finish(), 0) << answerer.text();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("survival agent: no answer"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    return Night{ReadFileText(folder / "state.jsonl"), NightLines(run.log)};
  };
  const Night night = play("agent");
  const std::vector<std::string>& lines = night.lines;
  const std::string all = Joined(lines);
  const auto at = [&](std::size_t from, const std::string& text) {
    return static_cast<std::size_t>(std::find(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(), text) -
                                    lines.begin());
  };
  const std::size_t first = at(0, "survival: act flare");
  ASSERT_LT(first, lines.size()) << all;
  EXPECT_LT(at(0, "survival: act flares=1"), first) << all;
  const std::size_t thrown = at(first, "survival: a flare thrown (0 left)");
  const std::size_t second = at(first + 1, "survival: act flare");
  EXPECT_LT(thrown, second) << all;
  ASSERT_LT(second, lines.size()) << all;
  EXPECT_EQ(CountStarting(lines, "survival: a flare thrown"), 1) << all;

  // The flare in the state lines: [x, y, z, seconds left, id].
  struct Seen {
    double t, x, y, z, left, feetY;
  };
  std::vector<Seen> seen;
  std::size_t afterGone = 0;  // lines without the flare after it was listed
  std::string error;
  for (const std::string& line : SplitLines(night.states)) {
    json::Value v;
    ASSERT_TRUE(json::Parse(line, v, &error)) << error << "\n" << line;
    const json::Value* listed = v.Find("flares_lit");
    const json::Value* feet = v.Find("feet");
    ASSERT_TRUE(listed != nullptr && feet != nullptr && feet->array.size() == 3u) << line;
    ASSERT_LE(listed->array.size(), 1u) << line;
    if (listed->array.empty()) {
      afterGone += seen.empty() ? 0 : 1;
      continue;
    }
    EXPECT_EQ(afterGone, 0u) << "listed again after it went: " << line;
    const auto& f = listed->array.front().array;
    ASSERT_EQ(f.size(), 5u) << line;
    seen.push_back({v.Number("t", 0), f[0].number, f[1].number, f[2].number, f[3].number, feet->array[1].number});
  }
  ASSERT_GE(seen.size(), 200u) << night.states;
  EXPECT_GT(afterGone, 0u);
  // Listed from the release (a step comes every 0.1 s) until 24 s later.
  EXPECT_GT(seen.front().left, 23.85);
  EXPECT_LT(seen.back().left, 0.15);
  EXPECT_NEAR(seen.back().t - seen.front().t, 24.0, 0.15);
  // Thrown from the eyes it starts above the street and comes to lie on it.
  EXPECT_GT(seen.front().y, seen.front().feetY + 0.5);
  const Seen& lying = seen.back();
  EXPECT_NEAR(lying.y, lying.feetY + 0.015, 0.006);
  for (const Seen& s : seen) {
    if (s.left > 20.0) continue;  // long settled by then
    EXPECT_EQ(s.x, lying.x);
    EXPECT_EQ(s.y, lying.y);
    EXPECT_EQ(s.z, lying.z);
  }

  const Night again = play("again");
  EXPECT_EQ(again.lines, night.lines);
  EXPECT_TRUE(again.states == night.states);
}

// A flare thrown on a quiet night ("sact hold", "sact flares=1", "sact
// flare"), the picture taken 2 s after the throw, told through the agent (a
// step every 0.1 s, the player standing still): the flare lies on the street
// in front of the player, and its red shows where its position falls in the
// picture (the eye, yaw and pitch of the last state line; the player's
// field of view at rest, 2 atan(6.75 / 13)), where the same night without the
// throw shows none. Drawn at 1280x720, where a flare a few metres away
// covers more than a pixel or two, under the validation layer; the picture
// is kept in the build folder for review, and a second run draws it byte
// for byte.
TEST_F(Playthrough, AThrownFlareLiesDrawnOnTheStreetBeforeThePlayer) {
  struct Night {
    std::string states;
    std::optional<ScreenshotPicture> picture;
    std::vector<std::uint8_t> bytes;
  };
  const auto play = [&](const std::string& name, bool thrown) {
    const std::string route = NightRoute(std::string("20 swait 5\n20 sact hold\n20 sact flares=1\n") +
                                         (thrown ? "20 sact flare\n" : "") + "20 swait 9000\n");
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    // The agent ends the run at 126 ticks into the night: the throw comes at
    // 5, the picture 121 ticks (2 s) after it.
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer",
                   {folder.string(), "126", "6", "still"}, dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    env_["HV_SURVIVAL_HUD"] = "0";
    const std::filesystem::path shot = folder / "flare.png";
    const Run run = Play(route, 12000, game_,
                         {"--seed", "7", "--screenshot", shot.string(), "--validation", "--width", "1280", "--height", "720"});
    EXPECT_EQ(answerer.Finish(), 0) << answerer.text();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("survival: a flare thrown (0 left)") != std::string::npos, thrown) << run.log;
    EXPECT_NE(run.log.find("screenshot written to " + shot.string()), std::string::npos) << run.log;
    const std::string bytes = ReadFileText(shot);
    return Night{ReadFileText(folder / "state.jsonl"), ReadScreenshot(shot),
                 std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
  };
  const Night night = play("thrown", true);
  ASSERT_TRUE(night.picture);
  ASSERT_EQ(night.picture->width, 1280u);
  ASSERT_EQ(night.picture->height, 720u);
  std::error_code ec;
  std::filesystem::copy_file(dir_ / "thrown" / "flare.png", std::filesystem::path(HV_BINARY_DIR) / "night_thrown_flare.png",
                             std::filesystem::copy_options::overwrite_existing, ec);

  // The last state line: the view, the feet and the flare [x, y, z, seconds left, id].
  std::string error, last;
  for (const std::string& line : SplitLines(night.states))
    if (!line.empty()) last = line;
  json::Value v;
  ASSERT_TRUE(json::Parse(last, v, &error)) << error << "\n" << last;
  const json::Value* listed = v.Find("flares_lit");
  const json::Value* eyeAt = v.Find("eye");
  const json::Value* feetAt = v.Find("feet");
  ASSERT_TRUE(listed != nullptr && listed->array.size() == 1u) << last;
  ASSERT_TRUE(eyeAt != nullptr && eyeAt->array.size() == 3u && feetAt != nullptr && feetAt->array.size() == 3u) << last;
  const auto& f = listed->array.front().array;
  ASSERT_EQ(f.size(), 5u) << last;
  const auto vec = [](std::span<const json::Value> a) {
    return glm::vec3(static_cast<float>(a[0].number), static_cast<float>(a[1].number), static_cast<float>(a[2].number));
  };
  const glm::vec3 flare = vec(f), eye = vec(eyeAt->array), feet = vec(feetAt->array);
  // Burning for 24 s from its release (0.26 s into the throw): 2 s after
  // the throw it has 22.26 s left.
  EXPECT_NEAR(f[3].number, 22.26, 0.12) << last;
  const float yaw = static_cast<float>(v.Number("yaw", 0)), pitch = static_cast<float>(v.Number("pitch", 0));
  const glm::vec3 forward(-std::cos(pitch) * std::sin(yaw), std::sin(pitch), -std::cos(pitch) * std::cos(yaw));
  // On the street, a few metres ahead of the player.
  EXPECT_NEAR(flare.y, feet.y + 0.015f, 0.01f) << last;
  const glm::vec2 ahead(flare.x - feet.x, flare.z - feet.z);
  EXPECT_GT(glm::dot(ahead, glm::normalize(glm::vec2(forward.x, forward.z))), 2.0f) << last;
  EXPECT_LT(glm::length(ahead), 12.0f) << last;

  // Where the flare falls in the picture.
  const glm::vec3 side = glm::normalize(glm::cross(forward, glm::vec3(0.0f, 1.0f, 0.0f)));
  const glm::vec3 up = glm::cross(side, forward);
  const float h = std::tan(std::atan(6.75f / 13.0f)), aspect = 1280.0f / 720.0f;
  const glm::vec3 d = flare - eye;
  const float depth = glm::dot(d, forward);
  ASSERT_GT(depth, 1.0f);
  const glm::vec2 at((glm::dot(d, side) / (depth * h * aspect) + 1.0f) * 640.0f,
                     (1.0f - glm::dot(d, up) / (depth * h)) * 360.0f);
  ASSERT_TRUE(at.x >= 8.0f && at.x < 1272.0f && at.y >= 8.0f && at.y < 712.0f) << at.x << " " << at.y;
  // Red pixels: red above 60 and over twice the green and the blue, within
  // 8 pixels of that point.
  const auto redNear = [&](const ScreenshotPicture& p) {
    int n = 0;
    for (int y = static_cast<int>(at.y) - 8; y <= static_cast<int>(at.y) + 8; ++y)
      for (int x = static_cast<int>(at.x) - 8; x <= static_cast<int>(at.x) + 8; ++x) {
        const std::uint8_t* c = &p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4];
        if (c[0] > 60 && c[0] > 2 * c[1] && c[0] > 2 * c[2]) ++n;
      }
    return n;
  };
  EXPECT_GE(redNear(*night.picture), 4) << "at " << at.x << " " << at.y;

  const Night without = play("not thrown", false);
  ASSERT_TRUE(without.picture);
  EXPECT_FALSE(without.picture->Flat());
  EXPECT_EQ(redNear(*without.picture), 0) << "at " << at.x << " " << at.y;

  const Night again = play("thrown again", true);
  EXPECT_TRUE(again.bytes == night.bytes) << "the second run's picture differs";
}

// A night of high fear, told through the agent (a step every 0.1 s): the
// player stands still and unhurt on wave 1, "fear=1" comes a second in and
// again every 2 s, so that fear stays above 0.8. The first phantom stands
// 7.5 s after the fear came and the ghost is heard behind 20 s after it,
// each between the marks the agent sets 0.1 s either side ("aimat-", which
// changes nothing here). Pictures every 0.5 s from the first phantom on,
// with their frames' draws dumped, show the phantoms ahead of the player's
// view and none standing in its 7 degree cone: one inside it is drawn
// sinking. A second run tells the same story.
TEST_F(Playthrough, AFearfulNightStandsPhantomsAheadAndLetsTheGhostBeHeardBehind) {
  constexpr int kEvery = 6;   // ticks between the agent's steps
  constexpr int kFear = 12;   // the step the fear comes at
  constexpr int kLast = kFear + 226;
  const std::array<int, 2> phantomMarks{kFear + 74, kFear + 76};
  const std::array<int, 2> heardMarks{kFear + 199, kFear + 201};
  std::vector<int> shots;
  for (int s = kFear + 76; s <= kLast - 2; s += 5) shots.push_back(s);
  std::vector<std::string> answers{"2:unhurt;wave=1"};
  for (int s = kFear; s < kLast; s += 20) answers.push_back(fmt::format("{}:fear=1", s));
  for (const int s : {phantomMarks[0], phantomMarks[1], heardMarks[0], heardMarks[1]})
    answers.push_back(fmt::format("{}:aimat-", s));
  for (const int s : shots) answers.push_back(fmt::format("{}:shot=fearful.png", s));
  const std::string route = NightRoute("20 swait 9000\n");

  struct Night {
    std::string states;
    std::vector<std::string> lines;
    std::vector<std::string> dumps;  // in the order of the pictures
  };
  const auto play = [&](const std::string& name) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    std::vector<std::string> args{folder.string(), std::to_string((kLast - 1) * kEvery), std::to_string(kEvery),
                                  "still"};
    args.insert(args.end(), answers.begin(), answers.end());
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer", args, dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    env_["HV_DRAW_DUMP"] = (folder / "draws_").string();
    const Run run = Play(route, 12000, game_, {"--seed", "7"});
    EXPECT_EQ(answerer.Finish(), 0) << answerer.text();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("survival agent: no answer"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    Night night{ReadFileText(folder / "state.jsonl"), NightLines(run.log), {}};
    static const std::regex dumped(R"(draw dump: \d+ meshes, \d+ draws in ([^\n]*\.bin))");
    for (std::sregex_iterator it(run.log.begin(), run.log.end(), dumped), end; it != end; ++it)
      night.dumps.push_back((*it)[1].str());
    // The route's own pictures on the way to the street come first.
    std::size_t routeShots = 0;
    for (std::size_t at = route.find(" sshot "); at != std::string::npos; at = route.find(" sshot ", at + 1))
      ++routeShots;
    EXPECT_GE(night.dumps.size(), routeShots);
    night.dumps.erase(night.dumps.begin(),
                      night.dumps.begin() + static_cast<std::ptrdiff_t>(std::min(routeShots, night.dumps.size())));
    return night;
  };
  const Night night = play("agent");
  const std::vector<std::string>& lines = night.lines;
  const std::string all = Joined(lines);

  // The marks, in order, then where the lines fall between them.
  std::vector<std::size_t> marks;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "survival: act aimat-") marks.push_back(i);
  ASSERT_EQ(marks.size(), 4u) << all;
  const auto first = [&](const std::string& prefix) {
    return static_cast<std::size_t>(
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }) -
        lines.begin());
  };
  const std::size_t phantom = first("survival: a phantom at ");
  const std::size_t heard = first("survival: Nerith heard behind (fear ");
  ASSERT_LT(phantom, lines.size()) << all;
  ASSERT_LT(heard, lines.size()) << all;
  EXPECT_GT(phantom, marks[0]) << all;
  EXPECT_LT(phantom, marks[1]) << all;
  EXPECT_GT(heard, marks[2]) << all;
  EXPECT_LT(heard, marks[3]) << all;
  EXPECT_EQ(CountStarting(lines, "survival: Nerith heard behind"), 1) << "the next one 16 s or more later\n" << all;
  static const std::regex phantomLine(R"(survival: a phantom at ([0-9.]+) m \(fear ([0-9.]+)\))");
  int phantoms = 0;
  for (const std::string& line : lines) {
    std::smatch m;
    if (!line.starts_with("survival: a phantom at ")) continue;
    ASSERT_TRUE(std::regex_match(line, m, phantomLine)) << line;
    ++phantoms;
    EXPECT_GE(std::stod(m[1]), 12.0) << line;
    EXPECT_LE(std::stod(m[1]), 26.0) << line;
    EXPECT_GT(std::stod(m[2]), 0.8) << line;
  }
  EXPECT_GE(phantoms, 2) << "a second one 4.6 to 12.6 s after the first\n" << all;

  // The view of each picture's step, from its state line.
  struct View {
    glm::vec3 eye{0.0f}, feet{0.0f};
    float yaw = 0.0f, pitch = 0.0f;
  };
  std::map<int, View> views;
  std::string error;
  for (const std::string& line : SplitLines(night.states)) {
    json::Value v;
    ASSERT_TRUE(json::Parse(line, v, &error)) << error << "\n" << line;
    const int s = static_cast<int>(v.Number("s", -1));
    if (std::find(shots.begin(), shots.end(), s) == shots.end()) continue;
    const json::Value* eye = v.Find("eye");
    const json::Value* feet = v.Find("feet");
    ASSERT_TRUE(eye != nullptr && eye->array.size() == 3u && feet != nullptr && feet->array.size() == 3u) << line;
    View& view = views[s];
    for (int i = 0; i < 3; ++i) {
      view.eye[i] = static_cast<float>(eye->array[static_cast<std::size_t>(i)].number);
      view.feet[i] = static_cast<float>(feet->array[static_cast<std::size_t>(i)].number);
    }
    view.yaw = static_cast<float>(v.Number("yaw", 0));
    view.pitch = static_cast<float>(v.Number("pitch", 0));
    EXPECT_EQ(v.Number("ph", -1), 1.0) << "the wave is fought: " << line;
  }
  ASSERT_EQ(views.size(), shots.size()) << night.states;
  ASSERT_EQ(night.dumps.size(), shots.size()) << all;

  // The phantoms' draws: the night's tag over their own group.
  constexpr std::uint64_t kNightTag = 0x53555256ull << 32;
  constexpr float kSeenCosine = 0.99254614f;
  int drawn = 0, inCone = 0;
  for (std::size_t i = 0; i < shots.size(); ++i) {
    SCOPED_TRACE(night.dumps[i]);
    const std::optional<DrawDump> dump = ReadDrawDump(night.dumps[i], &error);
    ASSERT_TRUE(dump) << error;
    const View& view = views[shots[i]];
    const glm::vec3 forward(-std::cos(view.pitch) * std::sin(view.yaw), std::sin(view.pitch),
                            -std::cos(view.pitch) * std::cos(view.yaw));
    for (const DumpedDraw& draw : dump->draws) {
      if ((draw.tag & 0xFFFFFFFF00000000ull) != kNightTag || ((draw.tag >> 28) & 0xFu) != 7u) continue;
      ++drawn;
      const glm::vec3 at(draw.world[3]);
      const glm::vec3 toward = at + glm::vec3(0.0f, 1.2f, 0.0f) - view.eye;
      const float cosine = glm::dot(forward, glm::normalize(toward));
      EXPECT_GT(cosine, 0.5f) << "ahead of the view: (" << at.x << " " << at.y << " " << at.z << ")";
      EXPECT_GE(glm::length(glm::vec2(toward.x, toward.z)), 7.0f) << "nearer than 8 m from the eye it goes";
      if (cosine > kSeenCosine) {
        ++inCone;
        EXPECT_LT(at.y, view.feet.y - 0.01f) << "in the view's cone a phantom only sinks";
      }
    }
  }
  EXPECT_GT(drawn, 0) << all;
  std::cout << fmt::format("phantoms drawn {} times in {} pictures, {} in the view's cone\n", drawn, shots.size(), inCone);

  const Night again = play("again");
  EXPECT_EQ(again.lines, night.lines);
  EXPECT_TRUE(again.states == night.states);
}

// A blackout in the night ("sact blackout": 10 s dark), with an outside
// program that stands the player still writing the agent's state lines, and
// the night stopped a while after the lights came back (a night started
// afresh stops the running one first): the street's
// glowing materials (the street house's lantern among them) are dimmed once
// and lit again once; their records read back at the stop are those they
// held before the dimming (HV_GLOW_TRACE's digests); the state lines list
// the five lamps and the two end lamps before and after, none in the dark,
// where the darkness distance is 1e9. A second run tells the same story.
TEST_F(Playthrough, ABlackoutDimsTheStreetsGlowAndLampsAndGivesThemBack) {
  const std::string route =
      NightRoute("20 swait 5\n20 sact hold\n20 sact unhurt\n20 swait 60\n20 sact blackout\n20 swait 1000\n"
                 "20 ssurvival\n20 swait 30\n20 squit\n");
  struct Night {
    std::string states;
    std::vector<std::string> lines;
    std::vector<std::string> traces;
  };
  const auto play = [&](const std::string& name) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    // It never quits: the script ends the run, and the answerer is stopped
    // once the night has gone.
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer",
                   {folder.string(), "1000000", "6", "still"}, dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    env_["HV_GLOW_TRACE"] = "1";
    const Run run = Play(route, 12000, game_, {"--seed", "7", "--validation"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("survival agent: no answer"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    Night night{ReadFileText(folder / "state.jsonl"), NightLines(run.log), {}};
    for (const std::string& line : SplitLines(run.log))
      if (const std::size_t at = line.find("glow trace: "); at != std::string::npos)
        night.traces.push_back(line.substr(at));
    return night;
  };
  const Night night = play("agent");
  const std::vector<std::string>& lines = night.lines;
  const std::string all = Joined(lines);
  static const std::regex dimmed(R"(survival: the street's (\d+) glowing materials dimmed)");
  static const std::regex lit(R"(survival: the street's (\d+) glowing materials lit again)");
  std::size_t act = lines.size(), dimAt = lines.size(), litAt = lines.size(), stopAt = lines.size();
  int dims = 0, lits = 0;
  std::string dimCount, litCount;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (lines[i] == "survival: act blackout") act = std::min(act, i);
    if (lines[i].starts_with("survival: stopped on wave")) stopAt = std::min(stopAt, i);
    if (std::regex_match(lines[i], m, dimmed)) {
      ++dims;
      dimAt = std::min(dimAt, i);
      dimCount = m[1];
    }
    if (std::regex_match(lines[i], m, lit)) {
      ++lits;
      litAt = std::min(litAt, i);
      litCount = m[1];
    }
  }
  EXPECT_EQ(dims, 1) << all;
  EXPECT_EQ(lits, 1) << all;
  ASSERT_LT(act, lines.size()) << all;
  ASSERT_LT(stopAt, lines.size()) << all;
  EXPECT_LT(act, dimAt) << all;
  EXPECT_LT(dimAt, litAt) << all;
  EXPECT_LT(litAt, stopAt) << all;
  ASSERT_FALSE(dimCount.empty());
  EXPECT_GE(std::stoi(dimCount), 1) << "the house's lantern at least";
  EXPECT_EQ(litCount, dimCount);

  // The records of every dimmed material at the stop are those before the
  // dimming, byte for byte. The second "ssurvival" stops the night and starts
  // another, which the program's end stops in turn: its records at that stop
  // are the same.
  ASSERT_EQ(night.traces.size(), 3u) << Joined(night.traces);
  static const std::regex trace(R"(glow trace: (\d+) glowing materials (before dimming|at the stop), digest ([0-9a-f]{16}))");
  std::smatch before, after, atEnd;
  ASSERT_TRUE(std::regex_match(night.traces[0], before, trace)) << night.traces[0];
  ASSERT_TRUE(std::regex_match(night.traces[1], after, trace)) << night.traces[1];
  ASSERT_TRUE(std::regex_match(night.traces[2], atEnd, trace)) << night.traces[2];
  EXPECT_EQ(before[2].str(), "before dimming");
  EXPECT_EQ(after[2].str(), "at the stop");
  EXPECT_EQ(atEnd[2].str(), "at the stop");
  EXPECT_EQ(before[1].str(), dimCount);
  EXPECT_EQ(after[1].str(), dimCount);
  EXPECT_EQ(atEnd[1].str(), dimCount);
  EXPECT_EQ(before[3].str(), after[3].str());
  EXPECT_EQ(before[3].str(), atEnd[3].str());
  EXPECT_NE(all.find("survival: the program ends during the night; the night is stopped and written back"),
            std::string::npos)
      << all;

  // The lamps in the state lines: [x, z] of each lit point.
  const std::vector<std::array<double, 2>> allLamps = {{4.28, 99.75}, {-8.88, 109.71}, {4.28, 143.9}, {-8.88, 62.69},
                                                       {4.28, 53.7},  {4.28, 26.57},   {-8.88, 164.76}};
  std::size_t litBefore = 0, dark = 0, litAfter = 0;
  bool outage = false, over = false;
  std::string error;
  for (const std::string& line : SplitLines(night.states)) {
    json::Value v;
    ASSERT_TRUE(json::Parse(line, v, &error)) << error << "\n" << line;
    const json::Value* lamps = v.Find("lamps");
    const json::Value* darkness = v.Find("dark");
    ASSERT_TRUE(lamps != nullptr && darkness != nullptr) << line;
    const double blackout = v.Number("blk", -2.0);
    std::vector<std::array<double, 2>> seen;
    for (const json::Value& p : lamps->array) {
      ASSERT_EQ(p.array.size(), 2u) << line;
      seen.push_back({p.array[0].number, p.array[1].number});
    }
    if (blackout >= 0.0) outage = true;
    if (outage && blackout < 0.0) over = true;
    if (blackout >= 1.25 && blackout < 11.15) {
      ++dark;
      EXPECT_TRUE(seen.empty()) << line;
      EXPECT_EQ(darkness->Number("dist", 0.0), 1e9) << line;
    } else if (blackout < 0.0) {
      EXPECT_EQ(seen, allLamps) << line;
      ++(over ? litAfter : litBefore);
    }
  }
  EXPECT_GT(litBefore, 0u);
  EXPECT_GT(dark, 50u);  // 10 s of steps every 0.1 s
  EXPECT_GT(litAfter, 0u);

  const Night again = play("again");
  EXPECT_EQ(again.lines, night.lines);
  EXPECT_EQ(again.traces, night.traces);
}

// With the doll's body in the synthetic game the first wave rises dolls,
// posed by the night's own poser on the player's walk: their pose lines
// show each walking doll's waist and head dipping with the walk's steps
// (kWalkBob), the waist at the doll's own height of 1 m, not sunk to the
// ground. A game folder without the player's motions (no walk to retarget)
// still rises its dolls and plays its night, every doll in the reset pose:
// the waist at exactly its bind height.
TEST_F(Playthrough, TheNightsDollsRiseInTheirOwnBodyAndWalkThePlayersWalk) {
  const std::string route = NightRoute("20 swait 900\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  const Run run = Play(route, 4400, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> trace = NightTrace(run.log);
  EXPECT_EQ(CountStarting(trace, "survival: poser fingers 4 left, 4 right"), 1) << Joined(trace);
  EXPECT_EQ(CountStarting(trace, "survival: Nerith Ocho (loaded), the doll dol0 loaded (poser ready), the walk 60 "
                                 "frames 1.40 m"),
            1)
      << Joined(trace);
  const auto rises = std::count_if(trace.begin(), trace.end(),
                                   [](const std::string& l) { return l.find(" rises at ") != std::string::npos; });
  EXPECT_GE(rises, 3) << Joined(trace);
  EXPECT_EQ(rises, CountStarting(trace, "survival: doll rises at ")) << Joined(trace);
  std::string error;
  const std::vector<PoseFrame> frames = PoseFrames(trace, &error);
  ASSERT_EQ(error, "") << Joined(trace);
  const std::vector<PoseHeight> heights = PoseHeights(trace);
  // Each doll's heights while she walks (state 1), by her place in the frames.
  std::vector<std::vector<PoseHeight>> walking(frames.empty() ? 0 : frames.back().enemies.size());
  std::size_t line = 0;
  for (const PoseFrame& frame : frames) {
    for (std::size_t k = 0; k < frame.enemies.size(); ++k, ++line) {
      ASSERT_LT(line, heights.size());
      ASSERT_EQ(heights[line].kind, "doll");
      if (heights[line].state == 1 && k < walking.size()) walking[k].push_back(heights[line]);
    }
  }
  EXPECT_EQ(line, heights.size());
  // The dolls that walked long enough for both steps of a loop.
  std::size_t walked = 0;
  for (std::size_t k = 0; k < walking.size(); ++k) {
    SCOPED_TRACE(k);
    if (walking[k].size() < 6) continue;
    ++walked;
    const auto byWaist = [](const PoseHeight& a, const PoseHeight& b) { return a.waist < b.waist; };
    const auto byHead = [](const PoseHeight& a, const PoseHeight& b) { return a.head < b.head; };
    const auto [lowWaist, highWaist] = std::minmax_element(walking[k].begin(), walking[k].end(), byWaist);
    const auto [lowHead, highHead] = std::minmax_element(walking[k].begin(), walking[k].end(), byHead);
    EXPECT_GT(highWaist->waist - lowWaist->waist, 0.4 * kWalkBob);
    EXPECT_GT(highHead->head - lowHead->head, 0.4 * kWalkBob);
    EXPECT_GE(lowWaist->waist, 1.0 - kWalkBob - 0.01);
    EXPECT_LE(highWaist->waist, 1.0 + 0.01);
    EXPECT_GT(lowHead->head, 1.5);
  }
  EXPECT_GE(walked, 3u) << Joined(trace);
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  // Without the player's motions: the street and the night straight from
  // the ending's floor (the player cannot walk the route).
  const std::filesystem::path folder = dir_ / "game without the walk";
  ASSERT_TRUE(WriteGameWithout(folder, {kPlayerMotionFile}, &error)) << error;
  const Run without = Play("1 sstep 13\n1 sgamestep StartGame\n1 sstep 15 600\n20 sstreet\n20 swait 30\n20 ssurvival\n"
                           "20 swait 900\n20 squit\n",
                           1500, folder, {"--seed", "7", "--start-floor", "ending"});
  ASSERT_EQ(without.result.exitCode, 0) << without.result.err << "\n" << without.log;
  const std::vector<std::string> bare = NightTrace(without.log);
  EXPECT_EQ(CountStarting(bare, "survival: Nerith Ocho (loaded), the doll dol0 loaded (poser ready), the walk 0 frames "
                                "0.00 m"),
            1)
      << Joined(bare);
  EXPECT_GT(CountStarting(bare, "survival: doll rises at "), 0) << Joined(bare);
  const std::vector<PoseHeight> reset = PoseHeights(bare);
  ASSERT_FALSE(reset.empty()) << Joined(bare);
  for (const PoseHeight& h : reset) {
    EXPECT_EQ(h.kind, "doll");
    EXPECT_EQ(h.waist, 1.0) << h.at;
  }
  EXPECT_NE(without.log.find("game: stopped at frame"), std::string::npos) << without.log;
  EXPECT_EQ(without.log.find("] error"), std::string::npos) << without.log;
}

// A horde night (HV_SURVIVAL_EVENTS=0x10) brings crawlers among the dolls:
// the poser builds each crawler's pose whole, face down, its waist at the
// crawl height of 0.62 m with the step cycle's 0.025 m bob while it crawls
// up, and between the coiled 0.46 m and 0.62 m while it rises.
TEST_F(Playthrough, AHordeNightsCrawlersCrawlAtTheirBodyHeight) {
  const std::string route = NightRoute("20 swait 1200\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  env_["HV_SURVIVAL_EVENTS"] = "0x10";
  const Run run = Play(route, 5000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> trace = NightTrace(run.log);
  EXPECT_GT(CountStarting(trace, "survival: crawler rises at "), 0) << Joined(trace);
  std::size_t crawling = 0;
  for (const PoseHeight& h : PoseHeights(trace)) {
    if (h.kind != "crawler") continue;
    SCOPED_TRACE(h.at);
    if (h.state == 1) {
      ++crawling;
      EXPECT_NEAR(h.waist, 0.62, 0.025 + 0.005);
      EXPECT_LT(h.head, h.waist);
    } else if (h.state == 0) {
      EXPECT_GE(h.waist, 0.46 - 0.005);
      EXPECT_LE(h.waist, 0.62 + 0.03);
    }
  }
  EXPECT_GE(crawling, 10u) << Joined(trace);
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
}

// Without the enemies' physics (HV_SURVIVAL_PHYSICS=0) a doll the automatic
// player kills slumps in her own pose: from her death her waist stays where
// it was and her head only sinks, settling within a second into the slump,
// which holds her head nearer her waist than her upright build does (0.6 m
// apart) and is the same for every killed doll.
TEST_F(Playthrough, AKilledDollSlumpsWithItsHeadLoweredWithoutPhysics) {
  const std::string route = NightRoute("20 swait 900\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  env_["HV_SURVIVAL_PHYSICS"] = "0";
  env_["HV_SURVIVAL_AUTO"] = "1";
  const Run run = Play(route, 4700, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> trace = NightTrace(run.log);
  ASSERT_GT(CountStarting(trace, "survival: doll down (1 kills)"), 0) << Joined(trace);
  std::map<std::string, std::vector<PoseHeight>> dead;  // by where each lies
  for (const PoseHeight& h : PoseHeights(trace))
    if (h.kind == "doll" && h.state == 4) dead[h.at].push_back(h);
  std::vector<double> slumps;  // head over waist, settled
  for (const auto& [at, lines] : dead) {
    SCOPED_TRACE(at);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i].waist, lines.front().waist, 0.0015);
      EXPECT_LE(lines[i].head, lines[i - 1].head + 0.0015);
    }
    // 0.6 s of collapse: settled from the third line on (every 0.5 s).
    if (lines.size() < 3) continue;
    EXPECT_NEAR(lines.back().head, lines[2].head, 0.0015);
    slumps.push_back(lines.back().head - lines.back().waist);
    EXPECT_LT(slumps.back(), 0.6 - 0.01) << Joined(trace);
  }
  ASSERT_GE(slumps.size(), 2u) << Joined(trace);
  const auto [low, high] = std::minmax_element(slumps.begin(), slumps.end());
  EXPECT_LT(*high - *low, 0.003);
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
}

// A stretched enemy on wave 15, spawned 20 m ahead by "sact spawn=2@20,0"
// (which kinds the wave's own spawns bring hangs on the night's draws, which
// the wave's lamp supply takes its share of): the poser lengthens her legs
// by 1.22 on the dolls' walk, so her waist walks 0.22 x the doll body's leg (the
// left thigh 0.87 m above the left foot) higher than a doll's, dipping with
// the same steps, her head above 1.7 m.
TEST_F(Playthrough, AStretchedEnemyWalksOnLegsLongerThanADolls) {
  const std::string route =
      NightRoute("20 swait 5\n20 sact wave=15\n20 swait 5\n20 sact spawn=2@20,0\n20 swait 1500\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_POSE_LOG"] = "1";
  env_["HV_SURVIVAL_AUTO"] = "1";
  const Run run = Play(route, 5000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> trace = NightTrace(run.log);
  ASSERT_GT(CountStarting(trace, "survival: stretched rises at "), 0) << Joined(trace);
  constexpr double kRaised = 1.0 + 0.22 * (0.95 - 0.08);
  std::size_t walking = 0;
  for (const PoseHeight& h : PoseHeights(trace)) {
    if (h.state != 1) continue;
    SCOPED_TRACE(h.kind + " at " + h.at);
    if (h.kind == "stretched") {
      ++walking;
      EXPECT_GE(h.waist, kRaised - kWalkBob - 0.01);
      EXPECT_LE(h.waist, kRaised + 0.01);
      EXPECT_GT(h.head, 1.7);
    } else if (h.kind == "doll") {
      EXPECT_LE(h.waist, 1.0 + 0.01);
    }
  }
  EXPECT_GE(walking, 3u) << Joined(trace);
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
}

// A far endless wave, past the tier where its health scale's power used to
// leave the floats: "wave=12138" starts it, and its line, the enemies that
// rise in it and every other line of the night give finite numbers (no
// "inf" or "nan" anywhere).
TEST_F(Playthrough, AFarEndlessWaveGivesItsEnemiesFiniteHealth) {
  const std::string route = NightRoute("20 swait 5\n20 sact wave=12138\n20 swait 600\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_AUTO"] = "1";
  const Run run = Play(route, 3000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  static const std::regex waveLine(R"(survival: wave 12138 \(\d+ enemies, .*health x([0-9.]+),)");
  static const std::regex riseLine(R"(survival: \w+ rises at \(.*\), ([0-9]+) hp)");
  static const std::regex notANumber(R"(\b(inf|nan)\b)", std::regex::icase);
  std::size_t waves = 0, risen = 0;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    std::smatch m;
    if (std::regex_search(line, m, waveLine)) {
      ++waves;
      const double health = std::stod(m[1]);
      EXPECT_TRUE(std::isfinite(health));
      EXPECT_GT(health, 1e20);  // far above the near tiers' scales
    } else if (std::regex_search(line, m, riseLine)) {
      ++risen;
      EXPECT_TRUE(std::isfinite(std::stod(m[1])));
    }
    EXPECT_FALSE(std::regex_search(line, notANumber));
  }
  EXPECT_EQ(waves, 1u) << all;
  EXPECT_GT(risen, 0u) << all;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
}

// The first boss wave on the synthetic street: "wave=25" starts it, "clear"
// takes its enemies away before the boss is due, and the automatic player,
// unhurt and given the magnum's rounds again every 8 s, fights the giant
// that comes after the wave's fourth second (in the synthetic game's doll
// body, with twice a giant's health): its rage at two thirds of its health
// with its warning, the crawlers it calls, its last phase with its warning,
// its fall, and only then the wave's clear. A second run says the same of
// its night.
TEST_F(Playthrough, TheFirstBossWavesGiantComesRagesCallsCrawlersAndFalls) {
  std::string night = "20 swait 5\n20 sact unhurt\n20 sact wave=25\n20 swait 2\n20 sact clear\n";
  for (int i = 0; i < 7; ++i) night += "20 sact weapon=3\n20 swait 480\n";
  const std::string route = NightRoute(night + "20 swait 120\n20 slog\n20 squit\n");
  env_["HV_SURVIVAL_AUTO"] = "1";
  const Run run = Play(route, 10000, game_, {"--seed", "7"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::vector<std::string> lines = NightLines(run.log);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  const auto n = static_cast<std::ptrdiff_t>(lines.size());
  const auto at = [&](const std::string& prefix, std::ptrdiff_t from = 0) {
    return std::find_if(lines.begin() + std::min(from, n), lines.end(),
                        [&](const std::string& l) { return l.starts_with(prefix); }) -
           lines.begin();
  };
  const auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  const std::ptrdiff_t cleared = at("survival: act clear");
  const std::ptrdiff_t comes = at("survival: the boss comes (");
  ASSERT_LT(comes, n) << all;
  EXPECT_LT(at("survival: wave 25 ("), cleared) << all;
  EXPECT_LT(cleared, comes) << all;
  // The giant's own rise just before, with half the boss's health.
  static const std::regex rise(R"(survival: giant rises at \(.*\), (\d+) hp)");
  static const std::regex arrival(R"(survival: the boss comes \(a giant, (\d+) health\))");
  std::smatch risen, came;
  ASSERT_TRUE(std::regex_match(lines[comes - 1], risen, rise)) << all;
  ASSERT_TRUE(std::regex_match(lines[comes], came, arrival)) << all;
  EXPECT_NEAR(std::stod(came[1]), 2.0 * std::stod(risen[1]), 1.0) << all;
  EXPECT_EQ(count("survival: the boss comes ("), 1) << all;

  const std::ptrdiff_t rage = at("survival: warning pc_survival_boss_rage", comes);
  ASSERT_LT(rage + 1, n) << all;
  EXPECT_TRUE(lines[rage + 1].starts_with("survival: the boss in phase 2 (")) << all;
  const std::ptrdiff_t called = at("survival: crawler rises at ", rage);
  const std::ptrdiff_t last = at("survival: warning pc_survival_boss_last", rage);
  ASSERT_LT(last + 1, n) << all;
  EXPECT_TRUE(lines[last + 1].starts_with("survival: the boss in phase 3 (")) << all;
  EXPECT_LT(called, last) << all;
  EXPECT_EQ(count("survival: the boss in phase "), 2) << all;
  // The wave waits for its boss: its clear comes after the boss's fall.
  const std::ptrdiff_t down = at("survival: the boss down (", last);
  const std::ptrdiff_t waveCleared = at("survival: wave 25 cleared");
  ASSERT_LT(down, n) << all;
  ASSERT_LT(waveCleared, n) << all;
  EXPECT_LT(down, waveCleared) << all;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;

  const Run again = Play(route, 10000, game_, {"--seed", "7"});
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
}

// A chest flashlight of our own for the night: a 4 cm box "Torch" in a glTF
// node file, hung by its clip point on the chest's mount (guns.json's
// "flashlight" entry), in `folder`.
void WriteChestFlashlight(const std::filesystem::path& folder) {
  test::GltfWriter gltf;
  std::vector<float> positions, normals;
  std::vector<std::uint32_t> indices;
  for (int axis = 0; axis < 3; ++axis)
    for (const float side : {-1.0f, 1.0f}) {
      // One face of the box: four corners around the face's centre.
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      const std::uint32_t first = static_cast<std::uint32_t>(positions.size() / 3);
      for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
        float p[3], n[3] = {0.0f, 0.0f, 0.0f};
        p[axis] = 0.02f * side;
        p[u] = 0.02f * a;
        p[v] = 0.02f * b;
        n[axis] = side;
        positions.insert(positions.end(), {p[0], p[1], p[2]});
        normals.insert(normals.end(), {n[0], n[1], n[2]});
      }
      indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
  const int position = gltf.AddFloats(positions, "VEC3");
  const int normal = gltf.AddFloats(normals, "VEC3");
  const int index = gltf.AddIndices(indices);
  gltf.members["materials"] = R"([{"name":"torch_metal"}])";
  gltf.members["meshes"] = fmt::format(
      R"([{{"primitives":[{{"attributes":{{"POSITION":{},"NORMAL":{}}},"indices":{},"material":0}}]}}])", position,
      normal, index);
  gltf.members["nodes"] = R"([{"name":"Torch","mesh":0}])";
  gltf.members["scenes"] = R"([{"nodes":[0]}])";
  gltf.members["scene"] = "0";
  std::filesystem::create_directories(folder);
  WriteFileBytes(folder / "torch.glb", gltf.Glb());
  WriteFileText(folder / "guns.json",
                R"({"flashlight":{"file":"torch.glb","parts":{"body":"Torch"},"clip":[0,0,-0.02],)"
                R"("mount":[0.06,0.05,0.14],"mount_turn":[0,0,0]}})");
}

// The night from behind the body ("sthird") twice: without a chest
// flashlight the body keeps its own hold of the left hand and nothing fails;
// with one hung on the chest the night places the left hand and the picture
// differs, also under the validation layer. The night's lights that shape
// the body seen from outside are scaled to nothing, so that the flashlight's
// own light tells the two pictures apart.
TEST_F(Playthrough, ANightInTheThirdPersonViewHangsTheChestFlashlightAndMovesTheLeftHand) {
  env_["HV_SURVIVAL_NEAR"] = env_["HV_SURVIVAL_SHEEN"] = env_["HV_SURVIVAL_HAIR"] = "0";
  // A headless run poses the body only on the frames it keeps: a picture
  // two frames before the last poses the chest that the flashlight hangs on.
  const std::string route =
      NightRoute("20 swait 5\n20 sact hold\n20 sthird\n20 swait 118\n20 sshot before.png\n20 swait 2\n20 squit\n");
  const auto shoot = [&](const std::string& name) {
    const std::filesystem::path shot = dir_ / name;
    const Run run = Play(route, 4000, game_, {"--seed", "7", "--screenshot", shot.string(), "--validation"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("third person: on"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
    EXPECT_TRUE(picture) << run.log;
    return std::pair{run, picture};
  };
  const auto [plain, plainPicture] = shoot("without.png");
  EXPECT_EQ(plain.log.find("survival: the chest flashlight from survival/guns.json (read"), std::string::npos);

  WriteChestFlashlight(dir_ / "survival");
  const auto [hung, hungPicture] = shoot("with.png");
  EXPECT_NE(hung.log.find("survival: the chest flashlight from survival/guns.json (read"), std::string::npos)
      << hung.log;
  ASSERT_TRUE(plainPicture && hungPicture);
  ASSERT_EQ(plainPicture->rgba.size(), hungPicture->rgba.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < plainPicture->rgba.size(); i += 4)
    if (std::abs(plainPicture->rgba[i] - hungPicture->rgba[i]) + std::abs(plainPicture->rgba[i + 1] - hungPicture->rgba[i + 1]) +
            std::abs(plainPicture->rgba[i + 2] - hungPicture->rgba[i + 2]) >
        24)
      ++changed;
  EXPECT_GT(changed, 40u) << "pixels changed by the hung flashlight and the left hand" << hung.log;
}

// The synthetic game with the player in the dressed body (jacket sleeves,
// hands, shirt, hood: AddDressedPlayerBody), or in the plain one, in `folder`.
void WriteGameWithBody(const std::filesystem::path& folder, bool dressed) {
  SyntheticGame game = DefaultSyntheticGame();
  if (dressed) AddDressedPlayerBody(game);
  else AddPlayerBody(game);
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(game, folder, &error)) << error;
}

// A night seen from behind the dressed body, with HV_BODY_DUMP naming a
// folder: the fitted body's dump holds the model's vertices with the hands
// pulled in toward the shoulder line inside 0.74 m of the middle (40 % at
// 0.69 m, none at 0.8 m); with HV_BODY_NOFIT set as well it holds the
// model's own vertices, byte for byte; a dump folder that is a plain file
// gets nothing and the night still ends normally.
TEST_F(Playthrough, ANightSeenFromBehindTheDressedBodyDumpsItsFittedBody) {
  const std::filesystem::path game = dir_ / "dressed game";
  WriteGameWithBody(game, true);
  FmdlModel model;
  ASSERT_TRUE(FmdlReader::Read(player::ClothedBodyFmdl(player::DressedBoxes()), "dressed.fmdl", model));
  const std::string route = NightRoute("20 swait 5\n20 sthird\n20 swait 60\n20 squit\n");
  const auto night = [&](const std::filesystem::path& dump) {
    env_["HV_BODY_DUMP"] = dump.string();
    const Run run = Play(route, 4000, game, {"--seed", "7"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("third person: on"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("info  survival: the first person arm made from the player's model"), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  };
  const auto dumped = [](const std::filesystem::path& folder) {
    const std::string bytes = ReadFileText(folder / "vertices.bin");
    std::vector<Vertex> vertices(bytes.size() / sizeof(Vertex));
    if (!vertices.empty()) std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(Vertex));
    EXPECT_EQ(bytes.size() % sizeof(Vertex), 0u);
    return vertices;
  };

  const std::filesystem::path fitted = dir_ / "fitted";
  std::filesystem::create_directories(fitted);
  night(fitted);
  const std::vector<Vertex> body = dumped(fitted);
  ASSERT_EQ(body.size(), model.vertices.size());
  const std::string submeshes = ReadFileText(fitted / "submeshes.txt");
  EXPECT_EQ(Count(submeshes, "\n"), static_cast<int>(model.submeshes.size())) << submeshes;
  EXPECT_EQ(Count(submeshes, " new_hand\n"), 2) << submeshes;
  EXPECT_EQ(ReadFileText(fitted / "indices.bin").size(), model.indices.size() * sizeof(std::uint32_t));
  int pulled = 0, kept = 0;
  std::vector<bool> seen(body.size(), false);
  for (const SubMesh& sub : model.submeshes) {
    if (model.materials[sub.material].name != "new_hand") continue;
    for (std::uint32_t i = sub.firstIndex; i < sub.firstIndex + sub.indexCount; ++i) {
      const std::size_t v = std::size_t{sub.baseVertex} + model.indices[i];
      if (seen[v]) continue;
      seen[v] = true;
      const glm::vec3 own = model.vertices[v].position, now = body[v].position;
      if (std::abs(std::abs(own.x) - 0.69f) < 1e-4f) {
        // 40 % of the way to the shoulder line (y 0.402, z -0.031).
        EXPECT_NEAR(now.y, own.y + 0.4f * (0.402f - own.y), 1e-4f) << v;
        EXPECT_NEAR(now.z, own.z + 0.4f * (-0.031f - own.z), 1e-4f) << v;
        EXPECT_EQ(now.x, own.x) << v;
        ++pulled;
      } else {
        EXPECT_EQ(now, own) << v;
        ++kept;
      }
    }
  }
  EXPECT_GT(pulled, 0);
  EXPECT_GT(kept, 0);

  const std::filesystem::path own = dir_ / "own";
  std::filesystem::create_directories(own);
  env_["HV_BODY_NOFIT"] = "";
  night(own);
  const std::string bytes = ReadFileText(own / "vertices.bin");
  ASSERT_EQ(bytes.size(), model.vertices.size() * sizeof(Vertex));
  EXPECT_EQ(std::memcmp(bytes.data(), model.vertices.data(), bytes.size()), 0);
  env_.erase("HV_BODY_NOFIT");

  const std::filesystem::path plain = dir_ / "plain";
  WriteFileText(plain, "not a folder");
  night(plain);
  EXPECT_EQ(ReadFileText(plain), "not a folder");
}

// The night from the eyes with the handgun at the hip, once in the dressed
// body and once in the plain one, whose arms keep only their upper arms
// below the view after the wrist cut. The hand dump of the dressed run's
// last dump frame gives the posed arms' triangles and the eye (position,
// forward, up, vertical field of view) in the held item's frame: projected
// onto the 320 x 180 picture of that frame they mark where the pose puts the
// arms, the right one to the right of the middle. Where the street behind
// is lit, the picture stands apart from the plain body's same frame at
// most points of the triangles that the held gun in front does not cover,
// and outside the arms' bounds hardly anywhere.
TEST_F(Playthrough, TheDressedArmsShowInTheNightPictureWhereThePosePutsThem) {
  const std::string route = EyesNightRoute(31);
  ASSERT_FALSE(route.empty());
  env_["HV_SURVIVAL_ARM_LOG"] = "1";
  std::optional<ScreenshotPicture> pictures[2];
  std::string shot;   // the picture of the dressed run's last dump frame
  std::string draws;  // and that frame's draw dump
  for (const bool dressed : {true, false}) {
    const std::filesystem::path game = dir_ / (dressed ? "dressed game" : "plain game");
    WriteGameWithBody(game, dressed);
    const std::filesystem::path hands = dir_ / (dressed ? "dressed hands" : "plain hands");
    std::filesystem::create_directories(hands);
    env_["HV_SURVIVAL_HAND_DUMP"] = hands.string();
    // The dressed run's draws on each picture's frame, for the held gun.
    if (dressed)
      env_["HV_DRAW_DUMP"] = (dir_ / "draws_").string();
    else
      env_.erase("HV_DRAW_DUMP");
    const Run run = Play(route, 4000, game, {"--seed", "7", "--validation"});
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("info  survival: the first person arm made from the player's model"), std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    if (dressed) {
      // The dump and the wrist line come on the same frames; the frame's
      // picture is the first one written after its line.
      const std::size_t wrist = run.log.rfind("info  survival wrist: ");
      ASSERT_NE(wrist, std::string::npos) << run.log;
      static const std::regex written(R"(screenshot written to \S*(eyes-\d+\.png))");
      std::smatch m;
      const std::string after = run.log.substr(wrist);
      ASSERT_TRUE(std::regex_search(after, m, written)) << after;
      shot = m[1].str();
      static const std::regex drawn(R"(draw dump: \d+ meshes, \d+ draws in ([^\n]*\.bin))");
      ASSERT_TRUE(std::regex_search(after, m, drawn)) << after;
      draws = m[1].str();
    }
    pictures[dressed ? 0 : 1] = ReadScreenshot(dir_ / shot);
    ASSERT_TRUE(pictures[dressed ? 0 : 1]) << shot;
    // Kept in the build folder for review.
    std::error_code ec;
    std::filesystem::copy_file(dir_ / shot,
                               std::filesystem::path(HV_BINARY_DIR) / (dressed ? "night_arms_dressed.png" : "night_arms_plain.png"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  const ScreenshotPicture& withArms = *pictures[0];
  const ScreenshotPicture& without = *pictures[1];
  ASSERT_EQ(withArms.width, 320u);
  ASSERT_EQ(withArms.height, 180u);
  ASSERT_EQ(without.rgba.size(), withArms.rgba.size());
  EXPECT_FALSE(without.Flat());

  // The eye and the posed arms' triangles, in the held item's frame.
  const std::filesystem::path dump = dir_ / "dressed hands" / "hand_1_hip";
  glm::vec3 eye(0.0f), forward(0.0f), up(0.0f);
  float fov = 0.0f;
  std::vector<glm::vec3> points;
  std::vector<std::array<std::size_t, 3>> faces;
  for (const std::string& line : SplitLines(ReadFileText(dump.string() + ".parts"))) {
    if (!line.starts_with("eye ")) continue;
    std::istringstream in(line.substr(4));
    in >> eye.x >> eye.y >> eye.z >> forward.x >> forward.y >> forward.z >> up.x >> up.y >> up.z >> fov;
    ASSERT_TRUE(in) << line;
  }
  std::size_t rightPoints = 0;
  bool inRight = false;
  for (const std::string& line : SplitLines(ReadFileText(dump.string() + ".obj"))) {
    std::istringstream in(line.substr(std::min<std::size_t>(2, line.size())));
    if (line.starts_with("o ")) inRight = line == "o right";
    if (line.starts_with("v ")) {
      glm::vec3 p;
      in >> p.x >> p.y >> p.z;
      points.push_back(p);
      rightPoints += inRight ? 1 : 0;
    } else if (line.starts_with("f ")) {
      std::array<std::size_t, 3> f{};
      in >> f[0] >> f[1] >> f[2];
      faces.push_back(f);
    }
  }
  ASSERT_GT(fov, 0.0f);
  ASSERT_FALSE(faces.empty());
  ASSERT_GT(rightPoints, 0u);
  const glm::vec3 side = glm::normalize(glm::cross(forward, up));
  const float h = std::tan(fov * 0.5f), aspect = 320.0f / 180.0f;
  // Pixel coordinates of an item-frame point; none behind the near plane.
  const auto project = [&](const glm::vec3& p) -> std::optional<glm::vec2> {
    const glm::vec3 d = p - eye;
    const float depth = glm::dot(d, forward);
    if (!(depth > 0.05f)) return std::nullopt;
    const float x = glm::dot(d, side) / (depth * h * aspect), y = glm::dot(d, up) / (depth * h);
    return glm::vec2((x + 1.0f) * 160.0f, (1.0f - y) * 90.0f);
  };
  glm::vec2 low(1e9f), high(-1e9f), rightLow(1e9f), rightHigh(-1e9f);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::optional<glm::vec2> at = project(points[i]);
    if (!at) continue;
    low = glm::min(low, *at), high = glm::max(high, *at);
    if (i < rightPoints) rightLow = glm::min(rightLow, *at), rightHigh = glm::max(rightHigh, *at);
  }
  // Clipped to the picture, the right arm's bounds lie right of the middle.
  const glm::vec2 clipLow = glm::max(low, glm::vec2(0.0f)), clipHigh = glm::min(high, glm::vec2(320.0f, 180.0f));
  ASSERT_LT(clipLow.x + 4.0f, clipHigh.x) << "the arms are out of view";
  ASSERT_LT(clipLow.y + 4.0f, clipHigh.y) << "the arms are out of view";
  EXPECT_GT((std::max(rightLow.x, 0.0f) + std::min(rightHigh.x, 320.0f)) * 0.5f, 160.0f);

  // The held gun's pixels: its parts' triangles of the frame's draw dump
  // (the night's held-item group), brought into the frame of its body (the
  // held item's frame the eye is given in) and filled where they cover a
  // pixel's centre, grown by a pixel for its smoothed outline. The gun is lit
  // as the street is and is drawn over the hand, so where it lies the plain
  // picture's light says nothing of the street behind the arms.
  std::string error;
  const std::optional<DrawDump> frame = ReadDrawDump(draws, &error);
  ASSERT_TRUE(frame) << error;
  const auto heldPart = [](const DumpedDraw& d) -> std::optional<std::uint32_t> {
    const std::uint64_t group = d.tag & 0xfffffffff0000000ull;
    if (group != 0x5355525620000000ull || d.hideMask != 2) return std::nullopt;
    return static_cast<std::uint32_t>(d.tag & 0xfu);
  };
  const DumpedDraw* gunBody = nullptr;
  for (const DumpedDraw& d : frame->draws)
    if (heldPart(d) == 0u) gunBody = &d;
  ASSERT_NE(gunBody, nullptr) << "no held gun among the draws of " << draws;
  const glm::mat4 toItem = glm::inverse(gunBody->world);
  std::vector<bool> gunAt(320 * 180, false);
  for (const DumpedDraw& d : frame->draws) {
    if (!heldPart(d)) continue;
    for (const std::array<glm::vec3, 3>& t : DrawTriangles(*frame, d, toItem)) {
      const std::optional<glm::vec2> a = project(t[0]), b = project(t[1]), c = project(t[2]);
      if (!a || !b || !c) continue;
      const float area = (b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x);
      if (std::abs(area) < 1e-6f) continue;
      const glm::vec2 lo = glm::max(glm::min(*a, glm::min(*b, *c)), glm::vec2(0.0f));
      const glm::vec2 hi = glm::min(glm::max(*a, glm::max(*b, *c)), glm::vec2(319.0f, 179.0f));
      for (int y = static_cast<int>(lo.y); y <= static_cast<int>(hi.y); ++y)
        for (int x = static_cast<int>(lo.x); x <= static_cast<int>(hi.x); ++x) {
          const glm::vec2 p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
          const auto edge = [&](const glm::vec2& e0, const glm::vec2& e1) {
            return ((e1.x - e0.x) * (p.y - e0.y) - (e1.y - e0.y) * (p.x - e0.x)) * area >= 0.0f;
          };
          if (edge(*a, *b) && edge(*b, *c) && edge(*c, *a)) gunAt[static_cast<std::size_t>(y) * 320 + x] = true;
        }
    }
  }
  const auto nearGun = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int u = x + dx, v = y + dy;
        if (u >= 0 && v >= 0 && u < 320 && v < 180 && gunAt[static_cast<std::size_t>(v) * 320 + u]) return true;
      }
    return false;
  };
  int gunPixels = 0;
  for (const bool at : gunAt) gunPixels += at ? 1 : 0;
  EXPECT_GT(gunPixels, 100) << "the held gun hardly shows";

  // A pixel shows the arms where it stands apart from the plain body's by
  // half that one's level or more (the exposure may move the rest a little).
  const auto differs = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= 320 || y >= 180) return false;
    const int a = withArms.Level(x, y), b = without.Level(x, y);
    return std::abs(a - b) >= std::max(6, b / 2);
  };
  // Probes: points inside each triangle, on the picture where the street
  // behind is lit (the arms are unlit and show against the flashlight's
  // pool, not against the dark), each at its pixel or one beside it (a point on the outline
  // of a box seen edge on).
  int probes = 0, shown = 0;
  for (const auto& f : faces) {
    if (f[0] < 1 || f[1] < 1 || f[2] < 1 || f[0] > points.size() || f[1] > points.size() || f[2] > points.size())
      continue;
    for (int i = 1; i <= 4; ++i)
      for (int j = 1; i + j <= 5; ++j) {
        const int k = 6 - i - j;
        const glm::vec3 p = (static_cast<float>(i) * points[f[0] - 1] + static_cast<float>(j) * points[f[1] - 1] +
                             static_cast<float>(k) * points[f[2] - 1]) /
                            6.0f;
        const std::optional<glm::vec2> at = project(p);
        if (!at || at->x < 1.0f || at->y < 1.0f || at->x >= 319.0f || at->y >= 179.0f) continue;
        const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
        if (without.Level(x, y) < 12 || nearGun(x, y)) continue;
        ++probes;
        bool any = false;
        for (int dy = -1; dy <= 1 && !any; ++dy)
          for (int dx = -1; dx <= 1 && !any; ++dx) any = differs(x + dx, y + dy);
        shown += any ? 1 : 0;
      }
  }
  // The light aims along the held item, so the lit street behind the arms
  // is only the band at the picture's foot: a few probes fall on it, and of
  // those off the held gun most, not all, show the arms (a probe on an
  // outline may fall a pixel off them).
  EXPECT_GE(probes, 5);
  EXPECT_GE(2 * shown, probes + 1) << shown << " of " << probes << " probes show the arms";
  // Outside the bounds (grown by two pixels) the pictures agree.
  int inside = 0, outside = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      if (!differs(x, y)) continue;
      const bool in = x >= low.x - 2.0f && x <= high.x + 2.0f && y >= low.y - 2.0f && y <= high.y + 2.0f;
      (in ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 30);
  EXPECT_LE(outside, inside / 100) << outside << " pixels differ outside the arms' bounds";
}

// A player's model of bones only, without a mesh (the walk needs the
// skeleton): the night from the eyes makes no arms, says so once, and its
// frame is drawn under the validation layer with nothing failing.
TEST_F(Playthrough, ANightFromTheEyesOnAModelWithoutMeshesIsDrawnWithoutArms) {
  SyntheticGame game = DefaultSyntheticGame();
  AddPlayerBody(game);
  int replaced = 0;
  for (SyntheticGame::File& file : game.archiveFiles)
    if (file.path == kPlayerModelFile) {
      file.data = player::HumanoidFmdl();
      ++replaced;
    }
  ASSERT_EQ(replaced, 1);
  const std::filesystem::path folder = dir_ / "game with a skeleton for the player";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(game, folder, &error)) << error;
  const std::filesystem::path shot = dir_ / "armless.png";
  const Run run = Play(NightRoute("20 swait 120\n20 squit\n"), 4000, folder,
                       {"--seed", "7", "--screenshot", shot.string(), "--validation"});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("layer VK_LAYER_KHRONOS_validation)"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("survival: started"), std::string::npos) << run.log;
  EXPECT_EQ(Count(run.log, "info  survival: the first person arm could not be made"), 1) << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("screenshot written to " + shot.string()), std::string::npos) << run.log;
  const std::optional<ScreenshotPicture> picture = ReadScreenshot(shot);
  ASSERT_TRUE(picture) << run.log;
  EXPECT_FALSE(picture->Flat());
}

// The notices, the accusations, the lamp's supply and the dark's count in
// a night told through the agent (a step every 0.1 s, the player standing
// still) without the waves' events (HV_SURVIVAL_EVENTS=0: no outage darkens
// the street). With the waves held and the enemies frozen, "sact wave=12"
// starts wave 12, whose start names a lamp for its supply; two "sact accuse="
// accuse the player around a "sact supply", which names a lamp once more.
// Then "sact drop=1@53,0" puts the player 53 m up the street from the walk's
// start, at (-1.15, 80), 7.0 m out of the light: the count begins 15 s later
// at the difficulty's 8, runs down in the state lines and runs out 8 s on;
// Nerith rises 1 m ahead and the dark takes the player (cause 6). Last
// "sact tosupply" takes the player to the supply, which is reached. The
// notices come up in the order they were queued. A second run tells the
// same story.
TEST_F(Playthrough, ANightsAccusationsNoticesSupplyAndTheDarksCountComeInOrder) {
  const std::string route = NightRoute(
      "20 swait 5\n20 sact hold\n20 sact freeze\n20 sact wave=12\n20 swait 30\n20 sact accuse=3\n20 sact supply\n"
      "20 sact accuse=12\n20 swait 120\n20 sact drop=1@53,0\n20 swait 1500\n20 sact tosupply\n20 swait 9000\n");
  const auto play = [&](const std::string& name) {
    const std::filesystem::path folder = dir_ / name;
    std::filesystem::create_directories(folder);
    WriteFileText(folder / "commands.txt", "");
    Child answerer(std::filesystem::path(HV_BINARY_DIR) / "bin" / "survival_agent_answerer",
                   {folder.string(), "1800", "6", "still"}, dir_.path(), {});
    EXPECT_TRUE(answerer.started());
    env_["HV_SURVIVAL_AGENT"] = folder.string();
    env_["HV_SURVIVAL_EVENTS"] = "0";
    const Run run = Play(route, 12000, game_, {"--seed", "7"});
    EXPECT_EQ(answerer.Finish(), 0) << answerer.text();
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
    EXPECT_EQ(run.log.find("survival agent: no answer"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
    return AgentNight{ReadFileText(folder / "state.jsonl"), "", NightLines(run.log)};
  };
  const AgentNight night = play("agent");
  const std::vector<std::string>& lines = night.lines;
  const std::string all = Joined(lines);
  const auto first = [&](std::size_t from, const std::string& prefix) {
    return static_cast<std::size_t>(std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end(),
                                                 [&](const std::string& l) { return l.starts_with(prefix); }) -
                                    lines.begin());
  };
  const std::size_t n = lines.size();

  // The acts and what each brought, in order.
  const std::size_t wave = first(0, "survival: wave 12 (");
  const std::size_t named = first(wave, "survival: the radio names the lamp at (");
  const std::size_t accuse3 = first(0, "survival: act accuse=3");
  const std::size_t supply = first(0, "survival: act supply");
  const std::size_t accuse12 = first(0, "survival: act accuse=12");
  const std::size_t toSupply = first(0, "survival: act tosupply");
  ASSERT_LT(toSupply, n) << all;
  EXPECT_LT(accuse12, toSupply) << all;
  EXPECT_LT(named, accuse3) << "the wave's start names a lamp\n" << all;
  EXPECT_EQ(first(accuse3, "survival: accusation "), accuse3 + 1) << all;
  EXPECT_EQ(lines[accuse3 + 1], "survival: accusation pc_survival_accuse_03");
  EXPECT_EQ(first(supply, "survival: the radio names the lamp at ("), supply + 1) << all;
  EXPECT_TRUE(lines[supply + 1].ends_with(" m off, on wave 12")) << lines[supply + 1];
  EXPECT_EQ(lines[accuse12 + 1], "survival: accusation pc_survival_accuse_12") << all;
  EXPECT_LT(toSupply, first(toSupply, "survival: the lamp's supply reached")) << all;
  EXPECT_LT(first(toSupply, "survival: the lamp's supply reached"), n) << all;
  EXPECT_EQ(CountStarting(lines, "survival: accusation "), 2) << "none of its own below wave 20\n" << all;

  // The notices come up in the order they were queued: the warnings, the
  // task's announcement and the two supplies.
  std::vector<std::string> queued, shown;
  static const std::regex task(R"(survival: wave 12's task (\S+) \()");
  for (const std::string& line : lines) {
    std::smatch m;
    if (line.starts_with("survival: warning ")) queued.push_back(line.substr(18));
    if (std::regex_search(line, m, task)) queued.push_back(m[1]);
    if (line.starts_with("survival: the radio names the lamp at (")) queued.push_back("pc_survival_supply");
    if (line.starts_with("survival: notice ")) shown.push_back(line.substr(17));
  }
  EXPECT_EQ(CountStarting(lines, "survival: the radio names the lamp at ("), 2) << all;
  EXPECT_EQ(shown, queued) << all;

  // The dark's count from its beginning to its end, then the fall.
  const std::size_t begins = first(accuse12, "survival: the dark's count begins at ");
  ASSERT_LT(begins, n) << all;
  EXPECT_EQ(lines[begins], "survival: the dark's count begins at 8 on wave 12, 7.0 m from the light");
  const std::size_t ranOut = first(begins, "survival: the dark's count ran out on wave 12");
  ASSERT_LT(ranOut, n) << all;
  EXPECT_EQ(lines[ranOut + 1], "survival: nerith rises at (-1.1 0.0 81.0), 1085 hp") << "1 m ahead\n" << all;
  const std::size_t fell = first(ranOut, "survival: the player fell on wave 12 (");
  ASSERT_LT(fell, n) << all;
  EXPECT_LT(fell, toSupply) << all;
  EXPECT_NE(lines[fell].find("cause 6"), std::string::npos) << lines[fell];
  EXPECT_EQ(first(0, "survival: the dark's count stopped at "), n) << all;

  // The state lines: the count shown from 8 down to 1, a second each, with
  // the supply out; the fall's cause; the supply reached after it.
  std::string error;
  std::vector<int> counts;
  double countFrom = -1.0, countTo = -1.0, supplyOn = -1.0, supplyOff = -1.0;
  int cause = -1;
  for (const std::string& line : SplitLines(night.states)) {
    json::Value v;
    ASSERT_TRUE(json::Parse(line, v, &error)) << error << "\n" << line;
    const json::Value* dark = v.Find("dark");
    const json::Value* sup = v.Find("sup");
    ASSERT_TRUE(dark != nullptr && sup != nullptr) << line;
    const double t = v.Number("t", -1.0);
    const int count = static_cast<int>(dark->Number("cnt", -1.0));
    if (count > 0) {
      if (counts.empty() || counts.back() != count) counts.push_back(count);
      if (countFrom < 0.0) countFrom = t;
      countTo = t;
      EXPECT_GE(dark->Number("t", 0.0), 15.0) << line;
    }
    if (sup->Number("on", 0.0) == 1.0 && supplyOn < 0.0) supplyOn = t;
    if (sup->Number("on", 0.0) == 0.0 && supplyOn >= 0.0 && supplyOff < 0.0) supplyOff = t;
    cause = static_cast<int>(v.Number("cause", -1.0));
  }
  EXPECT_EQ(counts, (std::vector<int>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_NEAR(countTo - countFrom, 8.0, 0.25);
  EXPECT_GE(supplyOn, 0.0);
  EXPECT_LT(supplyOn, countFrom);
  EXPECT_GT(supplyOff, countTo);
  EXPECT_EQ(cause, 6);

  const AgentNight again = play("again");
  EXPECT_EQ(again.lines, night.lines);
}

}  // namespace
}  // namespace hv::test
