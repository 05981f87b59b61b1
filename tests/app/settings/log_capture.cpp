/*
 * Points the log at a scratch file, and reads and parses that whole file again on each Lines()
 * call.
 */
#include "log_capture.h"

#include "app/core/log.h"

namespace hv::test {

LogCapture::LogCapture() { OpenLog(dir_ / "hv.log"); }

// Later lines go to the error stream only.
LogCapture::~LogCapture() { OpenLog(dir_ / "closed" / "hv.log"); }

std::vector<std::string> LogCapture::Lines() const {
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(ReadFileText(dir_ / "hv.log"))) {
    // "[%9.3f] %-5s %s"
    const std::size_t close = line.find("] ");
    // The 8 spans "] ", the five-column level and a space: with "]" at 10 the text starts at 18.
    // Shorter lines would make substr throw.
    if (close == std::string::npos || line.size() < close + 8) continue;
    std::string level = line.substr(close + 2, 5);
    while (!level.empty() && level.back() == ' ') level.pop_back();
    out.push_back(level + " " + line.substr(close + 8));
  }
  return out;
}

}  // namespace hv::test
