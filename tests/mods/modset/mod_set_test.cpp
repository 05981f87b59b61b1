// The mods folder scan, the mod order, the player's switches and the current
// set, on scratch folders.
#include "mods/modset/mod_set.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"

namespace hv::mods {
namespace {

using test::ScratchDir;
using test::WriteFileText;

// Builds small mod trees in a scratch directory and checks what ScanModFolders and LoadModSet make
// of them: which folders count as mods, in what order, with which files and which messages. The
// scan reads the folders and each mod.json; the load adds the player's switches and the file index
// on top. SetCurrentModSet then decides whether the result is worth keeping as the process-wide
// current set. The expected lists are exact, so a change of order fails a test just as a missing
// entry does.
std::vector<std::string> Names(const std::vector<Mod>& mods) {
  std::vector<std::string> names;
  for (const Mod& m : mods) names.push_back(m.folderName);
  return names;
}

class ModFolders : public testing::Test {
 protected:
  // Tests hand over a pointer to a set they own themselves, so it must be taken back before the
  // next test runs.
  void TearDown() override { SetCurrentModSet(nullptr); }
  // Inside the tests of this fixture the name Mod means this helper and hides the struct of the
  // same name, which is why Names, outside the class, can still use the type.
  std::filesystem::path Mod(const std::string& name) {
    const auto path = dir_ / name;
    std::filesystem::create_directories(path);
    return path;
  }
  ScratchDir dir_;
};

TEST_F(ModFolders, EmptyFolderOrOnlyFilesGiveNoModsAndNoCurrentSet) {
  std::vector<std::string> messages;
  auto set = LoadModSet(dir_.path(), {}, &messages);
  EXPECT_TRUE(set->mods.empty());
  WriteFileText(dir_ / "readme.txt", "x");
  // A mod.json lying directly in the mods folder does not turn that folder into a mod.
  WriteFileText(dir_ / "mod.json", "{}");
  set = LoadModSet(dir_.path(), {}, &messages);
  EXPECT_TRUE(set->mods.empty());
  SetCurrentModSet(set.get());
  // The pointer handed over was not null. A set that changes nothing is stored as no set, so
  // callers can test for null alone.
  EXPECT_EQ(CurrentModSet(), nullptr);
  // A folder that is missing or no folder: no mods and no message.
  EXPECT_TRUE(LoadModSet(dir_ / "missing", {}, &messages)->mods.empty());
  EXPECT_TRUE(LoadModSet(dir_ / "readme.txt", {}, nullptr)->mods.empty());
  EXPECT_TRUE(messages.empty());
}

// A leading dot hides a folder from the scan, a leading underscore does not.
TEST_F(ModFolders, DotFoldersAreNoModsAndNamesAreFoundInAnyLetterCase) {
  Mod(".git");
  const auto base = Mod("_base");
  WriteFileText(base / "MOD.JSON", R"({"name": "Base", "version": "1"})");
  WriteFileText(base / "Init.Lua", "-- script");
  WriteFileText(base / "ASSETS" / "qorv" / "x.ftex", "x");
  std::filesystem::create_directories(base / "init.lua.d");  // a folder named like the script is not it
  std::vector<std::string> messages;
  const auto mods = ScanModFolders(dir_.path(), &messages);
  ASSERT_EQ(Names(mods), std::vector<std::string>{"_base"});
  const auto& m = mods[0];
  EXPECT_TRUE(m.hasModJson);
  EXPECT_TRUE(m.hasInitLua);
  EXPECT_EQ(m.info.name, "Base");
  EXPECT_EQ(m.DisplayName(), "Base");
  EXPECT_EQ(m.folderPath, dir_ / "_base");
  // Paths are relative to the assets folder, whatever its own spelling on disk.
  EXPECT_EQ(m.assetFiles, std::vector<std::string>{"qorv/x.ftex"});
  EXPECT_TRUE(messages.empty());
  // The result carries the spelling found on disk. The last argument says whether a folder is
  // wanted, so the same name asked for as a file gives an empty path.
  EXPECT_EQ(FindInFolder(base, "assets", true), base / "ASSETS");
  EXPECT_EQ(FindInFolder(base, "assets", false), std::filesystem::path());
  EXPECT_EQ(FindInFolder(dir_ / "missing", "mod.json", false), std::filesystem::path());
}

// Priority 5 and enabled false stand before the faulty double comma. Neither may take effect: the
// mod is active with priority 0.
TEST_F(ModFolders, BadModJsonIsReportedAndTheModRunsWithDefaults) {
  WriteFileText(Mod("broken") / "mod.json", R"({"priority": 5, "enabled": false,,})");
  std::vector<std::string> messages;
  const auto set = LoadModSet(dir_.path(), {}, &messages);
  ASSERT_EQ(set->mods.size(), 1u);
  EXPECT_TRUE(set->mods[0].active);
  // The flag says that the file exists, not that it could be parsed.
  EXPECT_TRUE(set->mods[0].hasModJson);
  EXPECT_EQ(set->mods[0].info.priority, 0);
  EXPECT_EQ(set->mods[0].DisplayName(), "broken");
  EXPECT_EQ(messages, std::vector<std::string>{
                          "broken/mod.json: expected a key in quotes; the folder name and defaults are used"});
  // Without a message list nothing is reported and nothing fails.
  EXPECT_EQ(LoadModSet(dir_.path(), {}, nullptr)->mods.size(), 1u);
}

// What the file system lists first decides nothing: of two spellings of a
// name the byte-smallest counts, whichever was made first, and the problems
// of several mods come in the order of their folder names.
TEST_F(ModFolders, SpellingsAndMessagesDoNotFollowTheListingOrder) {
  // Both creation orders are tried because a file system may list files in the order they were
  // made. "M" (0x4D) is smaller than "m" (0x6D), so MOD.JSON wins both times. The two names need a
  // file system that tells letter case apart.
  for (const bool upperFirst : {true, false}) {
    SCOPED_TRACE(upperFirst ? "MOD.JSON made first" : "mod.json made first");
    ScratchDir dir;
    const auto mod = dir / "m";
    const std::pair<const char*, const char*> upper{"MOD.JSON", R"({"name": "upper"})"};
    const std::pair<const char*, const char*> lower{"mod.json", R"({"name": "lower"})"};
    for (const auto& [name, text] : upperFirst ? std::vector{upper, lower} : std::vector{lower, upper}) {
      WriteFileText(mod / name, text);
    }
    EXPECT_EQ(FindInFolder(mod, "mod.json", false), mod / "MOD.JSON");
    const auto mods = ScanModFolders(dir.path(), nullptr);
    ASSERT_EQ(mods.size(), 1u);
    EXPECT_EQ(mods[0].info.name, "upper");
  }
  // Made in the reverse of the name order, so that neither a listing in
  // the order of making nor the reverse gives the name order.
  for (const char* name : {"c", "a", "b"}) WriteFileText(Mod(name) / "mod.json", "[]");
  std::vector<std::string> messages;
  ScanModFolders(dir_.path(), &messages);
  const std::string tail = "/mod.json: mod.json is not a JSON object; the folder name and defaults are used";
  // With equal priority the mods themselves would come as c, b, a. The messages run the other way,
  // by folder name, so they cannot simply be collected while walking the finished mod order.
  EXPECT_EQ(messages, (std::vector<std::string>{"a" + tail, "b" + tail, "c" + tail}));
}

TEST_F(ModFolders, UnreadableModJsonIsReportedAsSuch) {
  const auto json = Mod("locked") / "mod.json";
  WriteFileText(json, R"({"name": "x"})");
  std::filesystem::permissions(json, std::filesystem::perms::none);
  test::RunUnprivileged(
      [&] {
        std::vector<std::string> messages;
        const auto mods = ScanModFolders(dir_.path(), &messages);
        ASSERT_EQ(mods.size(), 1u);
        EXPECT_TRUE(mods[0].active);
        // The file holds a name, but nothing of it could be read, so the record stays at its
        // defaults while the mod stays active.
        EXPECT_TRUE(mods[0].info.name.empty());
        EXPECT_EQ(messages, std::vector<std::string>{
                                "locked/mod.json: cannot be read; the folder name and defaults are used"});
      },
      {dir_.path()});
}

// Higher priority comes first; among equals the lower-cased folder names run backwards through the
// alphabet. "Beta" therefore precedes "alpha", though by raw bytes "alpha" would be the greater
// name. A longer name beats its own prefix, so "abc" precedes "ab".
TEST_F(ModFolders, ModOrder) {
  struct Case {
    std::vector<std::pair<std::string, int>> mods;  // folder, priority
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {{{"alpha", 0}, {"Beta", 0}}, {"Beta", "alpha"}},
      {{{"alpha", 1}, {"Beta", 0}}, {"alpha", "Beta"}},
      {{{"Aardvark", 0}, {"Zeta", 0}, {"alpha", 0}}, {"Zeta", "alpha", "Aardvark"}},
      {{{"low", -3}, {"high", 1000000000}, {"mid", 0}}, {"high", "mid", "low"}},
      {{{"ab", 0}, {"abc", 0}}, {"abc", "ab"}},
      {{{"Mod", 0}, {"mod", 0}}, {"mod", "Mod"}},  // same lowered: the exact names decide
  };
  for (const Case& c : cases) {
    // Each case gets its own directory, or the folders of earlier cases would show up in its
    // order.
    ScratchDir dir;
    for (const auto& [name, priority] : c.mods) {
      std::filesystem::create_directories(dir / name);
      WriteFileText(dir / name / "mod.json", "{\"priority\": " + std::to_string(priority) + "}");
    }
    EXPECT_EQ(Names(ScanModFolders(dir.path(), nullptr)), c.order);
  }
}

// The switch for "MyMod" does not touch "mymod", which stays active. A switch also outranks the
// mod's own setting: "switched-on" runs although its mod.json disables it.
TEST_F(ModFolders, SwitchesMatchTheExactFolderNameAndInactiveModsStayListedWithoutFiles) {
  WriteFileText(Mod("mymod") / "assets" / "qorv" / "a.ftex", "a");
  WriteFileText(Mod("off") / "assets" / "qorv" / "b.ftex", "b");
  WriteFileText(Mod("self-off") / "mod.json", R"({"enabled": false})");
  WriteFileText(dir_ / "self-off" / "assets" / "qorv" / "c.ftex", "c");
  WriteFileText(Mod("switched-on") / "mod.json", R"({"enabled": false})");
  WriteFileText(dir_ / "switched-on" / "assets" / "qorv" / "d.ftex", "d");
  const auto set = LoadModSet(dir_.path(), {{"MyMod", false}, {"off", false}, {"switched-on", true}}, nullptr);
  ASSERT_EQ(Names(set->mods), (std::vector<std::string>{"switched-on", "self-off", "off", "mymod"}));
  EXPECT_TRUE(set->mods[0].active);
  EXPECT_FALSE(set->mods[1].active);
  EXPECT_FALSE(set->mods[2].active);
  EXPECT_TRUE(set->mods[3].active);
  EXPECT_EQ(set->mods[2].assetFiles, std::vector<std::string>{"qorv/b.ftex"});  // listed, not indexed
  // One file each from "switched-on" and "mymod". The files of the other two mods stay out of the
  // index, so looking them up finds nothing.
  EXPECT_EQ(set->fileIndex.size(), 2u);
  EXPECT_NE(set->FindFile("/Assets/qorv/a.ftex"), nullptr);
  EXPECT_NE(set->FindFile("/Assets/qorv/d.ftex"), nullptr);
  EXPECT_EQ(set->FindFile("/Assets/qorv/b.ftex"), nullptr);
  EXPECT_EQ(set->FindFile("/Assets/qorv/c.ftex"), nullptr);
}

// A script alone replaces no game file and edits no stage, so it does not count as a change that
// needs a current set.
TEST_F(ModFolders, ModWithOnlyInitLuaIsListedButLeavesNoCurrentSet) {
  WriteFileText(Mod("scripted") / "init.lua", "-- hi");
  const auto set = LoadModSet(dir_.path(), {}, nullptr);
  ASSERT_EQ(set->mods.size(), 1u);
  EXPECT_TRUE(set->mods[0].hasInitLua);
  EXPECT_FALSE(set->mods[0].hasModJson);
  SetCurrentModSet(set.get());
  EXPECT_EQ(CurrentModSet(), nullptr);
}

TEST_F(ModFolders, AssetsAreListedRecursivelyByByteValueWithoutFollowingLinkedFolders) {
  const auto assets = Mod("m") / "assets";
  for (const char* f : {"b/z.bin", "B/a.bin", "a.bin", "a/b/c/d.bin", "_x.bin"}) WriteFileText(assets / f, "x");
  WriteFileText(dir_ / "outside" / "secret.bin", "s");
  // A link to a folder is not entered, so nothing below "outside" appears under this mod, whereas
  // the link to a single file made next is listed like a file.
  std::filesystem::create_directory_symlink(dir_ / "outside", assets / "linked");
  std::filesystem::create_symlink(dir_ / "outside" / "secret.bin", assets / "file-link.bin");
  const auto mods = ScanModFolders(dir_.path(), nullptr);
  ASSERT_EQ(mods.size(), 2u);  // m and outside
  const auto& m = mods[0].folderName == "m" ? mods[0] : mods[1];
  // The whole relative path is compared byte by byte: "B" (0x42), "_" (0x5F), then "a" (0x61).
  // "a.bin" precedes "a/b/c/d.bin" because "." (0x2E) is smaller than "/" (0x2F).
  EXPECT_EQ(m.assetFiles, (std::vector<std::string>{"B/a.bin", "_x.bin", "a.bin", "a/b/c/d.bin", "b/z.bin",
                                                    "file-link.bin"}));
}

TEST_F(ModFolders, CurrentSetIsStoredOnlyWhenItChangesSomething) {
  ModSet set;
  set.mods.push_back({.folderName = "a"});
  SetCurrentModSet(&set);
  EXPECT_EQ(CurrentModSet(), nullptr);
  set.levelEdits.emplace_back();
  SetCurrentModSet(&set);
  EXPECT_EQ(CurrentModSet(), &set);
  // Emptied again so that the addition alone has to make the set current. The set is handed over
  // anew after each change, so each check rests on its contents at that call.
  set.levelEdits.clear();
  set.levelAdditions.emplace_back();
  SetCurrentModSet(&set);
  EXPECT_EQ(CurrentModSet(), &set);
  SetCurrentModSet(nullptr);
  EXPECT_EQ(CurrentModSet(), nullptr);
}

}  // namespace
}  // namespace hv::mods
