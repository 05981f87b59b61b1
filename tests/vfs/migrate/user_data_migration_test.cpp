/*
 * Runs one parameterised test over a table of start-up situations. A row describes an old profile
 * folder, a data folder and a scripted answer; the test builds them on disk, calls
 * MigrateLegacyUserData once and compares the outcome, the questions asked and both folder trees
 * with the row. Trees are maps from relative path to bytes, so file order never matters. Snapshots
 * taken just before the call are the expected state of a folder that must not change, so all
 * set-up has to come before them.
 */
#include "vfs/migrate/user_data_migration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

#include "move_fixture.h"
#include "vfs/migrate/old_folder_lock.h"

namespace hv::platform {
namespace {

namespace fs = std::filesystem;
using testing::FileSpec;
using testing::MoveFolders;
using testing::Snapshot;
using Tree = std::map<std::string, std::string>;

// Records a No inside the data folder. Rows in which the player refuses expect it to appear;
// NoRememberedFromAnEarlierStart plants it first and expects no question, although its scripted
// answer is yes.
constexpr char kKeptMarker[] = ".hv-old-profile-kept";
constexpr char kKeptNote[] = "the player kept the old folder (No) in this installation";

// Keeps path and bytes and drops the third field, which the tree comparison does not cover.
Tree TreeOf(const std::vector<FileSpec>& files) {
  Tree t;
  for (const FileSpec& f : files) t[f.rel] = f.bytes;
  return t;
}

// Entries of `more` replace those of the same path. FirstMoveYes relies on it: hv.log from
// kProfile becomes "this run's log", and hv.log.bak is added beside it.
Tree With(Tree t, const Tree& more) {
  for (const auto& [k, v] : more) t[k] = v;
  return t;
}

// The player's profile of an earlier version: saves, settings, its log and a
// report in a subfolder.
const std::vector<FileSpec> kProfile = {
    {"HV_Save_Data0", "slot zero", 100},
    {"HV_Save_Data1", "slot one", 110},
    {"hv.ini", "[display]\nfullscreen=1\n", 120},
    {"hv.log", "the old version's log", 130},
    {"reports/r1.txt", "report one", 140},
};
// A data folder on its first start: only this run's log.
const std::vector<FileSpec> kFirstStartData = {{"hv.log", "this run's log", 1000}};

// The defaults describe a usable start on which nothing happened, so a row names just what departs
// from that. The test compares the whole struct, so an unexpected flag or count fails a row as
// well.
struct Expect {
  bool usable = true;
  bool savesMoveFailed = false;
  bool moved = false;
  bool cleanedUp = false;
  bool oldFolderGone = false;
  bool playerChoseNo = false;
  bool waitsForAsk = false;
  bool savesNotMoved = false;
  bool otherCopyBusy = false;
  // Counts old files written to the data folder, under their own name or as .bak. FirstMoveYes
  // copies 5, one of them as hv.log.bak, so bakKept is 1. In EarlierCopyNewerOldFileYes the .bak
  // is the data folder's own slot one, so it adds to bakKept but not to the 2 copies.
  std::uint64_t filesCopied = 0;
  std::uint64_t bakKept = 0;
  // Includes old files that needed no copy because the data folder already had them: 3 deleted
  // against 2 copied in EarlierCopyNewerOldFileYes.
  std::uint64_t oldFilesDeleted = 0;
};

// Designated initialisers must follow declaration order, so moving a field here breaks the rows
// that name it.
struct Row {
  const char* name;
  // Set-up.
  bool oldFolder = true;
  std::vector<FileSpec> old;
  std::vector<FileSpec> data;
  bool dataIsPlainFile = false;
  bool lookForOld = true;
  bool lockHeld = false;
  bool keptBefore = false;  // an earlier start recorded the player's No
  // Given back for whatever question is asked; empty means the player gave no answer. Rows that
  // expect no question may still set it, and `questions` then proves it went unused.
  std::optional<bool> answer;
  // Path relative to the old folder; null leaves the copy hook unset.
  const char* failCopyOf = nullptr;
  // Expected.
  std::vector<LegacyQuestion> questions;
  bool holdCalled = true;
  Expect expect;
  std::optional<Tree> dataAfter;  // empty: the data folder is as before
  // Null is a check too: the notes must then be empty.
  const char* notePart = nullptr;  // some note must contain it
  bool oldSavesListAll = false;    // oldSaves names every old file
};

// Copies kProfile and kFirstStartData while it is initialised, so it has to stay below them in
// this file.
const Row kRows[] = {
    {.name = "NoOldFolder",
     .oldFolder = false,
     .data = kFirstStartData,
     .holdCalled = true},
    {.name = "LookingTurnedOff",
     .old = kProfile,
     .data = kFirstStartData,
     .lookForOld = false,
     .holdCalled = false},
    {.name = "FirstMoveYes",
     .old = kProfile,
     .data = kFirstStartData,
     .answer = true,
     .questions = {LegacyQuestion::Move},
     .expect = {.moved = true, .oldFolderGone = true, .filesCopied = 5, .bakKept = 1, .oldFilesDeleted = 5},
     // The old log meets this run's log, which is never replaced: it goes
     // in as hv.log.bak.
     .dataAfter = With(TreeOf(kProfile),
                       {{"hv.log", "this run's log"}, {"hv.log.bak", "the old version's log"}})},
    {.name = "FirstMoveNo",
     .old = kProfile,
     .data = kFirstStartData,
     .answer = false,
     .questions = {LegacyQuestion::Move},
     .expect = {.playerChoseNo = true},
     .dataAfter = With(TreeOf(kFirstStartData), {{kKeptMarker, "<marker>"}}),
     .notePart = kKeptNote},
    {.name = "FirstMoveNoAnswer",
     .old = kProfile,
     .data = kFirstStartData,
     .answer = std::nullopt,
     .questions = {LegacyQuestion::Move},
     .expect = {.waitsForAsk = true, .savesNotMoved = true},
     .oldSavesListAll = true},
    {.name = "NoRememberedFromAnEarlierStart",
     .old = kProfile,
     .data = kFirstStartData,
     .keptBefore = true,
     .answer = true,
     .questions = {},
     .expect = {.playerChoseNo = true},
     .notePart = kKeptNote},
    {.name = "EarlierCopyNewerOldFileYes",
     .old = {{"HV_Save_Data0", "slot zero", 100},
             {"HV_Save_Data1", "slot one, played on", 300},
             {"reports/r2.txt", "a later report", 310}},
     .data = {{"HV_Save_Data0", "slot zero", 100}, {"HV_Save_Data1", "slot one", 110}, {"hv.log", "log", 1000}},
     .answer = true,
     .questions = {LegacyQuestion::UseNewer},
     .expect = {.cleanedUp = true, .oldFolderGone = true, .filesCopied = 2, .bakKept = 1, .oldFilesDeleted = 3},
     .dataAfter = Tree{{"HV_Save_Data0", "slot zero"},
                       {"HV_Save_Data1", "slot one, played on"},
                       {"HV_Save_Data1.bak", "slot one"},
                       {"reports/r2.txt", "a later report"},
                       {"hv.log", "log"}}},
    {.name = "EarlierCopyNewerOldFileNo",
     .old = {{"HV_Save_Data0", "slot zero", 100}, {"HV_Save_Data1", "slot one, played on", 300}},
     .data = {{"HV_Save_Data0", "slot zero", 100}, {"HV_Save_Data1", "slot one", 110}},
     .answer = false,
     .questions = {LegacyQuestion::UseNewer},
     .expect = {.playerChoseNo = true},
     .dataAfter = Tree{{"HV_Save_Data0", "slot zero"}, {"HV_Save_Data1", "slot one"}, {kKeptMarker, "<marker>"}},
     .notePart = kKeptNote},
    {.name = "EarlierCopyNothingNewerCleansUpWithoutAsking",
     .old = {{"HV_Save_Data0", "slot zero", 100}, {"hv.ini", "old settings", 50}},
     .data = {{"HV_Save_Data0", "slot zero", 100}, {"hv.ini", "settings changed since", 500}},
     .answer = false,  // never asked
     .questions = {},
     .expect = {.cleanedUp = true, .oldFolderGone = true, .filesCopied = 1, .bakKept = 1, .oldFilesDeleted = 2},
     .dataAfter = Tree{{"HV_Save_Data0", "slot zero"},
                       {"hv.ini", "settings changed since"},
                       {"hv.ini.bak", "old settings"}}},
    {.name = "LockHeldPastTheWait",
     .old = kProfile,
     .data = kFirstStartData,
     .lockHeld = true,
     .answer = true,
     .questions = {},
     .holdCalled = false,
     .expect = {.otherCopyBusy = true},
     .notePart = "another copy of the game"},
    {.name = "DataFolderIsAPlainFile",
     .old = kProfile,
     .dataIsPlainFile = true,
     .answer = true,
     .questions = {},
     .holdCalled = false,
     .expect = {.usable = false}},
    {.name = "CopyFailureDeletesNothing",
     .old = kProfile,
     .data = kFirstStartData,
     .answer = true,
     .failCopyOf = "hv.ini",
     .questions = {LegacyQuestion::Move},
     .expect = {.savesMoveFailed = true, .savesNotMoved = true},
     .oldSavesListAll = true},
    {.name = "EmptyOldFolderIsRemoved",
     .old = {},
     .data = kFirstStartData,
     .answer = true,
     .questions = {},
     .expect = {.oldFolderGone = true},
     .notePart = "held no files"},
};

class MigrationScenario : public ::testing::TestWithParam<Row> {};

TEST_P(MigrationScenario, Runs) {
  const Row& row = GetParam();
  MoveFolders f;
  if (row.oldFolder) {
    // Done even for a row without old files: EmptyOldFolderIsRemoved needs a folder that exists
    // and holds nothing.
    fs::create_directories(f.old);
    testing::WriteFiles(f.old, row.old);
  }
  if (row.dataIsPlainFile) {
    fs::create_directories(f.data.parent_path());
    test::WriteFileText(f.data, "not a folder");
  } else {
    fs::create_directories(f.data);
    testing::WriteFiles(f.data, row.data);
    // The text differs from the old folder's path that a fresh marker holds, so the final tree
    // comparison also notices a marker that was rewritten.
    if (row.keptBefore) test::WriteFileText(f.data / kKeptMarker, "earlier\n");
  }
  // Declared outside the `if` so that the lock lasts through the migration call and the checks
  // after it.
  std::optional<testing::LockHolder> holder;
  if (row.lockHeld) holder.emplace(f.old);
  const Tree oldBefore = Snapshot(f.old);
  const Tree dataBefore = Snapshot(f.data);

  std::vector<LegacyQuestion> asked;
  const LegacyMoveQuestion ask = [&](LegacyQuestion q, const fs::path& folder) {
    EXPECT_EQ(folder, f.old);
    asked.push_back(q);
    return row.answer;
  };
  MigrationHooks hooks;
  int holds = 0;
  hooks.hold = [&] { ++holds; };
  testing::FakeClock clock;
  clock.Install(hooks);
  if (row.failCopyOf) {
    // Fails one file of several. CopyFailureDeletesNothing still expects zero copies and an
    // unchanged data folder, so files copied before the failure must not stay behind.
    hooks.failCopy = [&](const fs::path& source) { return source == f.old / row.failCopyOf; };
  }

  MigrationOutcome out;
  // The outcome goes in dirty. Rows without a notePart expect no notes at all, so they fail unless
  // the call clears what it was given.
  out.notes.push_back("left over from an earlier call");
  MigrateLegacyUserData(out, f.data, f.old, row.lookForOld, ask, hooks);

  const Expect& e = row.expect;
  EXPECT_EQ(out.usable, e.usable);
  EXPECT_EQ(out.savesMoveFailed, e.savesMoveFailed);
  EXPECT_EQ(out.moved, e.moved);
  EXPECT_EQ(out.cleanedUp, e.cleanedUp);
  EXPECT_EQ(out.oldFolderGone, e.oldFolderGone);
  EXPECT_EQ(out.playerChoseNo, e.playerChoseNo);
  EXPECT_EQ(out.waitsForAsk, e.waitsForAsk);
  EXPECT_EQ(out.savesNotMoved, e.savesNotMoved);
  EXPECT_EQ(out.otherCopyBusy, e.otherCopyBusy);
  EXPECT_EQ(out.filesCopied, e.filesCopied);
  EXPECT_EQ(out.bakKept, e.bakKept);
  EXPECT_EQ(out.oldFilesDeleted, e.oldFilesDeleted);
  EXPECT_EQ(asked, row.questions);
  EXPECT_EQ(holds, row.holdCalled ? 1 : 0);

  if (row.dataIsPlainFile) {
    EXPECT_EQ(out.reasons,
              std::vector<std::string>{"User data destination must be a real directory: '" + f.data.string() + "'"});
  } else {
    EXPECT_TRUE(out.reasons.empty());
  }
  if (row.notePart) {
    EXPECT_TRUE(std::any_of(out.notes.begin(), out.notes.end(),
                            [&](const std::string& n) { return n.find(row.notePart) != std::string::npos; }))
        << ::testing::PrintToString(out.notes);
  } else {
    EXPECT_TRUE(out.notes.empty()) << ::testing::PrintToString(out.notes);
  }
  if (row.oldSavesListAll) {
    std::vector<std::string> all;
    for (const FileSpec& s : row.old) all.push_back((f.old / s.rel).string());
    std::vector<std::string> listed = out.oldSaves;
    // Both lists are sorted because the order of oldSaves is not part of what is tested.
    std::sort(all.begin(), all.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, all);
  } else {
    EXPECT_TRUE(out.oldSaves.empty()) << ::testing::PrintToString(out.oldSaves);
  }
  // Rows with a failed move or an unanswered question may carry warnings; their text is not
  // checked here.
  if (!e.savesMoveFailed && !e.waitsForAsk) {
    EXPECT_TRUE(out.warnings.empty()) << ::testing::PrintToString(out.warnings);
  }

  // The old folder is either gone or exactly as it was.
  if (e.oldFolderGone) {
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(f.old)));
    EXPECT_TRUE(fs::exists(f.old.parent_path())) << "only the profile folder itself goes";
  } else {
    EXPECT_EQ(Snapshot(f.old), oldBefore);
  }
  if (!row.dataIsPlainFile) {
    Tree data = Snapshot(f.data);
    // A new marker holds the old folder's path, which the static table cannot know. It is checked
    // here and then swapped for the placeholder the rows use. A marker that should not exist stays
    // in the tree and fails the comparison below.
    if (data.count(kKeptMarker) && !row.keptBefore) {
      EXPECT_EQ(data[kKeptMarker], f.old.string() + "\n");
      data[kKeptMarker] = "<marker>";
    }
    EXPECT_EQ(data, row.dataAfter.value_or(dataBefore));
  } else {
    EXPECT_EQ(test::ReadFileText(f.data), "not a folder");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MigrationScenario, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hv::platform
