// The log lines of a headless run that say a line of its input script did
// nothing, for the playthrough tests that fail their run on any.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "support/common/scratch.h"

namespace hv::test {

// A pad button or axis the virtual pad has no such name for, or a command
// the input script does not know: each is only a warning, and the route goes
// on without the press or the step it meant.
inline std::vector<std::string> IgnoredRouteLines(const std::string& log) {
  static const std::regex ignored(R"(virtual pad \d+: unknown (?:button|axis) |input script: unknown command )");
  std::vector<std::string> out;
  for (const std::string& line : SplitLines(log))
    if (std::regex_search(line, ignored)) out.push_back(line);
  return out;
}

}  // namespace hv::test
