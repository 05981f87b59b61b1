// The move's edges beyond the scenario table: the lock wait as configured,
// what a copy keeps, names that must never be overwritten, links, folders
// that overlap and data folders that cannot be used.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "move_fixture.h"
#include "support/common/unprivileged.h"
#include "vfs/migrate/old_folder_lock.h"
#include "vfs/migrate/user_data_migration.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileSpec;
using testing::MoveFolders;
using testing::Snapshot;
using Tree = std::map<std::string, std::string>;

// Says yes to whichever question is asked. The answer type also has room for no answer, hence the
// explicit optional.
const LegacyMoveQuestion kYes = [](LegacyQuestion, const fs::path&) { return std::optional<bool>(true); };

// `lockWaitMs` is handed to the hook as it is, and empty means the built-in wait. `waitedMs` is
// the sum of the sleeps on the fake clock, so even the 5000 ms row takes no real time.
struct LockWaitCase {
  std::optional<std::int64_t> lockWaitMs;
  std::int64_t waitedMs;
};

class MoveLockWait : public ::testing::TestWithParam<LockWaitCase> {};

// The lock is never let go, so the move must give up once the wait is over: the data folder stays
// usable, the outcome says another copy is busy, and the save is still in the old folder.
TEST_P(MoveLockWait, WaitsAsConfiguredThenLeavesTheFolderAlone) {
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  // Must come after WriteFiles, which creates the old folder: the holder creates its lock file
  // there but not the folder itself.
  testing::LockHolder other(f.old);
  MigrationHooks hooks;
  hooks.lockWaitMs = GetParam().lockWaitMs;
  testing::FakeClock clock;
  clock.Install(hooks);
  bool held = false;
  hooks.hold = [&] { held = true; };
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, hooks);
  EXPECT_TRUE(out.usable);
  EXPECT_TRUE(out.otherCopyBusy);
  EXPECT_FALSE(held);
  EXPECT_EQ(clock.Slept().count(), GetParam().waitedMs);
  EXPECT_TRUE(fs::exists(f.old / "HV_Save_Data0"));
}

// Without a setting the wait is 5000 ms; 300 is kept to exactly; 0 gives up without a single
// sleep.
INSTANTIATE_TEST_SUITE_P(Waits, MoveLockWait,
                         ::testing::Values(LockWaitCase{std::nullopt, 5000}, LockWaitCase{300, 300},
                                           LockWaitCase{0, 0}));

TEST(MoveLock, OtherCopyLettingGoDuringTheWaitLetsTheMoveRun) {
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  testing::LockHolder other(f.old);
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  clock.onSleep = [&] {
    // FakeClock records a sleep before it calls onSleep, so a size of 4 means the fourth sleep has
    // just ended. The name is deleted before the lock is let go, so the waiter has to take a fresh
    // file, and it must manage that without a fifth sleep.
    if (clock.sleeps.size() == 4) other.Release(/*unlinkFirst=*/true);
  };
  int holds = 0;
  hooks.hold = [&] { ++holds; };
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, hooks);
  EXPECT_EQ(holds, 1);
  EXPECT_TRUE(out.moved);
  EXPECT_TRUE(out.oldFolderGone);
  EXPECT_EQ(test::ReadFileText(f.data / "HV_Save_Data0"), "slot");
  EXPECT_EQ(clock.sleeps.size(), 4u);
}

TEST(MoveLock, HoldHookRunsWhileTheLockIsHeld) {
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  MigrationHooks hooks;
  testing::FakeClock clock;
  clock.Install(hooks);
  // Starts as Held, the wrong answer, so the test also fails if the hook never runs.
  move::OldFolderLock::State seen = move::OldFolderLock::State::Held;
  hooks.hold = [&] {
    // Take opens the lock file anew, and a second open counts as another holder even within one
    // process. The wait of zero makes it answer at once, and the default hooks keep this probe
    // away from the fake clock and from this very hook.
    seen = move::OldFolderLock::Take(f.old, std::chrono::milliseconds(0), MigrationHooks{}).state();
  };
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, hooks);
  EXPECT_EQ(seen, move::OldFolderLock::State::Busy);
  EXPECT_TRUE(out.moved);
}

TEST(Move, CopiesKeepModeAndModificationTime) {
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 42}, {"deep/er/report.txt", "r", 43}});
  ASSERT_EQ(::chmod((f.old / "HV_Save_Data0").c_str(), 0640), 0);
  testing::SetMtime(f.old / "HV_Save_Data0", 42);
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, MigrationHooks{});
  ASSERT_TRUE(out.moved);
  struct stat st {};
  ASSERT_EQ(::stat((f.data / "HV_Save_Data0").c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(testing::MtimeSeconds(f.data / "HV_Save_Data0"), 42);
  EXPECT_EQ(testing::MtimeSeconds(f.data / "deep/er/report.txt"), 43);
}

TEST(Move, SecondStartAfterACompletedMoveAsksNothing) {
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, MigrationHooks{});
  ASSERT_TRUE(out.oldFolderGone);
  int asked = 0;
  const LegacyMoveQuestion count = [&](LegacyQuestion, const fs::path&) {
    ++asked;
    return std::optional<bool>(true);
  };
  // `out` still carries the first run's moved and oldFolderGone. The second run must clear them,
  // or the flags checked below would report a move that did not happen this time.
  MigrateLegacyUserData(out, f.data, f.old, true, count, MigrationHooks{});
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(out.usable);
  EXPECT_FALSE(out.moved || out.cleanedUp || out.oldFolderGone || out.savesNotMoved);
  EXPECT_EQ(Snapshot(f.data), (Tree{{"HV_Save_Data0", "slot"}}));
}

TEST(Move, NeverOverwritesAnExistingBakOrTheOldFolderOwnBak) {
  MoveFolders f;
  // The data folder already keeps a .bak; the old folder brings a file of
  // that very name and an older copy of the main file.
  testing::WriteFiles(f.data, {{"HV_Save_Data1", "data, newest", 500}, {"HV_Save_Data1.bak", "data's bak", 50}});
  // Times decide which file gets the name. The main file in the data folder wins, 500 against 100,
  // and as .bak is taken the old copy becomes HV_Save_Data1.1.bak. For the .bak file the old
  // folder wins, 100 against 50, so the data folder's own moves aside to .bak.bak. That makes two
  // files copied and two kept, with all four contents still there.
  testing::WriteFiles(f.old, {{"HV_Save_Data1", "old, older", 100}, {"HV_Save_Data1.bak", "old's own bak", 100}});
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, MigrationHooks{});
  EXPECT_TRUE(out.moved);
  EXPECT_TRUE(out.oldFolderGone);
  EXPECT_EQ(out.filesCopied, 2u);
  EXPECT_EQ(out.bakKept, 2u);
  EXPECT_EQ(Snapshot(f.data), (Tree{{"HV_Save_Data1", "data, newest"},
                                    {"HV_Save_Data1.bak", "old's own bak"},
                                    {"HV_Save_Data1.bak.bak", "data's bak"},
                                    {"HV_Save_Data1.1.bak", "old, older"}}));
}

TEST(Move, ReplacementThatCannotBePutInPlaceGivesTheOlderFileItsNameBack) {
  // The newer old file's staged copy vanishes between the two renames of the
  // replacement: the data folder's copy, already under its .bak name, must
  // get its own name back, or this run would go on without it.
  MoveFolders f;
  testing::WriteFiles(f.data, {{"a.sav", "data, older", 100}});
  testing::WriteFiles(f.old, {{"a.sav", "old, newer", 500}});
  MigrationHooks hooks;
  // The hook serves as a place to step in between file operations; returning false lets the run go
  // on. The .bak and the staged copy exist together only after the first rename and before the
  // second, so removing the copy then makes the second rename fail.
  hooks.crashAfterFileOp = [&](std::uint64_t) {
    const fs::path temp = f.data / "a.sav.hv-move-tmp";
    if (fs::exists(f.data / "a.sav.bak") && fs::exists(temp)) fs::remove(temp);
    return false;
  };
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, hooks);
  EXPECT_TRUE(out.savesMoveFailed);
  EXPECT_TRUE(out.savesNotMoved);
  // A replacement that was undone must not count as a copy or as a kept .bak.
  EXPECT_EQ(out.filesCopied, 0u);
  EXPECT_EQ(out.bakKept, 0u);
  ASSERT_FALSE(out.warnings.empty());
  EXPECT_NE(out.warnings[0].find("cannot be put in place"), std::string::npos) << out.warnings[0];
  EXPECT_EQ(out.warnings[0].find("stays at"), std::string::npos) << out.warnings[0];
  EXPECT_EQ(Snapshot(f.data), (Tree{{"a.sav", "data, older"}}));
  EXPECT_EQ(Snapshot(f.old), (Tree{{"a.sav", "old, newer"}}));

  // The next start sees the same two files and makes the replacement.
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, MigrationHooks{});
  EXPECT_TRUE(out.oldFolderGone);
  EXPECT_EQ(Snapshot(f.data), (Tree{{"a.sav", "old, newer"}, {"a.sav.bak", "data, older"}}));
}

TEST(Move, ThisRunsLogIsNeverReplacedEvenByANewerOldLog) {
  // The log this run writes into stays under its name; replacing it would
  // leave the run writing into a file without a name. A skewed clock can make
  // the old folder's log look newer.
  MoveFolders f;
  testing::WriteFiles(f.data, {{"hv.log", "this run's log", 100}});
  // By time alone 900 would beat 100 and the old log would take the name. Instead it goes to
  // hv.log.bak and counts as a kept older copy.
  testing::WriteFiles(f.old, {{"hv.log", "old log from the future", 900}, {"HV_Save_Data0", "slot", 1}});
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, MigrationHooks{});
  EXPECT_TRUE(out.moved);
  EXPECT_EQ(out.bakKept, 1u);
  EXPECT_EQ(Snapshot(f.data), (Tree{{"hv.log", "this run's log"},
                                    {"hv.log.bak", "old log from the future"},
                                    {"HV_Save_Data0", "slot"}}));
}

TEST(Move, LinksInTheOldFolderAreNeitherFollowedNorMoved) {
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  test::WriteFileText(f.scratch / "elsewhere.txt", "not the player's");
  // The link points outside both folders. Following it would bring a foreign file into the data
  // folder, so it stays behind with one warning, and because of it the old folder cannot be
  // removed although the move itself succeeds.
  fs::create_symlink(f.scratch / "elsewhere.txt", f.old / "link");
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, MigrationHooks{});
  EXPECT_TRUE(out.moved);
  EXPECT_FALSE(out.oldFolderGone);
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_NE(out.warnings[0].find("not a regular file"), std::string::npos);
  EXPECT_EQ(Snapshot(f.data), (Tree{{"HV_Save_Data0", "slot"}}));
  EXPECT_EQ(Snapshot(f.old), (Tree{{"link", "->" + (f.scratch / "elsewhere.txt").string()}}));
  EXPECT_EQ(test::ReadFileText(f.scratch / "elsewhere.txt"), "not the player's");
}

TEST(Move, OldFolderInsideTheDataFolderIsLeftAlone) {
  MoveFolders f;
  // Moving this folder would copy a tree into a folder that contains it. The overlap must be
  // noticed before the player is asked, and it costs only a warning: the data folder stays usable.
  const fs::path inner = f.data / "profile";
  testing::WriteFiles(inner, {{"HV_Save_Data0", "slot", 1}});
  int asked = 0;
  const LegacyMoveQuestion count = [&](LegacyQuestion, const fs::path&) {
    ++asked;
    return std::optional<bool>(true);
  };
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, inner, true, count, MigrationHooks{});
  EXPECT_TRUE(out.usable);
  EXPECT_EQ(asked, 0);
  ASSERT_EQ(out.warnings.size(), 1u);
  EXPECT_NE(out.warnings[0].find("overlap"), std::string::npos);
  EXPECT_EQ(Snapshot(f.data), (Tree{{"profile/HV_Save_Data0", "slot"}}));
}

TEST(Move, MissingDataFolderIsCreated) {
  MoveFolders f;
  ASSERT_FALSE(fs::exists(f.data));
  MigrationOutcome out;
  // The empty old path leaves nothing to move, so only the preparation of the data folder runs.
  // Its parent is missing too and has to be created along with it.
  MigrateLegacyUserData(out, f.data, fs::path(), true, kYes, MigrationHooks{});
  EXPECT_TRUE(out.usable);
  EXPECT_TRUE(fs::is_directory(f.data));
  EXPECT_TRUE(fs::is_empty(f.data)) << "the write probe is removed";
}

TEST(Move, EmptyDataFolderPathIsNotUsable) {
  MigrationOutcome out;
  MigrateLegacyUserData(out, fs::path(), fs::path(), true, kYes, MigrationHooks{});
  EXPECT_FALSE(out.usable);
  EXPECT_EQ(out.reasons, std::vector<std::string>{"User data destination must be a real directory: ''"});
}

TEST(Move, DataFolderUnderAPlainFileIsNotUsable) {
  MoveFolders f;
  fs::create_directories(f.data.parent_path());
  test::WriteFileText(f.data.parent_path() / "blocker", "x");
  // A path below a regular file cannot be created by any user, so this case, unlike one built on
  // permissions, also holds when the tests run as root.
  const fs::path data = f.data.parent_path() / "blocker" / "data";
  MigrationOutcome out;
  MigrateLegacyUserData(out, data, f.old, true, kYes, MigrationHooks{});
  EXPECT_FALSE(out.usable);
  EXPECT_EQ(out.reasons,
            std::vector<std::string>{"User data destination must be a real directory: '" + data.string() + "'"});
}

TEST(Move, ReadOnlyDataFolderIsNotWritable) {
  // Permissions do not bind root: the check runs as an unprivileged owner.
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  fs::create_directories(f.data);
  test::RunUnprivileged(
      [&] {
        ASSERT_NE(::geteuid(), 0u);
        // 0555 still lets the folder be entered and listed, so it passes as a real directory and
        // fails only when something is written. That is why the reason differs from the other
        // refusals.
        ASSERT_EQ(::chmod(f.data.c_str(), 0555), 0);
        bool held = false;
        MigrationHooks hooks;
        hooks.hold = [&] { held = true; };
        MigrationOutcome out;
        MigrateLegacyUserData(out, f.data, f.old, true, kYes, hooks);
        ::chmod(f.data.c_str(), 0755);
        EXPECT_FALSE(out.usable);
        EXPECT_EQ(out.reasons, std::vector<std::string>{"User data directory is not writable"});
        // The hold hook did not run: an unusable data folder ends the run before any work is done
        // under the old folder's lock.
        EXPECT_FALSE(held);
        EXPECT_TRUE(fs::exists(f.old / "HV_Save_Data0"));
      },
      {f.scratch.path()});
}

TEST(Move, DataFolderThatIsALinkIsNotUsable) {
  // The player's files stay next to the program: a link to a folder
  // elsewhere is refused, as a file in its place would be.
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  fs::create_directories(f.scratch / "elsewhere");
  fs::create_directories(f.data.parent_path());
  // A check that follows links would see a directory here, so the link itself has to be examined.
  // The target must stay empty, which shows that nothing was written through the link.
  fs::create_directory_symlink(f.scratch / "elsewhere", f.data);
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, MigrationHooks{});
  EXPECT_FALSE(out.usable);
  EXPECT_EQ(out.reasons,
            std::vector<std::string>{"User data destination must be a real directory: '" + f.data.string() + "'"});
  EXPECT_EQ(Snapshot(f.old), (Tree{{"HV_Save_Data0", "slot"}}));
  EXPECT_TRUE(fs::is_empty(f.scratch / "elsewhere"));
}

TEST(Move, WithoutAQuestionCallbackTheFolderWaitsForAsk) {
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  MigrationOutcome out;
  // An empty callback cannot be called, so the move is put off, not refused or failed. The saves
  // are listed with full paths and savesMoveFailed stays false, which keeps the move-failed notice
  // away.
  MigrateLegacyUserData(out, f.data, f.old, true, LegacyMoveQuestion{}, MigrationHooks{});
  EXPECT_TRUE(out.waitsForAsk);
  EXPECT_TRUE(out.savesNotMoved);
  EXPECT_FALSE(out.savesMoveFailed);
  EXPECT_EQ(out.oldSaves, std::vector<std::string>{(f.old / "HV_Save_Data0").string()});
  EXPECT_EQ(Snapshot(f.old), (Tree{{"HV_Save_Data0", "slot"}}));
}

TEST(Move, CopyThatChangesUnderwayIsCaughtByTheVerification) {
  // The source grows after its bytes were copied (an old version still
  // writing): the read-back finds the difference and nothing moves.
  MoveFolders f;
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}, {"HV_Save_Data1", "other", 1}});
  MigrationHooks hooks;
  // The hook receives the source path, which makes it a place to change the file while the copy is
  // underway; returning false forces no failure, so the verification has to find the difference by
  // itself.
  hooks.failCopy = [&](const fs::path& source) {
    if (source.filename() == "HV_Save_Data1") test::WriteFileText(source, "other, rewritten meanwhile");
    return false;
  };
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true, kYes, hooks);
  EXPECT_TRUE(out.savesMoveFailed);
  EXPECT_EQ(out.oldFilesDeleted, 0u);
  ASSERT_FALSE(out.warnings.empty());
  EXPECT_NE(out.warnings[0].find("does not match"), std::string::npos) << out.warnings[0];
  // HV_Save_Data0 was copied correctly, yet it must not appear either: one bad copy holds back the
  // whole move, and no staged files are left over.
  EXPECT_TRUE(Snapshot(f.data).empty());
  EXPECT_EQ(Snapshot(f.old).size(), 2u);
}

}  // namespace
}  // namespace hv::platform
