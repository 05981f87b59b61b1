// The question the setup window asks before it installs into a folder that
// already holds an installation: update it to the version on offer, or,
// when its install record names exactly that version, repair it. The update
// self-test asks it too, after an update, to see the installation count as
// up to date. Versions are only compared for equality, byte for byte: a
// newer installed version is offered the update all the same, and an
// installation without a valid record always is.
#pragma once

#include <string>

#include "updater/setup/install_folder.h"

namespace hv::setup {

// "" when `folder` holds no installation; the repair question when it has a
// record of `offered`; else the update question, naming the recorded
// version or "an older version" when none is known. UTF-8. No side effects.
std::string ExistingInstallQuestion(const InstallFolderInfo& folder, const std::string& offered);

}  // namespace hv::setup
