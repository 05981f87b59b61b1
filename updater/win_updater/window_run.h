// The game-update mode from its command line to its exit code. The game
// ends with
//
//   hv-updater --game-update <installation folder> --pid <its process>
//              --lang <language index> -- <its restart arguments>
//
// (update/check/updater_start.h). ParseUpdaterArgs reads that command line;
// Run fills the process's one State, installs the updater's setup hooks,
// writes "updater started for <version>" to hv-updater.log and then either
//   - test-result mode (test mode and HV_UPDATE_TEST_RESULT set): runs the
//     worker on this thread, writes the test-result file through Finish and
//     ends with 0 for outcomes 0 and 4 and 1 for any other; or
//   - window mode: opens the update window, runs the worker on its own
//     thread and the window's event loop on this one until the worker's
//     Outcome has arrived and been acted on; it ends with 0 whatever the
//     outcome. When no window can be opened (no display) the worker runs on
//     this thread instead and the outcome is acted on all the same, so the
//     game is still updated and started again.
//
// Threads: Run is entered once per process, on the main thread. The worker
// reaches the window only through the State's queue and atomics.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "updater/win_updater/progress_window.h"
#include "updater/win_updater/state.h"

namespace hv::setup::win_updater {

inline constexpr char kGameUpdateOption[] = "--game-update";
// The exit code of window mode, whatever the outcome.
inline constexpr int kWindowRunExit = 0;

// The game-update mode's command line.
struct Args {
  std::filesystem::path installDir;    // absolute, lexically normal, no trailing "/"
  std::uint64_t pid = 0;               // 0 when not given
  std::int32_t language = 0;           // 0 to 13
  bool elevated = false;               // "--elevated"
  std::vector<std::string> extraArgs;  // everything after "--", verbatim
};

// Stand-ins for tests; every empty member is the real one.
struct RunSeams {
  // The worker's whole work on the State (empty: Work).
  std::function<Outcome(State& state)> work;
  // Starts the worker thread on `body` (empty: std::thread). A start that
  // fails throws std::system_error, which ends the process.
  std::function<std::thread(std::function<void()> body)> startThread;
  // Fills the State's hooks of the end of the run (empty: FillFinishHooks).
  std::function<void(State& state)> finishHooks;
  // The folder of the window's fonts (empty: "fonts" beside the program).
  std::filesystem::path fontsFolder;
  // Called on the window's thread once the window is open and shown, with
  // its controls, before the worker starts (empty: nothing).
  std::function<void(State& state, const UpdaterControls& controls)> windowShown;
};

// The exit code of a test-result run for an outcome code: 0 when no bit
// other than 4 is set (updated, elevated), 1 otherwise.
int TestResultExitCode(std::int32_t code);

// The worker thread's body: runs `work` (empty: Work) on the State and posts
// the Outcome to the State's queue as kDoneMessage; the window frees it.
void WorkerMain(State& state, const std::function<Outcome(State&)>& work = {});

// Starts the window mode's worker thread on WorkerMain with `seams.work`
// (through `seams.startThread` when set). A thread that cannot be started
// is logged and ends the process: the window would wait for it forever.
void StartWorker(State& state, const RunSeams& seams = {});

// Runs the game-update mode (see the file comment) and returns the process
// exit code.
int Run(const Args& args, const RunSeams& seams = {});

}  // namespace hv::setup::win_updater

namespace hv::setup {

// The game-update mode's arguments, `args[0]` the program. Empty unless
// there are at least 3 arguments and the first one after the program is
// exactly "--game-update". The folder is made absolute (a failure throws
// std::filesystem::filesystem_error), lexically normal and loses trailing
// "/" while a parent remains. From the fourth argument on, left to right,
// matched exactly:
//   "--pid N"     the game's process, N as an unsigned decimal (no digits: 0)
//   "--lang N"    the language, N as a signed decimal clamped to 0..13
//                 (no digits: 0)
//   "--elevated"  the updater was started again with raised rights
//   "--"          every argument after it is kept for the game, verbatim
// Anything else is ignored; "--pid" or "--lang" as the last argument too.
// A later value overwrites an earlier one.
std::optional<win_updater::Args> ParseUpdaterArgs(std::span<const std::string> args);

}  // namespace hv::setup
