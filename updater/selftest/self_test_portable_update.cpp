/*
 * Updates a portable copy, an installation known by its files list instead of an install record,
 * and checks that it stays portable and keeps the player's and the game's files. Run builds the
 * payload first, since the reference tree and the transactions are made from it. Cases then
 * inspects, updates and inspects the same copy again, before two further cases work in folders of
 * their own. Failed checks append tags to a shared string, and an exception ends the cases but not
 * the clean-up.
 */
#include "updater/selftest/self_test_portable_update.h"

#include <cstdint>
#include <exception>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "update/check/install_files.h"
#include "updater/selftest/file_update_fixture.h"
#include "updater/selftest/fixtures.h"
#include "updater/selftest/portable_update_fixture.h"
#include "updater/setup/game_folder.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_record.h"
#include "updater/setup/install_transaction.h"
#include "updater/setup/payload.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

constexpr char kInstallName[] = "HV";

// Only a view of the string's buffer, valid while the string lives and is not changed.
const std::uint8_t* Bytes(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

class PortableCases {
 public:
  PortableCases(fs::path scratch, const TestFileHasher& hashFile)
      : scratch_(std::move(scratch)), hashFile_(hashFile), archive_(MinimalTextureArchive()) {}

  std::string Run() {
    std::vector<TestFile> release = {
        {update::kGameProgramName, "new exe"},
        {"shaders/same.spv", "same shader"},
        {"shaders/changed.spv", "changed shader, new"},
        {"voice/models/new.bin", "new model"},
    };
    // The list is built from the four files before it is added, so it does not name itself; the
    // release then counts 5 files, which is what releaseCount_ takes over.
    release.push_back({update::kFilesListName, BuildPortableFilesList(release)});
    releaseCount_ = release.size();
    payload_ = BuildTestPayload(scratch_ / "payload-scratch", release, hashFile_);
    try {
      Cases();
    } catch (const std::exception& error) {
      result_ += std::string(" portable-update: ") + error.what();
    }
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
    return std::move(result_);
  }

 private:
  // Also the measure for the first inspection, which has to find as many listed files as there are
  // entries here.
  static const std::vector<TestFile>& OldFiles() {
    static const std::vector<TestFile> files = {
        {update::kGameProgramName, "old exe"},
        {"shaders/same.spv", "same shader"},
        {"shaders/changed.spv", "changed shader, old"},
        {"licenses/OLD.txt", "an old licence"},
    };
    return files;
  }

  void Tag(const std::string& tag) { result_ += tag; }

  void Cases() {
    // The reference is the payload unpacked directly, without an install transaction.
    const fs::path fresh = scratch_ / "fresh" / kInstallName;
    const fs::path copy = scratch_ / "copy" / kInstallName;
    (void)ExtractPayload(Bytes(payload_), payload_.size(), fresh, hashFile_);
    WritePortableOldCopy(copy, OldFiles(), archive_);

    try {
      if (InspectInstallFolder(copy).isInstall) Tag(" portable-taken-as-install");
    } catch (const std::exception&) {
      // Refusing the copy is as good as not finding an installation there.
    }
    const InstallFolderInfo found = InspectPortableFolder(copy, hashFile_);
    if (!found.isInstall || !found.portable || found.hasRecord || found.listedFiles.size() != OldFiles().size()) {
      Tag(" portable-inspect");
    }
    // Exactly one folder may be found, given relative to the copy and with a closing slash; none
    // or a second one fails the comparison too.
    if (FindGameDataFolders(copy) != std::vector<std::string>{"extractor/"}) Tag(" portable-game-folder");

    {
      const InstallOutcome outcome =
          RunInstallTransaction({}, copy, false, MakePortableUpdatePlatform("p", payload_, hashFile_));
      // Only shaders/same.spv has the same text in OldFiles() and in the release, hence 1
      // unchanged out of 5 checked. A tag reading "(1/5)" therefore points to the updated flag or
      // the old version.
      if (!outcome.updated || outcome.oldVersion != "9.9.8" || outcome.unchanged != 1 ||
          outcome.checked != releaseCount_) {
        Tag(" portable-counts(" + std::to_string(outcome.unchanged) + "/" + std::to_string(outcome.checked) + ")");
      }
    }
    // A record would also end the copy's life as a portable one, as the last case of NotPortable
    // shows.
    if (fs::exists(copy / update::kInstallRecordName)) Tag(" portable-manifest-written");
    // OLD.txt is the only file that OldFiles() puts in licenses, so the emptied folder has to go
    // with it.
    if (fs::exists(copy / "README.md") || fs::exists(copy / "licenses")) Tag(" portable-stale-kept");
    // These files lie inside the copy but in no release, so an update must not take them for
    // stale. The chunk is judged by its length, the other two by content.
    if (ReadTestFile(copy / "extractor" / "chunk1.psarc").size() != 64 ||
        ReadTestFile(copy / "extractor" / "texture.qar") != archive_ ||
        ReadTestFile(copy / "extractor" / "sce_sys" / "pic1.png") != "the player's title picture") {
      Tag(" portable-game-files");
    }
    const std::pair<const char*, const char*> player[] = {
        {"data/hv.ini", "settings"},
        {"data/saves/progress.dat", "save"},
        {"mods/mine/init.lua", "player mod"},
        {"enhanced-textures/cache/a.dds", "generated texture"},
        {"notes-of-the-player.txt", "the player's own file"},
    };
    for (const auto& [name, content] : player) {
      if (ReadTestFile(copy / name) != content) {
        Tag(" portable-player");
        break;
      }
    }
    if (SnapshotFolderEntries(fresh, PortableUpdateSkipFilter) !=
        SnapshotFolderEntries(copy, PortableUpdateSkipFilter)) {
      Tag(" portable-tree");
    }
    // The updated copy must still be recognised by its new files list, or the next update would
    // not find it.
    if (!InspectPortableFolder(copy, hashFile_).isInstall) Tag(" portable-after");

    NotPortable();
    FailingUpdate();
  }

  // Builds up one folder so that each inspection meets a single reason to refuse it: first no
  // list, then a list that does not name the game program, then a proper list beside an install
  // record.
  void NotPortable() {
    const fs::path bare = scratch_ / "bare" / kInstallName;
    WriteTestFile(bare / update::kGameProgramName, "exe");
    if (InspectPortableFolder(bare, {}).isInstall) Tag(" portable-no-list");
    WriteTestFile(bare / update::kFilesListName, BuildPortableFilesList({{"README.md", "x"}}));
    if (InspectPortableFolder(bare, {}).isInstall) Tag(" portable-list-without-game");
    WriteTestFile(bare / update::kFilesListName, BuildPortableFilesList({{update::kGameProgramName, "exe"}}));
    // Written last, because a record present earlier could refuse the folder in place of the
    // reason under test.
    WriteInstallRecord(bare, "1.0.7", {{update::kGameProgramName, std::string(64, '0')}}, "");
    if (InspectPortableFolder(bare, {}).isInstall) Tag(" portable-with-manifest");
  }

  void FailingUpdate() {
    const fs::path parent = scratch_ / "undo";
    const fs::path copy = parent / kInstallName;
    WritePortableOldCopy(copy, OldFiles(), archive_);
    // Taken without a skip filter, so the undo has to bring back the whole copy, with the game's
    // and the player's files.
    const FolderSnapshot before = SnapshotFolderEntries(copy, {});
    {
      InstallRequest failing = MakePortableUpdatePlatform("f", payload_, hashFile_);
      failing.failAt = 2;
      try {
        (void)RunInstallTransaction({}, copy, false, failing);
        Tag(" portable-fail-not-thrown");
      } catch (const std::exception&) {
        // The expected path: the swap undid its moves.
      }
    }
    if (SnapshotFolderEntries(copy, {}) != before) Tag(" portable-fail-undo");
    // The copy was alone in this folder before the update, so anything beside it was left by the
    // failed run.
    for (const fs::directory_entry& entry : fs::directory_iterator(parent)) {
      if (entry.path() == copy) continue;
      Tag(" portable-left-" + PathUtf8(entry.path().filename()));
    }
  }

  const fs::path scratch_;
  // Held by reference, so the hasher must outlive the object.
  const TestFileHasher& hashFile_;
  const std::string archive_;
  std::string payload_;
  std::uint64_t releaseCount_ = 0;
  std::string result_;
};

}  // namespace

std::string SelfTestPortableUpdate(const fs::path& scratch, const TestFileHasher& hashFile) {
  return PortableCases(scratch, hashFile).Run();
}

}  // namespace hv::setup
