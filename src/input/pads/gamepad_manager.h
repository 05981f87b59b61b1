// The one owner of live gamepads: opens the pads SDL lists and those plugged
// in later, closes the ones pulled out, turns SDL's key, mouse and pad
// events into the one-shot edges of the next sample, decides whose button
// prompts the UI draws, and drives the motors of the pad used last.
//
// The manager reaches SDL through PadLayer (the program's is SdlPadLayer), so
// tests can give it pads with any type, motors and clock.
//
// Keys and mouse buttons reach a sample through the action bindings
// (input/bindings); the gyro of one pad turns the camera or aims the light
// (GyroCalibrator). The key capture of the binding page takes the next key
// or mouse button press for a binding instead of the game. A pad's touchpad,
// pressed, is select on its left half and start on its right. In cursor
// mode the mouse moved without a key press gives the prompts back to the
// keyboard.
//
// Main thread only.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "input/pads/gyro_calibrator.h"
#include "input/state/input_state.h"
#include "platform/sdl_gamepad.h"

namespace hv {

using PadHandle = std::uintptr_t;  // 0: none

// What the manager asks of SDL's gamepad API.
class PadLayer {
 public:
  virtual ~PadLayer() = default;
  virtual std::vector<sdl::JoystickId> Gamepads() = 0;
  // 0 on failure, with SDL's reason in `error`.
  virtual PadHandle Open(sdl::JoystickId id, std::string& error) = 0;
  virtual void Close(PadHandle pad) = 0;
  virtual sdl::PadProperties Properties(PadHandle pad) = 0;
  virtual bool Button(PadHandle pad, int button) = 0;
  virtual std::int16_t Axis(PadHandle pad, int axis) = 0;
  // The fingers of the pad's touchpad 0; none for a pad without a touchpad.
  virtual std::vector<sdl::TouchFinger> TouchFingers(PadHandle) { return {}; }
  virtual void Rumble(PadHandle pad, std::uint16_t low, std::uint16_t high, std::uint32_t milliseconds) = 0;
  virtual void RumbleTriggers(PadHandle pad, std::uint16_t left, std::uint16_t right, std::uint32_t ms) = 0;
  // Switches the pad's gyro sensor; false with SDL's reason in `error`.
  virtual bool SetGyro(PadHandle pad, bool on, std::string& error) = 0;
  // SDL's millisecond clock.
  virtual std::uint64_t NowMs() = 0;
};

// SDL's own gamepads.
std::unique_ptr<PadLayer> MakeSdlPadLayer();

// In gameplay an arrow action whose first key is also a key of walking,
// zoom, act or a survival action is left to that action.
bool ArrowKeyTaken(std::uint8_t arrowAction);

// The console pad bit of an SDL gamepad button (0 for Back, Guide and the rest).
std::uint32_t PadButtonBit(int button);
// A Steam controller or Steam Deck (by USB vendor and product).
bool IsSteamFamilyPad(std::uint16_t vendor, std::uint16_t product);
// A pad's prompt family: Steam family 4 (A, B, X, Y); PlayStation types 1
// (no letters); Nintendo types 3 (B, A, Y, X); any other type 2 (A, B, X, Y).
PromptFamily PadPromptLabels(sdl::GamepadType type, std::uint16_t vendor, std::uint16_t product);
// "PlayStation", "Xbox", "Nintendo", "Steam", else "keyboard".
const char* PromptFamilyName(int family);
const char* ConnectionText(sdl::Connection connection);
std::string PowerText(sdl::PowerState state, int percent);
// The one-line description of a gamepad in the "gamepad opened" line and the
// listing.
std::string DescribePad(sdl::JoystickId id, const sdl::PadProperties& p);

class GamepadManager {
 public:
  explicit GamepadManager(PadLayer& layer) : layer_(layer) {}
  ~GamepadManager() { Close(); }
  GamepadManager(const GamepadManager&) = delete;
  GamepadManager& operator=(const GamepadManager&) = delete;

  // Settings, kept equal to hv.ini's by the frame loop.
  float mouseFactor = 0.0015f;
  float gamepadSensitivity = 1.0f;
  float deadZone = 0.102f;  // per axis
  bool vibration = true;
  bool extendedRumble = false;
  int promptStyle = 0;  // 0 follow the pad in use, 1 PlayStation, 2 Xbox, 3 Nintendo, 4 Steam
  bool sprintToggle = false;  // accessibility.sprint_toggle
  bool zoomToggle = false;    // accessibility.zoom_toggle
  // A menu is open (set by the frame loop before each sample). A menu is
  // sampled in cursor mode, except over an archive theater session, whose
  // mouse stays captured: that menu runs in gameplay mode and still reads
  // the arrows even where they walk.
  bool menuOpen = false;
  int gyroMode = 0;     // 0 off, 1 turns the camera, 2 aims the flashlight
  float gyroSensitivity = 1.0f;
  float gyroTightening = 4.0f;  // degrees per second
  std::map<std::string, std::array<float, 3>> gyroBias;  // [gyro_bias] by joystick GUID

  // The key capture of the key-binding page: while armed, the next key press
  // that is not a repeat (Escape cancels) or the next press of mouse button
  // 1 to 5 is captured for a binding instead of reaching the game; further
  // presses are swallowed until the page takes the capture. While armed no
  // key or mouse binding is held. A modifier (Ctrl, Shift, Alt, GUI) is
  // captured at its release, and only when it went down alone: Alt+Return
  // (the window mode) and Alt+Tab (the focus lost) bind nothing.
  struct KeyCapture {
    std::uint8_t armed = 0;
    std::uint8_t captured = 0;   // done: a press was captured (or Escape cancelled)
    std::uint8_t cancelled = 0;  // the Escape key ended the capture
    std::uint16_t scancode = 0;
    std::uint8_t mouseButton = 0;
    // The last capture taken by the page (Escape when it was cancelled): the
    // suppressed key and mouse button, which reach no binding while they stay
    // down, so the press that was bound does not also act in the game.
    std::uint16_t lastKey = 0;
    std::uint8_t lastMouseButton = 0;
  } keyCapture;
  // Arms the capture: captured, cancelled, scancode and button cleared.
  void ArmKeyCapture() {
    CancelKeyCapture();
    keyCapture.armed = 1;
    keyCapture.scancode = 0;
    keyCapture.mouseButton = 0;
  }
  // Clears armed, captured and cancelled.
  void CancelKeyCapture() {
    keyCapture.armed = 0;
    keyCapture.captured = 0;
    keyCapture.cancelled = 0;
    pendingModifier_ = 0;
  }
  // The page takes a finished capture: the captured key and button (Escape
  // and none when cancelled) become the suppressed ones; armed and captured
  // are cleared. Nothing when nothing was captured.
  void TakeKeyCapture();

  // The sprint and zoom toggle modes as the settings change them: the latch
  // of a mode that now needs holding is released at once, the other kept.
  void SetToggleModes(bool sprint, bool zoom) {
    sprintToggle = sprint;
    zoomToggle = zoom;
    if (!sprint) sprintLatch_ = false;
    if (!zoom) zoomLatch_ = false;
  }
  // Sprint or zoom held on by a toggle press.
  bool SprintLatched() const { return sprintLatch_; }
  bool ZoomLatched() const { return zoomLatch_; }

  // The gyro side.
  GyroCalibrator& Gyro() { return gyro_; }
  // A pad whose motion sensor is on (one that would not switch on sends
  // nothing to calibrate with).
  bool AnyPadHasGyro() const;
  // True once per new calibration result, with the pad's GUID.
  bool TakeGyroCalibration(std::string& guid, std::array<float, 3>& offset);

  // Opens every connected gamepad; "input: no gamepad connected" when none.
  void OpenConnected();
  void OpenPad(sdl::JoystickId id);
  void RemovePad(sdl::JoystickId id);
  // Stops the motors and closes every pad.
  void Close();
  void HandleEvent(const sdl::InputEvent& event);

  // Whether the last sample's pause press came from the keyboard: a key
  // bound to the pause action went down (a pad's Start does not count).
  bool KeyboardPausePressed() const { return keyboardPause_; }

  // Fills `state` (every field) from the pads and the event edges since the
  // last sample. `pads` false: the pads contribute nothing and their
  // recorded presses are dropped.
  void Sample(InputState& state, bool keyboard, int mode, bool pads);

  void SetPromptSource(const hv::PromptFamily& record, sdl::JoystickId pad);
  // The prompts to draw, after the prompt style.
  hv::PromptFamily PromptFamily() const;

  // The input script's keys (scancodes 1 to 511) and mouse buttons (1 to 5),
  // held until released and handled as real events.
  void ScriptKey(int scancode, bool down);
  void ScriptMouseButton(int button, bool down);
  // The input script's mouse motion: (dx, dy) added to each of the next
  // `samples` samples' gathered motion; a new call replaces a running one.
  void ScriptMouseMotion(float dx, float dy, int samples);

  void SetRumble(std::uint8_t low, std::uint8_t high);
  void SetTriggerRumble(std::uint8_t left, std::uint8_t right);

  // The stick of axes (x, y): each axis / 32767 clamped to [-1, 1], 0 at or
  // inside the dead zone.
  std::array<float, 2> ReadStick(PadHandle pad, int axisX, int axisY) const;

  std::size_t PadCount() const { return pads_.size(); }
  // The pad used last, or 0.
  PadHandle MostRecentPad() const;
  // What the layer tells of an open pad (name, path, ids, connection).
  sdl::PadProperties PropertiesOf(PadHandle pad) const { return layer_.Properties(pad); }

 private:
  struct Pad {
    PadHandle handle = 0;
    sdl::JoystickId id = 0;
    std::string name;
    std::uint32_t recorded = 0;  // raw bits of button-down events since the last sample
    std::uint64_t lastUsed = 0;
    hv::PromptFamily prompts;
    bool xHeld = false;
    bool bothTriggers = false;
    bool triggerRumble = false;
    bool l2 = false, r2 = false;  // trigger hysteresis
    // The same hysteresis over the trigger's axis events, so that a pull
    // and its release between two samples still records a press.
    bool l2Event = false, r2Event = false;
    bool hasGyro = false;
    bool gyroOn = false;
    bool gyroSensing = false;  // its sensor switched on: gyro events can come
    std::string guid;
    std::uint64_t lastGyroNs = 0;
  };

  bool KeyHeld(int scancode, bool keyboard) const;
  // A key bound to `action` went down since the last sample and reached the
  // bindings: an input script's, or the keyboard's while the sample may read
  // it (a developer window's text field takes Return, Backspace and Escape
  // as typing).
  bool ActionKeyWentDown(std::uint8_t action, bool keyboard) const;
  // At a sample: a pending modifier released since is captured; one whose
  // release the sample cannot see (`keyboard` false) is dropped.
  void TakePendingModifier(bool keyboard);
  bool ActionHeld(std::uint8_t action, bool keyboard, int mode, std::uint32_t mouseSet) const;
  Pad* Find(sdl::JoystickId id);
  Pad* Target();
  void UpdateGyroSensors();
  void HandleGyro(const sdl::InputEvent& e);
  // Select for a finger down left of x 0.4 on the pad's touchpad, start for
  // one right of 0.6.
  std::uint32_t TouchpadHalves(const Pad& pad) const;
  std::uint32_t PadButtons(Pad& pad);
  void ApplyRumble();
  void StopMotors(Pad& pad);

  PadLayer& layer_;
  std::vector<Pad> pads_;
  std::uint64_t useCounter_ = 0;

  // Event edges since the last sample.
  bool keyboardPause_ = false;  // the pause key's edge as the last sample saw it
  bool leftClick_ = false, rightClick_ = false, panelToggle_ = false, f9_ = false, f5_ = false, backButton_ = false;
  bool deviceUsed_ = false, lastWasPad_ = false;
  float wheel_ = 0.0f;
  std::uint32_t mouseWentDown_ = 0;  // bit n-1 for button n
  // Keys pressed since the last sample: a key tapped between two samples
  // (within one slow frame) is held for that sample.
  std::bitset<512> keyWentDown_;        // the keyboard's, when it is the game's
  std::bitset<512> scriptKeyWentDown_;  // an input script's
  std::array<float, 2> motion_{};
  float travel_ = 0.0f;  // the sum of |x| + |y| of the motion events

  // Between samples.
  std::uint32_t lastHeld_ = 0, lastRaw_ = 0, lastSurvival_ = 0;
  std::uint32_t fireMask_ = 0;  // fire and aim held when gameplay began, until released
  std::uint32_t mouseMask_ = 0;  // mouse buttons down when gameplay came back, until released
  std::uint32_t arrowsTaken_ = 0;  // arrow bits held while gameplay took them, until released
  // Return went down with Alt held: that press switches the window mode, so
  // it reaches no binding (and no key capture) until Return is released.
  bool altReturnHeld_ = false;
  // A modifier pressed alone while the capture is armed, captured at its
  // release (seen at a sample) unless another key or button goes down,
  // Alt+Return comes or the focus is lost first; 0: none.
  int pendingModifier_ = 0;
  bool pendingFromScript_ = false;  // pressed by the input script: its release is the script's
  int lastMode_ = -1;
  bool xKey_ = false;
  bool zoomLatch_ = false, zoomKeyLast_ = false;
  bool sprintLatch_ = false, sprintKeyLast_ = false;
  std::uint32_t cursorLast_ = 0, extra2Last_ = 0;

  // The gyro.
  GyroCalibrator gyro_;
  sdl::JoystickId gyroPad_ = 0;
  bool gyroFed_ = false;
  bool noGyroLogged_ = false;
  bool calibrationNew_ = false;
  std::string calibrationGuid_;
  std::array<float, 3> calibration_{};

  // The input script's devices.
  std::vector<bool> scriptKeys_ = std::vector<bool>(512);
  std::uint32_t scriptMouse_ = 0;
  std::array<float, 2> scriptMotion_{};
  int scriptMotionSamples_ = 0;

  // Prompts.
  hv::PromptFamily prompts_;
  sdl::JoystickId promptPad_ = 0;

  // Rumble bookkeeping.
  sdl::JoystickId rumblePad_ = 0;
  sdl::JoystickId loggedPad_ = 0;
  std::uint8_t wantLow_ = 0, wantHigh_ = 0, wantLeft_ = 0, wantRight_ = 0;
  std::uint8_t sentLow_ = 0, sentHigh_ = 0;
  std::uint32_t sentTriggers_ = 0;
  std::uint64_t motorSentMs_ = 0, triggerSentMs_ = 0;
  bool motorSent_ = false, triggerSent_ = false;
};

}  // namespace hv
