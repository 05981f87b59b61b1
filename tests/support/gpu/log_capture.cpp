/*
 * Points the program log at a scratch file and parses that file back on demand. Each query reads
 * the whole file again, so nothing is cached between calls.
 */
#include "support/gpu/log_capture.h"

#include "app/core/log.h"

namespace hv::test {

LogCapture::LogCapture() { OpenLog(dir_ / "test.log"); }

LogCapture::~LogCapture() { OpenLog("/dev/null"); }

std::vector<std::string> LogCapture::RawLines() const { return SplitLines(ReadFileText(dir_ / "test.log")); }

std::vector<std::string> LogCapture::Lines(const std::string& level) const {
  std::vector<std::string> out;
  for (const std::string& raw : RawLines()) {
    // "[%9.3f] %-5s text"
    const std::size_t close = raw.find("] ");
    // The text starts 8 characters after "]": two for "] ", five for the padded level and one
    // space. In "[    1.234] warn  text" close is 10, the level starts at 12 and the text at 18.
    // Shorter lines are skipped.
    if (close == std::string::npos || raw.size() < close + 8) continue;
    std::string lvl = raw.substr(close + 2, 5);
    while (!lvl.empty() && lvl.back() == ' ') lvl.pop_back();
    if (!level.empty() && lvl != level) continue;
    out.push_back(raw.substr(close + 8));
  }
  return out;
}

std::vector<std::string> LogCapture::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace hv::test
