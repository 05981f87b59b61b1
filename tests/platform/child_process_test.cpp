#include "platform/child_process.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/common/scratch.h"
#include "support/common/unprivileged.h"

namespace hv {
namespace {

const std::filesystem::path kShell = "/bin/sh";

TEST(ChildProcess, RunToFileKeepsOutputAndExitCode) {
  test::ScratchDir dir;
  const auto out = dir / "out.txt";
  const ProcessRunResult r = RunProcessToFile(kShell, {"-c", "echo hi; echo err >&2; exit 3"}, {}, out, nullptr, 60000);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(test::ReadFileText(out), "hi\nerr\n");
}

TEST(ChildProcess, ArgumentsReachTheChildUnchanged) {
  // No shell sits between: spaces, quotes and shell syntax arrive as written.
  test::ScratchDir dir;
  const auto out = dir / "out.txt";
  const ProcessRunResult r = RunProcessToFile(kShell, {"-c", "printf '%s|' \"$@\"", "sh", "a b", "\"q\"", "$(id)", ""},
                                              {}, out, nullptr, 60000);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(test::ReadFileText(out), "a b|\"q\"|$(id)||");
}

TEST(ChildProcess, WorkingFolderInputAndInheritedDescriptors) {
  test::ScratchDir dir;
  std::filesystem::create_directory(dir / "work");
  const auto out = dir / "out.txt";
  // A descriptor of ours without close-on-exec must not reach the child.
  const int leaked = ::dup(1);
  ASSERT_GE(leaked, 3);
  const std::string script = "pwd; cat; ls /proc/self/fd | wc -l; [ -e /proc/self/fd/" + std::to_string(leaked) +
                             " ] && echo leaked || echo closed";
  const ProcessRunResult r = RunProcessToFile(kShell, {"-c", script}, dir / "work", out, nullptr, 60000);
  ::close(leaked);
  EXPECT_EQ(r.exitCode, 0);
  const auto lines = test::SplitLines(test::ReadFileText(out));
  ASSERT_EQ(lines.size(), 3u) << test::ReadFileText(out);
  EXPECT_EQ(std::filesystem::path(lines[0]), std::filesystem::canonical(dir / "work"));
  EXPECT_EQ(lines[2], "closed");
}

TEST(ChildProcess, StopFlagCancelsTheRun) {
  test::ScratchDir dir;
  const auto out = dir / "out.txt";
  std::atomic<bool> stop{true};
  const ProcessRunResult r = RunProcessToFile(kShell, {"-c", "echo started; sleep 30"}, {}, out, &stop, 60000);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(r.cancelled);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(ChildProcess, StopFlagSetDuringTheRun) {
  test::ScratchDir dir;
  const auto out = dir / "out.txt";
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    // Stop once the child has shown that it runs.
    while (test::ReadFileText(out).find("started") == std::string::npos) std::this_thread::yield();
    stop.store(true);
  });
  const ProcessRunResult r = RunProcessToFile(kShell, {"-c", "echo started; sleep 30"}, {}, out, &stop, 600000);
  stopper.join();
  EXPECT_TRUE(r.cancelled);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(ChildProcess, ZeroLimitTimesOutAndEndsTheWholeGroup) {
  test::ScratchDir dir;
  const auto out = dir / "out.txt";
  // The shell starts a grandchild that writes its pid; ending the run must
  // end it too.
  const ProcessRunResult r =
      RunProcessToFile(kShell, {"-c", "sleep 30 & echo $!; wait"}, {}, out, nullptr, 0);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.timedOut);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.exitCode, 1);
  const auto lines = test::SplitLines(test::ReadFileText(out));
  if (!lines.empty()) {
    const std::uint32_t grandchild = static_cast<std::uint32_t>(std::stoul(lines[0]));
    // Killed at once; it may take a moment to be collected by init.
    while (IsProcessRunning(grandchild)) std::this_thread::yield();
  }
}

TEST(ChildProcess, TestRunOfAProgramThatHangsEndsItsGroupAndFailsWithItsOutput) {
  // The tests' RunProgram waits with WaitForChild: a hang fails the test
  // after the time limit instead of stopping the whole test run.
  test::ScratchDir dir;
  test::RunOptions options{dir.path(), kShell};
  options.timeLimitMs = 0;
  testing::TestPartResultArray failures;
  test::RunResult r;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    r = test::RunProgram({"-c", "sleep 30 & echo $!; echo hanging >&2; wait"}, options);
  }
  ASSERT_EQ(failures.size(), 1);
  const std::string message = failures.GetTestPartResult(0).message();
  EXPECT_THAT(message, testing::HasSubstr("did not end within 0 ms and was ended with its process group"));
  EXPECT_THAT(message, testing::HasSubstr("--- its standard error (the log):\n" + r.err));
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  const auto lines = test::SplitLines(r.out);
  if (!lines.empty()) {
    const std::uint32_t grandchild = static_cast<std::uint32_t>(std::stoul(lines[0]));
    while (IsProcessRunning(grandchild)) std::this_thread::yield();
  }
}

TEST(ChildProcess, TestRunEndedBySignalSaysSoInsteadOfABareCode) {
  // The kernel's out-of-memory killer ends a run with SIGKILL: the test's
  // failure output says so, where the bare status would read 137.
  struct Case {
    const char* script;
    int exitCode;
    const char* said;  // empty: nothing added
  };
  const Case cases[] = {
      {"kill -9 $$", 128 + SIGKILL, "sh was killed by signal 9: most likely out of memory"},
      {"kill -SEGV $$", 128 + SIGSEGV, "sh was killed by signal 11"},
      {"exit 3", 3, ""},
      {"exit 137", 137, ""},  // a code, not a signal
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScratchDir dir;
    const test::RunResult r = test::RunProgram({"-c", c.script}, test::RunOptions{dir.path(), kShell});
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (*c.said == '\0') {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, testing::HasSubstr(c.said));
    }
  }
  EXPECT_EQ(test::DescribeProgramEnd("hv", 0), "");
  EXPECT_THAT(test::DescribeProgramEnd("/x/hv", SIGKILL),
              testing::StartsWith("hv was killed by signal 9: most likely out of memory"));
  EXPECT_THAT(test::DescribeProgramEnd("hv", SIGTERM), testing::Not(testing::HasSubstr("memory")));
}

TEST(ChildProcess, StartOntoADescriptorWaitInStepsAndKillTheGroup) {
  test::ScratchDir dir;
  const auto out = dir / "out.txt";
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const int ended = StartProcessOnto(kShell, {"-c", "echo to-out; echo to-err >&2; read x; exit 4"}, {}, fd);
  ASSERT_GT(ended, 0);
  int code = -1;
  while (!WaitForChildFor(ended, 100, &code)) {
  }
  EXPECT_EQ(code, 4);  // input was /dev/null, so the read ended at once

  // A child and the grandchild it started, both ended by the kill.
  const int pid = StartProcessOnto(kShell, {"-c", "sleep 30 & echo $!; wait"}, {}, fd);
  ::close(fd);
  ASSERT_GT(pid, 0);
  EXPECT_FALSE(WaitForChildFor(pid, 0, &code));
  std::vector<std::string> lines;
  while ((lines = test::SplitLines(test::ReadFileText(out))).size() < 3) std::this_thread::yield();
  EXPECT_EQ(lines[0], "to-out");
  EXPECT_EQ(lines[1], "to-err");
  EXPECT_TRUE(KillChildGroup(pid, 5000));
  EXPECT_NE(::kill(pid, 0), 0);
  const std::uint32_t grandchild = static_cast<std::uint32_t>(std::stoul(lines[2]));
  while (IsProcessRunning(grandchild)) std::this_thread::yield();

  EXPECT_EQ(StartProcessOnto("/nonexistent/program", {}, {}, 1), -1);
  EXPECT_EQ(StartProcessOnto(kShell, {"-c", "true"}, {}, -1), -1);
}

TEST(ChildProcess, WaitForChildGivesTheStatusOfAChildThatEnds) {
  test::RunOptions options{test::ScratchParent(), kShell};
  const test::RunResult r = test::RunProgram({"-c", "echo out; echo err >&2; exit 4"}, options);
  EXPECT_EQ(r.exitCode, 4);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  // No child with such an id: nothing is waited for or ended.
  int status = -1;
  EXPECT_FALSE(WaitForChild(0, nullptr, 0, &status));
  EXPECT_EQ(status, 0);
}

// The process descriptors this process holds.
std::size_t OpenPidfds() {
  std::size_t count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (std::filesystem::read_symlink(entry.path(), linkError) == "anon_inode:[pidfd]") ++count;
  }
  return count;
}

// SIGCHLD ignored for one scope: the system collects every child as it ends.
class ChildrenCollectedBySystem {
 public:
  ChildrenCollectedBySystem() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ok_ = ::sigaction(SIGCHLD, &ignore, &old_) == 0;
  }
  ~ChildrenCollectedBySystem() {
    if (ok_) ::sigaction(SIGCHLD, &old_, nullptr);
  }
  ChildrenCollectedBySystem(const ChildrenCollectedBySystem&) = delete;
  ChildrenCollectedBySystem& operator=(const ChildrenCollectedBySystem&) = delete;
  bool ok() const { return ok_; }

 private:
  struct sigaction old_ {};
  bool ok_ = false;
};

// A child that someone else collected once it ended (here the system, as
// SIGCHLD is ignored) while the wait watched its process descriptor: the
// wait sees the end, with exit code 1 as the status cannot be read, instead
// of waiting to its limit and then signalling the id.
TEST(ChildProcess, WaitForChildEndsWhenTheChildWasCollectedElsewhere) {
  const int self = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (self < 0) GTEST_SKIP() << "no process descriptors on this system";
  ::close(self);
  test::ScratchDir dir;
  const auto release = dir / "release";
  ASSERT_EQ(::mkfifo(release.c_str(), 0600), 0);
  ChildrenCollectedBySystem collected;
  ASSERT_TRUE(collected.ok());
  const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(output, 0);
  // The child ends once the FIFO has had a writer come and go, with a code
  // of its own that nobody can read any more.
  const int pid = StartProcessOnto(kShell, {"-c", "read x < \"$0\"; exit 7", release.string()}, {}, output);
  ::close(output);
  ASSERT_GT(pid, 0);

  const std::size_t before = OpenPidfds();
  std::future<std::pair<bool, int>> waited = std::async(std::launch::async, [pid] {
    int status = -1;
    const bool ended = WaitForChild(pid, nullptr, 60000, &status);
    return std::make_pair(ended, status);
  });
  // Let the child go only once the wait holds its descriptor.
  while (OpenPidfds() == before) std::this_thread::yield();
  const int writer = ::open(release.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ::close(writer);
  const auto [ended, status] = waited.get();
  EXPECT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ChildProcess, KilledBySignalReportsFailureCode) {
  test::ScratchDir dir;
  const ProcessRunResult r = RunProcessToFile(kShell, {"-c", "kill -9 $$"}, {}, dir / "out.txt", nullptr, 60000);
  EXPECT_TRUE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 1);
}

TEST(ChildProcess, MissingProgramIsNotStartedAndLeavesAnEmptyFile) {
  test::ScratchDir dir;
  const auto out = dir / "out.txt";
  const ProcessRunResult r = RunProcessToFile(dir / "no-such-program", {}, {}, out, nullptr, 1000);
  EXPECT_FALSE(r.started);
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.exitCode, -1);
  ASSERT_TRUE(std::filesystem::exists(out));
  EXPECT_EQ(std::filesystem::file_size(out), 0u);
  // An output file that cannot be created: not started either.
  const ProcessRunResult noFile = RunProcessToFile(kShell, {"-c", "true"}, {}, dir / "missing" / "o.txt", nullptr, 1000);
  EXPECT_FALSE(noFile.started);
  EXPECT_EQ(noFile.exitCode, -1);
  // A working folder that does not exist: not started.
  const ProcessRunResult noDir = RunProcessToFile(kShell, {"-c", "true"}, dir / "nowhere", out, nullptr, 1000);
  EXPECT_FALSE(noDir.started);
}

TEST(ChildProcess, PollReportsTheEndOnce) {
  test::ScratchDir dir;
  ChildProcess child;
  EXPECT_FALSE(child.Poll(nullptr));  // nothing held
  ASSERT_TRUE(child.Start(kShell, {"-c", "exit 5"}, {}));
  // One child at a time: refused until Poll has reported the end.
  EXPECT_FALSE(child.Start(kShell, {"-c", "exit 0"}, {}));
  int code = -100;
  while (child.Poll(&code)) std::this_thread::yield();
  EXPECT_EQ(code, 5);
  code = -100;
  EXPECT_FALSE(child.Poll(&code));
  EXPECT_EQ(code, -100);  // untouched afterwards
  EXPECT_FALSE(child.Holds());
  // Free again for the next child.
  ASSERT_TRUE(child.Start(kShell, {"-c", "kill -9 $$"}, {}));
  while (child.Poll(&code)) std::this_thread::yield();
  EXPECT_EQ(code, 1);  // killed by a signal
  EXPECT_FALSE(ChildProcess().Start(dir / "no-such-program", {}, {}));
}

TEST(ChildProcess, DetachedStartAndRunningCheck) {
  test::ScratchDir dir;
  const auto marker = dir / "marker";
  ASSERT_TRUE(StartDetachedProcess(kShell, {"-c", "echo $$ > \"$1\"", "sh", marker.string()}, {}));
  while (test::ReadFileText(marker).empty() || test::ReadFileText(marker).back() != '\n') std::this_thread::yield();
  EXPECT_FALSE(StartDetachedProcess(dir / "no-such-program", {}, {}));
  EXPECT_TRUE(IsProcessRunning(static_cast<std::uint32_t>(::getpid())));
  EXPECT_TRUE(IsProcessRunning(1));  // init: exists, may belong to someone else
  EXPECT_FALSE(IsProcessRunning(0));
  EXPECT_FALSE(IsProcessRunning(0xFFFFFFFFu));  // would address a process group
}

// Without raised rights nothing is given up but nothing is refused either:
// the program runs as this user, in its working folder. (The drop from root
// to the real user is checked with the game's restart in the updater.)
TEST(ChildProcess, DetachedStartAsTheRealUser) {
  test::ScratchDir dir;
  ::chmod(dir.path().c_str(), 0777);
  const auto marker = dir / "marker";
  const auto start = [&] {
    return StartDetachedProcessAsRealUser(kShell, {"-c", "echo \"$(id -u) $(pwd)\" > marker.new && mv marker.new marker"},
                                          dir.path());
  };
  test::RunUnprivileged([&] {
    ASSERT_TRUE(start());
    while (!std::filesystem::exists(marker)) std::this_thread::yield();
    EXPECT_EQ(test::ReadFileText(marker), std::to_string(::getuid()) + " " + dir.path().string() + "\n");
    EXPECT_FALSE(StartDetachedProcessAsRealUser(dir / "no-such-program", {}, {}));
  });
}

// Where close_range cannot mark the descriptors (an older kernel, or a filter
// refusing the call, as here in a child of the test), each open descriptor
// is still kept from the program started with the real user's rights.
TEST(ChildProcess, DetachedStartAsTheRealUserPassesNoDescriptorWithoutCloseRange) {
#if defined(__x86_64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
  constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
  GTEST_SKIP() << "no system call filter for this architecture here";
  constexpr std::uint32_t kArch = 0;
#endif
  test::ScratchDir dir;
  const auto marker = dir / "marker";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close_range, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      ::_exit(2);
    }
    if (::syscall(SYS_close_range, 3u, ~0u, 4u) == 0 || errno != ENOSYS) ::_exit(2);
    // A descriptor of ours without close-on-exec, at a number the shell
    // leaves alone.
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::dup2(fd, 200) != 200) ::_exit(2);
    const std::string script =
        "if [ -e /proc/self/fd/200 ]; then echo passed; else echo kept; fi > marker.new && mv marker.new marker";
    if (!StartDetachedProcessAsRealUser(kShell, {"-c", script}, dir.path())) ::_exit(3);
    while (!std::filesystem::exists(marker)) std::this_thread::yield();
    ::_exit(test::ReadFileText(marker) == "kept\n" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "the system call filter could not be set up";
  EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadFileText(marker);
}

TEST(ChildProcess, EndedButUncollectedChildIsNotRunning) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(0);
  // Wait until the child has ended; nobody has collected it yet.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  for (;;) {
    const std::string text = test::ReadFileText(stat);
    const auto close = text.rfind(')');
    if (close != std::string::npos && text.compare(close, 3, ") Z") == 0) break;
    std::this_thread::yield();
  }
  EXPECT_FALSE(IsProcessRunning(static_cast<std::uint32_t>(pid)));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_FALSE(IsProcessRunning(static_cast<std::uint32_t>(pid)));
}

TEST(QuoteArgument, WindowsCommandLineRule) {
  struct Case {
    std::string in, out;
  };
  for (const Case& c : {
           Case{"plain", "plain"},
           Case{"trailing\\\\", "trailing\\\\"},   // no space: unquoted even with trailing backslashes
           Case{"a b", "\"a b\""},
           Case{"a b\\\\", "\"a b\\\\\\\\\""},     // two trailing backslashes become four
           Case{"a\\\"b", "\"a\\\\\\\"b\""},       // one backslash before a quote: three and the quote
           Case{"say \"hi\"", "\"say \\\"hi\\\"\""},
           Case{"", "\"\""},
           Case{"tab\there", "\"tab\there\""},
           Case{"v\vt", "\"v\vt\""},
           Case{"back\\slash mid", "\"back\\slash mid\""},
       }) {
    EXPECT_EQ(QuoteArgument(c.in), c.out) << c.in;
  }
}

TEST(ChildProcess, WaitForProcessEndSeesTheEndAndTheLimit) {
  // An ended child (not yet collected) and ids that open no process end the wait at once.
  const pid_t ended = ::fork();
  if (ended == 0) ::_exit(0);
  EXPECT_TRUE(WaitForProcessEnd(static_cast<std::uint32_t>(ended), std::chrono::milliseconds(60000)));
  ::waitpid(ended, nullptr, 0);
  EXPECT_TRUE(WaitForProcessEnd(static_cast<std::uint32_t>(ended), std::chrono::milliseconds(60000)));
  EXPECT_TRUE(WaitForProcessEnd(0, std::chrono::milliseconds(60000)));

  // A child that runs on: each clock reading is 30 s on, so the 60 s limit comes without waiting it out.
  const pid_t running = ::fork();
  if (running == 0) {
    for (;;) ::pause();
  }
  auto t = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForProcessEnd(static_cast<std::uint32_t>(running), std::chrono::milliseconds(60000),
                                 [&t] { return t += std::chrono::seconds(30); }));
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
}

TEST(ChildProcess, ElevatedStartIsNotAvailable) {
  int error = 0;
  std::string reason;
  EXPECT_FALSE(StartElevatedProcess("/bin/true", "--x", "/", &error, &reason));
  EXPECT_NE(error, 0);
  EXPECT_NE(error, kElevationRefused);
  EXPECT_EQ(reason, "raising a process's rights is not available on this system");
  EXPECT_FALSE(StartElevatedProcess("/bin/true", "", "/", nullptr, nullptr));
}

}  // namespace
}  // namespace hv
