#include "platform/hot_key.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace hv {

namespace {

// Linux has no system-wide hot keys: registration fails, and a thread that
// cannot register ends at once, so the message calls are never waited in.
class LinuxHotKeys final : public HotKeyOs {
 public:
  void CreateMessageQueue() override {}
  std::uint32_t CurrentThreadId() override { return static_cast<std::uint32_t>(::syscall(SYS_gettid)); }
  bool RegisterHotKey(int, int, std::string& error) override {
    error = "not available on this system";
    return false;
  }
  void UnregisterHotKey(int) override {}
  int GetMessage(int&) override { return 0; }
  void PostQuit(std::uint32_t) override {}
};

}  // namespace

HotKeyOs& SystemHotKeys() {
  static LinuxHotKeys keys;
  return keys;
}

}  // namespace hv
