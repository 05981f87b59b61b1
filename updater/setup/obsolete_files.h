// Which files of an old installation a new release no longer ships, so that
// an install, repair or update moves them out (ApplyStagedFiles,
// staged_apply.h).
//
// Candidates, only when the inspection found an installation:
//   the install record's files and the files hv-files.json lists;
//   the files that earlier published setups installed (EarlierSetupFiles);
//   without an install record also every regular file below the folder that
//   IsReleaseProgramFile accepts (links are not entered, unreadable folders
//   skipped).
// Never returned: a name the keep list holds (compared as NormalizeKey), a
// player's path (IsPlayerPath), the install record, anything inside a title
// folder (those FindGameDataFolders finds and the one FindTitleFolder names),
// a file other tools recorded as theirs (KeepSetOfOtherTools), a name that
// leaves the folder, and anything that is not a regular file present in the
// installation. Names come back as found there (ResolveExistingCaseInsensitive),
// each once, in byte order.
//
// Threads: any; reads the folder only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "updater/setup/install_folder.h"

namespace hv::setup {

// The names, one per line of the list built into the program, of files that
// earlier published setups installed and no release installs any longer.
const std::vector<std::string>& EarlierSetupFiles();

// The name inside `installation` that `name` means there, as found by
// ResolveExistingCaseInsensitive (whose refusals it throws): "/"
// separators, empty components dropped, the part that matched nothing as
// given.
std::string NameAsFound(const std::filesystem::path& installation, const std::string& name);

// The obsolete files of `installation` (see above). `notes` receives a line
// for each file a record names that is kept because it is the player's or
// the game's.
std::vector<std::string> ObsoleteFiles(const std::filesystem::path& installation, const InstallFolderInfo& state,
                                       const std::vector<std::string>& keep, std::vector<std::string>& notes);

}  // namespace hv::setup
