/*
 * Stages a small update, lets its swap die, finish or carry a journal state set by hand, and
 * checks that the folders end up as that journal demands. The crash cases and the kept case
 * compare snapshots from before the swap and after the undo, so the files themselves are judged
 * and not just a return value. The refusal cases need no swap and feed handwritten journal texts
 * to the reader. Failed checks append tags to one shared string, which stays empty when all held.
 */
#include "updater/selftest/self_test_journal.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <system_error>

#include "platform/files.h"
#include "update/check/install_files.h"
#include "update/journal/journal.h"
#include "update/journal/rollback.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_record.h"
#include "updater/setup/staged_apply.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kInstallName[] = "HV";
constexpr char kStagingName[] = ".hv-update-t";
constexpr char kBackupName[] = ".hv-update-old-t";

// Looks at the entry itself and not at a link's target, so a dangling link still counts as left
// over. A path whose status cannot be read counts as absent.
bool Exists(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

// Generic UTF-8 text of the absolute form ("absolute" errors pass on).
std::string AbsoluteText(const fs::path& path) {
  // Refusals joins these texts with parts such as "/.hv-update-x", so they must use forward
  // slashes on Windows too.
  std::string text = PathUtf8(fs::absolute(path));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Kept has to run before Started: both use the folder "kept", and only Started clears it first.
class JournalCases {
 public:
  explicit JournalCases(fs::path scratch) : scratch_(std::move(scratch)) {}

  std::string Run() {
    // Step 2, the added shaders/b.spv, has no crash of its own, but the crashes at 3, 4 and 5 come
    // after it and so have that file to take away again.
    for (const int step : {0, 1, 3, 4, 5}) CrashAt(step);
    Kept();
    Started();
    Refusals();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
    return std::move(result_);
  }

 private:
  struct Folders {
    fs::path installation;
    fs::path staging;
    fs::path backup;
    fs::path journal;
  };

  // The three folders are siblings, for example crash3/HV, crash3/.hv-update-t and
  // crash3/.hv-update-old-t, so a snapshot of the installation holds neither staging nor backup
  // files.
  static Folders FoldersIn(const fs::path& caseFolder) {
    const fs::path installation = caseFolder / kInstallName;
    return {installation, caseFolder / kStagingName, caseFolder / kBackupName, UpdateJournalPath(installation)};
  }

  void Tag(const std::string& tag) { result_ += tag; }

  // The swap of MakeUpdateScratch's files under the journal, dying at
  // `crashStep` (-1: never).
  static void Swap(const Folders& at, const std::vector<InstalledFile>& staged, std::int32_t crashStep) {
    UpdateJournalOptions journal;
    journal.journal = at.journal;
    journal.old_version = "1.0.3";
    journal.new_version = "9.9.9";
    journal.crash_step = crashStep;
    // Has to be read before the swap, while the old record is still there. That record names
    // shaders/gone.spv and `staged` does not, which makes the file obsolete; data/hv.ini is in
    // neither and has to stay.
    const InstallFolderInfo state = InspectInstallFolder(at.installation);
    ApplyOutcome outcome;
    ApplyStagedFiles(outcome, at.staging, at.installation, staged, {update::kInstallRecordName}, state, at.backup, -1,
                     &journal, {}, {});
  }

  // Without a crash or a journal there is nothing to recover, so those failures return early.
  // After a failed recovery the checks go on, and one step can add several tags.
  void CrashAt(int step) {
    const std::string n = std::to_string(step);
    const Folders at = FoldersIn(scratch_ / ("crash" + n));
    const std::vector<InstalledFile> staged = MakeUpdateScratch(at.installation, at.staging);
    const FolderSnapshot before = SnapshotFolder(at.installation);
    bool crashed = false;
    try {
      Swap(at, staged, step);
    } catch (const SimulatedCrash&) {
      // Needed because a swap that finishes normally reaches the same place below the try block.
      crashed = true;
    } catch (const std::exception& error) {
      Tag(std::string(" journal-swap: ") + error.what() + " journal-not-left-at-" + n);
      return;
    }
    if (!crashed || !Exists(at.journal)) {
      Tag(" journal-not-left-at-" + n);
      return;
    }
    try {
      // The predicate reports every process as not running. The crash is only simulated, so the
      // process that ran the swap is in fact still alive.
      if (!CheckUpdateJournal(at.installation, [](std::uint64_t) { return false; })) {
        Tag(" journal-not-recovered-at-" + n);
      }
    } catch (const std::exception& error) {
      Tag(" journal-recover-at-" + n + ": " + error.what());
    }
    if (!SameRecords(SnapshotFolder(at.installation), before)) Tag(" journal-restore-at-" + n);
    if (Exists(at.journal) || Exists(at.backup) || Exists(at.staging)) Tag(" journal-leftovers-at-" + n);
  }

  void Kept() {
    const Folders at = FoldersIn(scratch_ / "kept");
    const std::vector<InstalledFile> staged = MakeUpdateScratch(at.installation, at.staging);
    const FolderSnapshot before = SnapshotFolder(at.installation);
    try {
      Swap(at, staged, -1);
      // The swap returns with its journal still on disk. Only the state is changed, so the steps
      // and folders written back are the swap's own, and the second read tests writer and reader
      // together. If this read finds no journal, the rollback tag below ends without a reason.
      if (std::optional<update::Journal> journal = update::ReadJournal(at.journal)) {
        journal->state = update::JournalState::Swapped;
        (void)update::WriteJournal(at.journal, *journal);
      }
      const std::optional<update::Journal> swapped = update::ReadJournal(at.journal);
      // The order is that of the staged files, then the record, then the deletions. Files the old
      // installation already had are 'r', the record among them; shaders/b.spv is new and 'a'; the
      // obsolete file is 'd'.
      const std::vector<update::JournalStep> expected = {{'r', update::kGameProgramName},
                                                         {'r', "shaders/a.spv"},
                                                         {'a', "shaders/b.spv"},
                                                         {'r', update::kInstallRecordName},
                                                         {'d', "shaders/gone.spv"}};
      if (!swapped || swapped->state != update::JournalState::Swapped || swapped->steps != expected) {
        Tag(" journal-swapped");
      }
      std::string error;
      // The undo goes before the clean-up, because the old files must be back in the installation
      // before their backup may go.
      if (!swapped || !update::RollBack(*swapped, &error)) Tag(" journal-rollback: " + error);
      if (swapped && !update::RemoveTemporaries(*swapped)) Tag(" journal-temporaries");
      // This case calls the undo and the clean-up directly instead of CheckUpdateJournal, so it
      // removes the journal itself.
      fs::remove(at.journal);
      if (!SameRecords(SnapshotFolder(at.installation), before)) Tag(" journal-rollback-content");
    } catch (const std::exception& error) {
      Tag(std::string(" journal-kept: ") + error.what());
    }
  }

  void Started() {
    const Folders at = FoldersIn(scratch_ / "kept");
    // Kept may have ended early and left its staging, backup or journal here, which would mix with
    // the new scratch.
    fs::remove_all(scratch_ / "kept");
    const std::vector<InstalledFile> staged = MakeUpdateScratch(at.installation, at.staging);
    Swap(at, staged, -1);
    if (std::optional<update::Journal> journal = update::ReadJournal(at.journal)) {
      journal->state = update::JournalState::Started;
      (void)update::WriteJournal(at.journal, *journal);
    }
    (void)CheckUpdateJournal(at.installation, {});
    // "old exe" at this place would mean that the update had been undone although its journal says
    // the new version was started.
    if (ReadTestFile(at.installation / update::kGameProgramName) != "new exe" || Exists(at.backup) ||
        Exists(at.journal)) {
      Tag(" journal-started-finish");
    }
  }

  // The good text must pass first, otherwise the refusals would prove nothing about the part that
  // each bad text changes.
  void Refusals() {
    const fs::path installation = scratch_ / "evil" / kInstallName;
    WriteTestFile(installation / update::kGameProgramName, "exe");
    const std::string p = AbsoluteText(installation);
    const std::string q = AbsoluteText(scratch_ / "evil");
    const std::string head = "hv-update-journal 1\nstate=swapping\n";
    const std::string backup = "backup=" + q + "/.hv-update-old-x\n";
    const std::string step = std::string("step=r ") + update::kGameProgramName + "\n";
    // With the scratch folder /t this reads install=/t/evil/HV and staging=/t/evil/.hv-update-x,
    // followed by the backup and one replace step.
    const std::string good = head + "install=" + p + "\nstaging=" + q + "/.hv-update-x\n" + backup + step;
    if (!JournalAccepted(installation, good)) Tag(" journal-good-refused");
    // The bad step follows a valid one, so the reader has to check every step and not just the
    // first.
    if (JournalAccepted(installation, good + "step=r ../outside.txt\n")) Tag(" journal-dotdot-accepted");
    if (JournalAccepted(installation, head + "install=" + p + "\nstaging=" + q + "/elsewhere\n" + backup + step)) {
      Tag(" journal-foreign-staging-accepted");
    }
    // Names the parent folder evil as the installation, while the journal lies where that of
    // evil/HV belongs.
    if (JournalAccepted(installation, head + "install=" + q + "\nstaging=" + q + "/.hv-update-x\n" + backup)) {
      Tag(" journal-foreign-install-accepted");
    }
  }

  const fs::path scratch_;
  std::string result_;
};

}  // namespace

std::vector<InstalledFile> MakeUpdateScratch(const fs::path& installation, const fs::path& staging) {
  const std::string zero(64, '0');
  WriteTestFile(installation / update::kGameProgramName, "old exe");
  WriteTestFile(installation / "shaders" / "a.spv", "old a");
  WriteTestFile(installation / "shaders" / "gone.spv", "old gone");
  WriteTestFile(installation / "data" / "hv.ini", "settings");
  // Leaves out data/hv.ini, so the scratch also holds a file that no program record claims.
  WriteInstallRecord(installation, "1.0.3",
                     {{update::kGameProgramName, zero}, {"shaders/a.spv", zero}, {"shaders/gone.spv", zero}}, "");
  WriteTestFile(staging / update::kGameProgramName, "new exe");
  WriteTestFile(staging / "shaders" / "a.spv", "new a");
  // Present only in staging, as gone.spv is only in the installation; the two give the swap one
  // file to add and one to delete.
  WriteTestFile(staging / "shaders" / "b.spv", "new b");
  WriteInstallRecord(staging, "9.9.9", {}, "");
  return {{update::kGameProgramName, ""}, {"shaders/a.spv", ""}, {"shaders/b.spv", ""}};
}

// Overwrites the journal of the call before, so each text is judged alone. The text is only read,
// and nothing is undone by it.
bool JournalAccepted(const fs::path& installation, const std::string& text) {
  const fs::path journal = UpdateJournalPath(installation);
  WriteTestFile(journal, text);
  return update::ReadJournal(journal).has_value();
}

std::string SelfTestJournalRecovery(const fs::path& scratch) { return JournalCases(scratch).Run(); }

}  // namespace hv::setup
