/*
 * Runs a Python script as a child process, sends it commands as lines on one pipe and collects its
 * reports as lines from another. Reports are appended to one list in order of arrival, and a mark
 * in it remembers how far WaitFor has matched. No thread reads in the background: the pipe is read
 * in the constructor, WaitFor and Drain, so Lines and Faults show just what those have taken in by
 * then.
 */
#include "support/net/livesplit_test_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace hv::test {
namespace {

constexpr int kStartWaitMs = 60000;
// Bounds the quiet time between two calls of WaitFor's `each`, so a client driven from there keeps
// running while no report comes.
constexpr int kTurnWaitMs = 5;

}  // namespace

LiveSplitTestServer::LiveSplitTestServer(bool late) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const std::string python = "/usr/bin/python3";
  const std::string script = HV_LIVESPLIT_TEST_SERVER_SCRIPT;
  std::string lateFlag = "--late";
  // Without `late` the third entry is already the null that ends the list; with it, the fourth is.
  char* argv[] = {const_cast<char*>(python.c_str()), const_cast<char*>(script.c_str()),
                  late ? lateFlag.data() : nullptr, nullptr};
  const int spawned = ::posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  toServer_ = in[1];
  fromServer_ = out[0];
  if (spawned != 0) {
    pid_ = -1;
    error_ = "cannot start " + python;
    return;
  }
  // The first report is the port; without --late, "listening" follows it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
  const std::string wanted = late ? "port" : "listening";
  while (std::chrono::steady_clock::now() < end) {
    if (!TakeReports(100)) break;
    // rfind with position 0 tests for a prefix, so a report that goes on after the wanted word
    // matches too.
    if (!reports_.empty() && reports_.back().rfind(wanted, 0) == 0) break;
  }
  if (!reports_.empty() && reports_.front().rfind("port ", 0) == 0) port_ = std::stoi(reports_.front().substr(5));
  // The order matters: a positive port means that a first report was there, so back() is not
  // called on an empty list.
  if (port_ <= 0 || reports_.back().rfind(wanted, 0) != 0) {
    error_ = "the test server did not start (it said \"" + (reports_.empty() ? std::string() : reports_.back()) + "\")";
    return;
  }
  // Start reports count as already waited for, so WaitFor matches later ones only.
  waited_ = reports_.size();
  started_ = true;
}

LiveSplitTestServer::~LiveSplitTestServer() {
  if (toServer_ >= 0) ::close(toServer_);
  if (fromServer_ >= 0) ::close(fromServer_);
  // The child is killed without waiting for it to react to the closed pipes, then reaped so that
  // no zombie stays.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

// The line break ends the command, so `command` must not hold one itself. Failure is not reported;
// it shows when the awaited report does not come.
void LiveSplitTestServer::Command(std::string_view command) {
  std::string line(command);
  line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(toServer_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// False when the pipe has ended or failed.
bool LiveSplitTestServer::TakeReports(int waitMs) {
  // Makes one poll and at most one read. True also covers a quiet or interrupted wait, so callers
  // need a bound of their own.
  pollfd p{fromServer_, POLLIN, 0};
  const int r = ::poll(&p, 1, waitMs);
  if (r < 0) return errno == EINTR;
  if (r == 0) return true;
  char chunk[65536];
  const ssize_t n = ::read(fromServer_, chunk, sizeof(chunk));
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  // Cuts off whole lines and keeps the rest: "a\nb\nc" adds the reports a and b and leaves c until
  // its line break arrives.
  std::size_t start = 0;
  for (std::size_t at = buffer_.find('\n'); at != std::string::npos; at = buffer_.find('\n', start)) {
    reports_.push_back(buffer_.substr(start, at - start));
    start = at + 1;
  }
  buffer_.erase(0, start);
  return true;
}

// A match moves the mark past it and so skips the reports before it. After x, y, z, waiting for y
// makes a later wait for x look only from z on. A failed wait leaves the mark alone. Reports
// already read are checked before the time, so a bound of 0 still finds them.
bool LiveSplitTestServer::WaitFor(std::string_view wanted, const std::function<void()>& each, int boundMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
  for (;;) {
    for (std::size_t i = waited_; i < reports_.size(); ++i) {
      if (reports_[i] == wanted) {
        waited_ = i + 1;
        return true;
      }
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    if (each) each();
    if (!TakeReports(kTurnWaitMs)) return false;
  }
}

void LiveSplitTestServer::Drain() {
  while (TakeReports(0)) {
    // TakeReports(0) returns true for an empty pipe too, so this second poll decides when to stop.
    // The mark is not moved, and WaitFor can still match what was drained.
    pollfd p{fromServer_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) break;
  }
}

// Covers every report since the start, whatever WaitFor has passed: "line split" gives "split".
std::vector<std::string> LiveSplitTestServer::Lines() const {
  std::vector<std::string> out;
  for (const std::string& report : reports_) {
    if (report.rfind("line ", 0) == 0) out.push_back(report.substr(5));
  }
  return out;
}

std::vector<std::string> LiveSplitTestServer::Faults() const {
  std::vector<std::string> out;
  for (const std::string& report : reports_) {
    if (report.rfind("partial", 0) == 0 || report.rfind("bad", 0) == 0) out.push_back(report);
  }
  return out;
}

}  // namespace hv::test
