/*
 * Runs a check in a forked child and raises its failures again in the parent. RunUnprivileged
 * looks the ids up, makes a pipe and forks; Child gives the trees away, drops its ids, runs the
 * check under a reporter that collects its results, and writes the failures as length-prefixed
 * records. The parent must close its own write end, read to the end of the stream and then wait
 * for the child, after which it parses the records in order.
 */
#include "support/common/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace hv::test {
namespace {

// The user "nobody" and its group, or the usual 65534 for both.
void UnprivilegedIds(uid_t& uid, gid_t& gid) {
  uid = 65534;
  gid = 65534;
  if (const passwd* user = ::getpwnam("nobody")) {
    uid = user->pw_uid;
    gid = user->pw_gid;
  }
}

// A pipe may take just part of the text, so the loop goes on at the first unwritten byte; an
// interrupted write is tried again.
void WriteAll(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      return;
    }
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return text;
    }
  }
}

// One failure as "<file>\n<line>\n<length>\n<message>".
std::string Record(const std::string& file, int line, const std::string& message) {
  return file + "\n" + std::to_string(line) + "\n" + std::to_string(message.size()) + "\n" + message;
}

// The child: hand over, drop, check; failures go to `fd`. Never returns.
[[noreturn]] void Child(int fd, const std::function<void()>& check, const std::vector<std::filesystem::path>& handOver,
                        uid_t uid, gid_t gid) {
  std::string out;
  auto fail = [&](const std::string& what) {
    out += Record(__FILE__, __LINE__, what + ": " + std::strerror(errno));
    WriteAll(fd, out);
    ::_exit(0);
  };
  if (::geteuid() == 0) {
    for (const auto& top : handOver) {
      // lchown changes a symbolic link itself, so a link in the tree does not give away what it
      // points to.
      if (::lchown(top.c_str(), uid, gid) != 0) fail("cannot hand " + top.string() + " over");
      std::error_code ec;
      for (std::filesystem::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        if (::lchown(it->path().c_str(), uid, gid) != 0) fail("cannot hand " + it->path().string() + " over");
      }
    }
    // Changing groups needs root's privilege, so it comes before the user id goes.
    if (::setgroups(0, nullptr) != 0) fail("setgroups");
    if (::setresgid(gid, gid, gid) != 0) fail("setresgid");
    if (::setresuid(uid, uid, uid) != 0) fail("setresuid");
    if (::geteuid() == 0 || ::setresuid(0, 0, 0) == 0) {
      errno = EPERM;
      fail("still root after dropping the user id");
    }
  }
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(&results);
    check();
  }
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& r = results.GetTestPartResult(i);
    if (!r.failed()) continue;
    out += Record(r.file_name() ? r.file_name() : "", r.line_number(), r.message());
  }
  WriteAll(fd, out);
  // No exit handlers: they belong to the parent's test run.
  ::_exit(0);
}

}  // namespace

void RunUnprivileged(const std::function<void()>& check, const std::vector<std::filesystem::path>& handOver) {
  uid_t uid = 0;
  gid_t gid = 0;
  UnprivilegedIds(uid, gid);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0) << std::strerror(errno);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    ::close(fds[0]);
    Child(fds[1], check, handOver, uid, gid);
  }
  ::close(fds[1]);
  // End of stream comes when no write end is open any more. Reading before waitpid lets a child
  // finish a report that is larger than the pipe holds.
  const std::string text = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the unprivileged check died (status " << status << ")";

  // Each failure again, here, at its own place.
  std::size_t at = 0;
  // For Record("a.cpp", 12, "x\ny") the breaks a, b and c are at 5, 8 and 10, the message starts
  // at 11 with length 3, and the next record at 14. The length lets a message hold line breaks of
  // its own.
  while (at < text.size()) {
    const std::size_t a = text.find('\n', at);
    const std::size_t b = a == std::string::npos ? a : text.find('\n', a + 1);
    const std::size_t c = b == std::string::npos ? b : text.find('\n', b + 1);
    // A failed search carries npos on through b and c, so this one test catches a record cut short
    // in any header field.
    if (c == std::string::npos) {
      ADD_FAILURE() << "unreadable report of the unprivileged check: " << text.substr(at);
      return;
    }
    const std::string file = text.substr(at, a - at);
    const int line = std::stoi(text.substr(a + 1, b - a - 1));
    const std::size_t length = std::stoul(text.substr(b + 1, c - b - 1));
    const std::string message = text.substr(c + 1, length);
    at = c + 1 + length;
    ADD_FAILURE_AT(file.c_str(), line) << "(as an unprivileged user) " << message;
  }
}

}  // namespace hv::test
