/*
 * Checks the session configs built from options and environment. The save-location test goes on to
 * start a session from its config and reads the folder back from it. The other tests look at the
 * returned config alone, which the trap-log test influences through HV_TRAP_LOG.
 */
#include "game/session/game_config.h"

#include "display/scoped_env.h"
#include "session_fixture.h"

namespace hv::test {
namespace {

using game::MainSessionConfig;
using game::MainSessionOptions;

TEST_F(SessionTest, SaveLocationOfTheMainSession) {
  Mount();
  struct Case {
    std::filesystem::path saveDir;
    bool noSave, headless;
    std::filesystem::path expected;  // empty: never saves
  };
  // noSave outranks a given folder, and a given folder outranks headless: "/tmp/saves" is kept
  // when headless but dropped with noSave. The default folder serves only when neither flag is
  // set.
  const Case cases[] = {
      {"", false, false, "/home/p/.hv"},
      {"/tmp/saves", false, false, "/tmp/saves"},
      {"/tmp/saves", false, true, "/tmp/saves"},
      {"", false, true, ""},
      {"", true, false, ""},
      {"/tmp/saves", true, false, ""},
  };
  for (const Case& c : cases) {
    MainSessionOptions options;
    options.saveDir = c.saveDir;
    options.noSave = c.noSave;
    options.headless = c.headless;
    auto session = Started(MainSessionConfig(options, "/home/p/.hv"));
    EXPECT_EQ(session->saveLocation.path, c.expected) << c.saveDir << " " << c.noSave << c.headless;
    EXPECT_EQ(session->saveLocation.folderName, "HV_Save_Data");
  }
}

TEST(GameConfigTest, MainAndTheaterFields) {
  MainSessionOptions options;
  options.seed = -1;
  options.startFloor = "f050";
  options.trapLog = true;
  const game::GameConfig main = MainSessionConfig(options, "/d");
  // The signed -1 wraps modulo 2^32 to 0xffffffff.
  EXPECT_EQ(main.seed, 0xffffffffu);
  EXPECT_EQ(main.startFloor, "f050");
  EXPECT_TRUE(main.trapLog);
  EXPECT_TRUE(main.releaseLocks);
  EXPECT_FALSE(main.secondary);

  const game::GameConfig replay = game::TheaterSessionConfig("");
  EXPECT_EQ(replay.startFloor, "f010");
  EXPECT_EQ(replay.streetOffer, -1);
  EXPECT_FALSE(replay.savingAllowed);
  EXPECT_TRUE(replay.savePath.empty());
  EXPECT_TRUE(replay.secondary);
  EXPECT_EQ(game::TheaterSessionConfig("f120").startFloor, "f120");
}

TEST(GameConfigTest, TrapLogSwitchCountsWhenItBeginsWithOne) {
  struct Case {
    const char* value;  // null: unset
    bool option;
    bool on;
  };
  const Case cases[] = {{"10", false, true}, {"1", false, true},  {"0", false, false},
                        {"", false, false},  {nullptr, false, false}, {"0", true, true}};
  for (const Case& c : cases) {
    ScopedEnv env;
    // Unset and empty are separate cases, so null needs its own branch; the variable may also be
    // set already where the tests run.
    if (c.value) {
      env.Set("HV_TRAP_LOG", c.value);
    } else {
      env.Unset("HV_TRAP_LOG");
    }
    MainSessionOptions options;
    options.trapLog = c.option;
    // The option alone is enough: "0" with the option set is still on.
    EXPECT_EQ(MainSessionConfig(options, "/d").trapLog, c.on) << (c.value ? c.value : "(unset)") << c.option;
  }
}

}  // namespace
}  // namespace hv::test
