/*
 * Builds three small folders and calls the real removal on each: keeping the data, removing
 * everything, and on a folder without an installation. Each call has its own try block, so an
 * exception in one still lets the next run. The results become tags in one string, and the scratch
 * folder goes last.
 */
#include "updater/selftest/self_test_uninstall.h"

#include <exception>
#include <system_error>

#include "update/check/install_files.h"
#include "updater/selftest/test_files.h"
#include "updater/setup/install_record.h"
#include "updater/setup/uninstall.h"

namespace hv::setup {

namespace fs = std::filesystem;

std::string SelfTestUninstall(const fs::path& scratch) {
  std::string tags;
  const std::string program = update::kGameProgramName;

  const fs::path keep = scratch / "keep-data";
  WriteTestFile(keep / program, "game");
  WriteTestFile(keep / "shaders/a.spv", "spv");
  WriteTestFile(keep / "data/hv.ini", "settings");
  WriteTestFile(keep / "data/save.bin", "save");
  // The digests are filler, not hashes of the files, so the removal must not depend on them
  // matching.
  WriteInstallRecord(keep, "1.1.0", {{program, std::string(64, 'a')}, {"shaders/a.spv", std::string(64, 'b')}}, "");
  try {
    const RemovalResult result = RemoveInstallation(keep, false);
    // Two program files and the record make three; a higher count is accepted.
    if (result.removed < 3 || result.failed != 0 || result.folderRemoved) tags += " uninstall-keep-counts";
    if (fs::exists(keep / program) || fs::exists(keep / "shaders") || fs::exists(keep / update::kInstallRecordName)) {
      tags += " uninstall-keep-leftovers";
    }
    if (!fs::exists(keep / "data/hv.ini") || !fs::exists(keep / "data/save.bin")) tags += " uninstall-data-lost";
  } catch (const std::exception& error) {
    tags += std::string(" uninstall-keep:") + error.what();
  }

  const fs::path all = scratch / "remove-all";
  WriteTestFile(all / program, "game");
  WriteTestFile(all / "data/hv.ini", "settings");
  WriteInstallRecord(all, "1.1.0", {{program, std::string(64, 'a')}}, "");
  try {
    const RemovalResult result = RemoveInstallation(all, true);
    if (!result.folderRemoved || fs::exists(all)) tags += " uninstall-full-root";
  } catch (const std::exception& error) {
    tags += std::string(" uninstall-full:") + error.what();
  }

  const fs::path none = scratch / "not-an-install";
  // The folder exists but is empty, so a refusal cannot be put down to a missing path.
  fs::create_directories(none);
  try {
    (void)RemoveInstallation(none, false);
    // Reached when the removal returned normally; an exception of whatever type counts as the
    // refusal.
    tags += " uninstall-non-install-accepted";
  } catch (...) {
  }

  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return tags;
}

}  // namespace hv::setup
