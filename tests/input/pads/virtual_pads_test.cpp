// The virtual pads on SDL itself (virtual joysticks need no driver): slots,
// kinds, the joystick values SDL receives, the rumble record, and the path
// through the real gamepad manager.
#include "input/pads/virtual_pads.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "input/pads/gamepad_list.h"
#include "input/pads/gamepad_manager.h"
#include "platform/sdl.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

class VirtualPadsTest : public testing::Test {
 protected:
  void SetUp() override {
    DisableRealJoysticks();
    ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
  }
  void TearDown() override {
    // The pads are released while SDL is still running. Left to the fixture's destructor, they
    // would go only after SDL_Quit.
    pads_.reset();
    SDL_Quit();
  }
  // The joystick of a slot as SDL sees it after an update.
  SDL_Joystick* Joystick(int slot) {
    // Button and axis values set through pads_ reach the joystick only with an update, so each
    // lookup does one first.
    SDL_JoystickUpdate();
    // The layer's ids are SDL2's instance ids + 1.
    return SDL_JoystickFromInstanceID(static_cast<SDL_JoystickID>(pads_->Id(slot) - 1));
  }
  // Hands SDL's queued events to the manager.
  void Pump(GamepadManager& m) {
    sdl::PumpInputEvents([&](const sdl::InputEvent& e) { m.HandleEvent(e); });
  }

  // Built with the fixture, before SetUp has started SDL; nothing may be attached until then.
  std::unique_ptr<VirtualPads> pads_ = std::make_unique<VirtualPads>();
};

TEST_F(VirtualPadsTest, AttachingTwiceToASlotDetachesTheFirstPad) {
  test::LogCapture log;
  ASSERT_TRUE(pads_->Attach(2, "ps5"));
  const sdl::JoystickId first = pads_->Id(2);
  ASSERT_TRUE(pads_->Attach(2, "ps5"));
  EXPECT_NE(pads_->Id(2), first);
  // Comparing the whole vector shows that exactly one detach was logged, and for the first id.
  // Together with the two attach lines and the joystick count of 1, it proves that the second pad
  // replaced the first and did not join it.
  EXPECT_EQ(log.LinesStartingWith("virtual pad 2: joystick"),
            std::vector<std::string>{"virtual pad 2: joystick " + std::to_string(first) + " detached"});
  EXPECT_EQ(log.LinesStartingWith("virtual pad 2: 'DualSense Wireless Controller (virtual)' attached as joystick ")
                .size(),
            2u);
  EXPECT_EQ(SDL_NumJoysticks(), 1);
  EXPECT_TRUE(pads_->Detach(2));
  EXPECT_FALSE(pads_->Detach(2)) << "an empty slot";
  EXPECT_EQ(SDL_NumJoysticks(), 0);
}

TEST_F(VirtualPadsTest, UnknownKindsAndSlotsAreRefusedWithoutTouchingSdl) {
  struct Case {
    int slot;
    const char* kind;
  };
  // Slots run from 0 to 3, and kind names must match exactly, including case. Each case has a
  // fault in the slot or in the kind, and either is enough for a refusal.
  for (const Case c : {Case{0, "dualsense"}, Case{4, "ps5"}, Case{-1, "xbox"}, Case{0, ""}, Case{0, "PS5"}}) {
    // A new capture for each case keeps an earlier message from satisfying a later check.
    test::LogCapture log;
    EXPECT_FALSE(pads_->Attach(c.slot, c.kind)) << c.slot << " " << c.kind;
    EXPECT_TRUE(log.Contains(fmt::format("virtual pad: cannot attach slot {} kind '{}'", c.slot, c.kind)));
    EXPECT_EQ(SDL_NumJoysticks(), 0);
  }
  // Operations on empty or missing slots do nothing.
  EXPECT_FALSE(pads_->SetButton(1, "cross", true));
  EXPECT_FALSE(pads_->SetAxis(4, "lx", 1.0f));
  EXPECT_FALSE(pads_->Detach(7));
  // A missing slot yields an empty record, so callers need not check the slot before reading it.
  const VirtualRumble none = pads_->TakeRumble(9);
  EXPECT_EQ(none.calls, 0u);
  EXPECT_EQ(none.peakLow, 0);
}

TEST_F(VirtualPadsTest, EveryKindAttachesWithItsNameAndIds) {
  // Every kind goes into slot 0 and replaces the one before, so the joystick has to be looked up
  // again by its new id each time.
  for (const char* kind : {"xbox", "ps4", "ps5", "switch", "steam", "steam_virtual", "hori_steam", "generic"}) {
    const VirtualPadKind* k = FindVirtualPadKind(kind);
    ASSERT_NE(k, nullptr) << kind;
    ASSERT_TRUE(pads_->Attach(0, kind)) << kind;
    SDL_Joystick* j = Joystick(0);
    // SDL finds a joystick by instance id only while it is open, so a non-null result also shows
    // that VirtualPads keeps its own handle open.
    ASSERT_NE(j, nullptr);
    EXPECT_STREQ(SDL_JoystickName(j), k->name);
    EXPECT_EQ(SDL_JoystickGetVendor(j), k->vendor) << kind;
    EXPECT_EQ(SDL_JoystickGetProduct(j), k->product) << kind;
    EXPECT_EQ(SDL_JoystickNumAxes(j), 6);
    EXPECT_EQ(SDL_JoystickNumButtons(j), k->touchpad ? 16 : 15) << kind;
  }
}

TEST_F(VirtualPadsTest, TheTouchpadButtonExistsOnlyOnPadsWithATouchpad) {
  ASSERT_TRUE(pads_->Attach(0, "xbox"));
  ASSERT_TRUE(pads_->Attach(1, "ps4"));
  {
    test::LogCapture log;
    // Two different refusals: "touchpad" is a known name that this kind of pad lacks, while
    // "Cross" is not a name at all because of its capital letter. The log tells them apart.
    EXPECT_FALSE(pads_->SetButton(0, "touchpad", true));
    EXPECT_TRUE(log.Contains("virtual pad 0: no button 'touchpad' on a xbox pad"));
    EXPECT_FALSE(pads_->SetButton(0, "Cross", true));
    EXPECT_TRUE(log.Contains("virtual pad 0: unknown button 'Cross'"));
  }
  ASSERT_TRUE(pads_->SetButton(1, "touchpad", true));
  EXPECT_EQ(SDL_JoystickGetButton(Joystick(1), 15), 1) << "the sixteenth joystick button";
  int touchpadPresses = 0;
  // The update inside Joystick(1) has already queued the press, and it is picked up here.
  // Filtering by pad and button keeps events from the xbox pad in slot 0 out of the count.
  sdl::PumpInputEvents([&](const sdl::InputEvent& e) {
    touchpadPresses += e.kind == sdl::InputEvent::Kind::kPadButtonDown && e.pad == pads_->Id(1) &&
                       e.button == sdl::kButtonTouchpad;
  });
  EXPECT_EQ(touchpadPresses, 1) << "SDL3's touchpad button event";
  sdl::Gamepad* pad = sdl::OpenGamepad(pads_->Id(1));
  ASSERT_NE(pad, nullptr) << sdl::GetError();
  EXPECT_TRUE(sdl::GetGamepadButton(pad, sdl::kButtonTouchpad));
  EXPECT_EQ(sdl::GetGamepadProperties(pad).touchpads, 1);
  EXPECT_TRUE(sdl::GetGamepadProperties(pad).gyro);

  // The mask order: "r3" is joystick button 8, "right" 14.
  ASSERT_TRUE(pads_->SetButton(1, "r3", true));
  ASSERT_TRUE(pads_->SetButton(1, "right", true));
  SDL_Joystick* j = Joystick(1);
  EXPECT_EQ(SDL_JoystickGetButton(j, 8), 1);
  EXPECT_EQ(SDL_JoystickGetButton(j, 14), 1);
  EXPECT_TRUE(sdl::GetGamepadButton(pad, sdl::kButtonRightStick));

  pads_->SetTouch(1, true, 2.0f, 0.25f);
  const auto fingers = sdl::GetGamepadTouchFingers(pad);
  ASSERT_EQ(fingers.size(), 1u) << "a virtual touchpad has one finger";
  EXPECT_TRUE(fingers[0].down);
  EXPECT_EQ(fingers[0].x, 1.0f) << "clamped";
  EXPECT_EQ(fingers[0].y, 0.25f);
  EXPECT_EQ(fingers[0].pressure, 1.0f);
  sdl::CloseGamepad(pad);
}

TEST_F(VirtualPadsTest, AxisValuesReachTheJoystickRoundedAndClamped) {
  ASSERT_TRUE(pads_->Attach(0, "generic"));
  struct Case {
    const char* axis;
    float value;
    int joystickAxis;
    int want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Triggers use the whole axis: 0 is -32768, one half is 0 and 1 is 32767. Sticks are scaled by
  // 32767 on both sides, so -2 is clamped to -1 and gives -32767, and 0.5 gives 16383.5, rounded
  // away from zero to 16384. NaN means the rest position, which is -32768 for a trigger and 0 for
  // a stick. The NaN cases follow a deflection of the same axis, so they show that NaN overwrites
  // the old value and is not skipped.
  for (const Case c : {Case{"lt", 0.5f, 4, 0}, Case{"lt", 0.0f, 4, -32768}, Case{"l2", 1.0f, 4, 32767},
                       Case{"rt", 2.0f, 5, 32767}, Case{"r2", nan, 5, -32768}, Case{"lx", -2.0f, 0, -32767},
                       Case{"ly", 1.0f, 1, 32767}, Case{"rx", 0.5f, 2, 16384}, Case{"ry", -0.5f, 3, -16384},
                       Case{"lx", nan, 0, 0}}) {
    ASSERT_TRUE(pads_->SetAxis(0, c.axis, c.value)) << c.axis;
    EXPECT_EQ(SDL_JoystickGetAxis(Joystick(0), c.joystickAxis), c.want) << c.axis << " " << c.value;
  }
  test::LogCapture log;
  EXPECT_FALSE(pads_->SetAxis(0, "lz", 1.0f));
  EXPECT_TRUE(log.Contains("virtual pad 0: unknown axis 'lz'"));
}

TEST_F(VirtualPadsTest, TakeRumbleReportsPeaksAndCallsThenResetsThem) {
  ASSERT_TRUE(pads_->Attach(0, "ps5"));
  sdl::Gamepad* pad = sdl::OpenGamepad(pads_->Id(0));
  ASSERT_NE(pad, nullptr) << sdl::GetError();
  // The first call peaks on the low motor and the second on the high one. The peaks are kept per
  // motor, so the record reads 65535 and 2000 although no single call asked for both.
  ASSERT_TRUE(sdl::RumbleGamepad(pad, 65535, 0, 100));
  ASSERT_TRUE(sdl::RumbleGamepad(pad, 1000, 2000, 100));
  VirtualRumble r = pads_->TakeRumble(0);
  EXPECT_EQ(r.low, 1000);
  EXPECT_EQ(r.high, 2000);
  EXPECT_EQ(r.peakLow, 65535);
  EXPECT_EQ(r.peakHigh, 2000);
  EXPECT_EQ(r.calls, 2u);
  // Taking the record clears the call count but restarts the peaks from the levels still running,
  // not from zero. A motor left on at 1000 therefore still shows in the next interval without a
  // new call.
  r = pads_->TakeRumble(0);
  EXPECT_EQ(r.low, 1000);
  EXPECT_EQ(r.peakLow, 1000);
  EXPECT_EQ(r.peakHigh, 2000);
  EXPECT_EQ(r.calls, 0u);
  sdl::CloseGamepad(pad);
  // A new pad in the slot starts with a fresh record.
  ASSERT_TRUE(pads_->Attach(0, "ps5"));
  EXPECT_EQ(pads_->TakeRumble(0).peakLow, 0);
}

TEST_F(VirtualPadsTest, TheGamepadManagerOpensAndSamplesAVirtualPadLikeARealOne) {
  test::LogCapture log;
  auto layer = MakeSdlPadLayer();
  GamepadManager m(*layer);
  m.gyroMode = 1;
  ASSERT_TRUE(pads_->Attach(0, "ps5"));
  // OpenConnected is not called here: the manager learns of the pad from the queued event that
  // Attach caused, as it would when a pad is plugged in during play.
  Pump(m);
  ASSERT_EQ(m.PadCount(), 1u);
  const std::vector<std::string> opened = log.LinesStartingWith("input: gamepad opened: ");
  ASSERT_EQ(opened.size(), 1u);
  for (const char* part : {"'DualSense Wireless Controller (virtual)' type ps5", "VID 054C PID 0CE6",
                           "touchpads 1", ", gyro", ", virtual"}) {
    EXPECT_NE(opened[0].find(part), std::string::npos) << part << " in " << opened[0];
  }

  ASSERT_TRUE(pads_->SetButton(0, "cross", true));
  // The joystick's y axis points down, so -1 is stick up, and the sample turns the sign round to
  // give +1.
  ASSERT_TRUE(pads_->SetAxis(0, "ly", -1.0f));
  Pump(m);
  InputState s;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kCross, raw_button::kCross);
  EXPECT_EQ(s.move[1], 1.0f) << "stick up is forward";

  // The gyro travels as SDL's sensor events into the calibrator.
  pads_->SetGyro(0, 0.5f, 0.0f, 0.0f);
  // Each round keeps the order of a frame: SendSensors queues the event, Pump hands it to the
  // manager, and Sample runs after that.
  for (int i = 0; i < 3; ++i) {
    pads_->SendSensors(1.0f / 60.0f);
    Pump(m);
    m.Sample(s, false, 1, true);
  }
  EXPECT_TRUE(log.Contains("input: gyro enabled on gamepad " + std::to_string(pads_->Id(0))));
  EXPECT_FALSE(log.Contains("no connected gamepad has a motion sensor"));

  ASSERT_TRUE(pads_->Detach(0));
  // The manager notices the removal only when the event is delivered; until this call it would
  // still count the pad.
  Pump(m);
  EXPECT_EQ(m.PadCount(), 0u);
}

// A tap shorter than a frame: on a slow frame several ticks run before the
// next sample, and the input script presses and releases a button within
// them. The sample after them still holds the press, once; a button pressed
// again before that sample is held as well.
TEST_F(VirtualPadsTest, AButtonTappedBetweenTwoSamplesIsSampledAsAPress) {
  auto layer = MakeSdlPadLayer();
  GamepadManager m(*layer);
  ASSERT_TRUE(pads_->Attach(0, "ps5"));
  Pump(m);
  InputState s;
  // A sample with nothing held sets the baseline against which the presses below are new.
  m.Sample(s, false, 1, true);
  struct Case {
    const char* button;
    std::uint32_t bit;
  };
  for (const Case c : {Case{"options", raw_button::kStart}, Case{"cross", raw_button::kCross},
                       Case{"r1", raw_button::kR1}}) {
    ASSERT_TRUE(pads_->SetButton(0, c.button, true));
    // Both changes happen before a single pump, so the button is already up again when the sample
    // is taken. Reading only the current state would miss the tap; the press has to be remembered
    // from the events.
    ASSERT_TRUE(pads_->SetButton(0, c.button, false));
    Pump(m);
    m.Sample(s, false, 1, true);
    EXPECT_EQ(s.raw_pressed & c.bit, c.bit) << c.button << " tapped";
    Pump(m);
    // The remembered press must last for one sample only. Otherwise a tap would leave the button
    // held or report it as pressed a second time.
    m.Sample(s, false, 1, true);
    EXPECT_EQ(s.raw & c.bit, 0u) << c.button << " released";
    EXPECT_EQ(s.raw_pressed & c.bit, 0u) << c.button << " pressed once";
  }
  // Down, up and down again: pressed and held.
  ASSERT_TRUE(pads_->SetButton(0, "options", true));
  ASSERT_TRUE(pads_->SetButton(0, "options", false));
  // The release in the middle must not cancel the final press: raw_pressed is set in the first
  // sample only, while raw stays set for as long as the button is down.
  ASSERT_TRUE(pads_->SetButton(0, "options", true));
  Pump(m);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw_pressed & raw_button::kStart, raw_button::kStart);
  Pump(m);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kStart, raw_button::kStart) << "still held";
  EXPECT_EQ(s.raw_pressed & raw_button::kStart, 0u);
}

TEST_F(VirtualPadsTest, GyroEventsCarryTheRateAndTheSensorClock) {
  ASSERT_TRUE(pads_->Attach(3, "switch"));
  pads_->SetGyro(3, 1.0f, -2.0f, 0.5f);
  // The argument is the time step in seconds, added to the pad's own sensor clock: 0.5 s gives
  // 500000000 ns, and 0.25 s more gives 750000000 ns. Both steps are exact in binary, so the times
  // can be compared for equality. The rate is set once and sent again with each call.
  pads_->SendSensors(0.5f);
  pads_->SendSensors(0.25f);
  std::vector<sdl::InputEvent> gyro;
  sdl::PumpInputEvents([&](const sdl::InputEvent& e) {
    if (e.kind == sdl::InputEvent::Kind::kPadGyro) gyro.push_back(e);
  });
  ASSERT_EQ(gyro.size(), 2u);
  EXPECT_EQ(gyro[0].pad, pads_->Id(3));
  EXPECT_EQ(gyro[0].sensorTimeNs, 500000000u);
  EXPECT_EQ(gyro[1].sensorTimeNs, 750000000u);
  EXPECT_EQ(gyro[1].gyro, (std::array<float, 3>{1.0f, -2.0f, 0.5f}));

  // A pad without a gyro sends nothing.
  ASSERT_TRUE(pads_->Attach(3, "xbox"));
  pads_->SetGyro(3, 1.0f, 0.0f, 0.0f);
  pads_->SendSensors(0.5f);
  int events = 0;
  sdl::PumpInputEvents([&](const sdl::InputEvent& e) { events += e.kind == sdl::InputEvent::Kind::kPadGyro; });
  EXPECT_EQ(events, 0);
}

}  // namespace
}  // namespace hv
