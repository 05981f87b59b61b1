// RollBack step by step, and RemoveTemporaries.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <system_error>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "update/journal/rollback.h"
#include "update_fixture.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;
using testing::Snapshot;
using testing::Tree;
using testing::UpdateFolders;
using testing::WriteTree;

std::string Text(const fs::path& file) { return hv::test::ReadFileText(file); }

TEST(RollBack, NoStepsChangesNothing) {
  UpdateFolders f;
  WriteTree(f.install, {{"hv", "program"}, {"data/a.pak", "pack"}});
  WriteTree(f.staging, {{"hv", "new program"}});
  WriteTree(f.backup, {{"data/a.pak", "old pack"}});
  // All three folders hold files that an undo could move, yet an empty step list leaves them
  // alone: only the journal's steps say what to undo.
  const Tree before = Snapshot(f.root);
  std::string error;
  EXPECT_TRUE(RollBack(f.Record(), &error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(Snapshot(f.root), before);
}

TEST(RollBack, ReplaceTheSwapDidNotReachLeavesTheTarget) {
  UpdateFolders f;
  WriteTree(f.install, {{"hv", "old program"}});
  WriteTree(f.staging, {{"hv", "new program"}});
  Journal j = f.Record();
  // The backup has no hv, so the swap did not get to this step and the installed hv is still the
  // old one. That counts as success, and the staged file stays too.
  j.steps = {{'r', "hv"}};
  const Tree before = Snapshot(f.root);
  std::string error;
  EXPECT_TRUE(RollBack(j, &error)) << error;
  EXPECT_EQ(Snapshot(f.root), before);
}

TEST(RollBack, UndoesEachKindOfStep) {
  UpdateFolders f;
  // The swap is complete: a file added, one replaced, one deleted.
  WriteTree(f.install, {{"hv", "new program"}, {"added.txt", "added"}});
  WriteTree(f.backup, {{"hv", "old program"}, {"data/gone.txt", "deleted"}});
  Journal j = f.Record();
  // Each kind has its own way back: an added file moves to staging, a replaced one moves to
  // staging and the old one returns from the backup, a deleted one only returns from the backup.
  j.steps = {{'a', "added.txt"}, {'r', "hv"}, {'d', "data/gone.txt"}};
  std::string error;
  ASSERT_TRUE(RollBack(j, &error)) << error;
  EXPECT_EQ(Text(f.install / "hv"), "old program");
  EXPECT_EQ(Text(f.install / "data/gone.txt"), "deleted");
  EXPECT_FALSE(fs::exists(f.install / "added.txt"));
  EXPECT_EQ(Text(f.staging / "hv"), "new program");
  EXPECT_EQ(Text(f.staging / "added.txt"), "added");
  EXPECT_FALSE(fs::exists(f.backup / "hv"));
  EXPECT_FALSE(fs::exists(f.backup / "data/gone.txt"));
}

TEST(RollBack, NewFileStillInPlaceStopsTheRestore) {
  struct Case {
    char kind;
    std::map<std::string, std::string> install, staging;
  };
  // 'r': the new file cannot go back since a staged copy is already there;
  // 'd': something stands where the deleted file must return.
  const Case cases[] = {
      {'r', {{"hv", "new program"}}, {{"hv", "another new program"}}},
      {'d', {{"hv", "a stranger"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("step ") + c.kind);
    UpdateFolders f;
    WriteTree(f.install, c.install);
    WriteTree(f.staging, c.staging);
    WriteTree(f.backup, {{"hv", "old program"}});
    Journal j = f.Record();
    j.steps = {{c.kind, "hv"}};
    const Tree before = Snapshot(f.root);
    std::string error;
    EXPECT_FALSE(RollBack(j, &error));
    // Both kinds end in the same message, since the obstacle is the same: something at the target
    // that may not be overwritten.
    EXPECT_EQ(error, "could not restore hv: the new file is still in place");
    EXPECT_EQ(Snapshot(f.root), before) << "nothing may be replaced";
  }
}

// Undoing an 'a' step also removes the folders left empty above the file, up to but not including
// the installation. n1/n2 goes with its file, m1/m2 goes although late.bin never arrived, and keep
// stays because mine.txt is in it.
TEST(RollBack, AddedFileInNewFoldersTakesTheFoldersAlong) {
  UpdateFolders f;
  fs::remove_all(f.install / "data");
  WriteTree(f.install, {{"n1/n2/file.bin", "new"}, {"keep/x.bin", "new x"}, {"keep/mine.txt", "player's"}});
  fs::create_directories(f.install / "m1" / "m2");  // made by a swap cut before its rename
  Journal j = f.Record();
  j.steps = {{'a', "n1/n2/file.bin"}, {'a', "keep/x.bin"}, {'a', "m1/m2/late.bin"}};
  std::string error;
  ASSERT_TRUE(RollBack(j, &error)) << error;
  EXPECT_EQ(Text(f.staging / "n1/n2/file.bin"), "new");
  EXPECT_EQ(Text(f.staging / "keep/x.bin"), "new x");
  // at() throws if the player's file is gone, which fails the test as well.
  const Tree left = {{"keep", "<dir>"}, {"keep/mine.txt", Snapshot(f.install).at("keep/mine.txt")}};
  EXPECT_EQ(Snapshot(f.install), left);

  // With nothing else in it, the installation folder itself stays.
  UpdateFolders g;
  // Without data the installation is empty once `only` is removed, the case in which climbing one
  // folder too far would delete it.
  fs::remove_all(g.install / "data");
  WriteTree(g.install, {{"only/file.bin", "new"}});
  j = g.Record();
  j.steps = {{'a', "only/file.bin"}};
  ASSERT_TRUE(RollBack(j, &error)) << error;
  EXPECT_TRUE(fs::is_directory(g.install));
  EXPECT_TRUE(fs::is_empty(g.install));
}

// A folder named by a step is moved only if its name is one of the two accepted bundle names,
// compared with case. For the other names the step is passed over: RollBack returns true and
// nothing changes.
TEST(RollBack, OnlyTheProgramBundlesMoveAsFolders) {
  const std::pair<const char*, bool> cases[] = {
      {"Halvane PC Zeda.app", true},
      {"Halvane.app", true},
      {"Other.app", false},
      {"halvane.app", false},
  };
  for (const auto& [name, moves] : cases) {
    SCOPED_TRACE(name);
    UpdateFolders f;
    const std::string n = name;
    WriteTree(f.install, {{n + "/Contents/MacOS/hv", "new"}, {n + "/Contents/Info.plist", "new info"}});
    WriteTree(f.backup, {{n + "/Contents/MacOS/hv", "old"}, {n + "/Contents/Info.plist", "old info"}});
    Journal j = f.Record();
    j.steps = {{'r', n}};
    const Tree before = Snapshot(f.root);
    std::string error;
    EXPECT_TRUE(RollBack(j, &error)) << error;
    if (moves) {
      EXPECT_EQ(Text(f.install / n / "Contents/MacOS/hv"), "old");
      EXPECT_EQ(Text(f.install / n / "Contents/Info.plist"), "old info");
      EXPECT_EQ(Text(f.staging / n / "Contents/MacOS/hv"), "new");
      EXPECT_FALSE(fs::exists(f.backup / n));
    } else {
      EXPECT_EQ(Snapshot(f.root), before);
    }

    // An added bundle goes back to staging whole.
    UpdateFolders g;
    WriteTree(g.install, {{n + "/Contents/MacOS/hv", "new"}});
    j = g.Record();
    j.steps = {{'a', n}};
    EXPECT_TRUE(RollBack(j, &error)) << error;
    EXPECT_EQ(fs::exists(g.install / n), !moves);
    EXPECT_EQ(fs::exists(g.staging / n / "Contents/MacOS/hv"), moves);
  }
}

TEST(RollBack, LinksAreNeverMoved) {
  UpdateFolders f;
  WriteTree(f.root, {{"outside.txt", "not ours"}});
  fs::create_symlink(f.root / "outside.txt", f.install / "added");
  fs::create_directories(f.backup);
  fs::create_symlink(f.root / "outside.txt", f.backup / "hv");
  WriteTree(f.install, {{"hv", "new program"}});
  Journal j = f.Record();
  // A link in the place of an added file or of a backup is passed over, so neither the link nor
  // the file it leads to moves. With no usable backup, the new hv stays installed.
  j.steps = {{'a', "added"}, {'r', "hv"}};
  const Tree before = Snapshot(f.root);
  std::string error;
  EXPECT_TRUE(RollBack(j, &error)) << error;
  EXPECT_EQ(Snapshot(f.root), before);
}

TEST(RollBack, WithoutErrorTextTheOtherStepsAreStillUndone) {
  auto setUp = [](UpdateFolders& f) {
    WriteTree(f.install, {{"b.txt", "new b"}});
    // This staged copy blocks the undo of b.txt, while nothing stands in the way of a.txt.
    WriteTree(f.staging, {{"b.txt", "a staged copy came back"}});
    WriteTree(f.backup, {{"a.txt", "old a"}, {"b.txt", "old b"}});
    Journal j = f.Record();
    j.steps = {{'d', "a.txt"}, {'r', "b.txt"}};  // undone last to first: b fails first
    return j;
  };
  UpdateFolders f;
  // Without an error text the undo goes on with the remaining steps after a failure and still
  // returns false. Below, with a text, it returns at the first failure, so a.txt is not restored.
  EXPECT_FALSE(RollBack(setUp(f)));
  EXPECT_EQ(Text(f.install / "a.txt"), "old a");
  EXPECT_EQ(Text(f.install / "b.txt"), "new b");

  UpdateFolders g;
  std::string error;
  EXPECT_FALSE(RollBack(setUp(g), &error));
  EXPECT_EQ(error, "could not restore b.txt: the new file is still in place");
  EXPECT_FALSE(fs::exists(g.install / "a.txt")) << "with an error text the first failure stops the undo";
}

TEST(RollBack, RefusedRenameGivesTheSystemMessage) {
  struct Case {
    char kind;
    const char* message;
  };
  // Taken from the library at run time, so the test does not depend on the system's wording.
  const std::string denied = std::make_error_code(std::errc::permission_denied).message();
  const Case cases[] = {
      {'a', "could not move sub/f back: "},
      {'d', "could not restore sub/f: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("step ") + c.kind);
    UpdateFolders f;
    if (c.kind == 'a') WriteTree(f.install, {{"sub/f", "new"}});
    if (c.kind == 'd') WriteTree(f.backup, {{"sub/f", "old"}});
    // For 'd' the target folder has to exist before the chmod, since restoring into it is what
    // must be refused.
    fs::create_directories(f.install / "sub");
    Journal j = f.Record();
    j.steps = {{c.kind, "sub/f"}};
    // Root may write despite the mode bits, so the refusal shows only for an ordinary user.
    hv::test::RunUnprivileged(
        [&] {
          // Nothing may enter or leave the folder.
          ASSERT_EQ(::chmod((f.install / "sub").c_str(), 0555), 0);
          std::string error;
          EXPECT_FALSE(RollBack(j, &error));
          EXPECT_EQ(error, c.message + denied);
        },
        {f.root});
  }
}

TEST(RollBack, StopHookCutsAfterTheGivenOperation) {
  UpdateFolders f;
  WriteTree(f.install, {{"hv", "new program"}});
  WriteTree(f.backup, {{"hv", "old program"}});
  Journal j = f.Record();
  j.steps = {{'r', "hv"}};
  RollbackHooks hooks;
  std::vector<std::uint64_t> seen;
  // The hook gets the number of the operation just done, counted from 1; returning true cuts the
  // undo there and RollBack returns false.
  hooks.stopAfterRename = [&](std::uint64_t n) {
    seen.push_back(n);
    return n == 1;  // the new file is back in staging, as a second name
  };
  EXPECT_FALSE(RollBack(j, nullptr, hooks));
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(Text(f.staging / "hv"), "new program");
  EXPECT_EQ(Text(f.install / "hv"), "new program") << "the program stays until the old one replaces it";
  EXPECT_EQ(Text(f.backup / "hv"), "old program");
  // Run again, it renames the old one over it.
  EXPECT_TRUE(RollBack(j, nullptr));
  EXPECT_EQ(Text(f.install / "hv"), "old program");
  EXPECT_EQ(Text(f.staging / "hv"), "new program");
  EXPECT_FALSE(fs::exists(f.backup / "hv"));
}

// RemoveTemporaries

using Waits = std::vector<std::chrono::milliseconds>;

TEST(RemoveTemporaries, RemovesTheThreeFoldersAndNothingElse) {
  UpdateFolders f;
  WriteTree(f.install, {{"hv", "program"}});
  WriteTree(f.staging, {{"a/b/c", "1"}, {"d", "2"}});
  WriteTree(f.backup, {{"e/f", "3"}});
  WriteTree(f.download, {{"package.bin", "4"}});
  // This name fits the staging prefix but is not in the record, so the folder must survive.
  WriteTree(f.root, {{".hv-update-other/x", "another update's"}});
  const Tree install = Snapshot(f.install);
  Waits waits;
  // The waiting is passed in, so the test records the pauses instead of sleeping; an empty list
  // shows that no retry was needed.
  EXPECT_TRUE(RemoveTemporaries(f.Record(), [&](std::chrono::milliseconds ms) { waits.push_back(ms); }));
  EXPECT_FALSE(fs::exists(f.staging));
  EXPECT_FALSE(fs::exists(f.backup));
  EXPECT_FALSE(fs::exists(f.download));
  EXPECT_TRUE(fs::exists(f.root / ".hv-update-other/x"));
  EXPECT_EQ(Snapshot(f.install), install);
  EXPECT_TRUE(waits.empty());
}

// A missing folder counts as removed: the result is true and no retry is waited for.
TEST(RemoveTemporaries, MissingFoldersAreNoTrouble) {
  UpdateFolders f;
  Waits waits;
  EXPECT_TRUE(RemoveTemporaries(f.Record(), [&](std::chrono::milliseconds ms) { waits.push_back(ms); }));
  EXPECT_TRUE(waits.empty());
  EXPECT_TRUE(fs::is_directory(f.install / "data"));
}

TEST(RemoveTemporaries, LinkInPlaceOfTheBackupStays) {
  UpdateFolders f;
  WriteTree(f.root, {{"elsewhere/precious.txt", "keep"}});
  fs::create_directory_symlink(f.root / "elsewhere", f.backup);
  // The link is neither followed nor deleted, and it does not count as a leftover. Following it
  // would delete precious.txt, which the update never made.
  EXPECT_TRUE(RemoveTemporaries(f.Record(), [](std::chrono::milliseconds) {})) << "nothing of the update's stays";
  EXPECT_TRUE(fs::is_symlink(f.backup));
  EXPECT_EQ(Text(f.root / "elsewhere/precious.txt"), "keep");
}

TEST(RemoveTemporaries, FoldersOutsideTheRulesAreLeftAlone) {
  UpdateFolders f;
  WriteTree(f.download, {{"package.bin", "unnamed downloads stay"}});
  WriteTree(f.install, {{".hv-update-x/file", "inside the installation"}, {"data/.hv-update-old-x/file", "deeper"}});
  Journal j = f.Record();
  j.download.clear();
  // These names carry the right prefixes but lie inside the installation, so they are not removed.
  // Leaving them still gives true, as does the empty download path.
  j.staging = f.install / ".hv-update-x";
  j.backup = f.install / "data" / ".hv-update-old-x";
  const Tree before = Snapshot(f.root);
  EXPECT_TRUE(RemoveTemporaries(j, [](std::chrono::milliseconds) {}));
  EXPECT_EQ(Snapshot(f.root), before);
}

TEST(RemoveTemporaries, FolderThatWillNotGoIsTriedThirtyTimes) {
  UpdateFolders f;
  WriteTree(f.staging, {{"locked/file", "held"}, {"loose", "x"}});
  WriteTree(f.backup, {{"old", "y"}});
  WriteTree(f.download, {{"package.bin", "z"}});
  const Journal j = f.Record();
  hv::test::RunUnprivileged(
      [&] {
        // Without write permission on `locked` its file cannot be unlinked, so each try fails and
        // staging stays.
        ASSERT_EQ(::chmod((f.staging / "locked").c_str(), 0555), 0);
        Waits waits;
        EXPECT_FALSE(RemoveTemporaries(j, [&](std::chrono::milliseconds ms) { waits.push_back(ms); }));
        // No pause follows the last try, so 30 tries give 29 pauses, 2.9 seconds in all. The
        // backup and download folders add none.
        EXPECT_EQ(waits, Waits(29, std::chrono::milliseconds(100))) << "30 tries, 100 ms apart";
        EXPECT_TRUE(fs::exists(f.staging / "locked" / "file"));
        EXPECT_FALSE(fs::exists(f.backup)) << "the other folders still go";
        EXPECT_FALSE(fs::exists(f.download));
      },
      {f.root});
}

}  // namespace
}  // namespace hv::update
