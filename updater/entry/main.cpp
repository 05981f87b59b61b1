// hv-updater: applies the game updates that the game asks for and runs the
// updater's scripted modes, one mode per process, chosen by the first
// argument (updater/modes/modes.h). Nothing is written to a console: the
// scripted modes report through their exit code and result file, the others
// through their windows.
#include <string>
#include <vector>

#include "platform/broken_pipe.h"
#include "updater/entry/entry.h"
#include "updater/modes/modes.h"

int main(int argc, char** argv) {
  using namespace hv::setup;
  // The game's standard error, which this program inherits, may be a pipe
  // whose reader has gone: log lines then fail instead of ending the update.
  hv::KeepRunningOnBrokenPipe();
  // The hooks come first: every mode's setup code may report through them.
  InstallEntryHooks();
  const std::vector<std::string> args(argv, argv + argc);
  return RunUpdaterMode(args);
}
