/*
 * Reads the kernel's memory figures from /proc and the cgroup file system and turns them into two
 * headrooms in MB, free and commit. Small parsers feed HeadroomFrom, and QueryMemoryHeadroom joins
 * them into the sampler used by both the start gate, which waits for enough room, and the
 * back-off, which answers the frame loop from a cached result. Their inner functions take the
 * sampler as an argument, with the clock or the sleep, so the decisions do not depend on the real
 * system. LogMemoryReport reads /proc itself into stack buffers, because it also runs as part of
 * the new-handler.
 */
#include "core/memory_watch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "core/log.h"

namespace hv {
namespace {

constexpr double kBytesPerMb = 1048576.0;

// Reads up to cap - 1 bytes of a small file into `buf` without allocating;
// returns the count (0 on failure). `buf` is zero-terminated.
std::size_t ReadSmallFile(const char* path, char* buf, std::size_t cap) {
  // Terminated before the open, so a file that cannot be opened still leaves an empty string;
  // QueryMemoryHeadroom and LogMemoryReport ignore the count and rely on this.
  buf[0] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t total = 0;
  // One read may return less than asked, hence the loop. The last byte stays free for the zero,
  // and a longer file is cut without notice.
  while (total + 1 < cap) {
    const ssize_t n = ::read(fd, buf + total, cap - 1 - total);
    if (n <= 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf[total] = '\0';
  return total;
}

// The value in bytes of a "Key:   123 kB" line of a /proc status-style text.
std::optional<std::uint64_t> KilobyteField(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline ends at the text's size; `at` then lands past the end and
    // stops the loop.
    const std::size_t eol = std::min(text.find('\n', at), text.size());
    std::string_view line = text.substr(at, eol - at);
    at = eol + 1;
    // The length test comes first so that line[key.size()] is in range. The colon must follow
    // directly, so "Commit" does not match "CommitLimit:".
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    line.remove_prefix(key.size() + 1);
    const std::size_t digits = line.find_first_not_of(" \t");
    if (digits == std::string_view::npos) return std::nullopt;
    std::uint64_t kb = 0;
    // Parsing stops at the blank before "kB"; the unit itself is not checked. "MemAvailable:   123
    // kB" gives 123, returned as 123 << 10 = 125952 bytes.
    const auto r = std::from_chars(line.data() + digits, line.data() + line.size(), kb);
    if (r.ec != std::errc()) return std::nullopt;
    // Above this bound the shift would lose high bits, so the value saturates instead.
    if (kb > (UINT64_MAX >> 10)) return UINT64_MAX;
    return kb << 10;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ParseU64(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  std::uint64_t v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be the number: "4096\n" gives 4096 after the trim, while "max", "12 kB"
  // and an empty text give nothing.
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string ReadText(const std::string& path) {
  char buf[4096];
  const std::size_t n = ReadSmallFile(path.c_str(), buf, sizeof buf);
  return std::string(buf, n);
}

// The smallest room left under the memory limits of the process's cgroup and
// its ancestors (cgroup v2, or the v1 memory controller).
std::optional<std::uint64_t> QueryCgroupRoom() {
  const std::string self = ReadText("/proc/self/cgroup");
  std::optional<std::uint64_t> best;
  auto consider = [&best](std::optional<std::uint64_t> room) {
    if (room && (!best || *room < *best)) best = room;
  };
  // A limit on an ancestor binds its children too, so each level up to the root is considered.
  // "/a/b" reads the directories root/a/b, root/a and root, in that order; the empty path marks
  // the root as the last step.
  auto walk = [&](const std::string& root, std::string path, const char* limitFile, const char* usageFile) {
    for (;;) {
      const std::string dir = root + path;
      consider(CgroupRoom(ReadText(dir + "/" + limitFile), ReadText(dir + "/" + usageFile)));
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.rfind('/');
      path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    }
  };
  std::size_t at = 0;
  while (at < self.size()) {
    const std::size_t eol = std::min(self.find('\n', at), self.size());
    const std::string line = self.substr(at, eol - at);
    at = eol + 1;
    const std::size_t c1 = line.find(':');
    // A missing first colon is passed on as npos, so the one test below covers both. Only the
    // first two colons split the line; the path may contain more.
    const std::size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    // Empty with id 0 in a v2 line such as "0::/a"; a v1 line such as "4:cpu,memory:/a" lists
    // names. The commas added around the list below make only the whole name "memory" match.
    const std::string controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string path = line.substr(c2 + 1);
    if (line.compare(0, c1, "0") == 0 && controllers.empty()) {
      walk("/sys/fs/cgroup", path, "memory.max", "memory.current");
      // Where v1 and v2 are mounted side by side, v2 may sit here. A root that does not exist
      // reads as empty text, which counts as no limit.
      walk("/sys/fs/cgroup/unified", path, "memory.max", "memory.current");
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      walk("/sys/fs/cgroup/memory", path, "memory.limit_in_bytes", "memory.usage_in_bytes");
    }
  }
  return best;
}

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Both figures must reach the need; equality is enough.
bool Satisfies(const MemoryHeadroom& h, double neededMb) {
  return neededMb <= h.freeMb && neededMb <= h.commitHeadroomMb;
}

}  // namespace

std::optional<SystemMemoryFigures> ParseMemInfo(std::string_view text) {
  // The one field that must be there; the others fall back to 0.
  const auto available = KilobyteField(text, "MemAvailable");
  if (!available) return std::nullopt;
  SystemMemoryFigures f;
  f.memAvailable = *available;
  f.swapFree = KilobyteField(text, "SwapFree").value_or(0);
  f.commitLimit = KilobyteField(text, "CommitLimit").value_or(0);
  f.committedAs = KilobyteField(text, "Committed_AS").value_or(0);
  return f;
}

std::optional<std::uint64_t> CgroupRoom(std::string_view limitText, std::string_view usageText) {
  const auto limit = ParseU64(limitText);
  // "max" (v2) or the v1 controller's page-rounded 2^63 mean no limit.
  if (!limit || *limit >= (std::uint64_t{1} << 62)) return std::nullopt;
  // An unreadable usage counts as 0, so the room is then the full limit.
  const std::uint64_t usage = ParseU64(usageText).value_or(0);
  return *limit > usage ? *limit - usage : 0;
}

MemoryHeadroom HeadroomFrom(const SystemMemoryFigures& f, bool strictOvercommit,
                            std::optional<std::uint64_t> cgroupRoomBytes) {
  std::uint64_t freeBytes = f.memAvailable;
  std::uint64_t commitBytes = 0;
  if (strictOvercommit) {
    // More can be committed than the limit allows, and the unsigned difference would then wrap to
    // a huge headroom.
    commitBytes = f.commitLimit > f.committedAs ? f.commitLimit - f.committedAs : 0;
  } else {
    commitBytes = f.memAvailable + f.swapFree;
    // A sum below one of its terms has wrapped; it becomes the largest value.
    if (commitBytes < f.memAvailable) commitBytes = UINT64_MAX;
  }
  if (cgroupRoomBytes) {
    // The cgroup room caps both figures. With 8 GB available, 4 GB swap and no strict mode the
    // result is 8192 and 12288 MB; a cgroup room of 2 GB makes both 2048 MB.
    freeBytes = std::min(freeBytes, *cgroupRoomBytes);
    commitBytes = std::min(commitBytes, *cgroupRoomBytes);
  }
  return {static_cast<double>(freeBytes) / kBytesPerMb, static_cast<double>(commitBytes) / kBytesPerMb};
}

MemoryHeadroom QueryMemoryHeadroom() {
  char meminfo[8192];
  ReadSmallFile("/proc/meminfo", meminfo, sizeof meminfo);
  const auto figures = ParseMemInfo(meminfo);
  if (!figures) return {};
  char mode[16];
  ReadSmallFile("/proc/sys/vm/overcommit_memory", mode, sizeof mode);
  // Mode 2 is Linux's strict commit accounting. If the file cannot be read, mode[0] is zero and
  // the non-strict sum applies.
  return HeadroomFrom(*figures, mode[0] == '2', QueryCgroupRoom());
}

ThreadCostSample SampleThreadCost() {
  ThreadCostSample s;
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) == 0) {
    // CPU time of the calling thread in nanoseconds; the fault count below covers the whole
    // process.
    s.cycles = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
  }
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    s.pageFaults = static_cast<std::uint32_t>(usage.ru_minflt + usage.ru_majflt);
  }
  return s;
}

void LogMemoryReport(const char* message, std::size_t size) {
  char meminfo[8192];
  char status[8192];
  ReadSmallFile("/proc/meminfo", meminfo, sizeof meminfo);
  ReadSmallFile("/proc/self/status", status, sizeof status);
  // Anonymous pages in memory plus those swapped out; a field that is missing counts as 0.
  const std::uint64_t privateBytes =
      KilobyteField(status, "RssAnon").value_or(0) + KilobyteField(status, "VmSwap").value_or(0);
  const std::uint64_t workingSet = KilobyteField(status, "VmRSS").value_or(0);
  const std::uint64_t committed = KilobyteField(meminfo, "Committed_AS").value_or(0);
  const std::uint64_t commitLimit = KilobyteField(meminfo, "CommitLimit").value_or(0);
  const std::uint64_t available = KilobyteField(meminfo, "MemAvailable").value_or(0);
  char line[320];
  std::snprintf(line, sizeof line,
                "memory: %s (%zu bytes): process commit %llu MB, working set %llu MB; system commit %llu MB used "
                "of %llu MB, %llu MB physical free",
                message ? message : "", size, static_cast<unsigned long long>(privateBytes >> 20),
                static_cast<unsigned long long>(workingSet >> 20), static_cast<unsigned long long>(committed >> 20),
                static_cast<unsigned long long>(commitLimit >> 20), static_cast<unsigned long long>(available >> 20));
  // Written directly first, so the report reaches stderr even if LogLine throws or the log is
  // silenced. Otherwise the line appears there twice.
  std::fputs(line, stderr);
  std::fputc('\n', stderr);
  try {
    // At most 319 characters, which with the line head fit LogLine's 512-byte stack buffer, so no
    // heap string is needed for it.
    LogLine(kLogError, line);
  } catch (...) {
    // The report must not fail the caller, which may be a failing allocation.
  }
}

bool WaitForMemory(double neededMb, int seconds, const std::function<MemoryHeadroom()>& sample,
                   const std::function<void()>& sleepOneSecond) {
  MemoryHeadroom h = sample();
  if (Satisfies(h, neededMb)) return true;
  LogWarn("memory: {:.0f} MB free, {:.0f} MB commit headroom, waiting up to {} s for {:.0f} MB", h.freeMb,
          h.commitHeadroomMb, seconds, neededMb);
  // One sample follows each sleep, so the last second still counts. With `seconds` at 0 or less
  // the first sample alone decides.
  for (int i = 1; i <= seconds; ++i) {
    sleepOneSecond();
    h = sample();
    if (Satisfies(h, neededMb)) {
      LogInfo("memory: start after {} s, {:.0f} MB free, {:.0f} MB commit headroom", i, h.freeMb,
              h.commitHeadroomMb);
      return true;
    }
  }
  LogError("memory: {:.0f} MB free, {:.0f} MB commit headroom after {} s, not starting", h.freeMb,
           h.commitHeadroomMb, seconds);
  return false;
}

bool WaitForMemory(double neededMb, int seconds) {
  return WaitForMemory(neededMb, seconds, QueryMemoryHeadroom,
                       [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
}

bool MemoryBackOffState::Evaluate(double systemMinimumMb, double usedMb, double budgetMb, double fraction,
                                  std::int64_t nowNs, const std::function<MemoryHeadroom()>& sample) {
  constexpr std::int64_t kEvaluateEveryNs = 2'000'000'000;
  constexpr std::int64_t kReportEveryNs = 30'000'000'000;
  // Between evaluations the last answer stands: after one at 10 s, a call at 11.9 s returns it and
  // a call at 12 s samples again.
  if (evaluated_ && nowNs - lastEvaluationNs_ < kEvaluateEveryNs) return answer_;
  evaluated_ = true;
  lastEvaluationNs_ = nowNs;
  const MemoryHeadroom h = sample();
  // A budget of 0 or less switches the GPU test off. With fraction 0.9 and budget 8000, use above
  // 7200 MB is short.
  const bool gpuShort = budgetMb > 0.0 && fraction * budgetMb < usedMb;
  const bool systemShort = systemMinimumMb > h.freeMb || systemMinimumMb > h.commitHeadroomMb;
  answer_ = systemShort || gpuShort;
  if (!answer_) return false;
  // Only the report is held back, not the answer. Recovery does not reset the 30 s, so a relapse
  // within them is not logged.
  if (reported_ && nowNs - lastReportNs_ < kReportEveryNs) return answer_;
  reported_ = true;
  lastReportNs_ = nowNs;
  LogMemoryReport(gpuShort ? "low on GPU memory, backing off" : "low on system memory, backing off", 0);
  if (budgetMb > 0.0) LogWarn("memory: device local {:.0f} of {:.0f} MB budget", usedMb, budgetMb);
  return answer_;
}

bool MemoryBackOff(double systemMinimumMb, double deviceLocalUsedMb, double deviceLocalBudgetMb, double fraction) {
  // Main thread only, as the frame loop calls it.
  static MemoryBackOffState state;
  return state.Evaluate(systemMinimumMb, deviceLocalUsedMb, deviceLocalBudgetMb, fraction, SteadyNs(),
                        QueryMemoryHeadroom);
}

void ReportAllocationFailure() {
  // Removed before the report, so that an allocation failing inside it cannot re-enter this
  // handler. After the return operator new tries again and, with no handler set, throws
  // std::bad_alloc. A further failure is reported only once the handler is installed again.
  std::set_new_handler(nullptr);
  LogMemoryReport("allocation failed", 0);
}

void InstallAllocationFailureReport() { std::set_new_handler(ReportAllocationFailure); }

double MemoryGateNeedMb(const char* hvMemoryGate) {
  constexpr double kDefaultNeedMb = 4096.0;
  if (hvMemoryGate == nullptr) return kDefaultNeedMb;
  // Exactly what strtod reads: text that is no number reads as 0, which
  // switches the gate off like an explicit 0.
  return std::strtod(hvMemoryGate, nullptr);
}

// An empty result means go on, either because the gate is off or because `wait` succeeded; a value
// is the exit code for the caller.
std::optional<int> ApplyMemoryGate(const char* hvMemoryGate, const std::function<bool(double, int)>& wait) {
  const double need = MemoryGateNeedMb(hvMemoryGate);
  if (!(need > 0.0)) return std::nullopt;  // 0, negative or NaN
  if (wait(need, kMemoryGateWaitSeconds)) return std::nullopt;
  return kMemoryGateExitCode;
}

std::optional<int> ApplyMemoryGate() {
  return ApplyMemoryGate(std::getenv("HV_MEMORY_GATE"),
                         [](double need, int seconds) { return WaitForMemory(need, seconds); });
}

}  // namespace hv
