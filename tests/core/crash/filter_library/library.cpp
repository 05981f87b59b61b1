// Installs a SIGSEGV handler of this library's own, replacing the program's.
#include <signal.h>
#include <unistd.h>

namespace {
void ForeignHandler(int, siginfo_t*, void*) { ::_exit(42); }
}  // namespace

extern "C" __attribute__((visibility("default"))) void HvTestInstallSegvHandler() {
  struct sigaction action {};
  action.sa_sigaction = ForeignHandler;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGSEGV, &action, nullptr);
}
