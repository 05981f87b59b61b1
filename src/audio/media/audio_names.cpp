/*
 * Three independent lookups without shared state: a hash that ignores ASCII case, a type-to-name
 * table and a set membership test.
 */
#include "audio/media/audio_names.h"

namespace hv::audio {

std::uint32_t HashName32(std::string_view name) {
  std::uint32_t h = 0x811C9DC5u;
  for (const char ch : name) {
    // Where char is signed, a byte from 0x80 up would otherwise sign-extend in the XOR and disturb
    // the hash's upper 24 bits.
    auto b = static_cast<std::uint8_t>(ch);
    if (b >= 'A' && b <= 'Z') b |= 0x20;
    h = h * 16777619u;
    h ^= b;
  }
  return h;
}

const char* HircTypeName(std::uint8_t type) {
  static constexpr const char* kNames[] = {
      "State",         "Sound",       "Action",       "Event",      "RanSeqCntr",      "SwitchCntr",      "ActorMixer",
      "Bus",           "LayerCntr",   "MusicSegment", "MusicTrack", "MusicSwitchCntr", "MusicRanSeqCntr", "Attenuation",
      "DialogueEvent", "FeedbackBus", "FeedbackNode", "FxShareSet", "FxCustom",        "AuxBus",
  };
  // Type 20 reads index 19, the last entry.
  if (type >= 1 && type <= 20) return kNames[type - 1];
  return "Unknown";
}

bool IsIntegerProp(std::uint8_t id) {
  switch (id) {
    case 7:
    case 14:
    case 15:
    case 17:
    case 29:
    case 40:
    case 41:
    case 43:
    case 44:
      return true;
    default:
      return false;
  }
}

}  // namespace hv::audio
