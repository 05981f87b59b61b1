// Pure rumble values shared by the settings, the gamepad manager and the
// controller speaker: whether the extended rumble (trigger motors, the pad's
// own haptics) is allowed, and the packed trigger-motor value SDL takes.
//
// Pure; any thread.
#pragma once

#include <cstdint>

namespace hv {

// The two extended-rumble switches, 1 on and 0 off.
struct ExtendedRumble {
  std::uint8_t triggerRumble = 0;  // trigger motors (and USB haptics)
  std::uint8_t haptics = 0;        // the controller's own haptics
};

// Both on when rumble is on and the rumble profile (input.rumble_profile) is
// 1; both off otherwise.
ExtendedRumble ExtendedRumbleFlags(std::int32_t rumbleProfile, bool rumbleOn);

// The trigger-motor value: left x 257 in the low 16 bits and right x 257 in
// the high 16 bits when vibration, extended rumble and the pad's trigger
// rumble are all on; 0 otherwise.
std::uint32_t TriggerRumbleValue(std::uint8_t left, std::uint8_t right, bool vibrationOn, bool extendedRumble,
                                 bool padHasTriggerRumble);

}  // namespace hv
