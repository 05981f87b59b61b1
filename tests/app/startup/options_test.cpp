/*
 * Feeds argument lists to ParseCommandLine and checks the resulting options, exit codes and
 * messages without starting the program. The tests go through Parse, which builds the argument
 * array, and the OptionsTest fixture keeps two environment variables from leaking in or out, since
 * the parser falls back on them. Most tests are tables of cases run by one loop, so a new case is
 * usually one more row. The last test parses nothing and instead compares the help texts with the
 * repository and its README.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace hv {
namespace {

// Runs the parser on the given words as if they followed the program name. The name goes in first,
// because the pointers collected next point into the strings of args and a later insertion could
// leave them dangling.
ParseResult Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hv");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

class OptionsTest : public ::testing::Test {
 protected:
  // Both variables change what an empty command line yields, so a value from the shell that runs
  // the tests would break the expected defaults.
  void SetUp() override {
    unsetenv("HV_GAME_DIR");
    unsetenv("HV_SHOT_WARMUP");
  }
  // Clears again afterwards, so a value that one test sets with setenv does not reach the next
  // test in the same process.
  void TearDown() override { SetUp(); }
};

// Pins the table's size and both of its ends, so adding an option means updating the count here.
// OptionArgCount gives the number of values an option takes, -1 for one whose value may be left
// out and -2 for an unknown name. Names are case-sensitive, which is why "--Headless" counts as
// unknown.
TEST_F(OptionsTest, TableHasEveryOptionOnceInOrder) {
  const auto& table = OptionTable();
  ASSERT_EQ(table.size(), 63u);
  EXPECT_STREQ(table.front().name, "--help");
  EXPECT_STREQ(table.back().name, "--voice-device");
  EXPECT_EQ(OptionArgCount("--camera"), 4);
  EXPECT_EQ(OptionArgCount("--anim-test"), -1);
  EXPECT_EQ(OptionArgCount("--headless"), 0);
  EXPECT_EQ(OptionArgCount("--Headless"), -2);
  EXPECT_EQ(OptionArgCount("--"), -2);
}

// An empty command line succeeds. The game folder has a default path while gameDirGiven stays
// false, so a caller can tell the default from a choice, and prompts holds no value until one is
// chosen.
TEST_F(OptionsTest, Defaults) {
  const auto r = Parse({});
  ASSERT_TRUE(r.ok);
  const Options& o = r.options;
  EXPECT_EQ(o.gameDir, "game/CUSA58203");
  EXPECT_FALSE(o.gameDirGiven);
  EXPECT_EQ(o.tickRate, 60.0f);
  EXPECT_EQ(o.demoRate, 1.0f);
  EXPECT_EQ(o.width, 1600);
  EXPECT_EQ(o.height, 900);
  EXPECT_EQ(o.frames, 3);
  EXPECT_TRUE(o.vsync);
  EXPECT_TRUE(o.releaseLocks);
  EXPECT_EQ(o.bugScreen, -1);
  EXPECT_TRUE(o.restartArgs.empty());
  EXPECT_FALSE(o.prompts.has_value());
}

TEST_F(OptionsTest, GameDirFromEnvironment) {
  // The last argument of setenv makes it replace an existing value, which the second call below
  // relies on.
  setenv("HV_GAME_DIR", "/games/x", 1);
  auto r = Parse({});
  EXPECT_EQ(r.options.gameDir, "/games/x");
  EXPECT_TRUE(r.options.gameDirGiven);
  EXPECT_TRUE(r.options.gameDirFromEnvironment);
  r = Parse({"--game", "/games/y"});  // the command line wins, and says so
  EXPECT_EQ(r.options.gameDir, "/games/y");
  EXPECT_FALSE(r.options.gameDirFromEnvironment);
  // An empty variable counts as not set: neither flag is raised.
  setenv("HV_GAME_DIR", "", 1);
  r = Parse({});
  EXPECT_FALSE(r.options.gameDirGiven);
  EXPECT_FALSE(r.options.gameDirFromEnvironment);
}

// Asking for help gives ok false with exit code 0, so ok alone does not tell an error from a run
// that should simply end. The text goes to out and err stays empty. The unknown "--bogus" after
// the help word is not reported.
TEST_F(OptionsTest, HelpForms) {
  for (const char* h : {"-h", "/?", "--help"}) {
    const auto r = Parse({"--headless", h, "--bogus"});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.exitCode, 0) << h;
    // A search with rfind from position 0 can match only at the start, so this checks the
    // beginning of the text and leaves the rest free to change.
    EXPECT_EQ(r.out.rfind("Halvane [options]\n\nWithout options the game starts. Options:\n", 0), 0u);
    EXPECT_NE(r.out.find("  --camera               <x y z yaw> start camera (viewer)\n"), std::string::npos);
    EXPECT_TRUE(r.err.empty());
  }
}

// One refused command line. Exactly one of the two texts is filled in each row, and it selects
// which form of message the loop expects.
struct BadCase {
  std::vector<std::string> args;
  std::string reason;  // empty: a message without usage
  // The whole of err, including its line break, compared for equality.
  std::string plain;
};

// Refusals come with exit code 2 and nothing in out. Most messages carry the program name in front
// and the usage after them, while those about the voice options stand alone. The values "1e999"
// and "1e39" are well-formed numbers, but both lie above the largest float, about 3.4e38, and are
// refused for that.
TEST_F(OptionsTest, BadCommandLines) {
  const BadCase cases[] = {
      {{"--bogus"}, "unknown option '--bogus'", ""},
      {{"--Headless"}, "unknown option '--Headless'", ""},
      {{"--frames"}, "--frames needs a value", ""},
      {{"--camera", "1", "2", "3"}, "--camera needs 4 values", ""},
      {{"--backend", "metal"}, "--backend takes vulkan or d3d12, not 'metal'", ""},
      {{"--tick-rate", "fast"}, "--tick-rate takes a number within the float range, not 'fast'", ""},
      {{"--tick-rate", "1e999"}, "--tick-rate takes a number within the float range, not '1e999'", ""},
      {{"--camera", "1", "2", "x", "4"}, "--camera takes a number within the float range, not 'x'", ""},
      {{"--voice-test", ""}, "", "--voice-test needs a value\n"},
      {{"--voice-listen", ""}, "", "--voice-listen needs a value\n"},
      {{"--voice-listen", "abc"}, "", "--voice-listen needs a number of seconds\n"},
      {{"--voice-listen", "-1"}, "", "--voice-listen needs a number of seconds\n"},
      {{"--voice-listen", "inf"}, "", "--voice-listen needs a number of seconds\n"},
      {{"--voice-listen", "1e39"}, "", "--voice-listen needs a number of seconds\n"},
      {{"--width", "0"}, "--width takes a size above 0, not '0'", ""},
      {{"--width", "-5"}, "--width takes a size above 0, not '-5'", ""},
      {{"--height", "wide"}, "--height takes a size above 0, not 'wide'", ""},
      {{"--width", "1280", "--height", "-720"}, "--height takes a size above 0, not '-720'", ""},
  };
  for (const auto& c : cases) {
    const auto r = Parse(c.args);
    EXPECT_FALSE(r.ok) << c.args[0];
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_TRUE(r.out.empty());
    // An empty reason means the bare form, checked in full. The other form is checked only up to
    // the first line of the usage, so the option list can grow without touching these rows.
    if (c.reason.empty()) {
      EXPECT_EQ(r.err, c.plain);
    } else {
      EXPECT_EQ(r.err.rfind("Halvane: " + c.reason + "\n\nHalvane [options]\n", 0), 0u) << r.err.substr(0, 120);
    }
  }
}

// Accepted command lines, many with values outside the useful range. Each row holds a predicate
// because the rows look at different fields, and the label is what a failure prints.
TEST_F(OptionsTest, ValuesAndLimits) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const Options&)> check;
    const char* what;
  };
  // Out-of-range numbers are pulled to the nearest limit here: a tick rate of 5 becomes 10, a bug
  // screen of 9 becomes 6, and a width of 99999999999 becomes INT32_MAX. Whole numbers are read as
  // far as their digits go, so "42x" gives 42. An option with a required value takes the next word
  // even if it looks like an option, as "--game --headless" shows, while "--anim-test" leaves
  // "--frames" to be parsed by itself. Repeated "--lua" options add up in order.
  const Case cases[] = {
      {{"--tick-rate", "5"}, [](const Options& o) { return o.tickRate == 10.0f; }, "tick 5"},
      {{"--tick-rate", "10"}, [](const Options& o) { return o.tickRate == 10.0f; }, "tick 10"},
      {{"--tick-rate", "120"}, [](const Options& o) { return o.tickRate == 120.0f; }, "tick 120"},
      {{"--display-rate", "-1"}, [](const Options& o) { return o.displayRate == 0.0f; }, "display -1"},
      {{"--bug-screen", "9"}, [](const Options& o) { return o.bugScreen == 6; }, "bug 9"},
      {{"--bug-screen", "-5"}, [](const Options& o) { return o.bugScreen == -1; }, "bug -5"},
      {{"--f160-light", "250"}, [](const Options& o) { return o.f160Light == 100; }, "light 250"},
      {{"--f160-light", "blue"}, [](const Options& o) { return o.f160Light == 11; }, "light blue"},
      {{"--f160-light", "Blue"}, [](const Options& o) { return o.f160Light == 0; }, "light Blue"},
      {{"--prompts", "steam"}, [](const Options& o) { return o.prompts && o.prompts->style == 0; }, "prompts"},
      {{"--prompts", "nintendo"},
       [](const Options& o) { return o.prompts && o.prompts->style == 3 && o.prompts->letters[0] == 'B'; },
       "nintendo"},
      {{"--backend", "DX12"}, [](const Options& o) { return o.backend == "DX12"; }, "backend DX12"},
      {{"--backend", " Vul kan "}, [](const Options& o) { return o.backend == " Vul kan "; }, "backend blanks"},
      {{"--game", "--headless"},
       [](const Options& o) { return o.gameDir == "--headless" && !o.headless && o.gameDirGiven; }, "game value"},
      {{"--anim-test", "--frames", "5"}, [](const Options& o) { return o.animTest && o.frames == 5; }, "anim flag"},
      {{"--anim-test", "dump/x", "--headless"},
       [](const Options& o) { return o.animTest && o.headless; }, "anim folder"},
      {{"--width", "99999999999"}, [](const Options& o) { return o.width == INT32_MAX && o.sizeGiven; }, "width"},
      {{"--height", "1"}, [](const Options& o) { return o.height == 1 && o.width == 1600 && o.sizeGiven; }, "height 1"},
      {{"--seed", "-99999999999"}, [](const Options& o) { return o.seed == INT32_MIN; }, "seed narrow"},
      {{"--seed", "42x"}, [](const Options& o) { return o.seed == 42; }, "seed"},
      {{"--frames", "  12abc"}, [](const Options& o) { return o.frames == 12; }, "frames atoi"},
      {{"--shot-warmup", "-3"}, [](const Options& o) { return o.shotWarmup == 0; }, "warmup"},
      {{"--audio-period", "256"}, [](const Options& o) { return o.audioPeriod == 256 && o.audioOffline; }, "period"},
      {{"--street-offer", "never"}, [](const Options& o) { return o.streetOffer == -1; }, "street"},
      {{"--debug"}, [](const Options& o) { return o.debugPanel && o.devUi; }, "debug"},
      {{"--no-vsync"}, [](const Options& o) { return !o.vsync && o.vsyncGiven; }, "vsync"},
      {{"--release-locks", "--no-release-locks"}, [](const Options& o) { return !o.releaseLocks; }, "locks"},
      {{"--lua", "1:a()", "--lua", "2:b()"},
       [](const Options& o) { return o.luaAtFrame == std::vector<std::string>{"1:a()", "2:b()"}; }, "lua"},
      {{"--camera", "1", "2.5", "-3", "90"},
       [](const Options& o) { return o.cameraGiven && o.camera[1] == 2.5f && o.camera[3] == 90.0f; }, "camera"},
  };
  for (const auto& c : cases) {
    const auto r = Parse(c.args);
    // A failed parse ends the whole test here, since the options of a refused command line say
    // nothing about the predicate.
    ASSERT_TRUE(r.ok) << c.what << ": " << r.err.substr(0, 100);
    EXPECT_TRUE(c.check(r.options)) << c.what;
  }
}

// The rates over the values strtof reads but no rate can be: an infinity
// or a NaN, a rate past what the frame loop can follow, a negative one.
// The tick rate's floor and an unpaced display rate stay as they were.
TEST_F(OptionsTest, RatesRefuseWhatTheLoopCannotRun) {
  struct Case {
    const char* option;
    const char* value;
    std::string reason;  // empty: accepted
    // Compared only in rows without a reason.
    float want = 0.0f;
  };
  const std::string range = " takes a number within the float range, not ";
  // The three rates differ at their edges. A tick rate of -1 is raised to 10 and a display rate of
  // -1 becomes 0, but a demo rate must be above 0 and is refused otherwise. The 1000 Hz ceiling
  // holds for the tick and display rates, so 1e30 is refused there and accepted as a demo rate.
  const Case cases[] = {
      {"--tick-rate", "inf", "--tick-rate" + range + "'inf'"},
      {"--tick-rate", "nan", "--tick-rate" + range + "'nan'"},
      {"--tick-rate", "-1", "", 10.0f},
      {"--tick-rate", "1e30", "--tick-rate takes at most 1000 Hz, not '1e30'"},
      {"--tick-rate", "1000", "", 1000.0f},
      {"--display-rate", "inf", "--display-rate" + range + "'inf'"},
      {"--display-rate", "nan", "--display-rate" + range + "'nan'"},
      {"--display-rate", "-1", "", 0.0f},
      {"--display-rate", "1e30", "--display-rate takes at most 1000 Hz, not '1e30'"},
      {"--display-rate", "144", "", 144.0f},
      {"--demo-rate", "inf", "--demo-rate" + range + "'inf'"},
      {"--demo-rate", "nan", "--demo-rate" + range + "'nan'"},
      {"--demo-rate", "-1", "--demo-rate takes a rate above 0, not '-1'"},
      {"--demo-rate", "0", "--demo-rate takes a rate above 0, not '0'"},
      {"--demo-rate", "1e30", "", 1e30f},
      {"--demo-rate", "0.5", "", 0.5f},
      {"--camera", "1 2 inf 4", "--camera" + range + "'inf'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    std::vector<std::string> args{c.option};
    // The camera takes four separate words. The row's value is one string that only labels the
    // trace, so the words are spelled out here.
    if (std::string_view(c.option) == "--camera") {
      args.insert(args.end(), {"1", "2", "inf", "4"});
    } else {
      args.emplace_back(c.value);
    }
    const auto r = Parse(args);
    if (!c.reason.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.exitCode, 2);
      EXPECT_EQ(r.err.rfind("Halvane: " + c.reason + "\n\nHalvane [options]\n", 0), 0u) << r.err.substr(0, 120);
      continue;
    }
    ASSERT_TRUE(r.ok) << r.err.substr(0, 120);
    const std::string_view option = c.option;
    // The last branch stands for the demo rate. The camera row never gets this far, because it has
    // a reason and leaves the loop body above.
    const float got = option == "--tick-rate"      ? r.options.tickRate
                      : option == "--display-rate" ? r.options.displayRate
                                                   : r.options.demoRate;
    EXPECT_EQ(got, c.want);
  }
}

// The variable supplies the count when the command line gives none, and a positive value on the
// command line beats it. A value of 0 does not switch it off: with 4 in the variable,
// "--shot-warmup 0" still yields 4.
TEST_F(OptionsTest, ShotWarmupFromEnvironment) {
  setenv("HV_SHOT_WARMUP", "4", 1);
  EXPECT_EQ(Parse({}).options.shotWarmup, 4);
  EXPECT_EQ(Parse({"--shot-warmup", "2"}).options.shotWarmup, 2);
  EXPECT_EQ(Parse({"--shot-warmup", "0"}).options.shotWarmup, 4);
}

// A dropped option takes its value along. Here "1.2" and "walk.txt" disappear with their options
// and only "--headless" remains; a value left behind would be read as an argument of its own by
// the restarted program.
TEST_F(OptionsTest, RestartArgumentsDropUpdateAndScriptOptions) {
  const auto r = Parse({"--update-now", "--fake-update", "1.2", "--input-script", "walk.txt", "--headless"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.options.restartArgs, std::vector<std::string>{"--headless"});
}

// A restart after an update runs in the install folder: every path option's
// value is made absolute against this run's working folder, and every other
// value is passed on as given.
TEST_F(OptionsTest, RestartArgumentsMakeRelativePathsAbsolute) {
  // The expected paths are built from the working folder of the test process, so nothing may
  // change that folder between here and the parses below.
  const std::string rel = (std::filesystem::current_path() / "rel").string();
  const std::string nested = (std::filesystem::current_path() / "saves/a").string();
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> restart;
  };
  // An absolute path passes through unchanged, and an empty value stays empty instead of turning
  // into the working folder. The row with "--stage" and its neighbours uses the same word "rel" to
  // show that values of options that are not paths are left alone. In the last row "--save-dir" is
  // the value of "--fake-update" and is dropped with it, after which "--log" is handled as usual.
  const Case cases[] = {
      {{"--save-dir", "rel"}, {"--save-dir", rel}},
      {{"--save-dir", "saves/a"}, {"--save-dir", nested}},
      {{"--settings", "rel"}, {"--settings", rel}},
      {{"--game", "rel"}, {"--game", rel}},
      {{"--log", "rel"}, {"--log", rel}},
      {{"--mods", "rel"}, {"--mods", rel}},
      {{"--screenshot", "rel"}, {"--screenshot", rel}},
      {{"--audio-capture", "rel"}, {"--audio-capture", rel}},
      {{"--make-loop-previews", "rel"}, {"--make-loop-previews", rel}},
      {{"--make-museum-previews", "rel"}, {"--make-museum-previews", rel}},
      {{"--make-survival-visions", "rel"}, {"--make-survival-visions", rel}},
      {{"--museum-previews", "rel"}, {"--museum-previews", rel}},
      {{"--voice-test", "rel"}, {"--voice-test", rel}},
      {{"--anim-test", "rel"}, {"--anim-test", rel}},
      {{"--anim-test", "--headless"}, {"--anim-test", "--headless"}},
      {{"--save-dir", "/abs/saves"}, {"--save-dir", "/abs/saves"}},
      {{"--save-dir", ""}, {"--save-dir", ""}},
      {{"--stage", "rel", "--zelk2-test", "rel", "--texture-test", "rel", "--anim-only", "rel"},
       {"--stage", "rel", "--zelk2-test", "rel", "--texture-test", "rel", "--anim-only", "rel"}},
      {{"--frames", "5", "--camera", "1", "2", "3", "4", "--lua", "10:x()", "--backend", "vulkan"},
       {"--frames", "5", "--camera", "1", "2", "3", "4", "--lua", "10:x()", "--backend", "vulkan"}},
      // A value that reads like an option name is a value, not the option.
      {{"--input", "--log", "--headless"}, {"--input", "--log", "--headless"}},
      {{"--fake-update", "--save-dir", "--log", "rel"}, {"--log", rel}},
  };
  for (const Case& c : cases) {
    const auto r = Parse(c.args);
    ASSERT_TRUE(r.ok) << c.args[0];
    // Compares the whole list, so order, option names and untouched values must match as well as
    // the paths.
    EXPECT_EQ(r.options.restartArgs, c.restart) << c.args[0];
  }
}

// A file of the repository that --help sends the reader to must be there,
// or the README must say that it is not part of this build.
TEST(OptionHelp, NamedRepositoryFilesExistOrTheReadmeSaysTheyAreMissing) {
  const std::filesystem::path root(HV_SOURCE_DIR);
  std::ifstream readmeFile(root / "README.md");
  ASSERT_TRUE(readmeFile.good());
  std::stringstream readme;
  readme << readmeFile.rdbuf();
  // The final character class has no full stop, so a path at the end of a sentence is matched
  // without its punctuation: "docs/a.md." gives "docs/a.md".
  const std::regex repositoryPath(R"((?:docs|tools|scripts|src|tests)/[A-Za-z0-9_./-]*[A-Za-z0-9_])");
  int named = 0;
  for (const OptionRow& row : OptionTable()) {
    // The iterators below and their matches refer to this string's characters, so it needs a name
    // and must outlive the inner loop.
    const std::string help = row.help;
    for (std::sregex_iterator it(help.begin(), help.end(), repositoryPath), end; it != end; ++it) {
      const std::string path = it->str();
      // Counted before the file is looked up, so a path that is absent but explained in the README
      // still counts towards the minimum below.
      ++named;
      if (std::filesystem::exists(root / path)) continue;
      // The README must hold this exact wording, with the path in backticks as the help text
      // spells it.
      EXPECT_NE(readme.str().find("`" + path + "` is not part of this build"), std::string::npos)
          << row.name << " names " << path << ", which is not in the repository, and the README does not say so";
    }
  }
  // The table names a few files; a pattern that finds none has gone wrong.
  EXPECT_GE(named, 3);
}

}  // namespace
}  // namespace hv
