// hv-updater: applies the game updates that the game asks for and runs the
// updater's scripted modes, one mode per process, chosen by the first
// argument. Nothing is written to a console: the scripted modes report
// through their exit code and result file, the others through their windows.
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "updater/entry/entry.h"
#include "updater/setup/uninstall_command.h"
#include "updater/win_updater/window_run.h"

int main(int argc, char** argv) {
  using namespace hv::setup;
  // The hooks come first: every mode's setup code may report through them.
  InstallEntryHooks();

  const std::vector<std::string> args(argv, argv + argc);
  // The game's hand-over at its end: the updater window applies the update.
  if (const auto gameUpdate = ParseUpdaterArgs(args)) return win_updater::Run(*gameUpdate);
  if (args.size() <= 1) {
    ShowUpdaterNotice();
    return kExitSuccess;
  }
  if (args[1] == kUninstallOption) {
    try {
      const UninstallArguments uninstall =
          ParseUninstallArguments(std::span(args).subspan(2), hv::ExecutablePath());
      return Uninstall(uninstall.folder, uninstall.silent, uninstall.removeData, uninstall.selfDelete);
    } catch (const std::exception&) {
      return kExitFailure;
    }
  }
  return kExitUnrecognised;
}
