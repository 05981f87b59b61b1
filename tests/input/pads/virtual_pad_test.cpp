// The gamepad manager and the pad listing on SDL itself, with an SDL virtual
// DualSense: the description line, buttons read back by a sample, and the
// motors as the virtual pad's rumble callback receives them.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "input/pads/gamepad_list.h"
#include "input/pads/gamepad_manager.h"
#include "support/common/log_capture.h"
#include "support/input/virtual_gamepad.h"

namespace hv {
namespace {

// Keeps the calls in order of arrival, so a test can look at the latest one.
struct Motors {
  std::vector<std::pair<Uint16, Uint16>> calls;
};

// SDL calls this with the pointer given when the pad was attached, here the fixture's motors_.
// Returning 0 reports success to SDL.
int RecordRumble(void* userdata, std::uint16_t low, std::uint16_t high) {
  static_cast<Motors*>(userdata)->calls.emplace_back(low, high);
  return 0;
}

class VirtualPadTest : public testing::Test {
 protected:
  void SetUp() override {
    // Comes before SDL_Init so that hardware plugged into the test machine stays out of the count;
    // the listing test expects exactly one joystick.
    DisableRealJoysticks();
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    index_ = test::AttachVirtualGamepad(0x054C, 0x0CE6, "DualSense Wireless Controller", &RecordRumble, &motors_);
    ASSERT_GE(index_, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index_);  // the handle that sets the virtual pad's state
    ASSERT_NE(joystick_, nullptr) << SDL_GetError();
  }
  // GoogleTest runs this even when an assertion in SetUp failed, so the handle and the index may
  // still hold their initial values. The handle is closed first, then the pad detached, and SDL
  // shut down last.
  void TearDown() override {
    if (joystick_ != nullptr) SDL_JoystickClose(joystick_);
    if (index_ >= 0) SDL_JoystickDetachVirtual(index_);
    SDL_Quit();
  }

  // SDL holds this address while the pad is attached, so it must outlive the pad. As a member it
  // does, since TearDown detaches first.
  Motors motors_;
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

TEST_F(VirtualPadTest, ListingAndOpeningDescribeTheDualSense) {
  test::LogCapture log;
  ListPads(0);
  const std::vector<std::string> lines = log.LinesStartingWith("pads: ");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "pads: SDL " + sdl::GetVersionText() + " sees 1 joysticks");
  for (const char* part : {"'DualSense Wireless Controller' type ps5, connection unknown, VID 054C PID 0CE6",
                           ", virtual"}) {
    EXPECT_NE(lines[1].find(part), std::string::npos) << lines[1];
  }
  EXPECT_EQ(lines[1].find("open failed"), std::string::npos);

  // The manager refers to the layer, so the layer is declared first and destroyed last.
  auto layer = MakeSdlPadLayer();
  GamepadManager m(*layer);
  m.OpenConnected();
  ASSERT_EQ(m.PadCount(), 1u);
  const std::vector<std::string> opened = log.LinesStartingWith("input: gamepad opened: ");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_NE(opened[0].find("type ps5, connection unknown, VID 054C PID 0CE6"), std::string::npos) << opened[0];
  EXPECT_NE(opened[0].find(", virtual (1 connected)"), std::string::npos) << opened[0];
  EXPECT_EQ(m.PromptFamily().family, 1);
}

TEST_F(VirtualPadTest, SampleReadsTheVirtualPadAndTheMotorsReachIt) {
  auto layer = MakeSdlPadLayer();
  GamepadManager m(*layer);
  m.OpenConnected();
  ASSERT_EQ(m.PadCount(), 1u);
  SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_A, 1);
  SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 12000);
  // Values set on a virtual joystick take effect only at SDL's next update; without this call the
  // sample would still see the pad at rest.
  SDL_GameControllerUpdate();
  InputState s;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw, raw_button::kCross | raw_button::kL2);
  EXPECT_EQ(s.pressed, game_button::kAction | game_button::kXPressed) << "Cross is the X of a PlayStation pad";

  m.SetRumble(255, 128);
  ASSERT_FALSE(motors_.calls.empty());
  // The 8-bit strengths are widened by 257: 255 becomes 65535 and 128 becomes 32896.
  EXPECT_EQ(motors_.calls.back(), (std::pair<Uint16, Uint16>{65535, 128 * 257}));
  m.SetRumble(0, 0);
  EXPECT_EQ(motors_.calls.back(), (std::pair<Uint16, Uint16>{0, 0}));
}

}  // namespace
}  // namespace hv
