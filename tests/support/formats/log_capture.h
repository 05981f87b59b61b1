// Captures the program log into a scratch file for the lifetime of the
// object, so a test can check the lines a reader wrote.
#pragma once

#include <string>

#include "support/common/scratch.h"

namespace hv::test {

class LogCapture {
 public:
  LogCapture();
  // Everything logged since construction.
  std::string Text() const;
  // Whether a logged line contains `part`.
  bool Contains(std::string_view part) const;

 private:
  ScratchDir dir_;
};

}  // namespace hv::test
