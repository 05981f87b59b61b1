/*
 * Takes the source inspection, the install record and the staged swap through paths with
 * characters outside ASCII. The dump is written and inspected first, on its own. The second part
 * then works on one installation: it is recorded, inspected, updated, and updated again with a
 * forced failure, each step relying on the state the last one left. Failures are gathered as tags,
 * and an exception in one part is turned into a tag of that part.
 */
#include "updater/selftest/self_test_unicode_rollback.h"

#include <exception>
#include <string_view>
#include <vector>

#include "update/check/install_files.h"
#include "updater/selftest/fixtures.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/install_folder.h"
#include "updater/setup/install_record.h"
#include "updater/setup/staged_apply.h"
#include "updater/source/source_survey.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// A path made from plain char text is read in the system's narrow encoding on Windows, which would
// garble these names. A char8_t string is read as UTF-8 everywhere.
fs::path Utf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

// Spelled as bytes so that the encoding of the source file has no say in the comparison with the
// record.
constexpr char kVoicePath[] = "voice/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xF0\x9F\x98\x80/dictionary.bin";

}  // namespace

std::string SelfTestInspectRollback(const fs::path& scratch) {
  const fs::path base = scratch / Utf8("\xC5\xA0 \xC4\xB0 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80");
  const fs::path dump = base / Utf8("dump-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  const fs::path chunk = dump / Utf8("chunk-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-\xF0\x9F\x98\x80.PSARC");
  const fs::path texture = dump / Utf8("texture-\xC5\xA0.qar");
  const fs::path pathList = dump / Utf8("pathid_list-\xC4\xB0-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.bin");
  const fs::path parent = base / Utf8("install-\xC5\xA0-\xC4\xB0-\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E-\xF0\x9F\x98\x80");
  WriteTestFile(chunk, "PSAR" + std::string(60, '\0'));
  WriteTestFile(texture, MinimalTextureArchive());
  WriteTestFile(pathList, "/Assets/qorv/level/hv14_hallway/" + std::string(40, 'x'));
  std::string tags;

  try {
    const GameSourceCheck check = InspectGameSource(dump);
    if (check.kind != SourceKind::GameFolder || check.path != dump || check.info.psarcPath != chunk ||
        check.info.qarPath != texture || check.info.pathListPath != pathList) {
      tags += " source";
    }
  } catch (const std::exception& error) {
    tags += std::string(" source:") + error.what();
  }

  try {
    const fs::path installation = parent / "HV";
    // Staging and backup sit beside the installation, so the non-ASCII parent is part of every
    // path the swap is given.
    const fs::path staging = parent / ".hv-update-test";
    const fs::path backup = parent / ".hv-update-old-test";
    const fs::path program = installation / update::kGameProgramName;
    // The digests here are 64 repeated characters, not hashes of the contents, so these cases rely
    // on the swap not checking them against the files.
    const std::vector<InstalledFile> staged = {{update::kGameProgramName, std::string(64, '1')}};
    const std::vector<std::string> further = {update::kInstallRecordName};

    WriteTestFile(program, "old executable");
    // The voice file is recorded but not written to disk; its name can come back from the record
    // alone.
    WriteInstallRecord(installation, "0.1.0",
                       {{update::kGameProgramName, std::string(64, '0')}, {kVoicePath, std::string(64, '2')}}, "");
    const InstallFolderInfo before = InspectInstallFolder(installation);
    // The size is tested before index 1 is read. The index also pins the order: files come back as
    // they were recorded.
    if (!before.isInstall || before.version != "0.1.0" || before.recordFiles.size() != 2 ||
        before.recordFiles[1].first != kVoicePath) {
      tags += " inspect";
    }

    WriteTestFile(staging / update::kGameProgramName, "new executable");
    WriteTestFile(staging / update::kInstallRecordName, "hv-port-install 1\nversion=0.2.0\n");
    ApplyOutcome installed;
    ApplyStagedFiles(installed, staging, installation, staged, further, before, backup, -1, nullptr, {}, {});
    if (ReadTestFile(program) != "new executable") tags += " install";
    // Empties staging so that the next swap sees nothing but its own two files.
    fs::remove_all(staging);

    WriteTestFile(staging / update::kGameProgramName, "rollback executable");
    WriteTestFile(staging / update::kInstallRecordName, "hv-port-install 1\nversion=0.3.0\n");
    bool thrown = false;
    try {
      // The first swap replaced the program and the record, so the earlier inspection no longer
      // describes this folder.
      const InstallFolderInfo again = InspectInstallFolder(installation);
      ApplyOutcome failed;
      ApplyStagedFiles(failed, staging, installation, staged, further, again, backup, 1, nullptr, {}, {});
    } catch (...) {
      thrown = true;
    }
    // Both halves are needed: a swap that ignored the failure step would not throw, and one
    // without a working undo could leave "rollback executable" or no program.
    if (!thrown || ReadTestFile(program) != "new executable") tags += " rollback";
  } catch (const std::exception& error) {
    tags += std::string(" install-update:") + error.what();
  }
  return tags;
}

}  // namespace hv::setup
