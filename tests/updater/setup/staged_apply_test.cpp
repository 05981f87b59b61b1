// The swap of staged files under the update journal: its refusals, the
// update of the scratch installation, the undo after a failure at every
// step, the journal it leaves, crash safety over generated installations
// (a simulated crash and a killed process at every step, undone by the
// journal's rollback and by the game's start), the rename retries and the
// removal of emptied folders.
#include "support/common/test_driver.h"
#include "updater/setup/staged_apply.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/common/scratch.h"
#include "support/common/unprivileged.h"
#include "support/updater/update_scratch.h"
#include "support/vfs/synthetic_game.h"
#include "update/journal/journal.h"
#include "update/journal/rollback.h"
#include "updater/entry/setup_hooks.h"
#include "updater/setup/install_folder.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// Drives ApplyStagedFiles over three sibling folders: the installation, the staged release and the
// backup for old files. A test builds the folders, snapshots them as FileTree maps, runs the swap
// through Swap::Run, and compares the trees, the counts and the journal afterwards. Interruptions
// come from a failing step, the global CancelHook, a simulated crash, a paused and killed child,
// or replaced rename and link calls. After a failure or cancel the swap must undo itself; after a
// crash or kill the journal has to remain, because the rollback works from it.
constexpr char kRecord[] = "hv-install-manifest.txt";

// The second member of each entry stays empty: these tests give the swap names only.
std::vector<InstalledFile> Files(const std::vector<std::string>& names) {
  std::vector<InstalledFile> files;
  for (const std::string& name : names) files.push_back({name, ""});
  return files;
}

// The three sibling folders of one swap and its journal settings.
struct Swap {
  // All three folders lie under one root, so the renames and hard links between them stay on one
  // file system.
  explicit Swap(const fs::path& root)
      : install(root / "HV"), staging(root / ".hv-update-t"), backup(root / ".hv-update-old-t") {
    // The journal lies inside the installation, as data/update-journal.txt. Tree comparisons made
    // while it exists must leave that entry out.
    journal.journal = UpdateJournalPath(install);
    journal.old_version = "0.0.9";
    journal.new_version = "0.2.0";
  }

  // ApplyStagedFiles with a fresh inspection of the installation.
  ApplyOutcome Run(const std::vector<std::string>& newFiles, const std::vector<std::string>& stagedNames,
                   std::int32_t failStep = -1, const UpdateJournalOptions* options = nullptr,
                   const std::vector<std::string>& bundles = {}, const RenameCalls& calls = {}) {
    // The folder is inspected again on each call, so a second Run after a rollback plans from what
    // is on disk then. A failStep of -1 fails nowhere, and null options mean no journal. When the
    // swap throws, the outcome is lost with the exception.
    ApplyOutcome outcome;
    ApplyStagedFiles(outcome, staging, install, Files(newFiles), stagedNames, InspectInstallFolder(install), backup,
                     failStep, options, {}, bundles, calls);
    return outcome;
  }
  // Turns the ending into text, so that a refusal and its message are checked in one comparison. A
  // run that ends normally gives "passed", which no expected message equals.
  std::string Result(const std::function<void()>& run) {
    try {
      run();
      return "passed";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  bool JournalExists() const { return fs::exists(journal.journal); }

  fs::path install, staging, backup;
  UpdateJournalOptions journal;
};

// Clears the cancel hook however a test ends.
struct CancelScope {
  // The hooks capture local variables of their test by reference. One left in the global after the
  // test would be called with those variables gone.
  ~CancelScope() { CancelHook = nullptr; }
};

// Each case spoils one thing and expects its message. The swap has to check the whole plan before
// it touches the disk, so that a refusal needs no undo.
TEST(ApplyStagedFiles, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    // Runs after the standard folders are built and may put an obstacle into either of them.
    std::function<void(Swap&)> prepare;
    std::vector<std::string> newFiles;
    std::vector<std::string> stagedNames;
    std::vector<std::string> bundles;
    // Whether the swap gets journal settings. The case of a bundle unknown to the journal needs
    // them for its message.
    bool journal;
    std::string message;
  };
  // The data/ folder is recognised in any letter case, with a backslash, and with a trailing dot
  // or blank, since Windows takes such spellings for the same folder.
  const std::string payloadData = "The installer payload cannot contain files under data/.";
  const std::string topLevel = "A program bundle must be a top-level folder outside data/.";
  const std::vector<std::string> release = {"hv", "shaders/a.spv", "shaders/b.spv"};
  // Names a file inside voice/ that the standard staging does not hold, so the bundle itself is
  // what is found missing.
  std::vector<std::string> withVoice = release;
  withVoice.push_back("voice/new.dict");
  auto none = [](Swap&) {};
  const std::vector<Case> cases = {
      {"data/", none, {"hv", "data/hv.log"}, {kRecord}, {}, true, payloadData},
      {"DATA\\", none, {"DATA\\hv.log"}, {kRecord}, {}, true, payloadData},
      {"data.", none, {"data./hv.log"}, {kRecord}, {}, false, payloadData},
      {"data blank", none, {"data /hv.log"}, {kRecord}, {}, true, payloadData},
      {"further name",
       none,
       release,
       {kRecord, "Data/hv.ini"},
       {},
       true,
       "The installer cannot replace files under data/."},
      {"bundle missing", none, withVoice, {kRecord}, {"voice"}, false, "Missing staged program bundle: voice"},
      {"bundle is a file",
       [](Swap& s) { test::WriteFileText(s.staging / "voice", "x"); },
       withVoice,
       {kRecord},
       {"voice"},
       false,
       "Missing staged program bundle: voice"},
      {"nested bundle", none, release, {kRecord}, {"a/b"}, false, topLevel},
      {"data bundle", none, release, {kRecord}, {"data"}, false, topLevel},
      {"bundle unknown to the journal",
       [](Swap& s) { fs::create_directories(s.staging / "voice"); },
       release,
       {kRecord},
       {"voice"},
       true,
       topLevel},
      {"folder in the way",
       [](Swap& s) { fs::create_directories(s.install / "shaders/b.spv/x"); },
       release,
       {kRecord},
       {},
       true,
       "A file or folder is in the way of shaders/b.spv."},
      {"link in the way",
       [](Swap& s) { fs::create_symlink("a.spv", s.install / "shaders/b.spv"); },
       release,
       {kRecord},
       {},
       true,
       "A file or folder is in the way of shaders/b.spv."},
      {"file where a bundle goes",
       [](Swap& s) {
         // The installed "extra" is a plain file while the staged one is a folder, so the bundle
         // cannot take its place by a swap of folders.
         test::WriteFileText(s.install / "extra", "file");
         fs::create_directories(s.staging / "extra");
         test::WriteFileText(s.staging / "extra/x.bin", "x");
       },
       {"hv", "extra/x.bin"},
       {kRecord},
       {"extra"},
       false,
       "A file or folder is in the way of extra."},
      {"linked folder",
       [](Swap& s) {
         // The real folder now lies outside the installation and is reached through a link.
         // Following the link would replace files the installation does not own.
         fs::rename(s.install / "shaders", s.install.parent_path() / "elsewhere");
         fs::create_symlink(s.install.parent_path() / "elsewhere", s.install / "shaders");
       },
       release,
       {kRecord},
       {},
       true,
       "A file or folder is in the way of shaders/a.spv."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    Swap swap(dir.path());
    test::BuildScratchInstall(swap.install, true);
    test::BuildStagedRelease(swap.staging);
    c.prepare(swap);
    // Taken after prepare, so the obstacle belongs to the state that must survive.
    const test::FileTree install = test::ReadTree(swap.install);
    const test::FileTree staged = test::ReadTree(swap.staging);
    EXPECT_EQ(
        swap.Result([&] { swap.Run(c.newFiles, c.stagedNames, -1, c.journal ? &swap.journal : nullptr, c.bundles); }),
        c.message);
    EXPECT_EQ(test::ReadTree(swap.install), install);
    EXPECT_EQ(test::ReadTree(swap.staging), staged);
    EXPECT_FALSE(swap.JournalExists());
    // Not even the backup folder may have been created when a refusal comes.
    EXPECT_FALSE(fs::exists(swap.backup));
  }
}

// Runs the same release over an installation with and without its record. Only the record's own
// entry changes sides: it is replaced when an old one exists and added when none does.
TEST(ApplyStagedFiles, UpdatesTheScratchInstallation) {
  for (const bool withRecord : {true, false}) {
    SCOPED_TRACE(withRecord ? "with record" : "without record");
    CancelScope scope;
    test::ScratchDir dir;
    Swap swap(dir.path());
    test::BuildScratchInstall(swap.install, withRecord);
    const std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
    const test::FileTree before = test::ReadTree(swap.install);

    int steps = 0;
    // The hook is asked once per step, and false lets the swap go on, which makes it a step
    // counter.
    CancelHook = [&] {
      ++steps;
      return false;
    };
    // Saved into the backup: replaced files linked (they stay in place until
    // the new one replaces them), obsolete ones moved.
    std::vector<std::string> movedOut;
    std::vector<std::string> linkedOut;
    RenameCalls calls;
    // Only moves into the backup are noted. The moves from staging into the installation pass
    // through the same call and are carried out unrecorded.
    calls.rename = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
      if (to.native().starts_with(swap.backup.native()))
        movedOut.push_back(to.lexically_relative(swap.backup).string());
      fs::rename(from, to, ec);
    };
    calls.link = [&](const fs::path& from, const fs::path& to, std::error_code& ec) {
      if (to.native().starts_with(swap.backup.native()))
        linkedOut.push_back(to.lexically_relative(swap.backup).string());
      fs::create_hard_link(from, to, ec);
    };
    const ApplyOutcome outcome = swap.Run(release, {kRecord}, -1, nullptr, {}, calls);

    // With a record: hv, shaders/a.spv and the record are replaced, and shaders/b.spv is added.
    // Without one the record moves to the added side, giving 2 and 2.
    EXPECT_EQ(outcome.replaced, withRecord ? 3 : 2);
    EXPECT_EQ(outcome.added, withRecord ? 1 : 2);
    EXPECT_EQ(outcome.removed, 4);
    // Four new files and the record's share of them, four obsolete files and one closing step: 4 +
    // 4 + 1 = 9, whichever way the record is counted.
    EXPECT_EQ(steps, 9);
    const std::vector<std::string> obsolete = {"nvngx_dlss.dll", "shaders/gone.spv", "voice/cmudict-en-us.dict",
                                               "voice/en-us/mdef"};
    std::vector<std::string> expectedLinked = {"hv", "shaders/a.spv"};
    if (withRecord) expectedLinked.push_back(kRecord);
    // The order matters here: links follow the order of the release with the record last, so the
    // record is touched after the files it lists.
    EXPECT_EQ(linkedOut, expectedLinked);
    EXPECT_EQ(movedOut, obsolete);

    const test::FileTree after = test::ReadTree(swap.install);
    EXPECT_EQ(after.at("hv"), "new exe");
    EXPECT_EQ(after.at("shaders/a.spv"), "new a");
    EXPECT_EQ(after.at("shaders/b.spv"), "new b");
    EXPECT_EQ(after.at(kRecord), "hv-port-install 1\nversion=0.2.0\n");
    for (const std::string& name : obsolete) EXPECT_EQ(after.count(name), 0u) << name;
    // Both files in voice/ were obsolete, so its folders are left empty and are removed with them.
    EXPECT_FALSE(fs::exists(swap.install / "voice")) << "emptied folders go";
    for (const auto& [name, text] : before) {
      // What the player owns must come through unchanged: settings, foreign libraries, mods, the
      // game's folder and data/. None of it may count as obsolete, even when no record tells which
      // files were installed.
      const bool players = name == "hv.ini" || name == "reshade.dll" || name.starts_with("mods/") ||
                           name.starts_with("CUSA58203/") || name.starts_with("data/");
      if (players) {
        // A lost file compares as "(gone)", so the test reports its name and carries on to the
        // next one.
        EXPECT_EQ(after.count(name) ? after.at(name) : "(gone)", text) << name;
      }
    }
    EXPECT_EQ(test::ReadFileText(swap.backup / "voice/en-us/mdef"), "old acoustic model");
    // The files were moved out of staging, not copied, and only the emptied shaders/ folder
    // remains.
    EXPECT_EQ(test::ReadTree(swap.staging), (test::FileTree{{"shaders/", ""}}));
  }
}

// A failure at every step, and a cancel, are undone whole.
TEST(ApplyStagedFiles, AFailureAtAnyStepIsUndone) {
  for (const bool withJournal : {false, true}) {
    // The swap of this release has nine steps, numbered 0 to 8. Step 8 is the closing one, when
    // the files have all been moved already and the most has to be undone.
    for (std::int32_t step = 0; step <= 8; ++step) {
      SCOPED_TRACE((withJournal ? "journal, step " : "no journal, step ") + std::to_string(step));
      test::ScratchDir dir;
      Swap swap(dir.path());
      test::BuildScratchInstall(swap.install, true);
      const std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
      const test::FileTree install = test::ReadTree(swap.install);
      const test::FileTree staged = test::ReadTree(swap.staging);
      try {
        swap.Run(release, {kRecord}, step, withJournal ? &swap.journal : nullptr);
        ADD_FAILURE() << "no failure";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Test failure during the update.");
      }
      EXPECT_EQ(test::ReadTree(swap.install), install);
      // The undo also returns new files to staging, so the same staged release can be applied
      // again.
      EXPECT_EQ(test::ReadTree(swap.staging), staged);
      EXPECT_FALSE(swap.JournalExists());
    }
  }
}

// The release has ten files: three from the standard staging, six added here and the record. The
// question comes before each step, so a yes at the fourth finds three files already in place.
TEST(ApplyStagedFiles, ACancelAfterThreeOfTenFilesIsUndone) {
  for (const bool withJournal : {false, true}) {
    SCOPED_TRACE(withJournal ? "journal" : "no journal");
    CancelScope scope;
    test::ScratchDir dir;
    Swap swap(dir.path());
    test::BuildScratchInstall(swap.install, true);
    std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
    for (int i = 0; i < 6; ++i) {
      release.push_back("more/f" + std::to_string(i));
      test::WriteTree(swap.staging, {{release.back(), "new"}});
    }
    release.push_back(kRecord);
    const test::FileTree install = test::ReadTree(swap.install);
    const test::FileTree staged = test::ReadTree(swap.staging);
    int asked = 0;
    // True for the fourth question alone. The count checked below shows that nobody asks again, so
    // the undo itself cannot be cancelled.
    CancelHook = [&] { return ++asked == 4; };
    EXPECT_EQ(swap.Result([&] { swap.Run(release, {}, -1, withJournal ? &swap.journal : nullptr); }),
              "Installation cancelled.");
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(test::ReadTree(swap.install), install);
    EXPECT_EQ(test::ReadTree(swap.staging), staged);
    EXPECT_FALSE(swap.JournalExists());
  }
}

TEST(ApplyStagedFiles, TheJournalListsThePlanBeforeTheFirstMove) {
  test::ScratchDir dir;
  Swap swap(dir.path());
  test::BuildScratchInstall(swap.install, true);
  const std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
  const test::FileTree install = test::ReadTree(swap.install);
  // Step 0 comes after the journal is written and before the first file moves, which is the one
  // moment when the full plan can be read beside an untouched installation.
  swap.journal.crash_step = 0;
  swap.journal.download = dir.path() / ".hv-update-dl-t";
  swap.journal.pid = 4321;
  EXPECT_THROW(swap.Run(release, {kRecord}, -1, &swap.journal), SimulatedCrash);
  test::FileTree now = test::ReadTree(swap.install);
  // The journal is the one new file in the installation; without it the tree must equal the
  // earlier one.
  now.erase("data/update-journal.txt");
  EXPECT_EQ(now, install) << "nothing moved";

  const std::optional<update::Journal> journal = update::ReadJournal(swap.journal.journal);
  ASSERT_TRUE(journal.has_value());
  EXPECT_EQ(journal->state, update::JournalState::Swapping);
  // Compared in canonical form, because the scratch path may itself lead through links.
  EXPECT_EQ(journal->install, fs::weakly_canonical(swap.install));
  EXPECT_EQ(journal->staging, fs::weakly_canonical(swap.staging));
  EXPECT_EQ(journal->backup, fs::weakly_canonical(swap.backup));
  EXPECT_EQ(journal->download, fs::weakly_canonical(swap.journal.download));
  EXPECT_EQ(journal->old_version, "0.0.9");
  EXPECT_EQ(journal->new_version, "0.2.0");
  EXPECT_EQ(journal->pid, 4321u);
  // The letters follow from the files: r for a name that exists on both sides, a for one that is
  // new, d for an obsolete one. The new files come first and the deletions last. The closing step
  // has no entry, so nine steps give eight lines.
  const std::vector<update::JournalStep> steps = {
      {'r', "hv"},
      {'r', "shaders/a.spv"},
      {'a', "shaders/b.spv"},
      {'r', kRecord},
      {'d', "nvngx_dlss.dll"},
      {'d', "shaders/gone.spv"},
      {'d', "voice/cmudict-en-us.dict"},
      {'d', "voice/en-us/mdef"},
  };
  EXPECT_EQ(journal->steps, steps);

  // A relative journal record is written with absolute folders too; a normal
  // end leaves the journal swapping for the caller.
  fs::remove(swap.journal.journal);
  swap.journal.crash_step = -1;
  // The simulated crash moved nothing, so the same staging still holds the whole release and can
  // be applied without a rollback.
  swap.Run(release, {kRecord}, -1, &swap.journal);
  const std::optional<update::Journal> done = update::ReadJournal(swap.journal.journal);
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->state, update::JournalState::Swapping);
  EXPECT_EQ(done->steps, steps);
}

// The installation of a generated case, without the journal.
test::FileTree InstalledFiles(const Swap& swap) {
  test::FileTree tree = test::ReadTree(swap.install);
  // Erasing a missing name does nothing, so this also serves before a journal exists.
  tree.erase("data/update-journal.txt");
  return tree;
}

// The steps of a generated case: one per new entry (a bundle counts once),
// one per obsolete file, one at the end.
std::int32_t StepCount(const test::GeneratedUpdate& update) {
  // For the scratch update above this would give 1 closing step + 1 staged name + 3 new files + 4
  // obsolete files = 9. The crash tests rely on the number being exact.
  std::int32_t steps = 1 + static_cast<std::int32_t>(update.stagedNames.size());
  bool bundle = false;
  for (const std::string& name : update.newFiles) {
    // Files of the bundle only set the flag, because the folder moves as one. Only the first
    // bundle is looked at, so the count holds for updates with at most one.
    if (!update.bundles.empty() && name.starts_with(update.bundles[0] + "/")) {
      bundle = true;
    } else {
      ++steps;
    }
  }
  if (bundle) ++steps;
  for (const auto& [name, text] : update.before) {
    // An old file is obsolete when the finished update no longer has it. The record is never
    // counted as one.
    if (name == kRecord || update.after.count(name) != 0) continue;
    if (!update.bundles.empty() && name.starts_with(update.bundles[0] + "/")) continue;  // goes with the bundle
    ++steps;
  }
  return steps;
}

// Waits, bounded, for `file` to hold a whole line, watching its folder. The
// writer creates the file before it writes the line, and the child may get
// that far before the watch is set, so the first look asks for the line too.
bool WaitForFile(const fs::path& file, int timeoutMs) {
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0) return false;
  ::inotify_add_watch(watch, file.parent_path().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE);
  // The final line break marks the line as whole; a file that exists but is still being written
  // does not count.
  const auto written = [&file] { return test::ReadFileText(file).ends_with('\n'); };
  bool found = written();
  // Each of the swap's writes in the folder wakes the poll, so the bound is
  // kept on the clock rather than by counting wakes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!found && std::chrono::steady_clock::now() < end) {
    pollfd fd{watch, POLLIN, 0};
    // Waits at most a second at a time, so the file is looked at again even when no event arrives,
    // and the time limit is passed by about a second at most.
    if (::poll(&fd, 1, 1000) > 0) {
      // The events must be read even though their content is not used. Unread ones would make the
      // next poll return at once, again and again.
      char buffer[4096];
      (void)::read(watch, buffer, sizeof buffer);
    }
    found = written();
  }
  ::close(watch);
  return found;
}

// Runs the swap in a child that pauses at `step`, and kills it there.
void KillAtStep(Swap& swap, const test::GeneratedUpdate& update, std::int32_t step) {
  // Set before the fork, so the child gets it in its copy of the settings. Nothing the child
  // changes in memory comes back; parent and child share only the files on disk.
  swap.journal.pause_step = step;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must never leave this block, or it would go on running the tests as a second runner.
  // Hence any exception is swallowed, and _exit ends the process without running the destructors
  // and exit handlers copied from the parent.
  if (child == 0) {
    try {
      swap.Run(update.newFiles, update.stagedNames, -1, &swap.journal, update.bundles);
    } catch (...) {
    }
    ::_exit(3);
  }
  const fs::path paused = swap.journal.journal.native() + ".paused";
  // The child is killed and waited for whatever the answer is, and only then is the answer
  // asserted. That way a failed wait leaves no process behind.
  const bool reached = WaitForFile(paused, 60000);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The caller runs the same Swap again to its end, which would otherwise pause at this step.
  swap.journal.pause_step = -1;
  ASSERT_TRUE(reached) << "the swap never paused";
  EXPECT_EQ(test::ReadFileText(paused), std::to_string(step) + "\n");
  // The pause file lies beside the journal inside the installation and would show up as a foreign
  // file in the tree comparisons.
  fs::remove(paused);
}

// The asserts return from this helper only. The caller therefore has to look at HasFailure before
// it goes on.
void RollBackAndCheck(Swap& swap, const test::GeneratedUpdate& update) {
  const std::optional<update::Journal> journal = update::ReadJournal(swap.journal.journal);
  ASSERT_TRUE(journal.has_value());
  std::string error;
  // Works from the journal as read back from disk, with nothing taken over from the interrupted
  // swap's memory.
  EXPECT_TRUE(update::RollBack(*journal, &error)) << error;
  fs::remove(swap.journal.journal);
  EXPECT_EQ(InstalledFiles(swap), update.before);
}

// Interrupts each generated update at each of its steps, once by an exception in this process and
// once by killing a child. After the rollback the same swap is run again to its end, which also
// shows that the staged files were put back.
TEST(ApplyStagedFiles, EveryCrashIsUndoneByTheJournal) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    const test::GeneratedUpdate update = test::GenerateUpdate(seed);
    const std::int32_t steps = StepCount(update);
    for (const bool killed : {false, true}) {
      for (std::int32_t step = 0; step < steps; ++step) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (killed ? ", killed" : ", crash") + " at step " +
                     std::to_string(step));
        test::ScratchDir dir;
        Swap swap(dir.path());
        test::WriteTree(swap.install, update.before);
        test::WriteTree(swap.staging, update.staged);
        if (killed) {
          KillAtStep(swap, update, step);
        } else {
          swap.journal.crash_step = step;
          EXPECT_THROW(swap.Run(update.newFiles, update.stagedNames, -1, &swap.journal, update.bundles),
                       SimulatedCrash);
          // Without this the second run would crash at the same step.
          swap.journal.crash_step = -1;
        }
        RollBackAndCheck(swap, update);
        // Stops at the first failing case; the steps after it would mostly repeat the same report.
        if (HasFailure()) return;

        // The same swap again, to its end.
        swap.Run(update.newFiles, update.stagedNames, -1, &swap.journal, update.bundles);
        EXPECT_EQ(InstalledFiles(swap), update.after);
      }
      // Past the last step the swap ends normally.
      test::ScratchDir dir;
      Swap swap(dir.path());
      test::WriteTree(swap.install, update.before);
      test::WriteTree(swap.staging, update.staged);
      // Steps count from 0, so a crash set at this number is never reached. Together with the loop
      // above this checks StepCount from both sides: too high a count would miss an expected crash
      // there, and too low a count would crash here.
      swap.journal.crash_step = steps;
      swap.Run(update.newFiles, update.stagedNames, -1, &swap.journal, update.bundles);
      EXPECT_EQ(InstalledFiles(swap), update.after) << "seed " << seed;
    }
  }
}

// The game's own start undoes a swap that a crash cut off.
TEST(ApplyStagedFiles, TheGameUndoesACutOffSwapAtItsStart) {
  // A case without a shaders/ folder: the game takes one in its working
  // folder for its own shaders.
  test::GeneratedUpdate update;
  // Has no upper bound and ends at the first seed whose old and staged files both lack a shaders/
  // folder. The chosen update is kept for the cases below.
  for (std::uint32_t seed = 1;; ++seed) {
    update = test::GenerateUpdate(seed);
    auto hasShaders = [](const test::FileTree& tree) {
      return std::any_of(tree.begin(), tree.end(), [](const auto& file) { return file.first.starts_with("shaders/"); });
    };
    if (!hasShaders(update.before) && !hasShaders(update.staged)) break;
  }
  test::ScratchDir dir;
  std::string error;
  // One synthetic game serves the three cases, since it lies outside the installations being
  // rolled back.
  ASSERT_TRUE(test::WriteSyntheticGame(test::DefaultSyntheticGame(), dir / "game", &error)) << error;
  const char* asan = std::getenv("ASAN_OPTIONS");

  // The first step, one in the middle and the last: each start of the game
  // lasts seconds on the software renderer.
  const std::int32_t last = StepCount(update) - 1;
  for (const std::int32_t step : {0, last / 2, last}) {
    SCOPED_TRACE("crash at step " + std::to_string(step));
    const fs::path root = dir / ("case" + std::to_string(step));
    Swap swap(root);
    test::WriteTree(swap.install, update.before);
    test::WriteTree(swap.staging, update.staged);
    swap.journal.crash_step = step;
    EXPECT_THROW(swap.Run(update.newFiles, update.stagedNames, -1, &swap.journal, update.bundles), SimulatedCrash);
    // Without a journal the game would have nothing to undo, and its clean start would prove
    // nothing.
    ASSERT_TRUE(swap.JournalExists());

    // The game finds the journal of the installation it runs from: the built
    // program is linked into it under a name of its own, beside the update's
    // stand-in "hv", and goes again after its run.
    const fs::path exe = swap.install / "hv-game";
    std::error_code linkError;
    // A hard link makes the program a file of this folder, while a symbolic link would resolve to
    // the build's folder. Linking fails across file systems, and then a copy does the same job.
    fs::create_hard_link(test::HvExe(), exe, linkError);
    if (linkError) fs::copy_file(test::HvExe(), exe);
    test::RunOptions run;
    run.workDir = swap.install;
    run.program = exe;
    // The two display variables get no value and SDL gets its dummy drivers, so the run needs
    // neither a screen nor a sound device. The leak setting is appended to existing ASAN_OPTIONS,
    // so that the later value counts.
    run.env = {{"DISPLAY", std::nullopt},
               {"WAYLAND_DISPLAY", std::nullopt},
               {"SDL_VIDEODRIVER", "dummy"},
               {"SDL_AUDIODRIVER", "dummy"},
               {"XDG_RUNTIME_DIR", test::PrivateRuntimeFolder(dir / "runtime").string()},
               {"VK_ICD_FILENAMES", hv::test::TestVulkanIcd()},
               {"HV_MEMORY_GATE", "0"},
               {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
    const test::RunResult started = test::RunProgram(
        {"--headless", "--log", PathUtf8(root / "run.log"), "--game", PathUtf8(dir / "game"), "--frames", "1"}, run);
    EXPECT_EQ(started.exitCode, 0) << started.err;
    // Must go before the tree is read, as it is no part of the update.
    fs::remove(exe);
    // Unlike in the rollback tests, nothing here removes the journal by hand: the game must have
    // done so after its undo.
    EXPECT_FALSE(swap.JournalExists());
    test::FileTree now = InstalledFiles(swap);
    // The game's run may write its own files into the data folder.
    for (auto it = now.begin(); it != now.end();) {
      // Only files under data/ that were not there before are dropped. An older data file that
      // changed would still fail the comparison. Erasing yields the next position, so the loop
      // does not advance twice.
      it = it->first.starts_with("data/") && update.before.count(it->first) == 0 ? now.erase(it) : std::next(it);
    }
    EXPECT_EQ(now, update.before);
  }
}

// The rename is made to fail a set number of times before it really moves the file. One failure
// means two attempts and one wait; as long as the retries suffice, the number of waits equals the
// number of failures.
TEST(RenameWithRetry, RetriesWhileTheSourceExists) {
  test::ScratchDir dir;
  const fs::path from = dir / "from";
  const fs::path to = dir / "to";
  for (const int failures : {0, 1, 30, 31}) {
    SCOPED_TRACE(failures);
    // Written anew each round, since a successful round has moved it away.
    test::WriteFileText(from, "moved");
    int attempts = 0;
    int waits = 0;
    RenameCalls calls;
    calls.rename = [&](const fs::path& a, const fs::path& b, std::error_code& ec) {
      if (++attempts <= failures) {
        ec = std::make_error_code(std::errc::device_or_resource_busy);
        return;
      }
      fs::rename(a, b, ec);
    };
    // Replaces the real pause, so the test takes no time, and checks the length that would have
    // been waited.
    calls.wait = [&](std::chrono::milliseconds pause) {
      EXPECT_EQ(pause, kRenameRetryWait);
      ++waits;
    };
    if (failures <= kRenameRetries) {
      RenameWithRetry(from, to, calls);
      EXPECT_EQ(test::ReadFileText(to), "moved");
      EXPECT_EQ(waits, failures);
    } else {
      // Caught by hand because the error's own fields matter: both paths and the code of the last
      // failed attempt have to reach the caller.
      try {
        RenameWithRetry(from, to, calls);
        ADD_FAILURE() << "no error";
      } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("rename"), std::string::npos) << e.what();
        EXPECT_EQ(e.path1(), from);
        EXPECT_EQ(e.path2(), to);
        EXPECT_EQ(e.code(), std::errc::device_or_resource_busy);
      }
      // One first attempt plus the retries, with a wait before each retry and none after the last
      // failure.
      EXPECT_EQ(attempts, 1 + kRenameRetries);
      EXPECT_EQ(waits, kRenameRetries);
    }
  }
}

TEST(RenameWithRetry, ASourceThatVanishesEndsTheRetries) {
  test::ScratchDir dir;
  test::WriteFileText(dir / "from", "x");
  int attempts = 0;
  RenameCalls calls;
  calls.rename = [&](const fs::path& a, const fs::path&, std::error_code& ec) {
    ++attempts;
    fs::remove(a);
    ec = std::make_error_code(std::errc::permission_denied);
  };
  calls.wait = [](std::chrono::milliseconds) {};
  EXPECT_THROW(RenameWithRetry(dir / "from", dir / "to", calls), fs::filesystem_error);
  EXPECT_EQ(attempts, 1);
}

// The refusal comes from the file system itself: the folder voice/en-us is made read-only, and
// moving a file out of a folder needs write permission on it. Its file mdef is the last obsolete
// one, so by then the other files have been swapped and must be brought back.
TEST(ApplyStagedFiles, ARenameRefusedByTheSystemIsUndone) {
  test::ScratchDir dir;
  Swap swap(dir.path());
  test::BuildScratchInstall(swap.install, true);
  const std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
  ::chmod((swap.install / "voice/en-us").c_str(), 0555);
  // Permission bits do not hold back a privileged user, so the body runs without such rights.
  test::RunUnprivileged(
      [&] {
        const test::FileTree install = test::ReadTree(swap.install);
        const test::FileTree staged = test::ReadTree(swap.staging);
        int waits = 0;
        RenameCalls calls;
        // Only the wait is replaced, to save the time; links and renames stay the real ones.
        calls.wait = [&](std::chrono::milliseconds) { ++waits; };
        try {
          swap.Run(release, {kRecord}, -1, &swap.journal, {}, calls);
          ADD_FAILURE() << "no error";
        } catch (const fs::filesystem_error& e) {
          EXPECT_NE(std::string(e.what()).find("rename"), std::string::npos) << e.what();
          EXPECT_EQ(e.path1(), swap.install / "voice/en-us/mdef");
        }
        // The full number of retries was spent on the one refused file, and the undo needed none.
        EXPECT_EQ(waits, kRenameRetries);
        EXPECT_EQ(test::ReadTree(swap.install), install);
        EXPECT_EQ(test::ReadTree(swap.staging), staged);
        EXPECT_FALSE(swap.JournalExists());
      },
      {dir.path()});
}

TEST(RemoveEmptyParentFolders, StopsAtThePlayersFoldersLinksAndFiles) {
  test::ScratchDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "a/b/c");
  // The last part of the name is the removed file and need not exist. Folders go from the
  // innermost outwards, c, then b, then a, and the root stays although it is empty.
  RemoveEmptyParentFolders(root, "a/b/c/file");
  EXPECT_FALSE(fs::exists(root / "a"));
  EXPECT_TRUE(fs::exists(root));
  RemoveEmptyParentFolders(root, "file");
  EXPECT_TRUE(fs::exists(root));

  fs::create_directories(root / "mods/x/y");
  RemoveEmptyParentFolders(root, "mods/x/y/f");
  // Even empty folders below mods/ stay, so the name of the top folder decides before emptiness
  // does.
  EXPECT_TRUE(fs::exists(root / "mods/x/y")) << "mods/ is the player's";

  fs::create_directories(dir / "outside/empty");
  fs::create_directories(root / "l");
  // The link leads to an empty folder, yet neither the link nor its target may go, and the walk
  // upwards ends there.
  fs::create_symlink(dir / "outside/empty", root / "l/link");
  RemoveEmptyParentFolders(root, "l/link/f");
  EXPECT_TRUE(fs::is_symlink(root / "l/link"));
  EXPECT_TRUE(fs::exists(dir / "outside/empty"));

  fs::create_directories(root / "n/e");
  // One remaining file keeps n/, while its empty subfolder e/ still goes.
  test::WriteFileText(root / "n/keep", "x");
  RemoveEmptyParentFolders(root, "n/e/f");
  EXPECT_FALSE(fs::exists(root / "n/e"));
  EXPECT_TRUE(fs::exists(root / "n/keep"));
}

// With voice named as a bundle, the old folder goes to the backup as a whole and the staged one
// takes its place. Its two files count as one replacement, and old files inside it are not removed
// one by one.
TEST(ApplyStagedFiles, ABundleMovesAsOneFolder) {
  test::ScratchDir dir;
  Swap swap(dir.path());
  test::BuildScratchInstall(swap.install, true);
  std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
  test::WriteTree(swap.staging, {{"voice/new.dict", "new dictionary"}, {"voice/en-us/mdef", "new model"}});
  // The files of the bundle are listed in the release too; the swap has to recognise them by their
  // top folder.
  release.insert(release.end(), {"voice/new.dict", "voice/en-us/mdef"});
  const ApplyOutcome outcome = swap.Run(release, {kRecord}, -1, nullptr, {"voice"});
  EXPECT_EQ(outcome.replaced, 4);  // hv, shaders/a.spv, the record, voice
  EXPECT_EQ(outcome.added, 1);
  EXPECT_EQ(outcome.removed, 2);  // nvngx_dlss.dll, shaders/gone.spv: nothing inside voice on its own
  EXPECT_EQ(test::ReadTree(swap.install / "voice"),
            (test::FileTree{{"en-us/mdef", "new model"}, {"new.dict", "new dictionary"}}));
  // The old dictionary has no successor in the release, yet it is kept here because the whole
  // folder was moved.
  EXPECT_EQ(test::ReadTree(swap.backup / "voice"),
            (test::FileTree{{"cmudict-en-us.dict", "old dictionary"}, {"en-us/mdef", "old acoustic model"}}));
}

// The bundle's old folder is a link to one outside the installation. The swap must refuse it and
// leave both the link and the files behind it as they were.
TEST(ApplyStagedFiles, AnOldBundleThatIsALinkIsRefused) {
  test::ScratchDir dir;
  Swap swap(dir.path());
  test::BuildScratchInstall(swap.install, true);
  const std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
  fs::rename(swap.install / "voice", dir / "elsewhere");
  fs::create_symlink(dir / "elsewhere", swap.install / "voice");
  const test::FileTree install = test::ReadTree(swap.install);
  const test::FileTree outside = test::ReadTree(dir / "elsewhere");
  EXPECT_EQ(swap.Result([&] { swap.Run(release, {kRecord}, -1, nullptr, {"voice"}); }),
            "Invalid old program bundle: voice");
  EXPECT_EQ(test::ReadTree(swap.install), install);
  EXPECT_EQ(test::ReadTree(dir / "elsewhere"), outside);
}

// The release says Fonts/ where the installation has fonts/. On a file system that tells the two
// apart, an exact match would add a second folder and treat the old font as obsolete.
TEST(ApplyStagedFiles, ANameIsFoundWhateverItsLetterCase) {
  test::ScratchDir dir;
  Swap swap(dir.path());
  test::WriteTree(swap.install, {{"hv", "old"},
                                 {"fonts/Case.ttf", "old font"},
                                 {"CUSA58203/chunk1.psarc", "PSAR"},
                                 {"CUSA58203/texture.qar", "t"},
                                 {kRecord, test::InstallRecordText("1", {"hv", "fonts/Case.ttf"})}});
  test::WriteTree(swap.staging, {{"hv", "new"}, {"Fonts/Case.ttf", "new font"}, {kRecord, "hv-port-install 1\n"}});
  const ApplyOutcome outcome = swap.Run({"hv", "Fonts/Case.ttf"}, {kRecord}, -1, &swap.journal);
  // hv, the font and the record are each found under their installed names, so nothing is added
  // and nothing removed.
  EXPECT_EQ(outcome.replaced, 3);
  EXPECT_EQ(outcome.added, 0);
  EXPECT_EQ(outcome.removed, 0);
  // The installed spelling wins: the new font lands in the existing folder, and the backup uses
  // that spelling as well.
  EXPECT_EQ(test::ReadTree(swap.install / "fonts"), (test::FileTree{{"Case.ttf", "new font"}}));
  EXPECT_FALSE(fs::exists(swap.install / "Fonts"));
  EXPECT_EQ(test::ReadFileText(swap.backup / "fonts/Case.ttf"), "old font");
}

// A name staged twice moves once; two spellings of one installed file are
// refused before anything moves, so no old file is backed up twice.
TEST(ApplyStagedFiles, TwoNamesForOneFile) {
  test::ScratchDir dir;
  Swap swap(dir.path());
  test::BuildScratchInstall(swap.install, true);
  std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
  release.push_back("hv");
  const ApplyOutcome outcome = swap.Run(release, {kRecord});
  // Still three: hv, shaders/a.spv and the record. The repeated name adds nothing.
  EXPECT_EQ(outcome.replaced, 3);
  EXPECT_EQ(test::ReadFileText(swap.install / "hv"), "new exe");
  // A second move of hv would have put the new program over the old one in the backup, and the
  // undo would have lost the old version.
  EXPECT_EQ(test::ReadFileText(swap.backup / "hv"), "old exe");

  test::ScratchDir again;
  Swap second(again.path());
  test::BuildScratchInstall(second.install, true);
  test::BuildStagedRelease(second.staging);
  // Both spellings can be staged as separate files, but they lead to the same installed file.
  test::WriteTree(second.staging, {{"SHADERS/A.spv", "other a"}});
  const test::FileTree install = test::ReadTree(second.install);
  EXPECT_EQ(second.Result([&] {
    second.Run({"hv", "shaders/a.spv", "SHADERS/A.spv"}, {kRecord}, -1, &second.journal);
  }),
            "A file or folder is in the way of SHADERS/A.spv.");
  EXPECT_EQ(test::ReadTree(second.install), install);
  EXPECT_FALSE(second.JournalExists());
}

// The counter is compared before it is raised. It goes from 0 to 1 with no step set and to 2 with
// step 5 not reached. At 2 the set failure throws but still counts, giving 3; a crash at 3 leaves
// it at 3.
TEST(UpdateStepHook, CountsAndThrowsAtItsSteps) {
  test::ScratchDir dir;
  std::int32_t counter = 0;
  UpdateStepHook(nullptr, counter, -1);
  UpdateStepHook(nullptr, counter, 5);
  EXPECT_EQ(counter, 2);
  EXPECT_THROW(UpdateStepHook(nullptr, counter, 2), std::runtime_error);
  EXPECT_EQ(counter, 3);
  UpdateJournalOptions journal;
  journal.journal = dir / "journal.txt";
  journal.crash_step = 3;
  EXPECT_THROW(UpdateStepHook(&journal, counter, -1), SimulatedCrash);
  EXPECT_EQ(counter, 3) << "a crash does not count";
}

}  // namespace
}  // namespace hv::setup

namespace hv::setup {
namespace {

// Both programs are runnable scripts that differ only in a comment, so their text tells the
// version and their exit code shows that they start.
constexpr char kOldProgram[] = "#!/bin/sh\n# the old game program\nexit 0\n";
constexpr char kNewProgram[] = "#!/bin/sh\n# the new game program\nexit 0\n";

void WriteProgram(const fs::path& file, const char* text) {
  test::WriteFileText(file, text);
  // A freshly written text file cannot be executed, so the permission is set here for old and new
  // alike; the renames and links carry it along.
  fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The game program of the installation is there, whole, and starts.
bool ProgramStarts(const fs::path& install, std::string& why) {
  const fs::path program = install / "hv";
  std::error_code ec;
  // The status is that of the name itself, so a link called "hv" does not count as the program.
  if (!fs::is_regular_file(fs::symlink_status(program, ec))) {
    why = "no game program";
    return false;
  }
  const std::string text = test::ReadFileText(program);
  // Only the complete old or the complete new text will do, which also catches a half-written
  // file.
  if (text != kOldProgram && text != kNewProgram) {
    why = "a game program that is neither version: " + text;
    return false;
  }
  test::RunOptions options;
  options.workDir = install;
  options.program = program;
  const int code = test::RunProgram({}, options).exitCode;
  // Set on success too; callers print it only when the check fails.
  why = "the game program ended with " + std::to_string(code);
  return code == 0;
}

// Link and rename calls that run `after` after each one that succeeded.
RenameCalls Observed(const std::function<void()>& after) {
  // The callback runs after the change has reached the folder and never for a failed call, so it
  // sees exactly the states an interruption between two operations would leave. It is copied into
  // both calls, but what it captured must outlive them.
  RenameCalls calls;
  calls.rename = [after](const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::rename(from, to, ec);
    if (!ec) after();
  };
  calls.link = [after](const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::create_hard_link(from, to, ec);
    if (!ec) after();
  };
  return calls;
}

// A player whose power fails at any instant of an update still has a game
// to start, which undoes the update: the swap killed after each of its
// links and renames, then the rollback of the next start cut after each of
// its own, leave "hv" in place and runnable every time; so does the undo of
// a failure at any step.
TEST(ApplyStagedFiles, TheGameProgramStartsAfterEveryKillOfTheSwapAndOfItsUndo) {
  // Kills the swap after its first operation, then after its second, and so on. There is no upper
  // bound: the loop ends when the number exceeds the operations of the swap and the child finishes
  // by itself.
  for (int kill = 1;; ++kill) {
    SCOPED_TRACE("swap killed after operation " + std::to_string(kill));
    test::ScratchDir dir;
    Swap swap(dir.path());
    test::BuildScratchInstall(swap.install, true);
    const std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
    // Replaces the plain text that the scratch folders hold as "hv", which could not be started.
    WriteProgram(swap.install / "hv", kOldProgram);
    WriteProgram(swap.staging / "hv", kNewProgram);
    const test::FileTree before = InstalledFiles(swap);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int operations = 0;
      const RenameCalls calls = Observed([&] {
        // SIGKILL cannot be caught, so the child gets no chance to undo or tidy up, much as in a
        // power failure.
        if (++operations == kill) ::raise(SIGKILL);
      });
      try {
        swap.Run(release, {kRecord}, -1, &swap.journal, {}, calls);
      } catch (...) {
        ::_exit(3);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // Two endings are allowed: killed as planned, or run through with exit code 0. Code 3 means
    // that the swap threw, which must not pass for a kill.
    ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "swap status " << status;
    std::string why;
    // Checked before the rollback, since a player may start the game in just this state.
    EXPECT_TRUE(ProgramStarts(swap.install, why)) << why;
    // The child ended by itself, so each operation has had its kill, and the new program must be
    // in place.
    if (!killed) {
      EXPECT_EQ(test::ReadFileText(swap.install / "hv"), kNewProgram);
      break;
    }
    const std::optional<update::Journal> journal = update::ReadJournal(swap.journal.journal);
    ASSERT_TRUE(journal.has_value());
    update::RollbackHooks hooks;
    int rollbackOperations = 0;
    // Returning false lets the rollback go on. The program is tried after each of its operations,
    // in the state that a cut at that point would leave behind.
    hooks.stopAfterRename = [&](std::uint64_t) {
      ++rollbackOperations;
      std::string reason;
      EXPECT_TRUE(ProgramStarts(swap.install, reason)) << "after rollback operation " << rollbackOperations << ": "
                                                       << reason;
      return false;
    };
    std::string error;
    EXPECT_TRUE(update::RollBack(*journal, &error, hooks)) << error;
    fs::remove(swap.journal.journal);
    // Once the rollback is through, the whole installation has to be back, not only the program
    // that starts.
    EXPECT_EQ(InstalledFiles(swap), before);
    if (HasFailure()) return;
  }

  // The second half covers the undo that the swap does itself, in the same process, for its nine
  // steps 0 to 8.
  for (std::int32_t step = 0; step <= 8; ++step) {
    SCOPED_TRACE("failure at step " + std::to_string(step));
    test::ScratchDir dir;
    Swap swap(dir.path());
    test::BuildScratchInstall(swap.install, true);
    const std::vector<std::string> release = test::BuildStagedRelease(swap.staging);
    WriteProgram(swap.install / "hv", kOldProgram);
    WriteProgram(swap.staging / "hv", kNewProgram);
    int operations = 0;
    // The program is tried after each successful link or rename made through these calls, so a
    // moment without a runnable "hv" is caught even if it is mended later.
    const RenameCalls calls = Observed([&] {
      ++operations;
      std::string why;
      EXPECT_TRUE(ProgramStarts(swap.install, why)) << "after operation " << operations << ": " << why;
    });
    EXPECT_THROW(swap.Run(release, {kRecord}, step, &swap.journal, {}, calls), std::runtime_error);
    // Both versions must be back where they started: the old program installed and the new one
    // staged.
    EXPECT_EQ(test::ReadFileText(swap.install / "hv"), kOldProgram);
    EXPECT_EQ(test::ReadFileText(swap.staging / "hv"), kNewProgram);
  }
}

}  // namespace
}  // namespace hv::setup
