// Depth of field's values that need no GPU: the gate of the pipeline
// "original" and the blur terms derived from the focus distance, the
// focal length and the f-number.
#pragma once

#include <cstdint>

namespace hv {

inline constexpr std::uint32_t kDofNoNearBlur = 1;
inline constexpr std::uint32_t kDofOutOfRange = 2;

struct DepthOfFieldTerms {
  float focus = 0.0f;  // F
  float k = 0.0f;      // K
  float kc = 0.0f;     // min(10, K)
  float r = 0.0f;      // min(20, 99 K)
  float ratio = 0.0f;  // min(1, K / R)
  bool near = true;    // near-field blur
};

// False unless the flags ask to run anyway, when the aperture is 0 or not
// below 100 (NaN included).
bool DepthOfFieldRuns(float aperture, std::uint32_t flags);
// The gate of the pipeline "enhanced": a positive finite aperture, below
// 100 unless the flags ask to run anyway.
bool DepthOfFieldEnhancedRuns(float aperture, std::uint32_t flags);
// The terms of the pipeline "enhanced" (99 K taken directly); false when K
// is not finite or at most 0.000001.
bool MakeDepthOfFieldTermsEnhanced(float focusDistance, float focalLengthMm, float aperture, std::uint32_t flags,
                                   DepthOfFieldTerms& out);
DepthOfFieldTerms MakeDepthOfFieldTerms(float focusDistance, float focalLengthMm, float aperture,
                                        std::uint32_t flags);

}  // namespace hv
