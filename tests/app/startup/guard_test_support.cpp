/*
 * Redirects the program log into a scratch file and reads it back in a short form that tests can
 * compare. Lines rereads the file at each call and strips the time and padding, and both Texts and
 * Count filter its result, so they see what has been written up to that moment.
 */
#include "guard_test_support.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/log.h"

namespace hv::test {

GuardLog::GuardLog() { OpenLog(dir_ / "hv.log"); }

GuardLog::~GuardLog() { OpenLog(dir_ / "missing" / "closed.log"); }  // closes the file; the open fails

std::vector<std::string> GuardLog::Lines() const {
  std::vector<std::string> out;
  for (const auto& line : SplitLines(ReadFileText(dir_ / "hv.log"))) {
    // The line "[    1.500] warn  start: x" becomes "warn start: x": the bracketed time goes, and
    // the padding after the level shrinks to one space. A line without that bracket is kept whole.
    const auto close = line.find("] ");
    if (line.rfind("[", 0) != 0 || close == std::string::npos) {
      out.push_back(line);
      continue;
    }
    std::string rest = line.substr(close + 2);
    const auto space = rest.find(' ');
    std::string level = rest.substr(0, space);
    std::size_t text = space;
    while (text < rest.size() && rest[text] == ' ') ++text;
    out.push_back(level + " " + rest.substr(text));
  }
  return out;
}

std::vector<std::string> GuardLog::Texts(std::string_view prefix) const {
  std::vector<std::string> out;
  for (const auto& line : Lines()) {
    const auto space = line.find(' ');
    const std::string text = space == std::string::npos ? line : line.substr(space + 1);
    // An empty prefix matches every line.
    if (text.rfind(prefix, 0) == 0) out.push_back(text);
  }
  return out;
}

int GuardLog::Count(std::string_view needle) const {
  int n = 0;
  for (const auto& line : Lines()) n += line.find(needle) != std::string::npos;
  return n;
}

Settings LoadedSettings(const std::filesystem::path& path) {
  Settings settings;
  LoadSettings(path, settings);
  return settings;
}

void SetTimeRelativeTo(const std::filesystem::path& file, const std::filesystem::path& reference,
                       std::chrono::milliseconds offset) {
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(reference) + offset);
}

std::string LogLineText(double seconds, const char* level, std::string_view message) {
  return fmt::format("[{:9.3f}] {:<5} {}", seconds, level, message);
}

}  // namespace hv::test
