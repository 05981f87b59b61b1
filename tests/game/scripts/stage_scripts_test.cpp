// A stage's scripts run through the real stage loader and script host: the
// fpkd's ".lua" entries load when the stage registers, and their calls queue
// the stage manager's loads and find the stage's entities.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/entity/zelk2.h"
#include "game/scripts/script_host.h"
#include "game/stages/stage.h"
#include "game/stages/stage_manager.h"
#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::game {
namespace {

// An entity file: the placement locator at the origin and a "door" and an
// "in" connector, 10 apart.
test::Bytes StageFile() {
  test::Zelk2Writer w;
  std::uint64_t address = 0x100;
  std::vector<std::string> keys;
  std::vector<std::uint8_t> targets;
  const auto placed = [&](std::string_view cls, std::array<float, 4> at) -> test::Zelk2Entity& {
    test::Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
    tr.staticProperties.push_back(w.Vectors("transform_translation", {at}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
    test::Zelk2Entity& e = w.AddEntity(cls, address);
    e.staticProperties.push_back(w.Refs("transform", {address + 1}));
    address += 0x10;
    return e;
  };
  for (const auto& [key, z] : {std::pair<std::string, float>{"in", 0.0f}, {"door", 10.0f}}) {
    const std::uint64_t a = address;
    placed("Locator", {0, 0, z, 0}).staticProperties.push_back(w.Strings("name", {key}));
    keys.push_back(key);
    targets.resize(targets.size() + 8);
    std::memcpy(&targets[targets.size() - 8], &a, 8);
  }
  placed("QorvRelativeStageLocator", {0, 0, 0, 0})
      .staticProperties.push_back(w.Keyed("connectors", zelk2::kEntityPtr, keys, targets, 8));
  return w.Write().bytes;
}

struct StageScriptsTest : ::testing::Test {
  StageScriptsTest() {
    vfs.SetOverrides(files);
    manager.onStageLoaded = [this](Stage& s) { host.LoadStageScripts(s); };
    ScriptHost::Hooks hooks;
    hooks.stages = &manager;
    EXPECT_TRUE(host.Init(std::move(hooks)));
  }

  void AddStage(const std::string& path, const std::vector<std::pair<std::string, std::string>>& scripts) {
    test::FpkWriter fpk;
    fpk.Add(path + "/readme.txt", test::ToBytes("x"));
    files->Set(path, fpk.Build());
    test::FpkWriter fpkd("fpd");
    fpkd.Add(path + "/stage.zelk2", StageFile());
    for (const auto& [name, text] : scripts) fpkd.Add(path + "/" + name, test::ToBytes(text));
    files->Set(path + "d", fpkd.Build());
  }

  std::shared_ptr<test::FakeOverrides> files = std::make_shared<test::FakeOverrides>();
  Vfs vfs;
  StageManager manager{vfs, nullptr};
  ScriptHost host;
};

TEST_F(StageScriptsTest, TwoScriptStageLoadsTheNextStageAndFindsItsEntities) {
  AddStage("/Assets/a.fpk",
           {{"a_first.lua", "found = HvDebug.GetEntity('current', 'door')\n"
                            "body = HvDebug.GetEntity('current', 'door', true)\n"},
            {"a_second.lua", "QorvGameMainControl.LoadStage('/Assets/b.fpk', 'next', 'in', 'current', 'door')\n"}});
  AddStage("/Assets/b.fpk", {});
  test::LogCapture log;
  ASSERT_NE(manager.LoadCurrentStage("/Assets/a.fpk"), nullptr);
  EXPECT_TRUE(log.Contains("script: 2 of 2 scripts of /Assets/a.fpk loaded"));
  manager.Update();
  ASSERT_NE(manager.FindStage("next"), nullptr);
  EXPECT_TRUE(log.Contains("script: 0 of 0 scripts of /Assets/b.fpk loaded"));
  const std::string check =
      "assert(found.name == 'door' and tostring(found) == 'Locator(door)' and body:GetClassName() == 'LocatorBody')\n"
      "assert(HvDebug.GetEntity('current', 'nothing') == nil and HvDebug.GetEntity('nowhere', 'door') == nil)";
  EXPECT_TRUE(host.Lua().RunChunk(test::ToBytes(check), "check.lua"));

  // The handles of an unloaded stage are null.
  manager.UnloadAll();
  EXPECT_TRUE(host.Lua().RunChunk(
      test::ToBytes("assert(Entity.IsNull(found) and found.name == nil and tostring(found) == 'Entity(null)')"),
      "check.lua"));
}

// A stage script's top level that unloads every stage must not free the stage
// whose scripts are being loaded: the unload waits for the next update.
TEST_F(StageScriptsTest, UnloadingAllStagesFromAStagesOwnScriptWaitsForTheNextUpdate) {
  AddStage("/Assets/a.fpk", {{"a_first.lua", "QorvGameMainControl.UnloadStageAll()\n"},
                             {"a_second.lua", "second = true\n"}});
  AddStage("/Assets/b.fpk", {});
  test::LogCapture log;
  Stage* stage = manager.LoadCurrentStage("/Assets/a.fpk");
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(manager.FindStage("current"), stage);
  EXPECT_TRUE(log.Contains("script: 2 of 2 scripts of /Assets/a.fpk loaded")) << log.Text();
  EXPECT_TRUE(log.Contains("stage: UnloadStageAll while a stage's scripts load: carried out at the next update"));
  manager.Update();
  EXPECT_TRUE(manager.stages.empty());
  // Outside a load it is at once.
  ASSERT_NE(manager.LoadCurrentStage("/Assets/b.fpk"), nullptr);
  EXPECT_TRUE(host.Lua().RunChunk(test::ToBytes("QorvGameMainControl.UnloadStageAll()"), "reset.lua"));
  EXPECT_TRUE(manager.stages.empty());
}

// A mod's file found at the start that cannot be read when the stage loads
// (deleted or moved since): the game's own file is read in its place, and its
// script runs as the game's, unbounded, not as the mod's. A mod's file still
// there runs as the mod's.
TEST_F(StageScriptsTest, AStageScriptRunsAsTheModWhoseFileGaveItsBytes) {
  const std::string path = "/Assets/qorv/level/s010.fpk";
  const std::string script = "/Assets/qorv/level/s010/s010_setup.lua";
  // Long past the mods' budget, yet short enough to finish if nothing stops it.
  const std::string loop = "local s = 0\nfor i = 1, 3e7 do s = s + 1 end\ndone = s";
  test::ScratchDir game;
  test::SyntheticGame synthetic;
  synthetic.packages = {{path, {{"/Assets/qorv/level/s010/readme.txt", test::ToBytes("x")}}},
                        {path + "d", {{"/Assets/qorv/level/s010/stage.zelk2", StageFile()}, {script, test::ToBytes(loop)}}}};
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(synthetic, game.path(), &error)) << error;
  ASSERT_TRUE(vfs.MountGame(game.path()));
  vfs.SetOverrides(std::make_shared<mods::ModOverrides>());
  test::FpkWriter modPackage("fpd");
  modPackage.Add("/Assets/qorv/level/s010/stage.zelk2", StageFile());
  modPackage.Add(script, test::ToBytes(loop));
  struct Case {
    std::string what;
    std::string modFile;  // below the mod's assets folder
    test::Bytes bytes;
    bool removed;         // after the start, before the stage loads
  };
  const std::vector<Case> cases = {
      {"loose script gone", "qorv/level/s010/s010_setup.lua", test::ToBytes(loop), true},
      {"repacked package gone", "qorv/level/s010.fpkd", modPackage.Build(), true},
      {"loose script there", "qorv/level/s010/s010_setup.lua", test::ToBytes(loop), false},
  };
  host.Lua().SetModClock([] { return std::uint64_t{0}; });  // only the instruction budget counts
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ScratchDir modsFolder;
    const std::filesystem::path file = modsFolder / "gone" / "assets" / c.modFile;
    std::filesystem::create_directories(file.parent_path());
    test::WriteFileBytes(file, c.bytes);
    const auto set = mods::LoadModSet(modsFolder.path(), {}, nullptr);
    mods::SetCurrentModSet(set.get());
    if (c.removed) std::filesystem::remove(file);
    ASSERT_TRUE(host.Lua().RunChunk(test::ToBytes("done = nil"), "reset.lua"));
    test::LogCapture log;
    const bool loaded = manager.LoadCurrentStage(path) != nullptr;
    manager.UnloadAll();
    vfs.ForgetPackage(path);
    vfs.ForgetPackage(path + "d");
    mods::SetCurrentModSet(nullptr);
    ASSERT_TRUE(loaded) << log.Text();
    if (c.removed) {
      EXPECT_TRUE(log.Lines("error").empty()) << log.Text();
      EXPECT_TRUE(log.Contains("script: 1 of 1 scripts of " + path + " loaded")) << log.Text();
      EXPECT_TRUE(host.Lua().RunChunk(test::ToBytes("assert(done == 3e7)"), "check.lua"));
    } else {
      ASSERT_EQ(log.Lines("error").size(), 1u) << log.Text();
      EXPECT_NE(log.Lines("error")[0].find(script + " of mod gone ran past its instruction budget"), std::string::npos)
          << log.Text();
      EXPECT_TRUE(host.Lua().RunChunk(test::ToBytes("assert(done == nil)"), "check.lua"));
    }
  }
}

}  // namespace
}  // namespace hv::game
