// When HV_TEST_PEAK_LOG names a file, every test process appends one line to
// it as it ends: "<program> <test filter> <own peak MB> <largest child's peak
// MB>". ctest runs each test as a process of its own, so a whole run gives
// the peak of every test: what cmake/HvBuild.cmake's memory budgets are
// measured from. Without the variable nothing is done.
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

class PeakLog : public testing::Environment {
 public:
  void TearDown() override {
    const char* path = std::getenv("HV_TEST_PEAK_LOG");
    if (path == nullptr || *path == '\0') return;
    rusage self{};
    rusage children{};
    ::getrusage(RUSAGE_SELF, &self);
    ::getrusage(RUSAGE_CHILDREN, &children);
    const std::string filter = GTEST_FLAG_GET(filter);
    char line[1024];
    const int n = std::snprintf(line, sizeof line, "%s %s %ld %ld\n", program_invocation_short_name, filter.c_str(),
                                self.ru_maxrss / 1024, children.ru_maxrss / 1024);
    if (n <= 0) return;
    // One write per line on a file opened for appending: the lines of
    // tests that end together do not mix.
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::size_t size = static_cast<std::size_t>(n) < sizeof line ? static_cast<std::size_t>(n) : sizeof line - 1;
    // A measurement aid: a line that cannot be written is only missing.
    [[maybe_unused]] const ssize_t written = ::write(fd, line, size);
    ::close(fd);
  }
};

[[maybe_unused]] testing::Environment* const kPeakLog = testing::AddGlobalTestEnvironment(new PeakLog);

}  // namespace
