// Points the program log at a scratch file for one test and reads it back.
#pragma once

#include <string>
#include <vector>

#include "app/core/log.h"
#include "support/common/scratch.h"

namespace hv::test {

class LogCapture {
 public:
  LogCapture() { OpenLog(dir_ / "hv.log"); }
  ~LogCapture() { OpenLog(dir_ / "missing" / "closed.log"); }  // closes the file; the open fails
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The log lines so far, without their "[seconds] level " prefix.
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& line : SplitLines(ReadFileText(dir_ / "hv.log"))) {
      const auto close = line.find("] ");
      out.push_back(close == std::string::npos ? line : line.substr(close + 2));
    }
    return out;
  }

 private:
  ScratchDir dir_;
};

}  // namespace hv::test
