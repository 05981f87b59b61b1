/*
 * Drives the updater window from posted messages and acts on the result of the update. SetPhase
 * and UpdaterProgress post to the State's queue; WindowProc takes those messages on the window's
 * thread and changes the controls record and the State's phase and percent. The done message joins
 * the worker, hands its Outcome to Finish and then ends the message loop. The hooks and WindowProc
 * find the State through CurrentState, and cope with there being none yet.
 */
#include "updater/win_updater/progress_window.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "platform/files.h"
#include "updater/entry/setup_hooks.h"
#include "updater/entry/text.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/updater_text.h"

namespace hv::setup::win_updater {
namespace {

// StatusText and WindowProc both ask this, so a percentage appears in the text only in phases
// whose bar is determinate.
bool DeterminatePhase(std::int32_t phase) {
  return phase == static_cast<std::int32_t>(UpdatePhase::Downloading) ||
         phase == static_cast<std::int32_t>(UpdatePhase::Installing);
}

// The largest result file that may be overwritten: anything bigger is not
// one of ours.
constexpr std::uintmax_t kMaxResultFileBytes = 65536;

// A result file goes only where nothing is, or over a regular file of at
// most kMaxResultFileBytes: never through a link, never over a folder.
bool ResultFileWritable(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  // Tested before `error`, because a library may report a missing file through `error` as well,
  // and a missing file is the normal case here.
  if (status.type() == std::filesystem::file_type::not_found) return true;
  if (error || status.type() != std::filesystem::file_type::regular) return false;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  return !error && size <= kMaxResultFileBytes;
}

void WriteTestResult(const State& state, const Outcome& outcome) {
  if (!ResultFileWritable(state.testResultFile)) return;
  // An update to version 1.2 gives the lines "PASS updated 1.2", "page " with the address and
  // "detail " with the reason; the last two labels are written even when nothing follows them.
  std::string text(OutcomeWord(outcome.code));
  text += " ";
  text += state.Version();
  text += "\npage ";
  text += outcome.page;
  text += "\ndetail ";
  text += outcome.detail;
  text += "\n";
  std::ofstream out(state.testResultFile, std::ios::binary | std::ios::trunc);
  out << text;
}

// What an unhandled message does: a close request closes the window.
std::int64_t DefaultProc(UpdaterControls& controls, const WindowMessage& message) {
  ++controls.defaultHandled;
  // WindowProc sends a close request here only while there is no State, so no worker's done
  // message can be relied on to end the loop.
  if (message.message == kCloseMessage) {
    controls.destroyed = true;
    controls.loopEnded = true;
  }
  return 0;
}

}  // namespace

void UpdaterControls::SetPosition(int value) {
  // Clamps to the current range, so the range must be set first: 500 becomes 100 while the range
  // is still 0-100.
  positionBefore = position;
  position = value < rangeLow ? rangeLow : (value > rangeHigh ? rangeHigh : value);
}

std::string StatusText(const State& state) {
  UpdaterText text = UpdaterText::StartingGame;
  // The text numbers run one ahead of the phases: phase 2 gives text 3, DownloadingVersion. Phase
  // 5 and unknown values keep StartingGame.
  if (state.phase >= 0 && state.phase <= 3) {
    text = static_cast<UpdaterText>(state.phase + 1);
  } else if (state.phase == 4) {
    text = UpdaterText::InstallingVersion;
  }
  std::string line = LookupUpdaterText(state.language, text, state.Version());
  if (state.percent >= 0 && DeterminatePhase(state.phase)) {
    line += " ";
    line += std::to_string(state.percent);
    line += "%";
  }
  return Utf8ToWide(line);
}

void SetPhase(State& state, UpdatePhase phase) {
  const auto number = static_cast<std::int32_t>(phase);
  // In test-result mode there is no window, and the phase is only logged.
  if (state.window != nullptr) state.messages.Post(kPhaseMessage, static_cast<std::uint64_t>(number), 0);
  Log(state, "phase " + std::to_string(number));
}

void UpdaterProgress(std::uint64_t done, std::uint64_t total) {
  State* state = CurrentState.load();
  if (state == nullptr || total == 0 || state->window == nullptr) return;
  // A done past the total shows as the whole, not as a wrapped 32-bit value.
  const auto permille = static_cast<std::int32_t>(std::min<std::uint64_t>(Permille(done, total), 1000));
  // The exchange stores and compares in one step, so a repeated value is posted once. With a total
  // of 100000, done values 50000 and 50099 both stand at 500 thousandths. The initial -1 lets a
  // first 0 through.
  if (state->lastPermille.exchange(permille) != permille) {
    state->messages.Post(kProgressMessage, static_cast<std::uint64_t>(static_cast<std::uint32_t>(permille)), 0);
  }
}

void InstallUpdaterHooks() {
  CancelHook = [] {
    // The State is looked up at each call, so the hooks may be installed before it is published.
    const State* state = CurrentState.load();
    return state != nullptr && state->cancelRequested.load();
  };
  LogHook = [](const std::string&) {};
  ProgressHook = UpdaterProgress;
}

std::int64_t WindowProc(UpdaterControls& controls, WindowMessage& message) {
  State* state = CurrentState.load();
  switch (message.message) {
    case kPhaseMessage: {
      if (state == nullptr) break;
      state->phase = static_cast<std::int32_t>(message.wParam);
      // Cleared before StatusText runs, so the new phase does not begin with the percentage of the
      // last one.
      state->percent = -1;
      controls.status = message.lParam == 1
                            ? Utf8ToWide(LookupUpdaterText(state->language, UpdaterText::AskingPermission))
                            : StatusText(*state);
      if (DeterminatePhase(state->phase)) {
        controls.bar = BarMode::Determinate;
        controls.marqueeStepMs = 0;
        controls.rangeLow = 0;
        controls.rangeHigh = 1000;
        controls.SetPosition(0);
      } else {
        controls.bar = BarMode::Marquee;
        controls.marqueeStepMs = kMarqueeStepMs;
      }
      // Cancel is enabled up to the download and disabled from Verifying on.
      controls.cancelEnabled = state->phase >= 0 && state->phase <= 2;
      return 0;
    }
    case kProgressMessage: {
      if (state == nullptr) break;
      const auto permille = static_cast<std::int32_t>(static_cast<std::uint32_t>(message.wParam));
      if (permille < 0) return 0;
      // One past and back, so that the bar shows the value at once.
      controls.SetPosition(permille + 1);
      controls.SetPosition(permille);
      // Whole percent, rounded down: 505 thousandths show as 50%.
      state->percent = permille / 10;
      controls.status = StatusText(*state);
      return 0;
    }
    case kDoneMessage: {
      if (state == nullptr) break;
      // Joined before Finish, which reads State fields that the worker may have written;
      // destroying the State with a joinable thread would also end the process.
      if (state->worker.joinable()) state->worker.join();
      controls.shown = false;
      if (const Outcome* outcome = message.PayloadAs<Outcome>(); outcome != nullptr) {
        Finish(*state, *outcome);
      } else {
        Finish(*state, Outcome{});  // a done message without its Outcome counts as a failure
      }
      // `outcome` points into the payload, so it is released only after Finish has returned.
      message.payload.reset();
      controls.destroyed = true;
      WindowMessage destroy{kDestroyMessage, 0, 0, nullptr};
      return WindowProc(controls, destroy);
    }
    case kCommandMessage:
      if (state == nullptr || message.wParam != kCancelId) break;
      // The window stays open after a cancel request: it goes away when the done message arrives,
      // so the worker can stop in its own time.
      state->cancelRequested.exchange(true);
      state->cancelRequested.notify_all();  // for a worker that waits on it
      return 0;
    case kCloseMessage:
      if (state == nullptr) break;
      state->cancelRequested.exchange(true);
      state->cancelRequested.notify_all();  // for a worker that waits on it
      return 0;
    case kDestroyMessage:
      controls.loopEnded = true;
      return 0;
    default:
      break;
  }
  return DefaultProc(controls, message);
}

void Finish(State& state, const Outcome& outcome) {
  if (state.testResultMode) {
    WriteTestResult(state, outcome);
    return;
  }
  if (outcome.code == Outcome::kFailed || outcome.code == Outcome::kRolledBack || outcome.code == Outcome::kBroken) {
    if (state.showFailureDialog) state.showFailureDialog(state, outcome);
  }
  // An elevated instance that took over restarts the game itself.
  if (outcome.code == Outcome::kElevated) return;
  // Reached only after the failure dialog has returned, so the game does not start behind it. Code
  // 5 comes here without a dialog.
  if (outcome.startGame && state.restartGame) state.restartGame(state, RunsElevated());
}

}  // namespace hv::setup::win_updater
