// System-wide hot keys and the thread message loop a hot-key thread waits
// in. Windows has them (a hot key registered for no window, its messages
// taken with GetMessageW, the loop ended by a posted WM_QUIT); Linux has no
// system-wide hot key, so registering fails with "not available on this
// system" and the rest is never reached. An interface, so the stop of a
// hot-key thread can be tested over a double.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

class HotKeyOs {
 public:
  virtual ~HotKeyOs() = default;
  // Makes the calling thread's message queue, so a quit posted to it before
  // it waits is kept.
  virtual void CreateMessageQueue() = 0;
  virtual std::uint32_t CurrentThreadId() = 0;
  // Registers `key` (a virtual-key code) without auto-repeat under `id` for
  // the calling thread; false with the reason.
  virtual bool RegisterHotKey(int id, int key, std::string& error) = 0;
  virtual void UnregisterHotKey(int id) = 0;
  // Waits for the calling thread's next message: 1 with `hotKeyId` set for a
  // hot key, 2 for any other message, 0 for the quit message, -1 on failure.
  virtual int GetMessage(int& hotKeyId) = 0;
  // Posts the quit message to a thread; its result does not matter.
  virtual void PostQuit(std::uint32_t threadId) = 0;
};

// This system's hot keys.
HotKeyOs& SystemHotKeys();

}  // namespace hv
