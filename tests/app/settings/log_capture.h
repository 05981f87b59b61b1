// Collects the log lines written while it lives: the log goes to a scratch
// file, and Lines() returns each line's level and text without the time.
#pragma once

#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::test {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // "warn settings: ..." for each line so far.
  std::vector<std::string> Lines() const;

 private:
  ScratchDir dir_;
};

}  // namespace hv::test
