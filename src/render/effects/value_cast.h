// Float-to-integer conversions of values that come from effect files: the
// value is clamped into the target range first and NaN becomes 0, so that no
// data value can make a conversion undefined.
#pragma once

#include <cmath>
#include <cstdint>

namespace hv::vfx {

// Truncates toward zero after clamping into [lo, hi]; NaN gives 0 (clamped).
inline std::int64_t ClampedInt(float v, std::int64_t lo, std::int64_t hi) {
  if (std::isnan(v)) v = 0.0f;
  if (v <= static_cast<float>(lo)) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  const auto t = static_cast<std::int64_t>(v);
  return t < lo ? lo : t > hi ? hi : t;
}

// Truncates into [0, 2^32 - 1]; NaN and negative values give 0.
inline std::uint32_t ClampedUint32(float v) {
  return static_cast<std::uint32_t>(ClampedInt(v, 0, 0xFFFFFFFFll));
}

}  // namespace hv::vfx
