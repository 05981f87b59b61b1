/*
 * Gates the extended rumble by profile and switch, and packs two trigger strengths into one word,
 * from the arguments alone.
 */
#include "input/pads/rumble.h"

namespace hv {

ExtendedRumble ExtendedRumbleFlags(std::int32_t rumbleProfile, bool rumbleOn) {
  const std::uint8_t on = rumbleOn && rumbleProfile == 1 ? 1 : 0;
  return ExtendedRumble{on, on};
}

std::uint32_t TriggerRumbleValue(std::uint8_t left, std::uint8_t right, bool vibrationOn, bool extendedRumble,
                                 bool padHasTriggerRumble) {
  if (!vibrationOn || !extendedRumble || !padHasTriggerRumble) return 0;
  // 255 x 257 = 65535, so a full byte fills its 16-bit half exactly.
  return (std::uint32_t{left} * 257u) | ((std::uint32_t{right} * 257u) << 16);
}

}  // namespace hv
