// The hand-over to the updater program at the end of a run whose player
// chose to update: the game starts "hv-updater" from its installation folder
// (the program's folder) and ends; the updater waits for this process
// to end, applies the update under the journal and starts the game again
// with the arguments passed on here:
//
//   hv-updater --game-update <installation folder> --pid <this process>
//              --lang <language index> -- <the start's restart arguments>
//
// Each entry is one argument (no shell, no quoting): an installation folder
// with blanks in it stays one argument.
#pragma once

#include <string>
#include <vector>

#include "update/check/restart_options.h"

namespace hv::update {

// The updater's arguments for this process, `language` and `options`'
// restartArgs (the start's arguments without "--update-now", "--input-script"
// and "--fake-update" with their values).
std::vector<std::string> UpdaterArguments(const RestartOptions& options, int language);

// Starts the updater without waiting and logs "update: <path> started" or
// "update: <path> could not be started". The game ends right after it either
// way; nothing else is held or written.
void StartUpdater(const RestartOptions& options, int language);

}  // namespace hv::update
