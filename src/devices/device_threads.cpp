/*
 * Starts the controllers and the audio devices at boot, either on the calling thread or on a
 * detached thread each, and lets the program query, await and end those starts. The starter and
 * its threads work on one reference-counted Shared block, whose state holds the progress values,
 * the mutex and the condition variable that link them. A threaded controller start runs until it
 * is marked over; FinishControllerStart then hands joystick updates back, and JoinDeviceThreads
 * finally asks the controller thread to quit the gamepads. Device calls, time and waiting go
 * through DeviceSystem. The free functions at the end forward to one process-wide starter.
 */
#include "devices/device_threads.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <thread>
#include <utility>

#include "core/boot_timing.h"
#include "core/env_number.h"
#include "core/log.h"
#include "display/platform_report.h"
#include "platform/sdl.h"
#include "platform/sdl_devices.h"
#include "platform/sdl_gamepad.h"
#include "platform/threads.h"

namespace hv {

// Owned jointly by the starter and the lambda of each detached thread, so the mutex, the states
// and the device system outlive the starter for as long as a thread still uses them.
struct DeviceStarter::Shared {
  explicit Shared(std::shared_ptr<DeviceSystem> s) : system(std::move(s)) {}
  std::shared_ptr<DeviceSystem> system;
  DeviceStartState state;
  DeviceStarter::ThreadStart threadStart;  // empty: StartThread
  // SDL counts the starts of its audio subsystem and shuts it down at the
  // last matching quit; the starts here hold one start of their own, kept to
  // the process's end, so that another part quitting what it started (the
  // controller route) does not take the audio from the game and the microphone.
  std::atomic<bool> holdsAudio{false};
};

namespace {

using Shared = DeviceStarter::Shared;

// Exceeding this only adds a warning to the log; no start is cut short by it.
constexpr double kSlowStartSeconds = 2.0;
constexpr double kDirectInputLimitSeconds = 2.0;
constexpr double kAudioWaitSeconds = 1.0;  // the controller start waits this long for SDL's audio
// Counted from the moment JoinDeviceThreads posts the quit.
constexpr double kControllerEndSeconds = 5.0;
constexpr const char* kOnThread = "on its own thread, ";

// Marks a start state over and wakes every waiter.
void MarkOver(Shared& s, std::atomic<int>& start) {
  {
    // The value is atomic, yet it changes under the mutex: otherwise it could change between a
    // waiter's check and its sleep, and the notification would be lost.
    std::lock_guard<std::mutex> lock(s.state.mutex);
    start = kDeviceStartOver;
  }
  // Waiters with different conditions share this variable (the end of the audio start, the
  // controller quit, the thread's end), so all are woken and each checks its own.
  s.state.changed.notify_all();
}

// Runs on whichever thread calls it; the prefix only changes the log text. A failed start is
// logged and returned as false.
bool StartControllersOn(Shared& s, std::string_view prefix) {
  DeviceSystem& sys = *s.system;
  const double start = sys.Now();
  const bool ok = sys.InitGamepads();
  if (ok) {
    // The hold counts towards the measured time, so 3000 ms also brings the slow-start warning
    // below.
    if (const int held = EnvMilliseconds("HV_TEST_SLOW_GAMEPAD_MS"); held > 0) {
      LogInfo("boot: the controller start is held {} ms with the joystick lock (HV_TEST_SLOW_GAMEPAD_MS)", held);
      sys.LockJoysticks();
      sys.Delay(static_cast<std::uint32_t>(held));
      sys.UnlockJoysticks();
    }
    const int count = sys.CountGamepads();
    const std::string detail = fmt::format("{}{} gamepad{} connected", prefix, count, count == 1 ? "" : "s");
    LogInfo("boot: {}", FormatBootStep("controllers", sys.Now() - start, detail));
  } else {
    const std::string detail =
        fmt::format("{}none: {}; the game runs with the keyboard and mouse", prefix, sys.Error());
    LogWarn("boot: {}", FormatBootStep("controllers", sys.Now() - start, detail));
  }
  const double took = sys.Now() - start;
  if (took > kSlowStartSeconds) LogWarn("boot: the controllers took {:.1f} s to start", took);
  return ok;
}

void StartAudioDevicesOn(Shared& s, std::string_view prefix) {
  DeviceSystem& sys = *s.system;
  const double start = sys.Now();
  const bool ok = sys.InitAudio();
  // EnsureAudioStarted reads this flag to tell whether a start is already counted here, so a
  // failed start must leave it alone.
  if (ok) s.holdsAudio = true;
  // Fetched before the hold and the driver queries, because later SDL calls may replace the error
  // text.
  const std::string error = ok ? std::string() : sys.Error();
  if (const int held = EnvMilliseconds("HV_TEST_SLOW_AUDIO_MS"); held > 0) {
    LogInfo("boot: the audio start is held {} ms (HV_TEST_SLOW_AUDIO_MS)", held);
    sys.Delay(static_cast<std::uint32_t>(held));
  }
  if (ok) {
    const std::string detail = fmt::format("{}driver {}", prefix, sys.AudioDriver());
    LogInfo("boot: {}", FormatBootStep("audio devices", sys.Now() - start, detail));
  } else {
    const std::string detail = fmt::format("{}none: {}; audio drivers built in: {}; the game runs without sound",
                                           prefix, error, sys.AudioDriverList());
    LogWarn("boot: {}", FormatBootStep("audio devices", sys.Now() - start, detail));
  }
  const double took = sys.Now() - start;
  if (took > kSlowStartSeconds) LogWarn("boot: the audio devices took {:.1f} s to start", took);
}

// Both starts initialise SDL subsystems; the controller start lets the audio
// thread go first, for at most a second.
void LetTheAudioStartGoFirst(Shared& s) {
  DeviceSystem& sys = *s.system;
  const double waitStart = sys.Now();
  // Polls instead of waiting on the condition variable, since nothing signals AudioIsUp turning
  // true. That can end the wait while the audio thread is still logging or being held. If no audio
  // start is running, the loop is skipped.
  while (s.state.audioStart == kDeviceStartRunning && !sys.AudioIsUp() && sys.Now() - waitStart < kAudioWaitSeconds) {
    sys.Delay(1);
  }
}

void RunDirectInputProbe(const std::shared_ptr<devices::DirectInputProbe>& probe, const std::shared_ptr<Shared>& s) {
  DeviceSystem& sys = *s->system;
  const double start = sys.Now();
  if (const int held = EnvMilliseconds("HV_TEST_SLOW_DIRECTINPUT_MS"); held > 0) {
    sys.Delay(static_cast<std::uint32_t>(held));
  }
  // Runs without the mutex, so the waiting thread can reach its time limit and set `abandoned`
  // while this call still blocks.
  const DirectInputEnumeration e = sys.EnumerateDirectInput();
  bool abandoned = false;
  double duration = 0.0;
  {
    // Result and `abandoned` are exchanged under one lock, so just one side reports: the waiter
    // when it sees `finished` in time, this thread when the waiter had already given up.
    std::lock_guard<std::mutex> lock(probe->mutex);
    probe->finished = true;
    probe->controllerCount = e.controllerCount;
    probe->resultCode = e.resultCode;
    duration = probe->durationSeconds = sys.Now() - start;
    abandoned = probe->abandoned;
  }
  probe->done.notify_all();
  if (abandoned) {
    LogInfo("boot: DirectInput enumeration over after {:.1f} s ({} game controllers)", duration, e.controllerCount);
  }
}

// Starts a detached thread running `body`; throws what the thread start
// throws.
void StartDetached(const Shared& s, std::function<void()> body) {
  // The hook may hand back a thread that is not joinable, and detaching that would throw. Once
  // detached, a thread's end can be seen only through flags in the shared objects.
  std::thread thread = s.threadStart ? s.threadStart(std::move(body)) : StartThread(std::move(body));
  if (thread.joinable()) thread.detach();
}

// True only when the enumeration misses its limit. One that answers in time with a failure code
// gives false, just like a successful one, so DirectInput stays on.
bool DirectInputTooSlowOn(const std::shared_ptr<Shared>& s) {
  DeviceSystem& sys = *s->system;
  auto probe = std::make_shared<devices::DirectInputProbe>();
  // This runs on the controller thread, where a throw would end the game:
  // without a probe thread the controllers start with DirectInput as usual.
  try {
    // `mutable` lets the lambda drop its own probe reference before ThreadEnds, while `s` keeps
    // the device system alive for that last call.
    StartDetached(*s, [probe, s]() mutable {
      RunDirectInputProbe(probe, s);
      probe.reset();
      s->system->ThreadEnds("directinput");
    });
  } catch (const std::exception& e) {
    LogWarn("boot: the DirectInput probe thread cannot start ({}); the controllers start without the probe",
            e.what());
    return false;
  }

  std::unique_lock<std::mutex> lock(probe->mutex);
  // Fixed once, so an early wake does not extend the limit: woken after 0.5 s, the next wait gets
  // the remaining 1.5 s.
  const double deadline = sys.Now() + kDirectInputLimitSeconds;
  while (!probe->finished) {
    const double left = deadline - sys.Now();
    if (left <= 0.0) break;
    sys.WaitFor(probe->done, lock, left);
  }
  if (!probe->finished) {
    // The mutex has been held since the check above, so the probe cannot finish in between. Its
    // thread has its own reference, and a late result is still written to a live object.
    probe->abandoned = true;
    lock.unlock();
    LogWarn(
        "boot: DirectInput enumeration not over after {} s: the controllers start without DirectInput this time "
        "(XInput, HIDAPI and the others as usual; a pad only DirectInput knows is missing until a start where it "
        "answers in time)",
        static_cast<int>(kDirectInputLimitSeconds));
    return true;
  }
  // Copied while the lock is held, so that formatting and logging happen after it is released.
  const std::uint32_t code = probe->resultCode;
  const int count = probe->controllerCount;
  const double duration = probe->durationSeconds;
  lock.unlock();
  // The top bit of the code marks a failure: 0x80000001 prints as "failed, 0x80000001", while 0
  // prints the controller count.
  const std::string detail =
      (code & 0x80000000u) ? fmt::format("failed, 0x{:08X}", code) : fmt::format("{} game controllers", count);
  LogInfo("boot: {}", FormatBootStep("DirectInput enumeration", duration, detail));
  return false;
}

void AudioThread(const std::shared_ptr<Shared>& s) {
  DeviceSystem& sys = *s->system;
  // Comes before the device work, so the reserve is in place if that work crashes.
  sys.ReserveCrashStack();
  LogInfo("boot: audio thread running");
  sys.CheckStartFault("audio");
  StartAudioDevicesOn(*s, kOnThread);
  // Reached after a failed start too: "over" says only that the attempt has ended, not that there
  // is sound.
  MarkOver(*s, s->state.audioStart);
  sys.ThreadEnds("audio");
}

// The same thread starts and quits the gamepads. In between it sleeps on the condition variable
// until JoinDeviceThreads posts the quit.
void ControllerThread(const std::shared_ptr<Shared>& s) {
  DeviceSystem& sys = *s->system;
  DeviceStartState& st = s->state;
  st.controllerThreadId = sys.ThreadId();
  sys.ReserveCrashStack();
  LogInfo("boot: controller thread running");
  sys.CheckStartFault("pads");
  LetTheAudioStartGoFirst(*s);

  // An unset hint counts as on, so the probe normally runs. Its outcome must be known before the
  // gamepads start, because SDL reads the hint while it initialises the joysticks.
  if (sys.HintIsTrue("SDL_JOYSTICK_DIRECTINPUT", true) && DirectInputTooSlowOn(s)) {
    sys.SetHint("SDL_JOYSTICK_DIRECTINPUT", "0");
  }
  const bool ok = StartControllersOn(*s, kOnThread);
  // Also done after a failure; otherwise FinishControllerStart would never turn joystick updates
  // back on.
  MarkOver(*s, st.controllerStart);

  if (ok) {
    // The thread's message loop: here nothing arrives but the quit message.
    {
      std::unique_lock<std::mutex> lock(st.mutex);
      // The predicate catches a quit posted between MarkOver and this wait, whose notification
      // would otherwise be missed.
      st.changed.wait(lock, [&] { return st.controllerQuitPosted; });
    }
    // The mutex is free during this call. If it were held and the quit hung, JoinDeviceThreads
    // could not reacquire it and would overrun its limit.
    sys.QuitGamepads();
  }
  {
    std::lock_guard<std::mutex> lock(st.mutex);
    // Set after QuitGamepads, so whoever sees it knows that the gamepads have been shut down.
    st.controllerThreadEnded = true;
  }
  st.changed.notify_all();
  sys.ThreadEnds("controllers");
}

// The real system: SDL and the steady clock.
class SdlDeviceSystem final : public DeviceSystem {
 public:
  bool InitGamepads() override { return sdl::Init(sdl::kInitGamepad); }
  void QuitGamepads() override { sdl::QuitSubSystem(sdl::kInitGamepad); }
  bool InitAudio() override { return sdl::Init(sdl::kInitAudio); }
  bool AudioIsUp() override { return sdl::WasInit(sdl::kInitAudio); }
  std::string Error() override { return sdl::GetError(); }
  void SetHint(const char* name, const char* value) override { sdl::SetHint(name, value); }
  void SetHintOverride(const char* name, const char* value) override { sdl::SetHintOverride(name, value); }
  bool HintIsTrue(const char* name, bool fallback) override { return sdl::GetHintBoolean(name, fallback); }
  void LockJoysticks() override { sdl::LockJoysticks(); }
  void UnlockJoysticks() override { sdl::UnlockJoysticks(); }
  int CountGamepads() override { return sdl::CountGamepads(); }
  std::string AudioDriver() override { return sdl::GetCurrentAudioDriver(); }
  std::string AudioDriverList() override { return hv::AudioDriverList(); }
  // DirectInput exists only on Windows: its library is missing here.
  DirectInputEnumeration EnumerateDirectInput() override { return {}; }

  double Now() override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  void Delay(std::uint32_t milliseconds) override { sdl::Delay(milliseconds); }
  // Returns on a notification, a time-out or a spurious wake without telling which. Infinite and
  // NaN limits must not reach wait_for, whose conversion to clock ticks they would overflow.
  void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) override {
    // A day at most per wait: callers loop on their own deadline.
    const double limited = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 86400.0) : 86400.0;
    cv.wait_for(lock, std::chrono::duration<double>(limited));
  }

  // The kernel's id of the thread, not its pthread handle.
  std::uint32_t ThreadId() override { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }
  // SDL frees its per-thread block (error text, thread-local values) only
  // for threads it made itself.
  void ThreadEnds(std::string_view) override { sdl::CleanupThreadState(); }
  void ReserveCrashStack() override {
    const std::function<void()>& reserve = Hooks().reserveCrashStack;
    if (reserve) reserve();
  }
  void CheckStartFault(std::string_view step) override {
    const std::function<bool(std::string_view)>& check = Hooks().checkStartFault;
    if (check) check(step);
  }

  static DeviceStartHooks& Hooks() {
    static DeviceStartHooks hooks;
    return hooks;
  }
};

}  // namespace

// Call this before StartDevices: the device threads read the hooks without a lock.
void SetDeviceStartHooks(DeviceStartHooks hooks) { SdlDeviceSystem::Hooks() = std::move(hooks); }

std::shared_ptr<DeviceSystem> ProcessDeviceSystem() {
  static const std::shared_ptr<DeviceSystem> system = std::make_shared<SdlDeviceSystem>();
  return system;
}

// Zero and negative numbers give 0, which callers take as no hold. Larger ones stop at the range
// of int: 3000000000 becomes 2147483647 instead of wrapping.
int EnvMilliseconds(const char* name) {
  const long long n = DecimalPrefixValue(std::getenv(name));
  if (n <= 0) return 0;
  return n > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(n);
}

DeviceStarter::DeviceStarter(std::shared_ptr<DeviceSystem> system)
    : shared_(std::make_shared<Shared>(std::move(system))) {}

// The reference points into the shared block, so it is valid only while the starter or one of its
// threads keeps that block.
DeviceStartState& DeviceStarter::State() { return shared_->state; }
const DeviceStartState& DeviceStarter::State() const { return shared_->state; }

// With onThreads set, this returns without waiting for the starts, unless a thread cannot be
// created and its start has to be made here.
void DeviceStarter::StartDevices(const DeviceStartFlags& flags) {
  DeviceSystem& sys = *shared_->system;
  DeviceStartState& st = shared_->state;
  if (flags.backendsOff) {
    // Overrides outrank the environment in SDL, so a variable set there cannot turn a backend on
    // again. They must precede every start below.
    for (const char* hint : sdl::kRealJoystickHints) sys.SetHintOverride(hint, "0");
  }
  if (!flags.onThreads) {
    // This path leaves the start states untouched: both starts are complete on return, so nobody
    // has to wait for them.
    if (flags.controllers) StartControllersOn(*shared_, "");
    if (flags.audio) StartAudioDevicesOn(*shared_, "");
    return;
  }
  LogInfo("boot: the controllers and the audio devices start on threads of their own; the window does not wait for "
          "them");
  if (flags.controllers) {
    // From here ControllersReady answers false until FinishControllerStart sees the start over or
    // the fallback below completes.
    st.controllersReady = false;
    st.controllerStart = kDeviceStartRunning;
    // The main thread's event handling must not update joysticks meanwhile.
    sys.SetHintOverride("SDL_AUTO_UPDATE_JOYSTICKS", "0");
  }
  // The start states are set before each thread starts (the thread marks its
  // own over); when the thread cannot start, they are set back and the start
  // is made here, as without threads. The game runs on without the threads.
  if (flags.audio) {
    // Set after the thread's creation, this could overwrite the "over" of a fast thread, and
    // WaitForAudioStart would then use up its whole limit.
    st.audioStart = kDeviceStartRunning;
    try {
      StartDetached(*shared_, [s = shared_] { AudioThread(s); });
    } catch (const std::exception& e) {
      // The waiting loops test only for "running", so this value releases them just as "over"
      // would.
      st.audioStart = kDeviceStartNotStarted;
      LogWarn("boot: the audio thread cannot start ({}); the audio devices start on this thread", e.what());
      StartAudioDevicesOn(*shared_, "");
    }
  }
  if (flags.controllers) {
    try {
      StartDetached(*shared_, [s = shared_] { ControllerThread(s); });
      // Without this, JoinDeviceThreads posts no quit and waits for no thread.
      st.controllerThreadStarted = true;
    } catch (const std::exception& e) {
      st.controllerStart = kDeviceStartNotStarted;
      // FinishControllerStart will not do this later: it acts only on a start that is over, and
      // this one went back to not started.
      sys.SetHintOverride("SDL_AUTO_UPDATE_JOYSTICKS", "1");
      LogWarn("boot: the controller thread cannot start ({}); the controllers start on this thread", e.what());
      // The audio thread may be running even though this one could not be created.
      LetTheAudioStartGoFirst(*shared_);
      StartControllersOn(*shared_, "");
      st.controllersReady = true;
    }
  }
}

// Applies to the DirectInput probe thread as well. Set it before StartDevices, since the
// controller thread reads it without a lock.
void DeviceStarter::SetThreadStartForTesting(ThreadStart start) { shared_->threadStart = std::move(start); }

// Works on the calling thread and leaves the start states alone, so ControllersReady does not
// change.
bool DeviceStarter::StartControllers(std::string_view prefix) { return StartControllersOn(*shared_, prefix); }

void DeviceStarter::StartAudioDevices(std::string_view prefix) { StartAudioDevicesOn(*shared_, prefix); }

// Never blocks, so it can be called every frame. It returns true once per threaded start, on the
// first call after the controller thread has marked it over.
bool DeviceStarter::FinishControllerStart() {
  DeviceStartState& st = shared_->state;
  if (st.controllersReady || st.controllerStart != kDeviceStartOver) return false;
  shared_->system->SetHintOverride("SDL_AUTO_UPDATE_JOYSTICKS", "1");
  st.controllersReady = true;
  LogInfo("input: the controller start is over, the pads are read from this frame");
  return true;
}

bool DeviceStarter::ControllersReady() const { return shared_->state.controllersReady; }

bool DeviceStarter::IsAudioStartRunning() const { return shared_->state.audioStart == kDeviceStartRunning; }

// True means that no audio start is running, not that audio works: a failed start, or none at all,
// gives true as well.
bool DeviceStarter::WaitForAudioStart(double seconds) {
  DeviceSystem& sys = *shared_->system;
  DeviceStartState& st = shared_->state;
  std::unique_lock<std::mutex> lock(st.mutex);
  if (!(seconds > 0.0)) seconds = 0.0;  // negative and NaN limits wait not at all
  const double deadline = sys.Now() + seconds;  // an infinite limit stays infinite
  while (st.audioStart == kDeviceStartRunning) {
    const double now = sys.Now();
    if (now >= deadline) return false;
    // Rounded up to whole milliseconds, so 0.2 ms left becomes one wait of 1 ms rather than
    // several tiny ones. Infinity passes through, and the loop simply waits again.
    const double wholeMs = std::ceil((deadline - now) * 1000.0);
    sys.WaitFor(st.changed, lock, wholeMs / 1000.0);
  }
  return true;
}

// Does not wait for a running start: it answers false, and the caller may ask again later.
bool DeviceStarter::EnsureAudioStarted() {
  DeviceSystem& sys = *shared_->system;
  if (shared_->state.audioStart == kDeviceStartRunning) return false;
  // The flag alone is not enough, because it stays set if the subsystem is shut down afterwards; a
  // new start is then made.
  if (shared_->holdsAudio && sys.AudioIsUp()) return true;
  // Up without a start of ours, the audio is another part's, which may quit
  // it: a start of our own is counted on top.
  const bool ok = sys.InitAudio();
  if (ok) shared_->holdsAudio = true;
  return ok;
}

// The threads are detached, so joining means exchanging flags. False says that a start or the
// controller thread may still be using SDL, which must then not be shut down.
bool DeviceStarter::JoinDeviceThreads() {
  DeviceSystem& sys = *shared_->system;
  DeviceStartState& st = shared_->state;
  // Looked at once, without waiting. A running audio start makes the answer false, but the
  // controller thread is still asked to end.
  bool answer = st.audioStart != kDeviceStartRunning;
  if (!answer) LogWarn("boot: the audio start still runs at the end; SDL is left to the process's end");
  if (!st.controllerThreadStarted) return answer;
  st.controllerThreadStarted = false;
  // The thread looks for the quit only after its start, which may take any length of time, so
  // there is no point in waiting here.
  if (st.controllerStart != kDeviceStartOver) {
    LogWarn("boot: the controller start still runs at the end; SDL is left to the process's end");
    return false;
  }
  std::unique_lock<std::mutex> lock(st.mutex);
  st.controllerQuitPosted = true;
  st.changed.notify_all();
  const double deadline = sys.Now() + kControllerEndSeconds;
  while (!st.controllerThreadEnded) {
    const double left = deadline - sys.Now();
    if (left <= 0.0) {
      lock.unlock();
      LogWarn("boot: the controller thread did not end within 5 s; SDL is left to the process's end");
      return false;
    }
    sys.WaitFor(st.changed, lock, left);
  }
  return answer;
}

bool DeviceStarter::DirectInputTooSlow() { return DirectInputTooSlowOn(shared_); }

// Built at first use, which C++ makes thread-safe. Its destruction at exit drops only the
// starter's own reference to the shared block.
DeviceStarter& ProcessDeviceStarter() {
  static DeviceStarter starter(ProcessDeviceSystem());
  return starter;
}

void StartDevices(const DeviceStartFlags& flags) { ProcessDeviceStarter().StartDevices(flags); }
bool StartControllers(std::string_view prefix) { return ProcessDeviceStarter().StartControllers(prefix); }
void StartAudioDevices(std::string_view prefix) { ProcessDeviceStarter().StartAudioDevices(prefix); }
bool FinishControllerStart() { return ProcessDeviceStarter().FinishControllerStart(); }
bool ControllersReady() { return ProcessDeviceStarter().ControllersReady(); }
bool IsAudioStartRunning() { return ProcessDeviceStarter().IsAudioStartRunning(); }
bool WaitForAudioStart(double seconds) { return ProcessDeviceStarter().WaitForAudioStart(seconds); }
bool EnsureAudioStarted() { return ProcessDeviceStarter().EnsureAudioStarted(); }
bool JoinDeviceThreads() { return ProcessDeviceStarter().JoinDeviceThreads(); }

namespace devices {
// Blocks the caller for up to about two seconds when DirectInput does not answer.
bool DirectInputTooSlow() { return ProcessDeviceStarter().DirectInputTooSlow(); }
}  // namespace devices

}  // namespace hv
