#include "core/read_ahead.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "core/log.h"
#include "platform/threads.h"

namespace hv {
namespace {

// ioprio_set(2) has no glibc wrapper.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;

// Lowers the calling thread's CPU and I/O priority (both are per thread on
// Linux) and restores them on destruction where the system allows it.
class BackgroundMode {
 public:
  BackgroundMode() : tid_(static_cast<int>(::syscall(SYS_gettid))) {
    errno = 0;
    oldNice_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid_));
    niceKnown_ = errno == 0;
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), 19);
    oldIoprio_ = static_cast<int>(::syscall(SYS_ioprio_get, kIoprioWhoProcess, tid_));
    // Best effort, lowest level: below the start-up's reads but never starved
    // outright, so a stop still returns after one block.
    ::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid_, (kIoprioClassBestEffort << kIoprioClassShift) | 7);
  }
  ~BackgroundMode() {
    if (oldIoprio_ >= 0) ::syscall(SYS_ioprio_set, kIoprioWhoProcess, tid_, oldIoprio_);
    // Raising the priority again needs privileges; without them the thread
    // simply ends at the low priority.
    if (niceKnown_) ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid_), oldNice_);
  }
  BackgroundMode(const BackgroundMode&) = delete;
  BackgroundMode& operator=(const BackgroundMode&) = delete;

 private:
  int tid_;
  int oldNice_ = 0;
  bool niceKnown_ = false;
  int oldIoprio_ = -1;
};

}  // namespace

bool GameFileReadAhead::Start(std::vector<std::filesystem::path> paths) {
  if (worker_.joinable()) return true;
  stop_.store(false);
  finished_.store(false);
  try {
    std::function<void()> body = [this, paths = std::move(paths)]() mutable { Run(std::move(paths)); };
    worker_ = threadStart_ ? threadStart_(std::move(body)) : StartThread(std::move(body));
  } catch (const std::exception& e) {
    // Too many threads or too little memory: the start goes on without it.
    LogWarn("game files: no read-ahead: its thread cannot start ({})", e.what());
    return false;
  }
  return true;
}

void GameFileReadAhead::Stop() {
  stop_.store(true);
  if (worker_.joinable()) worker_.join();
}

void GameFileReadAhead::Run(std::vector<std::filesystem::path> paths) {
  std::optional<BackgroundMode> background;
  background.emplace();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBlockSize]);
  for (const auto& path : paths) {
    if (!buffer || stop_.load()) break;
    // Plain descriptor reads: no stream buffering, and a read returns what
    // is there, so the stop flag is seen after at most one block.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    while (!stop_.load()) {
      const ssize_t n = ::read(fd, buffer.get(), kBlockSize);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // end of file or a read error
      bytes_.fetch_add(static_cast<std::uint64_t>(n));
    }
    ::close(fd);
  }
  background.reset();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  LogInfo("game files: {:.0f} MB read ahead into the file cache in {:.1f} s{}",
          static_cast<double>(bytes_.load()) / 1048576.0, seconds, stop_.load() ? " (stopped)" : "");
  finished_.store(true);
}

bool ReadAheadWanted(const char* hvPrefetch) { return hvPrefetch == nullptr || std::strcmp(hvPrefetch, "0") != 0; }

std::vector<std::filesystem::path> GameFileReadAheadList(const std::filesystem::path& gameFolder) {
  return {gameFolder / "chunk1.psarc", gameFolder / "texture.qar"};
}

}  // namespace hv
