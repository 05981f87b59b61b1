// Starting SDL's gamepad and audio subsystems can take seconds on some
// machines (slow joystick drivers, audio endpoints that answer late). The
// start-up therefore starts them on threads of their own, so the window shows
// at once; the rest of the program asks whether they are ready instead of
// waiting for them.
//
// Threads: the audio thread starts the audio subsystem and ends. The
// controller thread starts the gamepad subsystem (after at most 1 s of
// waiting for the audio thread to have SDL's audio up), then stays until the
// shutdown posts it its quit message, and shuts the gamepad subsystem down.
// Before that it runs the DirectInput probe on a thread of its own: when the
// enumeration is not over within 2 s, the controllers start without
// DirectInput this time. (DirectInput exists only on Windows; elsewhere the
// probe finds no library and reports the generic failure code at once.)
// When the audio or the controller thread cannot be created (too many
// threads, too little memory), that is logged and the start is made on the
// start-up's thread instead: the window then waits for it, but the game runs.
//
// Shared state: the start states, the controllers-ready flag and the thread
// id are atomics; every change of a start state to over, the controller
// thread's end and its quit message are made under one mutex, followed by a
// wake-up of every waiter on one condition variable.
//
// Test switches, in milliseconds: HV_TEST_SLOW_GAMEPAD_MS holds the gamepad
// start with SDL's joystick lock taken, HV_TEST_SLOW_AUDIO_MS holds the audio
// start, HV_TEST_SLOW_DIRECTINPUT_MS holds the DirectInput probe.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace hv {

struct DeviceStartFlags {
  bool controllers = false;  // start the gamepad subsystem
  bool audio = false;        // start the audio subsystem
  bool onThreads = false;    // on threads of their own
  bool backendsOff = false;  // every joystick backend off: only virtual joysticks remain
};

inline constexpr int kDeviceStartNotStarted = 0;
inline constexpr int kDeviceStartRunning = 1;
inline constexpr int kDeviceStartOver = 2;

struct DeviceStartState {
  std::atomic<int> controllerStart{kDeviceStartNotStarted};
  std::atomic<int> audioStart{kDeviceStartNotStarted};
  // True at process start; false while the controllers start on their
  // thread; true again once the frame loop took them over.
  std::atomic<bool> controllersReady{true};
  bool controllerThreadStarted = false;  // main thread only
  std::atomic<std::uint32_t> controllerThreadId{0};
  bool controllerThreadEnded = false;  // under `mutex`
  bool controllerQuitPosted = false;   // under `mutex`: the controller thread's quit message
  std::mutex mutex;
  std::condition_variable changed;
};

namespace devices {

// The generic failure code of a DirectInput call that could not be made.
inline constexpr std::uint32_t kGenericFailure = 0x80004005u;

// Shared by the controller thread (the waiter) and the probe thread; freed by
// whichever lets go of it last.
struct DirectInputProbe {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  bool abandoned = false;  // the waiter gave up
  int controllerCount = 0;
  std::uint32_t resultCode = kGenericFailure;
  double durationSeconds = 0.0;
};

}  // namespace devices

struct DirectInputEnumeration {
  std::uint32_t resultCode = devices::kGenericFailure;  // a failure has the top bit set
  int controllerCount = 0;
};

// What the device starts ask of SDL, of the clock and of the start guard.
// The program's is the one ProcessDeviceSystem gives; tests put their own in.
class DeviceSystem {
 public:
  virtual ~DeviceSystem() = default;

  virtual bool InitGamepads() = 0;
  virtual void QuitGamepads() = 0;
  virtual bool InitAudio() = 0;
  virtual bool AudioIsUp() = 0;
  // SDL's error text of the calling thread.
  virtual std::string Error() = 0;
  virtual void SetHint(const char* name, const char* value) = 0;
  virtual void SetHintOverride(const char* name, const char* value) = 0;
  virtual bool HintIsTrue(const char* name, bool fallback) = 0;
  virtual void LockJoysticks() = 0;
  virtual void UnlockJoysticks() = 0;
  virtual int CountGamepads() = 0;
  virtual std::string AudioDriver() = 0;
  virtual std::string AudioDriverList() = 0;
  virtual DirectInputEnumeration EnumerateDirectInput() = 0;

  // Monotonic seconds.
  virtual double Now() = 0;
  virtual void Delay(std::uint32_t milliseconds) = 0;
  // Waits on `cv` (whose mutex `lock` holds) for a wake-up or `seconds`.
  virtual void WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds) = 0;

  // First steps of a start thread.
  virtual std::uint32_t ThreadId() = 0;
  virtual void ReserveCrashStack() = 0;
  virtual void CheckStartFault(std::string_view step) = 0;
  // The last step of each thread of this file ("audio", "controllers",
  // "directinput"), after its last shared write.
  virtual void ThreadEnds(std::string_view name) { (void)name; }
};

// What the program's device system asks of the crash handler and the start
// guard. Set before StartDevices; either may be empty.
struct DeviceStartHooks {
  std::function<void()> reserveCrashStack;             // 64 KiB for handling a stack overflow
  std::function<bool(std::string_view step)> checkStartFault;  // HV_TEST_START_FAULT
};
void SetDeviceStartHooks(DeviceStartHooks hooks);

// The program's device system: SDL, the steady clock and the hooks above.
std::shared_ptr<DeviceSystem> ProcessDeviceSystem();

// The device starts over one device system, with their shared state. Start
// threads hold the state with shared ownership, so it outlives this object
// while they run.
class DeviceStarter {
 public:
  explicit DeviceStarter(std::shared_ptr<DeviceSystem> system);

  // Starts what the flags ask for; threads are started detached. A start
  // whose thread cannot be created is logged and made on the calling thread
  // instead, as without onThreads.
  void StartDevices(const DeviceStartFlags& flags);
  // The gamepad subsystem, logged; true when it started. `prefix` is "" on
  // the start-up's thread and "on its own thread, " on the controller thread.
  bool StartControllers(std::string_view prefix);
  // The audio subsystem, logged.
  void StartAudioDevices(std::string_view prefix);
  // Once per frame: hands the controllers over when their start is over;
  // true only on the call that does it.
  bool FinishControllerStart();
  bool ControllersReady() const;
  bool IsAudioStartRunning() const;
  // Waits until the audio start is no longer running or `seconds` passed;
  // true when it is no longer running.
  bool WaitForAudioStart(double seconds);
  // False while the audio start runs; otherwise whether SDL's audio is up,
  // starting it now when it is not. The starts here hold one start of SDL's
  // audio to the process's end, so the audio stays up when a part that
  // started it too (the controller route) quits its own start.
  bool EnsureAudioStarted();
  // At shutdown: ends the controller thread (waiting at most 5 s) and tells
  // whether SDL may be shut down: only when neither start still runs.
  bool JoinDeviceThreads();
  // Runs the DirectInput probe with its 2 s limit; true when the enumeration
  // was not over in time.
  bool DirectInputTooSlow();

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces StartThread as the way StartDevices and the DirectInput probe
  // start their threads, so that tests can make a start fail; empty restores
  // StartThread. Call it before StartDevices.
  void SetThreadStartForTesting(ThreadStart start);

  // The shared state, for waiting on it (under its mutex) and for tests.
  DeviceStartState& State();
  const DeviceStartState& State() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// The process's device starts, over ProcessDeviceSystem.
DeviceStarter& ProcessDeviceStarter();

void StartDevices(const DeviceStartFlags& flags);
bool StartControllers(std::string_view prefix);
void StartAudioDevices(std::string_view prefix);
bool FinishControllerStart();
bool ControllersReady();
bool IsAudioStartRunning();
bool WaitForAudioStart(double seconds);
bool EnsureAudioStarted();
bool JoinDeviceThreads();

namespace devices {
bool DirectInputTooSlow();
}  // namespace devices

// The variable as a number of milliseconds (getenv and atoi); 0 when unset
// or not positive.
int EnvMilliseconds(const char* name);

}  // namespace hv
