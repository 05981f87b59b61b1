/*
 * Writes small init.lua files into a test folder, loads them into a started session and reads the
 * log to see how the scripts behave. AddMod fills the fixture's mod set, LoadModScripts runs the
 * scripts, and session updates or direct calls on the game's controllers then fire the hooks. The
 * last test checks the order in which stages are registered.
 */
#include "mods/lua/mod_lua.h"
#include "mods/modset/mod_set.h"
#include "session_fixture.h"

namespace hv::test {
namespace {

class ModsTest : public SessionTest {
 protected:
  // Appends the mod to set and returns a separate copy, so changes to the result do not reach the
  // set. id is moved from in the first step; the path is therefore built from folderName.
  mods::Mod AddMod(std::string id, std::string name, std::string_view script, bool enabled = true) {
    mods::Mod mod;
    mod.folderName = std::move(id);
    mod.info.name = std::move(name);
    mod.folderPath = dir_ / ("mods/" + mod.folderName);
    mod.active = enabled;
    mod.hasInitLua = true;
    std::filesystem::create_directories(mod.folderPath);
    WriteFileText(mod.folderPath / "init.lua", script);
    set.mods.push_back(mod);
    return mod;
  }
  mods::ModSet set;
};

TEST_F(ModsTest, ScriptsRunInTheirOwnEnvironmentsAndAreNamedByTheirDisplayNames) {
  Mount();
  auto session = Started();
  AddMod("first", "First Mod",
         "shared = 41\nMod.On('Tick', function(dt) ticks = (ticks or 0) + 1; Mod.Log('tick', ticks, dt) end)");
  // The empty name makes the log use the folder name. The first mod's global shared reads as nil
  // here, because each script has its own environment.
  AddMod("second", "", "Mod.Log('shared', shared, Mod.Floor(), Mod.Loop(), Mod.Step())");
  AddMod("third", "", "error('stop')");
  LogCapture log;
  session->LoadModScripts(set);
  EXPECT_EQ(log.LinesStartingWith("mods: "),
            (std::vector<std::string>{"mods: First Mod init.lua ran", "mods: second init.lua ran",
                                      "mods: third: third/init.lua:1: stop; this mod's hooks are off until the next start"}));
  EXPECT_EQ(log.LinesStartingWith("mod: "), std::vector<std::string>{"mod: second: shared nil f000 1 -1"});
  ASSERT_TRUE(session->modLua);
  session->Update(1.0f / 60.0f, {});
  session->Update(1.0f / 60.0f, {});
  // The rising count shows that the mod's globals last between ticks. 1/60 is 0.01666..., and the
  // digits after that are left open.
  EXPECT_TRUE(log.Contains("mod: First Mod: tick 1 0.01666"));
  EXPECT_TRUE(log.Contains("mod: First Mod: tick 2 0.01666"));
}

TEST_F(ModsTest, DisabledModsAreNotReadAndUnreadableOnesAreReportedByName) {
  Mount();
  auto session = Started();
  AddMod("off", "Off", "error('must not run')", false);
  // Its folder is not created on disk, so the mod claims an init.lua that cannot be opened.
  mods::Mod missing;
  missing.folderName = "gone";
  missing.folderPath = dir_ / "mods/gone";
  missing.hasInitLua = true;
  set.mods.push_back(missing);
  LogCapture log;
  session->LoadModScripts(set);
  EXPECT_EQ(log.Lines("warn"), std::vector<std::string>{"mods: gone: init.lua cannot be read"});
  EXPECT_FALSE(log.Contains("must not run"));
  EXPECT_FALSE(session->modLua);  // no script ran: no state, no tick event
}

TEST_F(ModsTest, PrecompiledModScriptIsRefused) {
  Mount();
  auto session = Started();
  AddMod("bin", "Binary", "\x1bLuaQ");
  LogCapture log;
  session->LoadModScripts(set);
  EXPECT_EQ(log.Lines("error"),
            std::vector<std::string>{"mods: Binary: bin/init.lua: precompiled Lua is not loaded, ship the source; "
                                     "this mod's hooks are off until the next start"});
  EXPECT_FALSE(log.Contains("init.lua ran"));
}

}  // namespace
}  // namespace hv::test

namespace hv::test {
namespace {

TEST_F(ModsTest, QueriesFollowTheGameAndTheFlowsEventsReachTheMods) {
  Mount();
  auto session = Started();
  AddMod("watch", "",
         "Mod.On('StepChange', function(a, b) Mod.Log('step', a, b) end)\n"
         "Mod.On('FloorEnter', function(f, l) Mod.Log('enter', f, l, Mod.Floor()) end)\n"
         "Mod.On('Message', function(n, s) Mod.Log('message', n, s) end)\n"
         "Mod.On('Tick', function() Mod.Log('now', Mod.Floor(), Mod.Loop()) end)");
  session->LoadModScripts(set);
  ASSERT_TRUE(session->modLua);
  LogCapture log;
  session->floors->SetFloorLevel("f050");
  session->puzzles->SetSolved(0);  // a clear on f050 tells the controller
  // Only asks for the change; the floor switches and FloorEnter fires in ProcessPending, when
  // Mod.Floor() already gives f070.
  session->floors->GoNextFloor(false);
  session->floors->ProcessPending();
  session->steps->SetStep(14);
  // The hook gets the message first and the demo second, the reverse of this call, so the log
  // reads "Play gc_p01_100".
  session->messages->PostDemo("gc_p01_100", "Play");
  session->modLua->Tick(0.5f);
  EXPECT_EQ(log.LinesStartingWith("mod: "),
            (std::vector<std::string>{"mod: watch: message Clearf050 controller", "mod: watch: enter f070 1 f070",
                                      "mod: watch: step 0 14", "mod: watch: message Play gc_p01_100",
                                      "mod: watch: now f070 1"}));
}

TEST_F(SessionTest, TheResidentStageIsRegisteredOnceAtInitBeforeAnyHallwayStage) {
  Mount();
  LogCapture log;
  auto session = Started();
  game::Stage stage;
  Store(*session->stages, std::move(stage), "current");
  const auto lines = log.LinesStartingWith("message: ");
  // One line comes from the start and one from the Store call, so a second registration of the
  // resident stage would fail here.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("(_resident_)"), std::string::npos);
  EXPECT_NE(lines[1].find("(current)"), std::string::npos);
}

}  // namespace
}  // namespace hv::test
