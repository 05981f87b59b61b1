#include "input/pads/capture_hot_key.h"

#include <exception>
#include <string>
#include <utility>

#include "core/log.h"
#include "platform/threads.h"

namespace hv {

void CaptureHotKey::Start() {
  if (thread.joinable()) return;
  published_.store(false);
  std::function<void()> body = [this] { Loop(); };
  try {
    thread = threadStart_ ? threadStart_(std::move(body)) : StartThread(std::move(body));
  } catch (const std::exception& e) {
    // Too many threads or too little memory: the game goes on, and the
    // window's own key events still ask for the pose.
    LogWarn("input: the F9 hot-key thread cannot start ({}): the capture pose only with the game window in front",
            e.what());
  }
}

void CaptureHotKey::Loop() {
  // The queue first, then the id: a quit posted once the id is visible waits
  // in the queue even before the loop below reaches it.
  os_.CreateMessageQueue();
  threadId.exchange(os_.CurrentThreadId());
  published_.store(true);
  published_.notify_all();
  std::string error;
  if (!os_.RegisterHotKey(kHotKeyId, kVirtualKeyF9, error)) {
    LogWarn("input: F9 is not free as a Windows hot key (error {}): the capture pose only with the game window in front",
            error);
    return;
  }
  LogInfo("input: F9 writes the capture pose wherever the focus is (a Windows hot key)");
  int id = 0;
  for (int got = os_.GetMessage(id); got > 0; got = os_.GetMessage(id)) {
    if (got == 1 && id == kHotKeyId) pressed.exchange(true);
  }
  os_.UnregisterHotKey(kHotKeyId);
}

void CaptureHotKey::Stop() {
  if (!thread.joinable()) return;
  // A stop before the thread has published its id would post nothing and
  // then wait for a loop that never ends: wait for the id first.
  published_.wait(false);
  if (const std::uint32_t id = threadId.load(); id != 0) os_.PostQuit(id);
  thread.join();
}

CaptureHotKey& ProcessCaptureHotKey() {
  static CaptureHotKey hotKey;
  return hotKey;
}

void StartCaptureHotKey() { ProcessCaptureHotKey().Start(); }

}  // namespace hv
