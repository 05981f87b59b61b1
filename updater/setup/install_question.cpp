/*
 * Picks one of three answers by early return, so the order of the tests matters: no installation,
 * the same recorded version, then everything else.
 */
#include "updater/setup/install_question.h"

namespace hv::setup {

std::string ExistingInstallQuestion(const InstallFolderInfo& folder, const std::string& offered) {
  if (!folder.isInstall) return {};
  if (folder.hasRecord && folder.version == offered) {
    return "Halvane version " + offered +
           " is already installed here and up to date. Repair it (check the game files and the program files, and "
           "rewrite those that differ)?";
  }
  // A record may hold an empty version, so the text decides here, not hasRecord.
  const std::string installed = folder.version.empty() ? std::string("an older version") : "version " + folder.version;
  return "Halvane is already installed here (" + installed + "). Update it to version " + offered +
         "? The game files, settings, saves and anything else you added stay.";
}

}  // namespace hv::setup
