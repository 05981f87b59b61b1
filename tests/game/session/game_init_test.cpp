/*
 * Starts game sessions over a prepared set of files and checks what start-up leaves behind: log
 * lines, player values, registered sounds, the save location and the seeds. Tests that go through
 * Init call Mount first, put overrides, a mod set or a log capture in place, and only then start
 * the session, because the setup scripts run during the start. Tests of the environment variables
 * and plain defaults build a Game and skip Init, since the constructor alone sets those values.
 */
#include <cstdlib>

#include "core/name_hash.h"

#include "game/animation/player_animator.h"
#include "game/scripts/random_seed.h"
#include "game/session/scrambled_entry.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "session_fixture.h"
#include "support/vfs/fake_overrides.h"

namespace hv::test {
namespace {

using game::Game;
using game::GameConfig;

TEST_F(SessionTest, InitWithoutResidentPackageFailsAndCallsNoStageCallback) {
  SessionFiles files = DefaultSessionFiles();
  files.resident = false;
  Mount(files);
  // Declared outside the block so that it outlives the session: calls made while the session is
  // destroyed are recorded as well.
  RecordingAudio audio;
  {
    LogCapture log;
    Game session(vfs_, nullptr);
    session.SetAudio(&audio);
    EXPECT_FALSE(session.Init(GameConfig{}));
    EXPECT_TRUE(log.Contains("error game: resident package missing")) << log.Text();
    EXPECT_FALSE(log.Contains("game: initialized"));
  }
  EXPECT_TRUE(audio.Starting("LoadStageSounds").empty());
  EXPECT_TRUE(audio.Starting("UnloadStageSounds").empty());
}

TEST_F(SessionTest, DestroyingAStartedSessionCallsNoStageCallback) {
  Mount();
  RecordingAudio audio;
  {
    Game session(vfs_, nullptr);
    session.SetAudio(&audio);
    ASSERT_TRUE(session.Init(GameConfig{}));
    EXPECT_EQ(audio.Starting("LoadStageSounds"), std::vector<std::string>{"LoadStageSounds _resident_"});
  }
  EXPECT_TRUE(audio.Starting("UnloadStageSounds").empty());
}

TEST_F(SessionTest, InitWithoutSetupScriptsWarnsThreeTimesAndSucceeds) {
  SessionFiles files;
  Mount(files);
  LogCapture log;
  auto session = Started();
  const auto warnings = log.LinesStartingWith("game: setup script");
  ASSERT_EQ(warnings.size(), 3u) << log.Text();
  // The first and last warning fix the order of the scripts: player parameters come first, motion
  // sounds last.
  EXPECT_EQ(warnings[0], "game: setup script as/qorv/level_asset/chara/parameter/QorvParameterTables.lua missing");
  EXPECT_EQ(warnings[2], "game: setup script as/qorv/sound/scripts/motion/setup.lua missing");
  // The player keeps the table's defaults.
  EXPECT_FLOAT_EQ(session->player->speedTable[0], 0.5f);
  EXPECT_FLOAT_EQ(session->player->focalLength, 13.0f);
  EXPECT_FLOAT_EQ(session->player->viewSmoothing, 0.033333335f);
  const auto lines = log.Lines("info");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "game: initialized");
  EXPECT_EQ(lines.back(), "game+: content in this build");
}

TEST_F(SessionTest, SetupScriptsFillThePlayerAndTheScriptTables) {
  Mount();
  LogCapture log;
  auto session = Started();
  // Flat list in the order of the checks below: entries 0 to 7 are the speed table, 8 the focal
  // length, 9 the pitch rate, 10 the yaw rate, 11 the view smoothing.
  const game::PlayerMoveValues expected = {0.6f, 1.1f, 0.45f, 0.8f, 0.46f, 0.81f, 0.3f, 0.55f, 20.0f, 90.0f, 80.0f,
                                           0.05f};
  const game::PlayerController& player = *session->player;
  for (std::size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(player.speedTable[i], expected[i]) << i;
  EXPECT_FLOAT_EQ(player.focalLength, expected[8]);
  EXPECT_FLOAT_EQ(player.pitchRate, expected[9]);
  EXPECT_FLOAT_EQ(player.yawRate, expected[10]);
  EXPECT_FLOAT_EQ(player.viewSmoothing, expected[11]);
  EXPECT_TRUE(session->playerParameters.loaded);
  // Values the script leaves out keep the defaults.
  EXPECT_FLOAT_EQ(session->playerParameters.lumen, 100.0f);
  EXPECT_EQ(session->objects->FindRecord("Baby")->partsPath, "/Assets/test/baby.parts");
  ASSERT_EQ(session->animSounds.size(), 1u);
  EXPECT_EQ(session->animSounds.begin()->first, HashName48("step_soft"));
  EXPECT_TRUE(session->steps->firstBoot);
  // The session folder holds no player rig: the motion set is asked for and found unusable.
  EXPECT_TRUE(log.Contains("player anim: rig /Assets/qorv/rig/frig/human_finger.frig unusable")) << log.Text();
}

TEST_F(SessionTest, ScrambledSetupScriptRuns) {
  SessionFiles files = DefaultSessionFiles();
  files.files[std::string(kParameterScriptPath)] = ScrambleEntry(ParameterScriptText(), kParameterScriptPath);
  Mount(files);
  auto session = Started();
  // Without the parameter script the focal length stays at its default of 13, so 20 shows that the
  // scrambled text was read back and run.
  EXPECT_FLOAT_EQ(session->player->focalLength, 20.0f);
}

TEST_F(SessionTest, ModOverrideOfASetupScriptRunsInTheGameState) {
  Mount();
  auto overrides = std::make_shared<FakeOverrides>();
  // Registers only mod_key. Finding it without step_soft afterwards shows that the override
  // replaces the game's script and does not run in addition to it.
  overrides->Set(std::string(kMotionScriptPath), ToBytes("SoundDaemon.RegisterAnimEvent('mod_key', 'Play_mod')"));
  vfs_.SetOverrides(overrides);
  auto session = Started();
  ASSERT_EQ(session->animSounds.count(HashName48("mod_key")), 1u);
  EXPECT_EQ(session->animSounds.count(HashName48("step_soft")), 0u);
}

// A mod's override that is precompiled Lua, plain or in the scrambled form,
// is refused by name and the game's own script runs in its place.
TEST_F(SessionTest, PrecompiledModOverrideIsRefusedAndTheGameScriptRuns) {
  const std::vector<std::uint8_t> bytecode = {0x1B, 'L', 'u', 'a', 0x51, 0x00, 0x01, 0x04};
  std::vector<std::uint8_t> scrambledBytecode;
  {
    // The scrambled form whose text begins with the bytecode mark.
    std::string text(bytecode.begin(), bytecode.end());
    scrambledBytecode = ScrambleEntry(text, kMotionScriptPath);
  }
  // Both forms must give the same warning, so the mark has to be found after unscrambling too.
  // Each pass starts a new session, so events registered in the first cannot satisfy the second.
  for (const auto& override : {bytecode, scrambledBytecode}) {
    Mount();
    auto overrides = std::make_shared<FakeOverrides>();
    overrides->Set(std::string(kMotionScriptPath), override);
    vfs_.SetOverrides(overrides);
    LogCapture log;
    auto session = Started();
    // The session folder holds no player body: the animator's warnings are not this test's.
    std::vector<std::string> warnings = log.Lines("warn");
    // rfind with position 0 can match only at the start of a line, so lines that do not begin with
    // "game: " are dropped.
    std::erase_if(warnings, [](const std::string& line) { return line.rfind("game: ", 0) != 0; });
    // No mod set is made current in this test, so the warning says only "from a mod". Comparing
    // the whole list also proves that it is logged once.
    EXPECT_EQ(warnings, std::vector<std::string>{"game: setup script as/qorv/sound/scripts/motion/setup.lua "
                                                          "from a mod is precompiled Lua and is not run; the game's "
                                                          "own script runs instead"})
        << log.Text();
    EXPECT_EQ(session->animSounds.count(HashName48("step_soft")), 1u);
    vfs_.SetOverrides(nullptr);
  }
}

// A mod's setup script that never ends is stopped by the mods' bound with an
// error line naming the file and the mod; the game's own script then runs,
// so the start goes on with the game's values.
TEST_F(SessionTest, AnEndlessModSetupScriptIsStoppedAndTheGameScriptRuns) {
  Mount();
  auto overrides = std::make_shared<FakeOverrides>();
  // The event is registered before the loop begins, so the mod has already changed the session
  // when it is stopped.
  overrides->Set(std::string(kMotionScriptPath), ToBytes("SoundDaemon.RegisterAnimEvent('mod_key', 'Play_mod')\n"
                                                         "while true do end"));
  vfs_.SetOverrides(overrides);
  mods::ModSet set;
  set.mods.push_back(mods::Mod{});
  set.mods[0].folderName = "loopy";
  // Ties the script's path to entry 0 of set.mods, which gives the log line the name loopy. The
  // script text itself comes from FakeOverrides, not from this entry.
  set.fileIndex[mods::OverrideKey(kMotionScriptPath)] = mods::IndexedFile{"unused", 0};
  // Hands over the address of a local variable, so the pointer is cleared again before set goes
  // out of scope.
  mods::SetCurrentModSet(&set);
  LogCapture log;
  auto session = Started();
  mods::SetCurrentModSet(nullptr);
  vfs_.SetOverrides(nullptr);
  EXPECT_TRUE(log.Contains("as/qorv/sound/scripts/motion/setup.lua of mod loopy ran past its instruction budget "
                           "(an endless loop?)"))
      << log.Text();
  EXPECT_TRUE(log.Contains("game: setup script as/qorv/sound/scripts/motion/setup.lua from mod loopy failed or was "
                           "stopped; the game's own script runs instead"))
      << log.Text();
  EXPECT_EQ(session->animSounds.count(HashName48("step_soft")), 1u);
}

// A mod's setup script that does not compile or raises an error leaves the
// game's tables unset or half set: the game's own script runs after it.
TEST_F(SessionTest, AFailingModSetupScriptGivesWayToTheGameScript) {
  struct Case {
    const char* script;
    const char* error;
  };
  // The first script lacks its closing parenthesis, so it does not compile and registers nothing.
  // The second registers mod_key and then raises an error. Both must end in the same fallback.
  const Case cases[] = {
      {"SoundDaemon.RegisterAnimEvent('mod_key', 'Play_mod'", "expected near"},
      {"SoundDaemon.RegisterAnimEvent('mod_key', 'Play_mod')\nerror('typo in the mod')", "typo in the mod"},
  };
  for (const Case& c : cases) {
    Mount();
    auto overrides = std::make_shared<FakeOverrides>();
    overrides->Set(std::string(kMotionScriptPath), ToBytes(c.script));
    vfs_.SetOverrides(overrides);
    mods::ModSet set;
    set.mods.push_back(mods::Mod{});
    set.mods[0].folderName = "typo";
    set.fileIndex[mods::OverrideKey(kMotionScriptPath)] = mods::IndexedFile{"unused", 0};
    mods::SetCurrentModSet(&set);
    LogCapture log;
    auto session = Started();
    mods::SetCurrentModSet(nullptr);
    vfs_.SetOverrides(nullptr);
    EXPECT_TRUE(log.Contains(c.error)) << c.script << "\n" << log.Text();
    std::vector<std::string> warnings = log.Lines("warn");
    std::erase_if(warnings, [](const std::string& line) { return line.rfind("game: ", 0) != 0; });
    EXPECT_EQ(warnings, std::vector<std::string>{"game: setup script as/qorv/sound/scripts/motion/setup.lua from mod "
                                                 "typo failed or was stopped; the game's own script runs instead"})
        << c.script << "\n" << log.Text();
    EXPECT_EQ(session->animSounds.count(HashName48("step_soft")), 1u) << c.script;
  }
}

TEST_F(SessionTest, FailingSetupScriptIsReportedAndInitGoesOn) {
  SessionFiles files = DefaultSessionFiles();
  files.files[std::string(kGimmickScriptPath)] = ToBytes("error('broken gimmicks')");
  Mount(files);
  LogCapture log;
  auto session = Started();
  EXPECT_TRUE(log.Contains("broken gimmicks"));
  EXPECT_EQ(session->animSounds.size(), 1u);  // the motion script still ran
}

TEST_F(SessionTest, SaveLocationFollowsTheConfiguration) {
  Mount();
  struct Case {
    std::filesystem::path savePath;
    bool allowed;
    std::filesystem::path expected;
  };
  // The folder is what stands before the last separator, and doubled separators are trimmed:
  // "/data/saves//HV_Save_Data" gives "/data/saves". Backslashes separate too. A bare file name
  // gives an empty path, a file in the root keeps "/", and with saving not allowed the path is
  // empty whatever was configured. In the hex escapes the letter r ends the byte, as it is no hex
  // digit.
  const Case cases[] = {
      {"/data/user/HV_Save_Data.sav", true, "/data/user"},
      {"/data/saves//HV_Save_Data", true, "/data/saves"},
      {"C:\\Users\\p\\HV_Save_Data.sav", true, "C:\\Users\\p"},
      {"HV_Save_Data.sav", true, ""},
      {"/HV_Save_Data.sav", true, "/"},
      {"/data/user/HV_Save_Data.sav", false, ""},
      {"", true, ""},
      // A folder's non-ASCII name, well-formed UTF-8 or not, is kept byte for byte.
      {"/home/J\xc3\xbcrgen/Spiele/HV_Save_Data.sav", true, "/home/J\xc3\xbcrgen/Spiele"},
      {"/home/J\xe4rgen/HV_Save_Data.sav", true, "/home/J\xe4rgen"},
  };
  for (const Case& c : cases) {
    GameConfig config;
    config.savePath = c.savePath;
    config.savingAllowed = c.allowed;
    auto session = Started(config);
    EXPECT_EQ(session->saveLocation.path, c.expected) << c.savePath;
    EXPECT_EQ(session->saveLocation.folderName, "HV_Save_Data");
  }
}

TEST_F(SessionTest, SeedReproducesSessionAndFloorSeeds) {
  Mount();
  GameConfig config;
  config.seed = 1234;
  auto first = Started(config);
  const std::uint32_t floorSeed = first->floors->randomState;
  EXPECT_EQ(first->seed, 1234u);
  EXPECT_EQ(floorSeed, 1234u);
  // Drawn after the seed is checked, because a draw moves the seed on. The second session repeats
  // the same steps before its draw.
  const int a = first->RandomInt(1000, 0);
  first.reset();
  auto second = Started(config);
  EXPECT_EQ(second->seed, 1234u);
  EXPECT_EQ(second->RandomInt(1000, 0), a);
}

TEST_F(SessionTest, SeedZeroIsNoSeedAndATheaterSessionDoesNotReseed) {
  Mount();
  GameConfig seeded;
  seeded.seed = 77;
  auto main = Started(seeded);  // fixes the shared source at 77
  // Takes the number that the shared source yields right after a start with seed 77. Starting
  // again with 77 sets the source back, so the theater session then draws this same number.
  const std::uint64_t afterMain = game::NextSeed();

  // The same steps again, with a theater session in between that has a seed.
  GameConfig theater = seeded;
  theater.secondary = true;
  auto again = Started(seeded);
  auto replay = Started(theater);
  // The theater draws its session seed (and not its floor seed) from the source.
  EXPECT_EQ(replay->seed, static_cast<std::uint32_t>(afterMain) | 1u);
  // The floor seed is the configured 77 itself. The session seed is the low 32 bits of the draw
  // with the lowest bit set, which keeps it odd and so never zero.
  EXPECT_EQ(replay->floors->randomState, 77u);
  EXPECT_NE(replay->seed, 77u);

  // The default seed of 0 means that none was given. The session still gets an odd seed and the
  // floor generator a state other than zero.
  GameConfig none;
  auto unseeded = Started(none);
  EXPECT_EQ(unseeded->seed & 1u, 1u);
  EXPECT_NE(unseeded->floors->randomState, 0u);
}

TEST_F(SessionTest, ThirdOrbitFromTheEnvironment) {
  struct Case {
    const char* text;
    std::array<float, 4> expected;
  };
  // Numbers are read from the left and the rest keep the defaults 0, 0, 0, 0.6, so "1 2" gives 1,
  // 2, 0, 0.6. Reading stops at a word that is no number: in "x 2" the 2 is not used.
  const Case cases[] = {
      {"1 2", {1.0f, 2.0f, 0.0f, 0.6f}},
      {"0.5 -1 2 3", {0.5f, -1.0f, 2.0f, 3.0f}},
      {"x 2", {0.0f, 0.0f, 0.0f, 0.6f}},
      {nullptr, {0.0f, 0.0f, 0.0f, 0.6f}},
  };
  for (const Case& c : cases) {
    if (c.text)
      setenv("HV_THIRD_ORBIT", c.text, 1);
    else
      unsetenv("HV_THIRD_ORBIT");
    Game session(vfs_, nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(session.thirdOrbit[i], c.expected[i]) << (c.text ? c.text : "unset");
  }
  unsetenv("HV_THIRD_ORBIT");
}

// HV_CONTROLLER_SLIDE is read once per run, so each case runs in a process of its own.
TEST_F(SessionTest, ControllerSlideNarrowsTheCollisionBody) {
  // In this style the child runs the test binary again instead of only forking, so it has not read
  // the variable yet. A plain fork would inherit a value already read by an earlier test in the
  // same process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::pair<const char*, float> cases[] = {{"1", 0.3f}, {"10", 0.3f}, {"0", 0.4f}, {"", 0.4f}};
  for (const auto& [text, radius] : cases) {
    // The child reports the comparison through its exit code: 0 for the expected radius, 1
    // otherwise. The variable must be set before the constructor, which picks the radius.
    EXPECT_EXIT(
        {
          setenv("HV_CONTROLLER_SLIDE", text, 1);
          Game session(vfs_, nullptr);
          std::exit(session.player->body.radius == radius ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << text;
  }
}

TEST_F(SessionTest, ConstructionDefaults) {
  Game session(vfs_, nullptr);
  EXPECT_EQ(session.seed, 0x6c078965u);
  EXPECT_FLOAT_EQ(session.lastTickLength, 1.0f / 60.0f);
  EXPECT_EQ(session.config.streetOffer, 0);
  EXPECT_EQ(session.config.bugScreen, -1);
  EXPECT_EQ(session.steps->currentStep, -1);
  // Holds while HV_CONTROLLER_SLIDE is unset or off in the environment of the test run; with "1"
  // the radius would be 0.3.
  EXPECT_FLOAT_EQ(session.player->body.radius, 0.4f);
  EXPECT_TRUE(session.saveLocation.path.empty());
  // The unnamed surface every collision mesh starts with.
  ASSERT_EQ(session.walkCollision.surfaceNames, std::vector<std::string>{""});
  EXPECT_EQ(session.walkCollision.surfaceEnabled[0], 1);
}

}  // namespace
}  // namespace hv::test
