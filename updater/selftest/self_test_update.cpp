/*
 * Checks the staged swap, its undo, and the rules on which folders and names an installation may
 * use. Runner writes an older installation and a new version per case, inspects the installation,
 * hands both to ApplyStagedFiles and compares what is on disk afterwards. The two update variants
 * run before the location checks, because the last of those reads the installation the first
 * variant updated. Failures are appended to one string, and the folders are left in place.
 */
#include "updater/selftest/self_test_update.h"

#include <exception>
#include <system_error>
#include <utility>
#include <vector>

#include "update/check/install_files.h"
#include "updater/selftest/fixtures.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/folder_checks.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/install_entry.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_question.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/staged_apply.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kStagingName[] = ".hv-update-t";
constexpr char kBackupName[] = ".hv-update-old-t";
constexpr char kInstallName[] = "HV";

struct CaseFolders {
  fs::path installation;
  fs::path staging;
  fs::path backup;
};

// For "with" this gives with/HV, with/.hv-update-t and with/.hv-update-old-t. Staging and backup
// are siblings of the installation, and a separate case folder keeps the fixed names of two cases
// from meeting.
CaseFolders FoldersOf(const fs::path& caseFolder) {
  const fs::path installation = caseFolder / kInstallName;
  return {installation, installation.parent_path() / kStagingName, installation.parent_path() / kBackupName};
}

// Returned by reference, so the list is static; it is the same for every swap that stages a
// record.
const std::vector<std::string>& StagedRecordName() {
  static const std::vector<std::string> names = {update::kInstallRecordName};
  return names;
}

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);  // an unreadable status counts as absent
}

class Runner {
 public:
  explicit Runner(fs::path root) : root_(std::move(root)), archive_(MinimalTextureArchive()) {}

  std::string Run() {
    UpdateVariant(true, "with", " (manifest)");
    UpdateVariant(false, "without", " (older install)");
    // Fails the swap at three different points, each on a fresh installation, so that the undo
    // meets differing amounts of finished work.
    for (const int step : {0, 2, 5}) RollbackAt(step);
    InstallLocations();
    return std::move(result_);
  }

 private:
  void Label(const std::string& label) { result_ += label; }

  // Scenario 1.
  void UpdateVariant(bool withRecord, const char* caseName, const std::string& suffix) {
    const CaseFolders at = FoldersOf(root_ / caseName);
    WriteOldInstallation(at.installation, withRecord, archive_);
    // Taken before the swap, which needs the old file list to tell what the new version no longer
    // has.
    const InstallFolderInfo before = InspectInstallFolder(at.installation);
    // The version is compared only when a record was written; the older installation has none to
    // state it.
    if (!before.isInstall || before.hasRecord != withRecord || (withRecord && before.version != kOldVersion)) {
      Label(" inspect" + suffix);
    }
    const std::vector<InstalledFile> files = WriteNewVersion(at.staging);
    try {
      ApplyOutcome outcome;
      // Step -1 matches no step, so this swap runs through; RollbackAt passes a real step in the
      // same place.
      ApplyStagedFiles(outcome, at.staging, at.installation, files, StagedRecordName(), before, at.backup, -1,
                       nullptr, {}, {});
      const fs::path& install = at.installation;
      if (ReadTestFile(install / update::kGameProgramName) != "new exe" ||
          ReadTestFile(install / "shaders" / "b.spv") != "new b") {
        Label(" new files" + suffix);
      }
      // These four are the whole of what the swap may remove, matching the removed count of 4
      // below.
      for (const char* obsolete :
           {"shaders/gone.spv", "nvngx_dlss.dll", "voice/cmudict-en-us.dict", "voice/en-us/mdef"}) {
        if (Exists(install / obsolete)) {
          Label(" obsolete kept" + suffix);
          break;
        }
      }
      // Some of these lie right among the program files, such as hv.ini and reshade.dll, so the
      // swap has to go by its lists and not clear whole folders.
      const std::pair<const char*, const char*> kept[] = {
          {"hv.ini", "player settings"},
          {"mods/mine/init.lua", "player mod"},
          {"reshade.dll", "player dll"},
          {"CUSA58203/chunk1.psarc", "PSAR old archive"},
          {"data/hv.ini", "user folder settings"},
          {"data/hv.log", "user folder log"},
          {"data/saves/progress.dat", "user save"},
      };
      for (const auto& [name, content] : kept) {
        if (ReadTestFile(install / name) != content) {
          Label(" player files" + suffix);
          break;
        }
      }
      // Names in this list are treated as program files, so an entry under data/ would put the
      // player's settings and saves within reach of the swap.
      for (const auto& [name, digest] : before.recordFiles) {
        if (IsUnderDataFolder(name)) {
          Label(" data-classified-as-program" + suffix);
          break;
        }
      }
      // Four files are staged either way. With a record, 3 are replaced and 1 added, as the old
      // record is overwritten; without one, 2 are replaced and 2 added, as the record is new.
      const int record = withRecord ? 1 : 0;
      if (outcome.replaced != 2 + record || outcome.added != 2 - record || outcome.removed != 4) {
        Label(" counts" + suffix);
      }
      if (InspectInstallFolder(install).version != kNewVersion) Label(" manifest" + suffix);
    } catch (const std::exception& error) {
      Label(" swap" + suffix + ": " + error.what());
    }
  }

  // Scenario 2.
  void RollbackAt(int step) {
    const CaseFolders at = FoldersOf(root_ / ("rollback" + std::to_string(step)));
    WriteOldInstallation(at.installation, true, archive_);
    // The whole folder is compared before and after, so a stray extra file or a lost one shows up
    // as well as changed content.
    const FolderSnapshot before = SnapshotFolder(at.installation);
    const std::vector<InstalledFile> files = WriteNewVersion(at.staging);
    bool thrown = false;
    try {
      const InstallFolderInfo state = InspectInstallFolder(at.installation);
      ApplyOutcome outcome;
      ApplyStagedFiles(outcome, at.staging, at.installation, files, StagedRecordName(), state, at.backup, step,
                       nullptr, {}, {});
    } catch (...) {
      thrown = true;  // the injected failure, or any other: the swap failed
    }
    const FolderSnapshot after = SnapshotFolder(at.installation);
    // An unchanged folder is not enough: the swap must also have failed, or the step was not
    // reached and no undo was tested.
    if (!thrown || !SameRecords(before, after)) Label(" rollback at step " + std::to_string(step));
    // The undo has to hand the new program back to staging too, not just restore the installation.
    if (ReadTestFile(at.staging / update::kGameProgramName) != "new exe") {
      Label(" staging restored at step " + std::to_string(step));
    }
  }

  // A swap of one staged payload file with nothing else staged; whether it
  // wrote into the player's log (also when it then threw).
  bool DataLogOverwritten(const CaseFolders& at, const std::string& name) {
    try {
      const InstallFolderInfo state = InspectInstallFolder(at.installation);
      ApplyOutcome outcome;
      ApplyStagedFiles(outcome, at.staging, at.installation, {{name, ""}}, {}, state, at.backup, -1, nullptr, {},
                       {});
      // A swap that returns counts as an overwrite without a look at the log, since a name in the
      // data folder must be refused outright.
      return true;
    } catch (...) {
      // After a refusal only the content counts: "user folder log" still in place gives false,
      // while a write made before the throw gives true.
      return ReadTestFile(at.installation / "data" / "hv.log") != "user folder log";
    }
  }

  // Scenario 3.
  void InstallLocations() {
    // 1. A folder of someone else's files is never taken.
    WriteTestFile(root_ / "other" / "notes.txt", "x");
    try {
      (void)InspectInstallFolder(root_ / "other");
      Label(" other-folder-accepted");
    } catch (...) {
    }

    // 2. A missing folder is a new one.
    if (InspectInstallFolder(root_ / "nothing").isInstall) Label(" new-folder");

    // 3. So is an empty one.
    std::error_code ignored;
    fs::create_directories(root_ / "empty", ignored);
    try {
      // The two tags keep a wrong answer apart from a refusal.
      if (InspectInstallFolder(root_ / "empty").isInstall) Label(" empty-folder-as-install");
    } catch (...) {
      Label(" empty-folder-refused");
    }

    // 4. A small earlier result and a new one may be written.
    WriteTestFile(root_ / "result.txt", "PASS old");
    if (!MayWriteResult(root_ / "result.txt") || !MayWriteResult(root_ / "new-result.txt")) {
      Label(" result-refused");
    }

    // 5. A larger file or a folder never is.
    WriteTestFile(root_ / "big.bin", std::string(131072, 'x'));
    // The file differs from the small "PASS old" in both size and content, so this check does not
    // show which of the two refuses it. The folder is the one made for check 3.
    if (MayWriteResult(root_ / "big.bin") || MayWriteResult(root_ / "empty")) Label(" result-overwrites-user-file");

    // 6. and 7. A staged file never lands in the data folder, under any
    // spelling of its name.
    const CaseFolders reserved = FoldersOf(root_ / "reserved-data");
    // The one installation serves all four attempts below, which works because each is expected to
    // be refused and leave it unchanged.
    WriteOldInstallation(reserved.installation, true, archive_);
    WriteTestFile(reserved.staging / "data" / "hv.log", "payload overwrite");
    if (DataLogOverwritten(reserved, "data/hv.log")) Label(" payload-data-overwrite-accepted");
    // Windows drops dots and blanks at the end of a folder name and ignores case, so there all
    // three open data/hv.log. A plain comparison with "data/" would let them through.
    for (const char* alias : {"data./hv.log", "data /hv.log", "DATA\\hv.log"}) {
      if (DataLogOverwritten(reserved, alias)) Label(" payload-data-alias-overwrite-accepted");
    }

    // 8. Every spelling counts as the data folder.
    for (const char* alias : {"DATA\\hv.log", "data./hv.log", "data /hv.log"}) {
      if (!IsUnderDataFolder(alias)) Label(" data-alias-not-reserved");
    }

    // 9. The write probe passes a writable folder and leaves nothing.
    const fs::path probed = root_ / "write-probe";
    fs::create_directories(probed);
    try {
      RequireWritableFolder(probed, "selftest", "test folder");
      // The probe's file name ends in the id passed above, so the two have to be changed together.
      if (fs::exists(probed / ".hv-write-probe-selftest")) Label(" write-probe-left-files");
    } catch (const std::exception& error) {
      Label(std::string(" write-probe-writable-folder: ") + error.what());
    }

    // 10. and refuses a file.
    WriteTestFile(root_ / "not-a-folder", "x");
    try {
      RequireWritableFolder(root_ / "not-a-folder", "selftest", "test folder");
      Label(" write-probe-accepted-file");
    } catch (...) {
    }

    // 11. A data folder in a path with blanks is made, and made again
    // without losing what the player put in it.
    const fs::path custom = root_ / "custom install location" / kInstallName;
    fs::create_directories(custom);
    try {
      // A callback that does nothing, for the parameter these checks have no use for.
      const auto nothing = [](const fs::path&) {};
      EnsureGameDataFolder(custom, "custom-selftest", nothing);
      WriteTestFile(custom / "data" / "hv.log", "player log");
      // The second call finds the folder already there with a log in it, which must come through
      // unchanged.
      EnsureGameDataFolder(custom, "custom-selftest-2", nothing);
      if (ReadTestFile(custom / "data" / "hv.log") != "player log") Label(" custom-data-not-preserved");
    } catch (const std::exception& error) {
      Label(std::string(" custom-data-directory: ") + error.what());
    }

    // 12. and 13. The runtime-file check takes a complete set and refuses
    // one without nvngx_dlss.dll.
    const std::vector<std::string> required = {"amd_fidelityfx_vk.dll", "nvngx_dlss.dll", "libxess.dll"};
    try {
      // The digests are empty because the check is about names. The refused set below lacks just
      // nvngx_dlss.dll, so its refusal can be traced to that one file.
      CheckRequiredRuntimeFiles({{"amd_fidelityfx_vk.dll", ""}, {"nvngx_dlss.dll", ""}, {"libxess.dll", ""}},
                                required);
    } catch (...) {
      Label(" complete-upscalers-rejected");
    }
    try {
      CheckRequiredRuntimeFiles({{"amd_fidelityfx_vk.dll", ""}, {"libxess.dll", ""}}, required);
      Label(" missing-upscaler-accepted");
    } catch (...) {
    }

    // 14. Scenario 1 left "with"/HV at the offered version.
    const InstallFolderInfo updated = InspectInstallFolder(FoldersOf(root_ / "with").installation);
    // Looks for the words of the question itself, so rewording "up to date" there means changing
    // this check too.
    if (ExistingInstallQuestion(updated, kNewVersion).find("up to date") == std::string::npos) {
      Label(" same-version-question");
    }
  }

  fs::path root_;
  // Built once and written into every old installation.
  std::string archive_;
  std::string result_;
};

}  // namespace

std::string SelfTestUpdate(const fs::path& root) { return Runner(root).Run(); }

}  // namespace hv::setup
