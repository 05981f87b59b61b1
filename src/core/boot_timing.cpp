#include "core/boot_timing.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <fstream>

#include <fmt/format.h>

#include "core/log.h"

namespace hv {
namespace {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct ProcessClock {
  std::int64_t baseNs = 0;
  double offset = 0.0;
};

const ProcessClock& Clock() {
  static const ProcessClock clock = [] {
    ProcessClock c;
    c.baseNs = SteadyNs();
    // The kernel counts a process's start in clock ticks of the boot-time
    // clock (which also runs during suspend).
    std::ifstream in("/proc/self/stat");
    std::string line;
    std::getline(in, line);
    timespec boot{};
    if (clock_gettime(CLOCK_BOOTTIME, &boot) == 0) {
      const double sinceBoot = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) * 1e-9;
      if (auto age = ProcessAgeFromStat(line, sysconf(_SC_CLK_TCK), sinceBoot)) c.offset = *age;
    }
    return c;
  }();
  return clock;
}

// Set up while static data is set up, so that the fallback (no creation time)
// counts from program start rather than from the first boot mark.
[[maybe_unused]] const bool kClockReady = (Clock(), true);

BootMarks& Marks() {
  static BootMarks marks;
  return marks;
}

}  // namespace

double SecondsSinceProcessStart() {
  const ProcessClock& c = Clock();
  return c.offset + static_cast<double>(SteadyNs() - c.baseNs) / 1e9;
}

std::string FormatBootStep(std::string_view label, double seconds, std::string_view detail) {
  if (detail.empty()) return fmt::format("{} {:.3f} s", label, seconds);
  return fmt::format("{} {:.3f} s ({})", label, seconds, detail);
}

double BootMarks::Mark(const std::function<double()>& clock) {
  std::lock_guard lock(mutex_);
  // The clock is read under the lock, so marks from racing threads stay in
  // time order and no phase reports a negative duration.
  const double now = clock();
  const double previous = last_;
  last_ = now;
  return now - (previous > 0.0 ? previous : 0.0);
}

void LogBootStep(std::string_view label, std::string_view detail) {
  const double duration = Marks().Mark(SecondsSinceProcessStart);
  LogInfo("boot: {}", FormatBootStep(label, duration, detail));
}

std::optional<double> ProcessAgeFromStat(std::string_view statLine, long ticksPerSecond, double secondsSinceBoot) {
  if (ticksPerSecond <= 0) return std::nullopt;
  // The command name in parentheses may itself hold spaces and ')'.
  const std::size_t close = statLine.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view rest = statLine.substr(close + 1);
  // Fields after the name start at field 3 (the state); the start time is 22.
  for (int field = 3; field <= 22; ++field) {
    const std::size_t begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const std::size_t end = std::min(rest.find(' '), rest.size());
    if (field == 22) {
      unsigned long long ticks = 0;
      const auto r = std::from_chars(rest.data(), rest.data() + end, ticks);
      if (r.ec != std::errc() || r.ptr != rest.data() + end) return std::nullopt;
      const double started = static_cast<double>(ticks) / static_cast<double>(ticksPerSecond);
      if (!(secondsSinceBoot > started)) return std::nullopt;
      return secondsSinceBoot - started;
    }
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

}  // namespace hv
