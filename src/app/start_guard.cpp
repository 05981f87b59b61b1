#include "app/start_guard.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "core/process.h"
#include "app/start_parts.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "core/crash/crash_handler.h"
#include "platform/threads.h"

namespace hv {
namespace {

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HangAnswer AskHangWithMessageBox(const std::string& title, const std::string& text) {
  const std::optional<int> pressed =
      sdl::ShowMessageBox(sdl::kMessageBoxWarning, title, text,
                          {{sdl::kButtonReturnDefault, 1, "OK"}, {sdl::kButtonEscapeDefault, 0, "Cancel"}});
  if (!pressed) {
    LogWarn("start: the hang message could not be shown ({})", sdl::GetError());
    return HangAnswer::NotShown;
  }
  // Closing the box without a button counts as Cancel, as with the system's own boxes.
  return *pressed == 1 ? HangAnswer::KeepWaiting : HangAnswer::Close;
}

const std::string& ProcessFaultSetting() {
  static const std::string setting = GetEnv("HV_TEST_START_FAULT");
  return setting;
}

// Calls itself with a frame the compiler cannot drop until the stack runs out.
// The depth only keeps the call from being seen as endless.
[[gnu::noinline]] int OverflowStack(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return frame[0];
  return OverflowStack(depth + 1) + frame[0];
}

}  // namespace

StartGuard::StartGuard(StartGuardServices services) : services_(std::move(services)) {}

std::int64_t StartGuard::Now() const { return services_.nowNs ? services_.nowNs() : SteadyNowNs(); }

bool StartGuard::Start(StartWatchdogConfig config) {
  std::lock_guard lock(mutex_);
  if (started_) return false;
  config_ = std::move(config);
  started_ = true;
  return true;
}

bool StartGuard::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

bool StartGuard::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

std::string StartGuard::stepName() const {
  std::lock_guard lock(mutex_);
  return step_;
}

bool StartGuard::BeginStep(std::string_view name, std::string_view detail) {
  {
    std::lock_guard lock(mutex_);
    if (started_ && !stopped_) {
      step_ = std::string(name);
      stepStartNs_ = Now();
      reported_ = false;
      WriteMarkerLocked();
      // The flag stays set between steps: the name goes into the copy no
      // note reads, which is then published, before the flag is set (the
      // note reads the copy under the lock).
      const int slot = stepSlot_.load() == 0 ? 1 : 0;
      const std::size_t n = std::min(name.size(), sizeof stepCopy_[slot] - 1);
      std::memcpy(stepCopy_[slot], name.data(), n);
      stepCopy_[slot][n] = '\0';
      stepSlot_.exchange(slot);
      inStep_.exchange(true);
    }
  }
  if (detail.empty()) {
    LogInfo("start: {}", name);
  } else {
    LogInfo("start: {} ({})", name, detail);
  }
  if (services_.faultSetting) return CheckStartFault(name, services_.faultSetting());
  return CheckStartFault(name);
}

void StartGuard::EndStep(std::string_view detail) {
  std::string step;
  double seconds = 0.0;
  {
    std::lock_guard lock(mutex_);
    step = std::move(step_);
    step_.clear();
    if (!step.empty()) seconds = static_cast<double>(Now() - stepStartNs_) / 1e9;
  }
  if (step.empty()) return;
  if (detail.empty()) {
    LogInfo("start: {} done in {:.3f} s", step, seconds);
  } else {
    LogInfo("start: {} done in {:.3f} s ({})", step, seconds, detail);
  }
  CheckCrashFilter(step);
}

void StartGuard::End() {
  {
    std::lock_guard lock(mutex_);
    if (!started_ || stopped_) return;
    stopped_ = true;
    inStep_.exchange(false);
    step_.clear();
    RemoveMarkerLocked();
  }
  wake_.notify_all();
  LogInfo("start: the graphics start is over (start marker removed, watchdog off)");
}

void StartGuard::StopAtExit() {
  std::lock_guard lock(mutex_);
  if (!started_ || stopped_) return;
  stopped_ = true;
  inStep_.exchange(false);
  // After a foreign exit the marker stays, naming the step the start died in.
  if (!foreignExit_) RemoveMarkerLocked();
}

bool StartGuard::NoteForeignExit(bool exitLogged) {
  if (!inStep_.load() || exitLogged) return false;
  std::string text = "exit: the process ended inside start step '";
  {
    // Under the lock, so that a step beginning on another thread meanwhile
    // cannot write the name while it is read.
    std::lock_guard lock(mutex_);
    foreignExit_ = true;
    text += stepCopy_[stepSlot_.load()];
  }
  text += "' without the game's own exit (exit() from a library or the driver); no dump is possible";
  TryLogLine(kLogError, text);
  return true;
}

void StartGuard::Check(int limitSeconds) {
  std::unique_lock lock(mutex_);
  CheckLocked(lock, limitSeconds);
}

void StartGuard::RunWatchdog(int limitSeconds) {
  std::unique_lock lock(mutex_);
  while (!stopped_) {
    wake_.wait_for(lock, std::chrono::milliseconds(500));
    CheckLocked(lock, limitSeconds);
  }
}

void StartGuard::CheckLocked(std::unique_lock<std::mutex>& lock, int limitSeconds) {
  if (stopped_ || step_.empty() || reported_) return;
  const double elapsed = static_cast<double>(Now() - stepStartNs_) / 1e9;
  if (static_cast<double>(limitSeconds) > elapsed) return;
  reported_ = true;
  const std::string step = step_;
  lock.unlock();
  ReportHang(step, static_cast<int>(elapsed));
  lock.lock();
}

void StartGuard::ReportHang(const std::string& step, int seconds) {
  LogWarn("start: '{}' has not finished after {} s (the watchdog; HV_START_WATCHDOG_SECONDS sets the limit)", step,
          seconds);
  const std::string what = fmt::format("the start has waited {} s in '{}'", seconds, step);
  if (services_.writeHangDump) {
    services_.writeHangDump(what);
  } else {
    WriteHangDump(what);
  }
  // The configuration is set before the watchdog starts and never changes.
  if (!config_.hangTitle || !config_.hangText) return;
  const std::string title = config_.hangTitle();
  const std::string text = config_.hangText(seconds, step);
  LogInfo("start: hang message shown");
  const HangAnswer answer = services_.askHang ? services_.askHang(title, text) : AskHangWithMessageBox(title, text);

  std::lock_guard lock(mutex_);
  if (stopped_) {
    LogInfo("start: hang message closed; the step had finished meanwhile");
  } else if (answer == HangAnswer::Close) {
    if (services_.logExit) {
      services_.logExit(1, "closed by the player while the start hung");
    } else {
      RecordExit(1, "closed by the player while the start hung");
    }
    if (services_.terminate) {
      services_.terminate(1);
    } else {
      std::_Exit(1);
    }
  } else if (answer == HangAnswer::KeepWaiting) {
    LogInfo("start: the player keeps waiting");
  } else {
    LogInfo("start: the start keeps waiting");
  }
}

void StartGuard::WriteMarkerLocked() {
  if (config_.markerPath.empty()) return;
  const long pid = services_.processId ? services_.processId() : static_cast<long>(::getpid());
  const std::string time = services_.localTime ? services_.localTime() : LocalTimeText();
  // Written beside and renamed into place: the process may end at any moment
  // of the graphics start (that is what the marker records), and an end
  // between truncating the marker and writing it would leave it empty, the
  // step it names lost.
  std::filesystem::path temporary = config_.markerPath;
  temporary += ".tmp";
  bool written = false;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << GraphicsStartMarkerText(config_.api, step_, pid, time, config_.layersOff);
    out.close();
    written = !out.fail();
  }
  std::error_code ec;
  if (!written) {
    // A full disk leaves the file beside empty or cut short: renamed into
    // place it would hide the start from the next one, which reads an empty
    // marker as one of no API. The marker before stays instead.
    std::filesystem::remove(temporary, ec);
    if (!markerWriteWarned_) {
      markerWriteWarned_ = true;
      LogWarn("start: the start marker {} could not be written; the one before stays", config_.markerPath);
    }
    return;
  }
  std::filesystem::rename(temporary, config_.markerPath, ec);
  if (ec) std::filesystem::remove(temporary, ec);
}

void StartGuard::RemoveMarkerLocked() {
  if (config_.markerPath.empty()) return;
  std::error_code ec;
  std::filesystem::remove(config_.markerPath, ec);
}

// ---------------------------------------------------------------- process-wide guard

StartGuard& ProcessStartGuard() {
  // Never destroyed: the watchdog thread and the exit handlers use it while
  // static objects are torn down.
  static auto* guard = new StartGuard;
  return *guard;
}

namespace {

WatchdogThreadStart& WatchdogStart() {
  static WatchdogThreadStart start;  // empty: StartThread
  return start;
}

}  // namespace

void SetWatchdogThreadStartForTesting(WatchdogThreadStart start) { WatchdogStart() = std::move(start); }

void StartWatchdog(StartWatchdogConfig config) {
  if (!ProcessStartGuard().Start(std::move(config))) return;
  // Exit handlers run in reverse order: the note first, then the guard's stop.
  std::atexit(StopStartWatchdogAtExit);
  std::atexit(NoteExitInsideStartStep);
  std::function<void()> body = [] { ProcessStartGuard().RunWatchdog(StartWatchdogSeconds()); };
  try {
    const WatchdogThreadStart& start = WatchdogStart();
    (start ? start(std::move(body)) : StartThread(std::move(body))).detach();
  } catch (const std::exception& e) {
    // Too many threads or too little memory: the start goes on; its steps
    // and the marker still tell the next start where this one stopped.
    LogWarn("start: the watchdog's thread cannot start ({}); the start goes on without one", e.what());
  }
}

bool StartStep(std::string_view name, std::string_view detail) { return ProcessStartGuard().BeginStep(name, detail); }

void EndStartStep(std::string_view detail) { ProcessStartGuard().EndStep(detail); }

void EndGraphicsStart() { ProcessStartGuard().End(); }

void StopStartWatchdogAtExit() { ProcessStartGuard().StopAtExit(); }

void NoteExitInsideStartStep() { ProcessStartGuard().NoteForeignExit(ExitRecorded()); }

int StartWatchdogSecondsFrom(const char* value) {
  if (value == nullptr || value[0] == '\0') return 30;
  const int seconds = std::atoi(value);
  return seconds > 0 ? seconds : 30;
}

int StartWatchdogSeconds() { return StartWatchdogSecondsFrom(std::getenv("HV_START_WATCHDOG_SECONDS")); }

std::optional<std::string> StartFaultFor(std::string_view setting, std::string_view step) {
  const std::size_t colon = setting.find(':');
  if (colon == std::string_view::npos || setting.substr(0, colon) != step) return std::nullopt;
  return std::string(setting.substr(colon + 1));
}

bool CheckStartFault(std::string_view step) { return CheckStartFault(step, ProcessFaultSetting()); }

bool CheckStartFault(std::string_view step, std::string_view setting) {
  const std::optional<std::string> fault = StartFaultFor(setting, step);
  if (!fault) return true;
  LogInfo("start test: {} in '{}' (HV_TEST_START_FAULT)", *fault, step);
  if (*fault == "failfast") {
    std::_Exit(7);  // no handler of any kind runs
  } else if (*fault == "crash") {
    std::raise(SIGSEGV);
  } else if (*fault == "stack") {
    OverflowStack(0);
  } else if (*fault == "hang") {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  } else if (*fault == "exit") {
    // The system's process exit, as a driver that ends the process directly:
    // no exit handler of ours runs (run from a start thread, they would tear
    // down static objects under the main thread), only what they log: the
    // note of an end inside a guarded step, then the exit line of an exit
    // without a recorded code, in the order exit() runs them.
    NoteExitInsideStartStep();
    RecordExit(-1, kUnrecordedExitReason);
    std::_Exit(7);
  } else if (*fault == "fail") {
    return false;
  }
  return true;
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string GraphicsStartMarkerText(std::string_view api, std::string_view step, long pid, std::string_view time,
                                    bool layersOff) {
  return fmt::format(
      "api={}\nstep={}\npid={}\ntime={}\nlayers_off={}\n; hv.exe is starting its graphics. If this file stays, the "
      "start ended in this step; the next start says so.\n",
      api, step, pid, time, layersOff ? 1 : 0);
}

}  // namespace hv
