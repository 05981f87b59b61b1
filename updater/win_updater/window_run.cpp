/*
 * Reads the game-update command line and runs the update either on the calling thread or behind a
 * window with a worker thread. Run fills one State and publishes it before the hooks go in, then
 * picks the mode. In window mode the worker posts its Outcome to the State's queue, and the event
 * loop hands it to WindowProc until the controls say the loop has ended. The State lives on Run's
 * stack, so the worker has to be joined before Run returns.
 */
#include "updater/win_updater/window_run.h"

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/process.h"
#include "platform/files.h"
#include "platform/sdl_picture_window.h"
#include "platform/threads.h"
#include "update/release/download_hosts.h"
#include "updater/update/game_restart.h"
#include "updater/win_updater/log.h"
#include "updater/win_updater/progress_window.h"
#include "updater/win_updater/updater_window.h"
#include "updater/win_updater/worker.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// The leading decimal digits of `text` as a number; nullopt without digits
// or when they do not fit.
template <class T>
std::optional<T> LeadingNumber(std::string_view text, std::errc* error = nullptr) {
  T value{};
  // Parsing stops at the first character that is not part of the number, so "12abc" gives 12.
  // Leading spaces are not skipped, and from_chars accepts a minus sign for signed types only.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (error != nullptr) *error = ec;
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// Clamps instead of refusing: "-5" gives 0, "99" gives 13 and "3x" gives 3.
std::int32_t LanguageIndex(std::string_view text) {
  constexpr std::int64_t kLast = 13;
  std::errc error{};
  const std::optional<std::int64_t> value = LeadingNumber<std::int64_t>(text, &error);
  if (!value) {
    // Digits too many for any number still say which end it lies at.
    return error == std::errc::result_out_of_range && !text.starts_with('-') ? static_cast<std::int32_t>(kLast) : 0;
  }
  if (*value < 0) return 0;
  return static_cast<std::int32_t>(*value > kLast ? kLast : *value);
}

}  // namespace

std::optional<win_updater::Args> ParseUpdaterArgs(std::span<const std::string> args) {
  if (args.size() < 3 || args[1] != win_updater::kGameUpdateOption) return std::nullopt;
  win_updater::Args out;
  // After normalising, a trailing slash leaves an empty file name, which the loop below steps
  // over: "/opt/game/" becomes "/opt/game". A bare root has no relative path and stays as it is.
  fs::path folder = fs::absolute(fs::path(args[2])).lexically_normal();
  while (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();
  out.installDir = std::move(folder);
  for (std::size_t i = 3; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The next argument is taken as the value whatever it looks like: in "--pid --lang 3" the pid
    // reads "--lang" and becomes 0, and the "3" is then ignored.
    const bool hasValue = i + 1 < args.size();
    if (arg == "--pid" && hasValue) {
      out.pid = LeadingNumber<std::uint64_t>(args[++i]).value_or(0);
    } else if (arg == "--lang" && hasValue) {
      out.language = LanguageIndex(args[++i]);
    } else if (arg == "--elevated") {
      out.elevated = true;
    } else if (arg == "--") {
      out.extraArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
  }
  return out;
}

}  // namespace hv::setup

namespace hv::setup::win_updater {
namespace {

namespace fs = std::filesystem;

Outcome RunWork(State& state, const std::function<Outcome(State&)>& work) {
  return work ? work(state) : Work(state);
}

// Clears the process's State pointer when the run ends, however it ends.
struct CurrentStateScope {
  explicit CurrentStateScope(State& state) { CurrentState.store(&state); }
  ~CurrentStateScope() { CurrentState.store(nullptr); }
  // A copy's destructor would clear the shared pointer while the run still needs it, hence no
  // copying.
  CurrentStateScope(const CurrentStateScope&) = delete;
  CurrentStateScope& operator=(const CurrentStateScope&) = delete;
};

fs::path FontsFolder(const RunSeams& seams) {
  return seams.fontsFolder.empty() ? ExecutablePath().parent_path() / "fonts" : seams.fontsFolder;
}

// How long a pass of the event loop waits for the display when nothing is
// posted: a marquee step, or longer while the bar stands still (a post
// wakes the loop at once either way).
int PassWaitMs(const UpdaterControls& controls) {
  return controls.bar == BarMode::Marquee && controls.marqueeStepMs > 0 ? controls.marqueeStepMs : 500;
}

// Each pass handles display events, then posted messages, then the marquee, and paints last so
// that the picture shows the result of all three. loopEnded is tested after each WindowProc stage,
// so nothing more is handled or painted once the loop has ended.
void RunEventLoop(State& state, UpdaterWindow& window, UpdaterControls& controls) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastStep = Clock::now();
  while (!controls.loopEnded) {
    (void)window.PumpEvents(controls, PassWaitMs(controls));
    if (controls.loopEnded) break;
    for (WindowMessage& message : state.messages.Take()) {
      WindowProc(controls, message);
      if (controls.loopEnded) break;  // what is left is freed with the batch
    }
    if (controls.loopEnded) break;
    if (controls.bar == BarMode::Marquee && controls.marqueeStepMs > 0) {
      const auto step = std::chrono::milliseconds(controls.marqueeStepMs);
      // Adding whole steps to lastStep keeps the remainder for the next pass: with a step of 30 ms
      // and 70 ms gone by, the block moves twice and 10 ms carry over. A late pass catches up this
      // way.
      for (const Clock::time_point now = Clock::now(); now - lastStep >= step; lastStep += step) window.StepMarquee();
    } else {
      // Keeps the clock current while the marquee is off; otherwise a return to it would run all
      // the steps of the time between at once.
      lastStep = Clock::now();
    }
    (void)window.Show(controls);
  }
}

int RunWindow(State& state, const RunSeams& seams) {
  UpdaterWindow window;
  std::string error;
  if (!window.Open(state.language, FontsFolder(seams), error)) {
    // The game has already ended: update it all the same, without a window.
    Log(state, "the update window could not be opened (" + error + "); updating without it");
    Finish(state, RunWork(state, seams.work));
    return kWindowRunExit;
  }
  UpdaterControls controls;
  controls.status = StatusText(state);
  // The window pointer and the wake call are set before the worker starts: Work reads the pointer
  // to decide whether to post, and its first post must be able to wake the loop.
  state.window = window.Window();
  state.messages.SetWake([] { sdl::PictureWindow::Wake(); });
  (void)window.Show(controls);
  if (seams.windowShown) seams.windowShown(state, controls);

  StartWorker(state, seams);
  RunEventLoop(state, window, controls);

  // The worker may still use the queue and the window pointer, so it is joined before either is
  // taken away. The test covers a startThread that returns a thread that cannot be joined.
  if (state.worker.joinable()) state.worker.join();
  state.messages.SetWake({});
  state.window = nullptr;
  window.Close();
  return kWindowRunExit;
}

}  // namespace

void StartWorker(State& state, const RunSeams& seams) {
  const std::function<Outcome(State&)> work = seams.work;
  // `work` is copied into the body, but the State is captured by reference and must outlive the
  // thread; RunWindow's join sees to that.
  std::function<void()> body = [&state, work] { WorkerMain(state, work); };
  try {
    // A worker that is somehow still joinable here ends the process
    // (std::thread's move assignment).
    state.worker = seams.startThread ? seams.startThread(std::move(body)) : StartThread(std::move(body));
  } catch (const std::system_error& e) {
    Log(state, std::string("the worker thread could not be started: ") + e.what());
    std::terminate();
  }
}

// Masks out the elevated bit: code 4 leaves 0 and gives 0, while code 5 leaves 1 and gives 1.
int TestResultExitCode(std::int32_t code) { return (code & ~Outcome::kElevated) != 0 ? 1 : 0; }

void WorkerMain(State& state, const std::function<Outcome(State&)>& work) {
  // The Outcome moves to the heap because this thread's stack is gone by the time the window reads
  // it; the queue takes over ownership.
  auto outcome = std::make_unique<Payload<Outcome>>(RunWork(state, work));
  state.messages.Post(kDoneMessage, 0, 0, std::move(outcome));
}

int Run(const Args& args, const RunSeams& seams) {
  State state;
  state.installDir = args.installDir;
  state.pid = args.pid;
  state.language = args.language;
  state.elevated = args.elevated;
  state.extraArgs = args.extraArgs;
  // Declared after `state`, so it is destroyed first and the process's pointer is cleared before
  // the State it points to goes away.
  const CurrentStateScope published(state);

  if (update::TestMode()) {
    const char* result = std::getenv("HV_UPDATE_TEST_RESULT");
    if (result != nullptr && *result != '\0') {
      state.testResultMode = true;
      state.testResultFile = fs::path(result);
    }
  }
  // The test-result fields are already set here, so whichever function fills the hooks can see
  // them.
  if (seams.finishHooks) {
    seams.finishHooks(state);
  } else {
    FillFinishHooks(state);
  }
  InstallUpdaterHooks();
  Log(state, "updater started for " + std::string(VersionText()) + (state.elevated ? " (elevated)" : ""));

  if (state.testResultMode) {
    const Outcome outcome = RunWork(state, seams.work);
    Finish(state, outcome);
    return TestResultExitCode(outcome.code);
  }
  return RunWindow(state, seams);
}

}  // namespace hv::setup::win_updater
