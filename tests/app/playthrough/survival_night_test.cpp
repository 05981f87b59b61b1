// A survival night of the synthetic game as a player meets it, headless on
// --seed 7 with the virtual pad: the playthrough's route to the ending's
// step (route.txt), then tests/app/playthrough/survival_night.txt, which
// walks out onto the street, opens
// the option menu, buys and equips a skin for the revolver on the armory
// page, starts the night from the survival page, fights wave 1 with the pad
// (sights, six pulls of the trigger, the reload), takes a pickup, shoves,
// throws a flare, jumps to the first boss wave, lets the player fall and
// ends on the results screen. The revolver is ours: survival/guns.json below
// the run's working folder names it in a glTF node file
// (support/vfs/synthetic_survival.h), beside the handgun built in code;
// hv.ini unlocks the night and holds the credits for the skin. The route's
// "slog" lines mark its stages in the log and, one game tick (1/60 s) per
// headless frame, in the sound capture.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "ignored_route_lines.h"
#include "support/audio/sox_stat.h"
#include "support/common/child.h"
#include "support/common/scratch.h"
#include "support/formats/screenshot_picture.h"
#include "support/vfs/synthetic_anim_test.h"
#include "support/vfs/synthetic_doll.h"
#include "support/vfs/synthetic_folder.h"
#include "support/vfs/synthetic_game.h"
#include "support/vfs/synthetic_nerith.h"
#include "support/vfs/synthetic_player.h"
#include "support/vfs/synthetic_survival.h"

namespace hv::test {
namespace {

std::string Source(const char* name) {
  return ReadFileText(std::filesystem::path(HV_SOURCE_DIR) / "tests/app/playthrough" / name);
}

// route.txt up to the ending's step, then the night's route, as the README
// has it; empty when route.txt has no such step (a run of it then fails at
// once).
std::string NightFromTheMenus() {
  const std::string route = Source("route.txt"), ending = "20 sstep 28 600\n";
  const std::size_t endAt = route.find(ending);
  if (endAt == std::string::npos) return {};
  return route.substr(0, endAt + ending.size()) + Source("survival_night.txt");
}

// The night's own lines ("survival: ..."), the milliseconds things took
// taken out.
std::vector<std::string> NightLines(const std::string& log) {
  static const std::regex milliseconds("[0-9.]+ ms");
  std::vector<std::string> lines;
  for (const std::string& line : SplitLines(log))
    if (const std::size_t at = line.find("survival: "); at != std::string::npos)
      lines.push_back(std::regex_replace(line.substr(at), milliseconds, "ms"));
  return lines;
}

// The frames of the route's "slog" lines, in order.
std::vector<std::uint64_t> Marks(const std::string& log) {
  static const std::regex mark(R"(input script (?:seq|pad) frame (\d+): step)");
  std::vector<std::uint64_t> out;
  for (const std::string& line : SplitLines(log)) {
    std::smatch m;
    if (std::regex_search(line, m, mark)) out.push_back(std::stoull(m[1]));
  }
  return out;
}

// The stages' marks in the night's route.
enum Mark : std::size_t {
  kOnTheStreet = 4,  // route.txt marks four stages before its ending's step
  kNightStarted,
  kWaveOne,
  kFirstPull,        // each of the six pulls of the trigger, in a row
  kReload = kFirstPull + 6,
  kKill,
  kShove,
  kPickedUp,
  kFlare,
  kBoss,
  kFallen,
  kResults,
  kMarkCount
};

// The six pictures, in the order the route takes them.
const char* const kPictures[] = {"night_countdown.png", "night_fight.png", "night_strip.png",
                                 "night_pickup.png",    "night_boss.png",  "night_results.png"};

// How far a picture may stray from its reference: at most `share` of its
// pixels differ by more than `levels` in a channel (the playthrough's
// headless tolerance: another Mesa's rounding passes, a moved enemy, banner
// or line of text does not).
constexpr int kLevels = 24;
constexpr double kShare = 0.01;

void ExpectLikeReference(const ScreenshotPicture& picture, const char* name) {
  const std::optional<ScreenshotPicture> reference =
      ReadScreenshot(std::filesystem::path(HV_SOURCE_DIR) / "tests/fixtures/survival_night" / name);
  ASSERT_TRUE(reference) << name;
  ASSERT_EQ(picture.rgba.size(), reference->rgba.size()) << name;
  std::size_t differing = 0;
  for (std::size_t i = 0; i + 4 <= picture.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (std::abs(picture.rgba[i + c] - reference->rgba[i + c]) > kLevels) {
        ++differing;
        break;
      }
    }
  }
  const double share = static_cast<double>(differing) / static_cast<double>(picture.rgba.size() / 4);
  EXPECT_LE(share, kShare) << name << " differs from its reference in " << share * 100.0 << " % of its pixels";
}

// Pixels of a box brighter than `level` (red + green + blue).
int Lit(const ScreenshotPicture& p, int x0, int y0, int x1, int y1, int level) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += p.Level(x, y) > level ? 1 : 0;
  return n;
}

int Channel(const ScreenshotPicture& p, int x, int y, int c) {
  return static_cast<int>(p.rgba[(static_cast<std::size_t>(y) * p.width + static_cast<std::size_t>(x)) * 4 +
                                 static_cast<std::size_t>(c)]);
}

class SurvivalRoute : public testing::Test {
 protected:
  // The folder that make_synthetic_game writes, task things and title too.
  void SetUp() override {
    const SyntheticGame game = SyntheticGameOfTheFolder();
    std::string error;
    ASSERT_TRUE(WriteSyntheticGame(game, game_, &error)) << error;
    ASSERT_TRUE(WriteSyntheticSurvivalFolder(dir_ / "survival", &error)) << error;
  }

  struct Run {
    RunResult result;
    std::string log;
  };
  // One headless run of `script` on `game` in the working folder from
  // `startFloor`, with hv.ini written afresh from the synthetic settings.
  Run Play(const std::string& script, const std::filesystem::path& game, const char* startFloor = "f000") {
    WriteFileText(dir_ / "route.txt", script);
    WriteFileText(ini_, SyntheticSurvivalSettings());
    std::error_code ec;
    for (const char* name : kPictures) std::filesystem::remove(dir_ / name, ec);
    RunOptions options{dir_.path()};
    options.env = HeadlessRunEnv(dir_ / "appdata");
    options.timeLimitMs = 900000;
    const auto start = std::chrono::steady_clock::now();
    Run run{RunProgram({"--headless", "--virtual-pads", "--game", game.string(), "--start-floor", startFloor, "--frames",
                        "9000", "--input-script", (dir_ / "route.txt").string(), "--width", "320", "--height", "180",
                        "--trap-log", "--save-dir", (dir_ / "saves").string(), "--audio-capture",
                        (dir_ / "out.wav").string(), "--settings", ini_.string(), "--seed", "7"},
                       options),
            ""};
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.log = ReadFileText(dir_ / "hv.log");
    EXPECT_EQ(IgnoredRouteLines(run.log), std::vector<std::string>{}) << "a line of the route did nothing";
    std::cout << fmt::format("survival route: {:.1f} s\n", seconds);
    static const std::regex length(R"(survival night: \d+ frames in [0-9.]+ s)");
    std::smatch m;
    if (std::regex_search(run.log, m, length)) std::cout << m[0].str() << "\n";
    return run;
  }

  // sox's figures for the capture between frames `from` and `to`, after
  // `filter` (applied to the whole capture before the cut). A frame is 800
  // samples of the 48 kHz capture; the cut is given in samples, so that it
  // falls on the frames' own edges (seconds rounded to the millisecond put
  // a shot that starts on a frame's first sample into the frame before).
  audio::SoxStats Between(std::uint64_t from, std::uint64_t to, std::vector<std::string> filter = {}) {
    std::vector<std::string> effects = std::move(filter);
    for (std::string word : {std::string("trim"), fmt::format("{}s", from * 800), fmt::format("={}s", to * 800)})
      effects.push_back(std::move(word));
    return audio::SoxStat(dir_ / "out.wav", {}, effects);
  }
  static double Peak(const audio::SoxStats& s) { return std::max(s.maximum, -s.minimum); }

  ScratchDir dir_;
  std::filesystem::path game_ = dir_ / "synthetic game";
  std::filesystem::path ini_ = dir_ / "hv.ini";
};

TEST_F(SurvivalRoute, IsPlayedFromTheMenusToItsResultsScreen) {
  ASSERT_TRUE(std::filesystem::exists(audio::kSoxProgram)) << "sox is missing: run scripts/install-deps.sh";
  const std::string route = NightFromTheMenus();
  ASSERT_FALSE(route.empty());
  const Run run = Play(route, game_);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  const std::string& log = run.log;
  EXPECT_EQ(log.find("] error"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "expect FAILED"), 0) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(input script: \d+ expectations, 0 failed)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(survival night: \d+ frames in [0-9.]+ s)"))) << log;
  // Every event the route and the night post (the menus' pause and cursor,
  // the street's state and rain, the lights, the countdown's tick) is in
  // the folder's sound data.
  EXPECT_FALSE(std::regex_search(log, std::regex(R"(audio: event \S+ \([0-9A-F]{8}\) not found)"))) << log;
  // And every media the night takes from the game's banks by id (the
  // enemies' stirs, steps, breath, hits and rises, the ghost, the lamps, the
  // toll): its sound sets are whole.
  EXPECT_EQ(Count(log, "is not loaded"), 0) << log;

  // The armory: our revolver read from its node file with its skin slot, the
  // skin bought with the profile's credits and equipped on it.
  EXPECT_NE(log.find("survival: the revolver from survival/guns.json"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("survival: skin surface Revolver_")), std::string::npos) << log;
  static const std::regex bought(R"(armory: bought '([^']+)' \(\$(\d+), remaining \$(\d+)\))");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, bought)) << log;
  const std::string skin = m[1];
  EXPECT_EQ(std::stoi(m[2]) + std::stoi(m[3]), kSyntheticSurvivalCredits);
  EXPECT_NE(log.find("armory: equipped '" + skin + "' on weapon 3"), std::string::npos) << log;
  EXPECT_EQ(Count(log, "survival: row 80 starts the night on the street"), 1) << log;
  // The menu opened by the pad's options button on its console page, the
  // PC page reached from there; the pad, not a script op, moved through it.
  const std::size_t street = log.find("street: walk started at");
  ASSERT_NE(street, std::string::npos) << log;
  const std::size_t opened = log.find("ui: option menu opened (pause), selector", street);
  const std::size_t pcPage = log.find("ui: option menu page PC settings", street);
  const std::size_t picked = log.find("survival: row 80 starts the night on the street", street);
  EXPECT_LT(opened, pcPage) << log;
  EXPECT_LT(pcPage, picked) << log;
  EXPECT_EQ(log.find("ui script: menu"), std::string::npos) << log;
  EXPECT_EQ(log.find("ui script: pcfocus"), std::string::npos) << log;

  // The story, in order.
  const std::vector<std::string> lines = NightLines(log);
  const std::string all = fmt::format("{}", fmt::join(lines, "\n"));
  // Line for line the night the record beside this test holds
  // (survival_night_lines.txt): a change that only moves the night's code
  // about keeps it as it is; one that means to change what the night does
  // writes it again (HV_NIGHT_RECORD_WRITE=1) and shows the difference in its
  // review.
  const std::filesystem::path record =
      std::filesystem::path(HV_SOURCE_DIR) / "tests/app/playthrough/survival_night_lines.txt";
  if (const char* write = std::getenv("HV_NIGHT_RECORD_WRITE"); write != nullptr && write[0] == '1')
    WriteFileText(record, all + "\n");
  EXPECT_EQ(SplitLines(ReadFileText(record)), lines) << "the night's lines differ from " << record.string();
  // The folder's things for the tasks, found on the street: the meter box's
  // pole, the lamps (lantern and hook) and the house's door with its wood.
  EXPECT_EQ(Count(all, "survival: Halvane's things for the tasks: the meter box yes, the radio yes, the carton no, "
                       "8 pieces, the lamps yes/yes, the door yes (wood 9)"),
            1)
      << all;
  std::size_t at = 0;
  for (const char* part : {"survival: started (best wave 0, difficulty 1, from the first wave)", "survival: wave 1 (",
                           " rises at ", "survival: round fired", " down (1 kills)", "survival: shove (",
                           "survival: picked up ", "survival: a flare thrown", "survival: wave 25 (",
                           "survival: the boss comes (", "survival: the player fell on wave 25 ",
                           "survival: run payout "}) {
    const auto found = std::find_if(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.end(),
                                    [&](const std::string& l) { return l.find(part) != std::string::npos; });
    ASSERT_NE(found, lines.end()) << part << " after line " << at << "\n" << all;
    at = static_cast<std::size_t>(found - lines.begin());
  }
  EXPECT_EQ(Count(log, "survival: started ("), 1) << all;
  EXPECT_EQ(Count(log, "survival: round fired"), 6) << all;

  // The payout reached hv.ini's survival profile: the credits left after
  // the skin and the night's pay.
  static const std::regex payout(R"(survival: run payout \+\$(\d+) .* -> total \$(\d+))");
  ASSERT_TRUE(std::regex_search(log, m, payout)) << log;
  const int total = std::stoi(m[2]);
  EXPECT_GT(std::stoi(m[1]), 0);
  const std::string settings = ReadFileText(ini_);
  EXPECT_NE(settings.find(fmt::format("credits={};", total)), std::string::npos) << settings;

  const std::vector<std::uint64_t> marks = Marks(log);
  ASSERT_EQ(marks.size(), kMarkCount) << log;
  for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_GT(marks[i], marks[i - 1]) << "mark " << i;

  // The pictures: each written at the run's size, neither flat nor black,
  // and like its reference.
  std::map<std::string, ScreenshotPicture> shot;
  for (const char* name : kPictures) {
    EXPECT_NE(log.find(std::string("screenshot written to ") + name), std::string::npos) << name;
    const std::optional<ScreenshotPicture> picture = ReadScreenshot(dir_ / name);
    ASSERT_TRUE(picture) << name;
    EXPECT_EQ(picture->width, 320u) << name;
    EXPECT_EQ(picture->height, 180u) << name;
    EXPECT_FALSE(picture->Flat()) << name;
    // Not near black: the street's lamps, the HUD's lettering or the
    // results' text stand out of the night.
    int peak = 0;
    for (std::uint32_t y = 0; y < picture->height; ++y)
      for (std::uint32_t x = 0; x < picture->width; ++x)
        peak = std::max(peak, picture->Level(static_cast<int>(x), static_cast<int>(y)));
    EXPECT_GT(peak, 300) << name;
    ExpectLikeReference(*picture, name);
    std::error_code ec;
    std::filesystem::copy_file(dir_ / name, std::filesystem::path(HV_BINARY_DIR) / name,
                               std::filesystem::copy_options::overwrite_existing, ec);
    shot[name] = *picture;
  }
  // The HUD's probes: the countdown's number in the middle; the wave's
  // header lettered at the top line (canvas 640, 22..40 at the quarter
  // scale) in the fight and at the boss's arrival, with its banner below.
  EXPECT_GT(Lit(shot["night_countdown.png"], 150, 42, 170, 58, 300), 4);
  for (const char* name : {"night_fight.png", "night_boss.png"})
    EXPECT_GT(Lit(shot[name], 140, 4, 180, 10, 300), 4) << name;
  EXPECT_GT(Lit(shot["night_boss.png"], 120, 56, 200, 66, 500), 10);
  // The weapon strip at the bottom right, the held gun in white.
  EXPECT_GT(Lit(shot["night_strip.png"], 280, 128, 316, 156, 300), 20);
  // The results: the view through the dark red background above the panel.
  const ScreenshotPicture& results = shot["night_results.png"];
  EXPECT_GE(Channel(results, 160, 15, 0), Channel(results, 160, 15, 1) + 3);
  EXPECT_GE(Channel(results, 160, 15, 0), Channel(results, 160, 15, 2) + 3);

  // The sound, stage by stage. No clipping anywhere: the master bus's
  // limiter holds the revolver's shots (each played above full scale) under
  // its ceiling, in both channels over the whole capture.
  const audio::SoxStats calm = Between(marks[kOnTheStreet], marks[kFirstPull]);
  const audio::SoxStats late = Between(marks[kReload] + 30, marks[kResults]);
  const audio::SoxStats night = Between(marks[kOnTheStreet], marks[kResults]);
  ASSERT_TRUE(calm.ok && late.ok && night.ok) << calm.error << late.error << night.error;
  EXPECT_LT(Peak(calm), 0.99) << "no clipping before the shots";
  EXPECT_LT(Peak(late), 0.99) << "no clipping after them";
  EXPECT_LT(Peak(night), 0.99) << "no clipping in the night";
  std::string soxError;
  EXPECT_EQ(audio::SoxClippedSamples(dir_ / "out.wav", &soxError), 0) << soxError;

  // Before the first wave: silence on the street and under the countdown,
  // apart from its five ticks (the synthesised tick, a 1760 Hz ping on a
  // click, for each of the seconds 5 to 1: the second n rings n seconds
  // before the wave starts, the frame before its mark).
  const std::uint64_t waveStart = marks[kWaveOne] - 1;
  const auto tickAt = [&](int n) { return waveStart - 60 * static_cast<std::uint64_t>(n); };
  const audio::SoxStats quiet = Between(marks[kOnTheStreet], tickAt(5) - 3);
  ASSERT_TRUE(quiet.ok) << quiet.error;
  EXPECT_LT(Peak(quiet), 0.01) << "the street before the countdown";
  for (int n = 5; n >= 1; --n) {
    const audio::SoxStats tick = Between(tickAt(n) - 3, tickAt(n) + 8, {"sinc", "-t", "200", "1500-2000"});
    const audio::SoxStats after = Between(tickAt(n) + 10, n > 1 ? tickAt(n - 1) - 3 : marks[kWaveOne]);
    ASSERT_TRUE(tick.ok && after.ok) << tick.error << after.error;
    EXPECT_GT(Peak(tick), 0.02) << "the tick of second " << n;
    EXPECT_LT(Peak(after), 0.01) << "silence after the tick of second " << n;
  }
  // The ticks' ping over their click's low band, across the countdown.
  const audio::SoxStats beeps =
      Between(marks[kNightStarted] + 10, marks[kWaveOne] - 10, {"sinc", "-t", "200", "1500-2000"});
  const audio::SoxStats under =
      Between(marks[kNightStarted] + 10, marks[kWaveOne] - 10, {"sinc", "-t", "200", "-1200"});
  ASSERT_TRUE(beeps.ok && under.ok) << beeps.error << under.error;
  EXPECT_GT(Peak(beeps), 0.02) << "the countdown's beeps";
  EXPECT_GT(Peak(beeps), 3.0 * Peak(under)) << "the beeps over the street";

  // The six pulls (each marked), one shot each: its "round fired" line
  // between its mark and the next, and in the capture one onset at the
  // frame it fires, kShotFrames after the mark (the trigger is read on the
  // frame after it and the revolver's hammer lets the shot go 0.07 s into
  // the pull, on the fifth tick), then a tail that decays to the next pull.
  constexpr std::uint64_t kShotFrames = 6;
  const std::vector<std::size_t> markLines = [&] {
    std::vector<std::size_t> at;
    static const std::regex markLine(R"(input script (?:seq|pad) frame \d+: step)");
    std::size_t offset = 0;
    for (const std::string& line : SplitLines(log)) {
      if (std::regex_search(line, markLine)) at.push_back(offset);
      offset += line.size() + 1;
    }
    return at;
  }();
  ASSERT_EQ(markLines.size(), kMarkCount);
  double lastShot = 0.0;
  for (std::size_t k = 0; k < 6; ++k) {
    const std::uint64_t pull = marks[kFirstPull + k], fired = pull + kShotFrames;
    const std::string between = log.substr(markLines[kFirstPull + k], markLines[kFirstPull + k + 1] -
                                                                       markLines[kFirstPull + k]);
    EXPECT_EQ(Count(between, "survival: round fired"), 1) << "shot " << k;
    const audio::SoxStats shotHeard = Between(pull, pull + 40);
    const audio::SoxStats waiting = Between(pull, fired);
    const audio::SoxStats onset = Between(fired, fired + 1);
    const audio::SoxStats first = Between(fired, fired + 6);
    const audio::SoxStats body = Between(fired, fired + 12);
    const audio::SoxStats fading = Between(fired + 24, fired + 36);
    ASSERT_TRUE(shotHeard.ok && waiting.ok && onset.ok && first.ok && body.ok && fading.ok)
        << shotHeard.error << waiting.error << onset.error << first.error << body.error << fading.error;
    EXPECT_GT(Peak(shotHeard), 0.3) << "shot " << k;
    EXPECT_GT(Peak(onset), 0.6) << "shot " << k << " fires at frame " << fired;
    EXPECT_LT(Peak(waiting), 0.5 * Peak(onset)) << "shot " << k << ": nothing as loud before it fires";
    for (std::uint64_t from = fired + 6; from < fired + 36; from += 6) {
      const audio::SoxStats later = Between(from, from + 6);
      ASSERT_TRUE(later.ok) << later.error;
      EXPECT_LT(later.rms, first.rms) << "shot " << k << ": no second onset at " << from;
    }
    EXPECT_LT(fading.rms, 0.6 * body.rms) << "shot " << k << "'s tail";
    lastShot = Peak(shotHeard);
  }
  const audio::SoxStats decayed = Between(marks[kReload] - 10, marks[kReload]);
  ASSERT_TRUE(decayed.ok) << decayed.error;
  EXPECT_LT(Peak(decayed), 0.6 * lastShot) << "the last shot's tail";
  // The reload's handling sound in the half second after its press, and
  // the revolver's own (the synthesised break-open reload): its cylinder
  // shut 1.25 s and its hammer 1.85 s into the reload, which starts on the
  // frame after the press, each well above the last shot's fading tail
  // between them.
  const std::uint64_t reloadAt = marks[kReload] + 1;
  const audio::SoxStats reload = Between(marks[kReload], marks[kReload] + 30);
  const audio::SoxStats shut = Between(reloadAt + 72, reloadAt + 78);
  const audio::SoxStats gap = Between(reloadAt + 84, reloadAt + 108);
  const audio::SoxStats hammer = Between(reloadAt + 108, reloadAt + 114);
  ASSERT_TRUE(reload.ok && shut.ok && gap.ok && hammer.ok)
      << reload.error << shut.error << gap.error << hammer.error;
  EXPECT_GT(Peak(reload), 0.05) << "the reload";
  EXPECT_GT(Peak(shut), 4.0 * Peak(gap)) << "the cylinder shut";
  EXPECT_GT(Peak(hammer), 4.0 * Peak(gap)) << "the hammer cocked";

  // The heartbeat after the fall: the fall posts it and it loops its low
  // thumps to the results, where the rest of the night has fallen quiet
  // below 120 Hz; the street before the first wave had none.
  EXPECT_EQ(log.find("audio: event Play_sfx_heartbeat (F1A9F09A) not found"), std::string::npos) << log;
  const audio::SoxStats beating = Between(marks[kFallen] + 60, marks[kResults], {"sinc", "-t", "10", "-120"});
  const audio::SoxStats calmStreet = Between(marks[kOnTheStreet], marks[kWaveOne], {"sinc", "-t", "10", "-120"});
  const audio::SoxStats wholeBeat = Between(marks[kFallen] + 60, marks[kResults]);
  ASSERT_TRUE(beating.ok && calmStreet.ok && wholeBeat.ok) << beating.error << calmStreet.error << wholeBeat.error;
  EXPECT_GT(beating.rms, 0.03) << "the heartbeat";
  EXPECT_GT(beating.rms, 0.8 * wholeBeat.rms) << "the heartbeat is the sound after the fall";
  EXPECT_LT(calmStreet.rms, 0.1 * beating.rms) << "no heartbeat before the fall";
  EXPECT_GT(beating.roughFrequency, 30.0);
  EXPECT_LT(beating.roughFrequency, 90.0);

  // The first doll's rise, a set of the game's media taken by id (the
  // synthetic rises' tones near 190 Hz at the set's pitch), heard between
  // the wave's start and the first pull.
  const audio::SoxStats rising = Between(marks[kWaveOne], marks[kFirstPull], {"sinc", "-t", "20", "120-260"});
  ASSERT_TRUE(rising.ok) << rising.error;
  EXPECT_GT(rising.rms, 0.004) << "the doll's rise";

  // Deterministic: a second run says the same, at the same frames, with the
  // same pictures and sound.
  std::map<std::string, std::vector<unsigned char>> bytes;
  for (const char* name : kPictures) bytes[name] = ReadFileBytes(dir_ / name);
  const audio::SoxStats wholeStats = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(wholeStats.ok) << wholeStats.error;
  const Run again = Play(route, game_);
  ASSERT_EQ(again.result.exitCode, 0) << again.result.err << "\n" << again.log;
  EXPECT_EQ(NightLines(again.log), lines);
  EXPECT_EQ(Marks(again.log), marks);
  for (const char* name : kPictures) EXPECT_EQ(ReadFileBytes(dir_ / name), bytes[name]) << name;
  const audio::SoxStats wholeAgain = audio::SoxStat(dir_ / "out.wav");
  ASSERT_TRUE(wholeAgain.ok) << wholeAgain.error;
  EXPECT_EQ(wholeAgain.maximum, wholeStats.maximum);
  EXPECT_EQ(wholeAgain.minimum, wholeStats.minimum);
  EXPECT_EQ(wholeAgain.rms, wholeStats.rms);
  EXPECT_EQ(wholeAgain.roughFrequency, wholeStats.roughFrequency);
}

// The night's route to its countdown's picture from a start on the ending's
// floor (the pad attached as route.txt attaches it, since the route opens
// the menu with the pad), which begins in the hallway: the street walk loads the ending's
// stage first, so the street fades in on its scenery, the night switches
// the flashlight on once the scenery is ready, and the picture is the one
// the route after the playthrough takes (not black behind the HUD).
TEST_F(SurvivalRoute, ANightFromTheEndingFloorsStartIsLitAsAfterThePlaythrough) {
  const std::string night = Source("survival_night.txt"), shot = "20 sshot night_countdown.png\n";
  const std::size_t shotAt = night.find(shot);
  ASSERT_NE(shotAt, std::string::npos);
  const std::string route =
      "1 pattach 0 ps5\n1 sstep 13\n1 sgamestep StartGame\n1 sstep 15 600\n10 expect pads 1\n" +
      night.substr(0, shotAt + shot.size()) + "20 squit\n";
  const Run run = Play(route, game_, "ending");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err << "\n" << run.log;
  EXPECT_EQ(run.log.find("] error"), std::string::npos) << run.log;
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(input script: \d+ expectations, 0 failed)"))) << run.log;
  const std::size_t loading = run.log.find("street: the ending's stage is not loaded");
  const std::size_t walk = run.log.find("street: walk started at");
  const std::size_t started = run.log.find("survival: started (");
  const std::size_t light = run.log.find("street: flashlight on");
  const std::size_t picture = run.log.find("screenshot written to night_countdown.png");
  ASSERT_NE(loading, std::string::npos) << run.log;
  ASSERT_NE(picture, std::string::npos) << run.log;
  EXPECT_LT(loading, walk);
  EXPECT_LT(walk, started);
  EXPECT_LT(light, picture) << run.log;
  EXPECT_NE(run.log.find("street: scenery ready, fade in"), std::string::npos) << run.log;

  const std::optional<ScreenshotPicture> countdown = ReadScreenshot(dir_ / "night_countdown.png");
  ASSERT_TRUE(countdown);
  ASSERT_EQ(countdown->width, 320u);
  ASSERT_EQ(countdown->height, 180u);
  // The street between the countdown's lines and the HUD's bottom row: lit
  // by its lamps and the flashlight, about a third of it above the level.
  EXPECT_GT(Lit(*countdown, 0, 70, 320, 125, 60), 4000);
  ExpectLikeReference(*countdown, "night_countdown.png");
}

// The same route on a street without its enemies' bodies (the game folder
// lacks the doll's and the ghost's models): nothing rises, the wait for the
// first rise gives up after its bound, names itself and ends the run with
// exit code 3; nothing after it runs.
TEST_F(SurvivalRoute, WithoutEnemyBodiesTheWaitForTheFirstRiseEndsTheRun) {
  SyntheticGame content = SyntheticGameOfTheFolder();
  for (std::string_view path : {std::string_view(kSyntheticDollPath), std::string_view(kSyntheticGhostPath)})
    ASSERT_EQ(std::erase_if(content.archiveFiles, [&](const SyntheticGame::File& f) { return f.path == path; }), 1u)
        << path;
  const std::filesystem::path bare = dir_ / "game without enemy bodies";
  std::string error;
  ASSERT_TRUE(WriteSyntheticGame(content, bare, &error)) << error;
  const Run run = Play(NightFromTheMenus(), bare);
  EXPECT_EQ(run.result.exitCode, 3) << run.result.err << "\n" << run.log;
  EXPECT_NE(run.log.find("survival: wave 1 ("), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find(" rises at "), std::string::npos) << run.log;
  EXPECT_TRUE(std::regex_search(run.log, std::regex(R"(expect FAILED frame \d+: survival risen 0 \(wanted 1\))")))
      << run.log;
  EXPECT_TRUE(std::regex_search(
      run.log, std::regex(R"(input script frame \d+: snightwait risen 1 gave up after 900 frames; the run ends)")))
      << run.log;
  EXPECT_EQ(run.log.find("survival: round fired"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("screenshot written to night_fight.png"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace hv::test
