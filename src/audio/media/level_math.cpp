#include "audio/media/level_math.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace hv::audio {

float DbToGain(float db) {
  if (db <= -144.0f) return 0.0f;
  return std::pow(10.0f, db / 20.0f);
}

float GainToDb(float gain) {
  if (gain <= 1e-8f) return -160.0f;
  return 20.0f * std::log10(gain);
}

float FastPow10(float x) {
  if (x < -37.0f || std::isnan(x)) return 0.0f;
  // Above 38.5 the exponent field would overflow into the sign bit and the
  // truncation below would leave the integer range for large values.
  if (x > 38.5f) x = 38.5f;
  const float t = x * 27866352.0f + 1065353216.0f;
  const auto i = static_cast<std::uint32_t>(static_cast<std::int64_t>(t));
  const float m = std::bit_cast<float>((i & 0x007FFFFFu) | 0x3F800000u);
  const float e = std::bit_cast<float>(i & 0xFF800000u);
  return ((0.32518977f * m + 0.020805772f) * m + 0.65304345f) * e;
}

float FastGainToDb(float gain) {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(std::fabs(gain));
  const float m = std::bit_cast<float>((b & 0x007FFFFFu) | 0x3F800000u);
  const auto k = static_cast<float>(static_cast<int>((b >> 23) & 0xFFu) - 127);
  const float a = (m - 1.0f) / (m + 1.0f);
  return ((a * a * 0.33333334f + 1.0f) * 2.0f * a + k * 0.6931472f) * 8.68589f;
}

float LowPassValueToHz(float value) {
  if (!(value > 0.0f)) value = 0.0f;  // NaN too: no filter
  if (value > 100.0f) value = 100.0f;
  if (value < 30.0f) return (30.0f - value) * 433.33334f + 7000.0f;
  return 16.797443f * std::exp2((100.0f - value) * 0.12432813f);
}

}  // namespace hv::audio
