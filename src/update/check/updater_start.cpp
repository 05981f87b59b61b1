/*
 * Launches the updater as a detached process, handing it this process's id, the language and the
 * restart arguments; a failed launch is logged and not returned to the caller.
 */
#include "update/check/updater_start.h"

#include <filesystem>

#include "core/log.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "update/check/install_files.h"

namespace hv::update {

std::vector<std::string> UpdaterArguments(const RestartOptions& options, int language) {
  std::vector<std::string> arguments = {
      "--game-update", PathUtf8(InstallFolder()),      "--pid", std::to_string(CurrentProcessId()),
      "--lang",        std::to_string(language), "--",
  };
  // Appended behind the "--", which keeps the game's own arguments apart from the updater's
  // options even when they start with dashes.
  arguments.insert(arguments.end(), options.restartArgs.begin(), options.restartArgs.end());
  return arguments;
}

void StartUpdater(const RestartOptions& options, int language) {
  const std::filesystem::path updater = UpdaterPath();
  if (StartDetachedProcess(updater, UpdaterArguments(options, language), InstallFolder())) {
    LogInfo("update: {} started", PathUtf8(updater));
  } else {
    LogError("update: {} could not be started", PathUtf8(updater));
  }
}

}  // namespace hv::update
