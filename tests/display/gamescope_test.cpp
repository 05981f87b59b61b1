// Display environment: the gamescope decision and the display line.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/log_capture.h"
#include "display/display_env.h"
#include "case_name.h"
#include "scoped_env.h"

namespace hv {
namespace {

using Env = std::map<std::string, std::string>;

// Runs the display detection on small maps standing in for the process environment. ReaderOver
// wraps a map as the reader the detection functions take and can note which names were asked for.
// A table covers the decision and its evidence text; the single tests after it cover the order of
// reads, the list of set variables and the log lines, and the last one goes through the real
// environment by way of ScopedEnv. A reader holds its map by reference and the read list by
// pointer, so both must outlive it; the temporary {} passed in places lasts just until its full
// expression ends.
EnvironmentReader ReaderOver(const Env& env, std::vector<std::string>* reads = nullptr) {
  return [&env, reads](const char* name) {
    if (reads) reads->push_back(name);
    const auto it = env.find(name);
    // A name missing from the map reads as an empty string, the same as one stored empty, so code
    // behind the reader cannot tell the two apart.
    return it == env.end() ? std::string() : it->second;
  };
}

struct GamescopeCase {
  const char* what;
  Env env;
  bool inSession;
  // The NAME=value pairs that decided, joined by ", " in the order of the rules, not of the map;
  // empty when the answer is no.
  const char* evidence;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failure would print the raw bytes of the case.
void PrintTo(const GamescopeCase& c, std::ostream* os) { *os << c.what; }

class GamescopeTable : public testing::TestWithParam<GamescopeCase> {};

TEST_P(GamescopeTable, DecidesAndNamesTheEvidence) {
  const GamescopeCase& c = GetParam();
  const GamescopeDetection d = DetectGamescope(ReaderOver(c.env));
  EXPECT_EQ(d.inSession, c.inSession);
  EXPECT_EQ(d.evidence, c.evidence);
}

// The handheld pair counts only when both variables are "1" and no desktop is named: with KDE
// beside them the answer is no. Descriptions become test names, with each character other than a
// letter or digit turned into "_", so two that differ only in punctuation would collide.
INSTANTIATE_TEST_SUITE_P(
    Cases, GamescopeTable,
    testing::Values(
        GamescopeCase{"nothing set", {}, false, ""},
        GamescopeCase{"its own display", {{"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0"}}, true,
                      "GAMESCOPE_WAYLAND_DISPLAY=gamescope-0"},
        GamescopeCase{"an empty display counts as unset", {{"GAMESCOPE_WAYLAND_DISPLAY", ""}}, false, ""},
        GamescopeCase{"desktop named with a capital", {{"XDG_CURRENT_DESKTOP", "Gamescope"}}, true,
                      "XDG_CURRENT_DESKTOP=Gamescope"},
        GamescopeCase{"desktop list naming it", {{"XDG_CURRENT_DESKTOP", "KDE:GAMESCOPE"}}, true,
                      "XDG_CURRENT_DESKTOP=KDE:GAMESCOPE"},
        GamescopeCase{"a shorter desktop name", {{"XDG_CURRENT_DESKTOP", "gamescop"}}, false, ""},
        GamescopeCase{"an ordinary desktop", {{"XDG_CURRENT_DESKTOP", "KDE"}}, false, ""},
        GamescopeCase{"handheld variables under a desktop",
                      {{"XDG_CURRENT_DESKTOP", "KDE"}, {"SteamGamepadUI", "1"}, {"SteamDeck", "1"}}, false, ""},
        GamescopeCase{"handheld variables without a desktop", {{"SteamGamepadUI", "1"}, {"SteamDeck", "1"}}, true,
                      "SteamGamepadUI=1, SteamDeck=1"},
        GamescopeCase{"game mode UI as a word", {{"SteamGamepadUI", "true"}, {"SteamDeck", "1"}}, false, ""},
        GamescopeCase{"game mode UI alone", {{"SteamGamepadUI", "1"}}, false, ""},
        GamescopeCase{"handheld alone", {{"SteamDeck", "1"}, {"SteamOS", "1"}}, false, ""},
        GamescopeCase{"every rule, in rule order",
                      {{"SteamDeck", "1"},
                       {"SteamGamepadUI", "1"},
                       {"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-1"}},
                      true, "GAMESCOPE_WAYLAND_DISPLAY=gamescope-1, SteamGamepadUI=1, SteamDeck=1"},
        GamescopeCase{"display and desktop",
                      {{"XDG_CURRENT_DESKTOP", "gamescope"}, {"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0"}}, true,
                      "GAMESCOPE_WAYLAND_DISPLAY=gamescope-0, XDG_CURRENT_DESKTOP=gamescope"}),
    [](const testing::TestParamInfo<GamescopeCase>& info) { return test::CaseName(info.param.what); });

TEST(Gamescope, ReadsTheHandheldVariableOnlyForTheGameModeUi) {
  const Env env = {{"SteamDeck", "1"}};
  std::vector<std::string> reads;
  DetectGamescope(ReaderOver(env, &reads));
  // SteamDeck is set here, yet it is not asked for, because SteamGamepadUI came back empty first.
  // Comparing the whole list also fixes the order and that no name is read twice.
  EXPECT_EQ(reads, (std::vector<std::string>{"GAMESCOPE_WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "SteamGamepadUI"}));
}

TEST(DisplayVariables, ListsTheSetOnesInTableOrder) {
  const Env env = {{"SteamOS", "1"},
                   {"DISPLAY", ":0"},
                   {"WAYLAND_DISPLAY", ""},
                   {"XDG_SESSION_TYPE", "x11"},
                   {"HOME", "/home/player"}};
  // The map would iterate SteamOS before XDG_SESSION_TYPE, so this order can only come from the
  // table. HOME is not in the table and the empty WAYLAND_DISPLAY does not count as set.
  EXPECT_EQ(DisplayVariablesText(ReaderOver(env)), "DISPLAY=:0, XDG_SESSION_TYPE=x11, SteamOS=1");
  EXPECT_EQ(DisplayVariablesText(ReaderOver({})), "none of the display variables");
}

TEST(DisplayEnvironment, LineOutsideAndInsideGamescopeWithoutVideo) {
  test::LogCapture log;
  const Env desktop = {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "x11"}};
  EXPECT_FALSE(DetectAndLogDisplayEnvironment(ReaderOver(desktop)).inSession);
  const Env handheld = {{"GAMESCOPE_WAYLAND_DISPLAY", "gamescope-0"}, {"DISPLAY", ":1"}};
  EXPECT_TRUE(DetectAndLogDisplayEnvironment(ReaderOver(handheld)).inSession);
  EXPECT_TRUE(DetectAndLogDisplayEnvironment(ReaderOver({})).evidence.empty());
  EXPECT_EQ(log.Texts(),
            (std::vector<std::string>{
                "info  display: SDL driver none, gamescope no, environment: DISPLAY=:1, XDG_SESSION_TYPE=x11",
                "info  display: SDL driver none, gamescope yes (GAMESCOPE_WAYLAND_DISPLAY=gamescope-0), environment: "
                "GAMESCOPE_WAYLAND_DISPLAY=gamescope-0, DISPLAY=:1",
                "info  display: SDL driver none, gamescope no, environment: none of the display variables"}));
}

struct FakeApp {
  bool gamescope = false;
  // Starts with a text no detection gives, so a field left unwritten would show.
  std::string gamescopeEvidence = "stale";
};

TEST(DisplayEnvironment, FillsTheApplicationFromTheProcessEnvironment) {
  test::ScopedEnv env;
  // Clears the whole table first, or variables of the machine running the test would reach the log
  // line. Names set again below are saved twice; ScopedEnv restores backwards, so the original
  // value is written last.
  for (const char* name : kDisplayVariables) env.Unset(name);
  env.Set("XDG_CURRENT_DESKTOP", "gamescope").Set("SteamGamepadUI", "1").Set("SteamDeck", "1");
  test::LogCapture log;
  FakeApp app;
  DetectDisplayEnvironment(app);
  EXPECT_TRUE(app.gamescope);
  EXPECT_EQ(app.gamescopeEvidence, "XDG_CURRENT_DESKTOP=gamescope");

  env.Unset("XDG_CURRENT_DESKTOP").Unset("SteamGamepadUI");
  DetectDisplayEnvironment(app);
  EXPECT_FALSE(app.gamescope);
  // The first call left evidence here, so this also checks that a negative answer clears it.
  EXPECT_EQ(app.gamescopeEvidence, "");
  ASSERT_EQ(log.Texts().size(), 2u);
  EXPECT_EQ(log.Texts()[1], "info  display: SDL driver none, gamescope no, environment: SteamDeck=1");
}

}  // namespace
}  // namespace hv
