// The limits that the hv.ini load applies to the values it reads.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace hv::limit {

// Moves `value` to the nearer bound when it lies outside lo..hi.
inline void Range(std::int32_t& value, std::int32_t lo, std::int32_t hi) { value = std::clamp(value, lo, hi); }

// A value that is infinite or NaN becomes `fallback`; others are held to lo..hi.
inline void Finite(float& value, float lo, float hi, float fallback) {
  value = std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

// 1 when positive, else 0.
inline void OneWhenPositive(std::int32_t& value) { value = value > 0 ? 1 : 0; }

}  // namespace hv::limit
