// The developer windows' switches: Tab and the debug panel, the frame input's
// panel toggle and the settings window (F10 and a pad's Back button through
// the gamepad manager, as the loop samples them), and what the open windows
// take from the game.
#include "app/loop/dev_windows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/loop/mouse_capture.h"
#include "input/bindings/bindings.h"
#include "input/pads/gamepad_manager.h"
#include "input/state/input_state.h"

namespace hv {
namespace {

// One pad with id 1 that has no buttons held and no motors to speak of.
class OnePadLayer final : public PadLayer {
 public:
  // The id listed here is the one the test's Back event carries in its pad field, so the press
  // belongs to a pad that OpenConnected has been offered.
  std::vector<sdl::JoystickId> Gamepads() override { return {1}; }
  // The handle is the id itself. Nothing is allocated, so Close has nothing to release.
  PadHandle Open(sdl::JoystickId id, std::string&) override { return id; }
  void Close(PadHandle) override {}
  sdl::PadProperties Properties(PadHandle) override { return {}; }
  // Polling never finds a held button, so a Back press can reach the manager only as an event
  // passed to HandleEvent.
  bool Button(PadHandle, int) override { return false; }
  std::int16_t Axis(PadHandle, int) override { return 0; }
  void Rumble(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  void RumbleTriggers(PadHandle, std::uint16_t, std::uint16_t, std::uint32_t) override {}
  bool SetGyro(PadHandle, bool, std::string&) override { return true; }
  std::uint64_t NowMs() override { return 0; }
};

sdl::InputEvent KeyDown(int scancode) {
  sdl::InputEvent e;
  e.kind = sdl::InputEvent::Kind::kKeyDown;
  e.scancode = scancode;
  return e;
}

// One frame as the loop runs it: events, the sample, then the toggle.
bool SampledToggle(GamepadManager& pads, const std::vector<sdl::InputEvent>& events, bool readPads) {
  // All events go in before the single Sample, so several presses in one list fall into the same
  // frame.
  for (const sdl::InputEvent& e : events) pads.HandleEvent(e);
  // A fresh state for each call: a toggle left from an earlier frame cannot be read again here.
  // Whatever lasts between frames lives in the manager, which the caller keeps.
  InputState frame;
  pads.Sample(frame, true, 0, readPads);
  return frame.panel_toggle != 0;
}

TEST(DevWindows, F10AndThePadsBackButtonOpenAndCloseTheSettingsWindow) {
  LoadBindings({});  // the default keys: F10 is the panel toggle
  OnePadLayer layer;
  GamepadManager pads(layer);
  pads.OpenConnected();
  // The arguments are the developer UI, the debug panel asked for at start, and whether there is a
  // window.
  DevWindowSwitches dev(true, false, true);
  constexpr int kF10 = 67;

  // PadsForGame is read while the arguments are built, before PanelToggle acts, so each sample
  // sees the windows as the frame before left them: pads readable for this press, withheld once
  // the settings window is open. The last argument says that no free camera flies.
  dev.PanelToggle(SampledToggle(pads, {KeyDown(kF10)}, dev.PadsForGame()), false);
  EXPECT_TRUE(dev.settingsShown()) << "F10 opens";
  dev.PanelToggle(SampledToggle(pads, {}, dev.PadsForGame()), false);
  EXPECT_TRUE(dev.settingsShown()) << "a frame without a press changes nothing";
  sdl::InputEvent back;
  back.kind = sdl::InputEvent::Kind::kPadButtonDown;
  back.pad = 1;
  back.button = sdl::kButtonBack;
  dev.PanelToggle(SampledToggle(pads, {back}, dev.PadsForGame()), false);
  EXPECT_FALSE(dev.settingsShown()) << "the pad's Back button closes, even with the pads kept from the game";
  // The window is closed before this frame. Counting both presses would open and close it again,
  // so finding it open shows that the sample carries a flag and not a count.
  dev.PanelToggle(SampledToggle(pads, {KeyDown(kF10), KeyDown(kF10)}, dev.PadsForGame()), false);
  EXPECT_TRUE(dev.settingsShown()) << "two presses before one sample are one toggle";
  // The window is open here, so a repeat taken for a press would show as a close.
  sdl::InputEvent repeat = KeyDown(kF10);
  repeat.repeat = true;
  dev.PanelToggle(SampledToggle(pads, {repeat}, dev.PadsForGame()), false);
  EXPECT_TRUE(dev.settingsShown()) << "a held key's repeats do not toggle";
  dev.PanelToggle(SampledToggle(pads, {KeyDown(kF10)}, dev.PadsForGame()), false);
  EXPECT_FALSE(dev.settingsShown());
}

TEST(DevWindows, ThePanelToggleActsOnlyUnderTheDeveloperUiWithAWindowAndNoFreeCamera) {
  struct Case {
    const char* what;
    bool devUi, window, freeCamera;
    bool opens;
  };
  // The first row is the one that opens. Each other row changes a single condition of it, so a
  // failure points to that condition.
  const Case cases[] = {
      {"--dev-ui with a window", true, true, false, true},
      {"without --dev-ui", false, true, false, false},
      {"headless", true, false, false, false},
      {"the free camera flies", true, true, true, false},
  };
  for (const Case& c : cases) {
    DevWindowSwitches dev(c.devUi, false, c.window);
    dev.PanelToggle(true, c.freeCamera);
    EXPECT_EQ(dev.settingsShown(), c.opens) << c.what;
    // In the first row the window is open by now and must stay so: the argument means a press, not
    // the wanted state of the window.
    dev.PanelToggle(false, c.freeCamera);
    EXPECT_EQ(dev.settingsShown(), c.opens) << c.what << ": no toggle, no change";
  }
}

// TabKey is given whether the key is down, frame by frame, and finds the press by comparing with
// the call before. The release below is therefore needed before a second press can count.
TEST(DevWindows, TabTogglesTheDebugPanelOnItsPressEdgeUnderTheDeveloperUi) {
  DevWindowSwitches dev(true, false, true);
  EXPECT_FALSE(dev.debugPanelShown());
  dev.TabKey(true);
  EXPECT_TRUE(dev.debugPanelShown());
  dev.TabKey(true);  // held
  EXPECT_TRUE(dev.debugPanelShown());
  dev.TabKey(false);
  dev.TabKey(true);
  EXPECT_FALSE(dev.debugPanelShown());

  // The false before the true makes this a real press edge, so only the missing developer UI can
  // keep the panel hidden.
  DevWindowSwitches plain(false, false, true);
  plain.TabKey(false);
  plain.TabKey(true);
  EXPECT_FALSE(plain.debugPanelShown()) << "Tab is the game's without --dev-ui";
}

TEST(DevWindows, DebugShowsThePanelFromTheStartOnlyWithAWindow) {
  EXPECT_TRUE(DevWindowSwitches(true, true, true).debugPanelShown());
  EXPECT_FALSE(DevWindowSwitches(true, true, false).debugPanelShown()) << "headless";
  EXPECT_FALSE(DevWindowSwitches(true, false, true).debugPanelShown()) << "--dev-ui alone";
}

TEST(DevWindows, OpenWindowsTakeTheMouseKeyboardAndPadsFromTheGame) {
  struct Case {
    const char* what;
    bool window, debug, settings, imguiWantsKeyboard;
    bool mouse, keyboard, pads, extras;
  };
  // Four inputs, then what the game keeps. The debug panel takes the mouse and the extras' keys
  // but leaves the pads, and takes the keyboard only when Dear ImGui wants it. The settings window
  // takes all four. Without a window the keyboard and the extras' keys are gone, while the mouse
  // and pad answers stay true.
  const Case cases[] = {
      {"both closed", true, false, false, false, true, true, true, true},
      {"both closed, Dear ImGui wanting keys changes nothing", true, false, false, true, true, true, true, true},
      {"debug panel, keyboard free", true, true, false, false, false, true, true, false},
      {"debug panel, Dear ImGui wants the keyboard", true, true, false, true, false, false, true, false},
      {"settings window", true, false, true, false, false, false, false, false},
      {"no window", false, false, false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    DevWindowSwitches dev(true, c.debug, c.window);
    // The constructor has no argument for the settings window, so it is opened by a toggle, which
    // needs the developer UI and a window; the row that asks for it has both.
    if (c.settings) dev.PanelToggle(true, false);
    const MouseFrameState mouse{
        .window = c.window, .debugPanel = dev.debugPanelShown(), .settingsWindow = dev.settingsShown()};
    EXPECT_EQ(GameplayCaptureAllowed(mouse), c.mouse) << c.what;
    EXPECT_EQ(dev.GameKeyboardFocus(c.imguiWantsKeyboard), c.keyboard) << c.what;
    EXPECT_EQ(dev.PadsForGame(), c.pads) << c.what;
    EXPECT_EQ(dev.ExtrasKeys(), c.extras) << c.what;
  }
}

}  // namespace
}  // namespace hv
