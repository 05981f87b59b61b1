// SDL's gamepad API shaped like the SDL3 calls (SDL_GetGamepads,
// SDL_OpenGamepad by joystick id, ...) over SDL2 2.26, so that a move to
// SDL3 changes only this layer. Pads are named by joystick instance ids only;
// SDL2's device indexes stay inside.
//
// Where SDL2 has no answer this layer gives SDL3's form: the connection is
// always "unknown", the power level has no percentage (-1), and the type
// texts are SDL3's names.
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
union SDL_Event;

namespace hv::sdl {

using JoystickId = std::uint32_t;
using Gamepad = _SDL_GameController;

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

// "2.26.5".
std::string GetVersionText();

// SDL2's events that the gamepad manager takes, in SDL3's shape: a pad added
// carries its joystick id (SDL2 gives a device index), every other pad event
// the pad's id.
struct InputEvent {
  enum class Kind {
    kNone, kKeyDown, kMouseMotion, kMouseButtonDown, kMouseWheel,
    kPadAxis, kPadButtonDown, kPadAdded, kPadRemoved, kPadGyro,
  };
  Kind kind = Kind::kNone;
  JoystickId pad = 0;
  int scancode = 0;
  bool repeat = false;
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
