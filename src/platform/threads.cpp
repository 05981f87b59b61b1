#include "platform/threads.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace hv {
namespace {

// The calling thread's alternate signal stack, guard page included. When the
// thread ends, the stack is switched off and its memory handed back, so
// threads that come and go do not pile up mappings over a long session.
class SignalStack {
 public:
  SignalStack() = default;
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;
  ~SignalStack() {
    if (memory_ == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // A thread that ends inside a handler still running on this stack cannot
    // switch it off (EPERM); its memory is then kept rather than pulled away
    // from under the handler.
    if (::sigaltstack(&off, nullptr) != 0) return;
    ::munmap(memory_, size_);
  }

  bool reserved() const { return memory_ != nullptr; }
  void Keep(void* memory, std::size_t size) {
    memory_ = memory;
    size_ = size;
  }

 private:
  void* memory_ = nullptr;
  std::size_t size_ = 0;
};

thread_local SignalStack t_signalStack;

}  // namespace

bool ReserveSignalStack() {
  if (t_signalStack.reserved()) return true;
  const long page = ::sysconf(_SC_PAGESIZE);
  const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
  void* memory = ::mmap(nullptr, kSignalStackSize + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  // The lowest page stays inaccessible: an overflow of the handler's own
  // stack faults instead of writing over other memory.
  ::mprotect(memory, guard, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + guard;
  stack.ss_size = kSignalStackSize;
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, kSignalStackSize + guard);
    return false;
  }
  t_signalStack.Keep(memory, kSignalStackSize + guard);
  return true;
}

}  // namespace hv
