/*
 * Covers what follows the swap of an update: reading the journal, waiting for the new version to
 * confirm its start, and then either removing the leftovers or rolling back to the old files. The
 * tests build a small installation with its staging, backup and download folders and write a
 * journal that describes them, then check both the files and the journal afterwards. The journal's
 * state is what links the steps, since a later call decides from it what is left to do. Time is
 * simulated: the wait runs on a scripted clock, and the other calls get a sleep that returns at
 * once.
 */
#include "updater/update/update_finish.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "update/journal/journal.h"
#include "updater/setup/install_folder.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;
using update::JournalState;

// Passed as the sleep function to FinishUpdate and RollBackUpdate, so that any waiting they do
// costs no real time.
constexpr auto kNoWait = [](std::chrono::milliseconds) {};

// A scratch installation games/hv with its three temporary folders beside it.
class UpdateFinishTest : public testing::Test {
 protected:
  void SetUp() override {
    // Links in the scratch path are resolved first. The tests compare this path with one derived
    // from the working folder, which would differ if a link were left in it.
    install_ = fs::weakly_canonical(dir_.path()) / "games/hv";
    // The journal lies in this folder, as data/update-journal.txt, so it has to exist before one
    // can be written.
    fs::create_directories(install_ / "data");
    journalPath_ = UpdateJournalPath(install_);
  }

  // A journal that passes the checks of ScanUpdateLeftovers. The three temporary folders are
  // siblings of the installation, not inside it; tests change single fields to see what is
  // refused.
  update::Journal Record(JournalState state, std::vector<update::JournalStep> steps = {}) const {
    update::Journal journal;
    journal.state = state;
    journal.install = install_;
    journal.staging = install_.parent_path() / ".hv-update-new";
    journal.backup = install_.parent_path() / ".hv-update-old-new";
    journal.download = install_.parent_path() / ".hv-update-dl-new";
    journal.old_version = "1.0.0";
    journal.new_version = "1.1.0";
    journal.pid = 42;
    journal.steps = std::move(steps);
    return journal;
  }

  void Write(const update::Journal& journal) const { ASSERT_TRUE(update::WriteJournal(journalPath_, journal)); }

  // Puts a file one level down, so that removing a folder has to be recursive. The permission test
  // also uses that inner folder to block the removal.
  void MakeTemporaries(const update::Journal& journal) const {
    for (const fs::path& folder : {journal.staging, journal.backup, journal.download}) {
      fs::create_directories(folder / "sub");
      test::WriteFileText(folder / "sub/file", "x");
    }
  }

  test::ScratchDir dir_;
  fs::path install_;
  fs::path journalPath_;
};

TEST_F(UpdateFinishTest, TheJournalIsReadAndChecked) {
  Write(Record(JournalState::Swapped));
  const UpdateJournal read = ScanUpdateLeftovers(journalPath_);
  ASSERT_TRUE(read.valid);
  EXPECT_EQ(read.state, JournalState::Swapped);
  EXPECT_EQ(read.install, install_);
  EXPECT_EQ(read.pid, 42u);

  // A staging folder named like a backup still passes as staging.
  update::Journal oldNamed = Record(JournalState::Swapped);
  oldNamed.staging = install_.parent_path() / ".hv-update-old-x";
  Write(oldNamed);
  EXPECT_TRUE(ScanUpdateLeftovers(journalPath_).valid);

  // The prefix alone names no staging folder.
  update::Journal bare = Record(JournalState::Swapped);
  bare.staging = install_.parent_path() / ".hv-update-";
  // The journal is written as text here, with just the header, state, install, staging and backup.
  // The shortened form is accepted further down, so the bare staging name is what fails.
  test::WriteFileText(journalPath_, "hv-update-journal 1\nstate=swapped\ninstall=" + install_.string() +
                                        "\nstaging=" + bare.staging.string() + "\nbackup=" + bare.backup.string() +
                                        "\n");
  EXPECT_FALSE(ScanUpdateLeftovers(journalPath_).valid);

  // A relative path is taken from the working folder.
  Write(oldNamed);
  const fs::path before = fs::current_path();
  // The working folder belongs to the whole process, so it is put back right after the scan,
  // before the expectations run.
  fs::current_path(install_.parent_path());
  const UpdateJournal relative = ScanUpdateLeftovers("hv/data/update-journal.txt");
  fs::current_path(before);
  EXPECT_TRUE(relative.valid);
  // The journal was named by a relative path, yet the installation comes back as the absolute one.
  EXPECT_EQ(relative.install, install_);

  // The shortest body accepted here: no download folder, versions, process id or steps.
  const std::string body = "state=started\ninstall=" + install_.string() + "\nstaging=" +
                           (install_.parent_path() / ".hv-update-new").string() + "\nbackup=" +
                           (install_.parent_path() / ".hv-update-old-new").string() + "\n";
  test::WriteFileText(journalPath_, "hv-update-journal 1\n" + body);
  EXPECT_TRUE(ScanUpdateLeftovers(journalPath_).valid);
  // Only the first line gets a CR. The same body passed just above, so the header has to match
  // exactly.
  test::WriteFileText(journalPath_, "hv-update-journal 1\r\n" + body);
  EXPECT_FALSE(ScanUpdateLeftovers(journalPath_).valid) << "a first line ending in CR";
  test::WriteFileText(journalPath_, "hv-update-journal 1\nstate=started\nstaging=" +
                                        (install_.parent_path() / ".hv-update-new").string() + "\n");
  EXPECT_FALSE(ScanUpdateLeftovers(journalPath_).valid) << "no install line";
  fs::remove(journalPath_);
  EXPECT_FALSE(ScanUpdateLeftovers(journalPath_).valid) << "no journal";
}

// The wait over a clock that only the wait's sleeps move.
struct Script {
  std::function<std::optional<int>(std::chrono::milliseconds at)> probe;  // empty: no probe
  std::function<void(std::chrono::milliseconds at)> atSleep;              // changes the journal
};

// What one wait did. The -99 in exit survives if the wait stores no exit code, which tells that
// apart from a stored 0. The field at is the simulated time since the start.
struct WaitRun {
  int result = -1;
  int exit = -99;
  std::vector<std::chrono::milliseconds> sleeps;
  std::chrono::milliseconds at{0};
};

WaitRun Wait(const fs::path& journal, const Script& script) {
  WaitRun run;
  const auto origin = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  StartWaitClock clock;
  clock.now = [&] { return origin + run.at; };
  // The time moves before the script runs, so a change planned for 1000 ms is in the journal when
  // the wait looks again at 1000 ms. No real time passes, so the 120 second limit costs nothing.
  clock.sleep = [&](std::chrono::milliseconds ms) {
    run.sleeps.push_back(ms);
    run.at += ms;
    if (script.atSleep) script.atSleep(run.at);
  };
  ExitProbe probe;
  // Left empty when the script has none, because the wait treats a missing probe differently from
  // one that says "still running".
  if (script.probe) probe = [&] { return script.probe(run.at); };
  run.result = WaitForStartConfirmation(journal, probe, 120, &run.exit, clock);
  return run;
}

TEST_F(UpdateFinishTest, StartConfirmation) {
  using std::chrono::milliseconds;
  // Gives no value while the program runs and its exit code from the given time on.
  const auto endsAt = [](milliseconds when, int code) {
    return [when, code](milliseconds at) { return at >= when ? std::optional<int>(code) : std::nullopt; };
  };
  const auto running = [](milliseconds) { return std::optional<int>(); };
  struct Case {
    const char* name;
    std::optional<JournalState> journal;  // none: no valid journal
    Script script;
    int result;
    int exit;  // -99: not stored
    milliseconds at;
  };
  // Writes the mark once, at exactly that time. This works only for times that are a multiple of
  // the poll interval, since the clock takes no other values.
  const auto markStarted = [this](milliseconds when) {
    return [this, when](milliseconds at) {
      if (at == when) Write(Record(JournalState::Started));
    };
  };
  // The result is 0 for a start that counts as good, 1 for a program that ended with an error
  // before marking the journal, and 2 for the limit reached with neither mark nor probe. A program
  // still running at the limit counts as good. "Ended with 3 after marking" writes the mark inside
  // the probe, after the wait has read the journal: the result 0 requires another look at the
  // journal once the program has ended. Without a valid journal the exit code alone decides.
  const std::vector<Case> cases = {
      {"started", JournalState::Started, {running, {}}, 0, -99, milliseconds(0)},
      {"started later", JournalState::Swapped, {running, markStarted(milliseconds(1000))}, 0, -99, milliseconds(1000)},
      {"no probe, never started", JournalState::Swapped, {{}, {}}, 2, -99, milliseconds(120000)},
      {"still running at the limit", JournalState::Swapped, {running, {}}, 0, -99, milliseconds(120000)},
      {"ended with 0", JournalState::Swapped, {endsAt(milliseconds(2000), 0), {}}, 0, 0, milliseconds(2000)},
      {"ended with 3", JournalState::Swapped, {endsAt(milliseconds(2000), 3), {}}, 1, 3, milliseconds(2000)},
      {"ended with 3 after marking", JournalState::Swapped,
       {[this](milliseconds at) {
          if (at < milliseconds(500)) return std::optional<int>();
          Write(Record(JournalState::Started));  // the mark just before the end
          return std::optional<int>(3);
        },
        {}},
       0, 3, milliseconds(500)},
      {"invalid journal, exit 0", std::nullopt, {endsAt(milliseconds(250), 0), {}}, 0, 0, milliseconds(250)},
      {"invalid journal, exit 2", std::nullopt, {endsAt(milliseconds(250), 2), {}}, 1, 2, milliseconds(250)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the journal of the case before, so that a case without one really finds none.
    fs::remove(journalPath_);
    if (c.journal) Write(Record(*c.journal));
    const WaitRun run = Wait(journalPath_, c.script);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.exit, c.exit);
    EXPECT_EQ(run.at, c.at);
    for (const milliseconds sleep : run.sleeps) EXPECT_EQ(sleep, kStartPollInterval);
    // One sleep for each interval up to the result and none after it: a wait that ends at once has
    // slept zero times.
    EXPECT_EQ(run.sleeps.size(), static_cast<std::size_t>(c.at / kStartPollInterval));
  }
}

TEST_F(UpdateFinishTest, FinishingRemovesTheLeftoversAndTheJournal) {
  const update::Journal journal = Record(JournalState::Started);
  Write(journal);
  MakeTemporaries(journal);
  EXPECT_TRUE(FinishUpdate(journalPath_, kNoWait));
  EXPECT_FALSE(fs::exists(journalPath_));
  for (const fs::path& folder : {journal.staging, journal.backup, journal.download}) EXPECT_FALSE(fs::exists(folder));
  // Only the folders beside the installation go; the installation stays.
  EXPECT_TRUE(fs::exists(install_ / "data"));
}

TEST_F(UpdateFinishTest, ABackupThatCannotGoKeepsTheJournalAsStarted) {
  const update::Journal journal = Record(JournalState::Swapped);
  Write(journal);
  MakeTemporaries(journal);
  test::RunUnprivileged(
      [&] {
        // Without write permission on a folder its files cannot be deleted. Root ignores that,
        // which is why this part runs unprivileged.
        ASSERT_EQ(::chmod((journal.backup / "sub").c_str(), 0555), 0);
        EXPECT_FALSE(FinishUpdate(journalPath_, kNoWait));
        const UpdateJournal after = ScanUpdateLeftovers(journalPath_);
        ASSERT_TRUE(after.valid);
        // The state has moved from swapped to started although the removal failed. A later run can
        // tell from it that the new version is confirmed and only the cleanup remains, and the
        // journal still names the backup to remove.
        EXPECT_EQ(after.state, JournalState::Started);
        EXPECT_EQ(after.backup, journal.backup);
        EXPECT_TRUE(fs::exists(journal.backup / "sub/file"));
        // The backup that stays does not keep the staging folder from being removed.
        EXPECT_FALSE(fs::exists(journal.staging));
        ::chmod((journal.backup / "sub").c_str(), 0755);
      },
      {dir_.path()});
}

TEST_F(UpdateFinishTest, RollingBack) {
  std::string error;
  EXPECT_FALSE(RollBackUpdate(journalPath_, &error, kNoWait));
  EXPECT_EQ(error, "the update journal is missing");

  // Cut off in the middle of the swap: hv replaced, b.spv added, gone.spv
  // deleted; the new files are in place, the old ones in the backup.
  const update::Journal journal =
      Record(JournalState::Swapping, {{'r', "hv"}, {'a', "shaders/b.spv"}, {'d', "shaders/gone.spv"}});
  // Staging exists but is empty, so nothing is in the way of the new files when they are moved out
  // of the installation.
  fs::create_directories(journal.staging);
  fs::create_directories(journal.download);
  test::WriteFileText(install_ / "hv", "new exe");
  fs::create_directories(install_ / "shaders");
  test::WriteFileText(install_ / "shaders/b.spv", "new b");
  fs::create_directories(journal.backup / "shaders");
  test::WriteFileText(journal.backup / "hv", "old exe");
  test::WriteFileText(journal.backup / "shaders/gone.spv", "old gone");
  Write(journal);
  // Clears the text of the failed call above, so that a message printed below belongs to this one.
  error.clear();
  EXPECT_TRUE(RollBackUpdate(journalPath_, &error, kNoWait)) << error;
  // Each step is undone by its kind: the replaced hv and the deleted gone.spv come back from the
  // backup, and the added b.spv leaves the installation.
  EXPECT_EQ(test::ReadFileText(install_ / "hv"), "old exe");
  EXPECT_EQ(test::ReadFileText(install_ / "shaders/gone.spv"), "old gone");
  EXPECT_FALSE(fs::exists(install_ / "shaders/b.spv"));
  EXPECT_FALSE(fs::exists(journalPath_));
  for (const fs::path& folder : {journal.staging, journal.backup, journal.download}) EXPECT_FALSE(fs::exists(folder));
}

TEST_F(UpdateFinishTest, ANewFileThatStaysInPlaceStopsTheUndo) {
  const update::Journal journal = Record(JournalState::Swapped, {{'r', "hv"}});
  test::WriteFileText(install_ / "hv", "new exe");
  fs::create_directories(journal.backup);
  test::WriteFileText(journal.backup / "hv", "old exe");
  // Something already in staging: the new file has nowhere to go back to.
  fs::create_directories(journal.staging);
  // The undo moves the new hv back to staging before it restores the old one. With that name
  // taken, the move cannot happen.
  test::WriteFileText(journal.staging / "hv", "other");
  Write(journal);
  std::string error;
  EXPECT_FALSE(RollBackUpdate(journalPath_, &error, kNoWait));
  EXPECT_EQ(error, "could not restore hv: the new file is still in place");
  // The journal stays readable after the failure, so the undo can be tried again.
  EXPECT_TRUE(ScanUpdateLeftovers(journalPath_).valid);
  // The new file is neither overwritten nor lost when it cannot be moved away.
  EXPECT_EQ(test::ReadFileText(install_ / "hv"), "new exe");
}

// An undo that stops half way leaves old and new files mixed: the journal
// says "swapping" then, so the next setup run (or game start) finishes the
// undo instead of taking the folder for the new version.
TEST_F(UpdateFinishTest, AnUndoThatStopsLeavesTheJournalSwappingForTheNextRunToFinish) {
  // Three steps, of which only the one for hv is blocked, so the undo may already have dealt with
  // others when it stops.
  const update::Journal journal =
      Record(JournalState::Swapped, {{'r', "hv"}, {'r', "lib.so"}, {'a', "shaders/b.spv"}});
  test::WriteFileText(install_ / "hv", "new exe");
  test::WriteFileText(install_ / "lib.so", "new lib");
  fs::create_directories(install_ / "shaders");
  test::WriteFileText(install_ / "shaders/b.spv", "new b");
  fs::create_directories(journal.backup);
  test::WriteFileText(journal.backup / "hv", "old exe");
  test::WriteFileText(journal.backup / "lib.so", "old lib");
  fs::create_directories(journal.staging);
  test::WriteFileText(journal.staging / "hv", "other");  // the obstacle
  Write(journal);

  std::string error;
  EXPECT_FALSE(RollBackUpdate(journalPath_, &error, kNoWait));
  const UpdateJournal after = ScanUpdateLeftovers(journalPath_);
  ASSERT_TRUE(after.valid);
  EXPECT_EQ(after.state, JournalState::Swapping);
  // Rewriting the journal with the new state keeps its other fields, here the process id.
  EXPECT_EQ(after.pid, journal.pid);

  fs::remove(journal.staging / "hv");
  // With the obstacle gone, the check of the journal completes the undo. It has to cope with steps
  // undone in the first try as well as with those still open, since both kinds are listed in the
  // same journal.
  EXPECT_TRUE(CheckUpdateJournal(install_, {}));
  EXPECT_EQ(test::ReadFileText(install_ / "hv"), "old exe");
  EXPECT_EQ(test::ReadFileText(install_ / "lib.so"), "old lib");
  EXPECT_FALSE(fs::exists(install_ / "shaders/b.spv"));
  EXPECT_FALSE(fs::exists(journalPath_));
}

}  // namespace
}  // namespace hv::setup
