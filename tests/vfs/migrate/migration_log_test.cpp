/*
 * Checks how a MigrationOutcome is put into words: the log lines, the flag for the move-failed
 * notice and the message for a data folder that cannot be used. Most outcomes are filled in by
 * hand, and a table of them runs through one test that puts the data-folder line before each row's
 * own lines. Other tests cover escaping, an outcome that is not usable, the lines as they land in
 * a log file, and a real move whose outcome feeds the same formatter.
 */
#include "vfs/migrate/migration_log.h"

#include <gtest/gtest.h>

#include "move_fixture.h"
#include "support/common/scratch.h"

namespace hv::platform {

// Found by argument-dependent lookup, so failures print the lines readably.
static void PrintTo(const MigrationLogLine& line, std::ostream* os) {
  *os << LogLevelName(line.level) << " " << line.text;
}

namespace {

using Lines = std::vector<MigrationLogLine>;

MigrationLogLine Info(std::string text) { return {kLogInfo, std::move(text)}; }
MigrationLogLine Warn(std::string text) { return {kLogWarn, std::move(text)}; }
MigrationLogLine Error(std::string text) { return {kLogError, std::move(text)}; }

// A default outcome is not usable and yields no lines at all, so each row of the table starts from
// this one.
MigrationOutcome Usable() {
  MigrationOutcome o;
  o.usable = true;
  return o;
}

// One row: an outcome and what must come of it. `name` shows up in the trace of a failure, and
// `notice` is the answer expected from NeedsMoveFailedNotice.
struct LogCase {
  const char* name;
  MigrationOutcome outcome;
  Lines lines;  // after the data-folder line
  bool notice;
};

std::vector<LogCase> Cases() {
  std::vector<LogCase> cases;
  {
    cases.push_back({"NothingToReport", Usable(), {}, false});
  }
  {
    // Notes come first, in their own order, then the summary; oldFolderGone adds its ending.
    // Copied and deleted are both 5 here, so it takes the next row, with 0 and 2, to show the two
    // counts swapped.
    MigrationOutcome o = Usable();
    o.moved = true;
    o.oldFolderGone = true;
    o.filesCopied = 5;
    o.bakKept = 1;
    o.oldFilesDeleted = 5;
    o.notes = {"first note", "second note"};
    cases.push_back({"MovedAndGoneAfterTheNotes",
                     o,
                     {Info("user data: first note"), Info("user data: second note"),
                      Info("user data: moved the old profile folder: 5 files copied and verified, 1 older copies kept "
                           "as .bak, 5 old files deleted; the old folder is gone")},
                     false});
  }
  {
    // Both flags are set, yet one summary comes out, in the cleanedUp wording. oldFolderGone stays
    // false, so the line ends after the counts, and zeros are still printed.
    MigrationOutcome o = Usable();
    o.moved = true;
    o.cleanedUp = true;
    o.filesCopied = 0;
    o.oldFilesDeleted = 2;
    cases.push_back({"CleanedUpWinsOverMovedAndFolderStayed",
                     o,
                     {Info("user data: cleaned up (an earlier version had copied it) the old profile folder: 0 files "
                           "copied and verified, 0 older copies kept as .bak, 2 old files deleted")},
                     false});
  }
  {
    MigrationOutcome o = Usable();
    o.playerChoseNo = true;
    o.waitsForAsk = true;
    o.otherCopyBusy = true;  // reaches the log only through its note
    o.warnings = {"a warning"};
    cases.push_back({"NoThenWaitThenWarnings",
                     o,
                     {Info("user data: the old profile folder stays where it is (the player chose No)"),
                      Info("user data: the old profile folder waits for a start that can ask"),
                      Warn("user data: a warning")},
                     false});
  }
  {
    // Each path in oldSaves gets its own line, after the warnings. savesMoveFailed stays false, so
    // these are warnings and no notice is due.
    MigrationOutcome o = Usable();
    o.savesNotMoved = true;
    o.oldSaves = {"/old/HV_Save_Data0", "/old/hv.ini"};
    o.warnings = {"first the warnings"};
    cases.push_back(
        {"PutOffSavesAreWarnings",
         o,
         {Warn("user data: first the warnings"),
          Warn("user data: the old saves stay where they are this start (a later start tries again): /old/HV_Save_Data0"),
          Warn("user data: the old saves stay where they are this start (a later start tries again): /old/hv.ini")},
         false});
  }
  {
    // With savesMoveFailed also set, the error takes the place of the put-off warning, and the
    // notice becomes due.
    MigrationOutcome o = Usable();
    o.savesNotMoved = true;
    o.savesMoveFailed = true;
    o.oldSaves = {"/old/HV_Save_Data0"};
    cases.push_back({"FailedSavesAreErrorsAndNeedTheNotice",
                     o,
                     {Error("user data: moving the old saves failed: /old/HV_Save_Data0")},
                     true});
  }
  {
    MigrationOutcome o = Usable();
    o.savesMoveFailed = true;  // without saves left behind there is nothing to tell
    o.oldSaves = {"/old/HV_Save_Data0"};
    cases.push_back({"FailedWithoutSavesLeftSaysNothing", o, {}, false});
  }
  {
    // A raw line break must come out as a backslash and a letter, so that one note stays one log
    // line. The save path goes through the same escaping.
    MigrationOutcome o = Usable();
    o.notes = {"line\nforged"};
    o.savesNotMoved = true;
    o.savesMoveFailed = true;
    o.oldSaves = {"/old/a\rb"};
    cases.push_back({"OutsideTextCannotForgeLines",
                     o,
                     {Info("user data: line\\nforged"), Error("user data: moving the old saves failed: /old/a\\rb")},
                     true});
  }
  return cases;
}

TEST(MigrationLog, LinesInOrder) {
  for (const LogCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    Lines expected{Info("user data: /inst/data")};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(MigrationLogLines(c.outcome, "/inst/data"), expected);
    EXPECT_EQ(NeedsMoveFailedNotice(c.outcome), c.notice);
  }
}

TEST(MigrationLog, UnusableOutcomeHasNoLines) {
  MigrationOutcome o;
  o.moved = true;
  o.notes = {"n"};
  // In a usable outcome this pair asks for the notice; here `usable` is still false and must win
  // over every other field.
  o.savesNotMoved = o.savesMoveFailed = true;
  o.oldSaves = {"x"};
  EXPECT_TRUE(MigrationLogLines(o, "/d").empty());
  EXPECT_FALSE(NeedsMoveFailedNotice(o));
}

TEST(MigrationLog, DataFolderPathIsEscaped) {
  const Lines lines = MigrationLogLines(Usable(), "/inst/da\nta");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "user data: /inst/da\\nta");
}

TEST(MigrationLog, WritesToTheLogAndReportsTheNotice) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  MigrationOutcome o = Usable();
  o.savesNotMoved = o.savesMoveFailed = true;
  o.oldSaves = {"/old/HV_Save_Data0"};
  EXPECT_TRUE(LogMigrationOutcome(o, "/inst/data"));
  // Nothing closes the log before this read, so both lines must have reached the file by the time
  // LogMigrationOutcome returns. Each line has a prefix ending in "]", hence the search instead of
  // a full comparison.
  const auto lines = test::SplitLines(test::ReadFileText(dir / "hv.log"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("] info  user data: /inst/data"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("] error user data: moving the old saves failed: /old/HV_Save_Data0"), std::string::npos)
      << lines[1];
}

TEST(MigrationLog, UnusableMessageListsEveryReason) {
  MigrationOutcome o;
  o.reasons = {"User data destination must be a real directory: '/inst/data'", "User data directory is not writable"};
  EXPECT_EQ(DataFolderUnusableMessage(o, "/inst/data"),
            "Halvane cannot prepare its data folder:\n/inst/data\n"
            "User data destination must be a real directory: '/inst/data'\n"
            "User data directory is not writable\n"
            "Choose a writable installation folder. Your existing settings and saves have not been removed.");
}

TEST(MigrationLog, RealMoveReportsAsTheStartUpShowsIt) {
  testing::MoveFolders f;
  // One file gives "1 files": the summary has no singular form. The move's own lock file must not
  // show up in the counts.
  testing::WriteFiles(f.old, {{"HV_Save_Data0", "slot", 1}});
  MigrationOutcome out;
  MigrateLegacyUserData(out, f.data, f.old, true,
                        [](LegacyQuestion, const std::filesystem::path&) { return std::optional<bool>(true); },
                        MigrationHooks{});
  EXPECT_EQ(MigrationLogLines(out, f.data),
            (Lines{Info("user data: " + f.data.string()),
                   Info("user data: moved the old profile folder: 1 files copied and verified, 0 older copies kept as "
                        ".bak, 1 old files deleted; the old folder is gone")}));
}

}  // namespace
}  // namespace hv::platform
