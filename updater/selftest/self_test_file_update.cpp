/*
 * Builds a release payload and a game dump in a scratch folder, installs once into an empty folder
 * as the reference, then runs the install transaction over older trees and checks the result on
 * disk. The cases share one payload, one texture archive and one result string, to which a failed
 * check appends a tag, so an empty string means that all held. Order matters: the update passes
 * compare with the fresh tree, and the repairs reuse the installation that the first pass brought
 * up to date. An exception skips the cases after it, but the scratch folder is still removed.
 */
#include "updater/selftest/self_test_file_update.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "update/check/install_files.h"
#include "updater/selftest/file_update_fixture.h"
#include "updater/selftest/fixtures.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_record.h"
#include "updater/setup/install_transaction.h"
#include "updater/setup/payload_names.h"
#include "updater/setup/staged_apply.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kInstallName[] = "HV";
// Must equal the size of ReleaseFiles(), which counts the files list itself: five files and the
// list make 6. The outcome's checked count and the number of recorded files are both held against
// it.
constexpr std::uint64_t kReleaseFiles = 6;

// Built anew on each call, so the payload and the staging folder of the crash case get the same
// names and contents.
std::vector<TestFile> ReleaseFiles() {
  return {
      {update::kGameProgramName, "new exe"},
      {"shaders/same.spv", "same shader"},
      {"shaders/changed.spv", "changed shader, new"},
      {"voice/models/new.bin", "a new voice model"},
      {"Fonts/Case.ttf", "a font"},
      {update::kFilesListName, "{\"format\": 1, \"files\": []}\n"},
  };
}

// Sorts again because lowering can move an entry: in byte order "Fonts/Case.ttf" comes before
// "data/hv.ini", but "fonts/Case.ttf" comes after it. TreeDifference compares whole lists, so both
// sides need the same order.
std::vector<TextPair> LowerCasePaths(std::vector<TextPair> entries) {
  for (TextPair& entry : entries) entry.first = ToLowerAscii(entry.first);
  return SortedRecords(std::move(entries));
}

// " +<path>" for each entry of `updated` not in `fresh`, then " -<path>" for
// each entry of `fresh` not in `updated`; "" when both trees are the same.
std::string TreeDifference(const std::vector<TextPair>& fresh, const std::vector<TextPair>& updated) {
  // Entries are compared as whole pairs, so a path present on both sides with a different second
  // text is named twice, for example " +shaders/changed.spv -shaders/changed.spv".
  if (fresh == updated) return "";
  std::string text;
  for (const TextPair& entry : updated) {
    if (std::find(fresh.begin(), fresh.end(), entry) == fresh.end()) text += " +" + entry.first;
  }
  for (const TextPair& entry : fresh) {
    if (std::find(updated.begin(), updated.end(), entry) == updated.end()) text += " -" + entry.first;
  }
  return text;
}

// Meant for a single Run, which moves the result out and deletes the scratch folder. The hasher is
// held by reference and must outlive the object.
class FileUpdateCases {
 public:
  FileUpdateCases(fs::path scratch, const TestFileHasher& hashFile)
      : scratch_(std::move(scratch)), hashFile_(hashFile), archive_(MinimalTextureArchive()) {}

  std::string Run() {
    // Request hands payload_ to the transactions, so it has to be filled before the first of them.
    payload_ = BuildTestPayload(scratch_ / "payload-scratch", ReleaseFiles(), hashFile_);
    const fs::path dump = scratch_ / "dump" / "CUSA58203";
    // Only the fresh installation is given this dump; the updates pass an empty source path and
    // have to manage with what the old installation holds.
    WriteTestFile(dump / "chunk1.psarc", FileUpdateChunkArchive());
    WriteTestFile(dump / "texture.qar", archive_);
    WriteTestFile(dump / "pathid_list_ps4.bin", FileUpdatePathList());
    try {
      (void)RunInstallTransaction(dump, Fresh(), false, Request("fresh"));
      // The empty suffix makes this pass work in "old", the folder that Repairs expects to find
      // updated.
      UpdatePass("");
      UpdatePass("-no-manifest");
      Repairs();
      UndoCase(0);
      UndoCase(1);
    } catch (const std::exception& error) {
      result_ += std::string(" files-update: ") + error.what();
    }
    // The error_code overload keeps a failed clean-up from throwing and so from losing the
    // collected tags.
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
    return std::move(result_);
  }

 private:
  fs::path Fresh() const { return scratch_ / "fresh" / kInstallName; }

  InstallRequest Request(const std::string& id) const { return MakeFileUpdatePlatform(id, payload_, hashFile_); }

  void Tag(const std::string& tag) { result_ += tag; }

  void WriteOld(const fs::path& installation, bool withRecord) {
    WriteFileUpdateOldInstall(installation, withRecord, archive_);
  }

  // The suffix decides the folder, the request id, the ending of the tags and whether the old
  // installation gets a record: "-no-manifest" gives old-no-manifest/HV, the id "u-no-manifest"
  // and no record. A failed check does not end the pass, so one pass can add several tags.
  void UpdatePass(const std::string& suffix) {
    const fs::path installation = scratch_ / ("old" + suffix) / kInstallName;
    WriteOld(installation, suffix.empty());
    // Taken after the old tree is written and before the update. A rewrite with the same bytes
    // would pass a content check, so the file time has to show it.
    const fs::file_time_type sameBefore = fs::last_write_time(installation / "shaders" / "same.spv");
    const InstallOutcome outcome = RunInstallTransaction({}, installation, false, Request("u" + suffix));

    // The tag prints just two of the four values tested: "(2/6)" means that the counts were right
    // and that the updated flag or the refetched count was not.
    if (!outcome.updated || outcome.unchanged != 2 || outcome.checked != kReleaseFiles || outcome.refetched != 0) {
      Tag(" files-counts" + suffix + "(" + std::to_string(outcome.unchanged) + "/" + std::to_string(outcome.checked) +
          ")");
    }
    if (fs::last_write_time(installation / "shaders" / "same.spv") != sameBefore) {
      Tag(" files-identical-rewritten" + suffix);
    }
    for (const char* stale : {"loop-previews", "README.md", "fonts/NotoSansArabic.ttf"}) {
      if (fs::exists(installation / stale)) {
        Tag(" files-stale-kept" + suffix);
        break;
      }
    }
    // Both hv.ini files are listed with different contents, so the one of the old layout may
    // neither vanish nor replace data/hv.ini.
    const std::pair<const char*, const char*> player[] = {
        {"data/hv.ini", "settings"},
        {"data/saves/progress.dat", "save"},
        {"hv.ini", "old layout settings"},
        {"enhanced-textures/cache/a.dds", "generated texture"},
        {"mods/mine/init.lua", "player mod"},
        {"notes-of-the-player.txt", "the player's own file"},
        {"data/logs/hv.log", "log"},
    };
    for (const auto& [name, content] : player) {
      if (ReadTestFile(installation / name) != content) {
        Tag(" files-player" + suffix);
        break;
      }
    }
    // The installations were first made where names ignore case: the
    // release's Fonts/Case.ttf is the installed fonts/Case.ttf.
    if (ReadTestFile(ResolveExistingCaseInsensitive(installation, "Fonts/Case.ttf")) != "a font") {
      Tag(" files-letter-case" + suffix);
    }
    // Paths are lowered because the fresh tree has the release's spelling Fonts/ while the updated
    // one may keep fonts/. Both snapshots need the same skip filter, or the filter itself would
    // show up as a difference.
    const std::string tree = TreeDifference(LowerCasePaths(SnapshotFolderEntries(Fresh(), FileUpdateSkipFilter)),
                                            LowerCasePaths(SnapshotFolderEntries(installation, FileUpdateSkipFilter)));
    if (!tree.empty()) Tag(" files-tree" + suffix + ":" + tree);
    // Reads the record back from disk, so the pass that began without one must also end with a
    // record of all release files.
    if (InspectInstallFolder(installation).recordFiles.size() != kReleaseFiles) Tag(" files-manifest" + suffix);
  }

  // Relies on UpdatePass("") having left old/HV at this same release; otherwise the first repair
  // would find more to replace than one file.
  void Repairs() {
    const fs::path installation = scratch_ / "old" / kInstallName;
    const fs::path program = installation / update::kGameProgramName;
    {
      const fs::file_time_type before = fs::last_write_time(program);
      const InstallOutcome outcome = RunInstallTransaction({}, installation, false, Request("repair"));
      // The replaced file comes on top of the six unchanged ones, since the install record is not
      // part of ReleaseFiles().
      if (outcome.replaced != 1 || outcome.added != 0 || outcome.unchanged != kReleaseFiles ||
          fs::last_write_time(program) != before) {
        Tag(" files-repair");
      }
    }

    // A wrong shader found before the swap is replaced like any changed
    // file; only the file damaged after the swap is fetched again.
    WriteTestFile(installation / "shaders" / "changed.spv", "changed shader, old");
    InstallRequest damaged = Request("damaged");
    damaged.corruptFile = "voice/models/new.bin";
    const InstallOutcome outcome = RunInstallTransaction({}, installation, false, damaged);
    // The count shows that a second fetch took place, and the content shows that it put the right
    // bytes back.
    if (outcome.refetched != 1 || ReadTestFile(installation / "voice" / "models" / "new.bin") != "a new voice model") {
      Tag(" files-check-repair");
    }
    // The second fetch works in a folder beside the installation whose name ends in the request
    // id, here "damaged".
    if (fs::exists(scratch_ / "old" / (std::string(kSecondFetchPrefix) + "damaged"))) Tag(" files-fix-folder-left");
  }

  // Interrupts an update in one of two ways and then applies the same checks: 0 makes the
  // transaction throw, any other value runs Crash.
  void UndoCase(int m) {
    const fs::path folder = scratch_ / ("undo" + std::to_string(m));
    const fs::path installation = folder / kInstallName;
    WriteOld(installation, true);
    // Taken without a skip filter, unlike the tree check, so the undo also answers for the files
    // the player owns.
    const FolderSnapshot before = SnapshotFolderEntries(installation, {});
    if (m == 0) {
      InstallRequest failing = Request("f");
      failing.failAt = 4;
      try {
        (void)RunInstallTransaction({}, installation, false, failing);
        Tag(" files-fail-not-thrown");
      } catch (const std::exception&) {
        // The expected path: the swap undid its moves and the work folders went.
      }
    } else {
      Crash(folder, installation);
    }
    if (SnapshotFolderEntries(installation, {}) != before) Tag(m == 0 ? " files-fail-undo" : " files-crash-undo");
    // The folder held nothing but HV before the update, so any other entry is something the update
    // left behind.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      if (entry.path() == installation) continue;
      std::string name = PathUtf8(entry.path().filename());
      std::replace(name.begin(), name.end(), '\\', '/');
      Tag(" files-left-" + name);
    }
  }

  // The process dies at step 4 of a swap of the whole release; the journal
  // check before the next update undoes it.
  void Crash(const fs::path& folder, const fs::path& installation) {
    // Both names keep the ".hv-update-" prefix, because the journal reader is expected to refuse a
    // staging folder that is not named like an update folder.
    const fs::path staging = folder / ".hv-update-c";
    const fs::path backup = folder / ".hv-update-old-c";
    std::vector<InstalledFile> staged;
    for (const TestFile& file : ReleaseFiles()) {
      WriteTestFile(staging / file.name, file.content);
      staged.push_back({file.name, ""});
    }
    // Written to the staging folder but left out of `staged`, since ApplyStagedFiles gets the
    // record's name as an argument of its own.
    WriteInstallRecord(staging, "9.9.9", {}, "");
    UpdateJournalOptions journal;
    journal.journal = UpdateJournalPath(installation);
    journal.old_version = "1.0.3";
    journal.new_version = "9.9.9";
    // Steps count from 0 and follow the staged list, so step 4 falls on the fifth of six files,
    // when part of the release is already in place.
    journal.crash_step = 4;
    try {
      const InstallFolderInfo state = InspectInstallFolder(installation);
      ApplyOutcome outcome;
      ApplyStagedFiles(outcome, staging, installation, staged, {update::kInstallRecordName}, state, backup, -1,
                       &journal, {}, {});
    } catch (const SimulatedCrash&) {
      // The expected path: the journal, the staging and the backup stay.
    }
    (void)CheckUpdateJournal(installation, NoProcessRunning);
  }

  const fs::path scratch_;
  const TestFileHasher& hashFile_;
  const std::string archive_;
  std::string payload_;
  std::string result_;
};

}  // namespace

std::string SelfTestFileUpdate(const fs::path& scratch, const TestFileHasher& hashFile) {
  return FileUpdateCases(scratch, hashFile).Run();
}

}  // namespace hv::setup
