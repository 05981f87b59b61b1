/*
 * Runs small Lua chunks in a ScriptHost and checks both directions of the binding: the game
 * calling trap and gameState functions, and scripts calling the game's API. Results are read from
 * hook recorders, from captured log lines and from Lua globals that a later chunk asserts on. The
 * mod tests install a ModSet, load stage scripts and expect an endless script to be cut off with
 * an error naming its mod. The last part connects a DemoPlayer to the host and tests the demo
 * calls.
 */
#include "game/scripts/script_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/params/lua_api.h"

#include "formats/params/parameter_tables.h"
#include "game/cutscenes/demo_player.h"
#include "game/scripts/script_stubs.h"
#include "game/stages/stage.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/common/log_capture.h"
#include "support/game/running_demos.h"
#include "support/vfs/archive_writers.h"
#include "vfs/zelk_package.h"

namespace hv::game {
namespace {

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptHost::Hooks hooks;
    hooks.parameters = &parameters;
    // Both recorders flatten a call to "name=value", so one vector comparison checks the
    // arguments, the order and the number of calls.
    hooks.registerAnimSound = [this](std::string_view key, std::string name) {
      animSounds.push_back(std::string(key) + "=" + name);
    };
    hooks.setPartsPath = [this](std::string_view name, std::string_view path) {
      partsPaths.push_back(std::string(name) + "=" + std::string(path));
    };
    ASSERT_TRUE(host.Init(std::move(hooks)));
  }

  // False when the chunk does not load or raises an error, which is how a failed Lua assert
  // reaches the test.
  bool Run(std::string_view text) { return host.Lua().RunChunk(Bytes(text), "test.lua"); }
  // Depth of the Lua stack. It has to be 0 after a host call; anything left behind would pile up
  // with every trap or callback.
  int Top() { return lua_gettop(host.Lua().L()); }

  ScriptHost host;
  Stage stage;
  ParameterTables parameters;
  std::vector<std::string> animSounds;
  std::vector<std::string> partsPaths;
};

// Fractions are cut toward zero (-2.9 gives -2), a numeric string is converted, a number too large
// stops at the int maximum, and NaN, nil, tables and other strings give 0.
TEST_F(ScriptHostTest, TakeResultTurnsExecResultsIntoIntegers) {
  struct Case {
    const char* value;
    int expected;
  };
  const Case cases[] = {{"true", 1},   {"false", 0}, {"2.9", 2},   {"-2.9", -2},  {"'3'", 3},
                        {"nil", 0},    {"{}", 0},    {"0/0", 0},   {"1e300", 2147483647},
                        {"'x'", 0}};
  for (const Case& c : cases) {
    // The global's name must match the file name in the script path, since the host finds the
    // table by it. Each pass replaces the previous one.
    ASSERT_TRUE(Run(std::string("s010_trap = { Exec = function(t) return ") + c.value + " end }")) << c.value;
    EXPECT_EQ(host.CallTrapExec("as/qorv/s010_trap.lua", stage, nullptr, nullptr, TrapFlag::Enter), c.expected) << c.value;
    EXPECT_EQ(Top(), 0) << c.value;
  }
}

TEST_F(ScriptHostTest, ExecSeesTheTrapFlagName) {
  ASSERT_TRUE(Run("trap = { Exec = function(t) seen = t.trapFlagString return 1 end }"));
  EXPECT_EQ(host.CallTrapExec("trap.lua", stage, nullptr, nullptr, TrapFlag::Inside), 1);
  ASSERT_TRUE(Run("assert(seen == 'GEO_TRAP_S_INSIDE')"));
  EXPECT_STREQ(TrapFlagName(0), "GEO_TRAP_S_NONE");
  // A value without a name of its own falls back to the name of 0.
  EXPECT_STREQ(TrapFlagName(5), "GEO_TRAP_S_NONE");
  EXPECT_STREQ(TrapFlagName(2), "GEO_TRAP_S_OUT");
}

TEST_F(ScriptHostTest, RaisingOrMissingExecIsLoggedAndGivesZero) {
  ASSERT_TRUE(Run("bad = { Exec = function(t) error('trap broke') end }"));
  test::LogCapture log;
  EXPECT_EQ(host.CallTrapExec("x/bad.lua", stage, nullptr, nullptr, TrapFlag::Enter), 0);
  EXPECT_EQ(host.CallTrapExec("x/absent.lua", stage, nullptr, nullptr, TrapFlag::Enter), 0);
  EXPECT_EQ(Top(), 0);
  const auto errors = log.Lines("error");
  // Only the function that raises gives an error line, with chunk name, line and traceback. The
  // absent one gives just the warning, which both share.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("test.lua:1: trap broke"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
  EXPECT_EQ(log.Lines("warn"), (std::vector<std::string>{"script: bad.Exec failed or missing",
                                                          "script: absent.Exec failed or missing"}));
}

TEST_F(ScriptHostTest, GameStateCallbacks) {
  ASSERT_TRUE(Run("gameState = { OnInit = function() inited = true return 5 end, OnGameOver = function() error('x') end }"));
  test::LogCapture log;
  // True means that the callback ran; the 5 it returns is not passed on and must not stay on the
  // stack.
  EXPECT_TRUE(host.CallGameState("OnInit"));
  EXPECT_FALSE(host.CallGameState("OnGameOver"));
  EXPECT_FALSE(host.CallGameState("OnEnding"));
  EXPECT_EQ(Top(), 0);
  EXPECT_TRUE(Run("assert(inited)"));
  EXPECT_TRUE(log.Contains("script: gameState.OnGameOver failed or missing"));
  EXPECT_TRUE(log.Contains("script: gameState.OnEnding failed or missing"));
}

TEST_F(ScriptHostTest, AFailingStageScriptDoesNotStopTheOthers) {
  Stage stage;
  stage.path = "/Assets/qorv/level/s010.fpk";
  // The second script has a syntax error and sits in the middle, so the third shows that loading
  // goes on after a failure.
  stage.scripts = {{"one.lua", Bytes("one = 1")}, {"two.lua", Bytes("two = = 2")}, {"three.lua", Bytes("three = 3")}};
  test::LogCapture log;
  host.LoadStageScripts(stage);
  const auto errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 1u);
  // rfind with position 0 tests for a prefix: the line has to begin with the failing load and the
  // script's name.
  EXPECT_EQ(errors[0].rfind("lua: load two.lua", 0), 0u) << errors[0];
  EXPECT_TRUE(log.Contains("script: 2 of 3 scripts of /Assets/qorv/level/s010.fpk loaded"));
  EXPECT_TRUE(Run("assert(one == 1 and two == nil and three == 3)"));
}

// The resident package's game_state.lua replaced by a mod's endless one: the
// stage's other scripts load, the mod's ends with an error line naming the
// file and the mod, and its callbacks end the same way when the game calls
// them (the game goes on with a failed call each time).
TEST_F(ScriptHostTest, AModsEndlessStageScriptIsStoppedAndTheOthersLoad) {
  const std::string replaced = "/Assets/qorv/level/common/resident/game_state.lua";
  mods::ModSet set;
  set.mods.push_back(mods::Mod{});
  set.mods[0].folderName = "loopy";
  // The 0 is the position in set.mods, which is how the error line gets from the script to the
  // name "loopy".
  set.fileIndex[mods::OverrideKey(replaced)] = mods::IndexedFile{"unused", 0};
  mods::SetCurrentModSet(&set);
  Stage stage;
  stage.path = "/Assets/qorv/level/common/resident.fpk";
  stage.scripts = {{"/Assets/qorv/level/common/resident/one.lua", Bytes("one = 1")},
                   {replaced, Bytes("gameState = {OnInit = function() while true do end end}\nwhile true do end"), 0},
                   {"/Assets/qorv/level/common/resident/three.lua",
                    Bytes("gameState = gameState or {}\n"
                          "gameState.OnInit = gameState.OnInit or function() return 1 end\nthree = 3")}};
  test::LogCapture log;
  host.LoadStageScripts(stage);
  EXPECT_FALSE(host.CallGameState("OnInit"));
  // The current set is a pointer to a local, so it is taken back before that local ends.
  mods::SetCurrentModSet(nullptr);
  const std::string line = replaced + " of mod loopy ran past its instruction budget (an endless loop?)";
  // One error from loading the script and one from the callback, both with the same text.
  EXPECT_EQ(log.Lines("error").size(), 2u) << log.Text();
  for (const std::string& error : log.Lines("error")) EXPECT_NE(error.find(line), std::string::npos) << error;
  EXPECT_TRUE(log.Contains("script: 2 of 3 scripts of /Assets/qorv/level/common/resident.fpk loaded"));
  EXPECT_TRUE(Run("assert(one == 1 and three == 3)"));
}

TEST_F(ScriptHostTest, AScriptFromAModsRepackedDataPackageRunsUnderTheModsBudget) {
  // The mod ships the whole data package, so no entry of it is replaced on its own.
  mods::ModSet set;
  set.mods.push_back(mods::Mod{});
  set.mods[0].folderName = "repacker";
  // Only the data package is indexed. The mod is known from the strength 0 stored with the script,
  // not from an index entry for the script's own path.
  set.fileIndex[mods::OverrideKey("/Assets/qorv/level/common/resident.fpkd")] = mods::IndexedFile{"unused", 0};
  mods::SetCurrentModSet(&set);
  Stage stage;
  stage.path = "/Assets/qorv/level/common/resident.fpk";
  const std::string script = "/Assets/qorv/level/common/resident/game_state.lua";
  // Long past the budget, yet short enough to finish if nothing stops it.
  // Read from the mod's package: the mod's strength.
  stage.scripts = {{script, Bytes("local s = 0\nfor i = 1, 3e7 do s = s + 1 end\ndone = s"), 0}};
  test::LogCapture log;
  host.LoadStageScripts(stage);
  mods::SetCurrentModSet(nullptr);
  const auto errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 1u) << log.Text();
  EXPECT_NE(errors[0].find(script + " of mod repacker ran past its instruction budget"), std::string::npos)
      << errors[0];
  EXPECT_TRUE(log.Contains("script: 0 of 1 scripts of /Assets/qorv/level/common/resident.fpk loaded"))
      << log.Text();
  // `done` is assigned after the loop, so nil proves that the script was stopped and did not
  // simply finish.
  EXPECT_TRUE(Run("assert(done == nil)"));
}

// A stronger mod ships the repacked data package and a weaker mod a loose
// copy of one of its scripts: the package's entry is what was read, so the
// script runs as the stronger mod's.
TEST_F(ScriptHostTest, AScriptOfAStrongerModsPackageRunsAsThatModsOverAWeakerModsLooseCopy) {
  const std::string script = "/Assets/qorv/level/common/resident/game_state.lua";
  mods::ModSet set;
  set.mods.resize(2);
  set.mods[0].folderName = "strong";
  set.mods[1].folderName = "weak";
  set.fileIndex[mods::OverrideKey("/Assets/qorv/level/common/resident.fpkd")] = mods::IndexedFile{"unused", 0};
  // The loose copy belongs to position 1, the weaker mod. Looking up the mod by the script's path
  // would find this entry and blame "weak".
  set.fileIndex[mods::OverrideKey(script)] = mods::IndexedFile{"unused", 1};
  mods::SetCurrentModSet(&set);
  Stage stage;
  stage.path = "/Assets/qorv/level/common/resident.fpk";
  const std::string loop = "local s = 0\nfor i = 1, 3e7 do s = s + 1 end\ndone = s";
  test::FpkWriter fpkd("fpd");
  fpkd.Add(script, test::ToBytes(loop));
  std::string error;
  // Parsed with strength 0, the stronger mod's position in set.mods.
  stage.dataPackage = ZelkPackage::Parse("/Assets/qorv/level/common/resident.fpkd", fpkd.Build(), &error,
                                         std::make_shared<mods::ModOverrides>(), 0);
  ASSERT_TRUE(stage.dataPackage) << error;
  // Read as the stage parse reads it: the weaker mod's copy is not asked for.
  const ZelkEntry* entry = stage.dataPackage->Find(script);
  ASSERT_NE(entry, nullptr);
  Stage::Script& read = stage.scripts.emplace_back();
  read.name = script;
  // ReadEntry also reports in sourceStrength which mod the bytes came from; LoadStageScripts needs
  // it to name the right mod in its error.
  read.bytes = stage.dataPackage->ReadEntry(*entry, read.sourceStrength);
  test::LogCapture log;
  host.LoadStageScripts(stage);
  mods::SetCurrentModSet(nullptr);
  const auto errors = log.Lines("error");
  ASSERT_EQ(errors.size(), 1u) << log.Text();
  EXPECT_NE(errors[0].find(script + " of mod strong ran past its instruction budget"), std::string::npos)
      << errors[0];
}

TEST_F(ScriptHostTest, StubsLogTheirArgumentsAndReturnNothing) {
  // Pins the number of stubs, so adding a stub or replacing one with a real function means
  // changing this value too.
  EXPECT_EQ(ScriptStubCount(), 154u);
  test::LogCapture log;
  // A stub writes strings and numbers as they are and a table as {table}. Zelk.Log is a real
  // function: it joins its arguments without separators and must not appear as a stub.
  ASSERT_TRUE(Run("r = QorvGameStatus.GetGameFlag('a', 1, {})\nassert(r == nil)\n"
                  "assert(GameObject.NULL_ID == 65535)\nZelk.Log('x', 1, true)"));
  EXPECT_TRUE(log.Contains("lua stub QorvGameStatus.GetGameFlag(a, 1, {table})"));
  EXPECT_TRUE(log.Contains("lua: x1true"));
  EXPECT_FALSE(log.Contains("lua stub Zelk.Log"));
}

TEST_F(ScriptHostTest, ApiCallsReachTheGame) {
  // All calls share one chunk, so an error raised by any of them would skip the rest and fail the
  // test. That is how the calls with a wrong argument type are shown to be harmless.
  ASSERT_TRUE(Run("SoundDaemon.RegisterAnimEvent('step', 'Play_step')\n"
                  "Gimmick.AddPartsPath({partName = 'Baby', path = '/Assets/baby.parts'})\n"
                  "Gimmick.AddPartsPath('not a table')\n"
                  "QorvParameter.ReloadParameterTables({playerParameter = {camera = {focalLength = 33}}})\n"
                  "QorvParameter.ReloadParameterTables(5)\n"
                  "assert(QorvGameMainControl.IsGuiEditor() == false)\n"
                  "QorvGameMainControl.SetNextStageByPath('/Assets/x.fpk')"));
  EXPECT_EQ(animSounds, std::vector<std::string>{"step=Play_step"});
  // The call without a table still reaches the hook, with an empty name and an empty path, hence
  // the lone "=".
  EXPECT_EQ(partsPaths, (std::vector<std::string>{"Baby=/Assets/baby.parts", "="}));
  // Still 33 after the second reload, as an argument that is not a table changes nothing.
  EXPECT_EQ(parameters.focalLength, 33.0f);
}

// The parameter reader reads the table under a protected call of its own: a
// mod's __index that loops there must still end the mod's script, however
// the script goes on calling the reader, and the run must report it failed.
TEST_F(ScriptHostTest, AModsLoopInsideTheParameterReaderEndsItsScript) {
  const std::string tables = "local t = setmetatable({}, {__index = function() while true do end end})\n";
  // Three ways to carry on after the reader was stopped: a counted loop, an endless loop, and
  // pcall around each call. In none of them may the script get to its end.
  const std::vector<std::string> scripts = {
      tables + "for i = 1, 3 do QorvParameter.ReloadParameterTables(t) end\nreached = true",
      tables + "while true do QorvParameter.ReloadParameterTables(t) end",
      tables + "for i = 1, 3 do pcall(QorvParameter.ReloadParameterTables, t) end\nreached = true",
  };
  // A clock that stands still keeps elapsed time out of it, so the stop has to come from the
  // instruction count.
  host.Lua().SetModClock([] { return std::uint64_t{0}; });
  for (const std::string& script : scripts) {
    SCOPED_TRACE(script);
    test::LogCapture log;
    EXPECT_FALSE(host.Lua().RunModChunk(Bytes(script), "as/qorv/level_asset/chara/parameter/QorvParameterTables.lua",
                                        "loopy"));
    EXPECT_TRUE(host.Lua().LastCallOverBudget());
    ASSERT_EQ(log.Lines("error").size(), 1u) << log.Text();
    EXPECT_NE(log.Lines("error")[0].find(":2: as/qorv/level_asset/chara/parameter/QorvParameterTables.lua of mod "
                                         "loopy ran past its instruction budget"),
              std::string::npos)
        << log.Text();
    // `reached` stays nil even in the pcall script: catching the error does not let a mod
    // continue.
    EXPECT_TRUE(Run("assert(reached == nil)"));
  }
  EXPECT_FALSE(parameters.loaded);
}

TEST(ScriptModuleNameTest, FileNameWithoutItsLastExtension) {
  EXPECT_EQ(ScriptModuleName("as/qorv/level/s010_trap.lua"), "s010_trap");
  EXPECT_EQ(ScriptModuleName("trap.part.lua"), "trap.part");
  // A name without a dot is kept whole. In "a.b/c" the dot belongs to the directory, so the
  // directory has to be cut off before the extension is looked for.
  EXPECT_EQ(ScriptModuleName("plain"), "plain");
  EXPECT_EQ(ScriptModuleName("a.b/c"), "c");
}

}  // namespace
}  // namespace hv::game

namespace hv::game {
namespace {

TEST(ScriptDemoApiTest, DemoCallsAndTheirTwoQuestions) {
  // Declared before the host, which gets a pointer to it, so the player is destroyed after the
  // host.
  DemoPlayer demos(nullptr);
  test::AddRunningDemo(demos, test::StartedDemo(""));
  // Indexed but not started: the player knows "d010", and IsDemoPlaying has to say no until Play
  // is called.
  test::IndexBareDemo(demos, "d010");
  ScriptHost host;
  ScriptHost::Hooks hooks;
  hooks.demos = &demos;
  ASSERT_TRUE(host.Init(std::move(hooks)));
  const auto run = [&](std::string_view text) {
    return host.Lua().RunChunk(std::vector<std::uint8_t>(text.begin(), text.end()), "demo.lua");
  };
  // Any demo runs; the one named "" as well; "d010" does not yet.
  EXPECT_TRUE(run("assert(DemoDaemon.IsDemoPlaying() and DemoDaemon.IsDemoPlaying(nil)"
                  " and not DemoDaemon.IsDemoPlaying('d010'))"));
  // Play counts at once, without an update of the player in between.
  EXPECT_TRUE(run("DemoDaemon.Play('d010') assert(DemoDaemon.IsDemoPlaying('d010'))"));
  // A skip finishes the demos at the player's next update.
  EXPECT_TRUE(run("QorvDemo.Skip('')"));
  demos.Update(1.0f / 60.0f);
  // Asked without a name, so "d010" must be over as well and not only the demo named "".
  EXPECT_TRUE(run("assert(not DemoDaemon.IsDemoPlaying())"));

  // A placement's turn or place with a NaN or an infinity takes the
  // identity turn and the origin; finite ones are kept as given.
  EXPECT_TRUE(run("DemoDaemon.SetDemoTransform('d020', {x = 0, y = 0, z = 0, w = 0/0}, {x = 1/0, y = 0, z = 0})"
                  " DemoDaemon.SetDemoTransform('d030', {x = 0, y = 1, z = 0, w = 0}, {x = 1, y = 2, z = 3})"));
  // Checked first because operator[] would create a missing entry, and the comparisons would then
  // look at a default value.
  ASSERT_TRUE(demos.pendingPlacements.contains("d020"));
  EXPECT_EQ(demos.pendingPlacements["d020"].rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
  EXPECT_EQ(demos.pendingPlacements["d020"].position, glm::vec3(0.0f));
  // glm's quat constructor takes w first, so y = 1 from the script is the third argument here.
  EXPECT_EQ(demos.pendingPlacements["d030"].rotation, glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
  EXPECT_EQ(demos.pendingPlacements["d030"].position, glm::vec3(1.0f, 2.0f, 3.0f));
}

}  // namespace
}  // namespace hv::game
