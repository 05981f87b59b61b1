/*
 * Runs one Xvfb process as a child and ties its life to the object. Start forks, the child
 * executes Xvfb with the pipe's write end, and the parent blocks until a line with the display
 * number or the end of the pipe arrives. The destructor terminates the child and reaps it.
 */
#include "support/vulkan/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace hv::test {

XvfbDisplay::~XvfbDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

bool XvfbDisplay::Start(std::string* why, const std::string& screen) {
  int fds[2];
  if (::pipe(fds) != 0) {
    if (why) *why = "pipe failed";
    return false;
  }
  const std::string fdText = std::to_string(fds[1]);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    if (why) *why = "fork failed";
    return false;
  }
  if (pid == 0) {
    ::close(fds[0]);
    const int devNull = ::open("/dev/null", O_RDWR);
    if (devNull >= 0) {
      ::dup2(devNull, 0);
      ::dup2(devNull, 1);
      ::dup2(devNull, 2);
    }
    const char* argv[] = {"Xvfb", "-displayfd", fdText.c_str(), "-nolisten", "tcp", "-screen", "0", screen.c_str(),
                          nullptr};
    ::execvp("Xvfb", const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  pid_ = pid;
  std::string number;
  char c = 0;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  // The pipe ending without a digit means that the child went away before it was ready.
  if (number.empty()) {
    if (why) *why = "Xvfb did not start (is it installed?)";
    return false;
  }
  name_ = ":" + number;
  ::setenv("DISPLAY", name_.c_str(), 1);
  return true;
}

}  // namespace hv::test
