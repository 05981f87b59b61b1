// Gamepads that exist only in software: four slots, each holding at most one
// SDL virtual joystick that presents itself as a model of gamepad (an Xbox
// pad, a DualShock 4, a DualSense, ...). SDL reports it like a real pad, so
// the gamepad manager opens it on its added event and everything downstream
// (prompts, rumble, gyro, the input state) sees a real controller. The input
// script and the touch controls drive them.
//
// Every refusal (a slot above 3, an empty slot, an unknown kind, button or
// axis) is a log line and a false result (or zeros); the results of SDL's set
// calls are ignored.
//
// Main thread only; SDL calls the rumble callback on the thread that rumbles
// the pad (the main thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sdl_gamepad.h"

namespace hv {

// What the program asked of a virtual pad's motors.
struct VirtualRumble {
  std::uint16_t low = 0, high = 0;          // now
  std::uint16_t peakLow = 0, peakHigh = 0;  // the largest since the last take
  std::uint32_t calls = 0;                  // rumble requests since the last take
};

// One row of the kinds table.
struct VirtualPadKind {
  std::string_view kind;  // "xbox", "ps4", ...
  const char* name;       // what SDL reports
  std::uint16_t vendor, product;
  bool touchpad, gyro;
};
// The row of a kind text (exact), or null.
const VirtualPadKind* FindVirtualPadKind(std::string_view kind);

class VirtualPads {
 public:
  static constexpr int kSlots = 4;

  VirtualPads() = default;
  ~VirtualPads();  // detaches every pad
  VirtualPads(const VirtualPads&) = delete;
  VirtualPads& operator=(const VirtualPads&) = delete;

  // Attaches a pad of `kind` to `slot`, detaching the one it held first.
  bool Attach(int slot, std::string_view kind);
  bool Detach(int slot);
  // Button names: south cross a, east circle b, west square x, north triangle
  // y, back share view, guide, start options menu, l3, r3, l1 lb, r1 rb, up,
  // down, left, right, touchpad. Each change is queued as SDL's event at
  // once, so a press released before the next pump still reaches the pad's
  // reader as a press.
  bool SetButton(int slot, std::string_view button, bool down);
  // Axis names: lx ly rx ry (sticks, -1..1), l2 lt r2 rt (triggers, 0..1).
  bool SetAxis(int slot, std::string_view axis, float value);
  void SetTouch(int slot, bool down, float x, float y);
  // Stores the rate (rad/s); SendSensors sends it every frame from then on.
  void SetGyro(int slot, float x, float y, float z);
  // Advances each gyro's clock by `dt` seconds and sends its rate.
  void SendSensors(float dt);
  // A copy of the record; then the peaks fall to the current values and the
  // call count to 0. Zeros for an empty slot.
  VirtualRumble TakeRumble(int slot);

  // The joystick id in a slot; 0 when empty or out of range.
  sdl::JoystickId Id(int slot) const;

 private:
  struct Slot {
    sdl::JoystickId id = 0;
    sdl::Joystick* joystick = nullptr;
    const VirtualPadKind* kind = nullptr;
    std::unique_ptr<VirtualRumble> rumble;  // SDL's rumble callback writes here
    bool gyroSet = false;
    std::array<float, 3> gyro{};
    std::uint64_t sensorNs = 0;
  };
  Slot* Held(int slot);

  std::array<Slot, kSlots> slots_;
};

}  // namespace hv
