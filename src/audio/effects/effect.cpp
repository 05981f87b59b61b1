#include "audio/effects/effect.h"

#include <bit>

#include "audio/banks/structure_objects.h"

namespace hv::audio {

EffectPlugin EffectPluginOf(std::uint32_t pluginId) {
  switch (static_cast<EffectPlugin>(pluginId)) {
    case EffectPlugin::PeakLimiter:
    case EffectPlugin::MatrixReverb:
    case EffectPlugin::RoomVerb:
    case EffectPlugin::StereoDelay:
      return static_cast<EffectPlugin>(pluginId);
    default:
      return EffectPlugin::None;
  }
}

std::unique_ptr<Effect> CreateEffect(const FxObject& object) {
  switch (EffectPluginOf(object.pluginId)) {
    case EffectPlugin::PeakLimiter:
    case EffectPlugin::MatrixReverb:
    case EffectPlugin::RoomVerb:
    case EffectPlugin::StereoDelay:
      // Recognised; the implementations are not part of the engine yet, and a
      // bus runs without an effect it cannot make.
      return nullptr;
    case EffectPlugin::None:
      break;
  }
  return nullptr;
}

std::uint32_t ParamU32(std::span<const std::uint8_t> block, std::size_t offset) {
  if (offset > block.size() || block.size() - offset < 4) return 0;
  return static_cast<std::uint32_t>(block[offset]) | (static_cast<std::uint32_t>(block[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(block[offset + 2]) << 16) | (static_cast<std::uint32_t>(block[offset + 3]) << 24);
}

float ParamF32(std::span<const std::uint8_t> block, std::size_t offset) {
  return std::bit_cast<float>(ParamU32(block, offset));
}

std::uint8_t ParamU8(std::span<const std::uint8_t> block, std::size_t offset) {
  return offset < block.size() ? block[offset] : 0;
}

}  // namespace hv::audio
