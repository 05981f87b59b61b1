// The running-copy service on Linux: this process is never "another copy", a
// forked child runs the same executable, and a child of another program or
// one that has ended is not a copy.
#include "platform/running_copy.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hv {
namespace {

// A child process that stays until its pipe closes.
class WaitingChild {
 public:
  // With `program` the child runs it (its stdin the pipe), else it stays in
  // this program. Returns once the child runs what it is meant to.
  explicit WaitingChild(const char* program = nullptr) {
    int hold[2];
    int execed[2];
    EXPECT_EQ(::pipe(hold), 0);
    EXPECT_EQ(::pipe2(execed, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(hold[1]);
      ::close(execed[0]);
      if (program != nullptr) {
        ::dup2(hold[0], 0);
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::close(execed[1]);
      char byte;
      while (::read(hold[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(hold[0]);
    ::close(execed[1]);
    hold_ = hold[1];
    // The close-on-exec end closes when the child has run the program (or,
    // staying in this program, closes it itself).
    char byte;
    while (::read(execed[0], &byte, 1) > 0) {
    }
    ::close(execed[0]);
  }
  ~WaitingChild() { Reap(); }
  WaitingChild(const WaitingChild&) = delete;
  WaitingChild& operator=(const WaitingChild&) = delete;

  long pid() const { return static_cast<long>(pid_); }

  // Lets the child end and waits until it has, leaving it a zombie.
  void EndButDoNotReap() {
    Release();
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
  }

  void Reap() {
    Release();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  void Release() {
    if (hold_ >= 0) ::close(hold_);
    hold_ = -1;
  }

  pid_t pid_ = -1;
  int hold_ = -1;
};

TEST(RunningCopy, ThisProcessIsNotAnotherCopy) {
  EXPECT_FALSE(IsRunningCopyOfThisProgram(static_cast<long>(::getpid())));
  EXPECT_FALSE(IsRunningCopyOfThisProgram(0));
  EXPECT_FALSE(IsRunningCopyOfThisProgram(-1));
}

TEST(RunningCopy, AForkedChildRunsTheSameProgramUntilItEnds) {
  WaitingChild child;
  ASSERT_GT(child.pid(), 0);
  EXPECT_TRUE(IsRunningCopyOfThisProgram(child.pid()));
  child.EndButDoNotReap();
  EXPECT_FALSE(IsRunningCopyOfThisProgram(child.pid())) << "an ended child (a zombie) runs nothing";
  const long pid = child.pid();
  child.Reap();
  EXPECT_FALSE(IsRunningCopyOfThisProgram(pid)) << "a reaped child is gone";
}

TEST(RunningCopy, AnotherProgramIsNotACopy) {
  WaitingChild cat("/bin/cat");
  ASSERT_GT(cat.pid(), 0);
  EXPECT_FALSE(IsRunningCopyOfThisProgram(cat.pid()));
}

}  // namespace
}  // namespace hv
