// Captures the program log of a test: while the object lives, log lines also
// go to a scratch file, which Lines() reads back (without the time and level
// prefix when asked). Only one capture may be active at a time.
#pragma once

#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Every line written since the capture began, as written.
  std::vector<std::string> RawLines() const;
  // The texts of the lines (after "[   time] level "), optionally only those
  // of one level ("info", "warn", "error", "debug").
  std::vector<std::string> Lines(const std::string& level = "") const;
  // The texts that begin with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const;

 private:
  ScratchDir dir_;
};

}  // namespace hv::test
