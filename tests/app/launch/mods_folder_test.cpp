// The mods folder step: when it is skipped, the new folder with its README,
// loading an existing folder, a --mods path that is no folder, and the mod
// lines.
#include "app/launch/mods_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/common/log_capture.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

using test::LogCapture;
using test::ReadFileBytes;
using test::ScratchDir;

// In C++20 u8string() returns char8_t text, which does not convert to std::string, so the bytes
// are copied one by one. The result is UTF-8 on every platform, whereas string() would use the
// native narrow encoding on Windows.
std::string Text(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

TEST(ModsReadme, ThreeLinesEachEndingInCrLf) {
  const std::string text = ModsReadmeText("https://example.org/halvane");
  EXPECT_EQ(text,
            "Put each mod in its own folder here, then restart the game.\r\n"
            "Once a mod is installed, PC settings shows a Mods tab, the last one, to turn each one on or off. "
            "Search hv.log (in the data folder) for \"mods:\".\r\n"
            "How to make one: docs/modding.md and docs/modding-quickstart.md at https://example.org/halvane\r\n");
  EXPECT_FALSE(ProjectSourceUrl().empty());
}

TEST(ModsFolder, FirstWindowedStartMakesTheFolderWithItsReadmeAndTheNextStartFindsItEmpty) {
  ScratchDir dir;
  const std::map<std::string, bool> choices;
  // The request holds only a pointer to the switches, so choices has to outlive it.
  ModsFolderRequest request{.programFolder = dir / "bin", .enabled = &choices};
  const auto folder = dir / "bin" / "mods";
  std::unique_ptr<mods::ModSet> slot;
  {
    LogCapture log;
    SetUpModsFolder(request, slot);
    EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"info mods: made the empty folder " + Text(folder)});
  }
  // The start that makes the folder loads nothing, so the slot stays null. Only the next start,
  // which finds the folder there, fills it with an empty set.
  EXPECT_EQ(slot, nullptr);
  // The test never creates bin, so the step has to make the missing parent as well as mods itself.
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  const auto bytes = ReadFileBytes(folder / "README.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), ModsReadmeText(ProjectSourceUrl()));

  // The first capture ended with its block, so this one holds only the second start's messages.
  // README.txt lies in the folder by now and must not count as a mod.
  LogCapture log;
  SetUpModsFolder(request, slot);
  EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"info mods: 0 found in " + Text(folder) + ", 0 files replaced"});
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->mods.empty());
  EXPECT_EQ(mods::CurrentModSet(), nullptr);  // an empty set is no current set
}

TEST(ModsFolder, SkippedRunsLookAtNoFolderAndLogNothing) {
  struct Case {
    const char* what;
    bool noMods, headless, modsOption;
  };
  // --no-mods wins even when --mods names a folder, and a headless run without --mods has no
  // folder to look at.
  for (const Case c : {Case{"--no-mods", true, false, false}, Case{"--no-mods with --mods", true, false, true},
                       Case{"headless without --mods", false, true, false},
                       Case{"headless --no-mods with --mods", true, true, true}}) {
    ScratchDir dir;
    std::filesystem::create_directories(dir / "given");
    ModsFolderRequest request{.noMods = c.noMods, .headless = c.headless, .programFolder = dir / "bin"};
    // This folder exists, so a run that wrongly looked at it would leave a set in the slot and a
    // line in the log.
    if (c.modsOption) request.modsOption = dir / "given";
    std::unique_ptr<mods::ModSet> slot;
    LogCapture log;
    SetUpModsFolder(request, slot);
    EXPECT_TRUE(log.LevelLines().empty()) << c.what;
    EXPECT_EQ(slot, nullptr) << c.what;
    EXPECT_FALSE(std::filesystem::exists(dir / "bin")) << c.what;
  }
}

TEST(ModsFolder, HeadlessRunLoadsTheGivenFolderAndLogsEachModInTheModOrder) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "my mods" / "alpha");
  std::filesystem::create_directories(dir / "my mods" / "zeta" / "assets" / "qorv");
  test::WriteFileText(dir / "my mods" / "zeta" / "assets" / "qorv" / "x.ftex", "mod bytes");
  test::WriteFileText(dir / "my mods" / "zeta" / "mod.json", R"({"name": "Zeta", "version": 2})");
  // Broken JSON on purpose. It costs the mod its metadata but not its place: it is still listed
  // under its folder name, with "-" for the version.
  test::WriteFileText(dir / "my mods" / "alpha" / "mod.json", "{,}");
  // A loose file beside the mod folders. The summary must still say 2 found.
  test::WriteFileText(dir / "my mods" / "notes.txt", "not a mod");
  ModsFolderRequest request{.modsOption = dir / "my mods", .headless = true, .programFolder = dir / "bin"};
  std::unique_ptr<mods::ModSet> slot;
  LogCapture log;
  SetUpModsFolder(request, slot);
  // The warning about mod.json comes ahead of the mod lines. Zeta is listed before alpha although
  // the folder alpha sorts first, so the list does not follow plain folder order. The total of 1
  // file replaced is Zeta's one file plus alpha's none.
  EXPECT_EQ(log.LevelLines(), (std::vector<std::string>{
                                  "warn mods: alpha/mod.json: expected a key in quotes; the folder name and defaults "
                                  "are used",
                                  "info mods: Zeta 2 (1 files)",
                                  "info mods: alpha - (0 files)",
                                  "info mods: 2 found in " + Text(dir / "my mods") + ", 1 files replaced",
                              }));
  ASSERT_NE(slot, nullptr);
  // A set that replaces a file becomes the current one. The current set is a plain pointer to the
  // object that slot owns.
  EXPECT_EQ(mods::CurrentModSet(), slot.get());
  // The current set is shared by the whole process and outlives this test, while slot is destroyed
  // at its end. Clearing the pointer keeps a dangling one away from later tests.
  mods::SetCurrentModSet(nullptr);
  EXPECT_FALSE(std::filesystem::exists(dir / "bin"));
}

TEST(ModsFolder, GivenPathThatIsNoFolderIsReportedOnceAndNothingIsMade) {
  ScratchDir dir;
  test::WriteFileText(dir / "file", "x");
  // One path is a file and the other lies below a folder that does not exist. A folder named by
  // --mods is not created, unlike the default one, and the outcome is the same with and without a
  // window.
  for (const auto& given : {dir / "file", dir / "missing" / "mods"}) {
    for (const bool headless : {false, true}) {
      ModsFolderRequest request{.modsOption = given, .headless = headless, .programFolder = dir / "bin"};
      std::unique_ptr<mods::ModSet> slot;
      LogCapture log;
      SetUpModsFolder(request, slot);
      EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"warn mods: " + Text(given) + " is not a folder"});
      EXPECT_EQ(slot, nullptr);
      EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
      EXPECT_FALSE(std::filesystem::exists(dir / "bin"));
    }
  }
}

TEST(ModsFolder, DefaultPathThatCannotBeAFolderLeavesTheRunWithoutModsAndWithoutMessage) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "bin");
  test::WriteFileText(dir / "bin" / "mods", "a file where the folder would go");
  test::WriteFileText(dir / "blocked", "a file where the program folder would go");
  // The first program folder has a file where mods would go. The second is itself a file, so
  // nothing can be created below it. Neither case logs, whereas a bad --mods path gets a warning.
  for (const auto& programFolder : {dir / "bin", dir / "blocked"}) {
    std::unique_ptr<mods::ModSet> slot;
    LogCapture log;
    SetUpModsFolder({.programFolder = programFolder}, slot);
    EXPECT_TRUE(log.LevelLines().empty());
    EXPECT_EQ(slot, nullptr);
  }
  // The file that was in the way must keep its content.
  EXPECT_EQ(test::ReadFileText(dir / "bin" / "mods"), "a file where the folder would go");
}

TEST(ModsFolder, ANewSetReplacesTheOldOneWhichStopsBeingCurrent) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "mods");
  auto old = std::make_unique<mods::ModSet>();
  old->mods.push_back({.folderName = "old"});
  old->fileIndex["qorv/x.ftex"] = {dir / "old" / "x.ftex", 0};
  mods::SetCurrentModSet(old.get());
  ASSERT_EQ(mods::CurrentModSet(), old.get());
  // Moving the unique_ptr does not move the ModSet itself, so the current pointer still refers to
  // this object when the step replaces it.
  std::unique_ptr<mods::ModSet> slot = std::move(old);
  LogCapture log;
  SetUpModsFolder({.modsOption = dir / "mods"}, slot);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->mods.empty());
  // The new folder is empty, so its set does not become current. The pointer must be null and not
  // left on the old set, which the slot no longer holds.
  EXPECT_EQ(mods::CurrentModSet(), nullptr);
}

// The game's mod tools (F8) count a loaded set with an active mod as mods
// loaded, also one that replaces no file and edits no stage yet (the set is
// then not current).
TEST(ModsFolder, ModsCountAsLoadedWithAnActiveModWhateverItHolds) {
  struct Case {
    const char* what;
    const char* file;  // the only file of the one mod "m"
    const char* text;
    // Keyed by folder name, so the key is "m" even where mod.json could give another name. A mod
    // without an entry is on.
    std::map<std::string, bool> switches;
    bool loaded;
  };
  const Case cases[] = {
      {"only init.lua", "init.lua", "x = 1", {}, true},
      {"only an empty level.json", "level.json", R"({"edit": []})", {}, true},
      {"only mod.json", "mod.json", R"({"name": "M"})", {}, true},
      {"switched off", "init.lua", "x = 1", {{"m", false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    test::WriteFileText(dir / "mods" / "m" / c.file, c.text);
    std::unique_ptr<mods::ModSet> slot;
    SetUpModsFolder({.modsOption = dir / "mods", .enabled = &c.switches}, slot);
    // A mod that is switched off still yields a set. ModsLoaded has to look at the active flag,
    // not just at whether a set exists.
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(ModsLoaded(slot.get()), c.loaded);
    // slot dies at the end of each round, so the shared pointer must not carry over into the next
    // case.
    mods::SetCurrentModSet(nullptr);
  }
  EXPECT_FALSE(ModsLoaded(nullptr));
}

TEST(ModLine, NameVersionFilesAndFlags) {
  struct Case {
    mods::Mod mod;
    std::string line;
  };
  const auto info = [](std::string name, std::string version) {
    return mods::ModInfo{.name = std::move(name), .version = std::move(version)};
  };
  // An empty name falls back to the folder name and an empty version to "-". The flags follow the
  // file count in a fixed order, disabled before init.lua. Line breaks in a name or version are
  // written as \n and \r escapes, which keeps each mod on one log line.
  const std::vector<Case> cases = {
      {{.folderName = "f", .info = info("Brighter Halls", "1.2"), .assetFiles = {"a", "b"}},
       "mods: Brighter Halls 1.2 (2 files)"},
      {{.folderName = "folder-only"}, "mods: folder-only - (0 files)"},
      {{.folderName = "f", .info = info("Scripted", "0.1"), .hasInitLua = true, .assetFiles = {"x"}},
       "mods: Scripted 0.1 (1 files), init.lua"},
      {{.folderName = "f", .info = info("Off", ""), .active = false, .hasInitLua = true},
       "mods: Off - (0 files), disabled, init.lua"},
      {{.folderName = "f", .info = info("Two\nlines", "1\r")}, "mods: Two\\nlines 1\\r (0 files)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ModLine(c.mod), c.line);
}

}  // namespace
}  // namespace hv
