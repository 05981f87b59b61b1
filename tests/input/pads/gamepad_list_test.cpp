// The --list-pads lines over a fake SDL: the count line, one line per
// joystick with the open failure marked, mappings where they exist.
#include "input/pads/gamepad_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/log.h"
#include "support/common/scratch.h"

namespace hv {
namespace {

std::vector<std::string> Messages(const std::filesystem::path& log) {
  std::vector<std::string> out;
  for (const auto& line : test::SplitLines(test::ReadFileText(log))) {
    const auto close = line.find("] ");
    std::string rest = close == std::string::npos ? line : line.substr(close + 2);
    out.push_back(rest.substr(rest.find_first_not_of(' ', rest.find(' '))));
  }
  return out;
}

TEST(GamepadList, PumpsFirstThenListsEachJoystick) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  std::vector<std::string> calls;
  PadSource source;
  source.pumpEventsFor = [&](int ms) { calls.push_back("pump " + std::to_string(ms)); };
  source.version = [] { return std::string("2.26.5"); };
  source.count = [&] {
    calls.push_back("count");
    return 3;
  };
  source.name = [](int i) { return std::vector<std::string>{"Pad A", "Wheel\nfake line", "Pad C"}[i]; };
  source.open = [](int i) { return i != 1; };
  source.mapping = [](int i) -> std::optional<std::string> {
    if (i == 0) return "030000005e0400008e02000014010000,Pad A,a:b0";
    return std::nullopt;
  };
  source.closeAll = [&] { calls.push_back("close"); };
  ListGamepads(3000, source);
  OpenLog(dir / "missing" / "x.log");
  EXPECT_EQ(calls, (std::vector<std::string>{"pump 3000", "count", "close"}));
  EXPECT_EQ(Messages(dir / "hv.log"), (std::vector<std::string>{
                                          "pads: SDL 2.26.5 sees 3 joysticks",
                                          "pads: Pad A",
                                          "pads: mapping 030000005e0400008e02000014010000,Pad A,a:b0",
                                          "pads: Wheel\\nfake line (open failed)",
                                          "pads: Pad C",
                                      }));
}

TEST(GamepadList, NoJoysticksGivesTheCountLineAlone) {
  test::ScratchDir dir;
  OpenLog(dir / "hv.log");
  PadSource source;
  source.pumpEventsFor = [](int) {};
  source.version = [] { return std::string("2.26.5"); };
  source.count = [] { return -1; };  // SDL's error value
  ListGamepads(10, source);
  OpenLog(dir / "missing" / "x.log");
  EXPECT_EQ(Messages(dir / "hv.log"), std::vector<std::string>{"pads: SDL 2.26.5 sees 0 joysticks"});
}

}  // namespace
}  // namespace hv
