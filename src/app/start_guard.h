// The guard of the graphics start: named start steps, the marker file that
// names the running step, a watchdog thread that reports a step that runs too
// long, and a note when the process ends inside a step without the game's own
// exit.
//
// graphics-starting.txt (text, "\n" line ends, rewritten whole at each step):
//   api=<vulkan|d3d12>
//   step=<step name>
//   pid=<decimal process id>
//   time=<local time %Y-%m-%d %H:%M:%S>
//   layers_off=<0|1>
//   ; hv.exe is starting its graphics. If this file stays, the start ended in this step; the next start says so.
// It exists from the first step until the guard ends (the graphics device is
// up, or the process exits normally). A process that dies in between leaves it
// behind, naming the last step that began.
//
// A library that ends the process with exit() inside a step: the exit handlers
// still run here (unlike a direct process exit elsewhere), so the guard tells
// the two apart. Its note handler is registered after its own exit handler and
// therefore runs first: when a step is running and the exit line was not
// written, the end was not the game's own. It writes the note, and the guard's
// exit handler then keeps the marker file, as a process that vanished would.
// The test fault "exit" ends the process directly instead (it may run on a
// device start thread, where exit handlers are not safe) and writes the note
// itself.
//
// Threads: steps run on the main thread; the watchdog thread only reads them;
// the device start threads only run the fault test. One mutex guards the
// state; the in-step flag and the name copy are read without it by the note.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace hv {

struct StartWatchdogConfig {
  std::filesystem::path markerPath;  // graphics-starting.txt; empty: no marker
  std::string api;                   // "vulkan" or "d3d12"
  bool layersOff = false;            // the implicit Vulkan layers are off this start
  std::function<std::string()> hangTitle;  // empty: no hang message
  std::function<std::string(int seconds, const std::string& step)> hangText;
};

// The player's answer to the hang message.
enum class HangAnswer { KeepWaiting, Close, NotShown };

// What the guard asks of the world; each empty member takes the real service.
struct StartGuardServices {
  std::function<std::int64_t()> nowNs;        // monotonic clock, nanoseconds
  std::function<std::string()> localTime;     // LocalTimeText
  std::function<long()> processId;
  std::function<std::string()> faultSetting;  // the value of HV_TEST_START_FAULT
  std::function<void(const std::string& what)> writeHangDump;
  std::function<HangAnswer(const std::string& title, const std::string& text)> askHang;
  std::function<void(int code, std::string_view reason)> logExit;
  std::function<void(int code)> terminate;  // ends the process at once
};

// One guard. The program uses the process-wide one behind the free functions
// below; tests make their own with fake services.
class StartGuard {
 public:
  explicit StartGuard(StartGuardServices services = {});
  StartGuard(const StartGuard&) = delete;
  StartGuard& operator=(const StartGuard&) = delete;

  // First call only: keeps the configuration and marks the guard started.
  // False when it had been started before.
  bool Start(StartWatchdogConfig config);

  // Begins a step (see hv::StartStep); returns the fault test's result.
  bool BeginStep(std::string_view name, std::string_view detail);
  // Ends the running step (see hv::EndStartStep).
  void EndStep(std::string_view detail);
  // The graphics start is over: marker removed, watchdog woken (see
  // hv::EndGraphicsStart).
  void End();
  // The process exits: stops the guard; keeps the marker after a foreign exit.
  void StopAtExit();
  // The foreign-exit note: true when it was written.
  bool NoteForeignExit(bool exitLogged);

  // One watchdog check with `limitSeconds`: reports the running step once
  // when it has run that long.
  void Check(int limitSeconds);
  // The watchdog loop: checks after each wake-up (at most 500 ms apart) until
  // the guard stops.
  void RunWatchdog(int limitSeconds);

  bool started() const;
  bool stopped() const;
  std::string stepName() const;
  bool inStep() const { return inStep_.load(); }

 private:
  void CheckLocked(std::unique_lock<std::mutex>& lock, int limitSeconds);
  void ReportHang(const std::string& step, int seconds);
  void WriteMarkerLocked();
  void RemoveMarkerLocked();
  std::int64_t Now() const;

  StartGuardServices services_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  StartWatchdogConfig config_;
  bool started_ = false;
  bool stopped_ = false;
  bool foreignExit_ = false;
  std::string step_;
  std::int64_t stepStartNs_ = 0;
  bool reported_ = false;
  bool markerWriteWarned_ = false;  // a failed marker write was logged
  std::atomic<bool> inStep_{false};
  // Two copies of the step's name for the exit note: stepSlot_ names the one
  // of the running (or last) step; the next step writes the other.
  char stepCopy_[2][64] = {};
  std::atomic<int> stepSlot_{0};
};

// The process-wide guard.
StartGuard& ProcessStartGuard();

// First call only: configures the process-wide guard, registers its exit
// handlers and starts the watchdog thread (detached). Later calls do nothing.
// When no thread can be made, logs a warning and the guard runs without a
// watchdog: the steps and the marker still work, a hang is not reported.
void StartWatchdog(StartWatchdogConfig config);

// Starts a thread running `body`; throws std::system_error when it cannot.
using WatchdogThreadStart = std::function<std::thread(std::function<void()> body)>;
// Replaces StartThread as the way StartWatchdog starts its thread, so that
// tests can make the start fail; empty restores StartThread.
void SetWatchdogThreadStartForTesting(WatchdogThreadStart start);

// Begins a step: while the guard runs, stores the name and start time and
// rewrites graphics-starting.txt. In every case logs "start: {} ({})" (or
// "start: {}" without a detail) and returns CheckStartFault(name).
bool StartStep(std::string_view name, std::string_view detail = {});

// Ends the running step, logging "start: {} done in {:.3f} s ({})"; nothing
// without a running step.
void EndStartStep(std::string_view detail = {});

// The graphics start is over: removes graphics-starting.txt, stops the
// watchdog and logs "start: the graphics start is over (start marker
// removed, watchdog off)". Nothing when the guard is not running.
void EndGraphicsStart();

// Exit handler of the guard.
void StopStartWatchdogAtExit();
// Exit handler registered after the guard's: the foreign-exit note.
void NoteExitInsideStartStep();

// HV_START_WATCHDOG_SECONDS (atoi); unset, empty, 0 or less gives 30.
int StartWatchdogSeconds();
int StartWatchdogSecondsFrom(const char* value);

// The fault word of HV_TEST_START_FAULT ("<step>:<fault>") for `step`: empty
// when the setting has no ":" or names another step (exact match).
std::optional<std::string> StartFaultFor(std::string_view setting, std::string_view step);

// Acts on HV_TEST_START_FAULT (read once per process) for `step`: false only
// for the fault "fail"; the faults "failfast", "crash", "stack", "hang" and
// "exit" end or stop the process as their names say ("exit": code 7 through
// the system's process exit, which runs no exit handler; inside a guarded
// step the foreign-exit note is written first; "failfast": code 7, nothing
// written).
bool CheckStartFault(std::string_view step);
// The same with the setting given.
bool CheckStartFault(std::string_view step, std::string_view setting);

// The current local time as "%Y-%m-%d %H:%M:%S".
std::string LocalTimeText();

// The marker file's text.
std::string GraphicsStartMarkerText(std::string_view api, std::string_view step, long pid, std::string_view time,
                                    bool layersOff);

}  // namespace hv
