// The switches of the developer windows in the frame loop: the debug panel
// ("Game", "View" and "Renderer"), shown from the start with --debug in a run
// with a window and toggled by Tab under --dev-ui, and the "Settings (F10)"
// window, opened and closed by the frame input's panel toggle (F10 or a pad's
// View/Share/Create button) under --dev-ui with a window while the free
// camera is off. What the windows take from the game while they are up (the
// keyboard, the pads) is answered here too; that they free the mouse is one
// of the frame's mouse rules (GameplayCaptureAllowed, app/loop/mouse_capture.h).
//
// Pure state; the loop reads the keys and lays the windows out. Main thread.
#pragma once

namespace hv {

class DevWindowSwitches {
 public:
  // `devUi`: --dev-ui or --debug; `debugPanel`: --debug; `window`: the run
  // has a game window.
  DevWindowSwitches(bool devUi, bool debugPanel, bool window)
      : devUi_(devUi), window_(window), debugPanelShown_(debugPanel && window) {}

  // Before the frame's input is sampled: a Tab press (down now, up in the
  // last frame) shows or hides the debug panel under --dev-ui.
  void TabKey(bool tabDown);
  // After the sample: the frame input's panel toggle opens or closes the
  // settings window under --dev-ui with a window, unless the free camera flies.
  void PanelToggle(bool toggle, bool freeCamera);

  bool debugPanelShown() const { return debugPanelShown_; }
  bool settingsShown() const { return settingsShown_; }

  // Whether the game gets the keyboard: never without a window or while the
  // settings window is open; with the debug panel shown only while Dear
  // ImGui does not want the keyboard.
  bool GameKeyboardFocus(bool imguiWantsKeyboard) const;
  // The pads are read for the game while the settings window is closed.
  bool PadsForGame() const { return !settingsShown_; }
  // The extras keys (photo mode, the free camera, the flashlight, ...) may
  // act: the developer windows leave the keyboard to the game (a window, the
  // settings window closed) and the debug panel is closed.
  bool ExtrasKeys() const { return window_ && !settingsShown_ && !debugPanelShown_; }

 private:
  bool devUi_;
  bool window_;
  bool debugPanelShown_;
  bool settingsShown_ = false;
  bool tabWasDown_ = false;
};

}  // namespace hv
