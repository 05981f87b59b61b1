// Boot timing: one log line "boot: <label> <seconds> s [(<detail>)]" per
// finished start phase, timed from the creation of the process, so a log
// shows where a slow or failed start spent its time.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

// Seconds since the process was created (including the time before the
// program's own code ran). Falls back to the time since the first call when
// the creation time cannot be read.
double SecondsSinceProcessStart();

// "{label} {seconds:.3f} s ({detail})", or without the parentheses when the
// detail is empty.
std::string FormatBootStep(std::string_view label, double seconds, std::string_view detail);

// Logs "boot: ..." with the time since the previous mark (the first mark of
// a run: since process creation). Any thread may call it.
void LogBootStep(std::string_view label, std::string_view detail = {});

// The mark bookkeeping behind LogBootStep.
class BootMarks {
 public:
  // Reads `clock` (seconds since process start), makes that the last mark and
  // returns the time since the previous mark, or since 0 for the first.
  double Mark(const std::function<double()>& clock);

 private:
  std::mutex mutex_;
  double last_ = -1.0;
};

// The age of a process in seconds from its /proc/<pid>/stat line (start time
// in clock ticks after boot, field 22), the clock tick rate and the current
// time since boot; empty when the line cannot be read or the start lies
// ahead of `secondsSinceBoot`.
std::optional<double> ProcessAgeFromStat(std::string_view statLine, long ticksPerSecond, double secondsSinceBoot);

}  // namespace hv
