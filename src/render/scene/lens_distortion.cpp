/*
 * Computes which scene position a displayed position shows, and packs the same constants for the
 * shader.
 */
#include "render/scene/lens_distortion.h"

#include <algorithm>
#include <cmath>

namespace hv {

glm::vec2 LensSceneSource(glm::vec2 s, float aspect) {
  const LensDistortionConstants& k = kLensDistortion;
  // Written as a negation so that NaN also becomes 1; LensDistortionBlock applies the same rule.
  if (!(aspect > 0.0f)) aspect = 1.0f;
  const float ey = 2.0f * s.y - 1.0f;
  const float ex = (2.0f * s.x - 1.0f) * aspect / k.wideAspect;
  const float r2 = ex * ex + ey * ey;
  const float rho = std::min(std::sqrt(r2) * k.radius, 1.0f);
  const float bend = 1.0f - std::sin(rho * 3.14159265f * 0.5f);
  const float denominator = std::sqrt(bend * bend + r2);
  // At the centre rho is 0, so a is 0 and 0.5 maps to 0.9 x 0.5 + 0.05 = 0.5.
  const float a = denominator > 0.0f ? std::pow(rho, k.exponent) * k.amplitude / denominator : 0.0f;
  return {k.zoom * s.x + k.offset + a * ex / aspect, k.zoom * s.y + k.offset + a * ey};
}

std::array<float, 8> LensDistortionBlock(float aspect) {
  const LensDistortionConstants& k = kLensDistortion;
  return {k.zoom, k.offset, k.radius, k.exponent, k.amplitude, k.wideAspect, aspect > 0.0f ? aspect : 1.0f, 0.0f};
}

}  // namespace hv
