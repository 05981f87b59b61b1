#include "core/boot_timing.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "core/log.h"

namespace hv {
namespace {

std::int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The clock starts with the program's own code, not with the process: a
// start script that hands over with exec (scripts/run.sh) has run in the
// same process before, and its set-up is not the program's boot.
struct ProcessClock {
  std::int64_t baseNs = 0;
};

const ProcessClock& Clock() {
  static const ProcessClock clock{SteadyNs()};
  return clock;
}

// Set up before the program's other static data, so that the clock counts
// from the first of the program's code that runs.
[[gnu::constructor(101)]] void StartClockWithTheProgram() { (void)Clock(); }

BootMarks& Marks() {
  static BootMarks marks;
  return marks;
}

}  // namespace

double SecondsSinceProcessStart() { return static_cast<double>(SteadyNs() - Clock().baseNs) / 1e9; }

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

}  // namespace hv
