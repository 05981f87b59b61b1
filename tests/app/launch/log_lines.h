// Points the program log at a scratch file for one test and reads the
// messages back without their time and level fields.
#pragma once

#include <string>
#include <vector>

#include "app/core/log.h"
#include "support/common/scratch.h"

namespace hv::test {

class LogLines {
 public:
  LogLines() { OpenLog(dir_ / "hv.log"); }
  ~LogLines() { OpenLog(dir_ / "missing" / "closed.log"); }  // closes the file; the open fails
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  // "<level> <message>" per line, the level name trimmed ("info mods: ...").
  std::vector<std::string> Lines() const {
    std::vector<std::string> out;
    for (const auto& line : SplitLines(ReadFileText(dir_ / "hv.log"))) {
      const auto close = line.find("] ");
      std::string rest = close == std::string::npos ? line : line.substr(close + 2);
      const auto space = rest.find(' ');
      if (space != std::string::npos) {
        const auto text = rest.find_first_not_of(' ', space);
        rest = rest.substr(0, space) + " " + (text == std::string::npos ? "" : rest.substr(text));
      }
      out.push_back(rest);
    }
    return out;
  }

 private:
  ScratchDir dir_;
};

}  // namespace hv::test
