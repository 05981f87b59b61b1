#include "platform/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/threads.h"

extern char** environ;

namespace hv {
namespace {

enum class SpawnMode { Child, Detached, ToFile };

// Spawns `program` with the arguments; `outFd` >= 0 becomes its standard
// output and error, with /dev/null as input. Returns the pid, or -1.
pid_t Spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::filesystem::path& workingFolder, SpawnMode mode, int outFd) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  const std::string programText = program.native();
  argv.push_back(const_cast<char*>(programText.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  bool ok = true;
  if (outFd >= 0) {
    ok = ok && posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    ok = ok && posix_spawn_file_actions_adddup2(&actions, outFd, 1) == 0;
    ok = ok && posix_spawn_file_actions_adddup2(&actions, outFd, 2) == 0;
  }
  // Whatever other code opened without close-on-exec stays with us.
  ok = ok && posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  if (!workingFolder.empty()) {
    ok = ok && posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (mode == SpawnMode::Detached) flags |= POSIX_SPAWN_SETSID;
  // A waited-for run gets a process group of its own, so that ending it ends
  // whatever it started as well.
  if (mode == SpawnMode::ToFile) flags |= POSIX_SPAWN_SETPGROUP;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  ok = ok && posix_spawnattr_setflags(&attr, flags) == 0;
  ok = ok && posix_spawnattr_setsigmask(&attr, &none) == 0;
  ok = ok && posix_spawnattr_setsigdefault(&attr, &all) == 0;
  if (mode == SpawnMode::ToFile) ok = ok && posix_spawnattr_setpgroup(&attr, 0) == 0;

  pid_t pid = -1;
  if (ok && ::posix_spawn(&pid, programText.c_str(), &actions, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return ok ? pid : -1;
}

int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 1; }

// Collects a child that nobody waits for any more, so it leaves no zombie.
void ReapInBackground(pid_t pid) {
  try {
    StartThread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child is collected when this process ends.
  }
}

std::int64_t MonotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits up to `ms` for the child to end. Returns true with its status once it
// has ended (and been collected).
bool WaitStep(pid_t pid, int pidfd, int ms, int& status) {
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    const int r = ::poll(&p, 1, ms);
    if (r == 0) return false;
    const pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) return true;
    // Collected elsewhere (ECHILD: by another wait, or by the system when
    // SIGCHLD is ignored): it has ended, and waiting on would only run to
    // the limit and then signal an id that may be another process's by now.
    if (w < 0 && errno != EINTR) {
      status = 1 << 8;  // cannot be read: report exit code 1
      return true;
    }
    return false;
  }
  // No pidfd (older kernels): poll the child's state in short sleeps.
  for (int waited = 0;; waited += 5) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) {
      status = 1 << 8;  // cannot be read: report exit code 1
      return true;
    }
    if (waited >= ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) ReapInBackground(pid_);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) ReapInBackground(pid_);
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

bool ChildProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder) {
  if (pid_ > 0) return false;
  const pid_t pid = Spawn(program, arguments, workingFolder, SpawnMode::Child, -1);
  if (pid <= 0) return false;
  pid_ = pid;
  return true;
}

bool ChildProcess::Poll(int* exitCode) {
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r < 0 && errno == EINTR) return true;
  if (exitCode) *exitCode = r == pid_ ? ExitCodeOf(status) : 1;
  pid_ = -1;
  return false;
}

bool StartDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingFolder) {
  const pid_t pid = Spawn(program, arguments, workingFolder, SpawnMode::Detached, -1);
  if (pid <= 0) return false;
  ReapInBackground(pid);
  return true;
}

bool StartDetachedProcessAsRealUser(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const std::filesystem::path& workingFolder) {
  // Everything the child needs is made before the fork: between fork and
  // exec only async-signal-safe calls are allowed.
  const std::string programText = program.native();
  const std::string folderText = workingFolder.native();
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(programText.c_str()));
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  // Real root has no lower identity. Only a process with raised rights can
  // (and must) leave the supplementary groups; any process may set all its
  // ids to the real ones.
  const bool drop = uid != 0;
  const bool leaveGroups = drop && ::geteuid() == 0;
  // One past the highest descriptor the child can hold (the soft limit), for
  // marking them close-on-exec one by one where close_range cannot.
  struct rlimit files {};
  int descriptorEnd = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    descriptorEnd = static_cast<int>(std::min<rlim_t>(files.rlim_cur, INT_MAX));
  }

  // The child reports a failure before the program runs through this pipe;
  // a successful exec closes it empty.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int failure = 0;
    if (leaveGroups && ::setgroups(0, nullptr) != 0) failure = errno;
    if (failure == 0 && drop && (::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0)) failure = errno;
    if (failure == 0 && ::setsid() < 0) failure = errno;
    if (failure == 0 && !folderText.empty() && ::chdir(folderText.c_str()) != 0) failure = errno;
    if (failure == 0) {
      // No descriptor of ours may reach the program, which runs with the
      // real user's rights. Without close_range's flag (kernels before 5.11,
      // or a filter refusing the call) each open one is marked by itself.
      if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) != 0) {
        for (int fd = 3; fd < descriptorEnd; ++fd) {
          const int flags = ::fcntl(fd, F_GETFD);
          if (flags >= 0 && (flags & FD_CLOEXEC) == 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
      }
      struct sigaction byDefault {};
      byDefault.sa_handler = SIG_DFL;
      for (int number = 1; number < NSIG; ++number) ::sigaction(number, &byDefault, nullptr);
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::execve(programText.c_str(), argv.data(), environ);
      failure = errno;
    }
    [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return false;
  }
  int failure = 0;
  ssize_t got = 0;
  while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (got > 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
  }
  if (got < 0) {
    // The report could not be read, so whether the program started is
    // unknown: that counts as a failure. The child is reaped in the
    // background rather than waited for, since it may be the program itself,
    // running for long.
    ReapInBackground(pid);
    return false;
  }
  ReapInBackground(pid);
  return true;
}

bool IsProcessRunning(std::uint32_t processId) {
  // 0 and ids past the pid range would address process groups.
  if (processId == 0 || processId > static_cast<std::uint32_t>(INT_MAX)) return false;
  const pid_t pid = static_cast<pid_t>(processId);
  if (::kill(pid, 0) != 0) return errno == EPERM;
  // An ended child that nobody has collected yet still answers; it is not
  // running.
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return true;
  char buf[512];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* close = nullptr;
  for (const char* p = buf; *p; ++p) {
    if (*p == ')') close = p;
  }
  return !(close && close[1] == ' ' && close[2] == 'Z');
}

std::uint64_t ProcessStartTime(std::uint32_t processId) {
  if (processId == 0 || processId > static_cast<std::uint32_t>(INT_MAX)) return 0;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%u/stat", static_cast<unsigned>(processId));
  std::FILE* f = std::fopen(path, "re");
  if (f == nullptr) return 0;
  char buf[1024];
  const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // The name in parentheses may hold spaces and parentheses: the fields
  // count from the last ')'. After it come field 3 (the state) onwards.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return 0;
  ++p;
  for (int field = 3; field <= 22; ++field) {
    while (*p == ' ') ++p;
    if (*p == '\0') return 0;
    if (field == 22) return std::strtoull(p, nullptr, 10);
    while (*p != ' ' && *p != '\0') ++p;
  }
  return 0;
}

ProcessRunResult RunProcessToFile(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                  const std::filesystem::path& workingFolder,
                                  const std::filesystem::path& outputFile, const std::atomic<bool>* stop,
                                  std::uint64_t timeLimitMs) {
  const int outFd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (outFd < 0) return {};
  const ProcessRunResult result = RunProcessOnto(program, arguments, workingFolder, outFd, stop, timeLimitMs);
  ::close(outFd);
  return result;
}

ProcessRunResult RunProcessOnto(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                const std::filesystem::path& workingFolder, int outputFd,
                                const std::atomic<bool>* stop, std::uint64_t timeLimitMs) {
  ProcessRunResult result;
  const pid_t pid = StartProcessOnto(program, arguments, workingFolder, outputFd);
  if (pid <= 0) return result;
  result.started = true;

  // Below the game's own priority, like a background tool.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, 0);
  if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice + 5 > 19 ? 19 : nice + 5);

  int status = 0;
  if (WaitForChild(pid, stop, timeLimitMs, &status)) {
    result.exitCode = ExitCodeOf(status);
  } else {
    const bool stopped = stop != nullptr && stop->load();
    result.timedOut = !stopped;
    result.cancelled = stopped;
    result.exitCode = 1;
  }
  return result;
}

int StartProcessOnto(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                     const std::filesystem::path& workingFolder, int outputFd) {
  if (outputFd < 0) return -1;
  return Spawn(program, arguments, workingFolder, SpawnMode::ToFile, outputFd);
}

bool WaitForChildFor(int pid, int ms, int* exitCode) {
  if (pid <= 0) {
    if (exitCode) *exitCode = 1;
    return true;
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  const bool ended = WaitStep(pid, pidfd, ms, status);
  if (pidfd >= 0) ::close(pidfd);
  if (ended && exitCode) *exitCode = ExitCodeOf(status);
  return ended;
}

bool KillChildGroup(int pid, int ms) {
  if (pid <= 0) return true;
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  if (WaitForChildFor(pid, ms, nullptr)) return true;
  ReapInBackground(pid);
  return false;
}

bool WaitForChild(int pid, const std::atomic<bool>* stop, std::uint64_t timeLimitMs, int* waitStatus) {
  // 0 and negative ids would address this process's own group below.
  if (pid <= 0) {
    if (waitStatus) *waitStatus = 0;
    return false;
  }
  const std::int64_t limitNs =
      timeLimitMs > static_cast<std::uint64_t>(INT64_MAX / 1000000) ? INT64_MAX : static_cast<std::int64_t>(timeLimitMs) * 1000000;
  const std::int64_t start = MonotonicNs();
  const std::int64_t deadline = limitNs > INT64_MAX - start ? INT64_MAX : start + limitNs;
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

  int status = 0;
  bool ended = false;
  for (;;) {
    if (WaitStep(pid, pidfd, 100, status)) {
      ended = true;
      break;
    }
    const bool stopped = stop != nullptr && stop->load();
    if (!stopped && MonotonicNs() < deadline) continue;
    // A child that leads no group of its own makes the first call fail
    // harmlessly (ESRCH): only a group led by `pid` has that id.
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    break;
  }
  if (pidfd >= 0) ::close(pidfd);
  if (waitStatus) *waitStatus = status;
  return ended;
}

std::string QuoteArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    out.push_back(c);
    backslashes = 0;
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

bool WaitForProcessEnd(std::uint32_t processId, std::chrono::milliseconds limit,
                       const std::function<std::chrono::steady_clock::time_point()>& now) {
  if (processId == 0 || processId > static_cast<std::uint32_t>(INT_MAX)) return true;
  const auto clock = [&now] { return now ? now() : std::chrono::steady_clock::now(); };
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
  if (fd < 0) return true;
  const auto deadline = clock() + limit;
  bool ended = false;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock());
    if (left.count() <= 0) break;
    pollfd entry{fd, POLLIN, 0};
    const int slice = static_cast<int>(std::min<std::int64_t>(left.count(), 250));
    const int r = ::poll(&entry, 1, slice);
    if (r < 0 && errno == EINTR) continue;
    if (r != 0) {  // ended, or a failed wait, which counts as ended
      ended = true;
      break;
    }
  }
  ::close(fd);
  return ended;
}

bool StartElevatedProcess(const std::filesystem::path& /*program*/, std::string_view /*parameters*/,
                          const std::filesystem::path& /*workingFolder*/, int* errorCode, std::string* reason) {
  if (errorCode != nullptr) *errorCode = ENOSYS;
  if (reason != nullptr) *reason = "raising a process's rights is not available on this system";
  return false;
}

bool CanRaiseProcessRights() { return false; }

}  // namespace hv
