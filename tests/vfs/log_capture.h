// Sends the program log to a scratch file for one test and gives its text.
#pragma once

#include <string>

#include "app/core/log.h"
#include "support/common/scratch.h"

namespace hv::test {

class LogCapture {
 public:
  LogCapture() { OpenLog(dir_ / "hv.log"); }
  std::string Text() const { return ReadFileText(dir_ / "hv.log"); }
  bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

 private:
  ScratchDir dir_;
};

}  // namespace hv::test
