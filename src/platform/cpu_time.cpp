/*
 * Samples CPU use for the calling thread and page faults for the whole process. ReadCpuCounters
 * prefers the thread's own perf cycle counter and falls back to ThreadCpuNanoseconds when that
 * counter gives no value. Each calling thread has its own counter, so no state is shared between
 * threads.
 */
#include "platform/cpu_time.h"

#include <linux/perf_event.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace hv {
namespace {

// The calling thread's cycle counter, opened on first use; -1 when the
// kernel refuses it (perf_event_paranoid, containers, no PMU).
class ThreadCycleCounter {
 public:
  ThreadCycleCounter() {
    perf_event_attr attr;
    std::memset(&attr, 0, sizeof attr);
    attr.type = PERF_TYPE_HARDWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_HW_CPU_CYCLES;
    // Leaving out kernel and hypervisor cycles lets an unprivileged process open the counter under
    // stricter perf_event_paranoid settings.
    attr.exclude_kernel = 1;
    attr.exclude_hv = 1;
    // pid 0, cpu -1: this thread on whichever core it runs.
    fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, PERF_FLAG_FD_CLOEXEC));
  }
  ~ThreadCycleCounter() {
    if (fd_ >= 0) close(fd_);
  }
  // A copy would close the same descriptor a second time.
  ThreadCycleCounter(const ThreadCycleCounter&) = delete;
  ThreadCycleCounter& operator=(const ThreadCycleCounter&) = delete;

  bool Read(std::uint64_t& out) const {
    if (fd_ < 0) return false;
    std::uint64_t value = 0;
    // A short read counts as failure and leaves `out` untouched.
    if (read(fd_, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) return false;
    out = value;
    return true;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::uint64_t ThreadCpuNanoseconds() {
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
  // 2 s and 5 ns give 2'000'000'005.
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(ts.tv_nsec);
}

void ReadCpuCounters(CpuCounters& out) {
  // Built once per thread: a refused open is not retried, so that thread keeps reporting
  // nanoseconds.
  thread_local const ThreadCycleCounter counter;
  if (!counter.Read(out.cycles)) out.cycles = ThreadCpuNanoseconds();
  rusage usage{};
  out.pageFaults = getrusage(RUSAGE_SELF, &usage) == 0
                       ? static_cast<std::uint64_t>(usage.ru_minflt) + static_cast<std::uint64_t>(usage.ru_majflt)
                       : 0;
}

}  // namespace hv
