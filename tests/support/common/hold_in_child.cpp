/*
 * Forks a process that takes a hold and answers over a pipe, so the caller goes on only once the
 * hold is taken or has failed.
 */
#include "support/common/hold_in_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hv::test {

pid_t HoldInChild(const std::function<bool()>& take) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    const char answer = take() ? 'y' : 'n';
    (void)::write(ready[1], &answer, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  // Stays 'n' when the child dies before it writes, since read then meets end of file.
  char answer = 'n';
  if (child > 0) (void)::read(ready[0], &answer, 1);
  ::close(ready[0]);
  if (answer != 'y') {
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
    return -1;
  }
  return child;
}

}  // namespace hv::test
