/*
 * Finds, opens, reads and simulates gamepads on top of SDL2 and turns SDL events into InputEvent
 * values. Callers hold stable ids, which are looked up as SDL2 device indices at each use, because
 * the indices shift when devices come and go. Virtual pads have an extra record, made by
 * AttachVirtualJoystick and dropped by DetachVirtualJoystick, for the touchpad and gyro data that
 * the getters then answer from. Virtual touchpad presses and gyro readings are pushed into SDL's
 * queue, so they reach PumpInputEvents by the same path as real input. The records and the hide
 * flag are shared without a lock.
 */
#include "platform/sdl_gamepad.h"
#include "platform/sdl_hid.h"

#include <SDL.h>

#include <algorithm>
#include <bit>

namespace hv::sdl {
namespace {

// SDL2's instance ids start at 0, SDL3's at 1 with 0 for none: the layer
// hands out SDL2's id + 1, so 0 never names a pad (SDL2's -1 becomes 0).
JoystickId ToId(SDL_JoystickID id) { return static_cast<JoystickId>(id) + 1u; }
// The inverse of ToId, for events pushed into SDL's queue: id 3 goes out as 2, and TranslateEvent
// makes it 3 again.
SDL_JoystickID ToSdl(JoystickId id) { return static_cast<SDL_JoystickID>(id - 1u); }

// What SDL2 does not keep of a virtual gamepad.
struct VirtualExtras {
  // The key of the record, in this layer's numbering and not SDL2's.
  JoystickId id = 0;
  int touchpadButton = -1;  // joystick button index of the touchpad button; -1: no touchpad
  bool touchpadDown = false;
  TouchFinger finger;
  bool gyro = false;
};
std::vector<VirtualExtras>& Virtuals() {
  static std::vector<VirtualExtras> v;  // main thread only, like SDL's joystick calls
  return v;
}
// The pointer leads into the vector, so attaching or detaching a virtual pad can invalidate it;
// use it at once and do not keep it. Null means that the id has no record, as with real pads.
VirtualExtras* FindVirtual(JoystickId id) {
  for (VirtualExtras& v : Virtuals()) {
    if (v.id == id) return &v;
  }
  return nullptr;
}
bool g_hideReal = false;

JoystickId IdOf(Joystick* joystick) { return ToId(SDL_JoystickInstanceID(joystick)); }
// Hidden from the lists and the pad-added events.
bool HiddenIndex(int index) { return g_hideReal && SDL_JoystickIsVirtual(index) != SDL_TRUE; }

// Searches all devices, hidden ones included, so callers that must respect hiding test HiddenIndex
// themselves. The index holds only until the device list next changes.
int DeviceIndexOf(JoystickId id) {
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (ToId(SDL_JoystickGetDeviceInstanceID(i)) == id) return i;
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
    // Types that SDL knows but this list does not name, such as SDL_CONTROLLER_TYPE_VIRTUAL, count
    // as standard pads; only SDL's own "unknown" stays unknown.
    default: return GamepadType::kStandard;
  }
}

PowerState PowerOf(SDL_JoystickPowerLevel level) {
  switch (level) {
    case SDL_JOYSTICK_POWER_UNKNOWN: return PowerState::kUnknown;
    case SDL_JOYSTICK_POWER_WIRED: return PowerState::kNoBattery;
    // SDL2 gives a coarse charge level here; each level means that the pad runs on its battery,
    // and the level itself is dropped.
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
    // Leaves the switch for the empty text below. With no default label, a compiler can warn when
    // a new type is missing here.
    case GamepadType::kUnknown: break;
  }
  return "";
}

// Only sets the flag, and nothing here clears it again. Pads that are already open stay open;
// lists, IsGamepad, OpenGamepad and pad-added events respect it from the next call on.
void HideRealJoysticks() { g_hideReal = true; }

std::vector<JoystickId> GetJoysticks() {
  std::vector<JoystickId> ids;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (!HiddenIndex(i)) ids.push_back(ToId(SDL_JoystickGetDeviceInstanceID(i)));
  }
  return ids;
}

std::vector<JoystickId> GetGamepads() {
  std::vector<JoystickId> ids;
  const int n = SDL_NumJoysticks();
  for (int i = 0; i < n; ++i) {
    if (SDL_IsGameController(i) && !HiddenIndex(i)) {
      ids.push_back(ToId(SDL_JoystickGetDeviceInstanceID(i)));
    }
  }
  return ids;
}

bool IsGamepad(JoystickId id) {
  const int index = DeviceIndexOf(id);
  return index >= 0 && SDL_IsGameController(index) && !HiddenIndex(index);
}

// A hidden pad is refused with the same error as an unknown id. SDL counts the opens of a pad and
// returns the same object for a second one, so each successful open needs its own CloseGamepad.
Gamepad* OpenGamepad(JoystickId id) {
  const int index = DeviceIndexOf(id);
  if (index < 0 || HiddenIndex(index)) {
    SDL_SetError("no joystick with id %u", static_cast<unsigned>(id));
    return nullptr;
  }
  return SDL_GameControllerOpen(index);
}

void CloseGamepad(Gamepad* pad) {
  if (pad != nullptr) SDL_GameControllerClose(pad);
}

// SDL gives -1 for a pad it does not accept, which ToId turns into 0, the id of no pad.
JoystickId GetGamepadId(Gamepad* pad) {
  return ToId(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)));
}

bool GetGamepadButton(Gamepad* pad, int button) {
  if (button == kButtonTouchpad) {
    // Only a virtual pad that has a touchpad is answered from its record; for real pads, and
    // virtual ones without a touchpad, the question goes on to SDL.
    if (const VirtualExtras* v = FindVirtual(GetGamepadId(pad)); v != nullptr && v->touchpadButton >= 0) {
      return v->touchpadDown;
    }
  }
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
  // A virtual pad is settled here and never reaches SDL. `on` plays no part for it, as
  // SendVirtualGyro looks only at whether the pad was attached with a gyro.
  if (const VirtualExtras* v = FindVirtual(GetGamepadId(pad))) {
    if (v->gyro) return true;  // the layer sends its readings whenever the script sets them
    SDL_SetError("That operation is not supported");
    return false;
  }
  return SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) == 0;
}

PadProperties GetGamepadProperties(Gamepad* pad) {
  PadProperties p;
  SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
  p.name = Text(SDL_GameControllerName(pad));
  p.path = Text(SDL_GameControllerPath(pad));
  // SDL2 does not tell the connection: the bus of the pad's hidraw device
  // does (Bluetooth wireless, USB wired; unknown for other paths).
  switch (HidBusTypeOfPath(p.path)) {
    case HidBusType::Bluetooth: p.connection = Connection::kWireless; break;
    case HidBusType::Usb: p.connection = Connection::kWired; break;
    default: break;
  }
  p.serial = Text(SDL_GameControllerGetSerial(pad));
  // SDL allocates the mapping text for the caller, so it is copied and then released with
  // SDL_free.
  if (char* m = SDL_GameControllerMapping(pad)) {
    p.mapping = m;
    SDL_free(m);
  }
  // A GUID is written as 32 hex digits, plus one byte for the terminating zero.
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
  // A pad that is open but no longer listed has no index and is reported as not virtual.
  const int index = DeviceIndexOf(GetGamepadId(pad));
  p.isVirtual = index >= 0 && SDL_JoystickIsVirtual(index) == SDL_TRUE;
  // Must follow the SDL queries above, because it replaces their touchpad and gyro answers with
  // what the pad was attached with.
  if (const VirtualExtras* v = FindVirtual(GetGamepadId(pad))) {
    p.touchpads = v->touchpadButton >= 0 ? 1 : 0;
    p.gyro = v->gyro;
  }
  return p;
}

std::vector<TouchFinger> GetGamepadTouchFingers(Gamepad* pad) {
  std::vector<TouchFinger> fingers;
  if (const VirtualExtras* v = FindVirtual(GetGamepadId(pad))) {
    // The one finger is listed even when it is lifted; its `down` tells the two apart. An empty
    // list therefore means that the pad has no touchpad.
    if (v->touchpadButton >= 0) fingers.push_back(v->finger);
    return fingers;
  }
  if (SDL_GameControllerGetNumTouchpads(pad) < 1) return fingers;
  // Only the first touchpad is read, even on a pad with more.
  const int n = SDL_GameControllerGetNumTouchpadFingers(pad, 0);
  for (int i = 0; i < n; ++i) {
    TouchFinger f;
    Uint8 state = 0;
    // A finger that cannot be read is left out, so a position in the result need not equal SDL's
    // finger number.
    if (SDL_GameControllerGetTouchpadFinger(pad, 0, i, &state, &f.x, &f.y, &f.pressure) != 0) continue;
    f.down = state != 0;
    fingers.push_back(f);
  }
  return fingers;
}

// Returns the new pad's id, or 0 when SDL refuses it. SDL calls d.rumble later with d.user, so
// whatever d.user points to must live until the pad is detached.
JoystickId AttachVirtualJoystick(const VirtualPadDesc& d) {
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;  // SDL2 wants the version here, SDL3 the size
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  // The counts come from the masks so that they cannot disagree: an axis mask of 0x3F has six bits
  // set and gives six axes.
  desc.naxes = static_cast<Uint16>(std::popcount(d.axisMask));
  desc.nbuttons = static_cast<Uint16>(std::popcount(d.buttonMask));
  desc.vendor_id = d.vendor;
  desc.product_id = d.product;
  desc.button_mask = d.buttonMask;
  desc.axis_mask = d.axisMask;
  desc.name = d.name;
  desc.userdata = d.user;
  desc.Rumble = d.rumble;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index < 0) return 0;
  // SDL2 answers with a device index, which shifts as joysticks come and go.
  const auto id = ToId(SDL_JoystickGetDeviceInstanceID(index));
  VirtualExtras extras;
  extras.id = id;
  // The touchpad needs both a finger and its button in the mask; with only one of them the pad
  // counts as having none.
  if (d.touchpadFingers > 0 && (d.buttonMask & (1u << kButtonTouchpad)) != 0) {
    // Joystick buttons are numbered by the set bits of the mask, without gaps, so the touchpad
    // button's index is the number of set bits below its own. If bits 0 to 3 are the only ones set
    // below it, its index is 4.
    extras.touchpadButton = std::popcount(d.buttonMask & ((1u << kButtonTouchpad) - 1u));
  }
  extras.gyro = d.gyroRateHz > 0.0f;
  Virtuals().push_back(extras);
  return id;
}

// The record goes first, so it is removed even when SDL no longer lists the joystick and the
// answer is false.
bool DetachVirtualJoystick(JoystickId id) {
  auto& v = Virtuals();
  v.erase(std::remove_if(v.begin(), v.end(), [id](const VirtualExtras& e) { return e.id == id; }), v.end());
  const int index = DeviceIndexOf(id);
  if (index < 0) {
    SDL_SetError("no joystick with id %u", static_cast<unsigned>(id));
    return false;
  }
  return SDL_JoystickDetachVirtual(index) == 0;
}

// Unlike OpenGamepad, this does not test for hidden devices.
Joystick* OpenJoystick(JoystickId id) {
  const int index = DeviceIndexOf(id);
  if (index < 0) {
    SDL_SetError("no joystick with id %u", static_cast<unsigned>(id));
    return nullptr;
  }
  return SDL_JoystickOpen(index);
}

void CloseJoystick(Joystick* joystick) {
  if (joystick != nullptr) SDL_JoystickClose(joystick);
}

// `button` is the joystick's gapless index, not a gamepad button number. SDL takes over a virtual
// button at its next joystick update (UpdateJoysticks or an event pump), whereas the touchpad
// button's record and event change at once.
void SetJoystickVirtualButton(Joystick* joystick, int button, bool down) {
  SDL_JoystickSetVirtualButton(joystick, button, down ? SDL_PRESSED : SDL_RELEASED);
  VirtualExtras* v = FindVirtual(IdOf(joystick));
  // Setting the state the button already has pushes no second event.
  if (v == nullptr || button != v->touchpadButton || v->touchpadDown == down) return;
  // SDL2 maps no gamepad button to it: the layer reports SDL3's touchpad button.
  v->touchpadDown = down;
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
  // SDL events carry SDL2's instance id, so the layer's id is converted back; TranslateEvent adds
  // the 1 again for every pad event.
  e.cbutton.which = ToSdl(v->id);
  e.cbutton.button = static_cast<Uint8>(kButtonTouchpad);
  e.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
  SDL_PushEvent(&e);
}

void UpdateJoysticks() { SDL_JoystickUpdate(); }

void SetJoystickVirtualAxis(Joystick* joystick, int axis, std::int16_t value) {
  SDL_JoystickSetVirtualAxis(joystick, axis, value);
}

// Stores the finger without sending an event; a reader sees it on its next GetGamepadTouchFingers.
// One finger on one touchpad is kept, and other numbers are ignored.
void SetJoystickVirtualTouchpad(Joystick* joystick, int touchpad, int finger, bool down, float x, float y,
                                float pressure) {
  VirtualExtras* v = FindVirtual(IdOf(joystick));
  if (v == nullptr || v->touchpadButton < 0 || touchpad != 0 || finger != 0) return;
  v->finger = {down, x, y, pressure};
}

void SendVirtualGyro(Joystick* joystick, std::uint64_t timestampNs, const std::array<float, 3>& rate) {
  const VirtualExtras* v = FindVirtual(IdOf(joystick));
  if (v == nullptr || !v->gyro) return;
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_CONTROLLERSENSORUPDATE;
  e.csensor.which = ToSdl(v->id);
  e.csensor.sensor = SDL_SENSOR_GYRO;
  // The event's data field holds exactly three floats, the same as `rate`.
  std::copy(rate.begin(), rate.end(), e.csensor.data);
  // Whole microseconds only: 1234567 ns is sent as 1234 us and comes out of TranslateEvent as
  // 1234000 ns.
  e.csensor.timestamp_us = timestampNs / 1000u;
  SDL_PushEvent(&e);
}

// Reads what SDL tells of a device without opening it. Fields not set here keep their defaults,
// and an unknown id gives nothing but defaults. Hidden devices are described too.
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

namespace {

// A mouse event SDL made of a touch, while touches are meant to make none.
bool DroppedTouchMouse(Uint32 which) {
  // Events of a real mouse fail the first test and cost no hint look-up. An unset hint reads as
  // true, which keeps the events.
  return which == SDL_TOUCH_MOUSEID && SDL_GetHintBoolean(SDL_HINT_TOUCH_MOUSE_EVENTS, SDL_TRUE) == SDL_FALSE;
}

}  // namespace

// Each case sets `kind` only once the event is accepted; one that breaks earlier, or has no case,
// keeps the default kind, which PumpInputEvents skips. Key and button releases have no case, so a
// pad button's release is seen by polling GetGamepadButton.
InputEvent TranslateEvent(const SDL_Event& e) {
  InputEvent out;
  using Kind = InputEvent::Kind;
  switch (e.type) {
    case SDL_KEYDOWN:
      out.kind = Kind::kKeyDown;
      out.scancode = e.key.keysym.scancode;
      out.repeat = e.key.repeat != 0;
      out.mod = e.key.keysym.mod;
      break;
    case SDL_MOUSEMOTION:
      if (DroppedTouchMouse(e.motion.which)) break;
      out.kind = Kind::kMouseMotion;
      // Movement since the last motion event, not the pointer's position.
      out.x = static_cast<float>(e.motion.xrel);
      out.y = static_cast<float>(e.motion.yrel);
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (DroppedTouchMouse(e.button.which)) break;
      out.kind = Kind::kMouseButtonDown;
      out.button = e.button.button;
      break;
    case SDL_MOUSEWHEEL:
      if (DroppedTouchMouse(e.wheel.which)) break;
      out.kind = Kind::kMouseWheel;
      // The precise values keep the fractions of a notch that smooth wheels and trackpads report.
      // They are passed on as SDL gives them, with `flipped` beside them for the receiver to
      // weigh.
      out.x = e.wheel.preciseX;
      out.y = e.wheel.preciseY;
      out.flipped = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED;
      break;
    case SDL_CONTROLLERAXISMOTION:
      out.kind = Kind::kPadAxis;
      out.pad = ToId(e.caxis.which);
      out.axis = e.caxis.axis;
      out.value = e.caxis.value;
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      out.kind = Kind::kPadButtonDown;
      out.pad = ToId(e.cbutton.which);
      out.button = e.cbutton.button;
      break;
    case SDL_CONTROLLERSENSORUPDATE:
      if (e.csensor.sensor != SDL_SENSOR_GYRO) break;
      out.kind = Kind::kPadGyro;
      out.pad = ToId(e.csensor.which);
      out.gyro = {e.csensor.data[0], e.csensor.data[1], e.csensor.data[2]};
      out.sensorTimeNs = e.csensor.timestamp_us * 1000u;  // SDL2 gives microseconds
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // SDL2 names the new pad by its device index.
      if (HiddenIndex(e.cdevice.which)) break;
      out.kind = Kind::kPadAdded;
      // The index is turned into an id at once, since later changes to the device list would make
      // it point elsewhere.
      out.pad = ToId(SDL_JoystickGetDeviceInstanceID(e.cdevice.which));
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      out.kind = Kind::kPadRemoved;
      // Unlike the added event, this one already carries the instance id; the device has left the
      // list, so there would be no index to look up.
      out.pad = ToId(e.cdevice.which);
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) out.kind = Kind::kFocusLost;
      break;
    default:
      break;
  }
  return out;
}

// Empties SDL's queue and calls `each`, which must hold a function, in queue order before
// returning. A close request does not end the loop, so input queued behind it is still delivered;
// the result tells whether one was seen.
bool PumpInputEvents(const std::function<void(const InputEvent&)>& each) {
  bool close = false;
  SDL_Event e;
  while (SDL_PollEvent(&e) == 1) {
    if (e.type == SDL_QUIT) close = true;
    // Closing a window counts as well as SDL_QUIT. SDL may send both for a single click, and they
    // merge into the one flag.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) close = true;
    const InputEvent input = TranslateEvent(e);
    if (input.kind != InputEvent::Kind::kNone) each(input);
  }
  return close;
}

}  // namespace hv::sdl
