#include "updater/selftest/run_self_test.h"

#include <stdexcept>

#include "updater/selftest/self_test_file_update.h"
#include "updater/selftest/self_test_journal.h"
#include "updater/selftest/self_test_portable_update.h"
#include "updater/selftest/self_test_title_picture.h"
#include "updater/selftest/self_test_unicode_rollback.h"
#include "updater/selftest/self_test_pictures.h"
#include "updater/selftest/self_test_uninstall.h"
#include "updater/selftest/self_test_update.h"
#include "updater/setup/install_entry.h"
#include "updater/update/file_hash.h"

namespace hv::setup {

namespace fs = std::filesystem;

std::string RunSelfTestCases(const fs::path& scratch, const SelfTestCases& cases) {
  const auto pictures = cases.gamePictures ? cases.gamePictures : SelfTestGamePictures;
  const auto update = cases.update ? cases.update : SelfTestUpdate;
  const auto titlePicture = cases.titlePicture ? cases.titlePicture : SelfTestTitlePictureUpdate;
  const auto journalRecovery = cases.journalRecovery ? cases.journalRecovery : SelfTestJournalRecovery;
  const auto fileUpdate = cases.fileUpdate ? cases.fileUpdate : SelfTestFileUpdate;
  const auto portableUpdate = cases.portableUpdate ? cases.portableUpdate : SelfTestPortableUpdate;
  const auto inspectRollback = cases.inspectRollback ? cases.inspectRollback : SelfTestInspectRollback;
  const auto uninstall = cases.uninstall ? cases.uninstall : SelfTestUninstall;
  const TestFileHasher hashFile = [](const fs::path& file) { return HashWholeFile(file); };
  std::string failures;
  fs::remove_all(scratch);
  failures += pictures(scratch / "icon");
  fs::remove_all(scratch);
  failures += update(scratch / "update");
  failures += titlePicture(scratch / "title-picture", hashFile);
  failures += journalRecovery(scratch / "journal");
  failures += fileUpdate(scratch / "files", hashFile);
  failures += portableUpdate(scratch / "portable", hashFile);
  failures += inspectRollback(scratch);
  failures += uninstall(scratch / "uninstall");
  fs::remove_all(scratch);
  if (!failures.empty()) throw std::runtime_error(kSelfTestFailed + failures);
  return kSelfTestPassed;
}

fs::path NewSelfTestFolder() {
  return fs::temp_directory_path() / (std::string(kSelfTestFolderPrefix) + "{" + NewInstallToken() + "}");
}

}  // namespace hv::setup
