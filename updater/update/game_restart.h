// Starting the game again after an in-game update, and the exit probes that
// the start confirmation (update_finish.h) watches it with.
//
// The program is "hv" in the installation folder, started from an argument
// vector (the game's arguments that the worker's State keeps) with the
// installation as working folder; the game finds its update journal in the
// data folder beside its own program. An updater with raised rights never
// passes them on: the game then runs as the real user, detached, and no
// process is kept to watch (StartDetachedProcessAsRealUser). Otherwise the
// game is a child whose end the handle probe sees.
//
// Threads: the worker's; a probe is called on one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "updater/update/update_finish.h"
#include "updater/win_updater/state.h"

namespace hv::setup {

inline constexpr char kGameProgramName[] = "hv";

struct RestartResult {
  bool started = false;
  std::shared_ptr<ChildProcess> process;  // the started game; null when none is watched
};

// The arguments as one command line for the log: each quoted by the Windows
// command-line rules (QuoteArgument) and joined with single blanks; "" for
// none.
std::string JoinArguments(const std::vector<std::string>& arguments);

// Starts the installation's "hv" with the State's game arguments and logs
// the command line. `elevated`: this updater runs with raised rights.
RestartResult RestartGame(const win_updater::State& state, bool elevated);

// The handle probe: no value while the game runs, its exit code once it has
// ended (1 when it did not exit normally), the same code on every later call.
ExitProbe HandleExitProbe(std::shared_ptr<ChildProcess> process);

// The probe for a game that did not start at all: exit code 1, always.
ExitProbe FailedStartProbe();

}  // namespace hv::setup

namespace hv::setup {

// Fills the State's hooks of the end of a run: the failure dialog
// (ShowFailureDialog) and the restart of the game (RestartGame, whose
// process is not watched there).
void FillFinishHooks(win_updater::State& state);

}  // namespace hv::setup
