/*
 * Points the program log at a file in a scratch folder and reads that whole file again for each
 * query; nothing is cached. Text feeds RawLines, and the other line accessors build on those.
 * Lines and LevelLines drop a line that Split cannot parse, while Texts keeps it whole.
 */
#include "support/common/log_capture.h"

#include "core/log.h"

namespace hv::test {

namespace {

// A written line split into its level and text: "[%9.3f] %-5s text".
struct SplitLine {
  std::string level;
  std::string text;
};

// In "[    1.234] warn  io: x" the bracket closes at 10, the level field fills 12 to 16 and loses
// its padding, and the text starts at 18. False when there is no "] " or the line ends before the
// text column.
bool Split(const std::string& raw, SplitLine& out) {
  const std::size_t close = raw.find("] ");
  if (close == std::string::npos || raw.size() < close + 8) return false;
  out.level = raw.substr(close + 2, 5);
  while (!out.level.empty() && out.level.back() == ' ') out.level.pop_back();
  out.text = raw.substr(close + 8);
  return true;
}

}  // namespace

LogCapture::LogCapture() { OpenLog(dir_ / "hv.log"); }

// The open fails, which closes the file: later lines go to the error stream only.
LogCapture::~LogCapture() { OpenLog(dir_ / "missing" / "closed.log"); }

std::string LogCapture::Text() const { return ReadFileText(dir_ / "hv.log"); }

bool LogCapture::Contains(std::string_view part) const { return Text().find(part) != std::string::npos; }

std::vector<std::string> LogCapture::RawLines() const { return SplitLines(Text()); }

std::vector<std::string> LogCapture::Texts() const {
  std::vector<std::string> out;
  for (const std::string& line : RawLines()) {
    const std::size_t close = line.find("] ");
    out.push_back(close == std::string::npos ? line : line.substr(close + 2));
  }
  return out;
}

std::vector<std::string> LogCapture::Lines(const std::string& level) const {
  std::vector<std::string> out;
  SplitLine line;
  for (const std::string& raw : RawLines()) {
    // An empty `level` lets every parsed line through.
    if (!Split(raw, line) || (!level.empty() && line.level != level)) continue;
    out.push_back(line.text);
  }
  return out;
}

std::vector<std::string> LogCapture::LinesStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : Lines()) {
    // Searching backwards from position 0 can match only at the start of the line.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

std::vector<std::string> LogCapture::LevelLines() const {
  std::vector<std::string> out;
  SplitLine line;
  for (const std::string& raw : RawLines()) {
    if (Split(raw, line)) out.push_back(line.level + " " + line.text);
  }
  return out;
}

}  // namespace hv::test
