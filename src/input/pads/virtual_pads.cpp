/*
 * Creates software gamepads in SDL and feeds them buttons, axes, touches and gyro rates by slot.
 * Attach looks up a row of the kinds table, describes the pad to SDL and fills the slot once the
 * joystick is open; the setters then find the pad through Held and translate names and ranges into
 * SDL's. Rumble flows the other way: SDL calls RecordRumble, which writes into the slot's record
 * until TakeRumble reads it. Gyro rates are stored first and go out when SendSensors runs.
 */
#include "input/pads/virtual_pads.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "core/log.h"
#include "platform/sdl.h"

namespace hv {
namespace {

// Slots keep pointers to these rows, which is sound because the table lives as long as the
// program.
constexpr std::array<VirtualPadKind, 8> kKinds = {{
    {"xbox", "Xbox Wireless Controller (virtual)", 0x045E, 0x0B13, false, false},
    {"ps4", "DUALSHOCK 4 Wireless Controller (virtual)", 0x054C, 0x09CC, true, true},
    {"ps5", "DualSense Wireless Controller (virtual)", 0x054C, 0x0CE6, true, true},
    {"switch", "Nintendo Switch Pro Controller (virtual)", 0x057E, 0x2009, false, true},
    {"steam", "Steam Deck controller (virtual)", 0x28DE, 0x1205, false, true},
    {"steam_virtual", "Steam Virtual Gamepad (virtual)", 0x28DE, 0x11FF, false, false},
    {"hori_steam", "HORIPAD for Steam (virtual)", 0x0F0D, 0x01AB, false, false},
    {"generic", "Generic Gamepad (virtual)", 0, 0, false, false},
}};

constexpr std::uint32_t kStandardButtons = 0x7FFF;  // South .. D-pad right
// Bits 0 to 14 as above plus bit 20, leaving a gap that SetButton has to count across.
constexpr std::uint32_t kWithTouchpad = 0x107FFF;   // and the touchpad button
constexpr std::uint32_t kAxes = 0x3F;
constexpr int kTouchFingers = 2;
constexpr float kGyroRateHz = 250.0f;

std::uint32_t ButtonMask(const VirtualPadKind& k) { return k.touchpad ? kWithTouchpad : kStandardButtons; }

struct NamedButton {
  std::string_view name;
  int button;  // SDL gamepad button
};
// Several names may share one button, so a script can use the words of different pad makers.
constexpr NamedButton kButtons[] = {
    {"south", sdl::kButtonSouth},     {"cross", sdl::kButtonSouth},         {"a", sdl::kButtonSouth},
    {"east", sdl::kButtonEast},       {"circle", sdl::kButtonEast},         {"b", sdl::kButtonEast},
    {"west", sdl::kButtonWest},       {"square", sdl::kButtonWest},         {"x", sdl::kButtonWest},
    {"north", sdl::kButtonNorth},     {"triangle", sdl::kButtonNorth},      {"y", sdl::kButtonNorth},
    {"back", sdl::kButtonBack},       {"share", sdl::kButtonBack},          {"view", sdl::kButtonBack},
    {"guide", sdl::kButtonGuide},     {"start", sdl::kButtonStart},         {"options", sdl::kButtonStart},
    {"menu", sdl::kButtonStart},      {"l3", sdl::kButtonLeftStick},        {"r3", sdl::kButtonRightStick},
    {"l1", sdl::kButtonLeftShoulder}, {"lb", sdl::kButtonLeftShoulder},     {"r1", sdl::kButtonRightShoulder},
    {"rb", sdl::kButtonRightShoulder}, {"up", sdl::kButtonDpadUp},          {"down", sdl::kButtonDpadDown},
    {"left", sdl::kButtonDpadLeft},   {"right", sdl::kButtonDpadRight},     {"touchpad", sdl::kButtonTouchpad},
};

struct NamedAxis {
  std::string_view name;
  int axis;
  bool trigger;
};
constexpr NamedAxis kAxisNames[] = {
    {"lx", sdl::kAxisLeftX, false},        {"ly", sdl::kAxisLeftY, false},         {"rx", sdl::kAxisRightX, false},
    {"ry", sdl::kAxisRightY, false},       {"l2", sdl::kAxisLeftTrigger, true},    {"lt", sdl::kAxisLeftTrigger, true},
    {"r2", sdl::kAxisRightTrigger, true},  {"rt", sdl::kAxisRightTrigger, true},
};

// NaN from a script reads as 0, so it cannot reach an integer conversion.
float Clamped(float v, float lo, float hi) { return std::isnan(v) ? 0.0f : std::clamp(v, lo, hi); }

// `user` is the record Attach passed in the description. Requests of 100, 400 and 0 leave low at
// 0, peakLow at 400 and calls raised by 3, so a short pulse is still visible later.
int RecordRumble(void* user, std::uint16_t low, std::uint16_t high) {
  auto& r = *static_cast<VirtualRumble*>(user);
  r.low = low;
  r.high = high;
  r.peakLow = std::max(r.peakLow, low);
  r.peakHigh = std::max(r.peakHigh, high);
  ++r.calls;
  return 0;
}

}  // namespace

const VirtualPadKind* FindVirtualPadKind(std::string_view kind) {
  for (const VirtualPadKind& k : kKinds) {
    if (k.kind == kind) return &k;
  }
  return nullptr;
}

VirtualPads::~VirtualPads() {
  for (int i = 0; i < kSlots; ++i) Detach(i);
}

// The common gate of the calls that act on a pad: an open joystick is what marks a slot as held,
// and the range is tested before the array is indexed.
VirtualPads::Slot* VirtualPads::Held(int slot) {
  if (slot < 0 || slot >= kSlots || slots_[static_cast<std::size_t>(slot)].joystick == nullptr) return nullptr;
  return &slots_[static_cast<std::size_t>(slot)];
}

sdl::JoystickId VirtualPads::Id(int slot) const {
  return slot >= 0 && slot < kSlots ? slots_[static_cast<std::size_t>(slot)].id : 0;
}

bool VirtualPads::Attach(int slot, std::string_view kind) {
  const VirtualPadKind* k = FindVirtualPadKind(kind);
  if (slot < 0 || slot >= kSlots || k == nullptr) {
    LogWarn("virtual pad: cannot attach slot {} kind '{}'", slot, kind);
    return false;
  }
  // Comes after the checks, so a bad slot or kind leaves the present pad alone. A failure in SDL
  // further down leaves the slot empty.
  Detach(slot);
  // Allocated on the heap because SDL keeps the raw address: moving the pointer into the slot
  // later does not move the record.
  auto rumble = std::make_unique<VirtualRumble>();
  sdl::VirtualPadDesc desc;
  desc.name = k->name;
  desc.vendor = k->vendor;
  desc.product = k->product;
  desc.buttonMask = ButtonMask(*k);
  desc.axisMask = kAxes;
  desc.touchpadFingers = k->touchpad ? kTouchFingers : 0;
  desc.gyroRateHz = k->gyro ? kGyroRateHz : 0.0f;
  desc.rumble = &RecordRumble;
  desc.user = rumble.get();
  const sdl::JoystickId id = sdl::AttachVirtualJoystick(desc);
  if (id == 0) {
    LogError("virtual pad: attach failed: {}", sdl::GetError());
    return false;
  }
  sdl::Joystick* joystick = sdl::OpenJoystick(id);
  if (joystick == nullptr) {
    LogError("virtual pad: open failed: {}", sdl::GetError());
    // Without this the device would stay attached in SDL with no slot left to remove it.
    sdl::DetachVirtualJoystick(id);
    return false;
  }
  Slot& s = slots_[static_cast<std::size_t>(slot)];
  s.id = id;
  s.joystick = joystick;
  s.kind = k;
  s.rumble = std::move(rumble);
  LogInfo("virtual pad {}: '{}' attached as joystick {}", slot, k->name, id);
  return true;
}

bool VirtualPads::Detach(int slot) {
  Slot* s = Held(slot);
  if (s == nullptr) return false;
  // The joystick is closed and detached before the slot is reset, since the reset frees the record
  // that the rumble callback writes to.
  sdl::CloseJoystick(s->joystick);
  sdl::DetachVirtualJoystick(s->id);
  LogInfo("virtual pad {}: joystick {} detached", slot, s->id);
  *s = Slot{};
  return true;
}

bool VirtualPads::SetButton(int slot, std::string_view button, bool down) {
  Slot* s = Held(slot);
  if (s == nullptr) return false;
  const NamedButton* b = std::find_if(std::begin(kButtons), std::end(kButtons),
                                      [button](const NamedButton& n) { return n.name == button; });
  if (b == std::end(kButtons)) {
    LogWarn("virtual pad {}: unknown button '{}'", slot, button);
    return false;
  }
  // The mask decides both whether the pad has the button and its joystick number, the count of
  // mask bits below it. For the touchpad, bit 20, the 15 lower bits give number 15, not 20.
  const std::uint32_t mask = ButtonMask(*s->kind);
  const std::uint32_t bit = 1u << b->button;
  if ((mask & bit) == 0) {
    LogWarn("virtual pad {}: no button '{}' on a {} pad", slot, button, s->kind->kind);
    return false;
  }
  // SDL numbers a virtual pad's joystick buttons in the order of its mask.
  sdl::SetJoystickVirtualButton(s->joystick, std::popcount(mask & (bit - 1u)), down);
  // Each change becomes its own event at once, as each report of a real pad
  // does: SDL compares only the state it finds at the next pump, so a press
  // and release between two pumps (several ticks of a slow frame) would
  // never reach the gamepad manager's record of presses.
  sdl::UpdateJoysticks();
  return true;
}

bool VirtualPads::SetAxis(int slot, std::string_view axis, float value) {
  Slot* s = Held(slot);
  if (s == nullptr) return false;
  const NamedAxis* a = std::find_if(std::begin(kAxisNames), std::end(kAxisNames),
                                    [axis](const NamedAxis& n) { return n.name == axis; });
  if (a == std::end(kAxisNames)) {
    LogWarn("virtual pad {}: unknown axis '{}'", slot, axis);
    return false;
  }
  // Sticks span -32767..32767; triggers -32768 (released) to 32767.
  const double v = a->trigger ? std::round(static_cast<double>(Clamped(value, 0.0f, 1.0f)) * 65535.0) - 32768.0
                              : std::round(static_cast<double>(Clamped(value, -1.0f, 1.0f)) * 32767.0);
  // A trigger at 0 gives -32768, at 0.5 gives 0 and at 1 gives 32767; a stick at 0.5 gives 16384.
  // Unlike SetButton, no joystick update is forced here.
  sdl::SetJoystickVirtualAxis(s->joystick, a->axis, static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0)));
  return true;
}

void VirtualPads::SetTouch(int slot, bool down, float x, float y) {
  Slot* s = Held(slot);
  if (s == nullptr) return;
  // Drives finger 0 of touchpad 0 alone, with full pressure while down and none once lifted.
  sdl::SetJoystickVirtualTouchpad(s->joystick, 0, 0, down, Clamped(x, 0.0f, 1.0f), Clamped(y, 0.0f, 1.0f),
                                  down ? 1.0f : 0.0f);
}

void VirtualPads::SetGyro(int slot, float x, float y, float z) {
  Slot* s = Held(slot);
  if (s == nullptr) return;
  s->gyro = {x, y, z};
  s->gyroSet = true;
}

void VirtualPads::SendSensors(float dt) {
  // A dt that is negative, zero or not finite counts as 0, as converting it to unsigned could be
  // undefined. The rate is still sent, with an unchanged time.
  const double ns = std::isfinite(dt) && dt > 0.0f ? static_cast<double>(dt) * 1e9 : 0.0;
  for (Slot& s : slots_) {
    if (s.joystick == nullptr || !s.gyroSet) continue;
    // Each slot has its own clock, starting at 0 on attach; a dt of 0.004 adds 4,000,000 ns.
    // Fractions of a nanosecond are dropped.
    s.sensorNs += static_cast<std::uint64_t>(ns);
    sdl::SendVirtualGyro(s.joystick, s.sensorNs, s.gyro);
  }
}

VirtualRumble VirtualPads::TakeRumble(int slot) {
  Slot* s = Held(slot);
  if (s == nullptr) return {};
  const VirtualRumble copy = *s->rumble;
  // The peaks fall to the present level and not to 0, so a rumble that is still running shows in
  // the next take even without a new request.
  s->rumble->peakLow = s->rumble->low;
  s->rumble->peakHigh = s->rumble->high;
  s->rumble->calls = 0;
  return copy;
}

}  // namespace hv
