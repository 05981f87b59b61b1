// The F9 capture hot key: a thread that holds F9 as a system-wide hot key,
// so that F9 asks for the capture pose whatever window has the focus. Its
// presses are taken at every input sample. The thread is started once, by
// the frame loop of a run with a window, and stopped when the process ends
// normally: the stop waits until the thread has published its id (it does
// so before anything that can wait), posts it the quit message and joins it.
// Where the system has no hot keys the thread logs why and ends at start.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/hot_key.h"

namespace hv {

class CaptureHotKey {
 public:
  static constexpr int kHotKeyId = 0x7039;
  static constexpr int kVirtualKeyF9 = 0x78;

  explicit CaptureHotKey(HotKeyOs& os = SystemHotKeys()) : os_(os) {}
  ~CaptureHotKey() { Stop(); }
  CaptureHotKey(const CaptureHotKey&) = delete;
  CaptureHotKey& operator=(const CaptureHotKey&) = delete;

  // Starts the thread unless it runs (or ran) already. When no thread can be
  // made, logs a warning and F9 works only with the game window in front.
  void Start();
  // Ends the thread and leaves it empty; nothing when it never started.
  void Stop();
  // Whether F9 went down since the last call (an exchange with false).
  bool TakePressed() { return pressed.exchange(false); }

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces StartThread as the way Start starts the thread, so that tests
  // can make the start fail; empty restores StartThread.
  void SetThreadStartForTesting(ThreadStart start) { threadStart_ = std::move(start); }

  std::atomic<bool> pressed{false};
  std::atomic<std::uint32_t> threadId{0};
  std::thread thread;

 private:
  void Loop();

  HotKeyOs& os_;
  ThreadStart threadStart_;  // empty: StartThread
  std::atomic<bool> published_{false};
};

// The process's hot key, stopped at a normal exit.
CaptureHotKey& ProcessCaptureHotKey();
// Starts the process's hot-key thread once.
void StartCaptureHotKey();

}  // namespace hv
