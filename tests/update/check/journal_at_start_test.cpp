// The journal check at start and the first-frame mark, over scratch
// installations with their update folders beside them. The check reads the
// program's folder and keeps the first-frame flag for the process, so each
// case runs in a child whose program folder is the installation. The restart
// of the restored version goes through the whole program: a copy of the built
// hv runs from the installation, and the rollback puts back the recording
// program as the old "hv".
#include "update/check/journal_at_start.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/files.h"
#include "record_pipe.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "update/journal/journal.h"

namespace hv::update {
namespace {

namespace fs = std::filesystem;
using testing::RecordPipe;

// <root>/inst with its journal, and the update folders beside it.
struct Installation {
  test::ScratchDir scratch;
  fs::path root = fs::canonical(scratch.path());
  fs::path inst = root / "inst";
  fs::path journal = inst / "data" / "update-journal.txt";
  fs::path staging = root / ".hv-update-t";
  fs::path backup = root / ".hv-update-old-t";
  fs::path download = root / ".hv-update-dl-t";

  Installation() {
    fs::create_directories(inst / "data");
    for (const fs::path& p : {staging, backup, download}) fs::create_directories(p);
  }

  Journal Record(JournalState state, std::uint64_t pid = 0) const {
    Journal j;
    j.state = state;
    j.install = inst;
    j.staging = staging;
    j.backup = backup;
    j.download = download;
    j.old_version = "1.1.3";
    j.new_version = "1.2.0";
    j.pid = pid;
    return j;
  }

  // An interrupted swap: "lib.txt" was replaced (its old copy in the backup,
  // the new one in place) when the updater stopped.
  void WriteInterruptedSwap(std::uint64_t pid) const {
    Journal j = Record(JournalState::Swapping, pid);
    j.steps = {{'r', "lib.txt"}};
    ASSERT_TRUE(WriteJournal(journal, j));
    test::WriteFileText(inst / "lib.txt", "new");
    test::WriteFileText(backup / "lib.txt", "old");
  }
};

// Runs `body` in a forked child whose program folder is `folder` and, when
// `workDir` is given, whose working folder is that; its exit status
// (GoogleTest failures in the child end it with 1).
int InChild(const fs::path& folder, const std::function<void()>& body, const fs::path& workDir = {}) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    OverrideProgramFolderForTests(folder);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(2);
    body();
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

RestartOptions Headless() {
  RestartOptions o;
  o.headless = true;
  return o;
}

TEST(CheckJournalAtStart, NoJournalSaysNothing) {
  Installation f;
  EXPECT_EQ(InChild(f.inst, [] {
              test::LogCapture log;
              EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
              EXPECT_FALSE(FirstFramePending());
              EXPECT_EQ(log.Text(), "");
            }),
            0);
}

TEST(CheckJournalAtStart, JournalThatIsAFolderStays) {
  Installation f;
  fs::create_directory(f.journal);
  EXPECT_EQ(InChild(f.inst, [&] {
              test::LogCapture log;
              EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
              EXPECT_EQ(log.LevelLines(),
                        std::vector<std::string>{"warn update: the journal " + PathUtf8(f.journal) +
                                                 " is not valid; left as it is"});
            }),
            0);
  EXPECT_TRUE(fs::is_directory(f.journal));
}

TEST(CheckJournalAtStart, StartedRemovesTheBackup) {
  Installation f;
  ASSERT_TRUE(WriteJournal(f.journal, f.Record(JournalState::Started)));
  test::WriteFileText(f.backup / "hv", "old");
  EXPECT_EQ(InChild(f.inst, [] {
              test::LogCapture log;
              EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
              EXPECT_EQ(log.LevelLines(),
                        std::vector<std::string>{"info update: version 1.2.0 started before; its backup was removed"});
            }),
            0);
  for (const fs::path& p : {f.journal, f.staging, f.backup, f.download}) EXPECT_FALSE(fs::exists(p)) << p;
}

// A backup that will not go yet keeps the journal, its only record; the next
// start removes both.
TEST(CheckJournalAtStart, StartedKeepsTheJournalWhileTheBackupStays) {
  Installation f;
  ASSERT_TRUE(WriteJournal(f.journal, f.Record(JournalState::Started)));
  test::WriteFileText(f.backup / "locked" / "hv", "old");
  // The removal's pauses between its tries return at once.
  RestartOptions options;
  int pauses = 0;
  options.removalPause = [&](std::chrono::milliseconds) { ++pauses; };
  test::RunUnprivileged(
      [&] {
        ASSERT_EQ(::chmod((f.backup / "locked").c_str(), 0555), 0);
        OverrideProgramFolderForTests(f.inst);
        {
          test::LogCapture log;
          EXPECT_FALSE(CheckJournalAtStart(options));
          EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"warn update: the backup of version 1.2.0 could not be "
                                                               "removed yet; the journal is kept to try again"});
        }
        EXPECT_TRUE(fs::exists(f.journal));
        EXPECT_TRUE(fs::exists(f.backup / "locked" / "hv"));
        EXPECT_GT(pauses, 0);

        ASSERT_EQ(::chmod((f.backup / "locked").c_str(), 0755), 0);
        test::LogCapture log;
        EXPECT_FALSE(CheckJournalAtStart(options));
        EXPECT_EQ(log.LevelLines(),
                  std::vector<std::string>{"info update: version 1.2.0 started before; its backup was removed"});
        EXPECT_FALSE(fs::exists(f.journal));
        EXPECT_FALSE(fs::exists(f.backup));
      },
      {f.root});
}

TEST(CheckJournalAtStart, SwappedIsMarkedAtTheFirstFrame) {
  Installation f;
  ASSERT_TRUE(WriteJournal(f.journal, f.Record(JournalState::Swapped)));
  EXPECT_EQ(InChild(f.inst, [&] {
              test::LogCapture log;
              EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
              EXPECT_TRUE(FirstFramePending());
              MarkFirstFrame();
              MarkFirstFrame();
              EXPECT_FALSE(FirstFramePending());
              EXPECT_EQ(log.LevelLines(),
                        (std::vector<std::string>{
                            "info update: first start of version 1.2.0 (from 1.1.3); the backup is kept until this "
                            "start reaches its first frame",
                            "info update: first frame of the new version marked"}));
            }),
            0);
  const std::optional<Journal> after = ReadJournal(f.journal);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, f.Record(JournalState::Started));
  EXPECT_TRUE(fs::exists(f.backup));

  // The next start cleans up.
  EXPECT_EQ(InChild(f.inst, [] { EXPECT_FALSE(CheckJournalAtStart(RestartOptions())); }), 0);
  for (const fs::path& p : {f.journal, f.staging, f.backup, f.download}) EXPECT_FALSE(fs::exists(p)) << p;
}

TEST(CheckJournalAtStart, JournalGoneBeforeTheFirstFrame) {
  Installation f;
  ASSERT_TRUE(WriteJournal(f.journal, f.Record(JournalState::Swapped)));
  EXPECT_EQ(InChild(f.inst, [&] {
              test::LogCapture log;
              EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
              fs::remove(f.journal);
              MarkFirstFrame();
              EXPECT_EQ(log.Lines().back(), "update: first frame of the new version could not be marked");
            }),
            0);
  EXPECT_FALSE(fs::exists(f.journal));
}

TEST(MarkFirstFrame, NothingPendingWritesNothing) {
  Installation f;
  ASSERT_TRUE(WriteJournal(f.journal, f.Record(JournalState::Swapped)));
  const std::string before = test::ReadFileText(f.journal);
  EXPECT_EQ(InChild(f.inst, [] {
              test::LogCapture log;
              MarkFirstFrame();
              EXPECT_EQ(log.Text(), "");
            }),
            0);
  EXPECT_EQ(test::ReadFileText(f.journal), before);
}

TEST(CheckJournalAtStart, SwappingWhileTheUpdaterRuns) {
  Installation f;
  // A child of this test stands in for the updater; it waits on a pipe.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t updater = ::fork();
  if (updater == 0) {
    char c;
    ::close(fds[1]);
    while (::read(fds[0], &c, 1) < 0 && errno == EINTR) {
    }
    ::_exit(0);
  }
  ::close(fds[0]);
  f.WriteInterruptedSwap(static_cast<std::uint64_t>(updater));
  const std::string journalText = test::ReadFileText(f.journal);
  EXPECT_EQ(InChild(f.inst, [&] {
              test::LogCapture log;
              EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
              EXPECT_EQ(log.LevelLines(), std::vector<std::string>{"warn update: an update of this install is running "
                                                                   "(process " +
                                                                   std::to_string(updater) +
                                                                   "); the game starts as it is"});
            }),
            0);
  ::close(fds[1]);
  int status = 0;
  ::waitpid(updater, &status, 0);
  EXPECT_EQ(test::ReadFileText(f.inst / "lib.txt"), "new");
  EXPECT_EQ(test::ReadFileText(f.backup / "lib.txt"), "old");
  EXPECT_EQ(test::ReadFileText(f.journal), journalText);
}

TEST(CheckJournalAtStart, InterruptedSwapIsUndoneInAHeadlessRun) {
  for (const bool endedProcess : {false, true}) {
    SCOPED_TRACE(endedProcess ? "with the pid of an ended process" : "with pid 0");
    Installation f;
    std::uint64_t pid = 0;
    if (endedProcess) {
      const pid_t child = ::fork();
      if (child == 0) ::_exit(0);
      int status = 0;
      ::waitpid(child, &status, 0);
      pid = static_cast<std::uint64_t>(child);
    }
    f.WriteInterruptedSwap(pid);
    EXPECT_EQ(InChild(f.inst, [] {
                test::LogCapture log;
                // Headless: nothing is started (the installation has no "hv").
                EXPECT_FALSE(CheckJournalAtStart(Headless()));
                EXPECT_EQ(log.LevelLines(),
                          std::vector<std::string>{"warn update: the update to 1.2.0 was interrupted; version 1.1.3 "
                                                   "was restored and starts again"});
              }),
              0);
    EXPECT_EQ(test::ReadFileText(f.inst / "lib.txt"), "old");
    for (const fs::path& p : {f.journal, f.staging, f.backup, f.download}) EXPECT_FALSE(fs::exists(p)) << p;
  }
}

// A start from another folder (a terminal elsewhere, a launcher that keeps
// its own working folder) acts on the journal of the installation it runs
// from; the working folder has none.
TEST(CheckJournalAtStart, TheProgramFolderNotTheWorkingFolderHoldsTheJournal) {
  {
    SCOPED_TRACE("swapping");
    Installation f;
    const fs::path elsewhere = f.root / "elsewhere";
    fs::create_directories(elsewhere);
    f.WriteInterruptedSwap(0);
    EXPECT_EQ(InChild(
                  f.inst, [] { EXPECT_FALSE(CheckJournalAtStart(Headless())); }, elsewhere),
              0);
    EXPECT_EQ(test::ReadFileText(f.inst / "lib.txt"), "old");
    for (const fs::path& p : {f.journal, f.staging, f.backup, f.download}) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
  {
    SCOPED_TRACE("swapped");
    Installation f;
    const fs::path elsewhere = f.root / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_TRUE(WriteJournal(f.journal, f.Record(JournalState::Swapped)));
    EXPECT_EQ(InChild(
                  f.inst,
                  [] {
                    EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
                    EXPECT_TRUE(FirstFramePending());
                    MarkFirstFrame();
                  },
                  elsewhere),
              0);
    const std::optional<Journal> after = ReadJournal(f.journal);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, JournalState::Started);
    EXPECT_TRUE(fs::is_empty(elsewhere));
  }
}

TEST(CheckJournalAtStart, RollbackThatFailsKeepsEverything) {
  Installation f;
  Journal j = f.Record(JournalState::Swapping);
  j.steps = {{'d', "lib.txt"}};
  ASSERT_TRUE(WriteJournal(f.journal, j));
  test::WriteFileText(f.inst / "lib.txt", "a stranger");
  test::WriteFileText(f.backup / "lib.txt", "deleted");
  EXPECT_EQ(InChild(f.inst, [] {
              test::LogCapture log;
              EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
              EXPECT_EQ(log.LevelLines(),
                        std::vector<std::string>{"error update: the interrupted update to 1.2.0 could not be undone: "
                                                 "could not restore lib.txt: the new file is still in place"});
            }),
            0);
  EXPECT_TRUE(ReadJournal(f.journal));
  EXPECT_EQ(test::ReadFileText(f.backup / "lib.txt"), "deleted");
  EXPECT_TRUE(fs::exists(f.staging) && fs::exists(f.download));
}

// The journal cannot be deleted: a restarted process would find it again and
// restart again, so this start goes on instead.
TEST(CheckJournalAtStart, NoRestartWhileTheJournalStays) {
  Installation f;
  f.WriteInterruptedSwap(0);
  testing::InstallRecorder(f.inst / "hv");
  test::RunUnprivileged(
      [&] {
        ASSERT_EQ(::chmod((f.inst / "data").c_str(), 0555), 0);
        OverrideProgramFolderForTests(f.inst);
        test::LogCapture log;
        EXPECT_FALSE(CheckJournalAtStart(RestartOptions()));
        const std::vector<std::string> lines = log.LevelLines();
        ASSERT_EQ(lines.size(), 2u) << log.Text();
        EXPECT_EQ(lines[0], "warn update: the update to 1.2.0 was interrupted; version 1.1.3 was restored and starts again");
        EXPECT_EQ(lines[1], "warn update: the journal " + PathUtf8(f.journal) +
                                " could not be removed (Permission denied); this start goes on instead of restarting");
      },
      {f.root});
  EXPECT_EQ(test::ReadFileText(f.inst / "lib.txt"), "old");
  EXPECT_TRUE(fs::exists(f.journal));
}

// The whole program, started from another folder: the new version in the
// installation undoes the update, which puts the old "hv" (the recording
// program) back, and that is started in the installation with the start's own
// arguments; this run ends with code 0 before anything else.
TEST(CheckJournalAtStart, ProgramRestartsTheRestoredVersion) {
  Installation f;
  Journal j = f.Record(JournalState::Swapping);
  j.steps = {{'r', "lib.txt"}, {'r', "hv"}};
  ASSERT_TRUE(WriteJournal(f.journal, j));
  test::WriteFileText(f.inst / "lib.txt", "new");
  test::WriteFileText(f.backup / "lib.txt", "old");
  const fs::path program = test::InstallHvCopy(f.inst);
  testing::InstallRecorder(f.backup / "hv");
  const fs::path elsewhere = f.root / "elsewhere";
  fs::create_directories(elsewhere);
  const RecordPipe pipe(f.root);
  const std::string log = PathUtf8(f.root / "run.log");
  const std::string game = PathUtf8(f.root / "game");
  test::RunOptions options;
  options.workDir = elsewhere;
  options.program = program;
  options.env = {{"HV_TEST_RECORD_PIPE", PathUtf8(pipe.path())}, {"HV_HEADLESS_ONLY", "1"}};
  const test::RunResult run = test::RunProgram(
      {"--log", log, "--game", game, "--fake-update", "9.9", "--update-now", "--input-script", "walk.txt", "--no-mods"},
      options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::optional<std::vector<std::string>> recorded = pipe.Read();
  ASSERT_TRUE(recorded) << "the restored version was not started";
  EXPECT_EQ(*recorded, (std::vector<std::string>{PathUtf8(f.inst), "--log", log, "--game", game, "--no-mods"}));
  const std::string text = test::ReadFileText(f.root / "run.log");
  EXPECT_NE(text.find("warn  update: the update to 1.2.0 was interrupted; version 1.1.3 was restored and starts again"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("info  exit: code 0 (restarted after an interrupted update was undone)"), std::string::npos)
      << text;
  EXPECT_EQ(test::ReadFileText(f.inst / "lib.txt"), "old");
  EXPECT_FALSE(fs::exists(f.journal));
}

}  // namespace
}  // namespace hv::update
