// The --list-pads lines over a fake SDL: the count line, one description per
// joystick with the open failure marked, joysticks without a gamepad mapping,
// and mappings where they exist.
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
  // The pump and the listing write to one record, so the test can check their order as well as the
  // wait passed on.
  source.pumpEventsFor = [&](int ms) { calls.push_back("pump " + std::to_string(ms)); };
  source.version = [] { return std::string("2.26.5"); };
  source.joysticks = [&] {
    calls.push_back("list");
    return std::vector<sdl::JoystickId>{4, 7, 9};
  };
  source.isGamepad = [](sdl::JoystickId id) { return id != 9; };
  source.readGamepad = [](sdl::JoystickId id) -> std::optional<sdl::PadProperties> {
    // Pad 7 counts as a gamepad but gives no properties, which is the failed open. Its line then
    // takes name, IDs and path from readJoystick and ends in "(open failed)".
    if (id == 7) return std::nullopt;
    sdl::PadProperties p;
    p.name = "Pad A";
    p.type = sdl::GamepadType::kXboxOne;
    p.vendor = 0x045E;
    // IDs are printed as four upper-case hex digits with leading zeros, so 0x0B13 becomes 0B13.
    p.product = 0x0B13;
    p.mapping = "030000005e040000130b000000000000,Pad A,a:b0";
    p.rumble = true;
    p.triggerRumble = true;
    p.gyro = true;
    return p;
  };
  source.readJoystick = [](sdl::JoystickId id) {
    sdl::PadProperties p;
    // A line break in a device's name must come out as a backslash and an n, or the name could put
    // a line of its own into the log.
    p.name = id == 7 ? "Wheel\nfake line" : "Stick";
    p.vendor = 0x1234;
    p.product = 0xABCD;
    p.path = "/dev/input/event3";
    return p;
  };
  ListPads(3000, source);
  EXPECT_EQ(calls, (std::vector<std::string>{"pump 3000", "list"}));
  // Three joysticks give five lines: the count, two for pad 4 because it has a mapping, and one
  // each for 7 and 9. Properties left unset show their defaults, such as player -1 and an empty
  // path.
  EXPECT_EQ(log.Lines("info"),
            (std::vector<std::string>{
                "pads: SDL 2.26.5 sees 3 joysticks",
                "pads: 4 'Pad A' type xboxone, connection unknown, VID 045E PID 0B13, path , serial '', player -1, "
                "rumble yes (trigger motors too), touchpads 0, power unknown, gyro",
                "pads: mapping 030000005e040000130b000000000000,Pad A,a:b0",
                "pads: 7 'Wheel\\nfake line' type unknown, connection unknown, VID 1234 PID ABCD, path "
                "/dev/input/event3, serial '', player -1, rumble no, touchpads 0, power unknown (open failed)",
                "pads: 9 'Stick' joystick without a gamepad mapping, VID 1234 PID ABCD, path /dev/input/event3",
            }));
}

TEST(GamepadList, NoJoysticksGivesTheCountLineAlone) {
  test::LogCapture log;
  // The three per-joystick functions stay unset, as an empty list has no id to call them with.
  PadSource source;
  source.pumpEventsFor = [](int) {};
  source.version = [] { return std::string("2.26.5"); };
  source.joysticks = [] { return std::vector<sdl::JoystickId>{}; };
  ListPads(10, source);
  EXPECT_EQ(log.Lines("info"), std::vector<std::string>{"pads: SDL 2.26.5 sees 0 joysticks"});
}

}  // namespace
}  // namespace hv
