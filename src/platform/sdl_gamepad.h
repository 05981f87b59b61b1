// SDL's gamepad API shaped like the SDL3 calls (SDL_GetGamepads,
// SDL_OpenGamepad by joystick id, ...) over SDL2 2.26, so that a move to
// SDL3 changes only this layer. Pads are named by joystick instance ids only;
// SDL2's device indexes stay inside.
//
// Where SDL2 has no answer this layer gives SDL3's form: the connection is
// always "unknown", the power level has no percentage (-1), and the type
// texts are SDL3's names.
//
// SDL2's virtual joysticks have no touchpads or sensors: the layer keeps each
// virtual gamepad's touchpad button, finger and gyro itself, answers the
// touchpad and gyro calls for it and delivers its gyro as SDL's sensor events
// (SendVirtualGyro), so the rest of the program cannot tell it from a real pad.
//
// Main thread, with SDL's gamepad subsystem up.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct _SDL_GameController;
struct _SDL_Joystick;
union SDL_Event;

namespace hv::sdl {

using JoystickId = std::uint32_t;
using Gamepad = _SDL_GameController;
using Joystick = _SDL_Joystick;

// The joystick back ends that find real controllers; "0" switches each off.
inline constexpr std::array<const char*, 6> kRealJoystickHints = {
    "SDL_JOYSTICK_HIDAPI", "SDL_JOYSTICK_RAWINPUT", "SDL_JOYSTICK_DIRECTINPUT",
    "SDL_XINPUT_ENABLED",  "SDL_JOYSTICK_WGI",      "SDL_JOYSTICK_GAMEINPUT"};

// From now on the joystick and gamepad lists and the pad-added events show
// only virtual joysticks (SDL2 keeps its Linux evdev pads whatever the hints
// say).
void HideRealJoysticks();

// SDL3's gamepad types.
enum class GamepadType {
  kUnknown, kStandard, kXbox360, kXboxOne, kPs3, kPs4, kPs5,
  kSwitchPro, kJoyconLeft, kJoyconRight, kJoyconPair,
};
// SDL3's text of a type: "xbox360", "ps5", ...; empty for unknown.
const char* GamepadTypeText(GamepadType type);

enum class PowerState { kError, kUnknown, kOnBattery, kNoBattery, kCharging, kCharged };
enum class Connection { kInvalid, kUnknown, kWired, kWireless };

// SDL3's gamepad buttons and axes (same numbers as SDL2's).
enum GamepadButton : int {
  kButtonSouth, kButtonEast, kButtonWest, kButtonNorth, kButtonBack, kButtonGuide, kButtonStart,
  kButtonLeftStick, kButtonRightStick, kButtonLeftShoulder, kButtonRightShoulder, kButtonDpadUp,
  kButtonDpadDown, kButtonDpadLeft, kButtonDpadRight, kButtonMisc1, kButtonPaddle1, kButtonPaddle2,
  kButtonPaddle3, kButtonPaddle4, kButtonTouchpad, kButtonCount
};
enum GamepadAxis : int { kAxisLeftX, kAxisLeftY, kAxisRightX, kAxisRightY, kAxisLeftTrigger, kAxisRightTrigger };

// The gamepads connected now.
std::vector<JoystickId> GetGamepads();
// Every joystick connected now, gamepad or not.
std::vector<JoystickId> GetJoysticks();
bool IsGamepad(JoystickId id);

// Null on failure; GetError() tells why.
Gamepad* OpenGamepad(JoystickId id);
void CloseGamepad(Gamepad* pad);
JoystickId GetGamepadId(Gamepad* pad);

bool GetGamepadButton(Gamepad* pad, int button);
std::int16_t GetGamepadAxis(Gamepad* pad, int axis);
bool RumbleGamepad(Gamepad* pad, std::uint16_t low, std::uint16_t high, std::uint32_t milliseconds);
bool RumbleGamepadTriggers(Gamepad* pad, std::uint16_t left, std::uint16_t right, std::uint32_t milliseconds);
// Switches the pad's gyro sensor; false with GetError() on failure.
bool SetGamepadGyroEnabled(Gamepad* pad, bool on);

// What a listing and the "gamepad opened" line tell of a pad.
struct PadProperties {
  std::string name, path, serial, mapping, guid;
  GamepadType type = GamepadType::kUnknown;
  Connection connection = Connection::kUnknown;
  PowerState power = PowerState::kUnknown;
  int powerPercent = -1;
  std::uint16_t vendor = 0, product = 0;
  int playerIndex = -1;
  int touchpads = 0;
  bool rumble = false, triggerRumble = false, gyro = false, isVirtual = false;
};
PadProperties GetGamepadProperties(Gamepad* pad);
// A joystick's id-based facts without opening it (name, path, vendor,
// product, virtual; mapping when SDL has one).
PadProperties GetJoystickPropertiesForId(JoystickId id);

// A virtual joystick of the gamepad type.
struct VirtualPadDesc {
  const char* name = "";
  std::uint16_t vendor = 0, product = 0;
  std::uint32_t buttonMask = 0;  // by SDL gamepad button; the touchpad is bit kButtonTouchpad
  std::uint32_t axisMask = 0;    // by SDL gamepad axis
  int touchpadFingers = 0;       // one touchpad with this many fingers; 0: none
  float gyroRateHz = 0.0f;       // 0: no gyro
  // Called when the program rumbles the pad; 0 for success.
  int (*rumble)(void* user, std::uint16_t low, std::uint16_t high) = nullptr;
  void* user = nullptr;
};
// The new joystick's id, or 0 (GetError says why).
JoystickId AttachVirtualJoystick(const VirtualPadDesc& desc);
bool DetachVirtualJoystick(JoystickId id);
// Null on failure; GetError() tells why.
Joystick* OpenJoystick(JoystickId id);
void CloseJoystick(Joystick* joystick);
// Joystick buttons of a virtual pad are numbered in the order of its mask's bits.
void SetJoystickVirtualButton(Joystick* joystick, int button, bool down);
void SetJoystickVirtualAxis(Joystick* joystick, int axis, std::int16_t value);
void SetJoystickVirtualTouchpad(Joystick* joystick, int touchpad, int finger, bool down, float x, float y,
                                float pressure);
// Queues a gyro reading (rad/s) of a virtual pad as SDL's sensor event.
void SendVirtualGyro(Joystick* joystick, std::uint64_t timestampNs, const std::array<float, 3>& rate);
// Reads every open joystick now, queueing the events of what changed since
// the last read (SDL otherwise reads them when the events are pumped).
void UpdateJoysticks();

// A virtual pad's touchpad finger as the layer keeps it.
struct TouchFinger {
  bool down = false;
  float x = 0.0f, y = 0.0f, pressure = 0.0f;
};
// Every finger of touchpad 0 of a pad (a virtual pad has one); empty for a
// pad without a touchpad.
std::vector<TouchFinger> GetGamepadTouchFingers(Gamepad* pad);

// "2.26.5".
std::string GetVersionText();

// SDL2's events that the gamepad manager takes, in SDL3's shape: a pad added
// carries its joystick id (SDL2 gives a device index), every other pad event
// the pad's id. The mouse events SDL makes of a touch are dropped while
// SDL is told to make none (SetTouchMakesMouseEvents(false)): those queued
// before it was told so never act either.
struct InputEvent {
  enum class Kind {
    kNone, kKeyDown, kMouseMotion, kMouseButtonDown, kMouseWheel,
    kPadAxis, kPadButtonDown, kPadAdded, kPadRemoved, kPadGyro,
    kFocusLost,  // a window of the program lost the keyboard focus
  };
  Kind kind = Kind::kNone;
  JoystickId pad = 0;
  int scancode = 0;
  bool repeat = false;
  std::uint16_t mod = 0;  // the modifiers held with a key (SDL's KMOD bits)
  int button = 0;  // mouse button (1..) or gamepad button
  int axis = 0;
  int value = 0;   // axis value
  float x = 0.0f, y = 0.0f;  // motion (xrel, yrel) or wheel
  bool flipped = false;      // the wheel's direction is flipped
  std::array<float, 3> gyro{};    // rad/s
  std::uint64_t sensorTimeNs = 0;  // the sensor's own clock
};
InputEvent TranslateEvent(const SDL_Event& event);

// Drains SDL's event queue, handing each event that TranslateEvent knows to
// `each`; true when one of the events asked to quit or to close a window.
bool PumpInputEvents(const std::function<void(const InputEvent&)>& each);

}  // namespace hv::sdl
