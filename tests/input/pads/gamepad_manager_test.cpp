// The gamepad manager over a test double of SDL's gamepad API: pads opened
// and removed, the pad part of a sample (dead zone, trigger hysteresis, taps
// between samples), prompts that follow the pad in use, and rumble as the
// pads' motors receive it, with an injected millisecond clock.
#include "input/pads/gamepad_manager.h"

#include "input/bindings/bindings.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "support/common/log_capture.h"

namespace hv {
namespace {

struct FakePad {
  sdl::PadProperties props;
  std::map<int, bool> buttons;
  std::map<int, std::int16_t> axes;
  std::vector<sdl::TouchFinger> fingers;  // touchpad 0
  bool open = false;
  bool refuse = false;
};

struct Send {
  sdl::JoystickId pad;
  bool triggers;
  std::uint16_t a, b;
  std::uint32_t ms;
  bool operator==(const Send&) const = default;
};

class FakeLayer : public PadLayer {
 public:
  std::map<sdl::JoystickId, FakePad> pads;
  std::vector<Send> sends;
  std::uint64_t now = 1000;

  std::vector<sdl::JoystickId> Gamepads() override {
    std::vector<sdl::JoystickId> ids;
    for (auto& [id, p] : pads) ids.push_back(id);
    return ids;
  }
  PadHandle Open(sdl::JoystickId id, std::string& error) override {
    auto it = pads.find(id);
    if (it == pads.end() || it->second.refuse) {
      error = "refused";
      return 0;
    }
    it->second.open = true;
    return id;  // the id is the handle
  }
  void Close(PadHandle pad) override { pads.at(static_cast<sdl::JoystickId>(pad)).open = false; }
  sdl::PadProperties Properties(PadHandle pad) override { return Pad(pad).props; }
  bool Button(PadHandle pad, int b) override { return Pad(pad).buttons[b]; }
  std::int16_t Axis(PadHandle pad, int a) override { return Pad(pad).axes[a]; }
  std::vector<sdl::TouchFinger> TouchFingers(PadHandle pad) override { return Pad(pad).fingers; }
  void Rumble(PadHandle pad, std::uint16_t lo, std::uint16_t hi, std::uint32_t ms) override {
    sends.push_back({static_cast<sdl::JoystickId>(pad), false, lo, hi, ms});
  }
  void RumbleTriggers(PadHandle pad, std::uint16_t l, std::uint16_t r, std::uint32_t ms) override {
    sends.push_back({static_cast<sdl::JoystickId>(pad), true, l, r, ms});
  }
  std::uint64_t NowMs() override { return now; }
  bool SetGyro(PadHandle pad, bool on, std::string& error) override {
    gyroSwitches.emplace_back(static_cast<sdl::JoystickId>(pad), on);
    if (refuseGyro) error = "no sensor";
    return !refuseGyro;
  }
  std::vector<std::pair<sdl::JoystickId, bool>> gyroSwitches;
  bool refuseGyro = false;

  FakePad& Pad(PadHandle pad) { return pads.at(static_cast<sdl::JoystickId>(pad)); }
  std::vector<Send> TakeSends() { return std::exchange(sends, {}); }
};

sdl::PadProperties Props(const char* name, sdl::GamepadType type, std::uint16_t vendor = 0x045E,
                         std::uint16_t product = 0x0B13, bool triggerRumble = false) {
  sdl::PadProperties p;
  p.name = name;
  p.type = type;
  p.vendor = vendor;
  p.product = product;
  p.rumble = true;
  p.triggerRumble = triggerRumble;
  return p;
}

sdl::InputEvent PadButton(sdl::JoystickId pad, int button) {
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kPadButtonDown;
  e.pad = pad;
  e.button = button;
  return e;
}

TEST(GamepadManagerTest, OpensConnectedPadsAndNamesThem) {
  test::LogCapture log;
  FakeLayer layer;
  sdl::PadProperties ds = Props("DualSense Wireless Controller", sdl::GamepadType::kPs5, 0x054C, 0x0CE6);
  ds.isVirtual = true;
  ds.touchpads = 1;
  layer.pads[3].props = ds;
  layer.pads[5].props = Props("Broken", sdl::GamepadType::kXboxOne);
  layer.pads[5].refuse = true;
  GamepadManager m(layer);
  m.OpenConnected();
  EXPECT_EQ(m.PadCount(), 1u);
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{
                "input: gamepad opened: 3 'DualSense Wireless Controller' type ps5, connection unknown, VID 054C PID "
                "0CE6, path , serial '', player -1, rumble yes, touchpads 1, power unknown, virtual (1 connected)",
                "input: cannot open gamepad 5: refused", "input: button prompts follow PlayStation ('DualSense "
                "Wireless Controller')"}));
  EXPECT_EQ(m.PromptFamily().family, 1);

  m.HandleEvent([] {
    sdl::InputEvent e;
    e.kind = sdl::InputEvent::Kind::kPadRemoved;
    e.pad = 3;
    return e;
  }());
  EXPECT_EQ(m.PadCount(), 0u);
  EXPECT_FALSE(layer.pads[3].open);
  EXPECT_TRUE(log.Contains("input: gamepad 3 removed ('DualSense Wireless Controller'), 0 left"));
  EXPECT_EQ(m.PromptFamily(), PromptFamily{}) << "the prompting pad gone with none left: the keyboard";
}

TEST(GamepadManagerTest, NoPadConnectedIsSaid) {
  test::LogCapture log;
  FakeLayer layer;
  GamepadManager m(layer);
  m.OpenConnected();
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"input: no gamepad connected"});
}

TEST(GamepadManagerTest, SticksUseAPerAxisDeadZone) {
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  struct Case {
    std::int16_t x, y;
    float mx, my;
  };
  const auto at = [](float v) { return static_cast<std::int16_t>(v * 32767.0f); };
  const Case cases[] = {
      {at(0.05f), at(0.8f), 0.0f, -0.8f},  // y is forward positive: minus the stick's y
      {at(0.102f), at(-0.5f), 0.0f, 0.5f},
      {at(0.2f), 0, 0.2f, 0.0f},
      {-32768, 0, -1.0f, 0.0f},  // clamped
      {0, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    layer.pads[1].axes[sdl::kAxisLeftX] = c.x;
    layer.pads[1].axes[sdl::kAxisLeftY] = c.y;
    InputState s;
    m.Sample(s, true, 1, true);
    EXPECT_NEAR(s.move[0], c.mx, 1e-4f) << c.x << "," << c.y;
    EXPECT_NEAR(s.move[1], c.my, 1e-4f) << c.x << "," << c.y;
    EXPECT_EQ(s.stick_move, c.mx != 0.0f || c.my != 0.0f);
  }
}

TEST(GamepadManagerTest, TriggersTurnOnAndOffWithHysteresis) {
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  struct Step {
    std::int16_t value;
    bool on;
  };
  const Step steps[] = {{9000, false}, {12000, true}, {6000, true}, {5462, true}, {5461, false}, {10922, false},
                        {10923, true}};
  for (const Step& st : steps) {
    layer.pads[1].axes[sdl::kAxisLeftTrigger] = st.value;
    InputState s;
    m.Sample(s, true, 1, true);
    EXPECT_EQ((s.raw & raw_button::kL2) != 0, st.on) << st.value;
  }
}

TEST(GamepadManagerTest, TapBetweenSamplesCountsOnceAndPadsOffDropIt) {
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  m.HandleEvent(PadButton(1, sdl::kButtonSouth));  // down and up before the sample
  InputState s;
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw, raw_button::kCross);
  EXPECT_EQ(s.raw_pressed, raw_button::kCross);
  EXPECT_EQ(s.pressed, game_button::kAction);
  EXPECT_EQ(s.survival_pressed, survival_button::kUse);
  EXPECT_EQ(s.pad_active, 1);
  EXPECT_EQ(s.device_used, 1);
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw | s.raw_pressed, 0u);
  EXPECT_EQ(s.device_used, 0);

  m.HandleEvent(PadButton(1, sdl::kButtonStart));
  m.Sample(s, true, 1, false);
  EXPECT_EQ(s.raw, 0u);
  EXPECT_EQ(s.pause_pressed, 0);
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw, 0u) << "a dropped press does not come back";
}

// A down event since the last sample is a new press even when the last
// sample saw the button down: a second tap within the next slow frame, or a
// held button released and pressed again between two samples. A button held
// with no new event is no press.
TEST(GamepadManagerTest, EveryDownEventBetweenSamplesIsANewPress) {
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  InputState s;
  for (int tap = 0; tap < 2; ++tap) {
    m.HandleEvent(PadButton(1, sdl::kButtonStart));  // down and up again
    m.Sample(s, true, 1, true);
    EXPECT_EQ(s.raw_pressed, raw_button::kStart) << "tap " << tap;
    EXPECT_EQ(s.pause_pressed, 1) << "tap " << tap;
  }
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw | s.raw_pressed | s.pause_pressed, 0u);

  layer.pads[1].buttons[sdl::kButtonSouth] = true;
  m.HandleEvent(PadButton(1, sdl::kButtonSouth));
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.pressed, game_button::kAction);
  m.HandleEvent(PadButton(1, sdl::kButtonSouth));  // up and down again, still held
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw_pressed, raw_button::kCross);
  EXPECT_EQ(s.pressed, game_button::kAction);
  EXPECT_EQ(s.survival_pressed, survival_button::kUse);
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw, raw_button::kCross) << "held";
  EXPECT_EQ(s.raw_pressed | s.pressed | s.survival_pressed, 0u) << "held is no press";

  // The X button of the pad's prompt family (west on an Xbox pad), tapped.
  m.HandleEvent(PadButton(1, sdl::kButtonWest));
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.x_pressed, 1);
}

sdl::InputEvent PadAxis(sdl::JoystickId pad, int axis, int value) {
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kPadAxis;
  e.pad = pad;
  e.axis = axis;
  e.value = value;
  return e;
}

// A key or a trigger pressed and released again between two samples (within
// one slow frame) is held for the next sample and pressed once; a key of a
// keyboard the game does not own is not.
TEST(GamepadManagerTest, AKeyOrATriggerTappedBetweenSamplesIsPressedOnce) {
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  InputState s;
  sdl::InputEvent key;
  key.kind = sdl::InputEvent::Kind::kKeyDown;
  key.scancode = 26;  // W, up again before the sample
  m.HandleEvent(key);
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.move, (std::array<float, 2>{0.0f, 1.0f})) << "the tap walks for one sample";
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.move, (std::array<float, 2>{0.0f, 0.0f}));
  m.HandleEvent(key);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.move, (std::array<float, 2>{0.0f, 0.0f})) << "the keyboard is not the game's";
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.move, (std::array<float, 2>{0.0f, 0.0f})) << "nor does the tap come back";

  m.ScriptKey(40, true);  // Return tapped by a script
  m.ScriptKey(40, false);
  m.Sample(s, false, 0, true);
  EXPECT_EQ(s.confirm_pressed, 1);
  EXPECT_EQ(s.raw_pressed, raw_button::kCross);
  m.Sample(s, false, 0, true);
  EXPECT_EQ(s.raw | s.raw_pressed, 0u);

  // The trigger pulled past the on threshold and let go; the layer reads it
  // released at the sample.
  m.HandleEvent(PadAxis(1, sdl::kAxisLeftTrigger, 20000));
  m.HandleEvent(PadAxis(1, sdl::kAxisLeftTrigger, 0));
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw_pressed, raw_button::kL2);
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw | s.raw_pressed, 0u);
  // Held: its wander above the off threshold is one press, a release below
  // it and a second pull another.
  layer.pads[1].axes[sdl::kAxisRightTrigger] = 12000;
  for (const int value : {12000, 20000, 6000, 11000}) m.HandleEvent(PadAxis(1, sdl::kAxisRightTrigger, value));
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw_pressed, raw_button::kR2);
  m.HandleEvent(PadAxis(1, sdl::kAxisRightTrigger, 8000));
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw, raw_button::kR2);
  EXPECT_EQ(s.raw_pressed, 0u) << "held is no press";
  m.HandleEvent(PadAxis(1, sdl::kAxisRightTrigger, 3000));
  m.HandleEvent(PadAxis(1, sdl::kAxisRightTrigger, 12000));
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw_pressed, raw_button::kR2);
}

// The touchpad button is two buttons by where the finger is: select on the
// left of 0.4, start on the right of 0.6, nothing in the middle band. A press
// released before the sample still counts, from the fingers at its event.
TEST(GamepadManagerTest, TouchpadHalvesAreSelectAndStart) {
  struct Case {
    const char* name;
    std::vector<sdl::TouchFinger> fingers;
    std::uint32_t raw;
  };
  const Case cases[] = {
      {"left", {{true, 0.2f, 0.5f, 1.0f}}, raw_button::kSelect},
      {"right", {{true, 0.8f, 0.5f, 1.0f}}, raw_button::kStart},
      {"middle", {{true, 0.5f, 0.5f, 1.0f}}, 0u},
      {"at 0.4", {{true, 0.4f, 0.5f, 1.0f}}, 0u},
      {"at 0.6", {{true, 0.6f, 0.5f, 1.0f}}, 0u},
      {"finger up", {{false, 0.2f, 0.5f, 0.0f}}, 0u},
      {"two fingers", {{true, 0.1f, 0.5f, 1.0f}, {true, 0.9f, 0.5f, 1.0f}}, raw_button::kSelect | raw_button::kStart},
  };
  for (const bool held : {false, true}) {
    for (const Case& c : cases) {
      const std::string what = std::string(c.name) + (held ? ", held" : ", tapped");
      FakeLayer layer;
      layer.pads[1].props = Props("DualSense", sdl::GamepadType::kPs5, 0x054C, 0x0CE6);
      layer.pads[1].fingers = c.fingers;
      GamepadManager m(layer);
      m.OpenConnected();
      layer.pads[1].buttons[sdl::kButtonTouchpad] = true;
      m.HandleEvent(PadButton(1, sdl::kButtonTouchpad));
      if (!held) {
        layer.pads[1].buttons[sdl::kButtonTouchpad] = false;  // up again before the sample
        layer.pads[1].fingers.clear();
      }
      InputState s;
      m.Sample(s, true, 1, true);
      EXPECT_EQ(s.raw, c.raw) << what;
      EXPECT_EQ(s.raw_pressed, c.raw) << what;
      EXPECT_EQ(s.survival & survival_button::kInfo, (c.raw & raw_button::kSelect) ? survival_button::kInfo : 0u)
          << what;
      EXPECT_EQ(s.held & game_button::kSelect, (c.raw & raw_button::kSelect) ? game_button::kSelect : 0u) << what;
      EXPECT_EQ(s.pause_pressed, c.raw == raw_button::kStart ? 1 : 0) << what << ": start without a new select";
      m.Sample(s, true, 1, true);
      EXPECT_EQ(s.raw_pressed, 0u) << what << ": one press";
      EXPECT_EQ(s.raw, held ? c.raw : 0u) << what;
    }
  }

  // A finger on the touchpad without pressing it is no button.
  FakeLayer layer;
  layer.pads[1].props = Props("DualSense", sdl::GamepadType::kPs5, 0x054C, 0x0CE6);
  layer.pads[1].fingers = {{true, 0.2f, 0.5f, 1.0f}};
  GamepadManager m(layer);
  m.OpenConnected();
  InputState s;
  m.Sample(s, true, 1, true);
  EXPECT_EQ(s.raw, 0u);
}

sdl::InputEvent MouseMotion(float x, float y) {
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kMouseMotion;
  e.x = x;
  e.y = y;
  return e;
}

// In cursor mode the mouse moved far enough with no key down since the last
// sample gives the prompts back to the keyboard: the travel is the sum of
// the absolute motions, 12 pixels or more, in the mode's second sample on.
TEST(GamepadManagerTest, MouseTravelInCursorModeGivesThePromptsToTheKeyboard) {
  struct Case {
    const char* name;
    int mode;
    std::vector<std::array<float, 2>> motions;
    bool key;             // a key went down among the motions
    bool modeJustChanged;  // the sample before was in another mode
    bool keyboard;        // the prompts follow the keyboard after the sample
  };
  const Case cases[] = {
      {"15 px", 2, {{5.0f, -5.0f}, {-3.0f, 2.0f}}, false, false, true},
      {"exactly 12 px", 2, {{6.0f, 0.0f}, {-6.0f, 0.0f}}, false, false, true},
      {"8 px", 2, {{4.0f, 4.0f}}, false, false, false},
      {"11.5 px", 2, {{5.75f, 5.75f}}, false, false, false},
      {"a key went down", 2, {{20.0f, 0.0f}}, true, false, false},
      {"gameplay", 1, {{20.0f, 0.0f}}, false, false, false},
      {"mode just changed", 2, {{20.0f, 0.0f}}, false, true, false},
  };
  for (const Case& c : cases) {
    FakeLayer layer;
    layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
    GamepadManager m(layer);
    m.OpenConnected();
    InputState s;
    m.Sample(s, false, c.modeJustChanged ? 1 : c.mode, true);
    m.HandleEvent(PadButton(1, sdl::kButtonSouth));
    ASSERT_EQ(m.PromptFamily().family, 2) << c.name;
    if (c.key) {
      sdl::InputEvent key;
      key.kind = sdl::InputEvent::Kind::kKeyDown;
      key.scancode = 26;
      m.HandleEvent(key);
      m.HandleEvent(PadButton(1, sdl::kButtonSouth));  // the pad's prompts again, the key still down since
    }
    for (const auto& d : c.motions) m.HandleEvent(MouseMotion(d[0], d[1]));
    m.Sample(s, false, c.mode, true);
    EXPECT_EQ(m.PromptFamily().family, c.keyboard ? 0 : 2) << c.name;
    EXPECT_EQ(s.prompts.family, c.keyboard ? 0 : 2) << c.name;
  }

  // The travel is gathered from one sample to the next, and a pad's prompts
  // start it again.
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  InputState s;
  m.Sample(s, false, 2, true);
  m.HandleEvent(MouseMotion(8.0f, 0.0f));
  m.Sample(s, false, 2, true);
  m.HandleEvent(MouseMotion(8.0f, 0.0f));
  m.Sample(s, false, 2, true);
  EXPECT_EQ(m.PromptFamily().family, 2) << "8 px in each of two samples";
  m.HandleEvent(MouseMotion(8.0f, 0.0f));
  m.HandleEvent(PadAxis(1, sdl::kAxisLeftX, 20000));
  m.HandleEvent(MouseMotion(8.0f, 0.0f));
  m.Sample(s, false, 2, true);
  EXPECT_EQ(m.PromptFamily().family, 2) << "the stick's prompts cleared the travel before them";
}

TEST(GamepadManagerTest, PromptsFollowThePadInUseAndTheStyle) {
  FakeLayer layer;
  layer.pads[1].props = Props("Deck", sdl::GamepadType::kXboxOne, 0x28DE, 0x1205);
  layer.pads[2].props = Props("Pro", sdl::GamepadType::kSwitchPro, 0x057E, 0x2009);
  GamepadManager m(layer);
  m.OpenConnected();
  EXPECT_EQ(m.PromptFamily(), (PromptFamily{4, {'A', 'B', 'X', 'Y'}})) << "a Steam Deck typed as Xbox";
  m.HandleEvent(PadButton(2, sdl::kButtonEast));
  EXPECT_EQ(m.PromptFamily(), (PromptFamily{3, {'B', 'A', 'Y', 'X'}}));

  m.promptStyle = 3;
  m.HandleEvent(PadButton(1, sdl::kButtonEast));
  EXPECT_EQ(m.PromptFamily(), (PromptFamily{3, {'B', 'A', 'Y', 'X'}}));
  sdl::InputEvent key;
  key.kind = sdl::InputEvent::Kind::kKeyDown;
  key.scancode = 4;
  m.HandleEvent(key);
  EXPECT_EQ(m.PromptFamily(), PromptFamily{}) << "the keyboard in use: keyboard prompts whatever the style";
  m.promptStyle = 1;
  m.HandleEvent(PadButton(2, sdl::kButtonEast));
  EXPECT_EQ(m.PromptFamily(), (PromptFamily{1, {}}));
}

TEST(GamepadManagerTest, RumbleGoesToThePadUsedLastAndIsRefreshed) {
  test::LogCapture log;
  FakeLayer layer;
  layer.pads[1].props = Props("first", sdl::GamepadType::kXboxOne);
  layer.pads[2].props = Props("second", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  m.SetRumble(255, 1);
  EXPECT_EQ(layer.TakeSends(), (std::vector<Send>{{1, false, 65535, 257, 1000}}));
  layer.now += 399;
  m.SetRumble(255, 1);
  EXPECT_TRUE(layer.TakeSends().empty());
  layer.now += 1;
  m.SetRumble(255, 1);
  EXPECT_EQ(layer.TakeSends(), (std::vector<Send>{{1, false, 65535, 257, 1000}})) << "re-sent after 400 ms";
  m.SetRumble(100, 1);
  EXPECT_EQ(layer.TakeSends(), (std::vector<Send>{{1, false, 25700, 257, 1000}})) << "a change goes at once";

  // A press on the second pad moves the rumble there; the first gets one stop.
  m.HandleEvent(PadButton(2, sdl::kButtonSouth));
  m.SetRumble(100, 1);
  EXPECT_EQ(layer.TakeSends(), (std::vector<Send>{{1, false, 0, 0, 0}, {2, false, 25700, 257, 1000}}));
  m.SetRumble(0, 0);
  m.SetRumble(0, 0);
  EXPECT_EQ(layer.TakeSends(), (std::vector<Send>{{2, false, 0, 0, 0}})) << "zero sends one stop";
  EXPECT_EQ(log.LinesStartingWith("input: vibration on gamepad"),
            (std::vector<std::string>{"input: vibration on gamepad 1 ('first')", "input: vibration on gamepad 2 ('second')"}));
}

TEST(GamepadManagerTest, TriggerRumbleNeedsVibrationAndTheExtendedProfile) {
  struct Case {
    bool vibration, extended;
    bool sent;
  };
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    FakeLayer layer;
    layer.pads[1].props = Props("pad", sdl::GamepadType::kPs5, 0x054C, 0x0CE6, true);
    GamepadManager m(layer);
    m.vibration = c.vibration;
    m.extendedRumble = c.extended;
    m.OpenConnected();
    m.SetTriggerRumble(200, 200);
    const std::vector<Send> sends = layer.TakeSends();
    if (c.sent) {
      EXPECT_EQ(sends, (std::vector<Send>{{1, true, 200 * 257, 200 * 257, 1000}}));
    } else {
      EXPECT_TRUE(sends.empty()) << c.vibration << c.extended;
    }
  }
}

TEST(GamepadManagerTest, ClosingStopsTheMotorsAndClosesEveryPad) {
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  m.SetRumble(10, 10);
  layer.TakeSends();
  m.Close();
  EXPECT_EQ(layer.TakeSends(), (std::vector<Send>{{1, false, 0, 0, 0}}));
  EXPECT_FALSE(layer.pads[1].open);
  EXPECT_EQ(m.PadCount(), 0u);
}

TEST(GamepadManagerTest, WalkKeysAndSticks) {
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  InputState s;
  m.ScriptKey(26, true);  // W
  m.ScriptKey(7, true);   // D
  m.Sample(s, false, 1, true);
  EXPECT_NEAR(s.move[0], 0.7071f, 1e-4f);
  EXPECT_NEAR(s.move[1], 0.7071f, 1e-4f);
  EXPECT_EQ(s.stick_move, 0);
  m.ScriptKey(7, false);
  m.ScriptKey(22, true);  // S with W
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.move, (std::array<float, 2>{0.0f, 0.0f}));
  m.ScriptKey(22, false);

  // W held and the stick half forward: the keys win.
  layer.pads[1].axes[sdl::kAxisLeftY] = -16384;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.move, (std::array<float, 2>{0.0f, 1.0f}));
  EXPECT_EQ(s.stick_move, 0);
  layer.pads[1].axes[sdl::kAxisLeftY] = -32767;
  m.Sample(s, false, 1, true);  // full travel: equal lengths, the keys still win
  EXPECT_EQ(s.stick_move, 0);
  layer.pads[1].axes[sdl::kAxisLeftX] = 20000;
  m.Sample(s, false, 1, true);  // a diagonal past full travel is longer
  EXPECT_EQ(s.stick_move, 1);
  EXPECT_NEAR(s.move[0], 20000.0f / 32767.0f, 1e-4f);
  EXPECT_NEAR(s.move[1], 1.0f, 1e-4f);
}

TEST(GamepadManagerTest, KeyEdgesAndTheFireHeldIntoGameplay) {
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  m.ScriptKey(41, true);  // Escape: pause
  m.ScriptKey(40, true);  // Return: act and confirm
  m.Sample(s, false, 0, true);
  EXPECT_EQ(s.pause_pressed, 1);
  EXPECT_TRUE(m.KeyboardPausePressed()) << "the press came from the keyboard";
  EXPECT_EQ(s.pause_held, 1);
  EXPECT_EQ(s.confirm_pressed, 1);
  EXPECT_EQ(s.raw, raw_button::kCross);
  EXPECT_EQ(s.device_used, 1);
  m.Sample(s, false, 0, true);
  EXPECT_EQ(s.pause_pressed + s.confirm_pressed, 0) << "edges go with one sample";
  EXPECT_FALSE(m.KeyboardPausePressed());
  EXPECT_EQ(s.pause_held, 1);
  m.ScriptKey(41, false);
  m.ScriptKey(40, false);

  // The left button held in a menu and still held when gameplay begins: no
  // fire until it was released and pressed again.
  m.ScriptMouseButton(1, true);
  m.Sample(s, false, 2, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kFire, 0u);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kFire, 0u);
  m.ScriptMouseButton(1, false);
  m.Sample(s, false, 1, true);
  m.ScriptMouseButton(1, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kFire, survival_button::kFire);
  EXPECT_EQ(s.survival_pressed & survival_button::kFire, survival_button::kFire);
  EXPECT_EQ(s.left_click, 1);
  EXPECT_EQ(s.left_button, 1);
}

// A mouse button down when gameplay comes back (the click on the window
// that takes the mouse again, or a button still down as a date ends) is no
// act and no zoom until it was released and pressed again.
TEST(GamepadManagerTest, AMouseButtonDownWhenGameplayComesBackActsOnlyAfterARelease) {
  enum class How { kHeldBefore, kPressedAsItBegins, kClickedAsItBegins };
  struct Case {
    const char* name;
    int from;  // the mode before gameplay: 0 the free cursor, 2 a date
    int button;
    std::uint32_t bit;  // what the button drives in gameplay
    How how;
  };
  const Case cases[] = {
      {"act held from the free cursor", 0, 1, raw_button::kCross, How::kHeldBefore},
      {"act: the click that brings the window back", 0, 1, raw_button::kCross, How::kPressedAsItBegins},
      {"act: a click let go within the frame the window came back", 0, 1, raw_button::kCross,
       How::kClickedAsItBegins},
      {"act held as a date ends", 2, 1, raw_button::kCross, How::kHeldBefore},
      {"act pressed as a date ends", 2, 1, raw_button::kCross, How::kPressedAsItBegins},
      {"zoom held as a date ends", 2, 3, raw_button::kR3, How::kHeldBefore},
      {"zoom: the click that brings the window back", 0, 3, raw_button::kR3, How::kPressedAsItBegins},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLayer layer;
    GamepadManager m(layer);
    InputState s;
    m.Sample(s, false, c.from, true);
    if (c.how == How::kHeldBefore) {
      m.ScriptMouseButton(c.button, true);
      m.Sample(s, false, c.from, true);
    } else {
      m.ScriptMouseButton(c.button, true);
      if (c.how == How::kClickedAsItBegins) m.ScriptMouseButton(c.button, false);
    }
    m.Sample(s, false, 1, true);
    EXPECT_EQ(s.raw & c.bit, 0u) << "as gameplay begins";
    EXPECT_EQ(s.survival & survival_button::kFire, 0u);
    if (c.how != How::kClickedAsItBegins) {
      m.Sample(s, false, 1, true);
      EXPECT_EQ(s.raw & c.bit, 0u) << "still down";
      m.ScriptMouseButton(c.button, false);
    }
    m.Sample(s, false, 1, true);
    EXPECT_EQ(s.raw & c.bit, 0u) << "released";
    m.ScriptMouseButton(c.button, true);
    m.Sample(s, false, 1, true);
    EXPECT_EQ(s.raw & c.bit, c.bit) << "pressed again";
    EXPECT_EQ(s.raw_pressed & c.bit, c.bit);
  }

  // Let go and pressed again between two samples: the new press acts.
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  m.Sample(s, false, 0, true);
  m.ScriptMouseButton(1, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kCross, 0u);
  m.ScriptMouseButton(1, false);
  m.ScriptMouseButton(1, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kCross, raw_button::kCross);
  EXPECT_EQ(s.raw_pressed & raw_button::kCross, raw_button::kCross);
}

sdl::InputEvent Gyro(sdl::JoystickId pad, std::uint64_t ns, std::array<float, 3> rate) {
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kPadGyro;
  e.pad = pad;
  e.sensorTimeNs = ns;
  e.gyro = rate;
  return e;
}

// DualSenses whose motion sensor reports, each with the GUID "guid<id>".
void AddGyroPads(FakeLayer& layer, std::initializer_list<sdl::JoystickId> ids) {
  for (sdl::JoystickId id : ids) {
    layer.pads[id].props = Props("DualSense", sdl::GamepadType::kPs5, 0x054C, 0x0CE6);
    layer.pads[id].props.gyro = true;
    layer.pads[id].props.guid = "guid" + std::to_string(id);
  }
}

TEST(GamepadManagerTest, GyroOfOnePadTurnsTheCameraAndCalibratesOnce) {
  test::LogCapture log;
  FakeLayer layer;
  AddGyroPads(layer, {1, 2});
  GamepadManager m(layer);
  m.OpenConnected();
  m.gyroMode = 1;
  m.gyroSensitivity = 2.0f;
  m.gyroBias["guid1"] = {0.0f, 0.0f, 0.0f};
  InputState s;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(layer.gyroSwitches, (std::vector<std::pair<sdl::JoystickId, bool>>{{1, true}, {2, true}}));
  EXPECT_TRUE(log.Contains("input: gyro enabled on gamepad 1"));

  // Pad 1 feeds first and stays the gyro pad; pad 2's turn is ignored; a gap
  // of more than 0.05 s is not fed.
  std::uint64_t t = 1'000'000'000;
  m.HandleEvent(Gyro(1, t, {0.0f, 1.0f, 0.0f}));
  m.HandleEvent(Gyro(1, t += 10'000'000, {0.0f, 1.0f, 0.0f}));  // 10 ms at 1 rad/s
  m.HandleEvent(Gyro(2, t, {0.0f, 5.0f, 0.0f}));
  m.HandleEvent(Gyro(2, t + 10'000'000, {0.0f, 5.0f, 0.0f}));
  m.HandleEvent(Gyro(1, t += 60'000'000, {0.0f, 1.0f, 0.0f}));
  m.Sample(s, false, 1, true);
  EXPECT_NEAR(s.gyro_look[0], 0.01f * 2.0f, 1e-5f);

  // Calibration: three still seconds at 100 Hz, one line and one result.
  m.Gyro().StartCalibration();
  for (int i = 0; i < 305; ++i) m.HandleEvent(Gyro(1, t += 10'000'000, {0.003f, 0.0f, 0.0f}));
  EXPECT_EQ(m.Gyro().Progress(), 1.0f);
  EXPECT_EQ(log.LinesStartingWith("input: gyro of gamepad 1 calibrated, offset 0.0030 0.0000 0.0000 rad/s").size(), 1u);
  std::string guid;
  std::array<float, 3> offset{};
  ASSERT_TRUE(m.TakeGyroCalibration(guid, offset));
  EXPECT_EQ(guid, "guid1");
  EXPECT_NEAR(offset[0], 0.003f, 1e-5f);
  EXPECT_FALSE(m.TakeGyroCalibration(guid, offset));

  // Gyro off: the sensors go off and the calibrator forgets the pad.
  m.gyroMode = 0;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(layer.gyroSwitches.size(), 4u);
  EXPECT_FALSE(m.Gyro().biasValid());
}

// The pad in the player's hand feeds the gyro, not the one that reported
// first and lies still on the desk; a calibration is then that pad's.
TEST(GamepadManagerTest, GyroFollowsThePadInUse) {
  test::LogCapture log;
  FakeLayer layer;
  AddGyroPads(layer, {1, 2});
  GamepadManager m(layer);
  m.OpenConnected();
  m.gyroMode = 1;
  m.gyroBias["guid1"] = {0.5f, 0.0f, 0.0f};
  InputState s;
  m.Sample(s, false, 1, true);
  std::uint64_t t1 = 1'000'000'000;
  m.HandleEvent(Gyro(1, t1, {0.0f, 0.0f, 0.0f}));
  m.HandleEvent(Gyro(1, t1 += 10'000'000, {0.0f, 0.0f, 0.0f}));
  ASSERT_TRUE(m.Gyro().biasValid());  // pad 1's bias

  m.HandleEvent(PadButton(2, 0));
  m.Sample(s, false, 1, true);
  std::uint64_t t2 = 2'000'000'000;
  for (int i = 0; i < 10; ++i) {
    m.HandleEvent(Gyro(2, t2 += 10'000'000, {0.0f, 1.0f, 0.0f}));
    m.HandleEvent(Gyro(1, t1 += 10'000'000, {0.0f, 0.0f, 0.0f}));
  }
  EXPECT_FALSE(m.Gyro().biasValid());  // pad 2 has none stored
  m.Sample(s, false, 1, true);
  EXPECT_NEAR(s.gyro_look[0], 0.09f, 1e-5f);  // nine 10 ms steps at 1 rad/s

  m.Gyro().StartCalibration();
  for (int i = 0; i < 305; ++i) {
    m.HandleEvent(Gyro(2, t2 += 10'000'000, {0.003f, 0.0f, 0.0f}));
    m.HandleEvent(Gyro(1, t1 += 10'000'000, {0.2f, 0.0f, 0.0f}));
  }
  std::string guid;
  std::array<float, 3> offset{};
  ASSERT_TRUE(m.TakeGyroCalibration(guid, offset));
  EXPECT_EQ(guid, "guid2");
  EXPECT_NEAR(offset[0], 0.003f, 1e-5f);
}

// A pad that reports a gyro whose sensor will not switch on sends nothing: it
// offers no calibration, and one left running ends with the gyro.
TEST(GamepadManagerTest, AGyroThatWillNotSwitchOnOffersNoCalibration) {
  test::LogCapture log;
  FakeLayer layer;
  AddGyroPads(layer, {1});
  layer.refuseGyro = true;
  GamepadManager m(layer);
  m.OpenConnected();
  m.gyroMode = 1;
  InputState s;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(layer.gyroSwitches.size(), 1u);
  EXPECT_FALSE(m.AnyPadHasGyro());

  m.Gyro().StartCalibration();
  m.Sample(s, false, 1, true);
  ASSERT_EQ(m.Gyro().state(), GyroCalibrator::kCalibrating);
  m.gyroMode = 0;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(m.Gyro().state(), GyroCalibrator::kIdle);
}

// A driver whose gyro events carry no sensor time: the events are timed by
// the clock they arrive on.
TEST(GamepadManagerTest, GyroEventsWithoutASensorTimeStillTurn) {
  FakeLayer layer;
  AddGyroPads(layer, {1});
  GamepadManager m(layer);
  m.OpenConnected();
  m.gyroMode = 1;
  InputState s;
  m.Sample(s, false, 1, true);
  ASSERT_TRUE(m.AnyPadHasGyro());
  for (int i = 0; i < 11; ++i) {
    m.HandleEvent(Gyro(1, 0, {0.0f, 1.0f, 0.0f}));
    layer.now += 10;
  }
  m.Sample(s, false, 1, true);
  EXPECT_NEAR(s.gyro_look[0], 0.1f, 1e-5f);  // ten 10 ms steps at 1 rad/s
}

TEST(GamepadManagerTest, GyroWithoutASensorIsSaidOnce) {
  test::LogCapture log;
  FakeLayer layer;
  layer.pads[1].props = Props("pad", sdl::GamepadType::kXboxOne);
  GamepadManager m(layer);
  m.OpenConnected();
  m.gyroMode = 2;
  InputState s;
  m.Sample(s, false, 1, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(log.LinesStartingWith("input: gyro is on but no connected gamepad has a motion sensor").size(), 1u);
  EXPECT_TRUE(layer.gyroSwitches.empty());
}

// The settings switch a toggle to holding: its latch goes at once, before the
// next sample, and the other toggle's latch stays.
TEST(GamepadManagerTest, SwitchingAToggleToHoldingReleasesItsLatch) {
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  m.SetToggleModes(true, true);
  m.ScriptKey(26, true);   // W
  m.ScriptKey(225, true);  // Left Shift: sprint
  m.ScriptMouseButton(3, true);  // zoom
  m.Sample(s, false, 1, true);
  m.ScriptKey(225, false);
  m.ScriptMouseButton(3, false);
  m.Sample(s, false, 1, true);
  ASSERT_TRUE(m.SprintLatched());
  ASSERT_TRUE(m.ZoomLatched());

  m.SetToggleModes(true, false);
  EXPECT_TRUE(m.sprintToggle);
  EXPECT_FALSE(m.zoomToggle);
  EXPECT_TRUE(m.SprintLatched());
  EXPECT_FALSE(m.ZoomLatched());
  m.SetToggleModes(false, false);
  EXPECT_FALSE(m.SprintLatched());
  m.ScriptKey(26, false);
}

// The sprint toggle latches the pad's sprint (L3) as it does the key's:
// the click latches it with the stick forward, the next click ends it, and
// so do the stick let go and the pad's reload held.
TEST(GamepadManagerTest, TheSprintToggleLatchesThePadsSprint) {
  FakeLayer layer;
  layer.pads[1].props.name = "pad";
  GamepadManager m(layer);
  m.OpenConnected();
  m.SetToggleModes(true, false);
  InputState s;
  FakePad& pad = layer.pads[1];
  const auto click = [&](int button) {
    pad.buttons[button] = true;
    m.Sample(s, false, 1, true);
    pad.buttons[button] = false;
    m.Sample(s, false, 1, true);
  };
  pad.axes[sdl::kAxisLeftY] = -32767;  // the stick forward
  click(sdl::kButtonLeftStick);
  EXPECT_EQ(s.survival & survival_button::kSprint, survival_button::kSprint) << "latched after the release";
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kSprint, survival_button::kSprint);
  click(sdl::kButtonLeftStick);
  EXPECT_EQ(s.survival & survival_button::kSprint, 0u) << "a second click ends it";

  click(sdl::kButtonLeftStick);
  ASSERT_TRUE(m.SprintLatched());
  pad.axes[sdl::kAxisLeftY] = 0;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kSprint, 0u) << "the stick let go";
  EXPECT_FALSE(m.SprintLatched());

  pad.axes[sdl::kAxisLeftY] = -32767;
  click(sdl::kButtonLeftStick);
  ASSERT_TRUE(m.SprintLatched());
  pad.buttons[sdl::kButtonWest] = true;  // reload
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kSprint, 0u) << "reload held";
  EXPECT_FALSE(m.SprintLatched());
}

TEST(GamepadManagerTest, TogglesArrowsAndCursorKeys) {
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  // Zoom toggle: each press latches zoom in gameplay; leaving gameplay clears it.
  m.zoomToggle = true;
  m.ScriptMouseButton(3, true);
  m.Sample(s, false, 1, true);
  m.ScriptMouseButton(3, false);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kR3, raw_button::kR3) << "latched after the release";
  m.Sample(s, false, 2, true);
  EXPECT_EQ(s.raw & raw_button::kR3, 0u);

  // Sprint toggle: a press keeps sprint while walking; stopping clears it.
  m.sprintToggle = true;
  m.ScriptKey(26, true);   // W
  m.ScriptKey(225, true);  // Left Shift: sprint
  m.Sample(s, false, 1, true);
  m.ScriptKey(225, false);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kSprint, survival_button::kSprint);
  m.ScriptKey(26, false);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kSprint, 0u);

  // An arrow bound to walking too is walking's only in gameplay; a menu
  // over a theater session, which keeps the mouse captured as gameplay
  // does, reads it.
  ResetBindings();
  ASSERT_TRUE(Rebind(action::kWalkForward, 82, 0));  // Up
  m.ScriptKey(82, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kUp, 0u);
  EXPECT_EQ(s.move[1], 1.0f);
  m.Sample(s, false, 2, true);
  EXPECT_EQ(s.raw & raw_button::kUp, raw_button::kUp);
  m.ScriptKey(82, false);
  m.Sample(s, false, 1, true);
  m.menuOpen = true;
  m.ScriptKey(82, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw_pressed & raw_button::kUp, raw_button::kUp) << "a menu's Up";
  m.ScriptKey(82, false);
  m.Sample(s, false, 1, true);
  m.menuOpen = false;
  m.ScriptKey(82, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw_pressed & raw_button::kUp, 0u) << "back in gameplay";
  // Walking on into a menu that opens: the held Up is no menu press until
  // released and pressed again.
  m.menuOpen = true;
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kUp, 0u) << "held from the walk";
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw & raw_button::kUp, 0u) << "still held from the walk";
  m.ScriptKey(82, false);
  m.Sample(s, false, 1, true);
  m.ScriptKey(82, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.raw_pressed & raw_button::kUp, raw_button::kUp) << "pressed again in the menu";
  m.menuOpen = false;
  m.ScriptKey(82, false);
  // The same over a menu sampled in cursor mode (the mouse released for
  // its pointer): every arrow is the menu's, and the Up held from the walk
  // is no press there until released and pressed again.
  m.Sample(s, false, 1, true);
  m.ScriptKey(82, true);
  m.Sample(s, false, 1, true);
  ASSERT_EQ(s.move[1], 1.0f) << "walking";
  m.menuOpen = true;
  m.Sample(s, false, 2, true);
  EXPECT_EQ(s.raw & raw_button::kUp, 0u) << "held from the walk into cursor mode";
  m.Sample(s, false, 2, true);
  EXPECT_EQ(s.raw & raw_button::kUp, 0u) << "still held from the walk";
  m.ScriptKey(82, false);
  m.Sample(s, false, 2, true);
  m.ScriptKey(82, true);
  m.Sample(s, false, 2, true);
  EXPECT_EQ(s.raw_pressed & raw_button::kUp, raw_button::kUp) << "pressed again in cursor mode";
  m.menuOpen = false;
  m.ScriptKey(82, false);
  ResetBindings();

  // Cursor mode: H, A, Tab and J to L as edges; Tab alone sets 0x2 and 0x80.
  m.ScriptKey(11, true);  // H
  m.ScriptKey(13, true);  // J
  m.ScriptKey(43, true);  // Tab
  m.Sample(s, false, 2, true);
  EXPECT_EQ(s.h_pressed, 1);
  EXPECT_EQ(s.skip_pressed, 1);
  EXPECT_EQ(s.extra_pressed, 0x1u);
  EXPECT_EQ(s.extra2_pressed, 0x82u);
  EXPECT_EQ(s.raw & raw_button::kR1, raw_button::kR1);
  m.Sample(s, false, 2, true);
  EXPECT_EQ(s.h_pressed + s.skip_pressed, 0);
  EXPECT_EQ(s.extra_pressed | s.extra2_pressed, 0u);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.extra_pressed | s.extra2_pressed, 0u) << "outside cursor mode these stay 0";
}

// Act's further keys press cross again, in a menu (cursor mode) as in
// gameplay, once the action that took one lets it go.
TEST(GamepadManagerTest, AFurtherKeyOfActPressesCrossAgainOnceFree) {
  struct Case {
    std::uint8_t action;
    std::uint16_t taken;   // the further key the action takes
    std::uint16_t freeTo;  // the key it goes back to
    std::uint8_t freeMouse;
  };
  const Case cases[] = {{action::kWalkForward, 40, 26, 0}, {action::kWalkLeft, 44, 4, 0}, {action::kZoom, 8, 0, 3}};
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  for (const Case& c : cases) {
    ResetBindings();
    ASSERT_TRUE(Rebind(c.action, c.taken, 0));
    ASSERT_TRUE(Rebind(c.action, c.freeTo, c.freeMouse));
    for (const int mode : {2, 1}) {
      m.ScriptKey(c.taken, true);
      m.Sample(s, false, mode, true);
      EXPECT_EQ(s.raw_pressed & raw_button::kCross, raw_button::kCross) << "key " << c.taken << ", mode " << mode;
      m.ScriptKey(c.taken, false);
      m.Sample(s, false, mode, true);
    }
  }
  ResetBindings();
}

TEST(GamepadManagerTest, PadTexts) {
  EXPECT_STREQ(ConnectionText(sdl::Connection::kUnknown), "connection unknown");
  EXPECT_STREQ(ConnectionText(sdl::Connection::kWireless), "wireless");
  EXPECT_STREQ(ConnectionText(sdl::Connection::kInvalid), "connection invalid");
  EXPECT_EQ(PowerText(sdl::PowerState::kOnBattery, -1), "battery");
  EXPECT_EQ(PowerText(sdl::PowerState::kCharging, 40), "charging 40%");
  EXPECT_EQ(PowerText(sdl::PowerState::kError, -1), "unknown");
  EXPECT_STREQ(PromptFamilyName(0), "keyboard");
  EXPECT_STREQ(PromptFamilyName(4), "Steam");
  EXPECT_TRUE(IsSteamFamilyPad(0x28DE, 0x1303));
  EXPECT_FALSE(IsSteamFamilyPad(0x28DE, 0x1306));
  EXPECT_TRUE(IsSteamFamilyPad(0x0F0D, 0x01AB));
  EXPECT_EQ(PadButtonBit(sdl::kButtonBack), 0u);
  EXPECT_EQ(PadButtonBit(sdl::kButtonRightStick), raw_button::kR3);
  EXPECT_EQ(PadButtonBit(sdl::kButtonTouchpad), 0u);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST(GamepadManagerTest, ScriptedMouseMotionJoinsTheNextSamples) {
  FakeLayer layer;
  GamepadManager m(layer);
  m.mouseFactor = 0.5f;
  InputState s;
  m.ScriptMouseMotion(4.0f, -2.0f, 2);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.mouse[0], 2.0f);
  EXPECT_EQ(s.mouse[1], -1.0f);
  m.Sample(s, false, 0, true);  // counted in a menu too, but no gameplay motion there
  EXPECT_EQ(s.mouse[0], 0.0f);
  m.Sample(s, false, 1, true);  // the two samples are over
  EXPECT_EQ(s.mouse[0], 0.0f);
  EXPECT_EQ(s.mouse[1], 0.0f);
  m.ScriptMouseMotion(1.0f, 1.0f, -3);  // no samples
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.mouse[0], 0.0f);
}

TEST(GamepadManagerTest, CancellingTheKeyCaptureKeepsTheLastCapture) {
  FakeLayer layer;
  GamepadManager m(layer);
  m.keyCapture = {1, 1, 1, 44, 2, 30, 3};
  m.CancelKeyCapture();
  EXPECT_EQ(m.keyCapture.armed, 0);
  EXPECT_EQ(m.keyCapture.captured, 0);
  EXPECT_EQ(m.keyCapture.cancelled, 0);
  EXPECT_EQ(m.keyCapture.lastKey, 30);
  EXPECT_EQ(m.keyCapture.lastMouseButton, 3);
}

sdl::InputEvent KeyDown(int scancode, bool repeat = false) {
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kKeyDown;
  e.scancode = scancode;
  e.repeat = repeat;
  return e;
}
sdl::InputEvent MouseDown(int button) {
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kMouseButtonDown;
  e.button = button;
  return e;
}

TEST(GamepadManagerTest, AnArmedCaptureTakesTheNextPress) {
  struct Case {
    const char* what;
    std::vector<sdl::InputEvent> events;
    int captured, cancelled, scancode, button;
  };
  const Case cases[] = {
      {"a key", {KeyDown(26)}, 1, 0, 26, 0},
      {"a repeat is no press", {KeyDown(26, true)}, 0, 0, 0, 0},
      {"Escape cancels", {KeyDown(41)}, 1, 1, 0, 0},
      {"the right mouse button", {MouseDown(3)}, 1, 0, 0, 3},
      {"mouse button 5", {MouseDown(5)}, 1, 0, 0, 5},
      {"mouse button 6 is a plain click", {MouseDown(6)}, 0, 0, 0, 0},
      {"the first press holds", {KeyDown(22), KeyDown(41), MouseDown(1)}, 1, 0, 22, 0},
      {"a button, then a key", {MouseDown(1), KeyDown(26)}, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    FakeLayer layer;
    GamepadManager m(layer);
    m.keyCapture.scancode = 99;  // arming forgets an earlier capture
    m.keyCapture.mouseButton = 4;
    m.ArmKeyCapture();
    for (const sdl::InputEvent& e : c.events) m.HandleEvent(e);
    EXPECT_EQ(m.keyCapture.armed, 1) << c.what;
    EXPECT_EQ(m.keyCapture.captured, c.captured) << c.what;
    EXPECT_EQ(m.keyCapture.cancelled, c.cancelled) << c.what;
    EXPECT_EQ(m.keyCapture.scancode, c.scancode) << c.what;
    EXPECT_EQ(m.keyCapture.mouseButton, c.button) << c.what;
  }
}

TEST(GamepadManagerTest, ACapturedPressNeverReachesTheGame) {
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  m.ArmKeyCapture();
  m.ScriptKey(41, true);  // Escape: the cancel, not a pause
  m.Sample(s, false, 0, true);
  EXPECT_EQ(s.pause_pressed, 0);
  EXPECT_FALSE(m.KeyboardPausePressed());
  EXPECT_EQ(s.pause_held, 0) << "no binding is held while a capture runs";
  EXPECT_EQ(s.device_used, 0);
  m.TakeKeyCapture();
  EXPECT_EQ(m.keyCapture.armed, 0);
  EXPECT_EQ(m.keyCapture.captured, 0);
  EXPECT_EQ(m.keyCapture.lastKey, 41);
  m.Sample(s, false, 0, true);
  EXPECT_EQ(s.pause_held, 0) << "Escape stays suppressed while it is down";
  m.ScriptKey(41, false);
  m.Sample(s, false, 0, true);
  EXPECT_EQ(m.keyCapture.lastKey, 0) << "released: the suppression ends";
  m.ScriptKey(41, true);
  m.Sample(s, false, 0, true);
  EXPECT_EQ(s.pause_pressed, 1);
  m.ScriptKey(41, false);

  // W bound while it is held walks only after it was released.
  m.ArmKeyCapture();
  m.ScriptKey(26, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.move[1], 0.0f);
  m.TakeKeyCapture();
  EXPECT_EQ(m.keyCapture.lastKey, 26);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.move[1], 0.0f);
  m.ScriptKey(26, false);
  m.Sample(s, false, 1, true);
  m.ScriptKey(26, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.move[1], 1.0f);
  m.ScriptKey(26, false);

  // The left button: no click, no fire while it stays down after the capture.
  m.ArmKeyCapture();
  m.ScriptMouseButton(1, true);
  EXPECT_EQ(m.keyCapture.mouseButton, 1);
  m.TakeKeyCapture();
  EXPECT_EQ(m.keyCapture.lastMouseButton, 1);
  m.Sample(s, false, 1, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.left_click, 0);
  EXPECT_EQ(s.survival & survival_button::kFire, 0u);
  EXPECT_EQ(s.raw & raw_button::kCross, 0u);
  m.ScriptMouseButton(1, false);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(m.keyCapture.lastMouseButton, 0);
  m.ScriptMouseButton(1, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(s.survival & survival_button::kFire, survival_button::kFire);
  m.ScriptMouseButton(1, false);

  // Nothing captured: taking changes nothing.
  m.keyCapture.lastKey = 7;
  m.ArmKeyCapture();
  m.TakeKeyCapture();
  EXPECT_EQ(m.keyCapture.armed, 1);
  EXPECT_EQ(m.keyCapture.lastKey, 7);
}

// Alt+Return switches the window mode; Return is also confirm and act, and
// that press must reach neither them nor a key capture. A plain Return
// still does.
TEST(GamepadManagerTest, AltReturnIsNoConfirmNoActAndNoCapture) {
  sdl::InputEvent altReturn = KeyDown(40);
  struct Case {
    const char* what;
    std::uint16_t mod;
    int mode;
    int confirm;
    bool act;
  };
  const Case cases[] = {
      {"left Alt in a menu", 0x0100, 0, 0, false},
      {"right Alt in gameplay", 0x0200, 1, 0, false},
      {"Alt with Shift", 0x0101, 0, 0, false},
      {"Shift only", 0x0001, 0, 1, true},
      {"plain Return", 0, 1, 1, true},
  };
  for (const Case& c : cases) {
    FakeLayer layer;
    GamepadManager m(layer);
    InputState s;
    altReturn.mod = c.mod;
    m.HandleEvent(altReturn);
    m.Sample(s, true, c.mode, true);
    EXPECT_EQ(s.confirm_pressed, c.confirm) << c.what;
    EXPECT_EQ((s.raw & raw_button::kCross) != 0, c.act) << c.what;
  }

  // After Alt+Return, a plain press before the next sample confirms.
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  altReturn.mod = 0x0100;
  m.HandleEvent(altReturn);
  m.HandleEvent(KeyDown(40));
  m.Sample(s, true, 0, true);
  EXPECT_EQ(s.confirm_pressed, 1);
  EXPECT_NE(s.raw & raw_button::kCross, 0u);

  // An armed capture lets Alt+Return by and takes the next key.
  m.ArmKeyCapture();
  m.HandleEvent(altReturn);
  EXPECT_EQ(m.keyCapture.captured, 0);
  m.HandleEvent(KeyDown(26));
  EXPECT_EQ(m.keyCapture.scancode, 26);

  // As a keyboard sends it: Left Alt's own key-down comes first, and it is
  // no binding either, neither then nor at its release after the switch.
  m.ArmKeyCapture();
  sdl::InputEvent alt = KeyDown(226);
  alt.mod = 0x0100;
  m.HandleEvent(alt);
  m.HandleEvent(altReturn);
  EXPECT_EQ(m.keyCapture.captured, 0);
  m.Sample(s, true, 0, true);
  EXPECT_EQ(m.keyCapture.captured, 0) << "Alt released after Alt+Return";
  m.HandleEvent(KeyDown(26));
  EXPECT_EQ(m.keyCapture.captured, 1);
  EXPECT_EQ(m.keyCapture.scancode, 26);
}

// The keyboard's pause, confirm and back edges count only while the sample
// may read the keyboard: a key typed into a developer window's text field
// is no press for the game. An input script's keys count either way, and
// F10 still toggles the settings window that has the keyboard.
TEST(GamepadManagerTest, KeyEdgesNeedTheKeyboard) {
  struct Case {
    const char* what;
    int scancode;
    bool script;
    bool keyboard;
    int pause, confirm, back, panel;
  };
  const Case cases[] = {
      {"Escape", 41, false, true, 1, 0, 0, 0},
      {"Return", 40, false, true, 0, 1, 0, 0},
      {"Backspace", 42, false, true, 0, 0, 1, 0},
      {"Escape typed into a field", 41, false, false, 0, 0, 0, 0},
      {"Return typed into a field", 40, false, false, 0, 0, 0, 0},
      {"Space typed into a field", 44, false, false, 0, 0, 0, 0},
      {"Backspace typed into a field", 42, false, false, 0, 0, 0, 0},
      {"a script's Escape", 41, true, false, 1, 0, 0, 0},
      {"a script's Return", 40, true, false, 0, 1, 0, 0},
      {"a script's Backspace", 42, true, false, 0, 0, 1, 0},
      {"F10 in the settings window", 67, false, false, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    FakeLayer layer;
    GamepadManager m(layer);
    InputState s;
    if (c.script) {
      m.ScriptKey(c.scancode, true);
    } else {
      m.HandleEvent(KeyDown(c.scancode));
    }
    m.Sample(s, c.keyboard, 0, true);
    EXPECT_EQ(s.pause_pressed, c.pause) << c.what;
    EXPECT_EQ(m.KeyboardPausePressed(), c.pause != 0) << c.what;
    EXPECT_EQ(s.confirm_pressed, c.confirm) << c.what;
    EXPECT_EQ(s.back_pressed, c.back) << c.what;
    EXPECT_EQ(s.panel_toggle, c.panel) << c.what;
    // The press dropped is not kept for a later sample with the keyboard.
    m.Sample(s, true, 0, true);
    EXPECT_EQ(s.pause_pressed + s.confirm_pressed + s.back_pressed + s.panel_toggle, 0) << c.what;
  }
}

// A modifier is captured at its release, when it went down alone; with
// another key, a click, Alt+Tab (the focus lost) or an idle frame between,
// it binds nothing itself.
TEST(GamepadManagerTest, AModifierAloneIsCapturedAtItsRelease) {
  // The focus loss as SDL reports it.
  SDL_Event lost{};
  lost.type = SDL_WINDOWEVENT;
  lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  const sdl::InputEvent focusLost = sdl::TranslateEvent(lost);
  struct Case {
    const char* what;
    int modifier;
    std::vector<sdl::InputEvent> events;  // after the modifier's key-down
    bool keyboard;                        // the sample reads the keyboard
    int captured, scancode, button;
  };
  const Case cases[] = {
      {"Left Shift alone", 225, {}, true, 1, 225, 0},
      {"Left Ctrl alone", 224, {}, true, 1, 224, 0},
      {"Right Alt alone", 230, {}, true, 1, 230, 0},
      {"Shift then W: W", 225, {KeyDown(26)}, true, 1, 26, 0},
      {"Shift then a click: the button", 225, {MouseDown(1)}, true, 1, 0, 1},
      {"Shift then Escape: cancelled", 225, {KeyDown(41)}, true, 1, 0, 0},
      {"Alt, the focus lost (Alt+Tab)", 226, {focusLost}, true, 0, 0, 0},
      {"Shift, an idle frame", 225, {}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeLayer layer;
    GamepadManager m(layer);
    InputState s;
    m.ArmKeyCapture();
    m.HandleEvent(KeyDown(c.modifier));
    EXPECT_EQ(m.keyCapture.captured, 0) << c.what << ": not at the key-down";
    for (const sdl::InputEvent& e : c.events) m.HandleEvent(e);
    m.Sample(s, c.keyboard, 1, true);
    EXPECT_EQ(m.keyCapture.captured, c.captured) << c.what;
    EXPECT_EQ(m.keyCapture.scancode, c.scancode) << c.what;
    EXPECT_EQ(m.keyCapture.mouseButton, c.button) << c.what;
  }

  // The input script's Left Ctrl: still down at a sample, then released.
  FakeLayer layer;
  GamepadManager m(layer);
  InputState s;
  m.ArmKeyCapture();
  m.ScriptKey(224, true);
  m.Sample(s, false, 1, true);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(m.keyCapture.captured, 0) << "held";
  m.ScriptKey(224, false);
  m.Sample(s, false, 1, true);
  EXPECT_EQ(m.keyCapture.captured, 1);
  EXPECT_EQ(m.keyCapture.scancode, 224);
  m.TakeKeyCapture();
  EXPECT_EQ(m.keyCapture.lastKey, 224);
}

}  // namespace
}  // namespace hv
