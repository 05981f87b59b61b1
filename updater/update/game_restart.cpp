/*
 * Starts the game after an update and turns a started process into a probe that can be asked for
 * its exit code. The command line is logged first, so a failed start leaves a trace too.
 */
#include "updater/update/game_restart.h"

#include <optional>
#include <utility>

#include "platform/files.h"
#include "updater/win_updater/failure_dialog.h"
#include "updater/win_updater/log.h"

namespace hv::setup {

std::string JoinArguments(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += QuoteArgument(argument);
  }
  return line;
}

RestartResult RestartGame(const win_updater::State& state, bool elevated) {
  const std::filesystem::path program = LongPath(state.installDir / kGameProgramName);
  const std::string joined = JoinArguments(state.extraArgs);
  win_updater::Log(state, "restart: " + QuoteArgument(program.string()) + (joined.empty() ? "" : " " + joined) +
                              (elevated ? " (as the signed-in user)" : ""));
  RestartResult result;
  if (elevated) {
    result.started = StartDetachedProcessAsRealUser(program, state.extraArgs, state.installDir);
    return result;
  }
  auto process = std::make_shared<ChildProcess>();
  // When the start fails, the result keeps started false and a null process.
  if (process->Start(program, state.extraArgs, state.installDir)) {
    result.started = true;
    result.process = std::move(process);
  }
  return result;
}

ExitProbe HandleExitProbe(std::shared_ptr<ChildProcess> process) {
  // The exit code lives behind a shared pointer so that copies of the probe see the same
  // remembered end. Once it is set, Poll is not called again. A null process leaves the probe
  // without a value.
  auto ended = std::make_shared<std::optional<int>>();
  return [process = std::move(process), ended]() -> std::optional<int> {
    if (!*ended && process) {
      int code = 1;
      // Poll returns true while the game still runs, so false means the code can be kept.
      if (!process->Poll(&code)) *ended = code;
    }
    return *ended;
  };
}

ExitProbe FailedStartProbe() {
  return [] { return std::optional<int>(1); };
}

}  // namespace hv::setup

namespace hv::setup {

void FillFinishHooks(win_updater::State& state) {
  state.showFailureDialog = [](const win_updater::State& s, const win_updater::Outcome& outcome) {
    win_updater::ShowFailureDialog(s, outcome);
  };
  state.restartGame = [](const win_updater::State& s, bool elevated) { RestartGame(s, elevated); };
}

}  // namespace hv::setup
