/*
 * Starts a program with its standard error on a pipe and its standard output discarded, and lets
 * the caller follow it line by line. The read methods block on the pipe and collect everything in
 * buffer_, where scanned_ marks the start of the next line for ReadUntil. Finish reads to the end
 * before it reaps the child; the destructor kills a child that was not reaped. WaitUntilNoneRuns
 * is separate and finds processes through /proc.
 */
#include "support/common/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "support/common/scratch.h"
#include "support/common/test_driver.h"

extern char** environ;

namespace hv::test {

Child::Child(const std::filesystem::path& exe, const std::vector<std::string>& args,
             const std::filesystem::path& workDir, const std::map<std::string, std::optional<std::string>>& env)
    : exe_(exe) {
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // Inherited HV_ variables do not reach the child, with one exception. Keys named in `env` are
    // skipped too, so that the loop below sets them afresh or, when they have no value, leaves
    // them unset.
    if ((key.rfind("HV_", 0) == 0 && key != kHideIndexingVariable) || env.count(key) != 0) continue;
    envText.push_back(entry);
  }
  for (const auto& [k, v] : env) {
    if (v) envText.push_back(k + "=" + *v);
  }
  std::vector<std::string> argText = {exe.string()};
  argText.insert(argText.end(), args.begin(), args.end());
  // These arrays point into argText and envText, which must not change from here until the spawn.
  std::vector<char*> argv, envp;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The directory changes in the child before the program is loaded, so a relative `exe` would be
  // looked up from workDir.
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
  if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // With the parent's copy of the write end closed, read can report the end of output once the
  // child's side closes.
  fd_ = fds[0];
}

Child::~Child() {
  if (fd_ >= 0) ::close(fd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    Wait();
  }
}

// Tests each complete line once; lines passed over are not seen by later calls. A last line
// without a line break is never tested.
bool Child::ReadUntil(const std::string& needle) {
  for (;;) {
    const auto nl = buffer_.find('\n', scanned_);
    if (nl != std::string::npos) {
      const bool hit = buffer_.substr(scanned_, nl - scanned_).find(needle) != std::string::npos;
      scanned_ = nl + 1;
      if (hit) return true;
      continue;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Searches everything read so far, including lines ReadUntil has passed, so the needles may come
// in any order.
bool Child::ReadUntilAll(const std::vector<std::string>& needles) {
  for (;;) {
    // Whole lines only: up to the last line break read.
    const std::size_t end = buffer_.rfind('\n');
    const std::string_view lines =
        end == std::string::npos ? std::string_view() : std::string_view(buffer_).substr(0, end);
    const bool all = std::all_of(needles.begin(), needles.end(), [lines](const std::string& needle) {
      return lines.find(needle) != std::string_view::npos;
    });
    if (all) {
      // The maximum keeps ReadUntil from going back over lines it has already tested.
      if (end != std::string::npos) scanned_ = std::max(scanned_, end + 1);
      return true;
    }
    char chunk[4096];
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

int Child::Finish() {
  // Draining comes before Wait because a child blocked on a full pipe would never exit.
  while (ReadUntil("\x01")) {
  }
  const int code = Wait();
  ReportChildPeakMemory(exe_);
  const std::string end = DescribeProgramEnd(exe_, signal_);
  if (!end.empty()) {
    buffer_ += "\n" + end + "\n";
    std::fprintf(stderr, "%s\n", end.c_str());
  }
  return code;
}

int Child::Wait() {
  int status = 0;
  if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
  // Clearing the id makes a second Wait return -1 and keeps the destructor from signalling a
  // number that may have been reused.
  pid_ = -1;
  signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // A child ended by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The limit applies to each matching process in turn, not to the whole call.
bool WaitUntilNoneRuns(const std::filesystem::path& program, int limitMs) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (std::filesystem::read_symlink(entry.path() / "exe", ec) != program || ec) continue;
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, std::stoi(name), 0));
    if (handle < 0) continue;  // already gone
    pollfd ended{handle, POLLIN, 0};
    // The handle becomes readable when the process ends; poll returns 0 if the time runs out
    // first.
    const bool gone = ::poll(&ended, 1, limitMs) == 1;
    ::close(handle);
    if (!gone) return false;
  }
  return true;
}

}  // namespace hv::test
