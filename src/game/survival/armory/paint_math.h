// Small helpers shared by the skin painters (internal to this library).
#pragma once

#include <cmath>
#include <cstdint>
#include <glm/vec3.hpp>

// The row painters are built twice, for SSE4.1 (where a floor is one
// instruction) and for the baseline, and the loader picks one through an
// ifunc resolver. ThreadSanitizer instruments that resolver, which the
// loader runs before the sanitizer's runtime is up (every program linking
// the painters crashed at load), so its build keeps the baseline alone, as
// does clang's (the fuzz targets), which takes no clones of a flattened
// function.
#if defined(__SANITIZE_THREAD__) || defined(__clang__)
#define HV_PAINT_SSE41_CLONES
#else
#define HV_PAINT_SSE41_CLONES gnu::target_clones("sse4.1", "default")
#endif

namespace hv::game::survival_armory::paint {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 2.0f * kPi;

inline float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }
inline float Clamp(float t, float lo, float hi) { return t < lo ? lo : (t > hi ? hi : t); }
// Hermite step of a value already in [0, 1].
inline float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }
inline float Lerp(float p, float q, float t) { return p + (q - p) * t; }
inline glm::vec3 Lerp(const glm::vec3& p, const glm::vec3& q, float t) { return p + (q - p) * t; }
// The remainder of a / 1 with the sign of a, as fmod gives it. Below 2^23
// the difference from the truncated value is exact, so it is that remainder
// (a zero one takes a's sign, as fmod's does); larger, infinite and NaN
// values go to fmod itself.
inline float Frac(float a) {
  if (!(std::fabs(a) < 8388608.0f)) return std::fmod(a, 1.0f);
  return std::copysign(a - static_cast<float>(static_cast<std::int32_t>(a)), a);
}
// The truncated integer part, as the hashes take it.
inline std::uint32_t Trunc(float a) { return static_cast<std::uint32_t>(static_cast<std::int32_t>(a)); }

}  // namespace hv::game::survival_armory::paint
