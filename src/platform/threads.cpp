#include "platform/threads.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace hv {
namespace {

thread_local bool t_signalStackReserved = false;

}  // namespace

bool ReserveSignalStack() {
  if (t_signalStackReserved) return true;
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
  t_signalStackReserved = true;
  return true;
}

}  // namespace hv
