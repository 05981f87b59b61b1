// The --list-pads lines over a fake SDL: the count line, one line per
// joystick with the open failure marked, mappings where they exist.
#include "input/pads/gamepad_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

TEST(GamepadList, PumpsFirstThenListsEachJoystick) {
  test::LogCapture log;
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
  EXPECT_EQ(calls, (std::vector<std::string>{"pump 3000", "count", "close"}));
  EXPECT_EQ(log.Lines("info"), (std::vector<std::string>{
                                          "pads: SDL 2.26.5 sees 3 joysticks",
                                          "pads: Pad A",
                                          "pads: mapping 030000005e0400008e02000014010000,Pad A,a:b0",
                                          "pads: Wheel\\nfake line (open failed)",
                                          "pads: Pad C",
                                      }));
}

TEST(GamepadList, NoJoysticksGivesTheCountLineAlone) {
  test::LogCapture log;
  PadSource source;
  source.pumpEventsFor = [](int) {};
  source.version = [] { return std::string("2.26.5"); };
  source.count = [] { return -1; };  // SDL's error value
  ListGamepads(10, source);
  EXPECT_EQ(log.Lines("info"), std::vector<std::string>{"pads: SDL 2.26.5 sees 0 joysticks"});
}

}  // namespace
}  // namespace hv
