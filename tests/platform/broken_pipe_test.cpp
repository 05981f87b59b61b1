// A write to a pipe whose reader has gone, with and without
// KeepRunningOnBrokenPipe, and the SIGPIPE disposition that programs started
// afterwards get: the default, also through a plain fork and exec that
// resets nothing (as libraries start their helpers).
#include "platform/broken_pipe.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/child_process.h"

namespace hv {
namespace {

// The wait status of a forked child that starts with SIGPIPE at its default,
// calls KeepRunningOnBrokenPipe when `keepRunning`, writes twice to a pipe
// whose reading end it closed and exits with 0 when both writes failed with
// EPIPE.
int WriteToAGoneReader(bool keepRunning) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    if (keepRunning) KeepRunningOnBrokenPipe();
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(3);
    ::close(ends[0]);
    int failed = 0;
    for (int i = 0; i < 2; ++i) failed += ::write(ends[1], "x", 1) == -1 && errno == EPIPE;
    ::_exit(failed == 2 ? 0 : 1);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

TEST(BrokenPipe, AWriteToAGoneReaderFailsInsteadOfEndingTheProcess) {
  const int kept = WriteToAGoneReader(true);
  EXPECT_TRUE(WIFEXITED(kept) && WEXITSTATUS(kept) == 0) << "wait status " << kept;
  // Without it the same write ends the process, which is what the test
  // guards against.
  const int ended = WriteToAGoneReader(false);
  EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGPIPE) << "wait status " << ended;
}

// Restores this process's SIGPIPE action when the test ends.
class SavedPipeAction {
 public:
  SavedPipeAction() { ::sigaction(SIGPIPE, nullptr, &saved_); }
  ~SavedPipeAction() { ::sigaction(SIGPIPE, &saved_, nullptr); }

 private:
  struct sigaction saved_ {};
};

constexpr char kShell[] = "/bin/sh";
// A shell cannot catch a signal that was ignored when it started, so this
// ends by SIGPIPE only when the shell got the default.
constexpr char kRaisePipe[] = "kill -PIPE $$; exit 7";

TEST(BrokenPipe, ProgramsStartedAfterwardsGetTheDefault) {
  SavedPipeAction saved;
  KeepRunningOnBrokenPipe();

  // A plain fork and exec that resets no signal.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(kShell, kShell, "-c", kRaisePipe, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "wait status " << status;

  // Our own start of a program.
  const int child = StartProcessOnto(kShell, {"-c", kRaisePipe}, {}, STDERR_FILENO);
  ASSERT_GT(child, 0);
  ASSERT_TRUE(WaitForChild(child, nullptr, 60000, &status));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "wait status " << status;
}

}  // namespace
}  // namespace hv
