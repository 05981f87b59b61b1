#include "platform/sdl_gamepad.h"

#include <SDL.h>

namespace hv::sdl {
namespace {

int DeviceIndexOf(JoystickId id) {
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (static_cast<JoystickId>(SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
  }
  return -1;
}

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

GamepadType TypeOf(SDL_GameControllerType t) {
  switch (t) {
    case SDL_CONTROLLER_TYPE_XBOX360: return GamepadType::kXbox360;
    case SDL_CONTROLLER_TYPE_XBOXONE: return GamepadType::kXboxOne;
    case SDL_CONTROLLER_TYPE_PS3: return GamepadType::kPs3;
    case SDL_CONTROLLER_TYPE_PS4: return GamepadType::kPs4;
    case SDL_CONTROLLER_TYPE_PS5: return GamepadType::kPs5;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return GamepadType::kSwitchPro;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return GamepadType::kJoyconLeft;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return GamepadType::kJoyconRight;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return GamepadType::kJoyconPair;
    case SDL_CONTROLLER_TYPE_UNKNOWN: return GamepadType::kUnknown;
    default: return GamepadType::kStandard;
  }
}

PowerState PowerOf(SDL_JoystickPowerLevel level) {
  switch (level) {
    case SDL_JOYSTICK_POWER_UNKNOWN: return PowerState::kUnknown;
    case SDL_JOYSTICK_POWER_WIRED: return PowerState::kNoBattery;
    case SDL_JOYSTICK_POWER_EMPTY:
    case SDL_JOYSTICK_POWER_LOW:
    case SDL_JOYSTICK_POWER_MEDIUM:
    case SDL_JOYSTICK_POWER_FULL: return PowerState::kOnBattery;
    default: return PowerState::kUnknown;
  }
}

}  // namespace

const char* GamepadTypeText(GamepadType type) {
  switch (type) {
    case GamepadType::kStandard: return "standard";
    case GamepadType::kXbox360: return "xbox360";
    case GamepadType::kXboxOne: return "xboxone";
    case GamepadType::kPs3: return "ps3";
    case GamepadType::kPs4: return "ps4";
    case GamepadType::kPs5: return "ps5";
    case GamepadType::kSwitchPro: return "switchpro";
    case GamepadType::kJoyconLeft: return "joyconleft";
    case GamepadType::kJoyconRight: return "joyconright";
    case GamepadType::kJoyconPair: return "joyconpair";
    case GamepadType::kUnknown: break;
  }
  return "";
}

std::vector<JoystickId> GetJoysticks() {
  std::vector<JoystickId> ids;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) ids.push_back(static_cast<JoystickId>(SDL_JoystickGetDeviceInstanceID(i)));
  return ids;
}

std::vector<JoystickId> GetGamepads() {
  std::vector<JoystickId> ids;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (SDL_IsGameController(i)) ids.push_back(static_cast<JoystickId>(SDL_JoystickGetDeviceInstanceID(i)));
  }
  return ids;
}

bool IsGamepad(JoystickId id) {
  const int index = DeviceIndexOf(id);
  return index >= 0 && SDL_IsGameController(index);
}

Gamepad* OpenGamepad(JoystickId id) {
  const int index = DeviceIndexOf(id);
  if (index < 0) {
    SDL_SetError("no joystick with id %u", static_cast<unsigned>(id));
    return nullptr;
  }
  return SDL_GameControllerOpen(index);
}

void CloseGamepad(Gamepad* pad) {
  if (pad != nullptr) SDL_GameControllerClose(pad);
}

JoystickId GetGamepadId(Gamepad* pad) {
  return static_cast<JoystickId>(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)));
}

bool GetGamepadButton(Gamepad* pad, int button) {
  return SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(button)) != 0;
}

std::int16_t GetGamepadAxis(Gamepad* pad, int axis) {
  return SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(axis));
}

bool RumbleGamepad(Gamepad* pad, std::uint16_t low, std::uint16_t high, std::uint32_t milliseconds) {
  return SDL_GameControllerRumble(pad, low, high, milliseconds) == 0;
}

bool RumbleGamepadTriggers(Gamepad* pad, std::uint16_t left, std::uint16_t right, std::uint32_t milliseconds) {
  return SDL_GameControllerRumbleTriggers(pad, left, right, milliseconds) == 0;
}

bool SetGamepadGyroEnabled(Gamepad* pad, bool on) {
  return SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) == 0;
}

PadProperties GetGamepadProperties(Gamepad* pad) {
  PadProperties p;
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
  p.name = Text(SDL_GameControllerName(pad));
  p.path = Text(SDL_GameControllerPath(pad));
  p.serial = Text(SDL_GameControllerGetSerial(pad));
  if (char* m = SDL_GameControllerMapping(pad)) {
    p.mapping = m;
    SDL_free(m);
  }
  char guid[33] = {};
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(joystick), guid, sizeof guid);
  p.guid = guid;
  p.type = TypeOf(SDL_GameControllerGetType(pad));
  p.power = PowerOf(SDL_JoystickCurrentPowerLevel(joystick));
  p.vendor = SDL_GameControllerGetVendor(pad);
  p.product = SDL_GameControllerGetProduct(pad);
  p.playerIndex = SDL_GameControllerGetPlayerIndex(pad);
  p.touchpads = SDL_GameControllerGetNumTouchpads(pad);
  p.rumble = SDL_GameControllerHasRumble(pad) == SDL_TRUE;
  p.triggerRumble = SDL_GameControllerHasRumbleTriggers(pad) == SDL_TRUE;
  p.gyro = SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO) == SDL_TRUE;
  const int index = DeviceIndexOf(GetGamepadId(pad));
  p.isVirtual = index >= 0 && SDL_JoystickIsVirtual(index) == SDL_TRUE;
  return p;
}

PadProperties GetJoystickPropertiesForId(JoystickId id) {
  PadProperties p;
  const int index = DeviceIndexOf(id);
  if (index < 0) return p;
  p.name = Text(SDL_JoystickNameForIndex(index));
  p.path = Text(SDL_JoystickPathForIndex(index));
  p.vendor = SDL_JoystickGetDeviceVendor(index);
  p.product = SDL_JoystickGetDeviceProduct(index);
  p.isVirtual = SDL_JoystickIsVirtual(index) == SDL_TRUE;
  if (char* m = SDL_GameControllerMappingForDeviceIndex(index)) {
    p.mapping = m;
    SDL_free(m);
  }
  return p;
}

std::string GetVersionText() {
  SDL_version v;
  SDL_GetVersion(&v);
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

InputEvent TranslateEvent(const SDL_Event& e) {
  InputEvent out;
  using Kind = InputEvent::Kind;
  switch (e.type) {
    case SDL_KEYDOWN:
      out.kind = Kind::kKeyDown;
      out.scancode = e.key.keysym.scancode;
      out.repeat = e.key.repeat != 0;
      break;
    case SDL_MOUSEMOTION:
      out.kind = Kind::kMouseMotion;
      out.x = static_cast<float>(e.motion.xrel);
      out.y = static_cast<float>(e.motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
      out.kind = Kind::kMouseButtonDown;
      out.button = e.button.button;
      break;
    case SDL_MOUSEWHEEL:
      out.kind = Kind::kMouseWheel;
      out.x = e.wheel.preciseX;
      out.y = e.wheel.preciseY;
      out.flipped = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
      break;
    case SDL_CONTROLLERAXISMOTION:
      out.kind = Kind::kPadAxis;
      out.pad = static_cast<JoystickId>(e.caxis.which);
      out.axis = e.caxis.axis;
      out.value = e.caxis.value;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      out.kind = Kind::kPadButtonDown;
      out.pad = static_cast<JoystickId>(e.cbutton.which);
      out.button = e.cbutton.button;
      break;
    case SDL_CONTROLLERSENSORUPDATE:
      if (e.csensor.sensor != SDL_SENSOR_GYRO) break;
      out.kind = Kind::kPadGyro;
      out.pad = static_cast<JoystickId>(e.csensor.which);
      out.gyro = {e.csensor.data[0], e.csensor.data[1], e.csensor.data[2]};
      out.sensorTimeNs = e.csensor.timestamp_us * 1000u;  // SDL2 gives microseconds
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // SDL2 names the new pad by its device index.
      out.kind = Kind::kPadAdded;
      out.pad = static_cast<JoystickId>(SDL_JoystickGetDeviceInstanceID(e.cdevice.which));
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      out.kind = Kind::kPadRemoved;
      out.pad = static_cast<JoystickId>(e.cdevice.which);
      break;
    default:
      break;
  }
  return out;
}

bool PumpInputEvents(const std::function<void(const InputEvent&)>& each) {
  bool close = false;
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
    if (e.type == SDL_QUIT) close = true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
    const InputEvent input = TranslateEvent(e);
    if (input.kind != InputEvent::Kind::kNone) each(input);
  }
  return close;
}

}  // namespace hv::sdl
