#include "updater/win_updater/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "updater/win_updater/state.h"

namespace hv::setup::win_updater {
namespace {

std::mutex clockMutex;
LogClock clockSeam;

LogTime Now() {
  {
    std::lock_guard<std::mutex> lock(clockMutex);
    if (clockSeam) return clockSeam();
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return {};
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// Writes all of `line`; one write() in the usual case, so that O_APPEND keeps
// the line whole against another process appending at the same time.
void WriteAll(int fd, std::string_view line) {
  while (!line.empty()) {
    const ssize_t written = ::write(fd, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (written == 0) return;
    line.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::filesystem::path UpdaterLogPath(const std::filesystem::path& installDir) {
  return installDir / "data" / kUpdaterLogName;
}

void SetLogClock(LogClock clock) {
  std::lock_guard<std::mutex> lock(clockMutex);
  clockSeam = std::move(clock);
}

void Log(const State& state, std::string_view text) {
  try {
    std::error_code error;
    // status() follows links: a link to a folder counts, a dangling link or
    // an entry that cannot be examined does not.
    if (!std::filesystem::is_directory(std::filesystem::status(state.installDir / "data", error)) || error) {
      return;
    }
    const LogTime time = Now();
    char prefix[64];
    const int length = std::snprintf(prefix, sizeof prefix, "%04d-%02d-%02d %02d:%02d:%02d ", time.year, time.month,
                                     time.day, time.hour, time.minute, time.second);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof prefix) return;
    std::string line(prefix, static_cast<std::size_t>(length));
    line.append(text);
    line.push_back('\n');

    const std::string path = UpdaterLogPath(state.installDir).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, line);
    ::close(fd);
  } catch (...) {
    // Out of memory forming the line: the line is lost, the caller goes on.
  }
}

}  // namespace hv::setup::win_updater
