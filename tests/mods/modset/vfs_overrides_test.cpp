// The file system of a run with mods: the synthetic game mounted, a mods
// folder loaded, and the Vfs asking the mods first through ModOverrides.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/common/scratch.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv::mods {
namespace {

// One Vfs is read before a mod set is current, while it is, and after it is cleared, without
// mounting again, so the choice between mod and game has to be made at each read.
TEST(VfsWithMods, ReadsTheModsBytesForAnArchiveFileAndAPackageFileAndTheGamesOtherwise) {
  test::ScratchDir dir;
  test::SyntheticGame game = test::DefaultSyntheticGame();
  game.archiveFiles.push_back({"/Assets/qorv/mods_e2e/x.bin", {'g', 'a', 'm', 'e'}});
  // The first package and its first file are indexed below, so an empty list must end the test
  // here.
  ASSERT_FALSE(game.packages.empty());
  ASSERT_FALSE(game.packages[0].files.empty());
  const std::string packageFile = game.packages[0].files[0].path;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(game, dir / "game", &error)) << error;

  Vfs vfs;
  vfs.SetOverrides(std::make_shared<ModOverrides>());
  ASSERT_TRUE(vfs.MountGame(dir / "game"));
  ASSERT_TRUE(vfs.LoadPackage(game.packages[0].path));
  // Kept as the reference for the last check, since the default game's bytes are not spelled out
  // in this test.
  const auto gamePackageBytes = vfs.Read(packageFile);
  ASSERT_TRUE(gamePackageBytes);
  EXPECT_EQ(vfs.Read("/Assets/qorv/mods_e2e/x.bin"), (std::vector<std::uint8_t>{'g', 'a', 'm', 'e'}));

  // The name on disk is X.BIN while the read asks for x.bin, so the match must ignore case.
  test::WriteFileText(dir / "mods" / "m" / "Assets" / "qorv" / "mods_e2e" / "X.BIN", "mod");
  // The key must be a relative path: joining an absolute one with / would discard the mod's folder
  // to its left.
  test::WriteFileText(dir / "mods" / "m" / "Assets" / OverrideKey(packageFile), "mod package file");
  const auto set = LoadModSet(dir / "mods", {}, nullptr);
  ASSERT_EQ(set->fileIndex.size(), 2u);
  // Only a raw pointer is handed over, so `set` must stay alive until the current set is cleared.
  SetCurrentModSet(set.get());
  EXPECT_EQ(vfs.Read("/Assets/qorv/mods_e2e/x.bin"), (std::vector<std::uint8_t>{'m', 'o', 'd'}));
  const auto replaced = vfs.Read(packageFile);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(std::string(replaced->begin(), replaced->end()), "mod package file");
  SetCurrentModSet(nullptr);
  EXPECT_EQ(vfs.Read(packageFile), gamePackageBytes);
}

// A mod ships a repacked package and a mod a loose copy of one of its
// entries: the strongest active mod's file is read, whether it is the entry in
// the package or the loose one; of one mod's both, the loose copy.
TEST(VfsWithMods, AStrongerModsRepackedPackageKeepsItsEntryOverAWeakerModsLooseFile) {
  struct Case {
    const char* packageMod;
    const char* looseMod;
    const char* read;
  };
  // With "strong" in both columns only one mod folder exists, so priority cannot decide and the
  // loose copy wins.
  const Case cases[] = {
      {"strong", "weak", "package"},
      {"strong", "strong", "loose"},
      {"weak", "strong", "loose"},
  };
  const std::string package = "/Assets/qorv/mod/stage.fpkd";
  // The entry's path is the package's without .fpkd plus the file name, so a loose copy lies in a
  // folder stage beside stage.fpkd.
  const std::string script = "/Assets/qorv/mod/stage/s.lua";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("package from ") + c.packageMod + ", loose file from " + c.looseMod);
    test::ScratchDir dir;
    std::string error;
    ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir / "game", &error)) << error;
    Vfs vfs;
    vfs.SetOverrides(std::make_shared<ModOverrides>());
    ASSERT_TRUE(vfs.MountGame(dir / "game"));
    test::FpkWriter fpkd("fpd");
    fpkd.Add(script, test::ToBytes("package"));
    const auto bytes = fpkd.Build();
    test::WriteFileBytes(dir / "mods" / c.packageMod / "assets" / "qorv" / "mod" / "stage.fpkd",
                         std::vector<unsigned char>(bytes.begin(), bytes.end()));
    test::WriteFileText(dir / "mods" / c.looseMod / "assets" / "qorv" / "mod" / "stage" / "s.lua", "loose");
    // Written to "strong" whichever of the two files it ships; "weak" gets no mod.json and so
    // states no priority.
    test::WriteFileText(dir / "mods" / "strong" / "mod.json", R"({"priority": 10})");
    const auto set = LoadModSet(dir / "mods", {}, nullptr);
    ASSERT_EQ(set->mods[0].folderName, "strong");
    // Must come before LoadPackage, because the repacked package lies in the mods folder.
    SetCurrentModSet(set.get());
    const auto loaded = vfs.LoadPackage(package);
    ASSERT_TRUE(loaded);
    // The entry is read through the package and then by path through the Vfs; both routes must
    // give the same winner.
    const auto entry = loaded->ReadEntry(script);
    EXPECT_EQ(std::string(entry.begin(), entry.end()), c.read);
    const auto read = vfs.Read(script);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), c.read);
    // The set dies with this iteration, so it must stop being current first.
    SetCurrentModSet(nullptr);
  }
}

}  // namespace
}  // namespace hv::mods
