// The game-update worker with its outside steps replaced: the wait for the
// game, the write tests and the elevated relaunch, the platform record it
// hands the update, the summary, and the start, confirmation or roll back.
#include "updater/win_updater/worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/files.h"
#include "support/common/hold_in_child.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "update/journal/journal.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/update_lock.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/progress_window.h"

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

// A started worker's successful update: version 9.9.9 with some of each count.
GameUpdateResult GoodResult() {
  // Replaced, added and removed get small counts that show up in the summary line, so the tests
  // can compare that line word for word.
  GameUpdateResult result;
  result.version = "9.9.9";
  result.outcome.replaced = 2;
  result.outcome.added = 1;
  result.outcome.unchanged = 3;
  result.outcome.removed = 1;
  // Six matches the 2 replaced, 1 added and 3 unchanged files together; the removed one is no
  // longer there to be checked.
  result.outcome.checked = 6;
  result.outcome.refetched = 1;
  result.bytesDownloaded = 600;
  result.requests = 1;
  // Chooses the summary's ending: true gives "(parts of the package)", false "(the whole
  // package)".
  result.partial = true;
  return result;
}

// Each test changes the seams it is about and then calls Work. A seam that is set to {} makes Work
// use the real step. The lambdas hold this fixture, so the seams must not be used after it.
class WorkerTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fixed time gives each line the same prefix, "2025-01-02 03:04:05 " with 20 characters,
    // which LogLines cuts off.
    SetLogClock([] { return LogTime{2025, 1, 2, 3, 4, 5}; });
    // The space in "my games" is wanted: the parameters of the elevated relaunch have to quote
    // this path.
    state_.installDir = fs::weakly_canonical(dir_.path()) / "my games" / "hv";
    fs::create_directories(state_.installDir / "data");
    // The outside steps by default: the game has ended, the update succeeds,
    // the new version confirms at once and the backup goes.
    seams_.waitForGame = [](std::uint64_t, std::chrono::milliseconds) { return true; };
    // The count tells a test whether the update was reached at all. The page goes out through the
    // reference and not through the result, so it is known even when the update throws later.
    seams_.applyUpdate = [this](const fs::path&, const GameUpdatePlatform&, std::string& page) {
      ++applied_;
      page = "https://example.invalid/release";
      return GoodResult();
    };
    // Started, but without a process handle; the wait for the start then gets no exit probe.
    seams_.restartGame = [](const State&, bool) { return RestartResult{true, nullptr}; };
    // The answers are 0 for a confirmed start, 1 for a game that stopped and 2 for no confirmation
    // in time.
    seams_.waitForStart = [](const fs::path&, const ExitProbe&, int, int*) { return 0; };
    seams_.finishUpdate = [](const fs::path&) { return true; };
    seams_.rollBack = [](const fs::path&, std::string*) { return true; };
    // Fixed to false, so the tests take the same path no matter which user runs them.
    seams_.runsElevated = [] { return false; };
    seams_.startElevated = [this](const fs::path&, const std::string& parameters, const fs::path& folder, int*) {
      relaunchParameters_ = parameters;
      relaunchFolder_ = folder;
      return true;
    };
  }
  // An empty clock ends the fixed time, so tests after this one do not log with it.
  void TearDown() override { SetLogClock({}); }

  // The log's lines without their time.
  std::vector<std::string> LogLines() const {
    // Reads the log anew at each call and cuts it at the line feeds. It relies on each line having
    // the 20 characters of the time and ending with a line feed: "2025-01-02 03:04:05 phase 0"
    // becomes "phase 0".
    std::vector<std::string> lines;
    const std::string text = test::ReadFileText(UpdaterLogPath(state_.installDir));
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      lines.push_back(text.substr(start + 20, end - start - 20));
      start = end + 1;
    }
    return lines;
  }
  // Compares whole lines, so an expected text that is only a part of a logged line does not count.
  bool Logged(const std::string& line) const {
    for (const std::string& l : LogLines()) {
      if (l == line) return true;
    }
    return false;
  }

  // The record's mere presence makes the folder an installed copy, for which elevation may be
  // asked; its content plays no part in that. Without it the folder counts as a portable copy.
  void MakeInstalled() const { test::WriteFileText(state_.installDir / "hv-install-manifest.txt", "x"); }

  test::ScratchDir dir_;
  State state_;
  WorkSeams seams_;
  int applied_ = 0;
  // Empty as long as no relaunch was tried, which is different from a relaunch with empty
  // parameters.
  std::optional<std::string> relaunchParameters_;
  fs::path relaunchFolder_;
};

// Uses the update step to look at the platform record that Work builds, and calls its hooks as the
// update would. Since Work turns exceptions into an outcome, a hook that throws by surprise shows
// as a code other than kUpdated.
TEST_F(WorkerTest, ThePlatformRecordHoldsTheWorkersHooks) {
  const fs::path file = dir_ / "abc.bin";
  test::WriteFileText(file, "abc");
  const std::string abcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  // The checks in the lambda count for nothing if it is never called, so the call itself is
  // checked at the end.
  bool ran = false;
  seams_.applyUpdate = [&](const fs::path& install, const GameUpdatePlatform& p, std::string&) {
    ran = true;
    EXPECT_EQ(install, state_.installDir);
    // 32 digits and four dashes, the usual form of a GUID, without the braces that are often put
    // around it.
    EXPECT_EQ(p.token.size(), 36u);
    EXPECT_EQ(p.token.find_first_of("{}"), std::string::npos);
    EXPECT_EQ(p.token[8], '-');
    EXPECT_EQ(p.processId, CurrentProcessId());
    EXPECT_NO_THROW(p.checkDestination(state_.installDir));
    // The link leads to the very folder that was accepted one line above; it is refused for being
    // a link.
    fs::create_directory_symlink(state_.installDir, dir_ / "linked");
    EXPECT_THROW(p.checkDestination(dir_ / "linked"), std::runtime_error);
    EXPECT_EQ(p.hashFile(file), abcHash);
    EXPECT_EQ(p.hashDownload(file), abcHash);  // no signature trailer: the whole file
    // Three bytes are no package, so opening fails, and closing must then cope with nothing being
    // open.
    EXPECT_THROW(p.openPackage(file), std::runtime_error);
    p.closePackage();
    // The worker leaves this hook empty.
    EXPECT_FALSE(p.onStaged);
    // An update may not bring files into the data folder, where the user's own files and the logs
    // lie; "hv" itself is fine.
    EXPECT_THROW(p.checkFileList({InstalledFile{"data/x.bin", ""}}), std::runtime_error);
    EXPECT_NO_THROW(p.checkFileList({InstalledFile{"hv", ""}}));
    EXPECT_TRUE(p.isProcessRunning(CurrentProcessId()));
    // On POSIX systems a signal to process 0 goes to the caller's own group, so asking the system
    // about 0 would not give a plain no.
    EXPECT_FALSE(p.isProcessRunning(0));
    EXPECT_NO_THROW(p.sourceSearchFolders());
    // Leaves the "phase 1" line that is looked for after the run.
    p.onPhase(UpdatePhase::Checking);
    EXPECT_EQ(p.failAtStep, -1);
    return GoodResult();
  };
  const Outcome outcome = Work(state_, seams_);
  EXPECT_TRUE(ran);
  EXPECT_EQ(outcome.code, Outcome::kUpdated) << outcome.detail;
  EXPECT_TRUE(Logged("phase 1"));
}

// The value -1 stands for no failure at any step. It is the answer outside test mode, whatever the
// variable says, and in test mode when the variable is not set.
TEST(WorkerFailureStep, IsReadOnlyInTestMode) {
  ::unsetenv("HV_UPDATE_TEST");
  ::setenv("HV_UPDATE_TEST_FAIL_AT", "3", 1);
  EXPECT_EQ(TestFailureStep(), -1);
  test::RunUnprivileged([] {
    ::setenv("HV_UPDATE_TEST", "1", 1);
    struct Case {
      const char* value;
      std::int32_t step;
    };
    // Text that is no number reads as 0, which is a step like any other, while "-1" is the same as
    // no variable.
    for (const Case& c : {Case{"3", 3}, Case{"letters", 0}, Case{"-1", -1}}) {
      ::setenv("HV_UPDATE_TEST_FAIL_AT", c.value, 1);
      EXPECT_EQ(TestFailureStep(), c.step) << c.value;
    }
    ::unsetenv("HV_UPDATE_TEST_FAIL_AT");
    EXPECT_EQ(TestFailureStep(), -1);
  });
  ::unsetenv("HV_UPDATE_TEST_FAIL_AT");
}

TEST_F(WorkerTest, PidZeroIsNotWaitedFor) {
  bool waited = false;
  // The assignment is also the answer: it notes the call and returns true.
  seams_.waitForGame = [&](std::uint64_t, std::chrono::milliseconds) { return waited = true; };
  state_.pid = 0;
  EXPECT_EQ(Work(state_, seams_).code, Outcome::kUpdated);
  EXPECT_FALSE(waited);
  EXPECT_EQ(applied_, 1);
  // Phase 0 is logged even when there is no game to wait for.
  EXPECT_EQ(LogLines().front(), "phase 0");
}

TEST_F(WorkerTest, AnEndedGameIsNoFailure) {
  const pid_t child = ::fork();
  // _exit leaves at once, so the child does not run the test program's own clean-up.
  if (child == 0) ::_exit(0);
  int status = 0;
  // Once the child is collected its process number is free, and the real wait finds no such
  // process, which has to count as an ended game.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  seams_.waitForGame = {};  // the real wait
  state_.pid = static_cast<std::uint64_t>(child);
  EXPECT_EQ(Work(state_, seams_).code, Outcome::kUpdated);
  EXPECT_EQ(applied_, 1);
}

TEST_F(WorkerTest, AGameThatKeepsRunningFailsAtTheLimit) {
  const pid_t child = ::fork();
  if (child == 0) {
    // pause returns after a handled signal, so it is called again; the child stays until the test
    // kills it.
    for (;;) ::pause();
  }
  // Each reading of the clock is 30 s later, so the limit comes at the third.
  auto t = std::chrono::steady_clock::now();
  seams_.waitForGame = {};
  // Neighbouring readings lie 30 s apart, so 60 s pass between the first and the third without any
  // real waiting. The child is killed before the checks, so a failed one leaves no process behind.
  seams_.now = [&t] { return t += std::chrono::seconds(30); };
  state_.pid = static_cast<std::uint64_t>(child);
  const Outcome outcome = Work(state_, seams_);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(outcome.code, Outcome::kFailed);
  EXPECT_EQ(outcome.detail, "Halvane is still running.");
  // Nothing was touched, so the old version can be started as it is.
  EXPECT_TRUE(outcome.startGame);
  EXPECT_TRUE(Logged("failed: Halvane is still running."));
  EXPECT_EQ(applied_, 0);
}

// Read-only game folders are checked as an unprivileged user: root writes anywhere.
TEST_F(WorkerTest, AReadOnlyPortableCopyIsUpdatedWithoutElevation) {
  test::RunUnprivileged(
      [this] {
        // Read and execute let the folder be listed and entered, but nothing can be made in it.
        // The data folder below keeps its own rights, so the log can still be written.
        fs::permissions(state_.installDir, fs::perms::owner_read | fs::perms::owner_exec);
        const Outcome outcome = Work(state_, seams_);
        // Given back before the checks, so the scratch folder can be removed whatever they say.
        fs::permissions(state_.installDir, fs::perms::owner_all);
        EXPECT_EQ(outcome.code, Outcome::kUpdated);
        EXPECT_EQ(applied_, 1);
        EXPECT_FALSE(relaunchParameters_);
        EXPECT_TRUE(Logged("the portable copy's folder is not writable; no elevation for a portable copy"));
        // The write test makes a file named after the process; none may be left in the game's
        // folder.
        EXPECT_FALSE(fs::exists(state_.installDir / (".hv-write-probe-updater-" + std::to_string(::getpid()))));
      },
      {dir_.path()});
}

TEST_F(WorkerTest, AReadOnlyInstalledCopyWithTheNoElevateHook) {
  MakeInstalled();
  test::RunUnprivileged(
      [this] {
        fs::permissions(state_.installDir, fs::perms::owner_read | fs::perms::owner_exec);
        ::setenv("HV_UPDATE_TEST_NO_ELEVATE", "1", 1);
        ::setenv("HV_UPDATE_TEST", "1", 1);
        // The hook stops the worker at the point where it would ask for rights, so a test can see
        // the decision without any prompt.
        const Outcome test = Work(state_, seams_);
        EXPECT_EQ(test.code, Outcome::kFailed);
        EXPECT_EQ(test.detail, "the game folder is not writable; elevation would be asked for (test)");
        EXPECT_TRUE(test.startGame);
        EXPECT_FALSE(relaunchParameters_);

        // Outside test mode the hook is ignored; this system's relaunch fails.
        ::unsetenv("HV_UPDATE_TEST");
        // An empty seam brings in the real relaunch.
        seams_.startElevated = {};
        const Outcome real = Work(state_, seams_);
        EXPECT_EQ(real.code, Outcome::kFailed);
        EXPECT_EQ(real.detail, "could not ask for administrator rights");
        EXPECT_TRUE(real.startGame);
        EXPECT_TRUE(Logged("failed: could not ask for administrator rights"));
        // The count covers both runs: neither of them got as far as the update.
        EXPECT_EQ(applied_, 0);
        ::unsetenv("HV_UPDATE_TEST_NO_ELEVATE");
        fs::permissions(state_.installDir, fs::perms::owner_all);
      },
      {dir_.path()});
}

TEST_F(WorkerTest, AReadOnlyInstalledCopyIsHandedToAnElevatedInstance) {
  MakeInstalled();
  test::RunUnprivileged(
      [this] {
        fs::permissions(state_.installDir, fs::perms::owner_read | fs::perms::owner_exec);
        int fakeWindow = 0;
        // The worker posts messages only when there is a window. All that counts here is that the
        // pointer is not null; it must never be used as a real window.
        state_.window = reinterpret_cast<SDL_Window*>(&fakeWindow);
        // The process, the language and the extra arguments have to turn up again in the relaunch
        // parameters. The replaced wait does not look for process 4242.
        state_.pid = 4242;
        state_.language = 9;
        state_.extraArgs = {"a b", "--x"};
        const Outcome outcome = Work(state_, seams_);
        fs::permissions(state_.installDir, fs::perms::owner_all);
        EXPECT_EQ(outcome.code, Outcome::kElevated);
        // The elevated instance takes over and deals with the game, so this one must not start it
        // as well.
        EXPECT_FALSE(outcome.startGame);
        EXPECT_EQ(outcome.detail, "");
        EXPECT_EQ(applied_, 0);
        EXPECT_TRUE(Logged("relaunched elevated"));
        ASSERT_TRUE(relaunchParameters_);
        // Only what contains a space is quoted: the folder and "a b", but not --x. The --elevated
        // keeps the new instance from relaunching once more, and the -- keeps the game's arguments
        // from being read as the updater's.
        EXPECT_EQ(*relaunchParameters_, "--game-update \"" + state_.installDir.string() +
                                            "\" --pid 4242 --lang 9 --elevated -- \"a b\" --x");
        EXPECT_EQ(relaunchFolder_, state_.installDir);
        const std::vector<WindowMessage> messages = state_.messages.Take();
        // Just these two messages: the update is not reached in this process, so no later phase is
        // posted.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].message, kPhaseMessage);
        EXPECT_EQ(messages[0].lParam, 0);
        EXPECT_EQ(messages[1].message, kPhaseMessage);
        EXPECT_EQ(messages[1].wParam, 0u);
        EXPECT_EQ(messages[1].lParam, 1);

        // A refused prompt has its own text.
        seams_.startElevated = [](const fs::path&, const std::string&, const fs::path&, int* error) {
          *error = kElevationRefused;
          return false;
        };
        // The State lives longer than fakeWindow, so the pointer is taken back; the second run
        // also posts nothing then.
        state_.window = nullptr;
        fs::permissions(state_.installDir, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(Work(state_, seams_).detail, "administrator rights were not given");
        fs::permissions(state_.installDir, fs::perms::owner_all);
      },
      {dir_.path()});
}

TEST_F(WorkerTest, AnElevatedInstanceNeverRelaunches) {
  MakeInstalled();
  test::RunUnprivileged(
      [this] {
        fs::permissions(state_.installDir, fs::perms::owner_read | fs::perms::owner_exec);
        // The mark that the relaunch parameters set. With it the worker goes on to the update even
        // if the folder is still not writable, so two instances cannot keep starting each other.
        state_.elevated = true;
        const Outcome outcome = Work(state_, seams_);
        fs::permissions(state_.installDir, fs::perms::owner_all);
        EXPECT_EQ(outcome.code, Outcome::kUpdated);
        EXPECT_FALSE(relaunchParameters_);
        EXPECT_EQ(applied_, 1);
      },
      {dir_.path()});
}

TEST_F(WorkerTest, ASuccessfulUpdateLogsItsSummary) {
  const Outcome outcome = Work(state_, seams_);
  EXPECT_EQ(outcome.code, Outcome::kUpdated);
  EXPECT_EQ(outcome.page, "https://example.invalid/release");
  // The version reaches the State from the update's result.
  EXPECT_EQ(state_.Version(), "9.9.9");
  EXPECT_TRUE(Logged("installed 9.9.9: 2 replaced, 1 added, 3 unchanged, 1 removed, 6 checked, 1 fetched again; "
                     "downloaded 600 bytes in 1 requests (parts of the package)"));

  // Changes the two values that alter the wording: partial swaps the text in brackets, and
  // pictureMissing adds the ending about the title picture.
  GameUpdateResult whole = GoodResult();
  whole.partial = false;
  whole.outcome.pictureMissing = 1;
  EXPECT_EQ(UpdateSummary(whole),
            "installed 9.9.9: 2 replaced, 1 added, 3 unchanged, 1 removed, 6 checked, 1 fetched again; "
            "downloaded 600 bytes in 1 requests (the whole package), title picture still missing");
}

// Each row fixes the answers of the start, the wait, the finish and the roll back, and names the
// outcome and the log line that must follow from them.
TEST_F(WorkerTest, StartAndConfirmation) {
  struct Case {
    const char* name;
    bool started;
    int wait;          // WaitForStartConfirmation's answer
    int exitCode;      // what it reports for a stopped game
    bool finishedAll;  // FinishUpdate
    bool rolledBack;   // RollBackUpdate
    std::int32_t code;
    std::string detail;
    bool startGame;
    std::string line;
  };
  const std::string stopped = "the new version stopped at its start (exit code 3)";
  // Only the rolled back rows want the game started, because the old version is back and nothing
  // runs. A failed roll back gives 3 and starts nothing, as the files are in doubt. A start that
  // is never confirmed gives 5 without a roll back, since the new version may still be running.
  const Case cases[] = {
      {"confirmed", true, 0, 0, true, true, 0, "", false, "the new version started; backup removed"},
      {"files in use", true, 0, 0, false, true, 0, "", false,
       "the new version started; backup removed except files in use (the game's next start removes them)"},
      {"stopped, rolled back", true, 1, 3, true, true, 2, stopped, true, "rolled back: " + stopped},
      {"stopped, roll back failed", true, 1, 3, true, false, 3, stopped + "; no undo", false,
       "rollback failed: no undo"},
      {"not started", false, 1, 1, true, true, 2, "the new version could not be started", true,
       "rolled back: the new version could not be started"},
      {"never confirmed", true, 2, 0, true, true, 5, "", false,
       "the new version's start was not confirmed; the backup stays until it starts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with an empty log, so neither Logged nor the check of the order can find a
    // line of the row before.
    fs::remove(UpdaterLogPath(state_.installDir));
    std::optional<int> probeAnswer;
    bool hadProbe = false;
    seams_.restartGame = [&](const State&, bool) { return RestartResult{c.started, nullptr}; };
    seams_.waitForStart = [&](const fs::path& journal, const ExitProbe& probe, int seconds, int* exitOut) {
      EXPECT_EQ(journal, UpdateJournalPath(state_.installDir));
      EXPECT_EQ(seconds, 120);
      hadProbe = static_cast<bool>(probe);
      // The probe is asked here because it belongs to the call; the answer is kept and checked
      // after the run.
      if (probe) probeAnswer = probe();
      *exitOut = c.exitCode;
      return c.wait;
    };
    seams_.finishUpdate = [&](const fs::path&) { return c.finishedAll; };
    seams_.rollBack = [&](const fs::path&, std::string* error) {
      // The text is joined to the first reason with a semicolon, which gives "the new version
      // stopped at its start (exit code 3); no undo".
      if (!c.rolledBack) *error = "no undo";
      return c.rolledBack;
    };
    const Outcome outcome = Work(state_, seams_);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.detail, c.detail);
    EXPECT_EQ(outcome.startGame, c.startGame);
    EXPECT_TRUE(Logged(c.line)) << c.line;
    // A failed start is watched through the always-1 probe; a start without
    // a handle through none.
    EXPECT_EQ(hadProbe, !c.started);
    if (!c.started) {
      EXPECT_EQ(probeAnswer, 1);
    }
    const std::vector<std::string> lines = LogLines();
    const auto phase5 = std::find(lines.begin(), lines.end(), "phase 5");
    ASSERT_NE(phase5, lines.end());
    // Searches only the lines before "phase 5", and not found is that same position. The summary
    // must therefore be logged before the new version is started.
    EXPECT_NE(std::find(lines.begin(), phase5, "installed 9.9.9: 2 replaced, 1 added, 3 unchanged, 1 removed, 6 "
                                               "checked, 1 fetched again; downloaded 600 bytes in 1 requests "
                                               "(parts of the package)"),
              phase5);
  }
}

TEST_F(WorkerTest, AStartedChildIsWatchedThroughItsHandle) {
  seams_.restartGame = [](const State&, bool) {
    // Shared ownership keeps the process handle alive in the RestartResult after this lambda has
    // returned, for as long as the wait probes it.
    auto child = std::make_shared<ChildProcess>();
    EXPECT_TRUE(child->Start("/bin/sh", {"-c", "exit 3"}, {}));
    return RestartResult{true, child};
  };
  seams_.waitForStart = {};  // the real wait: no journal says "started", the child ends with 3
  const Outcome outcome = Work(state_, seams_);
  // The roll back is still the replaced one, which succeeds; only the start and the wait are real
  // here.
  EXPECT_EQ(outcome.code, Outcome::kRolledBack);
  EXPECT_EQ(outcome.detail, "the new version stopped at its start (exit code 3)");
}

TEST_F(WorkerTest, AFailedUpdateLeavesTheGameOrAJournal) {
  struct Case {
    const char* name;
    bool journal;
    std::int32_t code;
    bool startGame;
  };
  // Without a journal the installation was not touched: a plain failure, and the game may start. A
  // readable journal means that files may already have been exchanged, so the code is 3 and
  // nothing is started.
  for (const Case& c : {Case{"no journal", false, 1, true}, Case{"readable journal", true, 3, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path journal = UpdateJournalPath(state_.installDir);
    fs::remove(journal);
    if (c.journal) {
      update::Journal record;
      record.state = update::JournalState::Swapped;
      record.install = state_.installDir;
      record.staging = state_.installDir.parent_path() / ".hv-update-new";
      record.backup = state_.installDir.parent_path() / ".hv-update-old-new";
      record.download = state_.installDir.parent_path() / ".hv-update-dl-new";
      record.old_version = "1.0.0";
      record.new_version = "9.9.9";
      record.pid = 42;
      ASSERT_TRUE(update::WriteJournal(journal, record));
    }
    bool started = false;
    seams_.restartGame = [&](const State&, bool) { return RestartResult{started = true, nullptr}; };
    seams_.applyUpdate = [](const fs::path&, const GameUpdatePlatform&, std::string& page) -> GameUpdateResult {
      // Set before the throw, so the outcome can still name the release's page although no result
      // comes back.
      page = "https://example.invalid/so-far";
      throw std::runtime_error("The download failed.");
    };
    const Outcome outcome = Work(state_, seams_);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.detail, "The download failed.");
    EXPECT_EQ(outcome.startGame, c.startGame);
    EXPECT_EQ(outcome.page, "https://example.invalid/so-far");
    EXPECT_TRUE(Logged("failed: The download failed."));
    // A failed update must never go on to start a new version.
    EXPECT_FALSE(started);
    // The version comes with the result, and none was returned.
    EXPECT_EQ(state_.Version(), "");
  }
}

// A second updater of an installation that another one is updating changes
// nothing and says so as a plain failure, whatever that run's journal says:
// refused by the other run's lock, or (without one) by its journal check.
TEST_F(WorkerTest, AnotherUpdateOfTheInstallIsAFailureThatChangedNothing) {
  const fs::path journal = UpdateJournalPath(state_.installDir);
  update::Journal record;
  record.state = update::JournalState::Swapping;
  record.install = state_.installDir;
  record.staging = state_.installDir.parent_path() / ".hv-update-other";
  record.backup = state_.installDir.parent_path() / ".hv-update-old-other";
  record.new_version = "9.9.9";
  record.pid = 42;
  ASSERT_TRUE(update::WriteJournal(journal, record));
  // Kept as text, so that any rewriting of the other run's journal would be noticed, even one with
  // the same meaning.
  const std::string before = test::ReadFileText(journal);

  struct Case {
    const char* name;
    bool otherHoldsTheLock;
  };
  for (const Case& c : {Case{"the other run holds the lock", true}, Case{"the journal check refuses", false}}) {
    SCOPED_TRACE(c.name);
    pid_t other = -1;
    if (c.otherHoldsTheLock) {
      // Declared outside the callback so that it outlives it: the child takes the lock into its
      // copy of this variable and holds it while it is kept waiting.
      InstallUpdateLock lock;  // the other run's, held in its process
      other = test::HoldInChild([&] {
        // No exception may leave the callback in the forked child; a lock that could not be taken
        // is reported through Held instead.
        try {
          lock = InstallUpdateLock::Take(state_.installDir);
        } catch (...) {
        }
        return lock.Held();
      });
      ASSERT_GT(other, 0);
    }
    applied_ = 0;
    seams_.applyUpdate = [this](const fs::path&, const GameUpdatePlatform&, std::string&) -> GameUpdateResult {
      ++applied_;
      // The same exception type as for a failed download, so the text alone tells the worker that
      // the journal beside it belongs to another run. Otherwise the readable journal would give
      // code 3.
      throw std::runtime_error(kUpdateRunning);
    };
    const Outcome outcome = Work(state_, seams_);
    if (other > 0) {
      ::kill(other, SIGKILL);
      ::waitpid(other, nullptr, 0);
    }
    EXPECT_EQ(outcome.code, Outcome::kFailed);
    EXPECT_EQ(outcome.detail, "Another update of this install is running.");
    EXPECT_TRUE(outcome.startGame);
    // With the lock taken the worker stops before the update step; without it the update is called
    // once and refuses by itself.
    EXPECT_EQ(applied_, c.otherHoldsTheLock ? 0 : 1);
    EXPECT_EQ(test::ReadFileText(journal), before);
  }
}

TEST_F(WorkerTest, ACancelDuringTheDownload) {
  // Connects the hook to this State by hand, which the window's run does for a real worker.
  CancelHook = [this] { return state_.cancelRequested.load(); };
  state_.cancelRequested = true;
  seams_.applyUpdate = [](const fs::path&, const GameUpdatePlatform& p, std::string&) -> GameUpdateResult {
    p.onPhase(UpdatePhase::Downloading);
    if (ShouldCancel()) throw std::runtime_error("Installation cancelled.");
    return GoodResult();
  };
  const Outcome outcome = Work(state_, seams_);
  // Removed before the checks, because the lambda points to this fixture and the hook outlives it.
  CancelHook = {};
  // A cancelled update has no code of its own: it is a failure with its own text, and the old game
  // may start.
  EXPECT_EQ(outcome.code, Outcome::kFailed);
  EXPECT_EQ(outcome.detail, "Installation cancelled.");
  EXPECT_TRUE(outcome.startGame);
}

TEST_F(WorkerTest, PhasesComeInOrder) {
  seams_.applyUpdate = [](const fs::path&, const GameUpdatePlatform& p, std::string&) {
    // The update reports phases 1 to 4; the worker itself adds 0 before it and 5 after it.
    for (UpdatePhase phase : {UpdatePhase::Checking, UpdatePhase::Downloading, UpdatePhase::Verifying,
                              UpdatePhase::Installing}) {
      p.onPhase(phase);
    }
    return GoodResult();
  };
  ASSERT_EQ(Work(state_, seams_).code, Outcome::kUpdated);
  std::vector<std::string> phases;
  for (const std::string& line : LogLines()) {
    // A search that may only match at position 0, so it asks whether the line begins with "phase
    // ".
    if (line.rfind("phase ", 0) == 0) phases.push_back(line);
  }
  EXPECT_EQ(phases, (std::vector<std::string>{"phase 0", "phase 1", "phase 2", "phase 3", "phase 4", "phase 5"}));
}

// The worker runs on a thread of its own, where an exception that got out would end the whole
// process.
TEST_F(WorkerTest, AnyThrownThingBecomesAnOutcome) {
  seams_.applyUpdate = [](const fs::path&, const GameUpdatePlatform&, std::string&) -> GameUpdateResult {
    throw std::bad_function_call();
  };
  Outcome outcome = Work(state_, seams_);
  EXPECT_EQ(outcome.code, Outcome::kFailed);
  // The text of this exception is up to the standard library, so only its presence is checked.
  EXPECT_FALSE(outcome.detail.empty());
  seams_.applyUpdate = [](const fs::path&, const GameUpdatePlatform&, std::string&) -> GameUpdateResult {
    // An int has no message, so the outcome gets a fixed text.
    throw 7;
  };
  outcome = Work(state_, seams_);
  EXPECT_EQ(outcome.code, Outcome::kFailed);
  EXPECT_EQ(outcome.detail, "The update failed unexpectedly.");
  EXPECT_TRUE(outcome.startGame);
  // This one is thrown after the update has succeeded, which shows that the start is covered as
  // well as the update.
  seams_.restartGame = [](const State&, bool) -> RestartResult { throw std::logic_error("bad start"); };
  seams_.applyUpdate = {};
  seams_.applyUpdate = [](const fs::path&, const GameUpdatePlatform&, std::string&) { return GoodResult(); };
  outcome = Work(state_, seams_);
  EXPECT_EQ(outcome.code, Outcome::kFailed);
  EXPECT_EQ(outcome.detail, "bad start");
  EXPECT_TRUE(Logged("failed: bad start"));
}

}  // namespace
}  // namespace hv::setup::win_updater
