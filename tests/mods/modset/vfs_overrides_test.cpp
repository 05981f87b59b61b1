// The file system of a run with mods: the synthetic game mounted, a mods
// folder loaded, and the Vfs asking the mods first through ModOverrides.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mods/modset/mod_set.h"
#include "mods/modset/overrides.h"
#include "support/common/scratch.h"
#include "support/vfs/synthetic_game.h"
#include "vfs/vfs.h"

namespace hv::mods {
namespace {

TEST(VfsWithMods, ReadsTheModsBytesForAnArchiveFileAndAPackageFileAndTheGamesOtherwise) {
  test::ScratchDir dir;
  test::SyntheticGame game = test::DefaultSyntheticGame();
  game.archiveFiles.push_back({"/Assets/qorv/mods_e2e/x.bin", {'g', 'a', 'm', 'e'}});
  ASSERT_FALSE(game.packages.empty());
  ASSERT_FALSE(game.packages[0].files.empty());
  const std::string packageFile = game.packages[0].files[0].path;
  std::string error;
  ASSERT_TRUE(test::WriteSyntheticGame(game, dir / "game", &error)) << error;

  Vfs vfs;
  vfs.SetOverrides(std::make_shared<ModOverrides>());
  ASSERT_TRUE(vfs.MountGame(dir / "game"));
  ASSERT_TRUE(vfs.LoadPackage(game.packages[0].path));
  const auto gamePackageBytes = vfs.Read(packageFile);
  ASSERT_TRUE(gamePackageBytes);
  EXPECT_EQ(vfs.Read("/Assets/qorv/mods_e2e/x.bin"), (std::vector<std::uint8_t>{'g', 'a', 'm', 'e'}));

  test::WriteFileText(dir / "mods" / "m" / "Assets" / "qorv" / "mods_e2e" / "X.BIN", "mod");
  test::WriteFileText(dir / "mods" / "m" / "Assets" / OverrideKey(packageFile), "mod package file");
  const auto set = LoadModSet(dir / "mods", {}, nullptr);
  ASSERT_EQ(set->fileIndex.size(), 2u);
  SetCurrentModSet(set.get());
  EXPECT_EQ(vfs.Read("/Assets/qorv/mods_e2e/x.bin"), (std::vector<std::uint8_t>{'m', 'o', 'd'}));
  const auto replaced = vfs.Read(packageFile);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(std::string(replaced->begin(), replaced->end()), "mod package file");
  SetCurrentModSet(nullptr);
  EXPECT_EQ(vfs.Read(packageFile), gamePackageBytes);
}

}  // namespace
}  // namespace hv::mods
