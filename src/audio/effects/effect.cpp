/*
 * Turns a bank's plug-in id and raw parameter bytes into a ready effect, and gives the effects the
 * bounded reads they build their coefficients from. The object overload of CreateEffect maps the
 * id and hands over to the plug-in overload, which calls that plug-in's Create. The float reads
 * build on ParamU32, so its bounds check covers them too.
 */
#include "audio/effects/effect.h"

#include <bit>
#include <cmath>
#include <new>

#include "audio/banks/structure_objects.h"
#include "audio/effects/matrix_reverb.h"
#include "audio/effects/peak_limiter.h"
#include "audio/effects/room_verb.h"
#include "audio/effects/stereo_delay.h"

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

std::unique_ptr<Effect> CreateEffect(EffectPlugin plugin, std::span<const std::uint8_t> block) {
  // Buffer sizes are bounded, but a bank can still ask for more memory than
  // there is; the bus then runs without the effect.
  try {
    switch (plugin) {
      case EffectPlugin::PeakLimiter:
        return PeakLimiter::Create(block);
      case EffectPlugin::MatrixReverb:
        return MatrixReverb::Create(block);
      case EffectPlugin::RoomVerb:
        return RoomVerb::Create(block);
      case EffectPlugin::StereoDelay:
        return StereoDelay::Create(block);
      case EffectPlugin::None:
        break;
    }
  } catch (const std::bad_alloc&) {
  }
  // Reached for None and after a failed allocation alike, so callers see the same null for both.
  return nullptr;
}

std::unique_ptr<Effect> CreateEffect(const FxObject& object) {
  return CreateEffect(EffectPluginOf(object.pluginId), object.params);
}

std::uint32_t ParamU32(std::span<const std::uint8_t> block, std::size_t offset) {
  // The first test keeps the subtraction from wrapping. In a 10-byte block, offset 7 leaves 3
  // bytes and reads as 0.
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

float ParamFinite(std::span<const std::uint8_t> block, std::size_t offset) {
  const float v = ParamF32(block, offset);
  return std::isfinite(v) ? v : 0.0f;
}

float ParamDb(std::span<const std::uint8_t> block, std::size_t offset) {
  return std::min(ParamFinite(block, offset), kMaxLevelDb);
}

double LeastLineFeedback(double g, double ratio) {
  // Solves g (1 - t) / (1 + t) = g^ratio for t, with q as the needed lift. For g = 0.25 and ratio
  // 0.5, q is 2 and t is -1/3, giving a Nyquist gain of 0.5. A g of 0 with a ratio below 1 makes q
  // infinite, which the -0.999 case catches before it becomes NaN.
  const double q = std::pow(g, std::clamp(ratio, 0.01, 1.0) - 1.0);
  // Near -1 the pole would round onto the unit circle in single precision;
  // at -0.999 the Nyquist gain 1999 g is still at most g^ratio whenever the
  // limit itself lies below.
  return q > 1999.0 ? -0.999 : (1.0 - q) / (1.0 + q);
}

float LimitBufferSeconds(float seconds) {
  // Written as a negated test so that NaN, which fails every comparison, also gives 0.
  if (!(seconds > 0.0f)) return 0.0f;
  return std::min(seconds, kMaxBufferSeconds);
}

float LimitBufferMs(float ms) {
  if (!(ms > 0.0f)) return 0.0f;
  return std::min(ms, kMaxBufferSeconds * 1000.0f);
}

}  // namespace hv::audio
