#include "platform/broken_pipe.h"

#include <signal.h>

namespace hv {
namespace {

// The write that raised it fails with EPIPE once this returns.
void OnBrokenPipe(int) {}

}  // namespace

void KeepRunningOnBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = OnBrokenPipe;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace hv
