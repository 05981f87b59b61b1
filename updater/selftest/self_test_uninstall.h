// The self-test case of the uninstall: the real removal of an installation
// keeping the player's data ("keep-data": the program files, the record and
// the folders they leave empty go, data/ and the folder stay), removing
// everything ("remove-all": the folder itself goes), and on a folder that
// holds no installation ("not-an-install": refused). The folder it is
// handed is removed at the end, errors ignored. Threads: the caller's.
#pragma once

#include <filesystem>
#include <string>

namespace hv::setup {

// The tags " uninstall-keep-counts", " uninstall-keep-leftovers",
// " uninstall-data-lost", " uninstall-full-root" and
// " uninstall-non-install-accepted" of the checks that failed, and
// " uninstall-keep:<message>" or " uninstall-full:<message>" when a case
// threw; "" when all held. Errors while writing the fixtures leave, and
// the folder then stays.
std::string SelfTestUninstall(const std::filesystem::path& scratch);

}  // namespace hv::setup
