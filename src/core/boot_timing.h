// Boot timing: one log line "boot: <label> <seconds> s [(<detail>)]" per
// finished start phase, timed from the program's start, so a log shows
// where a slow or failed start spent its time.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace hv {

// Seconds since the program started: since the first of its own code ran,
// before its static data was set up. Not since the process was created: a
// script that exec's the program (scripts/run.sh) ran in the same process
// before it, and the dynamic loader's few milliseconds are not counted.
double SecondsSinceProcessStart();

// "{label} {seconds:.3f} s ({detail})", or without the parentheses when the
// detail is empty.
std::string FormatBootStep(std::string_view label, double seconds, std::string_view detail);

// Logs "boot: ..." with the time since the previous mark (the first mark of
// a run: since the program started). Any thread may call it.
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

}  // namespace hv
