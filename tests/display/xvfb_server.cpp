/*
 * Starts one Xvfb child process for the test program and learns through a pipe which display it
 * took. The constructor blocks until the server writes its number and a newline, and leaves behind
 * either a display name or an error text, which callers check before they open a window. The
 * destructor ends the child and reaps it.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace hv::test {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr int kDisplayFd = 3;
constexpr int kStartLimitMs = 30000;  // a hang guard, not a timing check

}  // namespace

XvfbServer& XvfbServer::Shared() {
  // Built on the first call and destroyed at normal program exit. A start that failed is kept with
  // its error and not tried again.
  static XvfbServer server;
  return server;
}

XvfbServer::XvfbServer() {
  int fds[2];
  // Both ends close on exec; only the copy made on descriptor 3 reaches the server. Once the
  // parent has closed its own write end, a server that exits therefore shows up as end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], kDisplayFd);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = {kXvfb,   "-displayfd",   std::to_string(kDisplayFd),
                                   "-screen", "0",            "1920x1080x24",
                                   "-nolisten", "tcp"};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kXvfb, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (spawned != 0) {
    ::close(fds[0]);
    error_ = std::string("cannot start Xvfb: ") + std::strerror(spawned);
    return;
  }
  // Kept before the wait, so that the destructor also stops a server that never reported its
  // display.
  pid_ = pid;
  std::string number;
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    // The limit applies to each wait for a byte, not to the whole number.
    const int ready = ::poll(&p, 1, kStartLimitMs);
    if (ready <= 0) {
      error_ = "Xvfb did not report its display";
      break;
    }
    char c = 0;
    const ssize_t got = ::read(fds[0], &c, 1);
    if (got <= 0) {
      error_ = "Xvfb ended before it reported its display";
      break;
    }
    if (c == '\n') break;
    number.push_back(c);
  }
  ::close(fds[0]);
  if (error_.empty() && !number.empty()) {
    display_ = ":" + number;
  } else if (error_.empty()) {
    error_ = "Xvfb reported no display";
  }
}

XvfbServer::~XvfbServer() {
  // A kill with pid -1 would signal every process this user may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

}  // namespace hv::test
